// Fixed-point arithmetic and CORDIC.
#include "vf5_fixed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Values are 16.16 fixed point, and each case pairs a computed value with the expected one.
TEST(Vf5Fixed, MulFixMulDivDivFix) {
  // MulFix rounds halves away from zero: 3 × 0.5 = 1.5 gives 2, and −1.5 gives −2. MulDiv rounds
  // the same way and keeps a wide product (0x400000 × 38 / 2048 = 0x13000). On division by zero or
  // overflow it saturates to ±0x7FFFFFFF with the sign of the first operand. DivFix truncates (1/3
  // gives 0x5555) and saturates likewise.
  struct Case {
    const char* what;
    std::int32_t got, want;
  } cases[] = {
      {"MulFix x*1", vf5_MulFix(123456789, 0x10000), 123456789},
      {"MulFix 0*y", vf5_MulFix(0, 0x7FFFFFFF), 0},
      {"MulFix 1.5 up", vf5_MulFix(3, 0x8000), 2},
      {"MulFix -1.5", vf5_MulFix(-3, 0x8000), -2},
      {"MulFix large", vf5_MulFix(0x30000, 0x28000), 0x78000},
      {"MulFix large neg", vf5_MulFix(-0x30000, 0x28000), -0x78000},
      {"MulDiv b==c", vf5_MulDiv(5, 7, 7), 5},
      {"MulDiv 3.5", vf5_MulDiv(7, 1, 2), 4},
      {"MulDiv -3.5", vf5_MulDiv(-7, 1, 2), -4},
      {"MulDiv /0", vf5_MulDiv(1, 1, 0), 0x7FFFFFFF},
      {"MulDiv -/0", vf5_MulDiv(-1, 1, 0), -0x7FFFFFFF},
      {"MulDiv wide", vf5_MulDiv(0x400000, 38, 2048), 0x13000},
      {"MulDiv overflow", vf5_MulDiv(0x7FFFFFFF, 0x7FFFFFFF, 3), 0x7FFFFFFF},
      {"MulDiv INT_MIN", vf5_MulDiv(INT32_MIN, 1, 2), -0x40000000},
      {"DivFix /0", vf5_DivFix(1, 0), 0x7FFFFFFF},
      {"DivFix 1/3", vf5_DivFix(0x10000, 0x30000), 0x5555},
      {"DivFix sat", vf5_DivFix(0x7FFF0000, 1), 0x7FFFFFFF},
      {"DivFix -sat", vf5_DivFix(-0x7FFF0000, 1), -0x7FFFFFFF},
      {"DivFix 2", vf5_DivFix(0x20000, 0x10000), 0x20000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Angles are degrees in 16.16, so 0xB40000 is 180. AngleDiff(0x1000000, 0) normalises 0 − 256 =
// −256 to 104 (0x680000). Atan2 takes x then y: (0, 1) gives 90 and (0, −1) gives −90. Cos of 180
// and of 60 come out one unit short of ±1 and 0.5.
TEST(Vf5Fixed, AnglesAndCordic) {
  struct Case {
    const char* what;
    std::int32_t got, want;
  } cases[] = {
      {"AngleDiff 0->180", vf5_AngleDiff(0, 0xB40000), 0xB40000},
      {"AngleDiff 180->0", vf5_AngleDiff(0xB40000, 0), 0xB40000},
      {"AngleDiff 256->0", vf5_AngleDiff(0x1000000, 0), 0x680000},
      {"Atan2 0,0", vf5_Atan2(0, 0), 0},
      {"Atan2 1,0", vf5_Atan2(1, 0), 0},
      {"Atan2 0,1", vf5_Atan2(0, 1), 0x5A0000},
      {"Atan2 -1,0", vf5_Atan2(-1, 0), 0xB40000},
      {"Atan2 1,1", vf5_Atan2(1, 1), 0x2D0000},
      {"Atan2 0,-1", vf5_Atan2(0, -1), -0x5A0000},
      {"Cos 0", vf5_Cos(0), 0x10000},
      {"Sin 90", vf5_Sin(0x5A0000), 0x10000},
      {"Cos 180", vf5_Cos(0xB40000), -0xFFFF},
      {"Cos 60", vf5_Cos(0x3C0000), 0x7FFF},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Sweep from −720° to 720° in 15° steps. Cos must stay within two units of the double result.
  // Atan2 of a point at that angle must be a multiple of 32 units and match the angle reduced into
  // (−180, 180].
  for (std::int32_t deg = -720; deg <= 720; deg += 15) {
    std::int32_t a = deg * 0x10000;
    double want = std::cos(deg * M_PI / 180.0) * 65536.0;
    EXPECT_NEAR(vf5_Cos(a), want, 2.0) << deg;
    std::int32_t t = vf5_Atan2(static_cast<std::int32_t>(std::lround(std::cos(deg * M_PI / 180) * 1e6)),
                               static_cast<std::int32_t>(std::lround(std::sin(deg * M_PI / 180) * 1e6)));
    EXPECT_EQ(t % 32, 0);
    double wantDeg = std::remainder(static_cast<double>(deg), 360.0);
    // std::remainder gives −180 for angles such as −180 and 540, while Atan2 reports those
    // directions as +180.
    if (wantDeg == -180.0) wantDeg = 180.0;
    EXPECT_NEAR(t / 65536.0, wantDeg, 0.01) << deg;
  }
}

// Rotating the unit vector by 45° gives 46341 on both axes (65536 / √2 rounded). A zero angle or a
// zero vector leaves the input unchanged.
TEST(Vf5Fixed, VectorRotation) {
  VF5_Vector v = {0x10000, 0};
  vf5_VectorRotate(&v, 0x5A0000);
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 0x10000);
  v = {0x10000, 0};
  vf5_VectorRotate(&v, 0x2D0000);
  EXPECT_EQ(v.x, 46341);
  EXPECT_EQ(v.y, 46341);
  VF5_Vector same = {12345, -678};
  vf5_VectorRotate(&same, 0);
  EXPECT_EQ(same.x, 12345);
  EXPECT_EQ(same.y, -678);
  VF5_Vector zero = {0, 0};
  vf5_VectorRotate(&zero, 0x123456);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
  VF5_Fixed len = 0x20000;
  VF5_Vector p;
  vf5_VectorFromPolarRef(&p, &len, 0xB40000);
  EXPECT_EQ(p.x, -0x20000);
  EXPECT_EQ(p.y, 0);
  // Only completion is checked for components at the int32 limits.
  VF5_Vector big = {0x7FFFFFFF, INT32_MIN};  // extreme values must not overflow
  vf5_VectorRotate(&big, 0x10000);
}

TEST(Vf5Fixed, Matrices) {
  VF5_Matrix r;
  vf5_RotationMatrix(&r, 0x5A0000);
  EXPECT_EQ(r.xx, 0);
  EXPECT_EQ(r.xy, 0x10000);
  EXPECT_EQ(r.yx, -0x10000);
  EXPECT_EQ(r.yy, 0);
  // Counter-clockwise by 90 degrees: (1, 0) goes to (0, 1).
  std::int32_t x = 5, y = 0;
  // Rotates integer coordinates in place with the 90° matrix: (5, 0) becomes (0, 5).
  vf5_PointRotateByMatrix(&r, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 5);
  VF5_Vector v = {0x30000, 0};
  vf5_VectorRotateByMatrix(&r, &v);
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 0x30000);

  VF5_Matrix m = {0x10000, 0, 0, 0x10000, 0, 0};
  vf5_MatrixScale(&m, 0x20000, 0x30000);
  vf5_MatrixTranslate(&m, 5, 7);
  EXPECT_EQ(m.xx, 0x20000);
  EXPECT_EQ(m.yy, 0x30000);
  EXPECT_EQ(m.tx, 5);
  EXPECT_EQ(m.ty, 7);
  std::int32_t px = 0x10000, py = 0x10000;
  // The point is scaled and then translated: (1, 1) becomes (2, 3), with tx and ty added as raw
  // 16.16 units, giving 0x20005 and 0x30007.
  vf5_MatrixTransformPoint(&m, &px, &py);
  EXPECT_EQ(px, 0x20005);
  EXPECT_EQ(py, 0x30007);
  std::int32_t x0 = -1, y0 = -2, x1 = 3, y1 = 4;
  // The box's corners are transformed and bounded again. x′ = y gives −2 to 4, and y′ = −x gives
  // −3 to 1.
  vf5_MatrixTransformBox(&r, &x0, &y0, &x1, &y1);  // xx=0, xy=1, yx=-1, yy=0
  EXPECT_EQ(x0, -2);
  EXPECT_EQ(x1, 4);
  EXPECT_EQ(y0, -3);
  EXPECT_EQ(y1, 1);
  VF5_Matrix s = {0x10000, 0, 0, 0x10000, 0, 0};
  vf5_MatrixShear(&s, 0x8000, 0);
  EXPECT_EQ(s.xy, 0x8000);
  // Multiplying by a null matrix leaves the first matrix as it was.
  vf5_MatrixMultiply(&s, nullptr);
  EXPECT_EQ(s.xy, 0x8000);
  VF5_Vector t = {0x10000, 0x10000};
  // Factors 1, 1, 0, 2 applied to (1, 1) give x = 1 + 1 and y = 0 + 2, so both are 2.
  vf5_VectorTransform(&t, 0x10000, 0x10000, 0, 0x20000);
  EXPECT_EQ(t.x, 0x20000);
  EXPECT_EQ(t.y, 0x20000);
}

}  // namespace
