// Machine id, locale codes and the kernel version.
#include "platform/machine_id.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "runner/core/memory.h"

namespace {

std::string TakeGuid() {
  char* text = nullptr;
  OS_GetMachineGuid(&text);
  std::string out = text != nullptr ? text : "<null>";
  MemoryManager::Free(text);
  return out;
}

TEST(MachineId, ReadFromTheIdFileOrNotSupported) {
  char path[] = "/tmp/zq_machine_id_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  struct {
    const char* content;
    const char* expected;
  } rows[] = {
      {"0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
      {"", "NOT SUPPORTED"},
      {"not a machine id\n", "NOT SUPPORTED"},
  };
  OS_SetMachineIdPath(path);
  for (const auto& row : rows) {
    std::ofstream(path, std::ios::trunc) << row.content;
    EXPECT_EQ(TakeGuid(), row.expected) << row.content;
  }
  OS_SetMachineIdPath("/nonexistent/machine-id");
  EXPECT_EQ(TakeGuid(), "NOT SUPPORTED");
  OS_SetMachineIdPath(nullptr);
  unlink(path);
  EXPECT_FALSE(TakeGuid().empty());
}

TEST(Locale, LanguageAndRegionCodes) {
  struct {
    const char* locale;
    const char* language;
    const char* region;
  } rows[] = {
      {"en_US.UTF-8", "en", "US"}, {"de_DE@euro", "de", "DE"}, {"pt_BR", "pt", "BR"}, {"fr", "fr", ""},
      {"C", "en", "US"},           {"POSIX", "en", "US"},      {"C.UTF-8", "en", "US"}, {"", "en", "US"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    OS_SetLocaleOverride(row.locale);
    EXPECT_STREQ(OS_GetLanguageCode(), row.language);
    EXPECT_STREQ(OS_GetRegionCode(), row.region);
  }
  // Overlong parts are cut to the 15 bytes a code buffer holds.
  OS_SetLocaleOverride("abcdefghijklmnopqrstuvwxyz_QQ");
  EXPECT_EQ(std::string(OS_GetLanguageCode()), "abcdefghijklmno");
  OS_SetLocaleOverride(nullptr);
}

TEST(OsQueries, VersionAndEnvironment) {
  EXPECT_GT(OS_GetVersionNumber(), 65536.0) << "a kernel of version 1.0 or later";
  setenv("ZQ_TEST_VARIABLE", "value", 1);
  char* value = OS_GetEnv("ZQ_TEST_VARIABLE");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "value");
  MemoryManager::Free(value);
  unsetenv("ZQ_TEST_VARIABLE");
  EXPECT_EQ(OS_GetEnv("ZQ_TEST_VARIABLE"), nullptr);
}

}  // namespace
