// The caret, selection and scrolling of device-font edit texts.
//
// A field keeps its caret or selection as two character indices in its EditSelection; the end
// is the caret. Whenever the selection changes the field scrolls so that the caret stays in
// view and its area is redrawn. Positions in the laid-out text come from the text engine's
// caret and hit operations; fields drawn with embedded glyph outlines have no caret here.
#include <cstring>

#include "qv_assert.h"
#include "qv_font.h"
#include "qv_fontField.h"
#include "qv_http.h"
#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qv_scriptEngine.h"
#include "qv_scriptText.h"
#include "qv_scriptVariables.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "qva_actorsPoolText.h"
#include "qva_cache.h"
#include "qva_parserText.h"

namespace {

constexpr uint32_t kTypeEditText = 292;
constexpr int32_t kLineNoSelection = 12530;
// Returned as the caret height by qv_fontCaretPosition when the index has no place in the laid-out
// text; every caret field of an unset CaretBox is set to it.
constexpr int16_t kNoPosition = -1;        // 0xFFFF
constexpr int32_t kScrollSlack = 20;       // pixels beyond the caret when scrolling sideways
// A second press counts as a double click only within this many ticks of the last release the
// focused field saw. The unsigned subtraction `now - lastPressTime` still gives the right gap when
// the tick counter wraps.
constexpr uint32_t kDoubleClickMs = 499;
constexpr uint8_t kAlignLeft = 0;
constexpr uint8_t kAlignJustify = 3;

// Values of EditSelection::mode. Pointer mode keeps the caret under the pointer. Range clamps both
// given indices. All, Start and End are worked out from the field's character count.
enum : uint8_t {
    kModePointer = 0,
    kModeRange = 1,
    kModeAll = 2,
    kModeStart = 3,
    kModeEnd = 4,
};

// Event kinds passed to qva_actorsPoolPointerSelection; any other value changes nothing.
enum : uint32_t {
    kPress = 1,
    kRelease = 2,
    kDragMove = 3,
    kMove = 4,
};

// Rejects null and every other actor type, so each public function here returns early for them.
bool isEditText(const Actor* a)
{
    return a != nullptr && a->characterType == kTypeEditText;
}

bool usesOutlines(const uint8_t* definition)
{
    return (reinterpret_cast<const EditTextDefinition*>(definition)->flags & QV_EDIT_USE_OUTLINES) != 0;
}

// Gives the cached render data as a layout only when the field has a render handle and its
// fieldLayout marker is set; otherwise null, and callers treat the field as not laid out.
FieldLayout* layoutOf(ActorsPool* pool, const Actor* field)
{
    if (field->renderHandle == 0 || field->fieldLayout == 0) {
        return nullptr;
    }
    return static_cast<FieldLayout*>(qva_cacheHandleData(pool->cache, field->renderHandle));
}

// Negating INT32_MIN would overflow, so it maps to INT32_MAX; -65536 gives 65536.
int32_t absOf(int32_t v)
{
    return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
}

// Brings the field's layout up to date when it has none, no displayed text or a changed
// transform: the drawing pass's update of the field, then the field itself when the walk did not
// lay it out. `again` lays the field out at once (its scroll changed). 0 or a negative
// preparation failure.
int32_t refreshLayout(ActorsPool* pool, Actor* field, bool again)
{
    if (!again) {
        if (field->renderHandle != 0 && field->textHandle != 0 && (field->flags & QVA_ACTOR_MATRIX) == 0) {
            return 0;
        }
        const int32_t r = qva_actorsPoolDrawingUpdate(pool, field, 0);
        if (r < 0) {
            return r;
        }
        // The drawing update may already have laid the field out, so the direct preparation below
        // runs only when it did not.
        if (field->renderHandle != 0 && field->textHandle != 0) {
            return 0;
        }
    }
    uint8_t* definition = qva_actorsPoolEditDefinition(pool, field);
    // Outline fields get no device layout and still report 0; callers then find layoutOf null and
    // give up.
    if (definition == nullptr || usesOutlines(definition)) {
        return 0;
    }
    const int32_t r = qva_actorsPoolDrawingPrepareDeviceText(pool, field, definition);
    return r < 0 ? r : 0;
}

void addDirty(ActorsPool* pool, Actor* field)
{
    // No rectangle is added during a full redraw, which already covers it, or for a field that is
    // not live.
    if (pool->fullRedraw == 0 && qv_scriptIsClipLive(field) != 0) {
        qva_actorsPoolDrawingAddDirtyBounds(pool, &field->worldBounds);
    }
}

// A count of N characters allows indices 0..N, N being the caret after the last one; with length
// 10, -3 gives 0 and 12 gives 10.
int32_t clampIndex(int32_t v, int32_t length)
{
    return v < 0 ? 0 : (v > length ? length : v);
}

}  // namespace

void qva_actorsPoolCaretBox(CaretBox* out, ActorsPool* pool, Actor* field, int32_t index)
{
    if (out == nullptr) {
        return;
    }
    // The defaults are set before any check, so each early return leaves an empty box with no
    // position.
    out->x = out->y = out->height = out->line = out->width = kNoPosition;
    out->x1 = out->y1 = QVA_EMPTY_X1;
    out->x2 = out->y2 = QVA_EMPTY_X2;
    if (pool == nullptr || !isEditText(field)) {
        return;
    }
    const uint8_t* definition = qva_actorsPoolEditDefinition(pool, field);
    const FieldLayout* layout = layoutOf(pool, field);
    if (definition == nullptr || usesOutlines(definition) || layout == nullptr || layout->geometry == nullptr) {
        return;
    }
    const FieldGeometry* g = layout->geometry;
    CaretPosition p;
    qv_fontCaretPosition(&p, pool, field, definition, layout->lines, index);
    // A caret outside the field's full text area counts as having no position.
    if (p.height == kNoPosition || p.x < 0 || p.y < 0 || p.x > g->fullWidth || p.y > g->fullHeight) {
        return;
    }
    // The height is cut at the bottom of the available area: topInset 2, availHeight 100, y 95 and
    // height 12 give 107 > 102, so height becomes 7.
    int32_t height = p.height;
    if (p.y + height > g->topInset + g->availHeight) {
        height = g->topInset + g->availHeight - p.y;
    }
    out->x = p.x;
    out->y = p.y;
    out->height = static_cast<int16_t>(height);
    out->line = p.line;
    out->width = p.width;
    // The screen box is one pixel wide, placed from the field's world bounds plus the caret's
    // offset.
    out->x1 = static_cast<int16_t>(field->worldBounds.x1 + p.x);
    out->y1 = static_cast<int16_t>(field->worldBounds.y1 + p.y);
    out->x2 = static_cast<int16_t>(out->x1 + 1);
    out->y2 = static_cast<int16_t>(out->y1 + height);
}

int32_t qva_actorsPoolBottomLine(ActorsPool* pool, Actor* field, const uint8_t* definition)
{
    if (pool == nullptr || field == nullptr || definition == nullptr) {
        return 1;
    }
    const auto* d = reinterpret_cast<const EditTextDefinition*>(definition);
    const int32_t scroll = d->scroll > 0 ? d->scroll : 1;
    const FieldLayout* layout = layoutOf(pool, field);
    if (layout == nullptr || layout->geometry == nullptr) {
        return scroll;
    }
    // The magnitude of the vertical matrix entry is passed, so a flipped field fits the same
    // number of lines as an upright one.
    return qv_fontBottomLine(layout->lines, scroll, layout->geometry->availHeight, absOf(field->worldMatrix.d));
}

int32_t qva_actorsPoolCharAtPoint(ActorsPool* pool, Actor* field, int32_t mode, int32_t x, int32_t y,
                                  const void** run)
{
    // The run is cleared first so that every early return, each reporting index 0, leaves it null.
    if (run != nullptr) {
        *run = nullptr;
    }
    if (pool == nullptr || !isEditText(field)) {
        return 0;
    }
    uint8_t* definition = qva_actorsPoolEditDefinition(pool, field);
    if (definition == nullptr || usesOutlines(definition)) {
        return 0;
    }
    if (refreshLayout(pool, field, false) < 0) {
        return 0;
    }
    // Re-read after the refresh because preparation may give the field another definition, as the
    // drawing pass also assumes.
    definition = qva_actorsPoolEditDefinition(pool, field);
    const FieldLayout* layout = layoutOf(pool, field);
    if (definition == nullptr || layout == nullptr) {
        return 0;
    }
    // Stage coordinates are cut to 16 bits and mapped through the fit matrix into the display
    // space the layout was built in.
    const Point16 stage{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    Point16 display{};
    basic_types_matrixTransformPoint(&pool->fitMatrix, &display, &stage);
    const TextRun* hit = nullptr;
    const int32_t index = qv_fontCharAtPoint(pool, field, definition, layout, mode, display.x, display.y, &hit);
    if (run != nullptr) {
        *run = hit;
    }
    return index;
}

int32_t qva_actorsPoolScrollToCaret(ActorsPool* pool, Actor* field, int32_t index)
{
    if (pool == nullptr || !isEditText(field)) {
        return -1;
    }
    uint8_t* definition = qva_actorsPoolEditDefinition(pool, field);
    if (definition == nullptr || usesOutlines(definition)) {
        return -1;
    }
    const int32_t r = refreshLayout(pool, field, false);
    if (r < 0) {
        return r;
    }
    definition = qva_actorsPoolEditDefinition(pool, field);
    const FieldLayout* layout = layoutOf(pool, field);
    if (definition == nullptr || layout == nullptr || layout->lines == nullptr || layout->geometry == nullptr) {
        return -1;
    }
    // The caret's position even outside the visible box: that is where scrolling must reach.
    CaretPosition p;
    // The caret's position even outside the visible box: that is where scrolling must reach.
    qv_fontCaretPosition(&p, pool, field, definition, layout->lines, index);
    if (p.height == kNoPosition) {
        return -1;
    }
    auto* d = reinterpret_cast<EditTextDefinition*>(definition);
    const FieldGeometry* g = layout->geometry;
    const int32_t oldScroll = d->scroll;
    const int32_t oldHScroll = d->hscroll;
    if (p.line < d->scroll) {
        d->scroll = p.line;
    } else {
        const int32_t bottom = qva_actorsPoolBottomLine(pool, field, definition);
        if (p.line > bottom) {
            d->scroll += p.line - bottom;
        }
    }
    // Sideways scrolling happens only without word wrap. A caret left of the box shifts by its
    // overshoot plus the slack, never below 0: hscroll 50 and x -10 give 20.
    if ((d->flags & QV_EDIT_WORD_WRAP) == 0) {
        if (p.x < 0) {
            const int32_t h = d->hscroll + p.x - kScrollSlack;
            d->hscroll = h > 0 ? h : 0;
        } else if (p.x > g->availWidth + g->leftInset) {
            // Left and justified text put the caret the slack inside the right edge; other
            // alignments stop at the edge less the inset. Width 200 and x 230 add 50 when left
            // aligned.
            const bool left = d->alignment == kAlignLeft || d->alignment == kAlignJustify;
            d->hscroll += left ? (p.x - g->availWidth) + kScrollSlack : (p.x - g->availWidth) - g->leftInset;
        }
    }
    // An unchanged scroll needs no new layout, so 0 is returned without touching the flags.
    if (d->scroll == oldScroll && d->hscroll == oldHScroll) {
        return 0;
    }
    // The matrix flag makes later walks treat the field as moved. The layout is redone now so the
    // next caret or hit query sees the new scroll.
    field->flags |= QVA_ACTOR_MATRIX;
    const int32_t prepared = refreshLayout(pool, field, true);
    return prepared < 0 ? prepared : 0;
}

void qva_actorsPoolSetSelection(ActorsPool* pool, Actor* field, int32_t mode, int32_t a, int32_t b)
{
    if (pool == nullptr || !isEditText(field)) {
        return;
    }
    uint8_t* definition = qva_actorsPoolEditDefinition(pool, field);
    if (definition == nullptr) {
        return;
    }
    EditSelection* selection = field->selection;
    if (selection == nullptr) {
        QV_ASSERT(QVA_POOL_MODULE, kLineNoSelection);
        return;
    }
    // The mode is stored even for pointer mode, whose positions qva_actorsPoolRefreshSelection
    // fills from the pointer.
    selection->mode = static_cast<uint8_t>(mode);
    if (mode == kModePointer) {
        return;
    }
    int32_t length = 0;
    uint8_t allocated = 0;
    // The text may be a fresh allocation, freed once counted. The definition is read again
    // afterwards, as in the other entry points.
    char* text = qv_fontGetFieldText(pool, field, definition, &length, &allocated);
    definition = qva_actorsPoolEditDefinition(pool, field);
    const int32_t count = qva_actorsPoolFieldCharCount(pool, field, definition, text != nullptr ? text : "");
    if (allocated != 0) {
        qv_knlFree(pool->engine, text);
    }
    switch (mode) {
        case kModeRange:
            selection->start = clampIndex(a, count);
            selection->end = clampIndex(b, count);
            break;
        case kModeAll:
            selection->start = 0;
            selection->end = count;
            break;
        case kModeStart:
            selection->start = 0;
            selection->end = 0;
            break;
        case kModeEnd:
            selection->start = count;
            selection->end = count;
            break;
        // Unknown modes store a and b as given, without clamping.
        default:
            selection->start = a;
            selection->end = b;
            break;
    }
    // The end is the caret, so the view follows it, and the field is then marked for redraw.
    qva_actorsPoolScrollToCaret(pool, field, selection->end);
    addDirty(pool, field);
}

void qva_actorsPoolRefreshSelection(ActorsPool* pool, Actor* field)
{
    if (pool == nullptr || !isEditText(field) || field->selection == nullptr) {
        return;
    }
    EditSelection* selection = field->selection;
    // Pointer mode puts the caret under the pointer without scrolling or marking the field dirty.
    if (selection->mode == kModePointer) {
        const int32_t index = qva_actorsPoolCharAtPoint(pool, field, 0, pool->pointerX, pool->pointerY, nullptr);
        selection->start = index;
        selection->end = index;
        return;
    }
    // Reapplying the mode re-clamps a range to the current character count and scrolls to the
    // caret again.
    qva_actorsPoolSetSelection(pool, field, selection->mode, selection->start, selection->end);
}

void qva_actorsPoolPointerSelection(ActorsPool* pool, Actor* field, uint32_t type)
{
    if (pool == nullptr || !isEditText(field) || field->selection == nullptr) {
        return;
    }
    const uint8_t* definition = qva_actorsPoolEditDefinition(pool, field);
    if (definition == nullptr || usesOutlines(definition)) {
        return;
    }
    EditSelection* selection = field->selection;
    // The snapshot lets the field be redrawn only when the press, drag or release really moved the
    // selection.
    const EditSelection before = *selection;
    const bool focused = pool->focusActor == field;
    const uint32_t now = qv_knlGetTickCount(pool->engine);
    if (type == kPress) {
        const int32_t index = qva_actorsPoolCharAtPoint(pool, field, 0, pool->pointerX, pool->pointerY, nullptr);
        // A first press, or one after the window, places a caret. A miss (negative index) leaves
        // the selection and does not arm a double click.
        if (field->clickPending == 0 || now - field->lastPressTime > kDoubleClickMs) {
            if (index >= 0) {
                if (selection->start != index || selection->end != index) {
                    selection->start = index;
                    selection->end = index;
                    qva_actorsPoolScrollToCaret(pool, field, index);
                }
                // A caret already standing there still arms the double click.
                field->clickPending = 1;
            }
        } else if (focused) {
            // A quick second press on the focused field selects the word at the index.
            // clickPending is cleared so that a third press starts again with a caret.
            int32_t start = 0;
            int32_t end = 0;
            ScriptEngineContext* engine = qva_actorsPoolScript(pool);
            if (index >= 0 && engine != nullptr && qv_scriptWordBoundsAt(engine, field, index, &start, &end) != 0) {
                selection->start = start;
                selection->end = end;
            }
            field->clickPending = 0;
            qva_actorsPoolScrollToCaret(pool, field, selection->end);
        }
    } else if (type == kRelease) {
        if (focused) {
            // The double-click window is measured from this release, and only for the focused
            // field.
            field->lastPressTime = now;
        }
        // A click that left a plain caret opens the link, if any, of the text run under the
        // pointer; hit mode 1 is used so that the run is reported.
        if (selection->start == selection->end && selection->start >= 0) {
            const void* found = nullptr;
            qva_actorsPoolCharAtPoint(pool, field, 1, pool->pointerX, pool->pointerY, &found);
            const auto* run = static_cast<const TextRun*>(found);
            const TextFormatRec* format = run != nullptr && run->source != nullptr ? run->source->format : nullptr;
            if (format != nullptr && format->url != nullptr && format->url[0] != '\0') {
                qv_httpHostOpenLink(pool->engine, format->url);
            }
        }
    } else if (type == kDragMove) {
        if (focused) {
            const int32_t index = qva_actorsPoolCharAtPoint(pool, field, 0, pool->pointerX, pool->pointerY, nullptr);
            // Dragging moves only the end, so the start stays the anchor of the selection.
            if (index >= 0 && index != selection->end) {
                selection->end = index;
                qva_actorsPoolScrollToCaret(pool, field, index);
            }
            field->clickPending = 0;
        }
    } else if (type == kMove) {
        if (focused) {
            // Moving the pointer cancels a pending double click on the focused field.
            field->clickPending = 0;
        }
    }
    if (selection->start != before.start || selection->end != before.end) {
        addDirty(pool, field);
    }
}
