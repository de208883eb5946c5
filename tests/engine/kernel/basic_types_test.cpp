// Rectangles, matrices, colour transforms, RGB565 pixel operations, divisions and strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "basic_types.h"

namespace {

// Address of a temporary for the duration of the full expression.
template <class T>
const T* tmp(const T& v)
{
    // Lets brace-built values be passed to functions that take pointers, as in
    // rectContainsPoint(&r, tmp(Point16{5, 6})). The pointer must not be kept past that statement.
    return &v;
}

// Compares each field directly, where the test wants raw values rather than rectEqual.
bool eq(const Rect16& r, int x1, int y1, int x2, int y2)
{
    return r.x1 == x1 && r.y1 == y1 && r.x2 == x2 && r.y2 == y2;
}

TEST(BasicTypesRect, IntersectAndUnionWithTouchingEdgesAndTheAllZeroRectangle)
{
    struct Case {
        Rect16 a, b;
        Rect16 intersect, unite;
    };
    // Rectangles are x1,y1,x2,y2 with inclusive edges. Touching at 10,10 intersects to the single
    // point 10,10,10,10, while a one-unit gap (11 against 10) intersects to all zeros. An all-zero
    // operand on either side makes the intersection all zeros and is ignored by rectUnion.
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 10, 20, 20}, {10, 10, 10, 10}, {0, 0, 20, 20}},
        {{0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}, {0, 0, 20, 10}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 10, 10}},
        {{-5, -5, 5, 5}, {0, -10, 3, 0}, {0, -5, 3, 0}, {-5, -10, 5, 5}},
        {{0, 0, 0, 0}, {5, 5, 6, 6}, {0, 0, 0, 0}, {5, 5, 6, 6}},
        {{5, 5, 6, 6}, {0, 0, 0, 0}, {0, 0, 0, 0}, {5, 5, 6, 6}},
    };
    for (const Case& c : cases) {
        Rect16 r;
        basic_types_rectIntersect(&r, &c.a, &c.b);
        EXPECT_EQ(1, basic_types_rectEqual(&r, &c.intersect)) << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2;
        basic_types_rectUnion(&r, &c.a, &c.b);
        EXPECT_EQ(1, basic_types_rectEqual(&r, &c.unite));
    }
    // Out may be an operand.
    Rect16 a = {0, 0, 10, 10};
    Rect16 b = {5, 6, 20, 20};
    // The output may be the same object as the first operand.
    basic_types_rectIntersect(&a, &a, &b);
    EXPECT_TRUE(eq(a, 5, 6, 10, 10));
    // UnionInto does not treat an all-zero second rectangle specially.
    Rect16 u = {5, 5, 6, 6};
    Rect16 zero = {0, 0, 0, 0};
    basic_types_rectUnionInto(&u, &zero);
    EXPECT_TRUE(eq(u, 0, 0, 6, 6));
    // An all-zero target, by contrast, is replaced by the second rectangle as a whole.
    Rect16 z = {0, 0, 0, 0};
    Rect16 five = {5, 5, 6, 6};
    basic_types_rectUnionInto(&z, &five);
    EXPECT_TRUE(eq(z, 5, 5, 6, 6));
}

TEST(BasicTypesRect, AccessorsSettersAndSixteenBitTruncation)
{
    Rect16 r = {-3, -4, 5, 6};
    // Width and height are x2 - x1 and y2 - y1, so 5 - (-3) = 8. rectContainsPoint is inclusive,
    // however: 5,6 is inside, 6,6 is not.
    EXPECT_EQ(8, basic_types_rectWidth(&r));
    EXPECT_EQ(10, basic_types_rectHeight(&r));
    Point16 c;
    Rect16 odd = {-3, -3, 0, 0};
    // The centre of -3..0 is -1.5, which is stored as -2.
    basic_types_rectCentre(&odd, &c);
    EXPECT_EQ(-2, c.x);  // -1.5 rounds toward minus infinity
    EXPECT_EQ(1, basic_types_rectContainsPoint(&r, tmp(Point16{5, 6})));
    EXPECT_EQ(0, basic_types_rectContainsPoint(&r, tmp(Point16{6, 6})));
    Rect16 inner = {-3, 0, 5, 6};
    EXPECT_EQ(1, basic_types_rectContains(&r, &inner));
    inner.x2 = 6;
    EXPECT_EQ(0, basic_types_rectContains(&r, &inner));
    // Zero width (x1 == x2) means no area. The all-zero rectangle counts as empty.
    EXPECT_EQ(0, basic_types_rectHasArea(tmp(Rect16{1, 1, 1, 5})));
    EXPECT_EQ(1, basic_types_rectIsEmpty(tmp(Rect16{0, 0, 0, 0})));
    PosSize16 ps;
    basic_types_rectToPosSize(&ps, &r);
    EXPECT_EQ(8, ps.w);
    Rect16 back;
    basic_types_rectFromPosSizeRecord(&back, &ps);
    EXPECT_EQ(1, basic_types_rectEqual(&back, &r));
    // 32767 + 1 does not fit in the 16-bit x2, which wraps to -32768.
    basic_types_rectFromPosSize(&back, tmp(Point16{32767, 0}), tmp(Size16{1, 1}));
    EXPECT_EQ(-32768, back.x2);
    Rect16 n = {5, 7, 1, 2};
    // Swaps the corners so that x1 <= x2 and y1 <= y2.
    basic_types_rectNormalize(&n);
    EXPECT_TRUE(eq(n, 1, 2, 5, 7));
    basic_types_rectInflate(&n, 0x10002);  // taken as 16 bits: 2
    // Inflating by 2 takes 2 off x1 and y1 and adds 2 to x2 and y2, so 1,2,5,7 becomes -1,0,7,9.
    // Deflate undoes it, and offset then shifts by 10 and -2.
    EXPECT_TRUE(eq(n, -1, 0, 7, 9));
    basic_types_rectDeflate(&n, 2);
    EXPECT_TRUE(eq(n, 1, 2, 5, 7));
    basic_types_rectOffset(&n, 10, -2);
    EXPECT_TRUE(eq(n, 11, 0, 15, 5));
}

Matrix16 rot45()
{
    // 46341 is about 65536 x cos 45 degrees, so this is a 45-degree rotation in 16.16 form, with b
    // positive and c negative.
    return Matrix16{46341, 46341, -46341, 46341, 0, 0};
}

TEST(BasicTypesMatrix, TransformsRoundAndTruncateAsDocumented)
{
    Matrix16 m;
    basic_types_matrixIdentity(&m);
    m.tx = 24;  // 1.5 px: truncated to 1
    Point16 out;
    // The 24 in tx is in sixteenths of a pixel, so the point moves by 1.5 px, truncated to 1: 10
    // becomes 11.
    basic_types_matrixTransformPoint(&m, &out, tmp(Point16{10, 10}));
    EXPECT_EQ(11, out.x);
    EXPECT_EQ(10, out.y);

    Matrix16 r = rot45();
    Rect16 box;
    // Corners (10,0), (0,10) and (10,10) map to about (7,7), (-7,7) and (0,14), so the box is
    // -7,0,7,14. transformSize, given 11 x 11, returns the same box.
    basic_types_matrixTransformRect(&r, tmp(Rect16{0, 0, 10, 10}), &box);
    EXPECT_TRUE(eq(box, -7, 0, 7, 14)) << box.x1 << " " << box.y1 << " " << box.x2 << " " << box.y2;
    basic_types_matrixTransformSize(&r, 11, 11, &box);
    EXPECT_TRUE(eq(box, -7, 0, 7, 14));

    int32_t x = 3;
    int32_t y = -2;
    Matrix16 s = {2 * 65536, 0, 0, 3 * 65536, 100, -100};
    // Fine takes pixels and returns sixteenths: 3 x 2 = 6 px = 96, plus tx 100 gives 196. Point32
    // takes sixteenths: 48 x 2 = 96, plus 100. PointS16 works in pixels both ways: 196 >> 4 = 12
    // and -196 >> 4 = -13.
    basic_types_matrixTransformPointFine(&s, &x, &y);
    EXPECT_EQ(100 + 6 * 16, x);
    EXPECT_EQ(-100 - 6 * 16, y);
    x = 48;
    y = -32;
    basic_types_matrixTransformPoint32(&s, &x, &y);
    EXPECT_EQ(100 + 96, x);
    EXPECT_EQ(-100 - 96, y);
    Point16 p = {3, -2};
    basic_types_matrixTransformPointS16(&s, &p);
    EXPECT_EQ((100 + 96) >> 4, p.x);
    EXPECT_EQ((-100 - 96) >> 4, p.y);  // floor
    Point16 q = {30000, 0};
    // 30000 doubled would be 60000, which the clamped transform limits to 32000.
    basic_types_matrixTransformPointClamped(&s, &q);
    EXPECT_EQ(32000, q.x);

    // An out-of-range translation is reported and the transform goes on.
    Matrix16 far = {65536, 0, 0, 65536, 1000000, 0};
    x = 1;
    y = 1;
    testing::internal::CaptureStdout();
    // The translation 1000000 is out of range. The call prints the assert line on stdout and still
    // returns 1 x 16 + 1000000 = 1000016.
    basic_types_matrixTransformPointFine(&far, &x, &y);
    EXPECT_EQ("QV_ASSERT(rendererSrc/basic_types,1493)\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(1000016, x);
}

TEST(BasicTypesMatrix, ProductsAndAliasing)
{
    Matrix16 m = {65536 * 2, 1000, -2000, 65536 / 2, 320, -160};
    Matrix16 n = rot45();
    n.tx = 16;
    n.ty = 48;
    Matrix16 expected;
    // The reference product of m and n. It must come out the same when the output is either
    // operand, and when appended in place.
    basic_types_matrixMultiply(&expected, &m, &n);
    Matrix16 a = m;
    basic_types_matrixMultiply(&a, &a, &n);
    EXPECT_EQ(1, basic_types_matrixEqual(&a, &expected));
    Matrix16 b = n;
    basic_types_matrixMultiply(&b, &m, &b);
    EXPECT_EQ(1, basic_types_matrixEqual(&b, &expected));
    Matrix16 c = m;
    basic_types_matrixAppend(&c, &n);
    EXPECT_EQ(1, basic_types_matrixEqual(&c, &expected));
    // Scale 2 then translate 1 px: a point at x = 3 px lands at 7 px.
    Matrix16 scale = {2 * 65536, 0, 0, 2 * 65536, 0, 0};
    Matrix16 move = {65536, 0, 0, 65536, 16, 0};
    basic_types_matrixAppend(&scale, &move);
    int32_t x = 3;
    int32_t y = 0;
    basic_types_matrixTransformPointFine(&scale, &x, &y);
    // 3 px scaled by 2 is 6 px; the 16-sixteenth move adds 1 px, giving 7 px = 112. So append
    // applies the scale first and the move after it.
    EXPECT_EQ(7 * 16, x);
    // Prepend with a pure translation shifts the other matrix's result.
    Matrix16 t = {65536, 0, 0, 65536, 160, -32};
    Matrix16 target = m;
    // target keeps its a and d, and its tx and ty grow by t's 160 and -32 without being scaled.
    basic_types_matrixPrepend(&t, &target);
    EXPECT_EQ(m.a, target.a);
    EXPECT_EQ(m.d, target.d);
    EXPECT_EQ(m.tx + 160, target.tx);
    EXPECT_EQ(m.ty - 32, target.ty);
    // Products beyond 32 bits wrap explicitly instead of being undefined.
    Matrix16 big = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    Matrix16 out;
    basic_types_matrixMultiply(&out, &big, &big);
    // No result is checked here: these calls on extreme members, including an in-place point
    // transform, only have to complete.
    basic_types_matrixInterpolate(&out, &big, &m, 40000);
    Point16 pt = {32767, -32768};
    basic_types_matrixTransformPoint(&big, &pt, &pt);
    basic_types_matrixTransformPointS16(&big, &pt);
    basic_types_matrixInvert(&out, &big);
}

TEST(BasicTypesMatrix, InverseInterpolationAndShapeTests)
{
    Matrix16 singular = {0, 0, 0, 0, 32, -48};
    Matrix16 inv;
    // With a zero linear part, InvertLinear gives a zero linear part and the negated translation
    // (-32, 48).
    basic_types_matrixInvertLinear(&inv, &singular);
    EXPECT_EQ(0, inv.a);
    EXPECT_EQ(0, inv.b);
    EXPECT_EQ(0, inv.c);
    EXPECT_EQ(0, inv.d);
    EXPECT_EQ(-32, inv.tx);
    EXPECT_EQ(48, inv.ty);

    Matrix16 m = {2 * 65536, 0, 0, 4 * 65536, 160, 320};
    // The inverse of scale 2 and 4 with translation 160, 320: a = 65536 / 2 = 32768, d = 65536 / 4
    // = 16384, tx = -160 / 2 = -80, ty = -320 / 4 = -80.
    basic_types_matrixInvert(&inv, &m);
    EXPECT_EQ(32768, inv.a);
    EXPECT_EQ(16384, inv.d);
    EXPECT_EQ(-80, inv.tx);
    EXPECT_EQ(-80, inv.ty);
    Matrix16 alias = m;
    basic_types_matrixInvert(&alias, &alias);
    EXPECT_EQ(1, basic_types_matrixEqual(&alias, &inv));

    Matrix16 id;
    basic_types_matrixIdentity(&id);
    Matrix16 mid;
    // The weight is out of 65536, so 32768 averages each member (tx goes 0 to 160, giving 80). A
    // weight of 0 returns the first matrix unchanged.
    basic_types_matrixInterpolate(&mid, &id, &m, 32768);
    EXPECT_EQ((65536 + 2 * 65536) / 2, mid.a);
    EXPECT_EQ((65536 + 4 * 65536) / 2, mid.d);
    EXPECT_EQ(80, mid.tx);
    EXPECT_EQ(160, mid.ty);
    basic_types_matrixInterpolate(&mid, &id, &m, 0);
    EXPECT_EQ(1, basic_types_matrixEqual(&mid, &id));

    // m has b = c = 0, so it is axis-aligned. half has b and c of ±600, small against 65536, and
    // both a and d negative, so it counts as near a 180-degree turn; flipX does not.
    EXPECT_EQ(1, basic_types_matrixIsAxisAligned(&m));
    Matrix16 r = rot45();
    EXPECT_EQ(0, basic_types_matrixIsAxisAligned(&r));
    Matrix16 flipX = {-65536, 0, 0, 65536, 0, 0};
    Matrix16 flipY = {65536, 0, 0, -65536, 0, 0};
    Matrix16 half = {-65536, 600, -600, -65536, 0, 0};
    EXPECT_EQ(1, basic_types_matrixIsNearFlipX(&flipX));
    EXPECT_EQ(0, basic_types_matrixIsNearFlipX(&flipY));
    EXPECT_EQ(1, basic_types_matrixIsNearFlipY(&flipY));
    EXPECT_EQ(1, basic_types_matrixIsNearRotate180(&half));
    EXPECT_EQ(0, basic_types_matrixIsNearRotate180(&flipX));
}

TEST(BasicTypesMatrix, FitMatrixCentresOrScales)
{
    Matrix16 m;
    // 100 x 50 fits inside 320 x 240, so it is not scaled (65536 = 1.0) and is centred at (320 -
    // 100) / 2 = 110 and (240 - 50) / 2 = 95 px, stored in sixteenths.
    EXPECT_EQ(65536, basic_types_fitMatrix(nullptr, &m, 320, 240, 100, 50, 0));
    EXPECT_EQ(110 << 4, m.tx);
    EXPECT_EQ(95 << 4, m.ty);
    // Taller than the target: scale by height, centre horizontally.
    EXPECT_EQ((240 << 16) / 480, basic_types_fitMatrix(nullptr, &m, 320, 240, 320, 480, 0));
    // At scale 0.5 the content is 160 px wide: (153600 - 76800) / 480 = 160, and (160 + 1) >> 1 =
    // 80 px of margin, stored as 80 << 4.
    EXPECT_EQ((((480 * 320 - 240 * 320) / 480 + 1) >> 1) << 4, m.tx);
    EXPECT_EQ(0, m.ty);
    EXPECT_EQ(m.a, m.d);
    EXPECT_EQ(0, m.b);
    // Degenerate sizes do not divide by zero.
    basic_types_fitMatrix(nullptr, &m, 320, 240, 0, 0, 1);
}

TEST(BasicTypesColour, ConcatClampsAdditions)
{
    // Multipliers are 8.8 fixed point: 128 x 128 >> 8 = 64 and 512 x 512 >> 8 = 1024. Adds combine
    // as the outer add plus the inner add times the multiplier, so 200 + 200 clamps to 255, -100 +
    // (-50) = -150 and 10 + 20 = 30.
    ColorXform a = {256, 256, 256, 256, 200, 200, 200, 200};
    ColorXform out;
    basic_types_cxformConcat(&out, &a, &a);
    EXPECT_EQ(255, out.rAdd);
    EXPECT_EQ(256, out.rMul);
    ColorXform half = {128, 256, 512, 256, -100, 0, 10, 0};
    basic_types_cxformConcat(&out, &half, &half);
    EXPECT_EQ(64, out.rMul);
    EXPECT_EQ(1024, out.bMul);
    EXPECT_EQ(-100 + (-100 * 128 >> 8), out.rAdd);
    EXPECT_EQ(10 + 20, out.bAdd);
    ColorXform id;
    basic_types_cxformIdentity(&id);
    EXPECT_EQ(1, basic_types_cxformIsIdentity(&id));
    EXPECT_EQ(0, basic_types_cxformEqual(&id, &half));
    // Concatenating with identity into the same object leaves half unchanged.
    basic_types_cxformConcat(&half, &half, &id);  // aliasing
    EXPECT_EQ(128, half.rMul);
}

TEST(BasicTypesColour, PixelOperationsKnownAnswers)
{
    ColorXform id;
    basic_types_cxformIdentity(&id);
    ColorXform redHalf = id;
    redHalf.rMul = 128;
    ColorXform noAlpha = id;
    noAlpha.aMul = 0;
    struct Case {
        const char* what;
        uint16_t (*op)(uint16_t, uint16_t, const ColorXform*, uint8_t);
        uint16_t src, dst;
        const ColorXform* cx;
        uint8_t alpha;
        uint16_t expected;
    };
    // Each row gives an operation, source, destination, transform and alpha, with the expected 565
    // result; the what text names a failing row. 0x7BEF is each channel of 0xFFFF halved and
    // rounded down: red 15, green 31, blue 15.
    const Case cases[] = {
        {"table white over black", basic_types_blendCxformTable565, 0xFFFF, 0x0000, &id, 255, 0xF7DE},
        {"table alpha 0 keeps dst", basic_types_blendCxformTable565, 0xFFFF, 0x1234, &id, 0, 0x1234},
        {"table transformed alpha 0 darkens", basic_types_blendCxformTable565, 0xFFFF, 0xFFFF, &noAlpha, 200, 0xF7DE},
        {"alpha565 alpha 0 darkens", basic_types_blendCxformAlpha565, 0xFFFF, 0xFFFF, &id, 0, 0xF7DE},
        {"alpha565 white over black", basic_types_blendCxformAlpha565, 0xFFFF, 0x0000, &id, 255, 0xF7DE},
        {"blendAlpha half", basic_types_blendAlpha565, 0xFFFF, 0x0000, &id, 128, 0x7BEF},
        {"blendAlpha alpha 0", basic_types_blendAlpha565, 0xFFFF, 0x0000, &id, 0, 0x0000},
        {"cxform565 full", basic_types_blendCxform565, 0xF800, 0x001F, &id, 255, 0xF000},
        {"cxform565 none", basic_types_blendCxform565, 0xF800, 0x001F, &id, 0, 0x001F},
        {"fade half", basic_types_fade565, 0x0000, 0xFFFF, &id, 128, 0x7BEF},
        {"fade none", basic_types_fade565, 0x0000, 0xFFFF, &id, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.op(c.src, c.dst, c.cx, c.alpha)) << c.what;
    }
    // rMul 128 halves red, 31 to 15 (0x7800). gAdd 300 fills green to 0x07E0, and bAdd -300
    // empties blue.
    EXPECT_EQ(0x7800, basic_types_cxformApply565(0xF800, &redHalf));
    ColorXform plus = id;
    plus.gAdd = 300;
    plus.bAdd = -300;
    EXPECT_EQ(0x07E0, basic_types_cxformApply565(0x001F, &plus));
    // Alpha565 masks the un-premultiplied channel to 8 bits where Table565 clamps it.
    uint16_t src = 0xF800;  // red 248 "premultiplied" by alpha 64 undoes to 988
    EXPECT_NE(basic_types_blendCxformAlpha565(src, 0, &id, 64), basic_types_blendCxformTable565(src, 0, &id, 64));
    EXPECT_EQ(0x3000, basic_types_blendCxformAlpha565(src, 0, &id, 64));  // (988 & 0xFF) x 64 >> 8 = 55
    EXPECT_EQ(0x3800, basic_types_blendCxformTable565(src, 0, &id, 64));  // 255 x 64 >> 8 = 63
}

TEST(BasicTypesColour, LerpAndTables)
{
    // The weight is out of 65536: 0 gives the first colour, 32768 halfway (0x7BEF) and 65536 the
    // second. Equal ends come back unchanged whatever the weight.
    EXPECT_EQ(0x1234, basic_types_lerp565(0x1234, 0x1234, 12345));
    EXPECT_EQ(0x0000, basic_types_lerp565(0x0000, 0xFFFF, 0));
    EXPECT_EQ(0x7BEF, basic_types_lerp565(0x0000, 0xFFFF, 32768));
    EXPECT_EQ(0xFFFF, basic_types_lerp565(0x0000, 0xFFFF, 65536));
    EXPECT_EQ(0, basic_types_alphaTable[0]);
    EXPECT_EQ(256, basic_types_alphaTable[255]);
    EXPECT_EQ(65280, basic_types_alphaTable[1]);
    // Case folding maps ASCII 'A' to 'a' and leaves the high byte 0xC1 as it is.
    EXPECT_EQ('a', basic_types_caseFold['A']);
    EXPECT_EQ(0xC1, basic_types_caseFold[0xC1]);
}

TEST(BasicTypesDivision, ReciprocalTableAndLongDivision)
{
    // Reciprocals 65536 / i, with entries 0 and 1 saturated to 65535. The local struct has
    // reciprocal16 as its first member and is passed as the canvas.
    uint16_t table[BASIC_TYPES_RECIPROCAL_ENTRIES];
    table[0] = table[1] = 65535;
    for (uint32_t i = 2; i < BASIC_TYPES_RECIPROCAL_ENTRIES; ++i) {
        table[i] = static_cast<uint16_t>(65536 / i);
    }
    struct Canvas {
        const uint16_t* reciprocal16;
    } canvas{table};
    // Through the saturated entry, 7 / 1 gives 7 x 65535. 9 / 9 is exactly 65536 and 3 / 2 is
    // 98304. Divisors of 1000 must match the exact (x << 16) / y.
    EXPECT_EQ(7u * 65535u, basic_types_fixedDiv(&canvas, 7, 1));
    EXPECT_EQ(65536u, basic_types_fixedDiv(&canvas, 9, 9));
    EXPECT_EQ(3u * 32768u, basic_types_fixedDiv(&canvas, 3, 2));
    EXPECT_EQ((1000u << 16) / 1000u, basic_types_fixedDiv(&canvas, 1000, 1000));
    EXPECT_EQ(static_cast<uint32_t>((500ull << 16) / 1000), basic_types_fixedDiv(&canvas, 500, 1000));
    EXPECT_EQ(65536, basic_types_fixedDivSigned(&canvas, -5, -5));
    EXPECT_EQ(-65536, basic_types_fixedDivSigned(&canvas, 5, -5));
    EXPECT_EQ(-3 * 32768, basic_types_fixedDivSigned(&canvas, 3, -2));
    EXPECT_EQ(-(600 << 16) / 1000, basic_types_fixedDivSigned(&canvas, -600, 1000));
    EXPECT_EQ(-(600 << 16) / 1000, basic_types_fixedDivSigned(&canvas, 600, -1000));
    // Extreme signed inputs only have to return; no value is checked.
    basic_types_fixedDivSigned(&canvas, std::numeric_limits<int32_t>::min(), -1);
    basic_types_fixedDivSigned(&canvas, 1, std::numeric_limits<int32_t>::min());
}

TEST(BasicTypesString, CompareMeasureAndCount)
{
    // The no-case compare folds ASCII only, so 0xC1 and 0xE1 differ. strEqual is case-sensitive.
    EXPECT_EQ(1, basic_types_strEqualNoCase("Play", "PLAY"));
    EXPECT_EQ(0, basic_types_strEqualNoCase("\xC1x", "\xE1x"));
    EXPECT_EQ(0, basic_types_strEqualNoCase("Play", "Pla"));
    EXPECT_EQ(1, basic_types_strEqual("abc", "abc"));
    EXPECT_EQ(0, basic_types_strEqualBytes("abc", "abd"));
    EXPECT_EQ(0, basic_types_strEqual("abc", "ABC"));
    EXPECT_EQ(3, basic_types_strLen("abc"));
    const uint16_t u[] = {0x41, 0xAC00, 0};
    // Counts 16-bit units up to the zero terminator.
    EXPECT_EQ(2, basic_types_ucs2Len(u));

    struct Case {
        const char* s;
        int32_t count0, count1, measure0;
    };
    // The second argument picks the encoding: 1 reads UTF-8 and 0 reads two-byte pairs. The
    // three-byte UTF-8 sequence counts as 1 character in mode 1 but 2 in mode 0, while measure in
    // mode 0 returns the byte count. In mode 1, measure returns the same value as the character
    // count.
    const Case cases[] = {
        {"\xE2\x82\xAC", 2, 1, 3},
        {"ab", 2, 2, 2},
        {"\xB0\xA1z", 2, 2, 3},           // one CP949 pair then z; UTF-8: 2-byte lead then z
        {"a\xC3", 2, 2, 2},              // cut short by the terminator
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.count0, basic_types_strCharCount(c.s, 0)) << c.s;
        EXPECT_EQ(c.count1, basic_types_strCharCount(c.s, 1)) << c.s;
        EXPECT_EQ(c.measure0, basic_types_strMeasure(c.s, 0)) << c.s;
        EXPECT_EQ(c.count1, basic_types_strMeasure(c.s, 1)) << c.s;
    }
    // A null string counts as 0 characters.
    EXPECT_EQ(0, basic_types_strCharCount(nullptr, 1));
    EXPECT_EQ(6, basic_types_strCharOffset("whatever", 3, 1));
    // In mode 0, two characters of this text (the pair, then z) end at byte offset 3. Asking for 9
    // characters stops at the terminator, also at offset 3.
    EXPECT_EQ(3, basic_types_strCharOffset("\xB0\xA1z!", 2, 0));
    EXPECT_EQ(3, basic_types_strCharOffset("\xB0\xA1z", 9, 0));
}

// Character counts against independently encoded texts: random BMP code points encoded as
// UTF-8 here, and random CP949 texts of Hangul pairs and ASCII.
TEST(BasicTypesString, CountsMatchIndependentlyEncodedTexts)
{
    // A fixed-seed generator keeps every run the same; the shift by 8 drops the low bits.
    uint32_t seed = 99;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        std::string utf8;
        std::string cp949;
        int32_t chars = static_cast<int32_t>(rnd() % 30);
        for (int32_t i = 0; i < chars; ++i) {
            // Code points 1..0xFFFE, with the surrogate range replaced by 0x41, are encoded as one
            // to three UTF-8 bytes.
            uint32_t cp = 1 + rnd() % 0xFFFE;
            if (cp >= 0xD800 && cp < 0xE000) {
                cp = 0x41;
            }
            if (cp < 0x80) {
                utf8 += static_cast<char>(cp);
            } else if (cp < 0x800) {
                utf8 += static_cast<char>(0xC0 | (cp >> 6));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                utf8 += static_cast<char>(0xE0 | (cp >> 12));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            }
            // Each character becomes either a pair with lead 0xB0..0xC8 and trail 0xA1..0xFE, or
            // one printable ASCII byte 0x20..0x7E.
            if (rnd() % 2 == 0) {
                cp949 += static_cast<char>(0xB0 + rnd() % 0x19);
                cp949 += static_cast<char>(0xA1 + rnd() % 0x5E);
            } else {
                cp949 += static_cast<char>(0x20 + rnd() % 0x5F);
            }
        }
        // Both encodings hold exactly chars characters. In mode 0, the byte measure and the offset
        // after all chars characters both equal the CP949 byte length.
        EXPECT_EQ(chars, basic_types_strCharCount(utf8.c_str(), 1)) << round;
        EXPECT_EQ(chars, basic_types_strCharCount(cp949.c_str(), 0)) << round;
        EXPECT_EQ(static_cast<int32_t>(cp949.size()), basic_types_strMeasure(cp949.c_str(), 0));
        EXPECT_EQ(static_cast<int32_t>(cp949.size()), basic_types_strCharOffset(cp949.c_str(), chars, 0));
    }
}

}  // namespace
