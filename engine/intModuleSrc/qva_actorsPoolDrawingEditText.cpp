// Edit-text fields in the drawing pass: the per-walk preparation of device-font fields, the
// synchronisation of a field's displayed text with its variable, script text or initial text,
// and the displayed text itself.
//
// Displayed text (textHandle): u32 length, the text bytes as the field received them (UTF-8
// from SWF 6, 8-bit before; HTML source for HTML fields), a zero byte. A device field's layout
// (renderHandle) is a FieldLayout holding its lines, the paragraphs they point into and a copy
// of its geometry. A field whose text and transform did not change costs one comparison.
#include <cstring>

#include "qv_assert.h"
#include "qv_font.h"
#include "qv_fontField.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptText.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolDrawingGlyphs.h"
#include "qva_actorsPoolInternal.h"
#include "qva_actorsPoolText.h"
#include "qva_cache.h"
#include "qva_parserText.h"

namespace {

constexpr int32_t kLineNoSelection = 10518;
constexpr int32_t kLineSyncNoSelection = 11641;
// A displayed-text block starts with this 32-bit length; the extra byte is the terminating zero,
// so a 5-byte text needs a 10-byte handle.
constexpr uint32_t kLengthBytes = 4;
constexpr uint32_t kHandleExtra = kLengthBytes + 1;
// Slots of at least this version count field text as UTF-8 characters; older slots count 8-bit
// characters.
constexpr uint8_t kSixteenBitVersion = 6;
// Passed to qv_scriptOnTextFieldEvent when a layout changes maxscroll or maxhscroll.
constexpr int32_t kEventOnScroller = 1;
// Only these three autoSize values move the horizontal edges; any nonzero autoSize also sets the
// height to the text.
constexpr uint8_t kAutoLeft = 1;
constexpr uint8_t kAutoRight = 2;
constexpr uint8_t kAutoCenter = 3;
// Sync modes: 0 redisplays, kSyncMeasure and kSyncClamp run as measuring passes that put the
// previous displayed text back afterwards.
constexpr int32_t kSyncMeasure = 1;
constexpr int32_t kSyncClamp = 2;

EditTextDefinition* editOf(uint8_t* definition)
{
    return reinterpret_cast<EditTextDefinition*>(definition);
}

// A missing handle or unloaded block counts as changed text, so the caller lays the field out
// again; the length test comes first, so memcmp never reads past the stored bytes (stored "abc"
// against "abcd" fails on length alone).
bool sameText(ActorsPool* pool, const Actor* actor, const char* text)
{
    if (actor->textHandle == 0) {
        return false;
    }
    const auto* block = static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, actor->textHandle));
    if (block == nullptr) {
        return false;
    }
    uint32_t length = 0;
    std::memcpy(&length, block, sizeof length);
    return length == std::strlen(text) && std::memcmp(block + kLengthBytes, text, length) == 0;
}

// A new displayed-text handle holding a copy of the text; 0 when out of memory.
uint16_t newDisplayedText(ActorsPool* pool, const char* text)
{
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    // length + 5 bytes: the length prefix, the text and its zero, which the memcpy below copies
    // along with the text.
    const uint16_t h = qva_cacheAllocHandle(pool->cache, length + kHandleExtra);
    auto* block = h != 0 ? static_cast<uint8_t*>(qva_cacheHandleData(pool->cache, h)) : nullptr;
    if (block == nullptr) {
        return 0;
    }
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + kLengthBytes, text, length + 1);
    return h;
}

// Keeps a field's cache definition in memory while the preparation allocates: any allocation
// may purge parsed definitions. Private copies live in the actor's own handles.
struct DefinitionPin {
    ActorsPool* pool;
    uint16_t id;
    uint8_t slot;
    // Pins only a definition that comes from the cache and is loaded there; an actor with its own
    // or private-copy handle keeps nothing pinned. The slot is taken from the actor so the
    // destructor unpins the same entry.
    DefinitionPin(ActorsPool* p, Actor* actor, const uint8_t* definition) : pool(p), id(0), slot(actor->slot)
    {
        const bool own = (actor->ownDefinition != 0 && actor->ownDefinitionHandle != 0) ||
                         (actor->hasPrivateCopy != 0 && actor->privateCopyHandle != 0);
        if (!own && actor->characterId != 0 && definition != nullptr &&
            qva_cacheIsLoaded(p->cache, actor->characterId, slot) != 0) {
            id = actor->characterId;
            qva_cachePinCharacter(p->cache, id, slot, 1);
        }
    }
    ~DefinitionPin()
    {
        // Copying is deleted, so each pin is released exactly once.
        if (id != 0) {
            qva_cachePinCharacter(pool->cache, id, slot, 0);
        }
    }
    DefinitionPin(const DefinitionPin&) = delete;
    DefinitionPin& operator=(const DefinitionPin&) = delete;
};

// The field's text, owned or not; the empty text when it has none.
struct FieldText {
    ActorsPool* pool;
    char* text;
    uint8_t allocated;
    FieldText(ActorsPool* p, Actor* actor, const uint8_t* definition) : pool(p), text(nullptr), allocated(0)
    {
        int32_t length = 0;
        // qv_fontGetFieldText reports through `allocated` whether the text is a new block; only
        // then does the destructor free it.
        text = qv_fontGetFieldText(p, actor, definition, &length, &allocated);
    }
    ~FieldText()
    {
        if (allocated != 0) {
            qv_knlFree(pool->engine, text);
        }
    }
    // Never null, so callers may read text[0] and pass it to strlen.
    const char* get() const { return text != nullptr ? text : ""; }
    FieldText(const FieldText&) = delete;
    FieldText& operator=(const FieldText&) = delete;
};

const Matrix16* localMatrix(ActorsPool* pool, const Actor* actor)
{
    // A transform set by script lives in the property cache and takes precedence; when that block
    // is not loaded the placed matrix is used.
    if (actor->scriptTransform != 0 && actor->propertyHandle != 0) {
        const auto* pc = static_cast<const PropertyCache*>(qva_cacheHandleData(pool->cache, actor->propertyHandle));
        if (pc != nullptr) {
            return &pc->matrix;
        }
    }
    return &actor->matrix;
}

// Local bounds, the definition-rectangle copy and the world bounds from a rectangle of the
// field's own space.
void boundsFrom(ActorsPool* pool, Actor* actor, const Rect16& rect)
{
    // Local bounds go through the local matrix, world bounds through the composed world matrix,
    // both from the same own-space rectangle.
    basic_types_matrixTransformRect(localMatrix(pool, actor), &rect, &actor->bounds);
    actor->ownBounds = rect;
    basic_types_matrixTransformRect(&actor->worldMatrix, &rect, &actor->worldBounds);
}

int32_t absOf(int32_t v)
{
    // INT32_MIN has no positive counterpart, so it saturates to INT32_MAX instead of overflowing.
    return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
}

// Grows or shrinks the world box to the laid-out text (autoSize), then carries the new box back
// into the field's own space and its ancestors' bounds.
void autoSizeBox(ActorsPool* pool, Actor* actor, uint8_t autoSize, bool wordWrap, const FieldGeometry& g)
{
    // The new box is first set in world space. Example: kAutoLeft, x1 100, width 50 gives x2 149;
    // kAutoCenter with an old box 100..199 and width 60 gives difference 40, x1 120, x2 179.
    const Rect16 before = actor->worldBounds;
    Rect16 world = before;
    const int32_t width = g.textWidth + g.leftInset + g.rightInset;
    if (!wordWrap) {
        if (autoSize == kAutoLeft) {
            world.x2 = static_cast<int16_t>(world.x1 + width - 1);
        } else if (autoSize == kAutoRight) {
            world.x1 = static_cast<int16_t>(world.x2 - width + 1);
        } else if (autoSize == kAutoCenter) {
            const int32_t difference = (before.x2 - before.x1 + 1) - width;
            world.x1 = static_cast<int16_t>(before.x1 + (difference >> 1));
            world.x2 = static_cast<int16_t>(world.x1 + width - 1);
        }
    }
    // The height always follows the text, with or without word wrap and whatever the autoSize
    // value.
    world.y2 = static_cast<int16_t>(world.y1 + g.topInset + g.bottomInset + g.textHeight - 1);

    Matrix16 inverse;
    // The world box goes back through the inverse world matrix only to measure its own-space width
    // and height; the edges themselves are then moved on the field's previous own-space rectangle.
    basic_types_matrixInvert(&inverse, &actor->worldMatrix);
    Rect16 own;
    basic_types_matrixTransformRect(&inverse, &world, &own);
    const int32_t ownWidth = own.x2 - own.x1;
    const int32_t ownHeight = own.y2 - own.y1;
    Rect16 rect = actor->ownBounds;
    if (!wordWrap) {
        if (autoSize == kAutoLeft) {
            rect.x2 = static_cast<int16_t>(rect.x1 + ownWidth);
        } else if (autoSize == kAutoRight) {
            rect.x1 = static_cast<int16_t>(rect.x2 - ownWidth);
        } else if (autoSize == kAutoCenter) {
            // The own-space change is split half to each side, so the rectangle grows or shrinks
            // about its middle.
            const int32_t change = ownWidth - (rect.x2 - rect.x1);
            rect.x1 = static_cast<int16_t>(rect.x1 - change / 2);
            rect.x2 = static_cast<int16_t>(rect.x2 + change / 2);
        }
    }
    rect.y2 = static_cast<int16_t>(rect.y1 + ownHeight);
    basic_types_matrixTransformRect(localMatrix(pool, actor), &rect, &actor->bounds);
    actor->ownBounds = rect;
    actor->worldBounds = world;

    // When the left edge moved under a script transform, the stored x follows it: the world delta
    // is scaled by 65536 over |a| (with a of 65536, a shift of -10 moves x by -10); a zero scale
    // leaves x alone.
    if (actor->scriptTransform != 0 && actor->propertyHandle != 0 && world.x1 != before.x1) {
        auto* pc = static_cast<PropertyCache*>(qva_cacheHandleData(pool->cache, actor->propertyHandle));
        const int32_t absA = absOf(actor->worldMatrix.a);
        if (pc != nullptr && absA != 0) {
            pc->x += static_cast<double>(world.x1 - before.x1) * 65536.0 / absA;
        }
    }
    // Each ancestor recomputes its children's bounds, innermost first, since a grown field can
    // enlarge every enclosing box.
    for (Actor* a = actor->parent; a != nullptr; a = a->parent) {
        qva_actorsPoolChildrenBounds(pool, a);
    }
    qva_actorsPoolChildrenBounds(pool, nullptr);
}

void clampScrolls(EditTextDefinition* d)
{
    // Only lowers the scroll values; values at or below the maxima are left as they are.
    if (d->scroll > d->maxscroll) {
        d->scroll = d->maxscroll;
    }
    if (d->hscroll > d->maxhscroll) {
        d->hscroll = d->maxhscroll;
    }
}

void freeHandle(ActorsPool* pool, uint16_t* handle)
{
    // Zeroing the handle makes a second call a no-op.
    if (*handle != 0) {
        qva_cacheFreeHandle(pool->cache, *handle);
        *handle = 0;
    }
}

}  // namespace

// Counts characters (UTF-8 from version 6, bytes before); an HTML field is counted on its text
// with the tags stripped, and the stripped copy is freed only when the strip allocated it. Null
// inputs or a failed strip give 0.
int32_t qva_actorsPoolFieldCharCount(ActorsPool* pool, Actor* actor, const uint8_t* definition, const char* text)
{
    if (pool == nullptr || actor == nullptr || text == nullptr) {
        return 0;
    }
    const bool sixteen = qva_cacheSlotVersion(pool->cache, actor->slot) >= kSixteenBitVersion;
    const bool html = definition != nullptr &&
                      (reinterpret_cast<const EditTextDefinition*>(definition)->flags & QV_EDIT_HTML) != 0;
    if (!html) {
        return basic_types_strCharCount(text, sixteen ? 1 : 0);
    }
    uint8_t allocated = 0;
    char* plain = qva_actorsPoolDrawingStripHtml(pool, definition, text, &allocated);
    const int32_t n = plain != nullptr ? basic_types_strCharCount(plain, sixteen ? 1 : 0) : 0;
    if (allocated != 0) {
        qv_knlFree(pool->engine, plain);
    }
    return n;
}

void qva_actorsPoolDrawingDropFieldRecords(ActorsPool* pool, Actor* actor)
{
    if (pool == nullptr || actor == nullptr) {
        return;
    }
    // The layout owns heap blocks of its own, so they are released through the font code before
    // the handle that holds them.
    if (actor->renderHandle != 0 && actor->fieldLayout != 0) {
        if (void* layout = qva_cacheHandleData(pool->cache, actor->renderHandle)) {
            qv_fontFreeFieldLayout(pool->engine, layout);
        }
    }
    actor->fieldLayout = 0;
    freeHandle(pool, &actor->renderHandle);
    freeHandle(pool, &actor->auxHandle);
    freeHandle(pool, &actor->edgeHandle);
    // The edge capacity belongs to the freed edge handle and must read 0 with it.
    actor->edgeCapacity = 0;
}

uint16_t qva_actorsPoolDrawingSetDisplayedText(ActorsPool* pool, Actor* actor, const char* text)
{
    if (pool == nullptr || actor == nullptr) {
        return 0;
    }
    // The new handle is allocated before the old one is freed, so on failure (0) the field keeps
    // its previous text.
    const uint16_t h = newDisplayedText(pool, text != nullptr ? text : "");
    if (h == 0) {
        return 0;
    }
    freeHandle(pool, &actor->textHandle);
    actor->textHandle = h;
    return h;
}

int32_t qva_actorsPoolDrawingPrepareDeviceText(ActorsPool* pool, Actor* actor, uint8_t* definition)
{
    if (pool == nullptr || actor == nullptr || definition == nullptr) {
        return 0;
    }
    if (actor->selection == nullptr) {
        QV_ASSERT(QVA_DRAWING_MODULE, kLineNoSelection);
        return 0;
    }
    // The pin must be in place before FieldText and every allocation below, any of which may purge
    // parsed definitions.
    DefinitionPin pin(pool, actor, definition);
    EditTextDefinition* d = editOf(definition);
    FieldText field(pool, actor, definition);
    const char* text = field.get();

    // 3. Unchanged text and transform: at most a colour change to show.
    if ((actor->flags & QVA_ACTOR_MATRIX) == 0 && sameText(pool, actor, text)) {
        // Colour only: the old and the new area are both marked dirty around the bounds
        // recomputation, and the layout's work buffer is dropped while its lines and geometry
        // stay.
        if ((actor->flags & QVA_ACTOR_CXFORM) != 0) {
            qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
            // An auto-sized field keeps its grown rectangle, which the definition does not know.
            const Rect16 rect = actor->renderHandle != 0 ? actor->ownBounds : d->bounds;
            boundsFrom(pool, actor, rect);
            qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
            if (actor->renderHandle != 0 && actor->fieldLayout != 0) {
                auto* layout = static_cast<FieldLayout*>(qva_cacheHandleData(pool->cache, actor->renderHandle));
                if (layout != nullptr) {
                    qv_knlFree(pool->engine, layout->workBuffer);
                    layout->workBuffer = nullptr;
                }
            }
        }
        return 0;
    }

    // 4. A new displayed text bounds the selection.
    if (!sameText(pool, actor, text)) {
        if (qva_actorsPoolDrawingSetDisplayedText(pool, actor, text) == 0) {
            return QVA_POOL_NO_MEMORY;
        }
        const int32_t count = qva_actorsPoolFieldCharCount(pool, actor, definition, text);
        if (actor->selection->start > count) {
            actor->selection->start = count;
        }
        if (actor->selection->end > count) {
            actor->selection->end = count;
        }
    }

    // 5. Bounds from the definition rectangle.
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    boundsFrom(pool, actor, d->bounds);
    // Kept so the scroll maxima after the layout can be compared with the values before it.
    const int32_t oldMaxScroll = d->maxscroll;
    const int32_t oldMaxHScroll = d->maxhscroll;

    // 6. autoSize.
    FieldGeometry geometry{};
    HtmlParagraph* paragraphs = nullptr;
    // A measuring layout for autoSize only: its lines and paragraphs are freed at once; an empty
    // text keeps the current box.
    if (d->autoSize != 0 && text[0] != '\0') {
        TextLine* lines = qv_fontPrepareField(pool, actor, definition, text, &paragraphs, &geometry, 1);
        if (lines != nullptr) {
            autoSizeBox(pool, actor, d->autoSize, (d->flags & QV_EDIT_WORD_WRAP) != 0, geometry);
        }
        qv_fontFreeLines(pool->engine, lines);
        qv_fontFreeParagraphs(pool->engine, paragraphs);
        paragraphs = nullptr;
    }

    // 7. The world box.
    d->worldWidth = static_cast<int16_t>(actor->worldBounds.x2 - actor->worldBounds.x1);
    d->worldHeight = static_cast<int16_t>(actor->worldBounds.y2 - actor->worldBounds.y1);

    // 8. The layout.
    TextLine* lines = qv_fontPrepareField(pool, actor, definition, text, &paragraphs, &geometry, 1);
    // A failed layout of a nonempty text without border or background returns with the old layout
    // record still in place; an empty text carries on with no lines so its box can still be drawn.
    if (lines == nullptr && text[0] != '\0') {
        qv_fontFreeParagraphs(pool->engine, paragraphs);
        paragraphs = nullptr;
        if (d->border == 0 && d->background == 0) {
            return 0;
        }
    }

    // 9. Scroll values and onScroller.
    if ((actor->flags & QVA_ACTOR_INTERNAL) == 0) {
        clampScrolls(d);
        d->textWidth = geometry.textWidth;
        d->textHeight = geometry.textHeight;
        if (d->maxscroll != oldMaxScroll || d->maxhscroll != oldMaxHScroll) {
            ScriptEngineContext* engine = qva_actorsPoolScript(pool);
            // When the handler returns 0, the new layout is discarded and the field keeps its old
            // layout record.
            if (engine != nullptr && qv_scriptOnTextFieldEvent(engine, actor, kEventOnScroller) == 0) {
                qv_fontFreeLines(pool->engine, lines);
                qv_fontFreeParagraphs(pool->engine, paragraphs);
                // Without a displayed text the next walk lays the field out again.
                freeHandle(pool, &actor->textHandle);
                return 0;
            }
        }
    }

    // 10. The new layout record replaces the old one.
    const uint16_t h = qva_cacheAllocHandle(pool->cache, sizeof(FieldLayout));
    auto* layout = h != 0 ? static_cast<FieldLayout*>(qva_cacheHandleData(pool->cache, h)) : nullptr;
    auto* copy = layout != nullptr ? static_cast<FieldGeometry*>(qv_knlMalloc(pool->engine, sizeof(FieldGeometry)))
                                   : nullptr;
    // On any failure here the lines, paragraphs and displayed text are all released, so the next
    // walk starts this field over.
    if (copy == nullptr) {
        if (h != 0) {
            qva_cacheFreeHandle(pool->cache, h);
        }
        qv_fontFreeLines(pool->engine, lines);
        qv_fontFreeParagraphs(pool->engine, paragraphs);
        freeHandle(pool, &actor->textHandle);
        return QVA_POOL_NO_MEMORY;
    }
    *copy = geometry;
    layout->lines = lines;
    layout->paragraphs = paragraphs;
    layout->geometry = copy;
    layout->workBuffer = nullptr;
    // The old records go only after the new layout is complete; this also frees the aux and edge
    // handles.
    qva_actorsPoolDrawingDropFieldRecords(pool, actor);
    actor->renderHandle = h;
    actor->fieldLayout = 1;

    // 11.
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    return 0;
}

int32_t qva_actorsPoolDrawingSyncEditText(ActorsPool* pool, Actor* actor, uint8_t* definition, int32_t mode)
{
    if (pool == nullptr || actor == nullptr || definition == nullptr) {
        return 0;
    }
    if (actor->selection == nullptr) {
        QV_ASSERT(QVA_DRAWING_MODULE, kLineSyncNoSelection);
        return QVA_POOL_NO_MEMORY;
    }
    DefinitionPin pin(pool, actor, definition);
    FieldText field(pool, actor, definition);
    const char* text = field.get();
    const bool equal = sameText(pool, actor, text);
    const bool outlines = (editOf(definition)->flags & QV_EDIT_USE_OUTLINES) != 0;

    // 3. A changed text makes the field's private definition and replaces the displayed text;
    // the measuring passes put the previous one back afterwards.
    uint16_t previous = actor->textHandle;
    bool replaced = false;
    // Work is done when the text changed, or in mode 0 when the transform or colour changed;
    // otherwise mode 0 returns and kSyncClamp only clamps scrolls, on the private copy when there
    // is one.
    if (!equal || (mode == 0 && (actor->flags & (QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM)) != 0)) {
        // A private edit-text copy is taken only for a changed text; later steps read that copy's
        // flags.
        if (!equal && pool->vgi != nullptr) {
            if (EditTextDefinition* own = qv_vgiGetEditTextCopy(pool->vgi, actor)) {
                definition = reinterpret_cast<uint8_t*>(own);
            }
        }
        const uint16_t h = newDisplayedText(pool, text);
        if (h == 0) {
            return QVA_POOL_NO_MEMORY;
        }
        actor->textHandle = h;
        replaced = true;
    } else if (mode == 0) {
        return 0;
    } else if (mode == kSyncClamp) {
        EditTextDefinition* own = pool->vgi != nullptr ? qv_vgiGetEditTextCopy(pool->vgi, actor) : nullptr;
        clampScrolls(own != nullptr ? own : editOf(definition));
        return 0;
    }
    const bool measuring = mode == kSyncMeasure || mode == kSyncClamp;
    // Outside the measuring modes the old displayed text is released at once; measuring keeps it
    // to restore below.
    if (replaced && !measuring) {
        freeHandle(pool, &previous);
    }

    int32_t result = 0;
    if (outlines) {
        // 5. Embedded-font fields: the glyph records are built again.
        qva_actorsPoolDrawingDropFieldRecords(pool, actor);
        const int32_t html = (editOf(definition)->flags & QV_EDIT_HTML) != 0 ? 1 : 0;
        result = qva_actorsPoolDrawingPrepareOutlineText(pool, actor, definition, text, html,
                                                         measuring ? kSyncMeasure : 0);
    } else if (replaced && !measuring) {
        // A device field is laid out by the next preparation walk; the changed transform flag
        // makes it look again even though its displayed text is now current.
        actor->flags |= QVA_ACTOR_MATRIX;
    }
    // The measuring modes leave the displayed text as it was before the call.
    if (replaced && measuring) {
        freeHandle(pool, &actor->textHandle);
        actor->textHandle = previous;
    }
    if (result < 0) {
        return result;
    }
    // 6.
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    return 0;
}
