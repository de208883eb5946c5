// Geometry and colour shared by every drawing-related subsystem: pixel rectangles, 16.16
// affine matrices, colour transforms, per-pixel RGB565 operations, reciprocal-table
// divisions and byte-string helpers.
//
// The rounding, truncation and product widths here are binding: the display list, the
// renderer and the script runtime compute bounds and hit tests with them and must agree to
// the pixel. Products of two 16.16 values, or of a 16.16 value with a coordinate, are formed
// in 64 bits and shifted right arithmetically by 16; where the result is documented as
// 32-bit it is wrapped explicitly to 32 bits.
#pragma once

#include <cstdint>

// Rectangle in whole pixels; all zero means empty.
struct Rect16 {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
};

struct Point16 {
    int16_t x;
    int16_t y;
};

struct Size16 {
    int16_t w;
    int16_t h;
};

// {x, y, w, h} in whole pixels.
struct PosSize16 {
    int16_t x;
    int16_t y;
    int16_t w;
    int16_t h;
};

// a, b, c, d in 16.16; tx, ty in 1/16 pixel. (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
struct Matrix16 {
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t d;
    int32_t tx;
    int32_t ty;
};

// Multipliers (256 = 1.0) then additions (colour units), red, green, blue, alpha.
struct ColorXform {
    int16_t rMul;
    int16_t gMul;
    int16_t bMul;
    int16_t aMul;
    int16_t rAdd;
    int16_t gAdd;
    int16_t bAdd;
    int16_t aAdd;
};

constexpr int32_t BASIC_TYPES_FIXED_ONE = 65536;
constexpr int16_t BASIC_TYPES_CXFORM_ONE = 256;
// Entries of the renderer's reciprocal table (65536 / i; entries 0 and 1 hold 65535).
constexpr uint32_t BASIC_TYPES_RECIPROCAL_ENTRIES = 513;
constexpr uint32_t BASIC_TYPES_RECIPROCAL_MAX = 512;

// Rectangles
int32_t basic_types_rectContains(const Rect16* outer, const Rect16* inner);
void basic_types_rectFromPosSize(Rect16* out, const Point16* point, const Size16* size);
void basic_types_rectClear(Rect16* r);
void basic_types_rectCopy(Rect16* dst, const Rect16* src);
void basic_types_rectOffset(Rect16* r, int32_t dx, int32_t dy);
// out may be a or b.
void basic_types_rectIntersect(Rect16* out, const Rect16* a, const Rect16* b);
void basic_types_rectUnion(Rect16* out, const Rect16* a, const Rect16* b);
void basic_types_rectUnionInto(Rect16* a, const Rect16* b);
void basic_types_rectToPosSize(PosSize16* out, const Rect16* r);

// Matrices
void basic_types_matrixIdentity(Matrix16* m);
void basic_types_matrixCopy(Matrix16* dst, const Matrix16* src);
int32_t basic_types_matrixEqual(const Matrix16* m, const Matrix16* n);
int32_t basic_types_matrixIsAxisAligned(const Matrix16* m);
int32_t basic_types_matrixIsNearFlipX(const Matrix16* m);
// m := m then n.
void basic_types_matrixAppend(Matrix16* m, const Matrix16* n);
// out := m then n; out may alias m or n.
void basic_types_matrixMultiply(Matrix16* out, const Matrix16* m, const Matrix16* n);
// n := linear part of m then n; translation n's carried through m plus m's.
void basic_types_matrixPrepend(const Matrix16* m, Matrix16* n);
void basic_types_matrixInvertLinear(Matrix16* out, const Matrix16* m);
// out may alias m.
void basic_types_matrixInvert(Matrix16* out, const Matrix16* m);
// t in 16.16 (0 gives m, 65536 gives n).
void basic_types_matrixInterpolate(Matrix16* out, const Matrix16* m, const Matrix16* n,
                                   int32_t t);

// Points and rectangles through matrices
void basic_types_matrixTransformPoint(const Matrix16* m, Point16* out, const Point16* in);
void basic_types_matrixTransformPointS16(const Matrix16* m, Point16* point);
void basic_types_matrixTransformPoint32(const Matrix16* m, int32_t* x, int32_t* y);
void basic_types_matrixTransformPointFine(const Matrix16* m, int32_t* x, int32_t* y);
void basic_types_matrixTransformRect(const Matrix16* m, const Rect16* in, Rect16* out);
void basic_types_matrixTransformSize(const Matrix16* m, int32_t w, int32_t h, Rect16* out);
void basic_types_matrixTransformPointClamped(const Matrix16* m, Point16* point);
void basic_types_matrixTransformCorners(const Matrix16* m, const Rect16* in, Rect16* out);
// Returns the scale; `unused` is not read.
int32_t basic_types_fitMatrix(const void* unused, Matrix16* out, int32_t targetW,
                              int32_t targetH, int32_t sourceW, int32_t sourceH,
                              int32_t alwaysScale);

// Rectangle accessors and tests
int32_t basic_types_rectWidth(const Rect16* r);
int32_t basic_types_rectHeight(const Rect16* r);
void basic_types_rectSize(const Rect16* r, Size16* out);
void basic_types_rectTopLeft(const Rect16* r, Point16* out);
void basic_types_rectBottomRight(const Rect16* r, Point16* out);
void basic_types_rectCentre(const Rect16* r, Point16* out);
int32_t basic_types_rectHasArea(const Rect16* r);
int32_t basic_types_rectIsEmpty(const Rect16* r);
int32_t basic_types_rectContainsPoint(const Rect16* r, const Point16* p);
int32_t basic_types_rectEqual(const Rect16* a, const Rect16* b);
void basic_types_rectSet(Rect16* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void basic_types_rectFromPoints(Rect16* out, const Point16* p1, const Point16* p2);
void basic_types_rectFromPosSizeRecord(Rect16* out, const PosSize16* rec);
void basic_types_rectInflate(Rect16* r, int32_t n);
void basic_types_rectDeflate(Rect16* r, int32_t n);
void basic_types_rectNormalize(Rect16* r);

// Points and sizes
void basic_types_pointClear(Point16* p);
void basic_types_pointSet(Point16* p, int32_t x, int32_t y);
void basic_types_pointCopy(Point16* dst, const Point16* src);
int32_t basic_types_pointEqual(const Point16* p, const Point16* q);
void basic_types_sizeClear(Size16* s);
void basic_types_sizeSet(Size16* s, int32_t w, int32_t h);
void basic_types_sizeCopy(Size16* dst, const Size16* src);
int32_t basic_types_sizeEqual(const Size16* s, const Size16* t);

void basic_types_matrixClear(Matrix16* m);
int32_t basic_types_matrixIsNearFlipY(const Matrix16* m);
int32_t basic_types_matrixIsNearRotate180(const Matrix16* m);

// Colour transforms
void basic_types_cxformIdentity(ColorXform* cx);
int32_t basic_types_cxformIsIdentity(const ColorXform* cx);
int32_t basic_types_cxformEqual(const ColorXform* cx1, const ColorXform* cx2);
// out = first then second; out may alias either. Returns out.
ColorXform* basic_types_cxformConcat(ColorXform* out, const ColorXform* first,
                                     const ColorXform* second);

// Alpha table: entry a = 65280 / a (entry 0 is 0): (c x entry) >> 8 = c x 255 / a.
extern const uint16_t basic_types_alphaTable[256];
// 'A'..'Z' to 'a'..'z', every other byte to itself.
extern const uint8_t basic_types_caseFold[256];

// Pixel operations: (source, destination, transform, alpha) -> new destination pixel.
uint16_t basic_types_blendCxformAlpha565(uint16_t src, uint16_t dst, const ColorXform* cx,
                                         uint8_t alpha);
uint16_t basic_types_blendCxformTable565(uint16_t src, uint16_t dst, const ColorXform* cx,
                                         uint8_t alpha);
uint16_t basic_types_blendCxform565(uint16_t src, uint16_t dst, const ColorXform* cx,
                                    uint8_t alpha);
uint16_t basic_types_blendAlpha565(uint16_t src, uint16_t dst, const ColorXform* cx,
                                   uint8_t alpha);
uint16_t basic_types_fade565(uint16_t src, uint16_t dst, const ColorXform* cx, uint8_t alpha);
uint16_t basic_types_cxformApply565(uint16_t pixel, const ColorXform* cx);
// t in 16.16.
uint16_t basic_types_lerp565(uint16_t c1, uint16_t c2, int32_t t);

// Divisions with a reciprocal table of BASIC_TYPES_RECIPROCAL_ENTRIES entries.
int32_t basic_types_fixedDivSignedByTable(const uint16_t* table, int32_t a, int32_t b);
uint32_t basic_types_fixedDivByTable(const uint16_t* table, uint32_t a, uint32_t b);
// The canvas forms read the canvas's `reciprocal16` table (the renderer's canvas record);
// the canvas is passed only for that table.
template <class Canvas>
inline int32_t basic_types_fixedDivSigned(const Canvas* canvas, int32_t a, int32_t b)
{
    return basic_types_fixedDivSignedByTable(canvas->reciprocal16, a, b);
}
template <class Canvas>
inline uint32_t basic_types_fixedDiv(const Canvas* canvas, uint32_t a, uint32_t b)
{
    return basic_types_fixedDivByTable(canvas->reciprocal16, a, b);
}

// Strings (zero-terminated bytes). Flags: 0 CP949, 1 UTF-8 (UCS-2 for strCharOffset).
int32_t basic_types_strLen(const char* s);
int32_t basic_types_strEqual(const char* s1, const char* s2);
int32_t basic_types_strEqualBytes(const char* s1, const char* s2);
int32_t basic_types_strEqualNoCase(const char* s1, const char* s2);
int32_t basic_types_ucs2Len(const uint16_t* s);
int32_t basic_types_strCharCount(const char* s, int32_t flag);
int32_t basic_types_strMeasure(const char* s, int32_t flag);
int32_t basic_types_strCharOffset(const char* s, int32_t n, int32_t flag);
