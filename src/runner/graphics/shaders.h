// The game's shaders: the shader table read from the data file's SHDR chunk,
// each record's two stage blobs (GLSL text plus the reflection tables of its
// constant buffers, variables, samplers and vertex inputs), the programs made
// from them on the GPU device, uniforms packed into memory copies of their
// constant buffers, the lazy selection the vertex batch applies before its
// next draw, and the input layouts per (program, vertex format).
//
// Sources: shaders.cpp (table, chunk, programs, selection, uniforms, draw-time
// binding), shader_chunk.cpp (the SHDR loader's wiring), shader_builtins.cpp
// (the shader_* and texture-stage built-ins).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RValue;
namespace gpu {
class Buffer;
class InputLayout;
class PixelShader;
class VertexShader;
}  // namespace gpu

// --- Blobs ---
// One stage blob as the data file holds it (offsets relative to the blob's
// first byte, all words 32-bit little-endian): a 13-word header, then the
// tables and the stage's GLSL text.
constexpr uint32_t kShaderBlobHeaderSize = 52;
constexpr uint32_t kShaderBlobBufferRecord = 20;
constexpr uint32_t kShaderBlobVariableRecord = 32;
constexpr uint32_t kShaderBlobSamplerRecord = 12;
constexpr uint32_t kShaderBlobInputRecord = 20;

struct ShaderBlobBuffer {
  std::string name;
  int32_t slot = -1;
  uint32_t word2 = 0, word3 = 0;
  uint32_t size = 0;
};
struct ShaderBlobVariable {
  std::string name;
  int32_t buffer = -1;   // index into this blob's buffer table
  uint32_t offset = 0;   // bytes into that buffer
  uint32_t size = 0;     // bytes
  uint32_t classCode = 0;
  uint32_t columns = 0, rows = 0;
  uint32_t elements = 0;  // 0 for a non-array
};
struct ShaderBlobSampler {
  std::string name;
  int32_t slot = -1;
  uint32_t word = 0;
};
struct ShaderBlobInput {
  std::string semantic;
  uint32_t index = 0;
  uint32_t words[3] = {};
};

struct ShaderBlob {
  uint32_t firstWord = 0;
  std::vector<ShaderBlobBuffer> buffers;
  std::vector<ShaderBlobVariable> variables;
  std::vector<ShaderBlobSampler> samplers;
  std::vector<ShaderBlobInput> inputs;
  std::string bytecode;  // this platform: the stage's GLSL text
};

// Parses the blob at `offset` of the image; false (and `out` left empty) when
// any table, name or the bytecode leaves the image.
bool ShaderM_ParseBlob(const uint8_t* image, uint32_t imageSize, uint32_t offset, ShaderBlob* out);
void ShaderM_FreeBlob(ShaderBlob* blob);

// --- Programs ---
struct ShaderConstantBuffer {
  int32_t slot = -1;
  uint32_t size = 0;
  int32_t stage = 0;  // 0 vertex, 1 pixel
  std::vector<uint8_t> memory;  // the buffer's contents as the next upload sends them
  gpu::Buffer* buffer = nullptr;
  bool dirty = true;
};
struct ShaderSampler {
  std::string name;
  int32_t slot = -1;
  int32_t stage = 1;
};
struct ShaderUniform {
  std::string name;
  int32_t buffer = -1;   // index into the program's constant buffers
  uint32_t offset = 0;
  uint32_t size = 4;
  uint32_t classCode = 5;
  uint32_t columns = 1, rows = 0;
  uint32_t elements = 1;
};
struct ShaderInputElement {
  int32_t usage = 0;     // usage code of the semantic (POSITION 1, COLOR 2, ...)
  uint32_t index = 0;
};

struct ShaderProgram {
  gpu::VertexShader* vertexShader = nullptr;
  gpu::PixelShader* pixelShader = nullptr;
  ShaderBlob vertexBlob, pixelBlob;
  std::vector<ShaderConstantBuffer> buffers;  // vertex stage first
  std::vector<ShaderSampler> samplers;        // vertex stage first
  std::vector<ShaderUniform> uniforms;        // vertex stage first; a handle is an index
  std::vector<ShaderInputElement> inputs;
  struct LayoutEntry {
    int32_t format = 0;
    gpu::InputLayout* layout = nullptr;
  };
  std::vector<LayoutEntry> layouts;
  int32_t lastLayout = -1;

  // The uniform's bytes in its constant buffer's memory copy; null for a
  // handle outside the table.
  uint8_t* UniformData(int32_t handle);
  // Writes n bytes through a uniform handle with the packing rules of
  // constant buffers; false when nothing was written.
  bool WriteUniform(int32_t handle, const void* data, int32_t bytes);
  // Uploads the dirty constant buffers and binds every one at its slot.
  void BindConstantBuffers();
  // The cached or new input layout for a vertex format id; null when the
  // shader's inputs and the format do not fit.
  gpu::InputLayout* GetInputLayout(int32_t format);
};

// Returns the new program's index; -1 when the vertex stage cannot be made,
// -2 when the pixel stage cannot.
int32_t ShaderM_CreateProgram(const ShaderBlob& vertex, const ShaderBlob& pixel);
ShaderProgram* ShaderM_GetProgram(int32_t index);
int32_t ShaderM_ProgramCount();
// The cached or new input layout of any program: the last-used entry first,
// then the cache; a new entry is appended even when the layout fails.
gpu::InputLayout* ShaderM_GetInputLayout(int32_t format, int32_t* lastUsed, std::vector<ShaderProgram::LayoutEntry>* cache,
                                         const std::vector<ShaderInputElement>& inputs, gpu::VertexShader* against);
void ShaderM_ReleaseAll();
void ShaderM_RecreateAll();

// Usage code of a semantic name (case-insensitive; unknown names give 4), and
// the name of a usage code ("INVALID" outside 0..14).
int32_t Shader_UsageOfSemantic(const char* semantic);
const char* Shader_SemanticOfUsage(int32_t usage);

// --- Shaders ---
constexpr int32_t kShaderBuiltinUniformCount = 6;
enum ShaderBuiltinUniform : int32_t {
  SHADER_U_MATRICES = 0,            // "fk_Matrices"
  SHADER_U_LIGHTS_DIRECTION = 1,    // "fk_Lights_Direction"
  SHADER_U_LIGHTS_POSRANGE = 2,     // "fk_Lights_PosRange"
  SHADER_U_LIGHTS_COLOUR = 3,       // "fk_Lights_Colour"
  SHADER_U_AMBIENT_COLOUR = 4,      // "fk_AmbientColour"
  SHADER_U_LIGHTING_ENABLED = 5,    // "fk_LightingEnabled"
};

struct Shader {
  int32_t index = -1;
  const char* name = nullptr;         // in the data file image
  int32_t type = 1;
  const char* sources[6] = {};
  uint32_t vertexBlob = 0, pixelBlob = 0;  // offsets into the image, 0 = absent
  uint32_t further[6] = {};
  uint32_t furtherLengths[4] = {};
  std::string errorText;              // empty when the shader compiled (or had nothing to compile)
  bool hasError = false;
  uint8_t errorStage = 0;             // 0 vertex, 1 pixel
  std::vector<const char*> attributes;
  bool compiled = false;              // compiling was tried (the load does it when a device exists)
  // The two blobs as the load parsed them, until the program takes them;
  // blobsParsed is false when either left the image.
  ShaderBlob parsedVertex, parsedPixel;
  bool blobsParsed = false;
  int32_t program = -1;
  int32_t baseTextureStage = -1;
  int32_t builtinUniforms[kShaderBuiltinUniformCount] = {-1, -1, -1, -1, -1, -1};
};

// --- The table ---
// The SHDR chunk: count, then count record offsets (0 skipped). Replaces the
// table; false when a record leaves the image.
bool Shader_LoadChunk(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkLength);
// Frees every shader and program and forgets the selection.
void Shader_Clear();
bool Shader_Compile(Shader* shader);
int32_t Shader_Count();
bool Shader_Exists(int32_t index);
Shader* Shader_Get(int32_t index);           // null outside the table
int32_t Shader_FindByName(const char* name);  // -1 when none
const char* Shader_GetName(int32_t index);    // "<undefined>" when none
int32_t Shader_GetUniform(Shader* shader, const char* name);       // handle or -1
int32_t Shader_GetSamplerIndex(Shader* shader, const char* name);  // register slot or -1
bool Shader_IsCompiled(int32_t index);        // the shader exists and has no error text

// --- Selection ---
void Shader_SetPending(Shader* shader);
void Shader_Apply();
void Shader_Set(int32_t index);  // -1 selects none; other bad indices report "Illegal shader handle"
void Shader_Reset();             // shader_reset
void Shader_ReportCompileError(Shader* shader);
Shader* Shader_Current();
Shader* Shader_Pending();
bool Shader_IsDirty();
// Flushes the batch, then applies the pending shader when one is waiting.
void Shader_FlushAndApply();
// The stage the batch's texture binds to: the current shader's base texture
// stage, 0 when none is current.
int32_t Shader_BaseTextureStage();

// --- Uniform writes (current shader's program) ---
bool Shader_SetUniformFValues(int32_t handle, int32_t count, const double values[4]);
bool Shader_SetUniformIValues(int32_t handle, int32_t count, const double values[4]);
bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values);
bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values);
bool Shader_SetUniformMatrices(int32_t handle, int32_t count, const float* matrices);
// Writes the five matrices of the matrix state to the current shader's
// "fk_Matrices" (called whenever a matrix changes).
void Shader_UpdateMatrices();

// --- Draw time ---
enum class ShaderBind {
  None,     // no game shader is current: draw with a built-in pair
  Bound,    // the program, its constant buffers and an input layout are bound
  Skip,     // a game shader is current but cannot draw this format: draw nothing
};
// Binds the current shader for a draw of this vertex format: shaders, input
// layout, the render states and then the program's constant buffers. Every
// drawing path calls it in place of binding a built-in pair and its states,
// then sets its vertex buffer and topology and draws.
ShaderBind Shader_BindForDraw(int32_t format);

// --- Wiring ---
// The SHDR chunk loader and the table's reset at each load.
void Shaders_InstallLoader();
void Register_ShaderFunctions();
// Direct cores of shader_set_uniform_f / _i for compiled scripts: the
// handle, then up to four values.
void Shader_SetUniformF(int32_t argc, RValue* args);
void Shader_SetUniformI(int32_t argc, RValue* args);
