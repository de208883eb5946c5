// Fixed-point arithmetic of the font engine: 16.16 factors, 26.6 coordinates,
// angles in 16.16 degrees (0x1680000 = 360), trigonometry by CORDIC.
// Nothing here allocates or fails; sums wrap in 32 bits as documented.
#pragma once

#include <cstdint>

using VF5_Fixed = std::int32_t;
using VF5_Angle = std::int32_t;

struct VF5_Vector {
  std::int32_t x;
  std::int32_t y;
};

// vf5_MatrixTransformPoint applies this as x' = xx*x + xy*y + tx and y' = yx*x + yy*y + ty.
struct VF5_Matrix {
  VF5_Fixed xx, xy, yx, yy, tx, ty;
};

inline constexpr VF5_Fixed kVf5One = 0x10000;
// Angles share the same 16.16 scale, so 90 degrees is 90 << 16.
inline constexpr VF5_Angle kVf5Angle90 = 0x5A0000;
inline constexpr VF5_Angle kVf5Angle180 = 0xB40000;
inline constexpr VF5_Angle kVf5Angle360 = 0x1680000;
// vf5_MulDiv and vf5_DivFix return this, negated for a negative result, when the divisor is zero
// or the quotient does not fit.
inline constexpr std::int32_t kVf5Saturated = 0x7FFFFFFF;

// 32-bit wrapping helpers (two's complement, no undefined behaviour).
inline std::int32_t vf5_WrapAdd(std::int32_t a, std::int32_t b) {
  // Unsigned arithmetic is modulo 2^32, and the conversion back is modular from C++20 on:
  // WrapAdd(0x7FFFFFFF, 1) is the most negative int32.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t vf5_WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t vf5_WrapNeg(std::int32_t a) {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}
// s must be 0 to 31, and bits shifted past bit 31 are lost: WrapShl(0x40000000, 1) is the most
// negative int32.
inline std::int32_t vf5_WrapShl(std::int32_t a, int s) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << s);
}

// The product of the two values is shifted right by 16 and rounded, so either both are 16.16 or
// one is an integer.
VF5_Fixed vf5_MulFix(std::int32_t a, std::int32_t b);
std::int32_t vf5_MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);
VF5_Fixed vf5_DivFix(std::int32_t a, std::int32_t b);
// Returns angle2 - angle1 folded into (-180, 180] degrees.
VF5_Angle vf5_AngleDiff(VF5_Angle angle1, VF5_Angle angle2);
void vf5_VectorRotate(VF5_Vector* vector, VF5_Angle angle);
void vf5_VectorFromPolar(VF5_Vector* vector, VF5_Fixed length, VF5_Angle angle);
void vf5_VectorFromPolarRef(VF5_Vector* vector, const VF5_Fixed* length, VF5_Angle angle);
VF5_Angle vf5_Atan2(std::int32_t x, std::int32_t y);
VF5_Fixed vf5_Sin(VF5_Angle angle);
VF5_Fixed vf5_Cos(VF5_Angle angle);
void vf5_RotationMatrix(VF5_Matrix* matrix, VF5_Angle angle);
void vf5_MatrixMultiply(VF5_Matrix* a, const VF5_Matrix* b);
void vf5_MatrixTranslate(VF5_Matrix* matrix, VF5_Fixed dx, VF5_Fixed dy);
void vf5_MatrixShear(VF5_Matrix* matrix, VF5_Fixed sx, VF5_Fixed sy);
void vf5_MatrixScale(VF5_Matrix* matrix, VF5_Fixed sx, VF5_Fixed sy);
void vf5_MatrixTransformPoint(const VF5_Matrix* matrix, std::int32_t* x, std::int32_t* y);
void vf5_MatrixTransformVector(const VF5_Matrix* matrix, std::int32_t* x, std::int32_t* y);
void vf5_MatrixTransformBox(const VF5_Matrix* matrix, std::int32_t* xMin, std::int32_t* yMin,
                            std::int32_t* xMax, std::int32_t* yMax);
void vf5_VectorTransform(VF5_Vector* vector, VF5_Fixed f1, VF5_Fixed f2, VF5_Fixed f3, VF5_Fixed f4);
void vf5_VectorRotateByMatrix(const VF5_Matrix* matrix, VF5_Vector* vector);
void vf5_PointRotateByMatrix(const VF5_Matrix* matrix, std::int32_t* x, std::int32_t* y);
