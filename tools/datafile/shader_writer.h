// The writer's view of shaders: the SHDR chunk. Each shader has a vertex and a
// pixel stage; a stage is a blob holding its GLSL text with the reflection
// tables of its constant buffers, variables, samplers and vertex inputs. The
// writer lays the constant buffers out (std140, which matches the register
// packing the tables describe) and puts their GLSL declarations, and those of
// the samplers, in front of the stage's text, so the text and the tables
// always agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqdata {

// One variable of a constant buffer. Types: "float", "int", "vec2".."vec4",
// "ivec2".."ivec4", "mat4".
struct ShaderVariableDef {
  std::string name;
  std::string type = "float";
  uint32_t count = 0;  // array elements; 0 for a non-array
};

struct ShaderBufferDef {
  std::string name;
  uint32_t slot = 0;  // register slot of its stage
  std::vector<ShaderVariableDef> variables;
};

struct ShaderSamplerDef {
  std::string name;
  uint32_t slot = 0;
};

struct ShaderInputDef {
  std::string semantic;  // "POSITION", "COLOR", "TEXCOORD", ...
  uint32_t index = 0;
};

struct ShaderStageDef {
  bool absent = false;      // offset 0
  std::string errorText;    // non-empty: written in place of the blob
  std::string text;         // GLSL; "#version" first when it has one
  std::vector<ShaderBufferDef> buffers;
  std::vector<ShaderSamplerDef> samplers;
  std::vector<ShaderInputDef> inputs;
};

struct ShaderDef {
  bool empty = false;  // written as a 0 offset
  std::string name;
  int32_t type = 2;    // 1 writes 4x4 matrices transposed
  std::vector<std::string> attributes;
  int32_t extendedVersion = -1;  // -1: a plain record; otherwise the extended part with this version
  ShaderStageDef vertex, pixel;
};

// The GLSL a stage's blob holds: its declarations, then its text. Matrices
// are declared so that the shader sees them as the runner holds them (row
// vectors on the left: `v * m`) whatever the shader's type.
std::string ShaderStageText(const ShaderStageDef& stage, bool vertex, int32_t type);

namespace detail {
class Builder;
bool WriteShaders(Builder& b, const std::vector<ShaderDef>& shaders, std::string* error);
}  // namespace detail

}  // namespace zqdata
