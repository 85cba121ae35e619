// The GLSL texts of the built-in shader pairs.
#include "platform/gpu/gpu_builtin_shaders.h"

#include <cstring>
#include <string>

namespace gpu {
namespace {

#define ZQ_GLSL_VERSION "#version 330 core\n"

// Blocks and helpers every built-in vertex shader shares.
constexpr char kVertexCommon[] = ZQ_GLSL_VERSION R"(
layout(std140, row_major) uniform ModelViewProjectionConstantBuffer_b0 {
  mat4 worldmat;
  mat4 worldviewmat;
  mat4 worldviewprojmat;
} mvp;
layout(std140) uniform VertexMaterialConstantBuffer_b1 {
  int lightingenable;
  int fogenable;
  float fogstart;
  float rcpfogrange;
} vmat;

// Distance into the fog, in fog ranges (clamped by the pixel shader).
float FogFactor(vec3 position) {
  if (vmat.fogenable == 0) return 0.0;
  return ((vec4(position, 1.0) * mvp.worldviewmat).z - vmat.fogstart) * vmat.rcpfogrange;
}
)";

constexpr char kPixelCommon[] = ZQ_GLSL_VERSION R"(
layout(std140) uniform PixelMaterialConstantBuffer_b0 {
  int fogenable;
  float fogcolr;
  float fogcolg;
  float fogcolb;
  int alphatestenable;
  float alpharef;
  vec2 pad;
} pmat;

in vec4 v_colour;
in float v_fog;
layout(location = 0) out vec4 SV_Target;

// Alpha test (only alpha above the reference passes), then fog.
vec4 Finish(vec4 c) {
  if (pmat.alphatestenable != 0 && pmat.alpharef >= c.a) discard;
  if (pmat.fogenable != 0) {
    float f = clamp(v_fog, 0.0, 1.0);
    c.rgb = c.rgb + f * (vec3(pmat.fogcolr, pmat.fogcolg, pmat.fogcolb) - c.rgb);
  }
  return c;
}
)";

constexpr char kVertexUnlit36[] = R"(
in vec3 POSITION;
in vec4 COLOR;
in vec2 TEXCOORD;
out vec4 v_colour;
out vec2 v_uv;
out float v_fog;

void main() {
  gl_Position = vec4(POSITION, 1.0) * mvp.worldviewprojmat;
  v_colour = COLOR;
  v_uv = TEXCOORD;
  v_fog = FogFactor(POSITION);
}
)";

constexpr char kVertexLit36[] = R"(
struct Light {
  vec4 posrange;  // direction or position, range
  vec4 colour;
};
layout(std140) uniform LightingConstantBuffer_b2 {
  vec4 ambientcol;
  Light dirlights[8];
  Light pointlights[8];
} lights;

in vec3 POSITION;
in vec3 NORMAL;
in vec4 COLOR;
in vec2 TEXCOORD;
out vec4 v_colour;
out vec2 v_uv;
out float v_fog;

vec3 LightSum(vec3 n, vec3 p) {
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 8; ++i)
    sum += max(0.0, dot(-n, lights.dirlights[i].posrange.xyz)) * lights.dirlights[i].colour.rgb;
  for (int i = 0; i < 8; ++i) {
    vec3 d = lights.pointlights[i].posrange.xyz - p;
    float dist = length(d);
    // A vertex exactly at the light has no direction to it.
    if (dist > 0.0 && dist < lights.pointlights[i].posrange.w)
      sum += max(0.0, dot(n, d / dist)) * lights.pointlights[i].colour.rgb;
  }
  return sum;
}

void main() {
  gl_Position = vec4(POSITION, 1.0) * mvp.worldviewprojmat;
  vec4 colour = COLOR;
  if (vmat.lightingenable != 0) {
    vec3 n = normalize(NORMAL * mat3(mvp.worldmat));
    vec3 p = (vec4(POSITION, 1.0) * mvp.worldmat).xyz;
    colour.rgb = min(LightSum(n, p) * COLOR.rgb + lights.ambientcol.rgb, vec3(1.0));
  }
  v_colour = colour;
  v_uv = TEXCOORD;
  v_fog = FogFactor(POSITION);
}
)";

constexpr char kVertexColour16[] = R"(
in vec3 POSITION;
in vec4 COLOR;
out vec4 v_colour;
out float v_fog;

void main() {
  gl_Position = vec4(POSITION, 1.0) * mvp.worldviewprojmat;
  v_colour = COLOR;
  v_fog = FogFactor(POSITION);
}
)";

// Format 24 lists uv, colour, position; attributes bind by name, so the text
// is the unlit one without the normal.
constexpr char kVertexTextured24[] = R"(
in vec2 TEXCOORD;
in vec4 COLOR;
in vec3 POSITION;
out vec4 v_colour;
out vec2 v_uv;
out float v_fog;

void main() {
  gl_Position = vec4(POSITION, 1.0) * mvp.worldviewprojmat;
  v_colour = COLOR;
  v_uv = TEXCOORD;
  v_fog = FogFactor(POSITION);
}
)";

constexpr char kPixelTextured[] = R"(
uniform sampler2D simpleTexture;
in vec2 v_uv;

void main() {
  SV_Target = Finish(texture(simpleTexture, v_uv) * v_colour);
}
)";

// Distance-field glyphs: alpha holds the distance to the outline, 0.5 on it
// and more inside. The edge is smoothed over about one screen pixel, so
// scaled text stays sharp.
constexpr char kPixelDistanceField[] = R"(
uniform sampler2D simpleTexture;
in vec2 v_uv;

void main() {
  float d = texture(simpleTexture, v_uv).a;
  float w = max(fwidth(d) * 0.5, 1.0 / 255.0);
  float coverage = smoothstep(0.5 - w, 0.5 + w, d);
  SV_Target = Finish(vec4(v_colour.rgb, v_colour.a * coverage));
}
)";

constexpr char kPixelColour[] = R"(
void main() {
  SV_Target = Finish(v_colour);
}
)";

struct Texts {
  const char* name;
  const char* vertexBody;
  const char* pixelBody;
};
constexpr Texts kPairs[kBuiltinPairCount] = {
    {"builtin_unlit", kVertexUnlit36, kPixelTextured},
    {"builtin_lit", kVertexLit36, kPixelTextured},
    {"builtin_colour", kVertexColour16, kPixelColour},
    {"builtin_textured", kVertexTextured24, kPixelTextured},
    {"__zq_sdf_shader", kVertexTextured24, kPixelDistanceField},
};

struct Built {
  std::string vertex, pixel;
  BuiltinShaderPair pair;
};

}  // namespace

const BuiltinShaderPair* BuiltinShaders(int pair) {
  if (pair < 1 || pair > kBuiltinPairCount) return nullptr;
  // Joined once; the texts live for the whole run.
  static Built* built = [] {
    static Built all[kBuiltinPairCount];
    for (int i = 0; i < kBuiltinPairCount; ++i) {
      all[i].vertex = std::string(kVertexCommon) + kPairs[i].vertexBody;
      all[i].pixel = std::string(kPixelCommon) + kPairs[i].pixelBody;
      all[i].pair = {kPairs[i].name, {all[i].vertex.c_str(), all[i].vertex.size()}, {all[i].pixel.c_str(), all[i].pixel.size()}};
    }
    return all;
  }();
  return &built[pair - 1].pair;
}

}  // namespace gpu
