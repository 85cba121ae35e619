// The transform state every draw uses (view, projection, world and the two
// products derived from them) and the matrix arithmetic of the runner.
//
// Matrices are 16 floats, row-major (element (r, c) at 4r + c); points are
// row vectors multiplied on the left, so A × B applies A first. Projections
// are left-handed with depth 0..1. Main thread only.
#pragma once

#include <cstdint>

struct Matrix {
  float m[16];
};

enum MatrixType : int32_t {
  MATRIX_VIEW = 0,
  MATRIX_PROJECTION = 1,
  MATRIX_WORLD = 2,
  MATRIX_WORLD_VIEW = 3,             // world × view
  MATRIX_WORLD_VIEW_PROJECTION = 4,  // world × view × projection
  MATRIX_COUNT = 5,
};

// --- Arithmetic ---
void Matrix_Identity(Matrix* out);
// out = a × b; out may be a (each row of a is read before it is written), not b.
Matrix* Matrix_Multiply(Matrix* out, const Matrix* a, const Matrix* b);
// out = a × b; out must differ from both.
void Matrix_MultiplyNoAlias(Matrix* out, const Matrix* a, const Matrix* b);
void Matrix_BuildLookAt(Matrix* out, float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float upX,
                        float upY, float upZ);
// The identity when width or height is 0 or near equals far.
void Matrix_BuildOrtho(Matrix* out, float width, float height, float nearZ, float farZ);
// The identity when width or height is 0 or near equals far.
void Matrix_BuildPerspective(Matrix* out, float width, float height, float nearZ, float farZ);
// Field of view in radians; the identity when it or the aspect is 0 or near
// equals far.
void Matrix_BuildPerspectiveFov(Matrix* out, float fov, float aspect, float nearZ, float farZ);
// Angle in degrees.
void Matrix_BuildRotationZ(Matrix* out, float angle);
// Scale, then rotation about Z, X and Y (angles in degrees), then the
// translation (x, y, z).
void Matrix_BuildTransform(Matrix* out, float x, float y, float z, float xrot, float yrot, float zrot, float xscale,
                           float yscale, float zscale);
// False (and out untouched) for a singular matrix.
bool Matrix_Invert(Matrix* out, const Matrix& m);
// The single-precision degree-to-radian factor every angle argument uses.
constexpr float kMatrixDegToRad = 0.017453292f;

// --- Matrix state ---
// Type 0..4 (MatrixType); an unknown type gives the identity.
void Matrix_Get(int32_t type, Matrix* out);
const Matrix& Matrix_Ref(int32_t type);
// Type 0..2. Nothing without a device; otherwise flushes the batch, stores the
// matrix, recomputes the products and marks the matrix constants dirty.
void Matrix_Set(int32_t type, const Matrix& matrix);
// Each of the three may be null (left unchanged).
void Matrix_SetWorldViewProjection(const Matrix* world, const Matrix* view, const Matrix* projection);
// Raised whenever the view or the projection is set; the frustum reader clears it.
bool& Matrix_FrustumDirty();
// All five back to zero (tests and shutdown).
void Matrix_ResetState();
