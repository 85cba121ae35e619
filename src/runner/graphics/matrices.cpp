// The matrix state and arithmetic (see matrices.h).
#include "runner/graphics/matrices.h"

#include <cmath>
#include <cstring>

#include "runner/graphics/gr_device.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_builder.h"

namespace {
Matrix g_matrices[MATRIX_COUNT];
bool g_frustumDirty = true;

struct Vec3 {
  float x, y, z;
};
Vec3 Normalise(Vec3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len == 0.0f) return v;
  return {v.x / len, v.y / len, v.z / len};
}
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The products and the upload flags after a change.
void Recompute(bool worldView) {
  if (worldView) Matrix_MultiplyNoAlias(&g_matrices[MATRIX_WORLD_VIEW], &g_matrices[MATRIX_WORLD], &g_matrices[MATRIX_VIEW]);
  Matrix_MultiplyNoAlias(&g_matrices[MATRIX_WORLD_VIEW_PROJECTION], &g_matrices[MATRIX_WORLD_VIEW],
                         &g_matrices[MATRIX_PROJECTION]);
  StateManager_RaiseDirty(STATE_DIRTY_MATRICES);
  Shader_UpdateMatrices();
}
}  // namespace

void Matrix_Identity(Matrix* out) {
  std::memset(out->m, 0, sizeof(out->m));
  out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
}

Matrix* Matrix_Multiply(Matrix* out, const Matrix* a, const Matrix* b) {
  for (int r = 0; r < 4; ++r) {
    const float a0 = a->m[4 * r], a1 = a->m[4 * r + 1], a2 = a->m[4 * r + 2], a3 = a->m[4 * r + 3];
    for (int c = 0; c < 4; ++c) out->m[4 * r + c] = a0 * b->m[c] + a1 * b->m[4 + c] + a2 * b->m[8 + c] + a3 * b->m[12 + c];
  }
  return out;
}

void Matrix_MultiplyNoAlias(Matrix* out, const Matrix* a, const Matrix* b) { Matrix_Multiply(out, a, b); }

void Matrix_BuildLookAt(Matrix* out, float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float upX,
                        float upY, float upZ) {
  const Vec3 eye{eyeX, eyeY, eyeZ};
  const Vec3 z = Normalise({atX - eyeX, atY - eyeY, atZ - eyeZ});
  const Vec3 u = Normalise({upX, upY, upZ});
  const Vec3 x = Normalise(Cross(u, z));
  const Vec3 y = Normalise(Cross(z, x));
  const float rows[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1};
  std::memcpy(out->m, rows, sizeof(rows));
}

void Matrix_BuildOrtho(Matrix* out, float width, float height, float nearZ, float farZ) {
  Matrix_Identity(out);
  if (width == 0.0f || height == 0.0f || nearZ == farZ) return;
  out->m[0] = 2.0f / width;
  out->m[5] = 2.0f / height;
  out->m[10] = 1.0f / (farZ - nearZ);
  out->m[14] = nearZ / (nearZ - farZ);
  out->m[15] = 1.0f;
}

void Matrix_BuildPerspective(Matrix* out, float width, float height, float nearZ, float farZ) {
  Matrix_Identity(out);
  if (width == 0.0f || height == 0.0f || nearZ == farZ) return;
  out->m[0] = 2.0f * nearZ / width;
  out->m[5] = 2.0f * nearZ / height;
  out->m[10] = farZ / (farZ - nearZ);
  out->m[11] = 1.0f;
  out->m[14] = -nearZ * farZ / (farZ - nearZ);
  out->m[15] = 0.0f;
}

void Matrix_BuildPerspectiveFov(Matrix* out, float fov, float aspect, float nearZ, float farZ) {
  Matrix_Identity(out);
  if (fov == 0.0f || aspect == 0.0f || nearZ == farZ) return;
  const float t = std::tan(fov / 2.0f);
  out->m[5] = 1.0f / t;
  out->m[0] = (1.0f / t) / aspect;
  out->m[10] = farZ / (farZ - nearZ);
  out->m[11] = 1.0f;
  out->m[14] = -nearZ * farZ / (farZ - nearZ);
  out->m[15] = 0.0f;
}

void Matrix_BuildRotationZ(Matrix* out, float angle) {
  const float a = angle * kMatrixDegToRad;
  const float s = std::sin(a), c = std::cos(a);
  Matrix_Identity(out);
  out->m[0] = c;
  out->m[1] = -s;
  out->m[4] = s;
  out->m[5] = c;
}

void Matrix_BuildTransform(Matrix* out, float x, float y, float z, float xrot, float yrot, float zrot, float xscale,
                           float yscale, float zscale) {
  const float sx = std::sin(xrot * kMatrixDegToRad), cx = std::cos(xrot * kMatrixDegToRad);
  const float sy = std::sin(yrot * kMatrixDegToRad), cy = std::cos(yrot * kMatrixDegToRad);
  const float sz = std::sin(zrot * kMatrixDegToRad), cz = std::cos(zrot * kMatrixDegToRad);
  // Rows of Ry · Rx · Rz, each column then scaled.
  const float m[16] = {
      (cz * cy + sz * sx * sy) * xscale, (-sz * cy + sx * cz * sy) * yscale, sy * cx * zscale, 0.0f,
      sz * cx * xscale,                  cz * cx * yscale,                   -sx * zscale,     0.0f,
      (sz * sx * cy - cz * sy) * xscale, (sx * cz * cy + sz * sy) * yscale,  cy * cx * zscale, 0.0f,
      x,                                 y,                                  z,                1.0f,
  };
  std::memcpy(out->m, m, sizeof(m));
}

bool Matrix_Invert(Matrix* out, const Matrix& m) {
  // Cofactor expansion in double precision.
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = m.m[i];
  double inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (det == 0.0 || !std::isfinite(det)) return false;
  for (int i = 0; i < 16; ++i) out->m[i] = static_cast<float>(inv[i] / det);
  return true;
}

void Matrix_Get(int32_t type, Matrix* out) {
  if (type < 0 || type >= MATRIX_COUNT) {
    Matrix_Identity(out);
    return;
  }
  *out = g_matrices[type];
}

const Matrix& Matrix_Ref(int32_t type) { return g_matrices[type >= 0 && type < MATRIX_COUNT ? type : MATRIX_WORLD]; }

void Matrix_Set(int32_t type, const Matrix& matrix) {
  if (!GR_D3D_Device || type < 0 || type > MATRIX_WORLD) return;
  VertexBuilder_Flush();
  g_matrices[type] = matrix;
  Recompute(true);
  if (type != MATRIX_WORLD) g_frustumDirty = true;
}

void Matrix_SetWorldViewProjection(const Matrix* world, const Matrix* view, const Matrix* projection) {
  if (!GR_D3D_Device) return;
  VertexBuilder_Flush();
  if (world) g_matrices[MATRIX_WORLD] = *world;
  if (view) g_matrices[MATRIX_VIEW] = *view;
  if (projection) g_matrices[MATRIX_PROJECTION] = *projection;
  if (view || projection) g_frustumDirty = true;
  Recompute(world || view);
}

bool& Matrix_FrustumDirty() { return g_frustumDirty; }

void Matrix_ResetState() {
  std::memset(g_matrices, 0, sizeof(g_matrices));
  g_frustumDirty = true;
}
