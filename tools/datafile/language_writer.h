// The writer's view of the language table: the LANG chunk, text entries by
// key with one column of texts per language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zqdata {

// A text field; nullopt is written as offset 0 (no text).
using LanguageText = std::optional<std::string>;

struct LanguageDef {
  LanguageText name, region;
  std::vector<LanguageText> texts;  // one per key, in key order (missing ones written as 0)
};

struct LanguageTableDef {
  std::vector<LanguageText> keys;
  std::vector<LanguageDef> languages;
  // Written in place of the real counts when set (files a reader must refuse
  // or treat as empty).
  std::optional<int32_t> languageCount, entryCount;
};

namespace detail {
class Builder;
// LANG: a word 0, the language count L, the entry count N, N key fields,
// then per language its name, its region and N text fields.
void WriteLanguages(Builder& b, const LanguageTableDef& table);
}  // namespace detail

}  // namespace zqdata
