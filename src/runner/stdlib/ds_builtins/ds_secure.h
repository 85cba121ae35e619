// The text-form built-ins of the six container kinds (ds_*_write /
// ds_*_read) and the secure map built-ins, which store a map as Base64 JSON
// behind a header bound to this machine. The data-structure family registers
// these functions. Secure maps reach files through the file layer the runner
// installs for this library (Buffer_SetFileHooks) and buffers through the
// buffer table; the machine identifier is injectable for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/script/builtins.h"

class CInstance;
struct RValue;

// --- Text forms: (container) -> new string; (container, text, [legacy]) -> none
ZQ_BUILTIN(F_DsStackWrite);     // ds_stack_write
ZQ_BUILTIN(F_DsQueueWrite);     // ds_queue_write
ZQ_BUILTIN(F_DsListWrite);      // ds_list_write
ZQ_BUILTIN(F_DsMapWrite);       // ds_map_write
ZQ_BUILTIN(F_DsPriorityWrite);  // ds_priority_write
ZQ_BUILTIN(F_DsGridWrite);      // ds_grid_write
ZQ_BUILTIN(F_DsStackRead);      // ds_stack_read
ZQ_BUILTIN(F_DsQueueRead);      // ds_queue_read
ZQ_BUILTIN(F_DsListRead);       // ds_list_read
ZQ_BUILTIN(F_DsMapRead);        // ds_map_read
ZQ_BUILTIN(F_DsPriorityRead);   // ds_priority_read
ZQ_BUILTIN(F_DsGridRead);       // ds_grid_read

// --- Secure maps -----------------------------------------------------------
ZQ_BUILTIN(F_DsMapSecureSave);        // ds_map_secure_save(map, file) -> 0
ZQ_BUILTIN(F_DsMapSecureSaveBuffer);  // ds_map_secure_save_buffer(map, buffer)
ZQ_BUILTIN(F_DsMapSecureLoad);        // ds_map_secure_load(file) -> map or -1
ZQ_BUILTIN(F_DsMapSecureLoadBuffer);  // ds_map_secure_load_buffer(buffer) -> map or -1


// The machine identifier the secure header is bound to. By default the first
// line of /etc/machine-id (empty when it cannot be read); tests install their
// own. Null restores the default.
using MachineIdFn = std::string (*)();
void Secure_SetMachineIdSource(MachineIdFn fn);
std::string Secure_MachineId();

// The two byte masks mixed into the header's derivation (one for an even
// position in the identifier, one for an odd one). Saves made with other
// masks do not load.
struct SecureSettings {
  uint8_t maskEven = 0x5A;
  uint8_t maskOdd = 0xC3;
};
SecureSettings& Secure_Settings();

// The 80 lower-case hexadecimal digits that open a secure map on this machine.
std::string Secure_Header();
// Header + Base64 of the map's JSON text (with its terminating zero byte).
// A handle naming no map gives the text of "{ }".
std::string Secure_MapToData(int32_t mapHandle);
// A new map's handle from secure data, or -1 when the header is not this
// machine's or the body is not Base64 of a JSON object.
int32_t Secure_DataToMap(const char* data, size_t length);

// The body of the ds text fuzz target: the first byte picks the container
// kind and the legacy flag, the rest is the text. Reads it, then writes and
// reads back until the text is stable. 0, or -1 when it does not settle.
int DsTextFuzz_OneInput(const uint8_t* data, size_t size);
