// Shape definitions (DefineShape 1-4) and gradient ramps; layout in the header.
//
// Both passes run the same reader over the same bytes: the measuring pass writes nothing and
// only moves its offsets, the filling pass writes into the zeroed block through a bounded
// writer. The record therefore measures exactly what is written, and a pass that would go
// further than the block (a hostile file cannot make it, but the check is cheap) drops the
// write instead. Every loop over a count from the file also stops at the tag end.
#include "qva_parserShape.h"

#include <cstddef>
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qva_cache.h"
#include "qva_parserResource.h"

// The field offsets that other code reads by number are pinned here, so reordering VisBitmapFill,
// VisFillStyle, StyleSet or ShapeDefinitionHead fails the build instead of breaking reads such as
// the fill-kind read-back in qva_parserReadFillStyles. The head must stay 16 bytes because the set
// table is placed right behind it.
static_assert(offsetof(VisBitmapFill, bitmapId) == QVA_FILL_BITMAP_ID_FIELD);
static_assert(offsetof(VisFillStyle, kind) == QVA_FILL_KIND_FIELD);
static_assert(offsetof(StyleSet, fillTableOffset) == QVA_STYLESET_FILL_TABLE_FIELD);
static_assert(offsetof(ShapeDefinitionHead, setCount) == QVA_SHAPE_SET_COUNT_FIELD);
static_assert(offsetof(ShapeDefinitionHead, setTableOffset) == QVA_SHAPE_SET_TABLE_FIELD);
static_assert(sizeof(ShapeDefinitionHead) == 16);

namespace {

// Fill type bytes as they appear in the stream. Bitmap types run from 0x40 to 0x43, and
// kFillClippedBit picks the clipped ones (0x41, 0x43). A count byte equal to kCountEscape means
// the real count follows as a u16.
enum : uint8_t {
    kFillSolid = 0x00,
    kFillLinear = 0x10,
    kFillRadial = 0x12,
    kFillFocal = 0x13,
    kFillBitmapFirst = 0x40,
    kFillBitmapLast = 0x43,
    kFillClippedBit = 0x01,
    kCountEscape = 0xFF,
};
// Bits of the 6-bit record head. kRecEdge selects an edge record, whose low four bits hold the
// coordinate width minus 2. kRecStraight and kRecNewStyles share 0x10, so that bit means "straight
// edge" only when kRecEdge is set and "new style arrays" otherwise.
enum : uint32_t {
    kRecNewStyles = 0x10,
    kRecLine = 0x08,
    kRecFill1 = 0x04,
    kRecFill0 = 0x02,
    kRecMoveTo = 0x01,
    kRecEdge = 0x20,
    kRecStraight = 0x10,
};
// Marks "no style" in a StyleChange. It is also what an index of 0 or an out-of-range index from
// the file turns into.
constexpr uint16_t kNoStyle = 0xFFFF;
// Factors passed to qva_parserConvertFillMatrix: linear gradients use 128, radial and focal ones
// use 64, and bitmap fills pass 0.
constexpr int32_t kGradientLinearFactor = 128;
constexpr int32_t kGradientRadialFactor = 64;
constexpr uint8_t kFocalVersion = 8;
// Substitute for a converted coordinate outside the int16 range; see coord.
constexpr int64_t kClamp = 32700;

// Stream position cut to 32 bits, which is the form in which it is compared with
// ShapeReadState::tagEnd.
uint32_t pos(ByteStream* s) { return static_cast<uint32_t>(qva_streamTell(s)); }

// Sticky: once a read has gone beyond tagEnd, bad stays set, so every later loop check in both
// passes stops. A position equal to tagEnd is still fine.
bool pastEnd(ShapeReadState* st)
{
    if (pos(st->stream) > st->tagEnd) {
        st->bad = 1;
    }
    return st->bad != 0;
}

// A byte below 255 is the count itself, and 255 escapes to a u16, so counts from the file reach
// 65535 at most.
uint32_t readCount(ByteStream* s)
{
    uint32_t n = qva_streamReadByte(s);
    if (n == kCountEscape) {
        n = qva_streamReadU16(s);
    }
    return n;
}

// Reads r, g, b, then alpha only when withAlpha is set (255 otherwise), and packs the colour to
// RGB565 through qva_parserRgb565.
uint16_t readColour(ByteStream* s, uint8_t withAlpha, uint8_t* alpha)
{
    uint8_t r = qva_streamReadByte(s);
    uint8_t g = qva_streamReadByte(s);
    uint8_t b = qva_streamReadByte(s);
    *alpha = withAlpha ? qva_streamReadByte(s) : 255;
    return qva_parserRgb565(r, g, b);
}

// Scales twips by 4/5, with integer division truncating toward zero: 100 gives 80, -7 gives -5
// (-28/5). Results outside int16 become plus or minus 32700, not the int16 limits: 50000 twips
// gives 40000, which becomes 32700.
int32_t coord(int64_t twips)
{
    int64_t v = (twips * 4) / 5;
    if (v < -32768 || v > 32767) {
        return v > 0 ? static_cast<int32_t>(kClamp) : static_cast<int32_t>(-kClamp);
    }
    return static_cast<int32_t>(v);
}

bool isBitmap(uint8_t t) { return t >= kFillBitmapFirst && t <= kFillBitmapLast; }
bool isGradient(uint8_t t) { return t == kFillLinear || t == kFillRadial || t == kFillFocal; }

// A gradient record is the VisGradient head followed by its stops, rounded up to 8 bytes so that
// the next fill starts aligned.
uint32_t gradientSize(uint32_t stops)
{
    return qva_defAlign(static_cast<uint32_t>(sizeof(VisGradient)) + stops * sizeof(VisGradientStop), 8);
}

// Reads back a u32 the filling pass already wrote. It yields 0 while measuring or when the 4 bytes
// do not fit the block.
uint32_t readU32At(const DefWriter* w, uint32_t offset)
{
    uint32_t v = 0;
    if (w->base != nullptr && uint64_t(offset) + 4 <= w->capacity) {
        std::memcpy(&v, w->base + offset, 4);
    }
    return v;
}

// One FILLSTYLE at `at` (style index `index`); the bytes it takes in the block.
uint32_t readFillStyle(ShapeReadState* st, uint32_t at, uint32_t index)
{
    // Returns the bytes the record takes. Solid and bitmap fills take their aligned struct size,
    // and gradients take gradientSize of their stop count. An unknown type returns 0, so the
    // caller hands the next style the same offset.
    ByteStream* s = st->stream;
    DefWriter* w = st->out;
    // For an unknown type only this byte is consumed, so the bytes that follow are read as the
    // next style.
    uint8_t type = qva_streamReadByte(s);
    if (type == kFillSolid) {
        VisSolidFill f{};
        f.head.kind = kVisFillSolid;
        f.fillIndex = static_cast<uint16_t>(index);
        f.colour = readColour(s, st->alpha, &f.alpha);
        qva_defPut(w, at, &f, sizeof f);
        return qva_defAlign(sizeof f, 8);
    }
    if (isGradient(type)) {
        Matrix16 m{};
        qva_parserReadMatrix(s, &m);
        bool radial = type != kFillLinear;
        qva_parserConvertFillMatrix(&m, radial ? kGradientRadialFactor : kGradientLinearFactor);
        uint32_t n;
        // Focal gradients, and any gradient in a slot of version 8 or more, carry two 4-bit
        // fields: the first is skipped and the second is the stop count, so n is at most 15. Older
        // gradients carry a whole count byte, up to 255, which still fits stopCount.
        if (type == kFillFocal || st->version >= kFocalVersion) {
            qva_streamReadBits(s, 4);
            n = qva_streamReadBits(s, 4);
        } else {
            n = qva_streamReadByte(s);
        }
        uint32_t size = gradientSize(n);
        VisGradient* g = nullptr;
        if (w->base != nullptr && uint64_t(at) + size <= w->capacity) {
            g = reinterpret_cast<VisGradient*>(w->base + at);
        } else if (w->base != nullptr) {
            w->overflow = 1;
        }
        uint8_t hasAlpha = 0;
        // Each stop is read even when nothing is written, so both passes leave the stream at the
        // same place. With a tag whose colours carry no alpha, readColour gives 255, so hasAlpha
        // stays 0.
        for (uint32_t i = 0; i < n; ++i) {
            VisGradientStop stop{};
            stop.ratio = qva_streamReadByte(s);
            stop.colour = readColour(s, st->alpha, &stop.alpha);
            if (stop.alpha != 255) {
                hasAlpha = 1;
            }
            if (g != nullptr) {
                std::memcpy(w->base + at + sizeof(VisGradient) + i * sizeof stop, &stop, sizeof stop);
            }
        }
        // A focal gradient's trailing u16 is read and dropped.
        if (type == kFillFocal) {
            qva_streamReadU16(s);
        }
        if (g != nullptr) {
            g->head.kind = kVisFillGradient;
            g->radial = radial ? 1 : 0;
            g->hasAlpha = hasAlpha;
            g->stopCount = static_cast<uint8_t>(n);
            g->fillIndex = static_cast<uint16_t>(index);
            g->stopsOffset = sizeof(VisGradient);
            g->matrix = m;
            const VisCanvas* canvas = st->context != nullptr ? st->context->canvas : nullptr;
            // The ramps are built only after the stops are copied in, because buildRamp reads them
            // through stopsOffset. The plain ramp leaves alphaRamp alone, so it is set to opaque
            // here.
            if (hasAlpha) {
                qva_parserBuildGradientRampAlpha(canvas, g);
            } else {
                qva_parserBuildGradientRamp(canvas, g);
                std::memset(g->alphaRamp, 255, sizeof g->alphaRamp);
            }
        }
        // The gradient is written through a raw pointer rather than qva_defPut, so the high-water
        // mark is raised by hand. In the measuring pass this is the only thing that records the
        // gradient's size.
        w->used = w->used > at + size ? w->used : at + size;
        return size;
    }
    if (isBitmap(type)) {
        VisBitmapFill f{};
        f.head.kind = kVisFillBitmap;
        f.alpha = 255;
        // 0x41 and 0x43 give clipped fills; 0x40 and 0x42 give unclipped ones. A factor of 0
        // selects the bitmap matrix conversion.
        f.clipped = (type & kFillClippedBit) ? 1 : 0;
        f.bitmapId = qva_streamReadU16(s);
        f.fillIndex = static_cast<uint16_t>(index);
        qva_parserReadMatrix(s, &f.matrix);
        qva_parserConvertFillMatrix(&f.matrix, 0);
        qva_defPut(w, at, &f, sizeof f);
        return qva_defAlign(sizeof f, 8);
    }
    return 0;  // unknown type: only its type byte
}

// Offset of the EdgeRun that counts and flags go to. In glyph decoding this is the fixed glyphRun;
// otherwise it is the run inside the set's own head.
uint64_t runOf(const ShapeReadState* st, uint32_t set)
{
    return st->glyph ? st->glyphRun : uint64_t(set) + offsetof(StyleSet, edges);
}

// Called when a set closes, at the end record or at a NewStyles record, with that set's edge and
// change counts.
void finishSet(ShapeReadState* st, uint32_t set, uint32_t edges, uint32_t changes)
{
    qva_defPut32(st->out, runOf(st, set) + offsetof(EdgeRun, edgeCount), edges);
    qva_defPut32(st->out, runOf(st, set) + offsetof(EdgeRun, changeCount), changes);
}

// Starts a style set at st->nextSet: reads its arrays and fills its EdgeRun head. Returns
// the set's offset.
uint32_t beginSet(ShapeReadState* st, uint8_t* maxWidth)
{
    // The table holds real set offsets, so it is written only in the filling pass. tableEntry and
    // setCount advance in both passes, so the measuring pass learns how many sets there are.
    uint32_t set = st->nextSet;
    if (st->out->base != nullptr) {
        qva_defPut32(st->out, st->tableEntry, set);
    }
    st->tableEntry += 4;
    ++st->setCount;
    // Fill styles come before line styles in the stream. Each reader returns the offset behind
    // what it laid out, and the next set head goes on the next 8-byte boundary.
    uint32_t linesAt = qva_parserReadFillStyles(st, set);
    uint32_t end = qva_parserReadLineStyles(st, set, linesAt, maxWidth);
    st->nextSet = qva_defAlign(end, 8);
    uint32_t run = set + offsetof(StyleSet, edges);
    qva_defPut8(st->out, run + offsetof(EdgeRun, maxLineWidth), *maxWidth);
    // The set's first edge and change land behind those of earlier sets, and the offsets are
    // stored relative to the run. For example, with edgesBase 400, three edges already written and
    // a ShapeEdge size of S, edgesAt is 400 + 3S. In the measuring pass the bases are 0, so
    // nothing is stored.
    uint64_t edgesAt = uint64_t(st->edgesBase) + uint64_t(st->edgeTotal) * sizeof(ShapeEdge);
    uint64_t changesAt = uint64_t(st->changesBase) + uint64_t(st->changeTotal) * sizeof(StyleChange);
    if (st->out->base != nullptr) {
        qva_defPut32(st->out, run + offsetof(EdgeRun, edgesOffset), static_cast<uint32_t>(edgesAt - run));
        qva_defPut32(st->out, run + offsetof(EdgeRun, changesOffset), static_cast<uint32_t>(changesAt - run));
    }
    return set;
}

}  // namespace

// ---- bounded writer ----

void qva_defPut(DefWriter* w, uint64_t offset, const void* bytes, uint32_t n)
{
    // Without a block, only the high-water mark moves, and an end beyond 32 bits sets overflow.
    // With a block, a write that would end past capacity is dropped whole and flags overflow, so
    // no partial write happens.
    uint64_t end = offset + n;
    if (w->base == nullptr) {
        if (end <= 0xFFFFFFFFu && end > w->used) {
            w->used = static_cast<uint32_t>(end);
        } else if (end > 0xFFFFFFFFu) {
            w->overflow = 1;
        }
        return;
    }
    if (end > w->capacity) {
        w->overflow = 1;
        return;
    }
    std::memcpy(w->base + offset, bytes, n);
    if (end > w->used) {
        w->used = static_cast<uint32_t>(end);
    }
}
void qva_defPut8(DefWriter* w, uint64_t offset, uint8_t v) { qva_defPut(w, offset, &v, 1); }
void qva_defPut16(DefWriter* w, uint64_t offset, uint16_t v) { qva_defPut(w, offset, &v, 2); }
void qva_defPut32(DefWriter* w, uint64_t offset, uint32_t v) { qva_defPut(w, offset, &v, 4); }
// Rounds up to a multiple of `to`, which must be non-zero: 13 to 8 gives 16, and 16 stays 16. The
// result saturates at 0xFFFFFFF0, so an offset near the top cannot wrap to a small one.
uint32_t qva_defAlign(uint32_t offset, uint32_t to)
{
    uint64_t v = (uint64_t(offset) + to - 1) / to * to;
    return v > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(v);
}

// ---- shared helpers ----

uint8_t qva_parserReadFillType(ByteStream* stream) { return qva_streamReadByte(stream); }

void qva_parserConvertFillMatrix(Matrix16* m, int32_t factor)
{
    // Only a, b, c and d are converted here. A factor of 0 selects the bitmap element conversion;
    // any other factor is passed to the gradient element conversion.
    if (factor == 0) {
        m->a = qva_parserBitmapElement(m->a);
        m->b = qva_parserBitmapElement(m->b);
        m->c = qva_parserBitmapElement(m->c);
        m->d = qva_parserBitmapElement(m->d);
        return;
    }
    m->a = qva_parserGradientElement(m->a, factor);
    m->b = qva_parserGradientElement(m->b, factor);
    m->c = qva_parserGradientElement(m->c, factor);
    m->d = qva_parserGradientElement(m->d, factor);
}

int32_t qva_parserShapeId(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset, uint16_t type,
                          uint16_t* id)
{
    *id = qva_streamReadU16(s);
    // rest is the body after the id, guarded so that a length below 2 skips nothing instead of
    // wrapping.
    uint32_t rest = length >= 2 ? length - 2 : 0;
    // Ids that are neither file ids nor, under an import binding, runtime ids are rejected.
    if (qva_cacheIsFileId(*id) == 0 && !(c->importBinding != 0 && *id >= QVA_ID_RUNTIME_FIRST)) {
        return QVA_ERR_DATA;
    }
    // An id already loaded for this slot is skipped to the tag end, and the id is returned as the
    // handler's result.
    if (qva_cacheIsLoaded(c->cache, *id, c->currentSlot)) {
        qva_streamSeek(s, static_cast<int32_t>(rest), QVWA_SEEK_CUR);
        return *id;
    }
    // When parsing is deferred, the tag is skipped and registered with the cache. A negative
    // result passes through, 0 becomes QVA_ERR_MEMORY, and anything else returns the id. A return
    // of 0 means "parse now", with the stream just behind the id.
    if (!c->parseNow) {
        qva_streamSeek(s, static_cast<int32_t>(rest), QVWA_SEEK_CUR);
        int32_t r = qva_cacheRegisterCharacter(c->cache, *id, c->currentSlot, type, offset);
        return r < 0 ? r : (r == 0 ? static_cast<int32_t>(QVA_ERR_MEMORY) : static_cast<int32_t>(*id));
    }
    return 0;
}

int32_t qva_parserDeferId(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset, uint16_t type,
                          uint16_t idOverride, uint16_t* id)
{
    *id = qva_streamReadU16(s);
    if (idOverride != 0) {
        *id = idOverride;
    }
    int32_t r = qva_cacheDeferDefinition(c, s, *id, type, length, offset);
    // A negative result from qva_cacheDeferDefinition passes through, a positive one becomes the
    // id, and 0 tells the caller to parse now.
    return r < 0 ? r : (r > 0 ? static_cast<int32_t>(*id) : 0);
}

// ---- style arrays ----

uint32_t qva_parserReadFillStyles(ShapeReadState* st, uint32_t set)
{
    // Lays out the StyleSet head, then n u32 fill offsets (relative to the set), then the fill
    // records from the next 8-byte boundary, then the bitmap and gradient index lists. The fill
    // count is also kept in st->fillCount for the shape record reader.
    ByteStream* s = st->stream;
    DefWriter* w = st->out;
    uint32_t n = readCount(s);
    st->fillCount = n;
    qva_defPut32(w, set + offsetof(StyleSet, fillCount), n);
    uint32_t table = set + static_cast<uint32_t>(sizeof(StyleSet));
    qva_defPut32(w, set + offsetof(StyleSet, fillTableOffset), table - set);
    uint32_t at = qva_defAlign(table + 4 * n, 8);
    uint32_t bitmaps = 0, gradients = 0;
    uint32_t i = 0;
    uint32_t written = 0;  // styles up to the last one that wrote a record
    for (; i < n && !pastEnd(st); ++i) {
        qva_defPut32(w, table + 4 * i, at - set);
        // The type byte is peeked and the stream rewound, so readFillStyle reads it again. The
        // bitmap and gradient tallies come from this peek, before any record is written.
        uint32_t before = pos(s);
        uint8_t peek = 0;
        qva_streamRead(s, &peek, 1);
        qva_streamSeek(s, static_cast<int32_t>(before), QVWA_SEEK_SET);
        bitmaps += isBitmap(peek) ? 1 : 0;
        gradients += isGradient(peek) ? 1 : 0;
        const uint32_t size = readFillStyle(st, at, i);
        at += size;
        // written is one past the last style that produced a record; see the note below the next
        // loop.
        written = size != 0 ? i + 1 : written;
    }
    for (; i < n; ++i) {
        qva_defPut32(w, table + 4 * i, at - set);  // a cut array: the rest name the end
    }
    // A style of unknown type shares the next style's record; trailing ones (and the rest of a
    // cut array) would name the bytes behind the last record, which the drawing would take for
    // a fill. The set's count ends at the last real style, so a style change naming one of
    // those names none. The table keeps its room, so both passes lay the set out alike.
    if (written < n) {
        n = written;
        st->fillCount = n;
        qva_defPut32(w, set + offsetof(StyleSet, fillCount), n);
    }
    qva_defPut16(w, set + offsetof(StyleSet, bitmapCount), static_cast<uint16_t>(bitmaps));
    qva_defPut16(w, set + offsetof(StyleSet, gradientCount), static_cast<uint16_t>(gradients));
    // With no bitmaps or gradients, there are no index lists and their offsets stay zero in the
    // zeroed block.
    if (bitmaps + gradients == 0) {
        return at;
    }
    uint32_t bitmapList = at;
    // Each list holds u16 style indices. When the two counts add up to an odd number, the list
    // with the odd count gets one u16 of padding, so both lists together fill a multiple of 4
    // bytes. For 1 bitmap and 2 gradients, the bitmap list takes 4 bytes and the gradient list 4.
    uint32_t gradientList = bitmapList + 2 * (bitmaps + ((bitmaps + gradients) % 2 == 1 && bitmaps % 2 == 1));
    uint32_t end = gradientList + 2 * (gradients + ((bitmaps + gradients) % 2 == 1 && gradients % 2 == 1));
    qva_defPut32(w, set + offsetof(StyleSet, bitmapListOffset), bitmapList - set);
    qva_defPut32(w, set + offsetof(StyleSet, gradientListOffset), gradientList - set);
    // The lists are filled only when a block exists. b and g are capped at the peeked tallies, so
    // a list never grows past the room reserved for it. The last style's extent ends where the
    // bitmap list begins.
    if (w->base != nullptr) {
        // The kinds are read back from the block: a style of unknown type wrote nothing and
        // shares its table entry with the next one.
        uint32_t b = 0, g = 0;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t entry = readU32At(w, table + 4 * k);
            uint32_t next = k + 1 < n ? readU32At(w, table + 4 * (k + 1)) : bitmapList - set;
            if (entry == next) {
                continue;
            }
            uint32_t kind = readU32At(w, set + entry + QVA_FILL_KIND_FIELD);
            if (kind == kVisFillBitmap && b < bitmaps) {
                qva_defPut16(w, bitmapList + 2 * b++, static_cast<uint16_t>(k));
            } else if (kind == kVisFillGradient && g < gradients) {
                qva_defPut16(w, gradientList + 2 * g++, static_cast<uint16_t>(k));
            }
        }
    }
    // used covers the padded lists even where the filling pass wrote fewer entries.
    w->used = w->used > end ? w->used : end;
    return end;
}

uint32_t qva_parserReadLineStyles(ShapeReadState* st, uint32_t set, uint32_t at, uint8_t* maxWidth)
{
    ByteStream* s = st->stream;
    DefWriter* w = st->out;
    // Line styles are fixed-size VisLineStyle records at `at`. The end is computed from the count
    // read from the file, even when the loop stops early at the tag end, so both passes agree on
    // the layout.
    uint32_t n = readCount(s);
    st->lineCount = n;
    qva_defPut32(w, set + offsetof(StyleSet, lineCount), n);
    qva_defPut32(w, set + offsetof(StyleSet, lineStylesOffset), at - set);
    uint8_t widest = 0;
    for (uint32_t i = 0; i < n && !pastEnd(st); ++i) {
        VisLineStyle l{};
        l.width = static_cast<uint16_t>(qva_parserLineWidth(qva_streamReadU16(s)));
        uint8_t alpha = 255;
        // Shape tags before Shape4 carry a width and a colour. Shape4 carries two flag bytes: bits
        // 4-5 of the first give a join value, and 2 means a u16 follows and is skipped. Bit 0x08
        // means a fill style replaces the colour.
        if (st->characterType != QVA_CHAR_SHAPE4) {
            l.colour = readColour(s, st->alpha, &alpha);
        } else {
            uint8_t b1 = qva_streamReadByte(s);
            qva_streamReadByte(s);
            uint8_t join = (b1 >> 4) & 3;
            bool hasFill = (b1 & 0x08) != 0;
            if (join == 2) {
                qva_streamReadU16(s);
            }
            if (!hasFill) {
                // A Shape4 stroke colour always carries alpha, whatever st->alpha says.
                l.colour = readColour(s, 1, &alpha);
            } else {
                // The stroke's fill is read past: a measuring write into no block.
                DefWriter none{nullptr, 0, 0, 0};
                // The output is swapped for a throwaway writer so that readFillStyle only consumes
                // the stroke fill's bytes, then restored. The stroke keeps colour 0.
                DefWriter* keep = st->out;
                st->out = &none;
                readFillStyle(st, 0, 0);
                st->out = keep;
                l.colour = 0;
            }
        }
        l.alpha = alpha;
        // Only the low byte of the width counts toward the maximum: a width of 300 (0x12C) counts
        // as 44.
        uint8_t low = static_cast<uint8_t>(l.width & 0xFF);
        widest = low > widest ? low : widest;
        qva_defPut(w, at + i * sizeof(VisLineStyle), &l, sizeof l);
    }
    *maxWidth = widest;
    uint32_t end = at + n * static_cast<uint32_t>(sizeof(VisLineStyle));
    w->used = w->used > end ? w->used : end;
    return end;
}

uint32_t qva_parserFillStyleSize(ShapeReadState* st)
{
    // Measures a fill-style array with its set at offset 0 through a throwaway writer. It still
    // consumes the stream and updates st->fillCount.
    DefWriter none{nullptr, 0, 0, 0};
    DefWriter* keep = st->out;
    st->out = &none;
    uint32_t end = qva_parserReadFillStyles(st, 0);
    st->out = keep;
    return end;
}

uint32_t qva_parserLineStyleSize(ShapeReadState* st)
{
    // Measures a line-style array with its set at offset 0 through a throwaway writer. The stream
    // moves, st->lineCount is updated, and the width hint is discarded.
    DefWriter none{nullptr, 0, 0, 0};
    DefWriter* keep = st->out;
    st->out = &none;
    uint8_t width = 0;
    uint32_t end = qva_parserReadLineStyles(st, 0, 0, &width);
    st->out = keep;
    return end;
}

// ---- shape records ----

int32_t qva_parserShapeRecords(ShapeReadState* st, uint32_t set)
{
    // Reads 6-bit heads until an end record. The pen (x, y) stays in twips as int64, E and K count
    // the current set's edges and changes, and last[] holds the styles that unnamed fields
    // inherit.
    ByteStream* s = st->stream;
    DefWriter* w = st->out;
    bool filling = w->base != nullptr;
    uint32_t fillBits = qva_streamReadBits(s, 4);
    uint32_t lineBits = qva_streamReadBits(s, 4);
    int64_t x = 0, y = 0;
    uint32_t E = 0, K = 0;
    uint16_t last[3] = {kNoStyle, kNoStyle, kNoStyle};
    // The counts of the set being read (kept by the array readers: the measuring pass has
    // no block to read them back from).
    uint32_t fillCount = st->fillCount;
    uint32_t lineCount = st->lineCount;
    auto changeAt = [&](uint32_t index) {
        return uint64_t(st->changesBase) + uint64_t(index) * sizeof(StyleChange);
    };
    // File indices are 1-based with 0 meaning none. Here 0 wraps to 0xFFFF, so it becomes
    // kNoStyle, and an index at or past the count also becomes kNoStyle. With count 2, raw 2 gives
    // 1 and raw 3 gives kNoStyle.
    auto bounded = [](uint32_t v, uint32_t count) -> uint16_t {
        uint16_t r = static_cast<uint16_t>(v - 1);
        return (r == kNoStyle || r >= count) ? kNoStyle : r;
    };
    for (;;) {
        if (pastEnd(st)) {
            return -1;
        }
        // The newest change's endIndex is rewritten before each record with the edges read so far.
        // When the next change or the end arrives, it therefore holds the edge count at which that
        // change's range ends.
        if (K > 0 && filling) {
            qva_defPut32(w, changeAt(st->changeTotal - 1) + offsetof(StyleChange, endIndex), E);
        }
        uint32_t head = qva_streamReadBits(s, 6);
        if (head == 0) {
            finishSet(st, set, E, K);
            st->penX = x;
            st->penY = y;
            return 0;
        }
        if (head & kRecEdge) {
            // Coordinate width is the low four bits plus 2, so 0 gives 2 and 15 gives 17.
            uint32_t nbits = (head & 15) + 2;
            ShapeEdge e{};
            int64_t x1, y1, cx, cy;
            if (head & kRecStraight) {
                int64_t dx = 0, dy = 0;
                // The first bit set means both deltas follow. Otherwise a non-zero vertical flag
                // means only dy follows, and a zero flag means only dx.
                if (qva_streamReadBits(s, 1)) {
                    dx = qva_streamReadSignedBits(s, nbits);
                    dy = qva_streamReadSignedBits(s, nbits);
                } else if (qva_streamReadSignedBits(s, 1) != 0) {
                    dy = qva_streamReadSignedBits(s, nbits);
                } else {
                    dx = qva_streamReadSignedBits(s, nbits);
                }
                e.straight = 1;
                // A straight edge is stored as a curve whose control point sits at the midpoint.
                // The shift floors, so a dx of -5 puts the control point 3 to the left.
                cx = x + (dx >> 1);
                cy = y + (dy >> 1);
                x1 = x + dx;
                y1 = y + dy;
            } else {
                // The control point is relative to the pen, and the anchor is relative to the
                // control point.
                int64_t cdx = qva_streamReadSignedBits(s, nbits);
                int64_t cdy = qva_streamReadSignedBits(s, nbits);
                int64_t adx = qva_streamReadSignedBits(s, nbits);
                int64_t ady = qva_streamReadSignedBits(s, nbits);
                cx = x + cdx;
                cy = y + cdy;
                x1 = cx + adx;
                y1 = cy + ady;
            }
            // Only the stored copy is scaled and clamped. The pen stays in twips, so rounding does
            // not add up over many edges.
            e.x0 = coord(x);
            e.y0 = coord(y);
            e.cx = coord(cx);
            e.cy = coord(cy);
            e.x1 = coord(x1);
            e.y1 = coord(y1);
            x = x1;
            y = y1;
            if (filling) {
                // edgeCapacity is the measured total. A filling pass that meets more edges than
                // were measured marks the shape bad rather than write beyond the edge area.
                if (st->edgeTotal >= st->edgeCapacity) {
                    st->bad = 1;
                    return -1;
                }
                qva_defPut(w, uint64_t(st->edgesBase) + uint64_t(st->edgeTotal) * sizeof(ShapeEdge), &e, sizeof e);
            }
            ++st->edgeTotal;
            ++E;
            continue;
        }
        // Style change.
        if (head & kRecMoveTo) {
            // A move-to carries a 5-bit width and then absolute x and y.
            uint32_t n = qva_streamReadBits(s, 5);
            x = qva_streamReadSignedBits(s, n);
            y = qva_streamReadSignedBits(s, n);
        }
        bool named = (head & (kRecFill0 | kRecFill1 | kRecLine)) != 0;
        uint32_t raw[3] = {0, 0, 0};
        if (head & kRecFill0) {
            raw[0] = qva_streamReadBits(s, fillBits);
        }
        if (head & kRecFill1) {
            raw[1] = qva_streamReadBits(s, fillBits);
        }
        if (head & kRecLine) {
            raw[2] = qva_streamReadBits(s, lineBits);
        }
        // Glyph decoding has a single EdgeRun, so NewStyles is refused there.
        if ((head & kRecNewStyles) && st->glyph) {
            QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
            return -1;
        }
        if (head & kRecNewStyles) {
            // The current set is closed, and a new set is started at nextSet from the arrays that
            // follow, followed by new bit widths for style indices. Any index fields read before
            // this point are resolved against the new set's counts.
            finishSet(st, set, E, K);
            uint8_t width = 0;
            qva_streamSeek(s, 0, QVWA_SEEK_CUR);
            // setCapacity comes from the measuring pass. More sets than were measured mark the
            // shape bad.
            if (filling && st->setCount >= st->setCapacity) {
                st->bad = 1;
                return -1;
            }
            set = beginSet(st, &width);
            fillCount = st->fillCount;
            lineCount = st->lineCount;
            fillBits = qva_streamReadBits(s, 4);
            lineBits = qva_streamReadBits(s, 4);
            E = K = 0;
            last[0] = last[1] = last[2] = kNoStyle;
            if (!named) {
                continue;
            }
        } else if (!named) {
            continue;
        }
        StyleChange c{};
        uint16_t values[3];
        for (int k = 0; k < 3; ++k) {
            uint32_t count = k < 2 ? fillCount : lineCount;
            uint32_t bit = k == 0 ? kRecFill0 : (k == 1 ? kRecFill1 : kRecLine);
            // A field present in the record is bounded. An absent field inherits the previous
            // value, except after NewStyles, where it becomes none.
            values[k] = (head & bit) ? bounded(raw[k], count) : ((head & kRecNewStyles) ? kNoStyle : last[k]);
        }
        // A NewStyles record that names no valid style adds no change.
        if ((head & kRecNewStyles) && values[0] == kNoStyle && values[1] == kNoStyle && values[2] == kNoStyle) {
            continue;
        }
        c.fillStyle0 = values[0];
        c.fillStyle1 = values[1];
        c.lineStyle = values[2];
        last[0] = values[0];
        last[1] = values[1];
        last[2] = values[2];
        // After NewStyles, only a fill that resolves to a style counts. Otherwise any fill field
        // present counts, even one resolving to none. In the measuring pass the flag write only
        // moves the high-water mark.
        bool fills = (head & kRecNewStyles) ? (values[0] != kNoStyle || values[1] != kNoStyle)
                                           : (head & (kRecFill0 | kRecFill1)) != 0;
        if (fills) {
            qva_defPut8(w, runOf(st, set) + offsetof(EdgeRun, fillsUsed), 1);
        }
        if (filling) {
            if (st->changeTotal >= st->changeCapacity) {
                st->bad = 1;
                return -1;
            }
            qva_defPut(w, changeAt(st->changeTotal), &c, sizeof c);
        }
        ++st->changeTotal;
        ++K;
    }
}

int32_t qva_parserShapeRecordsSize(ShapeReadState* st, uint32_t set)
{
    // The same reader measures or fills depending on whether st->out has a block.
    return qva_parserShapeRecords(st, set);
}

// ---- handlers ----

int32_t qva_parserDefineShapeRecord(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset,
                                    uint16_t type, uint8_t alpha)
{
    // bodyStart is taken before the id, so tagEnd covers the whole body from the id on.
    uint32_t bodyStart = pos(s);
    uint16_t id = 0;
    int32_t early = qva_parserShapeId(c, s, length, offset, type, &id);
    if (early != 0) {
        return early;
    }
    Rect16 bounds{};
    qva_parserReadRect(s, &bounds);
    // Shape4 adds an edge-bounds rectangle and a flags byte; both are read and dropped.
    if (type == QVA_CHAR_SHAPE4) {
        Rect16 edgeBounds{};
        qva_parserReadRect(s, &edgeBounds);
        qva_streamReadByte(s);
    }
    ShapeReadState st{};
    st.context = c;
    st.stream = s;
    st.tagEnd = bodyStart + length;
    st.characterType = type;
    st.alpha = alpha;
    // The slot version decides how gradient stop counts are read.
    st.version = qva_cacheSlotVersion(c->cache, c->currentSlot);
    // The style arrays start here; the filling pass rewinds to this point.
    uint32_t stylesAt = pos(s);

    // Measuring pass: sets laid out from offset 0 (8-aligned, like their real place).
    DefWriter measure{nullptr, 0, 0, 0};
    st.out = &measure;
    uint8_t width = 0;
    uint32_t first = beginSet(&st, &width);
    if (qva_parserShapeRecordsSize(&st, first) < 0 || st.bad || measure.overflow) {
        return QVA_ERR_DATA;
    }
    uint32_t sets = st.setCount;
    // The layout is head, then set table, then sets, then edges, then changes. With 2 sets,
    // setBase is align(16 + 8) = 24. If the sets measured 200 bytes, edges start at align(224) =
    // 224. setBase is a multiple of 8, so each set keeps its measured alignment in the real block.
    uint64_t setBase = qva_defAlign(QVA_SHAPE_HEAD_SIZE + 4 * sets, 8);
    uint64_t edgesBase = qva_defAlign(static_cast<uint32_t>(setBase + st.nextSet), 8);
    uint64_t changesBase = edgesBase + uint64_t(st.edgeTotal) * sizeof(ShapeEdge);
    uint64_t total = changesBase + uint64_t(st.changeTotal) * sizeof(StyleChange);
    // Rejects a shape whose block would be too large, or whose set count does not fit the u16
    // field of the head.
    if (total > 0x7FFFFFF0u || sets > 0xFFFF) {
        return QVA_ERR_DATA;
    }
    auto* block = static_cast<uint8_t*>(
        qva_cacheNewDefinition(c->cache, id, c->currentSlot, type, static_cast<uint32_t>(total), offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    // The block is zeroed, so fields no pass writes (padding, StyleSet::zero, fillsUsed when
    // unset) and any dropped write read as 0.
    std::memset(block, 0, static_cast<size_t>(total));
    // The set table starts right behind the head, at QVA_SHAPE_HEAD_SIZE.
    ShapeDefinitionHead head{type, bounds, static_cast<uint16_t>(sets), QVA_SHAPE_HEAD_SIZE};
    std::memcpy(block, &head, sizeof head);

    // Filling pass over the same bytes.
    qva_streamSeek(s, static_cast<int32_t>(stylesAt), QVWA_SEEK_SET);
    DefWriter fill{block, static_cast<uint32_t>(total), 0, 0};
    ShapeReadState st2{};
    st2.context = c;
    st2.stream = s;
    st2.out = &fill;
    st2.tagEnd = st.tagEnd;
    st2.characterType = type;
    st2.alpha = alpha;
    st2.version = st.version;
    st2.setCapacity = sets;
    st2.edgeCapacity = st.edgeTotal;
    st2.changeCapacity = st.changeTotal;
    st2.edgesBase = static_cast<uint32_t>(edgesBase);
    st2.changesBase = static_cast<uint32_t>(changesBase);
    st2.nextSet = static_cast<uint32_t>(setBase);
    st2.tableEntry = QVA_SHAPE_HEAD_SIZE;
    first = beginSet(&st2, &width);
    qva_parserShapeRecords(&st2, first);
    return id;
}

namespace {
int32_t shapeHandler(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset, uint16_t type,
                     uint8_t alpha)
{
    // Rejects a missing context or stream, and an empty tag.
    if (c == nullptr || s == nullptr || length == 0) {
        QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
        return QVA_ERR_OTHER;
    }
    return qva_parserDefineShapeRecord(c, s, length, offset, type, alpha);
}
}  // namespace

int32_t qva_parserDefineShape(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    // DefineShape and DefineShape2 read RGB colours; DefineShape3 and DefineShape4 read RGBA.
    return shapeHandler(c, s, length, offset, QVA_CHAR_SHAPE, 0);
}
int32_t qva_parserDefineShape2(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    return shapeHandler(c, s, length, offset, QVA_CHAR_SHAPE2, 0);
}
int32_t qva_parserDefineShape3(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    return shapeHandler(c, s, length, offset, QVA_CHAR_SHAPE3, 1);
}
int32_t qva_parserDefineShape4(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    return shapeHandler(c, s, length, offset, QVA_CHAR_SHAPE4, 1);
}

// ---- gradient ramps ----

namespace {

struct Channels {
    int32_t r, g, b;
};

// Widens RGB565 channels to 8 bits. It uses the canvas tables when all three exist; otherwise it
// scales, so a red of 31 gives 255 and 16 gives 131.
Channels expand(const VisCanvas* canvas, uint16_t c)
{
    uint32_t r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
    if (canvas != nullptr && canvas->red5To8 != nullptr && canvas->green6To8 != nullptr && canvas->blue5To8 != nullptr) {
        return {canvas->red5To8[r5], canvas->green6To8[g6], canvas->blue5To8[b5]};
    }
    return {static_cast<int32_t>(r5 * 255 / 31), static_cast<int32_t>(g6 * 255 / 63),
            static_cast<int32_t>(b5 * 255 / 31)};
}

int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Drops the low bits of each channel: (200, 100, 50) packs to 0xC800 + 800 + 6.
uint16_t truncated(int32_t r, int32_t g, int32_t b)
{
    return static_cast<uint16_t>(((r & 0xF8) << 8) + ((g & 0xFC) << 3) + (b >> 3));
}

// Rounds a channel up when its highest dropped bit is set, unless the channel is already in its
// top step, where adding would carry out. A red of 140 gives 0x9000, where truncation gives
// 0x8800.
uint16_t rounded(int32_t r, int32_t g, int32_t b)
{
    uint32_t rp = (r < 0xF8 && (r & 4)) ? (((r + 8) << 8) & 0xF800) : ((r & 0xF8) << 8);
    uint32_t gp = (g < 0xFC && (g & 2)) ? (((g + 4) << 3) & 0x7E0) : ((g & 0xFC) << 3);
    uint32_t bp = (b < 0xF8 && (b & 4)) ? ((b + 8) >> 3) : (b >> 3);
    return static_cast<uint16_t>(rp + gp + bp);
}

// Each ramp entry gets a truncated colour in rampA, a rounded one in rampB and, when asked, an
// alpha. Entries before the first stop take its colour, entries from the last stop's ratio take
// the last colour, and entries between are interpolated.
void buildRamp(const VisCanvas* canvas, VisGradient* fill, bool withAlpha)
{
    uint32_t n = fill->stopCount;
    if (n == 0) {
        return;  // no stops: the ramps stay as they are (zeroed)
    }
    const auto* stops = reinterpret_cast<const VisGradientStop*>(reinterpret_cast<const uint8_t*>(fill) +
                                                                 fill->stopsOffset);
    auto setEntry = [&](int32_t i, uint16_t t, uint16_t r, uint8_t a) {
        fill->rampA[i] = t;
        fill->rampB[i] = r;
        if (withAlpha) {
            fill->alphaRamp[i] = a;
        }
    };
    // A single stop colours the whole ramp.
    if (n == 1) {
        for (int32_t i = 0; i < kVisRampSize; ++i) {
            setEntry(i, stops[0].colour, stops[0].colour, stops[0].alpha);
        }
        return;
    }
    int32_t r0 = stops[0].ratio;
    for (int32_t i = 0; i < r0; ++i) {
        setEntry(i, stops[0].colour, stops[0].colour, stops[0].alpha);
    }
    const VisGradientStop& lastStop = stops[n - 1];
    int32_t L = lastStop.ratio;
    // When the last ratio is 255, the interpolation loop reaches index 255 itself.
    if (L != 255) {
        for (int32_t i = L; i < kVisRampSize; ++i) {
            setEntry(i, lastStop.colour, lastStop.colour, lastStop.alpha);
        }
    }
    int32_t p = r0;
    const VisGradientStop* prev = &stops[0];
    const VisGradientStop* next = &stops[1];
    int32_t q = next->ratio;
    uint32_t k = 1;
    for (int32_t i = r0; i <= L && i < kVisRampSize; ++i) {
        // Once i passes the next stop's ratio, the segment moves on. Past the final stop, prev and
        // next are both that stop and q becomes 256, so the colour stays flat.
        if (q < i) {
            if (k < n - 1) {
                ++k;
                prev = next;
                p = q;
                next = &stops[k];
                q = next->ratio;
            } else {
                prev = next;
                p = q;
                q = 256;
            }
        }
        // The weights are distances to the other end. With stops at 0 and 255, i = 51 gives wq =
        // 204 and wp = 51, so each channel is (204a + 51b) / 255.
        int32_t wq = q - i, wp = i - p, sum = wq + wp;
        Channels a = expand(canvas, prev->colour), b = expand(canvas, next->colour);
        Channels m = a;
        int32_t alpha = prev->alpha;
        if (sum > 0) {
            m = {(wq * a.r + wp * b.r) / sum, (wq * a.g + wp * b.g) / sum, (wq * a.b + wp * b.b) / sum};
            alpha = (wq * prev->alpha + wp * next->alpha) / sum;
        }
        // Stops out of ratio order give weights of mixed sign: keep the channels in range.
        m = {clamp255(m.r), clamp255(m.g), clamp255(m.b)};
        alpha = clamp255(alpha);
        setEntry(i, truncated(m.r, m.g, m.b), rounded(m.r, m.g, m.b), static_cast<uint8_t>(alpha));
    }
}

}  // namespace

void qva_parserBuildGradientRamp(const VisCanvas* canvas, VisGradient* fill)
{
    buildRamp(canvas, fill, false);
}

void qva_parserBuildGradientRampAlpha(const VisCanvas* canvas, VisGradient* fill)
{
    buildRamp(canvas, fill, true);
}
