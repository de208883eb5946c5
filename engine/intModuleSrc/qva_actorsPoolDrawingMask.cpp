// Masks made of several actors, and the hit areas of buttons.
//
// A sprite in clip-layer mode draws nothing: the filled areas of its descendants are united
// into one span table (its container table, kept in its auxiliary handle) that the draw pass
// pushes as the clip layer of the sprite. A button's hit-state characters are placed for a
// moment under a temporary mask container, prepared, turned into such a table and removed
// again; the table then becomes a 1-bit ButtonHitMask that pointer tracking reads.
//
// ButtonHitMask (cache handle): u32 first corner (x1 low 16 bits, y1 high), u32 second corner,
// u16 bytes per row = (x2 - x1 + 8) >> 3, u16 rows = y2 - y1 + 1, then the rows of bits, most
// significant bit first; a set bit is inside.
#include <algorithm>
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolDrawingSpans.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "qva_parserShape.h"
#include "qva_parserText.h"
#include "vis_types.h"

namespace {

constexpr uint32_t kWorkItems = 100;          // first size of a row builder's work buffer
constexpr uint32_t kMaxWorkItems = 1u << 20;  // crossings of one row beyond this are refused
constexpr uint32_t kGrowSpans = 100;          // a table short of room grows by this many spans
constexpr uint16_t kInvalidHandle = 0xFFFF;
constexpr uint8_t kHitTestState = 0x08;
constexpr uint32_t kTypeMorph2 = 339;
constexpr uint32_t kTempFlags = QVA_ACTOR_MATRIX | QVA_ACTOR_CLIP_DEPTH | QVA_ACTOR_INTERNAL;

struct Item {
    Actor* actor;
    uint32_t groups;  // 0: a rectangle item (its world bounds)
};

bool emptyRect(const Rect16& r)
{
    return r.x1 > r.x2 || r.y1 > r.y2;
}

bool isShape(uint32_t t)
{
    return t == QVA_CHAR_SHAPE || t == QVA_CHAR_SHAPE2 || t == QVA_CHAR_SHAPE3 || t == QVA_CHAR_SHAPE4;
}

bool validHandle(uint16_t h)
{
    return h != 0 && h != kInvalidHandle;
}

// Style groups of a shape-like actor whose render records and edge definitions exist, capped
// by what its render block can hold; 0 when it is no shape item.
uint32_t shapeGroups(ActorsPool* pool, Actor* a)
{
    if (a->renderHandle == 0 || a->edgeHandle == 0) {
        return 0;
    }
    const uint8_t* def = qva_actorsPoolDrawingDefinition(pool, a);
    if (def == nullptr) {
        return 0;
    }
    uint16_t type;
    std::memcpy(&type, def, sizeof type);
    uint32_t groups = 0;
    if (isShape(type) || a->hasDrawnShape != 0) {
        groups = reinterpret_cast<const ShapeDefinitionHead*>(def)->setCount;
    } else if (type == QVA_CHAR_MORPH || type == kTypeMorph2) {
        groups = 1;
    } else if (type == QVA_CHAR_TEXT || type == QVA_CHAR_TEXT2) {
        groups = reinterpret_cast<const TextDefinitionHead*>(def)->glyphTotal;
    }
    const uint32_t room = qva_cacheHandleSize(pool->cache, a->renderHandle) / sizeof(ShapeRenderRecord);
    return std::min(groups, room);
}

// Calls fn(records, group, defs, defCount) for every group of a shape item that has fills and
// definitions; the definitions of a group follow those of the groups before it and their
// sentinels. Stops at a count that would leave the actor's definitions.
template <typename Fn>
void forEachGroup(ActorsPool* pool, const Item& item, Fn fn)
{
    const ShapeRenderRecord* records =
        static_cast<const ShapeRenderRecord*>(qva_cacheHandleData(pool->cache, item.actor->renderHandle));
    const VisEdgeDef* defs = static_cast<const VisEdgeDef*>(qva_cacheHandleData(pool->cache, item.actor->edgeHandle));
    if (records == nullptr || defs == nullptr) {
        return;
    }
    uint32_t at = 0;
    for (uint32_t g = 0; g < item.groups; ++g) {
        const uint32_t n = records[g].header.defCount;
        if (n == 0) {
            continue;
        }
        if (static_cast<uint64_t>(at) + n + 1 > item.actor->edgeCapacity) {
            return;
        }
        if (records[g].hasFills != 0) {
            fn(records[g], defs + at, n);
        }
        at += n + 1;
    }
}

// Visits the descendants that make up a container's area: nested masks and actors without
// bounds are passed over with their subtrees; sprites and empty script clips are entered.
// Returns the number of items; writes them when `out` is not null.
uint32_t collectItems(ActorsPool* pool, Actor* container, Item* out)
{
    const bool hitArea = (container->flags & QVA_ACTOR_INTERNAL) != 0;
    uint32_t n = 0;
    Actor* a = container->firstChild;
    while (a != nullptr) {
        bool enter = false;
        if (a->clipDepth == 0 && !emptyRect(a->worldBounds)) {
            const uint32_t t = a->characterType;
            const bool emptyClip = a->characterId == 0 && a->createdByScript != 0 && a->hasDrawnShape == 0 &&
                                   a->ownDefinition == 0 && t != QVA_CHAR_EDIT_TEXT;
            if (t == QVA_CHAR_SPRITE || emptyClip) {
                enter = a->firstChild != nullptr;
            } else if (t == QVA_CHAR_EDIT_TEXT) {
                if (hitArea) {
                    if (out != nullptr) {
                        out[n] = {a, 0};
                    }
                    ++n;
                }
            } else {
                const uint32_t groups = shapeGroups(pool, a);
                if (groups != 0) {
                    if (out != nullptr) {
                        out[n] = {a, groups};
                    }
                    ++n;
                }
            }
        }
        if (enter) {
            a = a->firstChild;
            continue;
        }
        while (a != nullptr && a->next == nullptr) {
            a = a->parent;
            if (a == container) {
                a = nullptr;
            }
        }
        if (a != nullptr) {
            a = a->next;
        }
    }
    return n;
}

struct TableWriter {
    ActorsPool* pool;
    uint16_t* handle;
    uint64_t size;
    uint8_t* base;
};

// Moves the table into a block `extra` spans larger, keeping what was built.
bool growTable(TableWriter* w, uint32_t extra)
{
    const uint64_t size = w->size + static_cast<uint64_t>(extra) * sizeof(VisClipSpan);
    if (size > UINT32_MAX) {
        return false;
    }
    const uint16_t h = qva_cacheAllocHandle(w->pool->cache, static_cast<uint32_t>(size));
    if (h == 0) {
        return false;
    }
    uint8_t* base = static_cast<uint8_t*>(qva_cacheHandleData(w->pool->cache, h));
    std::memcpy(base, w->base, static_cast<size_t>(w->size));
    qva_cacheFreeHandle(w->pool->cache, *w->handle);
    *w->handle = h;
    w->base = base;
    w->size = size;
    return true;
}

}  // namespace

int32_t qva_actorsPoolDrawingBuildContainerSpans(ActorsPool* pool, Actor* container, uint8_t shift)
{
    const uint32_t changed = QVA_ACTOR_MATRIX | QVA_ACTOR_DESCENDANT_CHANGED;
    if ((container->flags & QVA_ACTOR_SPANS_VALID) != 0 && (container->flags & changed) == 0) {
        return 0;
    }
    container->flags |= QVA_ACTOR_SPANS_VALID;
    if (container->firstChild == nullptr) {
        QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
        return 0;
    }
    const uint32_t itemCount = collectItems(pool, container, nullptr);
    if (itemCount == 0) {
        // Nothing covers the container any more: a table kept from before would still let its
        // old area show through.
        if (container->auxHandle != 0) {
            qva_cacheFreeHandle(pool->cache, container->auxHandle);
            container->auxHandle = 0;
        }
        return 0;
    }
    // Until the table is whole it must not pass for current.
    container->flags &= ~static_cast<uint32_t>(QVA_ACTOR_SPANS_VALID);
    Item* items = static_cast<Item*>(qv_knlMalloc(pool->engine, itemCount * sizeof(Item)));
    if (items == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    collectItems(pool, container, items);
    // Bounds: the union of the items; room: one span per two crossings of every edge row,
    // and one per rectangle row.
    Rect16 bounds{QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
    uint64_t room = 0;
    for (uint32_t i = 0; i < itemCount; ++i) {
        const Rect16& b = items[i].actor->worldBounds;
        bounds.x1 = std::min(bounds.x1, b.x1);
        bounds.y1 = std::min(bounds.y1, b.y1);
        bounds.x2 = std::max(bounds.x2, b.x2);
        bounds.y2 = std::max(bounds.y2, b.y2);
        if (items[i].groups == 0) {
            room += static_cast<uint64_t>(static_cast<int64_t>(b.y2) - b.y1 + 1);
            continue;
        }
        uint64_t rows = 0;
        forEachGroup(pool, items[i], [&](const ShapeRenderRecord&, const VisEdgeDef* defs, uint32_t n) {
            for (uint32_t k = 0; k < n; ++k) {
                const int64_t top = defs[k].yTop >> shift;
                const int64_t bottom = defs[k].yBottom >> shift;
                rows += bottom >= top ? static_cast<uint64_t>(bottom - top + 1) : 0;
            }
        });
        room += rows / 2;
    }
    const uint64_t rowCount = static_cast<uint64_t>(static_cast<int64_t>(bounds.y2) - bounds.y1 + 1);
    const uint64_t headBytes = sizeof(VisClipSpans) + rowCount * 2 * sizeof(uint32_t);
    const uint64_t size = headBytes + room * sizeof(VisClipSpan);
    ResourceCache* cache = pool->cache;
    if (size > UINT32_MAX) {
        qv_knlFree(pool->engine, items);
        return QVA_POOL_NO_MEMORY;
    }
    if (container->auxHandle != 0 && qva_cacheHandleSize(cache, container->auxHandle) < size) {
        qva_cacheFreeHandle(cache, container->auxHandle);
        container->auxHandle = 0;
    }
    if (container->auxHandle == 0) {
        container->auxHandle = qva_cacheAllocHandle(cache, static_cast<uint32_t>(size));
    }
    uint32_t workItems = kWorkItems;
    SpanCrossing* work = static_cast<SpanCrossing*>(qv_knlMalloc(pool->engine, workItems * sizeof(SpanCrossing)));
    if (container->auxHandle == 0 || work == nullptr) {
        qv_knlFree(pool->engine, work);
        qv_knlFree(pool->engine, items);
        return QVA_POOL_NO_MEMORY;
    }
    TableWriter w{pool, &container->auxHandle, qva_cacheHandleSize(cache, container->auxHandle),
                  static_cast<uint8_t*>(qva_cacheHandleData(cache, container->auxHandle))};
    VisClipSpans* head = reinterpret_cast<VisClipSpans*>(w.base);
    head->bounds = bounds;
    head->countsOffset = sizeof(VisClipSpans);
    head->rowOffsetsOffset = static_cast<uint32_t>(sizeof(VisClipSpans) + rowCount * sizeof(uint32_t));
    uint64_t at = headBytes;
    int32_t result = 0;
    for (uint64_t r = 0; r < rowCount && result == 0; ++r) {
        const int32_t row = static_cast<int32_t>(bounds.y1 + static_cast<int64_t>(r));
        uint32_t count = 0;
        // Runs one row builder until it fits, doubling the work buffer or growing the table.
        auto build = [&](auto call) {
            for (;;) {
                VisClipSpan* spans = reinterpret_cast<VisClipSpan*>(w.base + at);
                const uint32_t spanRoom = static_cast<uint32_t>((w.size - at) / sizeof(VisClipSpan));
                const int32_t rr = call(spans, spanRoom);
                if (rr != QVA_ROW_WORK_SHORT && rr != QVA_ROW_ROOM_SHORT) {
                    return true;
                }
                if (rr == QVA_ROW_WORK_SHORT) {
                    if (workItems >= kMaxWorkItems) {
                        return false;
                    }
                    workItems *= 2;
                    qv_knlFree(pool->engine, work);
                    work = static_cast<SpanCrossing*>(qv_knlMalloc(pool->engine, workItems * sizeof(SpanCrossing)));
                    if (work == nullptr) {
                        return false;
                    }
                } else if (!growTable(&w, kGrowSpans)) {
                    return false;
                }
            }
        };
        for (uint32_t i = 0; i < itemCount && result == 0; ++i) {
            const Item& item = items[i];
            if (item.groups == 0) {
                const Rect16 rect = item.actor->worldBounds;
                if (!build([&](VisClipSpan* spans, uint32_t spanRoom) {
                        return qva_actorsPoolDrawingMergeRectSpan(&rect, row, spans, &count, work, spanRoom);
                    })) {
                    result = QVA_POOL_NO_MEMORY;
                }
                continue;
            }
            forEachGroup(pool, item, [&](const ShapeRenderRecord& rec, const VisEdgeDef* defs, uint32_t n) {
                if (result != 0 || row < rec.header.minY || row > rec.header.maxY) {
                    return;
                }
                if (!build([&](VisClipSpan* spans, uint32_t spanRoom) {
                        return qva_actorsPoolDrawingRowSpans(defs, n, shift, row, spans, &count, work, workItems,
                                                             spanRoom);
                    })) {
                    result = QVA_POOL_NO_MEMORY;
                }
            });
        }
        uint32_t* counts = reinterpret_cast<uint32_t*>(w.base + sizeof(VisClipSpans));
        uint32_t* offsets = reinterpret_cast<uint32_t*>(w.base + sizeof(VisClipSpans) + rowCount * sizeof(uint32_t));
        counts[r] = count;
        offsets[r] = static_cast<uint32_t>(at);
        at += static_cast<uint64_t>(count) * sizeof(VisClipSpan);
    }
    qv_knlFree(pool->engine, work);
    qv_knlFree(pool->engine, items);
    if (result == 0) {
        container->flags |= QVA_ACTOR_SPANS_VALID;
    }
    return result;
}

int32_t qva_actorsPoolDrawingBuildHitMask(ActorsPool* pool, Actor* button, const VisClipSpans* clipSpans,
                                          uint8_t clipped)
{
    if (!validHandle(button->buttonHitHandle)) {
        return 0;
    }
    ResourceCache* cache = pool->cache;
    const VisClipSpans* hitTable = static_cast<const VisClipSpans*>(qva_cacheHandleData(cache, button->buttonHitHandle));
    if (hitTable == nullptr) {
        return 0;
    }
    VisClipSpans* intersection = nullptr;
    const VisClipSpans* table = hitTable;
    if (clipped != 0) {
        intersection = qva_actorsPoolDrawingIntersectSpans(pool, clipSpans, hitTable);
        if (intersection == nullptr) {
            return QVA_POOL_NO_MEMORY;
        }
        table = intersection;
    } else if (button->newHitArea == 0) {
        return 0;
    }
    button->newHitArea = 0;
    if (validHandle(button->hitMaskHandle)) {
        qva_cacheFreeHandle(cache, button->hitMaskHandle);
    }
    button->hitMaskHandle = 0;
    int32_t result = 0;
    const Rect16 b = table->bounds;
    if (b.x2 > b.x1 && b.y2 > b.y1) {
        const uint32_t width = static_cast<uint32_t>(b.x2 - b.x1);
        const uint32_t bytesPerRow = (width + 8) >> 3;
        const uint32_t rows = static_cast<uint32_t>(b.y2 - b.y1 + 1);
        const uint32_t size = sizeof(ButtonHitMask) + bytesPerRow * rows;
        const uint16_t h = qva_cacheAllocHandle(cache, size);
        if (h == 0) {
            result = QVA_POOL_NO_MEMORY;
        } else {
            button->hitMaskHandle = h;
            uint8_t* base = static_cast<uint8_t*>(qva_cacheHandleData(cache, h));
            ButtonHitMask head{qva_actorsPoolDrawingCorner(b.x1, b.y1), qva_actorsPoolDrawingCorner(b.x2, b.y2),
                               static_cast<uint16_t>(bytesPerRow), static_cast<uint16_t>(rows)};
            std::memcpy(base, &head, sizeof head);
            uint8_t* bits = base + sizeof(ButtonHitMask);
            const uint8_t* tb = reinterpret_cast<const uint8_t*>(table);
            for (uint32_t r = 0; r < rows && table->rowOffsetsOffset != 0; ++r) {
                uint32_t count;
                uint32_t offset;
                std::memcpy(&count, tb + table->countsOffset + r * sizeof(uint32_t), sizeof count);
                std::memcpy(&offset, tb + table->rowOffsetsOffset + r * sizeof(uint32_t), sizeof offset);
                const VisClipSpan* spans = reinterpret_cast<const VisClipSpan*>(tb + offset);
                uint8_t* line = bits + r * bytesPerRow;
                for (uint32_t k = 0; k < count; ++k) {
                    // Spans may reach past the table's bounds (their ends are not clamped when
                    // they are built): only the bits of the mask's own columns are set.
                    const int32_t start = std::max<int32_t>((spans[k].x0 >> 8) - b.x1, 0);
                    const int32_t end = std::min<int32_t>((spans[k].x1 >> 8) - b.x1, static_cast<int32_t>(width));
                    if (start > end) {
                        continue;
                    }
                    const uint8_t startMask = static_cast<uint8_t>(0xFF >> (start & 7));
                    const uint8_t endMask = static_cast<uint8_t>(0xFF << (7 - (end & 7)));
                    const int32_t first = start >> 3;
                    const int32_t last = end >> 3;
                    if (first == last) {
                        line[first] |= static_cast<uint8_t>(startMask & endMask);
                        continue;
                    }
                    line[first] |= startMask;
                    for (int32_t x = first + 1; x < last; ++x) {
                        line[x] = 0xFF;
                    }
                    line[last] |= endMask;
                }
            }
        }
    }
    if (intersection != nullptr) {
        qv_knlFree(pool->engine, intersection);
    }
    return result;
}

int32_t qva_actorsPoolDrawingPrepareButtonHitArea(ActorsPool* pool, Actor* button)
{
    if ((button->flags & QVA_ACTOR_MATRIX) == 0) {
        return 0;
    }
    // A button among another button's hit-area temporaries adds nothing to that area (its
    // container's spans skip buttons) and is gone once the area is built, so it gets no hit
    // area of its own. Preparing one anyway would recurse through every button whose hit
    // state holds a button, without end when that leads back to the first.
    if ((button->flags & QVA_ACTOR_INTERNAL) != 0) {
        return 0;
    }
    ResourceCache* cache = pool->cache;
    if (validHandle(button->buttonHitHandle)) {
        qva_cacheFreeHandle(cache, button->buttonHitHandle);
    }
    button->buttonHitHandle = 0;
    // The mask was made from the table just freed: keeping it would leave the button hit at
    // its old place when the moved button makes no new table.
    if (validHandle(button->hitMaskHandle)) {
        qva_cacheFreeHandle(cache, button->hitMaskHandle);
    }
    button->hitMaskHandle = 0;
    button->newHitArea = 0;

    Actor temp;
    std::memset(static_cast<void*>(&temp), 0, sizeof temp);
    temp.matrix = button->worldMatrix;
    temp.flags = kTempFlags;
    temp.clipDepth = 1;
    temp.slot = button->slot;
    ActorImage image = temp;
    image.clipDepth = 0;
    image.worldBounds = {QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
    image.scriptSeq = 0xFFFFFFFFu;

    uint8_t savedSilent = 0;
    if (pool->parser != nullptr) {
        savedSilent = pool->parser->skipActions;
        pool->parser->skipActions = 1;
    }
    Actor* savedParent = pool->currentParent;
    pool->currentParent = &temp;
    int32_t result = 0;
    const uint8_t* definition =
        static_cast<const uint8_t*>(qva_cacheGetCharacter(cache, button->characterId, button->slot, pool->parser));
    const uint16_t count = definition != nullptr ? qva_actorsPoolRead16(definition + QVA_BUTTON_COUNT_FIELD) : 0;
    for (uint16_t i = 0; i < count && definition != nullptr; ++i) {
        ButtonRecord record;
        std::memcpy(&record, definition + QVA_BUTTON_RECORDS_FIELD + i * sizeof(ButtonRecord), sizeof record);
        if ((record.stateFlags & kHitTestState) == 0) {
            continue;
        }
        ActorImage placed = image;
        placed.characterId = record.characterId;
        placed.depth = record.depth;
        placed.matrix = record.matrix;
        placed.slot = button->slot;
        // A record naming a character the movie never defines adds nothing to the area (it
        // is no shortage of memory: failing would stop the movie).
        if (qva_actorsPoolPlacementRefused(pool, &placed, QVA_PLACE_STATE_CHILD) != 0 ||
            qva_cacheIsDefined(cache, record.characterId, button->slot) == 0) {
            continue;
        }
        if (qva_cacheGetCharacter(cache, record.characterId, button->slot, pool->parser) == nullptr) {
            result = QVA_POOL_NO_MEMORY;
            break;
        }
        qva_cachePinCharacter(cache, record.characterId, button->slot, 1);
        if (qva_actorsPoolPlaceActor(pool, &placed, QVA_PLACE_STATE_CHILD) == nullptr) {
            result = QVA_POOL_NO_MEMORY;
            break;
        }
        // Placing may have purged the button's definition.
        definition =
            static_cast<const uint8_t*>(qva_cacheGetCharacter(cache, button->characterId, button->slot, pool->parser));
    }
    pool->currentParent = savedParent;
    if (pool->parser != nullptr) {
        pool->parser->skipActions = savedSilent;
    }

    if (result == 0 && temp.firstChild != nullptr) {
        // The temporary children are prepared in screen space, but nothing of them is drawn:
        // the dirty rectangles they add are taken back.
        Rect16 savedRects[QVA_DIRTY_MAX];
        std::memcpy(savedRects, pool->dirtyRects, sizeof savedRects);
        const uint8_t savedCount = pool->dirtyCount;
        const uint8_t savedFull = pool->fullRedraw;
        result = qva_actorsPoolDrawingMakeRendering(pool, &temp, 0);
        if (result >= 0) {
            result = qva_actorsPoolDrawingBuildContainerSpans(pool, &temp, QVA_EDGE_SHIFT);
        }
        qva_actorsPoolDestroyTree(pool, temp.firstChild);
        std::memcpy(pool->dirtyRects, savedRects, sizeof savedRects);
        pool->dirtyCount = savedCount;
        pool->fullRedraw = savedFull;
    } else {
        qva_actorsPoolDestroyTree(pool, temp.firstChild);
    }
    // Every hit-state character was pinned before its placement; a failed one was not.
    definition =
        static_cast<const uint8_t*>(qva_cacheGetCharacter(cache, button->characterId, button->slot, pool->parser));
    const uint16_t unpin = definition != nullptr ? qva_actorsPoolRead16(definition + QVA_BUTTON_COUNT_FIELD) : 0;
    for (uint16_t i = 0; i < unpin; ++i) {
        ButtonRecord record;
        std::memcpy(&record, definition + QVA_BUTTON_RECORDS_FIELD + i * sizeof(ButtonRecord), sizeof record);
        if ((record.stateFlags & kHitTestState) != 0 && qva_cacheIsLoaded(cache, record.characterId, button->slot) != 0) {
            qva_cachePinCharacter(cache, record.characterId, button->slot, 0);
        }
    }
    if (result < 0) {
        if (temp.auxHandle != 0) {
            qva_cacheFreeHandle(cache, temp.auxHandle);
        }
        return result;
    }
    if (temp.auxHandle != 0) {
        button->buttonHitHandle = temp.auxHandle;
        button->newHitArea = 1;
    }
    return qva_actorsPoolDrawingBuildHitMask(pool, button, nullptr, 0);
}

int32_t qva_actorsPoolDrawingPrepareMaskText(ActorsPool* pool, Actor* actor, const void* textDefinition)
{
    // The glyphs are laid out and their edges built as for drawn text. That preparation keeps
    // the colour styles in the auxiliary handle, where a mask keeps its span table: the table
    // is set aside and the colours go to a block too small to hold any, freed at once.
    constexpr uint32_t kNoColours = 4;
    ResourceCache* cache = pool->cache;
    const uint16_t table = actor->auxHandle;
    actor->auxHandle = qva_cacheAllocHandle(cache, kNoColours);
    if (actor->auxHandle == 0) {
        actor->auxHandle = table;
        return QVA_POOL_NO_MEMORY;
    }
    // The allocation may have purged the definition.
    const void* def = qva_actorsPoolDrawingDefinition(pool, actor);
    int32_t result = def != nullptr ? qva_actorsPoolDrawingPrepareStaticText(pool, actor, def) : 0;
    qva_cacheFreeHandle(cache, actor->auxHandle);
    actor->auxHandle = table;
    (void)textDefinition;
    if (result < 0 || actor->clipDepth == 0 || actor->renderHandle == 0) {
        return result;
    }
    const auto* text = reinterpret_cast<const TextDefinitionHead*>(qva_actorsPoolDrawingDefinition(pool, actor));
    auto* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
    if (text == nullptr || records == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    const uint32_t room = qva_cacheHandleSize(cache, actor->renderHandle) / sizeof(ShapeRenderRecord);
    return qva_actorsPoolDrawingBuildSpanTable(pool, actor, records, std::min(text->glyphTotal, room), QVA_EDGE_SHIFT);
}
