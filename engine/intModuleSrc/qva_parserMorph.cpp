// Morph shapes; layout in the header. Both passes run the same reader through the bounded
// writer of the shape reader (measuring with no block, then filling the zeroed block).
#include "qva_parserMorph.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qva_cache.h"
#include "qva_parserResource.h"
#include "qva_parserShape.h"

namespace {

// These two form codes select the line-style layout. Only kMorphLines2 carries the extra flag
// bytes and the fill alternative.
constexpr uint16_t kMorphLines = 301;
constexpr uint16_t kMorphLines2 = 339;
// A count byte of this value means the real count follows as a 16-bit value.
constexpr uint8_t kEscape = 0xFF;
// A scaled coordinate outside the 16-bit range is replaced by this magnitude with its sign.
constexpr int64_t kClamp = 32700;

uint32_t pos(ByteStream* s) { return static_cast<uint32_t>(qva_streamTell(s)); }

// Reads four bytes in R, G, B, A order. It returns the RGB565 colour and passes alpha out
// separately.
uint16_t colour(ByteStream* s, uint8_t* alpha)
{
    uint8_t r = qva_streamReadByte(s), g = qva_streamReadByte(s), b = qva_streamReadByte(s);
    *alpha = qva_streamReadByte(s);
    return qva_parserRgb565(r, g, b);
}

// Scales by 4/5, so 1000 becomes 800. 50000 scales to 40000, falls outside the 16-bit range and
// gives 32700.
int32_t coord(int64_t twips)
{
    int64_t v = (twips * 4) / 5;
    if (v < -32768 || v > 32767) {
        return v > 0 ? static_cast<int32_t>(kClamp) : static_cast<int32_t>(-kClamp);
    }
    return static_cast<int32_t>(v);
}


uint32_t alignUp(uint32_t v, uint32_t a) { return qva_defAlign(v, a); }

// One morph fill pair at `at`; returns its room. Counts go to the three counters.
uint32_t fillPair(MorphReadState* m, uint32_t at, uint32_t index, uint32_t* bitmaps, uint32_t* gradients, uint32_t* stops,
                  uint32_t* startRec, uint32_t* endRec)
{
    ByteStream* s = m->s;
    DefWriter* w = m->w;
    uint8_t type = qva_streamReadByte(s);
    *startRec = *endRec = at;
    if (type == 0x00) {
        // For a solid fill, the start and end records sit back to back, each padded to 8 bytes.
        VisSolidFill a{}, b{};
        a.head.kind = b.head.kind = kVisFillSolid;
        a.fillIndex = b.fillIndex = static_cast<uint16_t>(index);
        a.colour = colour(s, &a.alpha);
        b.colour = colour(s, &b.alpha);
        uint32_t one = alignUp(sizeof a, 8);
        *endRec = at + one;
        qva_defPut(w, at, &a, sizeof a);
        qva_defPut(w, at + one, &b, sizeof b);
        return 2 * one;
    }
    if (type == 0x10 || type == 0x12 || type == 0x13) {
        bool radial = type != 0x10;
        VisGradient* g[2] = {nullptr, nullptr};
        Matrix16 mx[2];
        for (auto& x : mx) {
            x = Matrix16{};
            qva_parserReadMatrix(s, &x);
            qva_parserConvertFillMatrix(&x, radial ? 64 : 128);
        }
        // Only the low 4 bits count, so each side has at most 15 stops.
        uint32_t n = qva_streamReadByte(s) & 0x0F;
        uint32_t one = alignUp(sizeof(VisGradient), 8);
        uint32_t stopsAt = at + 2 * one;
        // The layout is both gradient heads, then the start side's n stops, then the end side's n
        // stops, with the total padded to 8.
        uint32_t room = alignUp(2 * one + 2 * n * static_cast<uint32_t>(sizeof(VisGradientStop)), 8);
        *endRec = at + one;
        // Gradients are written straight into the block, and only when the whole room fits.
        // Otherwise the overflow flag is set, but the stops are still read so the stream stays in
        // step.
        if (w->base != nullptr) {
            if (uint64_t(at) + room > w->capacity) {
                w->overflow = 1;
            } else {
                g[0] = reinterpret_cast<VisGradient*>(w->base + at);
                g[1] = reinterpret_cast<VisGradient*>(w->base + at + one);
            }
        }
        uint8_t hasAlpha = 0;
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t side = 0; side < 2; ++side) {
                VisGradientStop st{};
                st.ratio = qva_streamReadByte(s);
                st.colour = colour(s, &st.alpha);
                // A single alpha flag covers both sides, so the start and end gradients get the
                // same ramp kind.
                hasAlpha |= st.alpha != 255 ? 1 : 0;
                if (g[0] != nullptr) {
                    std::memcpy(w->base + stopsAt + (side * n + i) * sizeof st, &st, sizeof st);
                }
            }
        }
        // This gradient type carries two more 16-bit values, which are read past.
        if (type == 0x13) {
            qva_streamReadU16(s);
            qva_streamReadU16(s);
        }
        if (g[0] != nullptr) {
            for (uint32_t side = 0; side < 2; ++side) {
                VisGradient* f = g[side];
                f->head.kind = kVisFillGradient;
                f->radial = radial ? 1 : 0;
                f->hasAlpha = hasAlpha;
                f->stopCount = static_cast<uint8_t>(n);
                f->fillIndex = static_cast<uint16_t>(index);
                // Each head's stop offset is measured from that head: the start head at `at`, the
                // end head at at+one.
                f->stopsOffset = static_cast<uint32_t>(stopsAt + side * n * sizeof(VisGradientStop) - (at + side * one));
                f->matrix = mx[side];
                const VisCanvas* canvas = m->c->canvas;
                if (hasAlpha) {
                    qva_parserBuildGradientRampAlpha(canvas, f);
                } else {
                    qva_parserBuildGradientRamp(canvas, f);
                    std::memset(f->alphaRamp, 255, sizeof f->alphaRamp);
                }
            }
        }
        // The direct writes bypass qva_defPut, so the high-water mark is advanced here by hand.
        w->used = w->used > at + room ? w->used : at + room;
        ++*gradients;
        *stops += n;
        return room;
    }
    // Types 0x40 to 0x43 are bitmap fills; the odd types are clipped. Both sides share the id but
    // read their own matrices.
    if (type >= 0x40 && type <= 0x43) {
        VisBitmapFill a{};
        a.head.kind = kVisFillBitmap;
        a.alpha = 255;
        a.clipped = (type & 1) ? 1 : 0;
        a.bitmapId = qva_streamReadU16(s);
        a.fillIndex = static_cast<uint16_t>(index);
        VisBitmapFill b = a;
        qva_parserReadMatrix(s, &a.matrix);
        qva_parserReadMatrix(s, &b.matrix);
        qva_parserConvertFillMatrix(&a.matrix, 0);
        qva_parserConvertFillMatrix(&b.matrix, 0);
        uint32_t one = alignUp(sizeof a, 8);
        *endRec = at + one;
        qva_defPut(w, at, &a, sizeof a);
        qva_defPut(w, at + one, &b, sizeof b);
        ++*bitmaps;
        return 2 * one;
    }
    return 0;
}

// Fill styles from `at`; returns the offset behind the index lists.
}  // namespace

// The layout is two tables of n 32-bit offsets (start, then end), the 8-aligned fill record pairs,
// and then the bitmap and gradient index lists. All offsets are stored relative to their own style
// set.
uint32_t qva_parserReadMorphFillStyles(MorphReadState* m, uint32_t at)
{
    ByteStream* s = m->s;
    DefWriter* w = m->w;
    uint32_t n = qva_streamReadByte(s);
    if (n == kEscape) {
        n = qva_streamReadU16(s);
    }
    uint32_t startTable = at, endTable = at + 4 * n;
    for (uint32_t set : {m->startSet, m->endSet}) {
        qva_defPut32(w, set + offsetof(StyleSet, fillCount), n);
    }
    qva_defPut32(w, m->startSet + offsetof(StyleSet, fillTableOffset), startTable - m->startSet);
    qva_defPut32(w, m->endSet + offsetof(StyleSet, fillTableOffset), endTable - m->endSet);
    // Records start behind both tables. For example, at=40 and n=3 put the tables at 40 and 52 and
    // the records at align(64, 8) = 64.
    uint32_t cur = alignUp(endTable + 4 * n, 8);
    uint32_t bitmaps = 0, gradients = 0, stops = 0;
    // Kinds in style order for the index lists (filling pass only reads them back).
    uint32_t i = 0;
    uint32_t written = 0;  // pairs up to the last one that wrote records
    for (; i < n; ++i) {
        // Reading stops once the stream has passed the tag end, and the tag is marked bad.
        if (pos(s) > m->tagEnd) {
            m->bad = 1;
            break;
        }
        uint32_t a = 0, b = 0;
        const uint32_t size = fillPair(m, cur, i, &bitmaps, &gradients, &stops, &a, &b);
        cur += size;
        written = size != 0 ? i + 1 : written;
        qva_defPut32(w, startTable + 4 * i, a - m->startSet);
        qva_defPut32(w, endTable + 4 * i, b - m->endSet);
    }
    // Pairs not reached after an early stop point at the current end, which makes them zero-room
    // entries.
    for (; i < n; ++i) {
        qva_defPut32(w, startTable + 4 * i, cur - m->startSet);
        qva_defPut32(w, endTable + 4 * i, cur - m->endSet);
    }
    // Trailing pairs of unknown type name the bytes behind the last record: the count ends at
    // the last real pair (the tables keep their room, so both passes lay the record out alike).
    if (written < n) {
        n = written;
        for (uint32_t set : {m->startSet, m->endSet}) {
            qva_defPut32(w, set + offsetof(StyleSet, fillCount), n);
        }
    }
    for (uint32_t set : {m->startSet, m->endSet}) {
        qva_defPut16(w, set + offsetof(StyleSet, bitmapCount), static_cast<uint16_t>(bitmaps));
        qva_defPut16(w, set + offsetof(StyleSet, gradientCount), static_cast<uint16_t>(gradients));
        // The stop total, cut to 16 bits, goes 8 bytes past the set's zero field in both sets.
        qva_defPut32(w, set + offsetof(StyleSet, zero) + 8, stops & 0xFFFF);
    }
    if (bitmaps + gradients == 0) {
        return cur;
    }
    // Each list holds 16-bit style indices. When the combined count is odd, the list with an odd
    // count gets one padding entry. For example, 1 bitmap and 2 gradients give lists of 4 and 4
    // bytes.
    bool odd = (bitmaps + gradients) % 2 == 1;
    uint32_t bitmapList = cur;
    uint32_t gradientList = bitmapList + 2 * (bitmaps + (odd && bitmaps % 2 == 1));
    uint32_t end = gradientList + 2 * (gradients + (odd && gradients % 2 == 1));
    for (uint32_t set : {m->startSet, m->endSet}) {
        qva_defPut32(w, set + offsetof(StyleSet, bitmapListOffset), bitmapList - set);
        qva_defPut32(w, set + offsetof(StyleSet, gradientListOffset), gradientList - set);
    }
    // On the filling pass only, the start table is read back in style order. An entry whose offset
    // equals the next one has no record and is skipped. The last entry is compared against the
    // start of the bitmap list.
    if (w->base != nullptr) {
        uint32_t b = 0, g = 0;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t entry = 0, next = 0, kind = 0;
            std::memcpy(&entry, w->base + startTable + 4 * k, 4);
            if (k + 1 < n) {
                std::memcpy(&next, w->base + startTable + 4 * (k + 1), 4);
            } else {
                next = bitmapList - m->startSet;
            }
            if (entry == next || uint64_t(m->startSet) + entry + 8 > w->capacity) {
                continue;
            }
            std::memcpy(&kind, w->base + m->startSet + entry + QVA_FILL_KIND_FIELD, 4);
            if (kind == kVisFillBitmap && b < bitmaps) {
                qva_defPut16(w, bitmapList + 2 * b++, static_cast<uint16_t>(k));
            } else if (kind == kVisFillGradient && g < gradients) {
                qva_defPut16(w, gradientList + 2 * g++, static_cast<uint16_t>(k));
            }
        }
    }
    w->used = w->used > end ? w->used : end;
    return end;
}

// Line styles from `at` (start array, then end array); returns the offset behind them.
uint32_t qva_parserReadMorphLineStyles(MorphReadState* m, uint32_t at, uint16_t form, uint8_t* maxWidth, uint32_t* count)
{
    ByteStream* s = m->s;
    DefWriter* w = m->w;
    uint32_t n = qva_streamReadByte(s);
    if (n == kEscape) {
        n = qva_streamReadU16(s);
    }
    *count = n;
    uint32_t startAt = at, endAt = at + n * static_cast<uint32_t>(sizeof(VisLineStyle));
    qva_defPut32(w, m->startSet + offsetof(StyleSet, lineCount), n);
    qva_defPut32(w, m->endSet + offsetof(StyleSet, lineCount), n);
    qva_defPut32(w, m->startSet + offsetof(StyleSet, lineStylesOffset), startAt - m->startSet);
    qva_defPut32(w, m->endSet + offsetof(StyleSet, lineStylesOffset), endAt - m->endSet);
    uint8_t widest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (pos(s) > m->tagEnd) {
            m->bad = 1;
            break;
        }
        VisLineStyle a{}, b{};
        a.width = static_cast<uint16_t>(qva_parserLineWidth(qva_streamReadU16(s)));
        b.width = static_cast<uint16_t>(qva_parserLineWidth(qva_streamReadU16(s)));
        uint8_t alphaA = 255, alphaB = 255;
        bool hasFill = false;
        // When bits 4–5 of the first flag byte equal 2, another 16-bit value follows and is
        // skipped. Bit 0x08 means a fill pair replaces the two colours.
        if (form == kMorphLines2) {
            uint8_t b1 = qva_streamReadByte(s);
            qva_streamReadByte(s);
            hasFill = (b1 & 0x08) != 0;
            if (((b1 >> 4) & 3) == 2) {
                qva_streamReadU16(s);
            }
        }
        if (!hasFill) {
            a.colour = colour(s, &alphaA);
            b.colour = colour(s, &alphaB);
        } else {
            // A fill pair used as a line fill is parsed through an empty writer only to advance
            // the stream. The styles keep colour 0 and alpha 255.
            DefWriter none{nullptr, 0, 0, 0};
            DefWriter* keep = m->w;
            m->w = &none;
            uint32_t x = 0, y = 0, z = 0, r1 = 0, r2 = 0;
            fillPair(m, 0, 0, &x, &y, &z, &r1, &r2);
            m->w = keep;
        }
        a.alpha = alphaA;
        b.alpha = alphaB;
        // The widest value is taken from the low bytes of both widths.
        uint8_t la = static_cast<uint8_t>(a.width & 0xFF), lb = static_cast<uint8_t>(b.width & 0xFF);
        widest = la > widest ? la : widest;
        widest = lb > widest ? lb : widest;
        qva_defPut(w, startAt + i * sizeof a, &a, sizeof a);
        qva_defPut(w, endAt + i * sizeof b, &b, sizeof b);
    }
    *maxWidth = widest;
    return endAt + n * static_cast<uint32_t>(sizeof(VisLineStyle));
}

// End shape: edges and moves only, at most `room` edges written from `at`.
namespace {

// Reads the end shape's edge records, starting from the pen position the start shape ended at.
// Edges past `room` are counted but not written. Reaching the end record with a count other than
// `room` asserts.
void endEdges(MorphReadState* m, uint32_t at, uint32_t room, int64_t x, int64_t y)
{
    ByteStream* s = m->s;
    qva_streamSeek(s, 0, QVWA_SEEK_CUR);
    uint32_t fillBits = qva_streamReadBits(s, 4);
    uint32_t lineBits = qva_streamReadBits(s, 4);
    uint32_t e = 0;
    for (;;) {
        if (pos(s) > m->tagEnd) {
            m->bad = 1;
            return;
        }
        // A 6-bit head of 0 ends the shape. Bit 0x20 marks an edge, with its bit width in the low
        // 4 bits plus 2.
        uint32_t head = qva_streamReadBits(s, 6);
        if (head == 0) {
            if (e != room) {
                QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
            }
            return;
        }
        if (head & 0x20) {
            uint32_t nbits = (head & 15) + 2;
            ShapeEdge edge{};
            int64_t cx, cy, x1, y1;
            // A straight edge reads either a general delta or a single vertical or horizontal
            // delta. Its control point is the halved delta, so dx=100 puts cx at x+50.
            if (head & 0x10) {
                int64_t dx = 0, dy = 0;
                if (qva_streamReadBits(s, 1)) {
                    dx = qva_streamReadSignedBits(s, nbits);
                    dy = qva_streamReadSignedBits(s, nbits);
                } else if (qva_streamReadSignedBits(s, 1) != 0) {
                    dy = qva_streamReadSignedBits(s, nbits);
                } else {
                    dx = qva_streamReadSignedBits(s, nbits);
                }
                edge.straight = 1;
                cx = x + (dx >> 1);
                cy = y + (dy >> 1);
                x1 = x + dx;
                y1 = y + dy;
            } else {
                // A curve reads the control-point delta first, then the anchor delta measured from
                // the control point.
                cx = x + qva_streamReadSignedBits(s, nbits);
                cy = y + qva_streamReadSignedBits(s, nbits);
                x1 = cx + qva_streamReadSignedBits(s, nbits);
                y1 = cy + qva_streamReadSignedBits(s, nbits);
            }
            edge.x0 = coord(x);
            edge.y0 = coord(y);
            edge.cx = coord(cx);
            edge.cy = coord(cy);
            edge.x1 = coord(x1);
            edge.y1 = coord(y1);
            x = x1;
            y = y1;
            if (e < room) {
                qva_defPut(m->w, uint64_t(at) + uint64_t(e) * sizeof edge, &edge, sizeof edge);
            }
            ++e;
            continue;
        }
        // A move sets the pen absolutely, using two signed fields whose width comes from a 5-bit
        // count.
        if (head & 0x01) {
            uint32_t n = qva_streamReadBits(s, 5);
            x = qva_streamReadSignedBits(s, n);
            y = qva_streamReadSignedBits(s, n);
        }
        // Style selections are not expected in the end shape. They assert and their bits are read
        // past.
        if (head & 0x0E) {
            QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
            if (head & 0x02) {
                qva_streamReadBits(s, fillBits);
            }
            if (head & 0x04) {
                qva_streamReadBits(s, fillBits);
            }
            if (head & 0x08) {
                qva_streamReadBits(s, lineBits);
            }
        }
        if (head & 0x10) {
            // New styles in the end shape: their arrays are read past, nothing is kept.
            QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
            qva_streamSeek(s, 0, QVWA_SEEK_CUR);
            ShapeReadState st{};
            st.stream = s;
            st.tagEnd = m->tagEnd;
            st.characterType = QVA_CHAR_SHAPE3;
            st.alpha = 1;
            st.context = m->c;
            qva_parserFillStyleSize(&st);
            qva_parserLineStyleSize(&st);
            fillBits = qva_streamReadBits(s, 4);
            lineBits = qva_streamReadBits(s, 4);
        }
    }
}

// The measuring pass's results: where the edges start and how many edges and style changes the
// start shape has.
struct Sizes {
    uint32_t edgesAt;
    uint32_t edges;
    uint32_t changes;
};

// The whole reader; with a null writer base it measures. Returns false on a bad tag.
bool readMorph(MorphReadState* m, uint16_t form, Sizes* sz, bool filling)
{
    DefWriter* w = m->w;
    m->startSet = qva_defAlign(static_cast<uint32_t>(sizeof(uint16_t) + 2 * sizeof(Rect16)), 8);
    m->endSet = m->startSet + static_cast<uint32_t>(sizeof(StyleSet));
    uint32_t at = m->endSet + static_cast<uint32_t>(sizeof(StyleSet));
    at = qva_parserReadMorphFillStyles(m, at);
    uint8_t width = 0;
    uint32_t lineCount = 0;
    at = qva_parserReadMorphLineStyles(m, at, form, &width, &lineCount);
    if (m->bad) {
        return false;
    }
    uint32_t edgesAt = qva_defAlign(at, 4);
    uint32_t fillCount = 0;
    if (filling) {
        // The fill count is read back from the block because the fill reader may have lowered it
        // after the measuring pass.
        std::memcpy(&fillCount, w->base + m->startSet + offsetof(StyleSet, fillCount), 4);
    }
    ShapeReadState st{};
    st.context = m->c;
    st.stream = m->s;
    st.out = w;
    st.tagEnd = m->tagEnd;
    st.characterType = QVA_CHAR_SHAPE3;
    st.alpha = 1;
    st.glyph = 1;  // no new style sets inside a morph's start shape
    st.glyphRun = m->startSet + static_cast<uint32_t>(offsetof(StyleSet, edges));
    // While measuring, the style counts are left unbounded so the reader only totals edges and
    // changes.
    st.fillCount = 0xFFFFFFFFu;  // bounded below when filling
    st.lineCount = 0xFFFFFFFFu;
    if (filling) {
        st.fillCount = fillCount;
        st.lineCount = lineCount;
        st.edgesBase = edgesAt;
        st.edgeCapacity = sz->edges;
        // The style changes sit behind both edge arrays, each holding sz->edges edges.
        st.changesBase = edgesAt + 2 * sz->edges * static_cast<uint32_t>(sizeof(ShapeEdge));
        st.changeCapacity = sz->changes;
    }
    qva_streamSeek(m->s, 0, QVWA_SEEK_CUR);
    if (qva_parserShapeRecords(&st, 0) < 0) {
        return false;
    }
    // The measuring pass records the totals that size the block and bound the filling pass.
    if (!filling) {
        sz->edgesAt = edgesAt;
        sz->edges = st.edgeTotal;
        sz->changes = st.changeTotal;
        return !m->bad;
    }
    // Both EdgeRuns: same counts and width, the same StyleChanges.
    uint32_t startRun = st.glyphRun;
    uint32_t endRun = m->endSet + static_cast<uint32_t>(offsetof(StyleSet, edges));
    EdgeRun run{};
    std::memcpy(&run, w->base + startRun, sizeof run);
    run.maxLineWidth = width;
    run.edgesOffset = edgesAt - startRun;
    run.changesOffset = st.changesBase - startRun;
    std::memcpy(w->base + startRun, &run, sizeof run);
    EdgeRun endR = run;
    endR.edgesOffset = edgesAt + sz->edges * static_cast<uint32_t>(sizeof(ShapeEdge)) - endRun;
    endR.changesOffset = st.changesBase - endRun;
    std::memcpy(w->base + endRun, &endR, sizeof endR);
    // The filling pass must count exactly what the measuring pass counted.
    if (run.edgeCount != sz->edges || run.changeCount != sz->changes) {
        QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
    }
    endEdges(m, edgesAt + sz->edges * static_cast<uint32_t>(sizeof(ShapeEdge)), sz->edges, st.penX, st.penY);
    return true;
}

// Parses the tag twice: first to measure, then to allocate a zeroed block and fill it. A nonzero
// result from the deferral step is returned as it is.
int32_t defineMorph(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset, bool version2)
{
    uint32_t tagEnd = pos(s) + length;
    uint16_t id = 0;
    int32_t early = qva_parserDeferId(c, s, length, offset, QVA_CHAR_MORPH, 0, &id);
    if (early != 0) {
        return early;
    }
    Rect16 bounds[2];
    qva_parserReadRect(s, &bounds[0]);
    qva_parserReadRect(s, &bounds[1]);
    // The second form carries two more rectangles and a byte. They are read and dropped.
    if (version2) {
        Rect16 dropped;
        qva_parserReadRect(s, &dropped);
        qva_parserReadRect(s, &dropped);
        qva_streamReadByte(s);
    }
    // This 32-bit value is read and not used.
    qva_streamReadU32(s);
    uint16_t form = version2 ? kMorphLines2 : kMorphLines;
    // The filling pass rereads the styles from this same position.
    uint32_t stylesAt = pos(s);
    DefWriter measure{nullptr, 0, 0, 0};
    MorphReadState m{c, s, &measure, 0, 0, tagEnd, 0};
    Sizes sz{};
    if (!readMorph(&m, form, &sz, false) || measure.overflow) {
        return QVA_ERR_DATA;
    }
    uint64_t total = uint64_t(sz.edgesAt) + 2 * uint64_t(sz.edges) * sizeof(ShapeEdge) +
                     uint64_t(sz.changes) * sizeof(StyleChange);
    // Totals above this limit are treated as bad data rather than allocated.
    if (total > 0x7FFFFFF0u) {
        return QVA_ERR_DATA;
    }
    auto* block = static_cast<uint8_t*>(
        qva_cacheNewDefinition(c->cache, id, c->currentSlot, QVA_CHAR_MORPH, static_cast<uint32_t>(total), offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    // The filling pass leaves some fields unwritten and relies on this zeroing.
    std::memset(block, 0, static_cast<size_t>(total));
    uint16_t type = QVA_CHAR_MORPH;
    std::memcpy(block, &type, 2);
    std::memcpy(block + 2, bounds, sizeof bounds);
    qva_streamSeek(s, static_cast<int32_t>(stylesAt), QVWA_SEEK_SET);
    DefWriter fill{block, static_cast<uint32_t>(total), 0, 0};
    MorphReadState m2{c, s, &fill, 0, 0, tagEnd, 0};
    // The filling pass's result is not checked; the character id is returned either way.
    readMorph(&m2, form, &sz, true);
    return id;
}

}  // namespace

// Each size helper runs a reader through an empty writer and then restores the caller's writer.
uint32_t qva_parserMorphFillStyleSize(MorphReadState* m, uint32_t at)
{
    DefWriter none{nullptr, 0, 0, 0};
    DefWriter* keep = m->w;
    m->w = &none;
    uint32_t end = qva_parserReadMorphFillStyles(m, at);
    m->w = keep;
    return end;
}

uint32_t qva_parserMorphLineStyleSize(MorphReadState* m, uint32_t at, uint16_t form)
{
    DefWriter none{nullptr, 0, 0, 0};
    DefWriter* keep = m->w;
    m->w = &none;
    uint8_t width = 0;
    uint32_t count = 0;
    uint32_t end = qva_parserReadMorphLineStyles(m, at, form, &width, &count);
    m->w = keep;
    return end;
}

void qva_parserReadMorphEdges(MorphReadState* m, uint32_t at, uint32_t endEdgeRoom, int64_t penX, int64_t penY)
{
    endEdges(m, at, endEdgeRoom, penX, penY);
}

int32_t qva_parserDefineMorphShape(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    return defineMorph(c, s, length, offset, false);
}

int32_t qva_parserDefineMorphShape2(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    return defineMorph(c, s, length, offset, true);
}
