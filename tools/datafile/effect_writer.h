// The writer's view of the effect descriptions: the FEDS chunk, one entry
// per effect type with its name and its JSON description text.
#pragma once

#include <string>
#include <vector>

namespace zqdata {

struct EffectDescriptionDef {
  std::string name;
  std::string description;  // JSON text
};

namespace detail {
class Builder;
// FEDS: a word 0, the entry count N, N entry offsets; each entry is the
// offset of its name and the offset of its description text.
void WriteEffects(Builder& b, const std::vector<EffectDescriptionDef>& effects);
}  // namespace detail

}  // namespace zqdata
