// Machine and operating-system queries: the machine id (/etc/machine-id), the
// user's locale (LC_ALL, LC_MESSAGES, LANG) and the kernel version (uname).
#pragma once

#include <cstdint>

// A new memory-manager copy of the machine id, or of "NOT SUPPORTED" when it
// cannot be read. *out receives it (the caller frees it).
void OS_GetMachineGuid(char** out);
// The language and country codes of the user's locale ("en", "US"), each in
// its own 16-byte buffer that the next call overwrites. A locale without
// them ("C", "POSIX", unset) gives "en" and "US".
const char* OS_GetLanguageCode();
const char* OS_GetRegionCode();
// The kernel's major version x 65536 + minor version; -1 when unknown.
double OS_GetVersionNumber();
// A new memory-manager copy of an environment variable, or null.
char* OS_GetEnv(const char* name);

// Test seams: where the machine id is read from (null: the system files),
// and the locale text used instead of the environment (null: environment).
void OS_SetMachineIdPath(const char* path);
void OS_SetLocaleOverride(const char* locale);
