// The drawing pass of the actors pool: static text (DefineText, DefineText2).
//
// Every glyph becomes one style group with one solid fill: the shape-group block holds one
// ShapeRenderRecord per glyph, then per glyph its screen-space edges, its StyleChanges (every
// fill side that has a fill turned into fill 0) and its one-entry fill table, which points at the
// colour style of its text record in the colour block (the auxiliary handle). Glyph outlines are
// decoded from the font's SHAPE records in the movie stream (or the font's own stream) on every
// preparation that moves them, and transformed by the glyph matrix: the text matrix followed by
// the world matrix, scaled by the record's height (fonts are defined on a 1024-unit square, and
// DefineFont3 glyphs 20 times finer), translated to the glyph's pen position.
//
// Outside data decides the counts here: a glyph index at or past the font's glyph count draws
// nothing, and each glyph is measured in the stream before it is decoded, so the decode buffer
// has room for what the stream holds. A glyph that holds more than the room its record was laid
// out with at the first preparation (the font's counts are kept in 16 and 8 bits) draws nothing.
#include <cstddef>
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolDrawingGlyphs.h"
#include "qva_cache.h"
#include "qva_parserFont.h"
#include "qva_parserShape.h"
#include "qva_parserText.h"

// Glyph helpers shared with the embedded-font text fields.

// Per-glyph counts and positions of a font definition (the glyph index checked by the caller).
uint32_t qva_actorsPoolDrawingGlyphEdgeCount(const uint8_t* font, uint32_t glyph)
{
    const auto* head = reinterpret_cast<const FontDefinitionHead*>(font);
    uint16_t n;
    std::memcpy(&n, font + head->edgeCountsOffset + 2u * glyph, sizeof(n));
    return n;
}

uint32_t qva_actorsPoolDrawingGlyphChangeCount(const uint8_t* font, uint32_t glyph)
{
    const auto* head = reinterpret_cast<const FontDefinitionHead*>(font);
    return font[head->changeCountsOffset + glyph];
}

uint32_t qva_actorsPoolDrawingGlyphOffset(const uint8_t* font, uint32_t glyph)
{
    uint32_t at;
    std::memcpy(&at, font + QVA_FONT_HEAD_SIZE + 4u * glyph, sizeof(at));
    return at;
}

ByteStream* qva_actorsPoolDrawingGlyphStream(ActorsPool* pool, const Actor* actor, const uint8_t* font)
{
    const auto* head = reinterpret_cast<const FontDefinitionHead*>(font);
    return head->glyphSource != nullptr ? head->glyphSource : qva_cacheSlotStream(pool->cache, actor->slot);
}

// Room of one glyph's record area.
uint64_t qva_actorsPoolDrawingGlyphArea(uint32_t edges, uint32_t changes)
{
    return static_cast<uint64_t>(edges) * sizeof(ShapeEdge) + static_cast<uint64_t>(changes) * sizeof(StyleChange) +
           sizeof(uint32_t);
}

// Edge and change room of a glyph's record (fixed at the first preparation).
uint32_t qva_actorsPoolDrawingGlyphEdgeRoom(const ShapeRenderRecord* r)
{
    return (r->styleChangesOffset - r->edgesOffset) / sizeof(ShapeEdge);
}

uint32_t qva_actorsPoolDrawingGlyphChangeRoom(const ShapeRenderRecord* r)
{
    return (r->fillTableOffset - r->styleChangesOffset) / sizeof(StyleChange);
}

// Counts the glyph's edges and style changes in the stream as the font reader does.
bool qva_actorsPoolDrawingMeasureGlyph(ActorsPool* pool, ByteStream* s, uint32_t at, uint32_t* edges, uint32_t* changes)
{
    qva_streamSeek(s, static_cast<int32_t>(at), QVWA_SEEK_SET);
    DefWriter none{nullptr, 0, 0, 0};
    ShapeReadState st{};
    st.context = pool->parser;
    st.stream = s;
    st.out = &none;
    st.tagEnd = 0xFFFFFFFFu;
    st.characterType = QVA_CHAR_SHAPE3;
    st.alpha = 1;
    st.setCount = 1;
    st.fillCount = st.lineCount = 0xFFFFFFFFu;
    if (qva_parserShapeRecordsSize(&st, 0) < 0 || st.setCount > 1) {
        return false;
    }
    *edges = st.edgeTotal;
    *changes = st.changeTotal;
    return true;
}

// Decodes one glyph into its record: counts, style changes with fill 0, and (moved) edges under
// the glyph matrix. The glyph gets no edges when anything does not fit.
void qva_actorsPoolDrawingDecodeGlyph(Actor* actor, ShapeRenderRecord* sr, ByteStream* s, uint32_t at,
                                      const GlyphDecodeBuffer* buffer, uint32_t changes, const Matrix16* glyphMatrix,
                                      bool moved)
{
    sr->edgeCount = 0;
    sr->styleChangeCount = 0;
    sr->hasFills = 0;
    sr->maxLineWidth = 0;
    std::memset(buffer->data, 0, buffer->size);
    qva_streamSeek(s, static_cast<int32_t>(at), QVWA_SEEK_SET);
    if (qva_parserDecodeGlyphShape(0, s, buffer->data, buffer->size, changes) < 0) {
        return;
    }
    EdgeRun run;
    std::memcpy(&run, buffer->data + QVA_GLYPH_RUN_OFFSET, sizeof(run));
    if (run.edgeCount > qva_actorsPoolDrawingGlyphEdgeRoom(sr) ||
        run.changeCount > qva_actorsPoolDrawingGlyphChangeRoom(sr) || run.changeCount > changes) {
        return;
    }
    const uint8_t* runBase = buffer->data + QVA_GLYPH_RUN_OFFSET;
    const auto* srcChanges = reinterpret_cast<const StyleChange*>(runBase + run.changesOffset);
    auto* dstChanges = reinterpret_cast<StyleChange*>(reinterpret_cast<uint8_t*>(sr) + sr->styleChangesOffset);
    for (uint32_t i = 0; i < run.changeCount; ++i) {
        StyleChange c = srcChanges[i];
        c.fillStyle0 = c.fillStyle0 != kVisNoStyle ? 0 : kVisNoStyle;
        c.fillStyle1 = c.fillStyle1 != kVisNoStyle ? 0 : kVisNoStyle;
        dstChanges[i] = c;
    }
    sr->hasFills = run.fillsUsed;
    sr->maxLineWidth = run.maxLineWidth;
    sr->edgeCount = run.edgeCount;
    sr->styleChangeCount = run.changeCount;
    if (moved) {
        // The glyph matrix stands in for the world matrix while the edges are transformed.
        const Matrix16 world = actor->worldMatrix;
        actor->worldMatrix = *glyphMatrix;
        qva_actorsPoolDrawingTransformEdges(actor, sr, reinterpret_cast<const ShapeEdge*>(runBase + run.edgesOffset),
                                            QVA_EDGE_SHIFT);
        actor->worldMatrix = world;
    }
}

namespace {

enum : uint16_t {
    kHasFont = 0x08,
    kHasColour = 0x04,
    kHasY = 0x02,
    kHasX = 0x01,
};
// Glyph scale: height in twips × 64 as a 16.16 factor (a 1024-twip glyph square at height 1024).
constexpr int64_t kHeightScale = 64;
// DefineFont3 glyphs are defined 20 times finer: 3276 / 65536 ≈ 1 / 20.
constexpr int64_t kFont3Scale = 3276;
constexpr uint32_t kColourStyleSize = QVA_COLOUR_STYLE_SIZE;
// Tries to hold a text and its font in the cache at the same time.
constexpr int kFetchTries = 3;

const TextRecordHead* recordAt(const uint8_t* def, uint32_t index)
{
    const auto* head = reinterpret_cast<const TextDefinitionHead*>(def);
    uint32_t off;
    std::memcpy(&off, def + head->tableOffset + 4u * index, sizeof(off));
    return reinterpret_cast<const TextRecordHead*>(def + off);
}

const TextGlyphEntry* glyphsOf(const TextRecordHead* r)
{
    return reinterpret_cast<const TextGlyphEntry*>(reinterpret_cast<const uint8_t*>(r) + r->glyphsOffset);
}

bool isFontType(uint16_t t)
{
    return t == QVA_CHAR_FONT || t == QVA_CHAR_FONT2 || t == QVA_CHAR_FONT3;
}

int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// The text definition and one of its fonts, both loaded at once (each fetch may parse and so
// purge the other). False when either is missing; *def is then the text or null.
bool fetchWithFont(ActorsPool* pool, Actor* actor, uint16_t fontId, const uint8_t** def, const uint8_t** font)
{
    *font = nullptr;
    for (int i = 0; i < kFetchTries; ++i) {
        const uint8_t* f =
            static_cast<const uint8_t*>(qva_cacheGetCharacter(pool->cache, fontId, actor->slot, pool->parser));
        *def = qva_actorsPoolDrawingDefinition(pool, actor);
        if (f == nullptr || *def == nullptr) {
            return false;
        }
        if (qva_cacheIsLoaded(pool->cache, fontId, actor->slot) != 0) {
            uint16_t type;
            std::memcpy(&type, f, sizeof(type));
            if (!isFontType(type)) {
                return false;
            }
            *font = f;
            return true;
        }
    }
    return false;
}

struct FontView {
    uint16_t type;
    uint16_t glyphCount;
    const uint8_t* base;
};

FontView viewFont(const uint8_t* font)
{
    FontView v{};
    if (font != nullptr) {
        const auto* head = reinterpret_cast<const FontDefinitionHead*>(font);
        v.type = head->characterType;
        v.glyphCount = head->glyphCount;
        v.base = font;
    }
    return v;
}

uint32_t fontEdges(const FontView& f, uint32_t glyph)
{
    return qva_actorsPoolDrawingGlyphEdgeCount(f.base, glyph);
}

uint32_t fontChanges(const FontView& f, uint32_t glyph)
{
    return qva_actorsPoolDrawingGlyphChangeCount(f.base, glyph);
}

uint32_t fontGlyphAt(const FontView& f, uint32_t glyph)
{
    return qva_actorsPoolDrawingGlyphOffset(f.base, glyph);
}

ByteStream* fontStream(ActorsPool* pool, const Actor* actor, const uint8_t* font)
{
    return qva_actorsPoolDrawingGlyphStream(pool, actor, font);
}

// First preparation: the shape-group block with one record per glyph, its areas laid out from
// the font counts, each fill-table entry naming its record's colour style; and the colour block.
int32_t layOut(ActorsPool* pool, Actor* actor, const uint8_t** defp)
{
    const uint8_t* def = *defp;
    const auto* head = reinterpret_cast<const TextDefinitionHead*>(def);
    const uint32_t recordCount = head->recordCount;
    // Pass 1: the glyph total and the block size, with the counts of the font current at each
    // record. Glyphs of a missing font or past its glyph count get no room.
    uint64_t glyphs = 0;
    uint64_t size = 0;
    uint32_t colourRecords = 0;
    uint16_t fontId = 0;
    for (uint32_t r = 0; r < recordCount; ++r) {
        const TextRecordHead* rec = recordAt(def, r);
        if ((rec->flags & kHasFont) != 0) {
            fontId = rec->fontId;
        }
        if ((rec->flags & kHasColour) != 0) {
            ++colourRecords;
        }
        const uint32_t count = rec->glyphCount;
        const uint8_t* font = nullptr;
        if (fontId != 0 && count != 0 && !fetchWithFont(pool, actor, fontId, &def, &font) && def == nullptr) {
            QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
            return QVA_POOL_NO_MEMORY;
        }
        rec = recordAt(def, r);
        const FontView f = viewFont(font);
        const TextGlyphEntry* entries = glyphsOf(rec);
        for (uint32_t g = 0; g < count; ++g) {
            const uint32_t index = entries[g].index;
            const bool known = f.base != nullptr && index < f.glyphCount;
            size += sizeof(ShapeRenderRecord) +
                    qva_actorsPoolDrawingGlyphArea(known ? fontEdges(f, index) : 0, known ? fontChanges(f, index) : 0);
        }
        glyphs += count;
    }
    head = reinterpret_cast<const TextDefinitionHead*>(def);
    if (glyphs != head->glyphTotal) {
        QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
        return 0;
    }
    if (glyphs == 0) {
        return 0;
    }
    if (size > UINT32_MAX) {
        return QVA_POOL_NO_MEMORY;
    }
    const uint16_t h = qva_cacheAllocHandle(pool->cache, static_cast<uint32_t>(size));
    if (h == 0) {
        return QVA_POOL_NO_MEMORY;
    }
    actor->renderHandle = h;
    // Pass 2: the offsets, from the same counts (the fonts are fetched again after the allocation).
    fontId = 0;
    uint64_t at = glyphs * sizeof(ShapeRenderRecord);
    uint32_t glyph = 0;
    uint32_t style = 0;
    uint32_t colours = 0;
    for (uint32_t r = 0; r < recordCount; ++r) {
        def = qva_actorsPoolDrawingDefinition(pool, actor);
        if (def == nullptr) {
            QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
            return QVA_POOL_NO_MEMORY;
        }
        const TextRecordHead* rec = recordAt(def, r);
        if ((rec->flags & kHasFont) != 0) {
            fontId = rec->fontId;
        }
        if ((rec->flags & kHasColour) != 0) {
            style = colours++;
        }
        const uint32_t count = rec->glyphCount;
        const uint8_t* font = nullptr;
        if (fontId != 0 && count != 0) {
            fetchWithFont(pool, actor, fontId, &def, &font);
            if (def == nullptr) {
                QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
                return QVA_POOL_NO_MEMORY;
            }
            rec = recordAt(def, r);
        }
        auto* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(pool->cache, h));
        if (records == nullptr) {
            return QVA_POOL_NO_MEMORY;
        }
        const FontView f = viewFont(font);
        const TextGlyphEntry* entries = glyphsOf(rec);
        for (uint32_t g = 0; g < count; ++g, ++glyph) {
            const uint32_t index = entries[g].index;
            const bool known = f.base != nullptr && index < f.glyphCount;
            const uint32_t edges = known ? fontEdges(f, index) : 0;
            const uint32_t changes = known ? fontChanges(f, index) : 0;
            ShapeRenderRecord& sr = records[glyph];
            const uint64_t base = static_cast<uint64_t>(glyph) * sizeof(ShapeRenderRecord);
            sr = ShapeRenderRecord{};
            sr.fillCount = 1;
            sr.edgesOffset = static_cast<uint32_t>(at - base);
            at += static_cast<uint64_t>(edges) * sizeof(ShapeEdge);
            sr.styleChangesOffset = static_cast<uint32_t>(at - base);
            at += static_cast<uint64_t>(changes) * sizeof(StyleChange);
            sr.fillTableOffset = static_cast<uint32_t>(at - base);
            sr.matricesOffset = sr.fillTableOffset;  // solid fills use no matrix
            const uint32_t entry = style * kColourStyleSize;
            std::memcpy(reinterpret_cast<uint8_t*>(records) + at, &entry, sizeof(entry));
            at += sizeof(uint32_t);
        }
    }
    if (actor->auxHandle == 0) {
        const uint32_t styles = colourRecords != 0 ? colourRecords : (recordCount != 0 ? recordCount : 1);
        const uint16_t ch = qva_cacheAllocHandle(pool->cache, styles * kColourStyleSize);
        if (ch == 0) {
            return QVA_POOL_NO_MEMORY;
        }
        actor->auxHandle = ch;
    }
    *defp = qva_actorsPoolDrawingDefinition(pool, actor);
    if (*defp == nullptr) {
        QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
        return QVA_POOL_NO_MEMORY;
    }
    return 0;
}

int32_t scaleWord(int32_t v, int64_t factor)
{
    return clamp32((static_cast<int64_t>(v) * factor) >> 16);
}

void setLocalBounds(ActorsPool* pool, Actor* actor, const Rect16* bounds)
{
    const Matrix16* m = &actor->matrix;
    if (actor->scriptTransform != 0 && actor->propertyHandle != 0) {
        const auto* pc = static_cast<const PropertyCache*>(qva_cacheHandleData(pool->cache, actor->propertyHandle));
        if (pc != nullptr) {
            m = &pc->matrix;
        }
    }
    basic_types_matrixTransformRect(m, bounds, &actor->bounds);
    actor->ownBounds = *bounds;
}

}  // namespace

int32_t qva_actorsPoolDrawingPrepareStaticText(ActorsPool* pool, Actor* actor, const void* definition)
{
    ResourceCache* cache = pool->cache;
    const uint8_t* def = static_cast<const uint8_t*>(definition);
    const bool fresh = actor->renderHandle == 0;
    if (fresh) {
        const int32_t r = layOut(pool, actor, &def);
        if (r < 0 || actor->renderHandle == 0) {
            return r;
        }
    }
    const bool moved = fresh || (actor->flags & QVA_ACTOR_MATRIX) != 0;
    if (moved) {
        qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    }
    const auto* head = reinterpret_cast<const TextDefinitionHead*>(def);
    const uint32_t recordCount = head->recordCount;
    const uint32_t glyphTotal = head->glyphTotal;
    Matrix16 textMatrix;
    basic_types_matrixMultiply(&textMatrix, &head->matrix, &actor->worldMatrix);
    Matrix16 glyphMatrix = textMatrix;
    const ColorXform* cx = &actor->worldCxform;
    GlyphDecodeBuffer buffer{nullptr, 0};
    uint16_t fontId = 0;
    uint16_t height = 0;
    int64_t penX = 0;
    int64_t penY = 0;
    uint32_t glyph = 0;
    uint32_t colours = 0;
    uint64_t total = 0;
    int32_t result = 0;
    for (uint32_t r = 0; r < recordCount && result == 0; ++r) {
        const TextRecordHead* rec = recordAt(def, r);
        if ((rec->flags & kHasFont) != 0) {
            fontId = rec->fontId;
            height = rec->height;
        }
        if ((rec->flags & kHasColour) != 0) {
            auto* block = static_cast<uint8_t*>(qva_cacheHandleData(cache, actor->auxHandle));
            const uint32_t room = block != nullptr ? qva_cacheHandleSize(cache, actor->auxHandle) : 0;
            if (static_cast<uint64_t>(colours + 1) * kColourStyleSize <= room) {
                auto* fill = reinterpret_cast<VisSolidFill*>(block + colours * kColourStyleSize);
                *fill = VisSolidFill{};
                fill->head.kind = kVisFillSolid;
                fill->colour = basic_types_cxformApply565(rec->colour, cx);
                const int32_t a = ((rec->alpha * cx->aMul) >> 8) + cx->aAdd;
                fill->alpha = static_cast<uint8_t>(a < 0 ? 0 : (a > 255 ? 255 : a));
            }
            ++colours;
        }
        if ((rec->flags & kHasX) != 0) {
            penX = rec->xOffset;
        }
        if ((rec->flags & kHasY) != 0) {
            penY = rec->yOffset;
        }
        const uint32_t count = rec->glyphCount;
        if (!moved) {
            // Only the colours change: the glyph edges stay where they are.
            for (uint32_t g = 0; g < count && glyph < glyphTotal; ++g, ++glyph) {
                auto* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
                if (records == nullptr) {
                    result = QVA_POOL_NO_MEMORY;
                    break;
                }
                total += qva_actorsPoolDrawingCountEdgeDefs(&records[glyph], &records[glyph].header) + 1;
            }
            continue;
        }
        const uint8_t* font = nullptr;
        if (fontId != 0 && count != 0) {
            fetchWithFont(pool, actor, fontId, &def, &font);
            if (def == nullptr) {
                QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
                result = QVA_POOL_NO_MEMORY;
                break;
            }
            rec = recordAt(def, r);
        }
        FontView f = viewFont(font);
        if (f.base != nullptr) {
            glyphMatrix = textMatrix;
            const int64_t scale = static_cast<int64_t>(height) * kHeightScale;
            glyphMatrix.a = scaleWord(textMatrix.a, scale);
            glyphMatrix.b = scaleWord(textMatrix.b, scale);
            glyphMatrix.c = scaleWord(textMatrix.c, scale);
            glyphMatrix.d = scaleWord(textMatrix.d, scale);
            if (f.type == QVA_CHAR_FONT3) {
                glyphMatrix.a = scaleWord(glyphMatrix.a, kFont3Scale);
                glyphMatrix.b = scaleWord(glyphMatrix.b, kFont3Scale);
                glyphMatrix.c = scaleWord(glyphMatrix.c, kFont3Scale);
                glyphMatrix.d = scaleWord(glyphMatrix.d, kFont3Scale);
            }
        }
        for (uint32_t g = 0; g < count && glyph < glyphTotal; ++g, ++glyph) {
            const TextGlyphEntry entry = glyphsOf(rec)[g];
            Matrix16 placed = glyphMatrix;
            placed.tx = clamp32(textMatrix.tx + ((penX * textMatrix.a + penY * textMatrix.c) >> 16));
            placed.ty = clamp32(textMatrix.ty + ((penX * textMatrix.b + penY * textMatrix.d) >> 16));
            penX += entry.advance;
            auto* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
            if (records == nullptr) {
                result = QVA_POOL_NO_MEMORY;
                break;
            }
            ShapeRenderRecord* sr = &records[glyph];
            sr->edgeCount = 0;
            sr->styleChangeCount = 0;
            sr->header.defCount = 0;
            if (f.base == nullptr || entry.index >= f.glyphCount) {
                total += 1;
                continue;
            }
            ByteStream* s = fontStream(pool, actor, f.base);
            const uint32_t at = fontGlyphAt(f, entry.index);
            uint32_t edges = 0;
            uint32_t changes = 0;
            const int32_t back = s != nullptr ? qva_streamTell(s) : 0;
            const bool measured = s != nullptr && qva_actorsPoolDrawingMeasureGlyph(pool, s, at, &edges, &changes);
            const uint64_t need =
                QVA_GLYPH_RUN_OFFSET + sizeof(EdgeRun) + qva_actorsPoolDrawingGlyphArea(edges, changes);
            if (measured && edges <= qva_actorsPoolDrawingGlyphEdgeRoom(sr) &&
                changes <= qva_actorsPoolDrawingGlyphChangeRoom(sr) && need <= UINT32_MAX) {
                if (need > buffer.size) {
                    qv_knlFree(pool->engine, buffer.data);
                    buffer.data = static_cast<uint8_t*>(qv_knlMalloc(pool->engine, static_cast<uint32_t>(need)));
                    buffer.size = buffer.data != nullptr ? static_cast<uint32_t>(need) : 0;
                    // The allocation may have purged the text or its font.
                    const bool ok = buffer.data != nullptr && fetchWithFont(pool, actor, fontId, &def, &font);
                    records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
                    if (!ok || records == nullptr) {
                        if (s != nullptr) {
                            qva_streamSeek(s, back, QVWA_SEEK_SET);
                        }
                        result =
                            buffer.data == nullptr || def == nullptr || records == nullptr ? QVA_POOL_NO_MEMORY : 0;
                        if (result == 0) {
                            // The font is gone for good: this record draws no further glyphs.
                            f = FontView{};
                            total += 1;
                            continue;
                        }
                        break;
                    }
                    rec = recordAt(def, r);
                    f = viewFont(font);
                    s = fontStream(pool, actor, f.base);
                    sr = &records[glyph];
                }
                qva_actorsPoolDrawingDecodeGlyph(actor, sr, s, at, &buffer, changes, &placed, true);
            }
            if (s != nullptr) {
                qva_streamSeek(s, back, QVWA_SEEK_SET);
            }
            total += qva_actorsPoolDrawingCountEdgeDefs(sr, &sr->header) + 1;
        }
    }
    qv_knlFree(pool->engine, buffer.data);
    if (result < 0) {
        return result;
    }
    if (!moved && (actor->flags & QVA_ACTOR_CXFORM) == 0) {
        qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
        return 0;
    }
    if (total > QVA_MAX_EDGE_DEFS) {
        return QVA_POOL_NO_MEMORY;
    }
    if (!moved) {
        qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    }
    qva_actorsPoolDrawingSetEmptyRect(&actor->worldBounds);
    auto* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
    if (records == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    if (qva_actorsPoolDrawingBuildEdges(pool, actor, &records, static_cast<uint32_t>(total), glyph, 0, QVA_EDGE_SHIFT) <
        0) {
        return QVA_POOL_NO_MEMORY;
    }
    def = qva_actorsPoolDrawingDefinition(pool, actor);
    if (def == nullptr) {
        QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
        return QVA_POOL_NO_MEMORY;
    }
    setLocalBounds(pool, actor, &reinterpret_cast<const TextDefinitionHead*>(def)->bounds);
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    return 0;
}
