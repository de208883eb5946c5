// SWF writer for tests: builds movies byte by byte so that every test makes its own fixture.
//
// Layers, from the bottom:
//   BitWriter   little-endian bytes plus a most-significant-bit-first bit writer (the SWF bit order).
//   records     RECT, MATRIX, CXFORM, CXFORMWITHALPHA, RGB/RGBA, STRING, fill/line styles, shape records.
//   Tag         one tag: code + body; encodeTag() adds the short or long header.
//   builders    one function (or small struct) per tag kind, each returning a Tag.
//   Movie       header fields + top-level tags; buildMovie() gives FWS or CWS bytes.
//
// Units are the file's: coordinates and widths in twips, matrices in 16.16 fixed point, colours as
// 8-bit channels. Nothing is validated: a test that wants a broken file writes it on purpose, and
// every builder has a raw escape hatch (rawTag, Tag::body) for what the structured builders lack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace swftest {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Bit and byte writer
// ---------------------------------------------------------------------------------------------

// Appends to a byte vector. Bit fields fill each byte from its most significant bit; every byte
// write first pads the pending bits with zeros (align()), as SWF readers drop pending bits
// before a byte field.
class BitWriter {
  public:
    // Bit fields. nbits may be 0 (writes nothing) up to 32. Values are truncated to nbits;
    // sb/fb write the two's complement low bits, so the caller chooses a wide enough field
    // (bitsSigned below).
    void ub(uint32_t value, unsigned nbits);
    void sb(int32_t value, unsigned nbits);
    void fb(int32_t fixed16_16, unsigned nbits) { sb(fixed16_16, nbits); }
    void flag(bool b) { ub(b ? 1u : 0u, 1); }
    // Pads the current byte with zero bits; no effect when already aligned.
    void align();
    unsigned pendingBits() const { return bitCount_; }

    // Little-endian byte fields (each aligns first).
    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void s16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v);  // IEEE single, little-endian
    void f64(double v); // IEEE double, little-endian (Push uses its own order: see as_assembler.h)
    void fixed16(double v) { s32(toFixed16(v)); }                     // 16.16
    void fixed8(double v) { s16(static_cast<int16_t>(toFixed8(v))); } // 8.8
    void bytes(const uint8_t* p, size_t n);
    void bytes(const Bytes& b) { bytes(b.data(), b.size()); }
    // STRING: the bytes of s (no conversion) and a terminating NUL.
    void string(std::string_view s);

    size_t size() const { return out_.size(); } // whole bytes written so far (pending bits not counted)
    const Bytes& data() const { return out_; }
    Bytes& data() { return out_; }
    // Aligns and hands the bytes over.
    Bytes take();

    static int32_t toFixed16(double v); // rounds to nearest
    static int32_t toFixed8(double v);

  private:
    Bytes out_;
    uint32_t bitBuf_ = 0;   // pending bits, right-aligned
    unsigned bitCount_ = 0; // 0..7
};

// Smallest field widths. bitsUnsigned(0) = 0; bitsSigned(0) = 0 for a single value, but a signed
// field that exists is at least 1 bit in practice: record writers below use these and then apply
// the record's own minimum.
unsigned bitsUnsigned(uint32_t v);
unsigned bitsSigned(int32_t v);
unsigned bitsSignedMax(std::initializer_list<int32_t> values);

// ---------------------------------------------------------------------------------------------
// Basic records
// ---------------------------------------------------------------------------------------------

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// RECT in twips, file order Xmin, Xmax, Ymin, Ymax. nbits < 0 picks the minimum; a forced
// width is written as given (values truncated), for tests of odd files.
struct Rect {
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
void writeRect(BitWriter& w, const Rect& r, int nbits = -1); // aligns after
// A rectangle of whole pixels as twips: x, y, width, height in pixels.
Rect pixelRect(int32_t x, int32_t y, int32_t width, int32_t height);

// MATRIX. Scale and rotate-skew in 16.16, translation in twips. Minimal field widths are chosen
// (NTranslateBits may be 0).
struct Matrix {
    bool hasScale = false;
    int32_t scaleX = 0x10000, scaleY = 0x10000;
    bool hasRotate = false;
    int32_t rotateSkew0 = 0, rotateSkew1 = 0;
    int32_t translateX = 0, translateY = 0;

    static Matrix identity() { return {}; }
    static Matrix translate(int32_t tx, int32_t ty);
    static Matrix scale(double sx, double sy, int32_t tx = 0, int32_t ty = 0);
    // a, b, c, d as in x' = a*x + c*y + tx, y' = b*x + d*y + ty (b = RotateSkew0, c = RotateSkew1).
    static Matrix full(double a, double b, double c, double d, int32_t tx, int32_t ty);
};
void writeMatrix(BitWriter& w, const Matrix& m); // aligns before and after

// CXFORM / CXFORMWITHALPHA. Multipliers 256 = 1.0; terms are written only when flagged.
// Nbits is the minimum over the written terms (at least 1 when any group is present).
struct Cxform {
    bool hasMult = false, hasAdd = false;
    int16_t mult[4] = {256, 256, 256, 256}; // r, g, b, a
    int16_t add[4] = {0, 0, 0, 0};

    static Cxform identity() { return {}; }
    static Cxform multiply(int16_t r, int16_t g, int16_t b, int16_t a = 256);
    static Cxform offset(int16_t r, int16_t g, int16_t b, int16_t a = 0);
};
void writeCxform(BitWriter& w, const Cxform& c);          // no alpha terms
void writeCxformWithAlpha(BitWriter& w, const Cxform& c); // aligns before and after
void writeRgb(BitWriter& w, const Rgba& c);
void writeRgba(BitWriter& w, const Rgba& c);

// ---------------------------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------------------------

struct GradientStop {
    uint8_t ratio = 0;
    Rgba color;
};
struct Gradient {
    uint8_t spreadMode = 0;          // 0 pad, 1 reflect, 2 repeat (DefineShape4)
    uint8_t interpolationMode = 0;   // 0 normal RGB, 1 linear RGB (DefineShape4)
    std::vector<GradientStop> stops; // at most 15 fit the 4-bit count; more are truncated in the count
    int16_t focalPoint = 0;          // 8.8, focal gradients only
};

namespace fill {
constexpr uint8_t Solid = 0x00, Linear = 0x10, Radial = 0x12, Focal = 0x13;
constexpr uint8_t RepeatingBitmap = 0x40, ClippedBitmap = 0x41, RepeatingBitmapHard = 0x42,
                  ClippedBitmapHard = 0x43;
} // namespace fill

struct FillStyle {
    uint8_t type = fill::Solid;
    Rgba color;    // solid
    Matrix matrix; // gradient or bitmap
    Gradient gradient;
    uint16_t bitmapId = 0xFFFF;

    static FillStyle solid(Rgba c);
    static FillStyle linear(const Matrix& m, Gradient g);
    static FillStyle radial(const Matrix& m, Gradient g);
    static FillStyle focal(const Matrix& m, Gradient g, double focalPoint);
    static FillStyle bitmap(uint16_t id, const Matrix& m, uint8_t type = fill::ClippedBitmap);
};

// LINESTYLE (DefineShape 1-3) or LINESTYLE2 (DefineShape4). The LINESTYLE2 fields are ignored by
// the older shapes.
struct LineStyle {
    uint16_t width = 20; // twips
    Rgba color;
    // LINESTYLE2
    // caps: 0 round, 1 none, 2 square; join: 0 round, 1 bevel, 2 miter
    uint8_t startCap = 0, joinStyle = 0, endCap = 0;
    bool noHScale = false, noVScale = false, pixelHinting = false, noClose = false;
    double miterLimit = 3.0;            // 8.8, written when joinStyle == 2
    std::optional<FillStyle> fillStyle; // HasFillFlag: replaces the colour

    static LineStyle of(uint16_t width, Rgba c) {
        LineStyle l;
        l.width = width;
        l.color = c;
        return l;
    }
};

// One SHAPERECORD. Positions are absolute for moveTo (as in the file), deltas for edges.
struct ShapeRecord {
    enum class Kind { StyleChange, Straight, Curved };
    Kind kind = Kind::StyleChange;
    // StyleChange
    std::optional<std::pair<int32_t, int32_t>> moveTo;
    std::optional<uint32_t> fill0, fill1, line; // 1-based style indices, 0 = none
    bool newStyles = false;
    std::vector<FillStyle> newFills;
    std::vector<LineStyle> newLines;
    // edges
    int32_t dx = 0, dy = 0;             // straight: delta; curved: control delta
    int32_t anchorDx = 0, anchorDy = 0; // curved: anchor delta from the control point
};

// A shape: the style arrays and the records. Builder calls track the pen so that lineTo/curveTo
// take absolute twips and write deltas; style setters merge into the preceding style-change
// record when there is one.
// Edge deltas must fit the 17-bit signed fields of the edge records (-65536..65535 twips);
// moveTo positions fit 31 bits.
struct Shape {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    std::vector<ShapeRecord> records;

    Shape& moveTo(int32_t x, int32_t y);
    Shape& setFill0(uint32_t index);
    Shape& setFill1(uint32_t index);
    Shape& setLine(uint32_t index);
    Shape& lineTo(int32_t x, int32_t y);
    Shape& curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    Shape& straight(int32_t dx, int32_t dy); // raw deltas
    Shape& curved(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady);
    // A style change that brings new style arrays (DefineShape2 and up); indices after it count
    // in the new arrays.
    Shape& newStyles(std::vector<FillStyle> f, std::vector<LineStyle> l);
    // Closed axis-aligned rectangle at (x, y) of w x h twips, filled by fill1 = fillIndex (and
    // drawn with line lineIndex when not 0).
    Shape& rectangle(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fillIndex, uint32_t lineIndex = 0);

    int32_t penX = 0, penY = 0;

  private:
    ShapeRecord& styleRecord();
};

// Writes the records with the given starting fill/line bit widths and the end record, then
// aligns. shapeVersion (1..4) selects colour and array forms for newStyles records.
void writeShapeRecords(BitWriter& w, const std::vector<ShapeRecord>& records, unsigned fillBits,
                       unsigned lineBits, int shapeVersion);
void writeFillStyle(BitWriter& w, const FillStyle& f, int shapeVersion);
void writeLineStyle(BitWriter& w, const LineStyle& l, int shapeVersion);
// FILLSTYLEARRAY/LINESTYLEARRAY with the u8 count, or 0xFF + u16 from DefineShape2 on.
void writeFillStyles(BitWriter& w, const std::vector<FillStyle>& f, int shapeVersion);
void writeLineStyles(BitWriter& w, const std::vector<LineStyle>& l, int shapeVersion);
// SHAPEWITHSTYLE: style arrays, NumFillBits, NumLineBits, records.
void writeShapeWithStyle(BitWriter& w, const Shape& s, int shapeVersion);
// SHAPE (fonts, morph edges): NumFillBits, NumLineBits, records. Style arrays are not written.
void writeShape(BitWriter& w, const Shape& s, unsigned fillBits, unsigned lineBits, int shapeVersion = 1);

// ---------------------------------------------------------------------------------------------
// Tags
// ---------------------------------------------------------------------------------------------

namespace tag {
constexpr uint16_t End = 0, ShowFrame = 1, DefineShape = 2, PlaceObject = 4, RemoveObject = 5, DefineBits = 6,
                   DefineButton = 7, JPEGTables = 8, SetBackgroundColor = 9, DefineFont = 10, DefineText = 11,
                   DoAction = 12, DefineFontInfo = 13, DefineSound = 14, StartSound = 15,
                   DefineButtonSound = 17, SoundStreamHead = 18, SoundStreamBlock = 19,
                   DefineBitsLossless = 20, DefineBitsJPEG2 = 21, DefineShape2 = 22, DefineButtonCxform = 23,
                   Protect = 24, PlaceObject2 = 26, RemoveObject2 = 28, DefineShape3 = 32, DefineText2 = 33,
                   DefineButton2 = 34, DefineBitsJPEG3 = 35, DefineBitsLossless2 = 36, DefineEditText = 37,
                   DefineSprite = 39, FrameLabel = 43, SoundStreamHead2 = 45, DefineMorphShape = 46,
                   DefineFont2 = 48, ExportAssets = 56, ImportAssets = 57, EnableDebugger = 58,
                   DoInitAction = 59, DefineFontInfo2 = 62, EnableDebugger2 = 64, ScriptLimits = 65,
                   SetTabIndex = 66, FileAttributes = 69, PlaceObject3 = 70, ImportAssets2 = 71,
                   DefineFontAlignZones = 73, CSMTextSettings = 74, DefineFont3 = 75, Metadata = 77,
                   DefineScalingGrid = 78, DefineShape4 = 83, DefineMorphShape2 = 84, DefineBitsJPEG4 = 90;
} // namespace tag

// One tag. forceLong writes the 6-byte header even for bodies under 63 bytes.
// lengthOverride, when set, is written as the header's length instead of body.size() (a lying
// tag for hostile-input tests); a value of 63 or more always uses the long form.
struct Tag {
    uint16_t code = 0;
    Bytes body;
    bool forceLong = false;
    std::optional<uint32_t> lengthOverride;
};

// Header: u16 (code << 6 | length) when length < 63 and not forced; else u16 (code << 6 | 63)
// and u32 length.
void writeTagHeader(BitWriter& w, uint16_t code, uint32_t length, bool forceLong = false);
Bytes encodeTag(const Tag& t);
Bytes encodeTags(const std::vector<Tag>& tags);

// --- control tags
Tag rawTag(uint16_t code, Bytes body);
Tag endTag();
Tag showFrame();
Tag setBackgroundColor(Rgba c);
// FileAttributes flags: 0x01 UseNetwork, 0x08 ActionScript3, 0x10 HasMetadata, 0x20 UseGPU,
// 0x40 UseDirectBlit.
Tag fileAttributes(uint32_t flags);
Tag frameLabel(std::string_view name, bool namedAnchor = false);
Tag protect();
Tag doAction(const Bytes& actions); // the assembler's output, End action included
Tag doInitAction(uint16_t spriteId, const Bytes& actions);
Tag exportAssets(const std::vector<std::pair<uint16_t, std::string>>& assets);
Tag importAssets(std::string_view url, const std::vector<std::pair<uint16_t, std::string>>& assets);
Tag importAssets2(std::string_view url, const std::vector<std::pair<uint16_t, std::string>>& assets);
// DefineSprite: the nested tags get an End tag appended unless the last one is End already.
// frameCount < 0 counts the ShowFrame tags.
Tag defineSprite(uint16_t id, std::vector<Tag> tags, int frameCount = -1);

// --- display list
Tag placeObject(uint16_t id, uint16_t depth, const Matrix& m, const std::optional<Cxform>& cx = std::nullopt);
Tag removeObject(uint16_t id, uint16_t depth);
Tag removeObject2(uint16_t depth);

// Clip events as the little-endian CLIPEVENTFLAGS word (byte 0 = first byte in the file). SWF 5
// and lower write the low 16 bits only.
namespace clipevent {
constexpr uint32_t Load = 0x01, EnterFrame = 0x02, Unload = 0x04, MouseMove = 0x08, MouseDown = 0x10,
                   MouseUp = 0x20, KeyDown = 0x40, KeyUp = 0x80, Data = 0x100, Initialize = 0x200,
                   Press = 0x400, Release = 0x800, ReleaseOutside = 0x1000, RollOver = 0x2000,
                   RollOut = 0x4000, DragOver = 0x8000, DragOut = 0x10000, KeyPress = 0x20000,
                   Construct = 0x40000;
}
struct ClipAction {
    uint32_t events = 0;
    uint8_t keyCode = 0; // written (inside the record's length) when events has KeyPress
    Bytes actions;       // assembler output
};

// PlaceObject2 / PlaceObject3 fields; a field present sets its flag. move = PlaceFlagMove.
struct Place {
    bool move = false;
    uint16_t depth = 1;
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<Cxform> cxform; // CXFORMWITHALPHA
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
    std::vector<ClipAction> clipActions;
    // PlaceObject3 only
    std::optional<std::string> className;
    std::optional<Bytes> filterList; // FILTERLIST bytes including the count byte
    std::optional<uint8_t> blendMode;
    std::optional<uint8_t> cacheAsBitmap;

    // A new character at a depth (character id and matrix set, not a move).
    static Place character(uint16_t id, uint16_t depth, const Matrix& m = Matrix::identity());
    // A move of the character already at a depth to a new matrix.
    static Place moveTo(uint16_t depth, const Matrix& m);
};
// swfVersion selects 16- or 32-bit clip event flags (32 from version 6).
Tag placeObject2(const Place& p, int swfVersion = 10);
Tag placeObject3(const Place& p, int swfVersion = 10);
// CLIPACTIONS as placed at the end of PlaceObject2/3 (reserved u16, AllEventFlags, records, end).
void writeClipActions(BitWriter& w, const std::vector<ClipAction>& actions, int swfVersion);

// --- shapes
// version 1..3: DefineShape, DefineShape2, DefineShape3.
Tag defineShape(uint16_t id, const Rect& bounds, const Shape& s, int version = 1);
// DefineShape4 flags byte: 0x04 UsesFillWindingRule, 0x02 UsesNonScalingStrokes, 0x01 UsesScalingStrokes.
Tag defineShape4(uint16_t id, const Rect& bounds, const Rect& edgeBounds, const Shape& s, uint8_t flags = 0);

// --- morph shapes
struct MorphGradientStop {
    uint8_t startRatio = 0;
    Rgba startColor;
    uint8_t endRatio = 0;
    Rgba endColor;
};
struct MorphFillStyle {
    uint8_t type = fill::Solid;
    Rgba startColor, endColor;
    Matrix startMatrix, endMatrix;
    std::vector<MorphGradientStop> gradient; // NumGradients is a u8 here
    uint16_t bitmapId = 0xFFFF;
    static MorphFillStyle solid(Rgba start, Rgba end);
};
struct MorphLineStyle {
    uint16_t startWidth = 20, endWidth = 20;
    Rgba startColor, endColor;
    // MORPHLINESTYLE2 (DefineMorphShape2)
    uint8_t startCap = 0, joinStyle = 0, endCap = 0;
    bool noHScale = false, noVScale = false, pixelHinting = false, noClose = false;
    double miterLimit = 3.0;
    std::optional<MorphFillStyle> fillStyle;
};
struct Morph {
    uint16_t id = 1;
    Rect startBounds, endBounds;
    Rect startEdgeBounds, endEdgeBounds; // version 2
    uint8_t flags2 = 0;                  // version 2: 0x02 UsesNonScalingStrokes, 0x01 UsesScalingStrokes
    std::vector<MorphFillStyle> fills;
    std::vector<MorphLineStyle> lines;
    Shape startEdges, endEdges; // records only; their style arrays are ignored
};
Tag defineMorphShape(const Morph& m);  // DefineMorphShape (46)
Tag defineMorphShape2(const Morph& m); // DefineMorphShape2 (84)

// --- bitmaps
Tag defineBits(uint16_t id, const Bytes& jpegData);
Tag jpegTables(const Bytes& jpegData);
Tag defineBitsJpeg2(uint16_t id, const Bytes& imageData);
// alphaData is the uncompressed alpha plane (one byte per pixel); it is zlib-compressed here.
// An empty alphaData writes no alpha bytes.
Tag defineBitsJpeg3(uint16_t id, const Bytes& imageData, const Bytes& alphaData);
// DefineBitsLossless/2. pixelData is uncompressed: for format 3 the colour table (RGB, or RGBA
// for version 2) followed by the index rows padded to 4 bytes; for format 4 PIX15 rows padded to
// 4 bytes; for format 5 (A)RGB words of 4 bytes. It is zlib-compressed here. colorTableSize is
// the number of colours (1..256), written as colorTableSize - 1, format 3 only.
Tag defineBitsLossless(uint16_t id, uint8_t format, uint16_t width, uint16_t height, const Bytes& pixelData,
                       int colorTableSize = 0, int version = 1);
// Format-5 lossless bitmap from 8-bit RGBA pixels (row-major, width*height*4): version 1 writes
// (0, R, G, B), version 2 writes (A, R, G, B) premultiplied by alpha.
Tag defineBitsLosslessRgba(uint16_t id, uint16_t width, uint16_t height, const Bytes& rgba, int version = 2);

// --- fonts and text
struct FontLayout {
    int16_t ascent = 0, descent = 0, leading = 0;
    std::vector<int16_t> advances; // one per glyph
    std::vector<Rect> bounds;      // one per glyph (empty rects when shorter)
    struct Kerning {
        uint16_t code1, code2;
        int16_t adjustment;
    };
    std::vector<Kerning> kerning;
};
struct Font {
    uint16_t id = 1;
    std::string name;          // bytes as stored
    std::vector<Shape> glyphs; // records only; written as SHAPE with 1 fill bit, 0 line bits
    std::vector<uint16_t> codes;
    bool bold = false, italic = false, smallText = false, shiftJis = false, ansi = false;
    bool wideCodes = true;
    std::optional<bool> wideOffsets; // DefineFont2/3: unset = chosen by size
    uint8_t language = 0;
    std::optional<FontLayout> layout;
};
Tag defineFont(const Font& f);                   // DefineFont (10): glyph shapes only
Tag defineFont2(const Font& f, int version = 2); // DefineFont2 (48) or DefineFont3 (75)
Tag defineFontInfo(const Font& f);               // DefineFontInfo (13): name, flags, codes
Tag defineFontInfo2(const Font& f);              // DefineFontInfo2 (62): wide codes, language

struct GlyphEntry {
    uint32_t index = 0;
    int32_t advance = 0; // twips
};
struct TextRecord {
    std::optional<uint16_t> fontId; // with height
    uint16_t height = 240;          // twips, written with the font id
    std::optional<Rgba> color;
    std::optional<int16_t> xOffset, yOffset;
    std::vector<GlyphEntry> glyphs;
};
// DefineText (version 1, RGB) or DefineText2 (version 2, RGBA). GlyphBits and AdvanceBits are
// the minimum over all glyph entries.
Tag defineText(uint16_t id, const Rect& bounds, const Matrix& m, const std::vector<TextRecord>& records,
               int version = 1);

// DefineEditText flags as the little-endian word of the two flag bytes.
namespace edit {
constexpr uint16_t HasFont = 0x0001, HasMaxLength = 0x0002, HasTextColor = 0x0004, ReadOnly = 0x0008,
                   Password = 0x0010, Multiline = 0x0020, WordWrap = 0x0040, HasText = 0x0080,
                   UseOutlines = 0x0100, Html = 0x0200, WasStatic = 0x0400, Border = 0x0800,
                   NoSelect = 0x1000, HasLayout = 0x2000, AutoSize = 0x4000, HasFontClass = 0x8000;
}
// The Has* flags are derived from the optional fields; the other flags come from `flags`.
struct EditText {
    uint16_t id = 1;
    Rect bounds;
    uint16_t flags = 0;
    std::optional<uint16_t> fontId; // with fontHeight
    std::optional<std::string> fontClass;
    uint16_t fontHeight = 240;
    std::optional<Rgba> color;
    std::optional<uint16_t> maxLength;
    struct Layout {
        uint8_t align = 0; // 0 left, 1 right, 2 centre, 3 justify
        uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
        int16_t leading = 0;
    };
    std::optional<Layout> layout;
    std::string variableName;
    std::optional<std::string> initialText;
};
Tag defineEditText(const EditText& e);

// --- buttons
// Button record state flags (DefineButton and DefineButton2).
namespace button {
constexpr uint8_t Up = 0x01, Over = 0x02, Down = 0x04, HitTest = 0x08;
// DefineButton2 conditions as the little-endian word of the two condition bytes; the key code
// for CondKeyPress goes in bits 9..15 (keyCond()).
constexpr uint16_t IdleToOverUp = 0x0001, OverUpToIdle = 0x0002, OverUpToOverDown = 0x0004,
                   OverDownToOverUp = 0x0008, OverDownToOutDown = 0x0010, OutDownToOverDown = 0x0020,
                   OutDownToIdle = 0x0040, IdleToOverDown = 0x0080, OverDownToIdle = 0x0100;
constexpr uint16_t keyCond(uint8_t key) {
    return static_cast<uint16_t>((key & 0x7F) << 9);
}
} // namespace button
struct ButtonRecord {
    uint8_t states = button::Up;
    uint16_t characterId = 1;
    uint16_t depth = 1;
    Matrix matrix;
    Cxform cxform;                    // DefineButton2 only
    std::optional<Bytes> filterList;  // DefineButton2, FILTERLIST bytes with the count byte
    std::optional<uint8_t> blendMode; // DefineButton2
};
Tag defineButton(uint16_t id, const std::vector<ButtonRecord>& records, const Bytes& actions);
struct ButtonCondAction {
    uint16_t conditions = button::OverDownToOverUp;
    Bytes actions; // assembler output
};
Tag defineButton2(uint16_t id, bool trackAsMenu, const std::vector<ButtonRecord>& records,
                  const std::vector<ButtonCondAction>& actions);
Tag defineButtonCxform(uint16_t id, const Cxform& c);

// --- sounds
struct SoundEnvelopePoint {
    uint32_t pos44 = 0;
    uint16_t left = 32768, right = 32768;
};
struct SoundInfo {
    bool syncStop = false, syncNoMultiple = false;
    std::optional<uint32_t> inPoint, outPoint;
    std::optional<uint16_t> loops;
    std::optional<std::vector<SoundEnvelopePoint>> envelope;
};
void writeSoundInfo(BitWriter& w, const SoundInfo& si);
// Per state (over-up-to-idle, idle-to-over-up, over-up-to-over-down, over-down-to-over-up):
// sound id 0 writes no SOUNDINFO; missing entries are id 0.
Tag defineButtonSound(uint16_t buttonId, const std::vector<std::pair<uint16_t, SoundInfo>>& sounds);
// format 0 raw, 1 ADPCM, 2 MP3, 3 raw LE, 6 Nellymoser; rate 0 5.5k, 1 11k, 2 22k, 3 44k;
// size 0 8-bit, 1 16-bit; stereo.
struct SoundFormat {
    uint8_t format = 3, rate = 3;
    bool is16Bit = true, stereo = false;
};
Tag defineSound(uint16_t id, const SoundFormat& f, uint32_t sampleCount, const Bytes& data);
Tag startSound(uint16_t id, const SoundInfo& si);
// SoundStreamHead (version 1) or SoundStreamHead2 (version 2). latencySeek is written for MP3
// (stream format 2).
Tag soundStreamHead(const SoundFormat& playback, const SoundFormat& stream, uint16_t samplesPerBlock,
                    int16_t latencySeek = 0, int version = 1);
Tag soundStreamBlock(const Bytes& data);

// ---------------------------------------------------------------------------------------------
// Movie
// ---------------------------------------------------------------------------------------------

struct Movie {
    uint8_t version = 10;
    Rect frame = pixelRect(0, 0, 320, 240);
    double frameRate = 12.0; // written as 8.8
    int frameCount = -1;     // < 0: the number of top-level ShowFrame tags
    bool appendEnd = true;   // add an End tag unless the last tag is End
    std::vector<Tag> tags;

    Movie& add(Tag t) {
        tags.push_back(std::move(t));
        return *this;
    }
};

struct MovieOptions {
    bool compressed = false;                  // CWS: zlib stream of everything after the 8-byte header
    std::optional<uint32_t> forgedFileLength; // written instead of the true length
};

// The whole file. FileLength is the uncompressed length including the 8-byte header.
Bytes buildMovie(const Movie& m, const MovieOptions& opt = {});
// The body after the 8-byte header (frame RECT, rate, count, tags), uncompressed.
Bytes buildMovieBody(const Movie& m);
// Writes bytes to a file; false when it cannot be written.
bool writeFile(const std::string& path, const Bytes& data);

// zlib (deflate, default level) of a byte block; used for CWS, lossless bitmaps and JPEG3 alpha.
Bytes zlibCompress(const Bytes& data);

} // namespace swftest
