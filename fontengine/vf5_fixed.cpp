// Fixed-point multiply/divide and CORDIC trigonometry (see vf5_fixed.h).
// The algorithms follow the console's 32-bit integer forms bit for bit; where
// those build 64-bit values from 16-bit halves, a 64-bit type gives the same
// value directly.
#include "vf5_fixed.h"

namespace {

// round(atan(2^(1-k)) * 180/pi * 65536): entry 0 is the doubled first step.
constexpr VF5_Angle kAtanTable[24] = {4157273, 2949120, 1740967, 919879, 466945, 234379,
                                      117304,  58666,   29335,   14668,  7334,   3667,
                                      1833,    917,     458,     229,    115,    57,
                                      29,      14,      7,       4,      2,      1};
// These are the loop steps after the doubled first step. Step i shifts by i and uses table entry i
// + 1, so all 24 entries are used.
constexpr int kCordicSteps = 23;
constexpr std::int32_t kCordicStartLength = 72899491;  // 0x4585BA3
constexpr std::uint32_t kGainHigh = 0x4585;             // halves of 0x4585B9E9
constexpr std::uint32_t kGainLow = 0xB9E9;
// Prenormalise puts the larger magnitude's top bit here, which leaves bits above it for the sums
// to grow into.
constexpr int kNormaliseBit = 27;

std::uint32_t Magnitude(std::int32_t v) {
  return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

std::int32_t WithSign(std::uint32_t r, bool negative) {
  return static_cast<std::int32_t>(negative ? 0u - r : r);
}

// First folds theta into (-90, 90] by half turns, each of which negates x and y. Each step then
// rotates by plus or minus the table angle, driving the remaining theta toward zero. The steps
// scale the length by a factor independent of theta, which the callers remove.
void PseudoRotate(std::int32_t* px, std::int32_t* py, VF5_Angle theta) {
  std::int32_t x = *px;
  std::int32_t y = *py;
  while (theta <= -kVf5Angle90) {
    theta += kVf5Angle180;
    x = vf5_WrapNeg(x);
    y = vf5_WrapNeg(y);
  }
  while (theta > kVf5Angle90) {
    theta -= kVf5Angle180;
    x = vf5_WrapNeg(x);
    y = vf5_WrapNeg(y);
  }
  std::int32_t nx;
  if (theta < 0) {
    nx = vf5_WrapAdd(x, vf5_WrapShl(y, 1));
    y = vf5_WrapSub(y, vf5_WrapShl(x, 1));
    theta += kAtanTable[0];
  } else {
    nx = vf5_WrapSub(x, vf5_WrapShl(y, 1));
    y = vf5_WrapAdd(y, vf5_WrapShl(x, 1));
    theta -= kAtanTable[0];
  }
  x = nx;
  for (int i = 0; i < kCordicSteps; ++i) {
    if (theta < 0) {
      nx = vf5_WrapAdd(x, y >> i);
      y = vf5_WrapSub(y, x >> i);
      theta += kAtanTable[i + 1];
    } else {
      nx = vf5_WrapSub(x, y >> i);
      y = vf5_WrapAdd(y, x >> i);
      theta -= kAtanTable[i + 1];
    }
    x = nx;
  }
  *px = x;
  *py = y;
}

// Multiplies the magnitude by the 32-bit constant 0x4585B9E9 and keeps the high 32 bits, built
// from 16-bit partial products. After the addition, lo1 < lo3 detects the carry out of the low
// word. For v = 65536 the result is 0x4585.
std::int32_t GainCorrect(std::int32_t v) {
  std::uint32_t u = Magnitude(v);
  std::uint32_t v1 = u >> 16;
  std::uint32_t v2 = u & 0xFFFF;
  std::uint32_t hi = kGainHigh * v1;
  std::uint32_t lo1 = kGainHigh * v2 + kGainLow * v1;
  std::uint32_t lo2 = (kGainLow * v2) >> 16;
  std::uint32_t lo3 = lo1 > lo2 ? lo1 : lo2;
  lo1 += lo2;
  hi += lo1 >> 16;
  if (lo1 < lo3) hi += 0x10000;
  return WithSign(hi, v < 0);
}

// Returns the index of the top set bit; both 0 and 1 give 0.
int HighestBit(std::uint32_t z) {
  int m = 0;
  while (z >>= 1) ++m;
  return m;
}

// Shifts x, y so that the larger magnitude has its top bit at bit 27;
// returns the shift (negative: shifted right).
int Prenormalise(std::int32_t* x, std::int32_t* y) {
  // The OR has the same top bit as the larger magnitude. For example, x = 3 and y = -5 give 7,
  // whose top bit is bit 2, so both shift left by 25.
  std::uint32_t z = Magnitude(*x) | Magnitude(*y);
  int m = HighestBit(z);
  int shift = kNormaliseBit - m;
  if (shift >= 0) {
    *x = vf5_WrapShl(*x, shift);
    *y = vf5_WrapShl(*y, shift);
  } else {
    *x >>= -shift;
    *y >>= -shift;
  }
  return shift;
}

}  // namespace

// Rounds the magnitude half up and then reapplies the sign, so results are symmetric about zero.
// The fast path needs ua * ub below 2^32; otherwise ua is split into 16-bit halves. For 1.5 times
// 2.5 (0x18000, 0x28000) this gives 0x28000 + 0x10000 + 0x4000 = 0x3C000, which is 3.75.
VF5_Fixed vf5_MulFix(std::int32_t a, std::int32_t b) {
  if (b == kVf5One || a == 0) return a;
  std::uint32_t ua = Magnitude(a);
  std::uint32_t ub = Magnitude(b);
  bool negative = (a < 0) != (b < 0);
  std::uint32_t r;
  if (ua <= 2048 && ub <= 0x100000) {
    r = (ua * ub + 0x8000) >> 16;
  } else {
    r = (ua >> 16) * ub + (ub >> 16) * (ua & 0xFFFF) + (((ub & 0xFFFF) * (ua & 0xFFFF) + 0x8000) >> 16);
  }
  return WithSign(r, negative);
}

// Computes a * b / c using a 64-bit product, adding half of c for rounding: MulDiv(10, 3, 4) is 32
// / 4 = 8. A zero c, or a quotient that does not fit in 32 bits, saturates with the combined sign
// of the three operands.
std::int32_t vf5_MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (a == 0 || b == c) return a;
  bool negative = ((a < 0) != (b < 0)) != (c < 0);
  std::uint32_t ua = Magnitude(a);
  std::uint32_t ub = Magnitude(b);
  std::uint32_t uc = Magnitude(c);
  if (uc == 0) return negative ? -kVf5Saturated : kVf5Saturated;
  std::uint64_t num = static_cast<std::uint64_t>(ua) * ub + (uc >> 1);
  if ((num >> 32) >= uc) return negative ? -kVf5Saturated : kVf5Saturated;
  return WithSign(static_cast<std::uint32_t>(num / uc), negative);
}

// Returns (a << 16) / b, rounded on magnitudes. An a below 0x10000 still fits in 32 bits after the
// shift; a larger a uses 64 bits and saturates if the quotient overflows. DivFix(0x10000, 0x20000)
// is 0x8000, one half.
VF5_Fixed vf5_DivFix(std::int32_t a, std::int32_t b) {
  bool negative = (a < 0) != (b < 0);
  std::uint32_t ua = Magnitude(a);
  std::uint32_t ub = Magnitude(b);
  if (ub == 0) return negative ? -kVf5Saturated : kVf5Saturated;
  std::uint32_t r;
  if (ua < 0x10000) {
    r = ((ua << 16) + (ub >> 1)) / ub;  // 32-bit as on the console
  } else {
    std::uint64_t value = (static_cast<std::uint64_t>(ua) << 16) + (ub >> 1);
    if ((value >> 32) >= ub) return negative ? -kVf5Saturated : kVf5Saturated;
    r = static_cast<std::uint32_t>(value / ub);
  }
  return WithSign(r, negative);
}

// Folds angle2 - angle1 into (-180, 180] degrees, and the 64-bit difference cannot overflow. From
// 350 to 10 degrees, -340 stays -340 after % and then becomes 20.
VF5_Angle vf5_AngleDiff(VF5_Angle angle1, VF5_Angle angle2) {
  std::int64_t d = (static_cast<std::int64_t>(angle2) - angle1) % kVf5Angle360;
  if (d < 0) d += kVf5Angle360;
  if (d > kVf5Angle180) d -= kVf5Angle360;
  return static_cast<VF5_Angle>(d);
}

void vf5_VectorRotate(VF5_Vector* vector, VF5_Angle angle) {
  std::int32_t x = vector->x;
  std::int32_t y = vector->y;
  if (angle == 0 || (x == 0 && y == 0)) return;
  int shift = Prenormalise(&x, &y);
  PseudoRotate(&x, &y, angle);
  x = GainCorrect(x);
  y = GainCorrect(y);
  // Undoing the shift rounds halves away from zero: with shift 1, 3 gives 2 and -3 gives -2.
  if (shift > 0) {
    std::int32_t half = 1 << (shift - 1);
    x = (vf5_WrapAdd(x, half - (x < 0 ? 1 : 0))) >> shift;
    y = (vf5_WrapAdd(y, half - (y < 0 ? 1 : 0))) >> shift;
  } else {
    x = vf5_WrapShl(x, -shift);
    y = vf5_WrapShl(y, -shift);
  }
  vector->x = x;
  vector->y = y;
}

void vf5_VectorFromPolar(VF5_Vector* vector, VF5_Fixed length, VF5_Angle angle) {
  vector->x = length;
  vector->y = 0;
  vf5_VectorRotate(vector, angle);
}

void vf5_VectorFromPolarRef(VF5_Vector* vector, const VF5_Fixed* length, VF5_Angle angle) {
  vf5_VectorFromPolar(vector, *length, angle);
}

// Takes x first. A negative x is turned by a half turn, which starts theta at 180 or -180. Each
// step then rotates toward the x axis and adds the angle turned. The result rounds symmetrically
// to a multiple of 32: 47 gives 32 and -47 gives -32.
VF5_Angle vf5_Atan2(std::int32_t x, std::int32_t y) {
  if (x == 0 && y == 0) return 0;
  Prenormalise(&x, &y);
  VF5_Angle theta = 0;
  if (x < 0) {
    x = vf5_WrapNeg(x);
    y = vf5_WrapNeg(y);
    theta = kVf5Angle180;
  }
  if (y > 0) theta = -theta;
  std::int32_t nx;
  if (y < 0) {
    nx = vf5_WrapSub(x, vf5_WrapShl(y, 1));
    y = vf5_WrapAdd(y, vf5_WrapShl(x, 1));
    theta -= kAtanTable[0];
  } else {
    nx = vf5_WrapAdd(x, vf5_WrapShl(y, 1));
    y = vf5_WrapSub(y, vf5_WrapShl(x, 1));
    theta += kAtanTable[0];
  }
  x = nx;
  for (int i = 0; i < kCordicSteps; ++i) {
    if (y < 0) {
      nx = vf5_WrapSub(x, y >> i);
      y = vf5_WrapAdd(y, x >> i);
      theta -= kAtanTable[i + 1];
    } else {
      nx = vf5_WrapAdd(x, y >> i);
      y = vf5_WrapSub(y, x >> i);
      theta += kAtanTable[i + 1];
    }
    x = nx;
  }
  if (theta >= 0) return (theta + 16) & ~31;
  return -((16 - theta) & ~31);
}

// Rotates (kCordicStartLength, 0) and divides x by 4096, truncating toward zero.
VF5_Fixed vf5_Cos(VF5_Angle angle) {
  std::int32_t x = kCordicStartLength;
  std::int32_t y = 0;
  PseudoRotate(&x, &y, angle);
  return x / 4096;
}

VF5_Fixed vf5_Sin(VF5_Angle angle) { return vf5_Cos(vf5_WrapSub(kVf5Angle90, angle)); }

// Stores cos in xx and yy, sin in xy, and its negation in yx. vf5_VectorRotateByMatrix turns such
// a matrix into a counterclockwise rotation by angle.
void vf5_RotationMatrix(VF5_Matrix* matrix, VF5_Angle angle) {
  VF5_Fixed c = vf5_Cos(angle);
  VF5_Fixed s = vf5_Sin(angle);
  *matrix = {c, s, -s, c, 0, 0};
}

// Replaces a using a copy of its old values. The new translation is the old one passed through b's
// linear part, plus b's translation. A null pointer leaves a unchanged.
void vf5_MatrixMultiply(VF5_Matrix* a, const VF5_Matrix* b) {
  if (a == nullptr || b == nullptr) return;
  VF5_Matrix o = *a;
  a->xx = vf5_WrapAdd(vf5_MulFix(o.xx, b->xx), vf5_MulFix(o.xy, b->yx));
  a->xy = vf5_WrapAdd(vf5_MulFix(o.xx, b->xy), vf5_MulFix(o.xy, b->yy));
  a->yx = vf5_WrapAdd(vf5_MulFix(o.yx, b->xx), vf5_MulFix(o.yy, b->yx));
  a->yy = vf5_WrapAdd(vf5_MulFix(o.yx, b->xy), vf5_MulFix(o.yy, b->yy));
  a->tx = vf5_WrapAdd(vf5_WrapAdd(vf5_MulFix(o.tx, b->xx), vf5_MulFix(o.ty, b->xy)), b->tx);
  a->ty = vf5_WrapAdd(vf5_WrapAdd(vf5_MulFix(o.tx, b->yx), vf5_MulFix(o.ty, b->yy)), b->ty);
}

void vf5_MatrixTranslate(VF5_Matrix* matrix, VF5_Fixed dx, VF5_Fixed dy) {
  VF5_Matrix t = {kVf5One, 0, 0, kVf5One, dx, dy};
  vf5_MatrixMultiply(matrix, &t);
}

void vf5_MatrixShear(VF5_Matrix* matrix, VF5_Fixed sx, VF5_Fixed sy) {
  VF5_Matrix t = {kVf5One, sx, sy, kVf5One, 0, 0};
  vf5_MatrixMultiply(matrix, &t);
}

void vf5_MatrixScale(VF5_Matrix* matrix, VF5_Fixed sx, VF5_Fixed sy) {
  VF5_Matrix t = {sx, 0, 0, sy, 0, 0};
  vf5_MatrixMultiply(matrix, &t);
}

void vf5_MatrixTransformPoint(const VF5_Matrix* m, std::int32_t* x, std::int32_t* y) {
  std::int32_t ox = *x;
  std::int32_t oy = *y;
  *x = vf5_WrapAdd(vf5_WrapAdd(vf5_MulFix(m->xx, ox), vf5_MulFix(m->xy, oy)), m->tx);
  *y = vf5_WrapAdd(vf5_WrapAdd(vf5_MulFix(m->yx, ox), vf5_MulFix(m->yy, oy)), m->ty);
}

void vf5_MatrixTransformVector(const VF5_Matrix* m, std::int32_t* x, std::int32_t* y) {
  std::int32_t ox = *x;
  std::int32_t oy = *y;
  *x = vf5_WrapAdd(vf5_MulFix(m->xx, ox), vf5_MulFix(m->xy, oy));
  *y = vf5_WrapAdd(vf5_MulFix(m->yx, ox), vf5_MulFix(m->yy, oy));
}

// Transforms all four corners and keeps their extremes, so a rotated box still encloses the
// result.
void vf5_MatrixTransformBox(const VF5_Matrix* m, std::int32_t* xMin, std::int32_t* yMin,
                            std::int32_t* xMax, std::int32_t* yMax) {
  std::int32_t xs[4] = {*xMin, *xMax, *xMin, *xMax};
  std::int32_t ys[4] = {*yMin, *yMin, *yMax, *yMax};
  for (int i = 0; i < 4; ++i) vf5_MatrixTransformPoint(m, &xs[i], &ys[i]);
  std::int32_t lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
  for (int i = 1; i < 4; ++i) {
    if (xs[i] < lx) lx = xs[i];
    if (xs[i] > hx) hx = xs[i];
    if (ys[i] < ly) ly = ys[i];
    if (ys[i] > hy) hy = ys[i];
  }
  *xMin = lx;
  *yMin = ly;
  *xMax = hx;
  *yMax = hy;
}

void vf5_VectorTransform(VF5_Vector* v, VF5_Fixed f1, VF5_Fixed f2, VF5_Fixed f3, VF5_Fixed f4) {
  std::int32_t x = v->x;
  std::int32_t y = v->y;
  v->x = vf5_WrapAdd(vf5_MulFix(x, f1), vf5_MulFix(y, f2));
  v->y = vf5_WrapAdd(vf5_MulFix(x, f3), vf5_MulFix(y, f4));
}

// Uses xy and yx negated: for a vf5_RotationMatrix of angle a this gives x cos a - y sin a and x
// sin a + y cos a.
void vf5_VectorRotateByMatrix(const VF5_Matrix* m, VF5_Vector* v) {
  std::int32_t x = v->x;
  std::int32_t y = v->y;
  v->x = vf5_WrapAdd(vf5_MulFix(x, m->xx), vf5_MulFix(y, vf5_WrapNeg(m->xy)));
  v->y = vf5_WrapAdd(vf5_MulFix(x, vf5_WrapNeg(m->yx)), vf5_MulFix(y, m->yy));
}

// Integer coordinates go to 16.16 and back by an arithmetic shift, which floors. Only values in
// -32768..32767 survive the left shift.
void vf5_PointRotateByMatrix(const VF5_Matrix* m, std::int32_t* x, std::int32_t* y) {
  VF5_Vector v = {vf5_WrapShl(*x, 16), vf5_WrapShl(*y, 16)};
  vf5_VectorRotateByMatrix(m, &v);
  *x = v.x >> 16;
  *y = v.y >> 16;
}
