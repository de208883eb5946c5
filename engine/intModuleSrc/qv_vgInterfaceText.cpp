// Player services behind the text-field methods of scripts: creating and removing fields, their
// formats and formatted runs, replacing text, measuring a text for TextFormat.getTextExtent,
// and a few display helpers (a clip's kind, name and child clip names, the field bound to a
// variable, updateAfterEvent).
//
// A field's formatted runs are a TypedList of TextFormatRange kept in ascending, disjoint
// order. Shared definitions can be evicted by any allocation, so the operations that allocate
// work on the field's own definition copy (a stable handle block) or on copies of the texts
// they need.
#include <cstring>

#include "qv_assert.h"
#include "qv_font.h"
#include "qv_knlServices.h"
#include "qv_vgInterfaceProps.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "typed_list.h"

using namespace qv_vgiProps;

namespace {

constexpr const char* kModule = "intModuleSrc/qv_vgInterface";
// All-ones sequence number given to a script-created field's image.
constexpr uint32_t kNoScriptSeq = 0xFFFFFFFFu;
// Positions are stored in subpixels, 16 per pixel: x = 10 becomes tx = 160.
constexpr int32_t kSubpixels = 16;
// A created field: read-only, has text colour, has layout.
constexpr uint16_t kCreatedFieldFlags = QV_EDIT_READ_ONLY | QV_EDIT_HAS_TEXT_COLOR | QV_EDIT_HAS_LAYOUT;
constexpr uint16_t kCreatedFontHeight = 240;  // twips
constexpr uint8_t kOpaque = 255;
constexpr uint16_t kNoMaxLength = 0xFFFF;
constexpr uint16_t kWhite565 = 0xFFFF;
constexpr uint32_t kCreatedFieldImageFlags = QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM | QVA_ACTOR_NAME;
// Tag stored in createdByScript for fields made by createTextField.
constexpr uint8_t kByCreateTextField = 4;
// getTextExtent: the measuring box when no width is given, and the height limit.
constexpr int32_t kExtentLimit = 2000;
// Added to the measured width and height to give the text field's size.
constexpr int32_t kExtentMargin = 4;
constexpr int32_t kDefaultExtentSize = 12;
// From this SWF version on, texts are measured as 16-bit characters converted from UTF-8.
constexpr uint8_t kUtf8Version = 6;
// begin and end both equal to this value select the whole field rather than a range.
constexpr int32_t kWholeField = -1;
constexpr int32_t kDrawAll = 1;
constexpr const char* kDefaultFontName = "Times New Roman";
constexpr uint8_t kUtf8ContinuationMask = 0xC0;
constexpr uint8_t kUtf8Continuation = 0x80;

ScriptEngineContext* engineOf(VgI* vgi)
{
    return vgi != nullptr && vgi->pool != nullptr ? qva_actorsPoolScript(vgi->pool) : nullptr;
}

int16_t clamp16(int64_t v)
{
    // Saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768.
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
}

int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

bool inPool(VgI* vgi)
{
    // Every operation that uses this needs both the pool and the cache.
    return vgi != nullptr && vgi->pool != nullptr && vgi->cache != nullptr;
}

// ---- formatted runs ----

TextFormatRec* newFormat(EngineHandle* heap)
{
    // The record is initialised before it is returned; freeFormat releases the record's contents
    // and then the record itself.
    auto* f = static_cast<TextFormatRec*>(qv_knlMalloc(heap, sizeof(TextFormatRec)));
    if (f != nullptr) {
        qv_fontInitFormat(f);
    }
    return f;
}

void freeFormat(EngineHandle* heap, TextFormatRec* f)
{
    if (f != nullptr) {
        qv_fontFreeFormat(heap, f);
        qv_knlFree(heap, f);
    }
}

// A new run [begin, end) holding `from` merged with `given`; null when out of memory.
TextFormatRange* newRun(ActorsPool* pool, int32_t begin, int32_t end, const TextFormatRec* from,
                        const TextFormatRec* given)
{
    TextFormatRange* run = qv_fontNewFormatRange(pool, begin, end);
    if (run == nullptr) {
        return nullptr;
    }
    // The copy of `from` comes first, then `given` is merged over it; if either step fails the run
    // is freed and null is returned.
    if ((from != nullptr && qv_fontCopyFormat(pool, run->format, from) == 0) ||
        (given != nullptr && qv_fontMergeFormat(pool, run->format, given) == 0)) {
        qv_fontFreeFormatRange(pool->engine, run);
        return nullptr;
    }
    return run;
}

bool ensureRunList(ActorsPool* pool, Actor* field)
{
    // A non-null sentinel marks an initialised list; after a failed init the list is zeroed, so it
    // still reads as uninitialised.
    if (field->textRuns.sentinel != nullptr) {
        return true;
    }
    if (typed_list_init(pool->engine, &field->textRuns) == 0) {
        std::memset(&field->textRuns, 0, sizeof field->textRuns);
        return false;
    }
    return true;
}

// Applies `given` to [begin, end) of the runs. The new list is built aside first, so that a
// failing allocation leaves the field's runs as they were. 1, or 0 when out of memory.
int32_t applyToRange(ActorsPool* pool, Actor* field, const TextFormatRec* base, const TextFormatRec* given,
                     int32_t begin, int32_t end)
{
    // Example: runs [0,5) A and [8,12) B, given G on [3,10) with base X, give [0,3) A, [3,5) A+G,
    // [5,8) X+G, [8,10) B+G, [10,12) B.
    EngineHandle* heap = pool->engine;
    TypedList* runs = &field->textRuns;
    const uint32_t oldCount = typed_list_count(runs);
    // Each old run gives at most three pieces, and at most one gap piece precedes it.
    const uint64_t capacity = static_cast<uint64_t>(oldCount) * 4 + 1;
    if (capacity * sizeof(TextFormatRange*) > UINT32_MAX) {
        return 0;
    }
    auto* made = static_cast<TextFormatRange**>(
        qv_knlMalloc(heap, static_cast<uint32_t>(capacity * sizeof(TextFormatRange*))));
    auto* fresh = static_cast<bool*>(qv_knlMalloc(heap, static_cast<uint32_t>(capacity * sizeof(bool))));
    // At least one byte is requested, so an empty run list does not ask for a zero-size block.
    auto* replaced = static_cast<bool*>(qv_knlMalloc(heap, oldCount > 0 ? oldCount * sizeof(bool) : 1));
    bool ok = made != nullptr && fresh != nullptr && replaced != nullptr;
    uint32_t n = 0;
    // put turns a null run into failure. It also records whether the entry was made here (fresh)
    // or is a reused old run, which matters on cleanup.
    auto put = [&](TextFormatRange* r, bool isNew) {
        if (r == nullptr) {
            ok = false;
            return;
        }
        made[n] = r;
        fresh[n] = isNew;
        ++n;
    };
    // cursor is the first position of [begin, end) not yet covered by any output piece.
    int32_t cursor = begin;
    for (uint32_t i = 0; ok && i < oldCount; ++i) {
        auto* r = static_cast<TextFormatRange*>(typed_list_getAt(runs, static_cast<int32_t>(i)));
        replaced[i] = false;
        if (r == nullptr) {
            continue;
        }
        // A run outside the range is kept as it is. If it lies after the range, the uncovered rest
        // of the range is emitted before it to keep the list in order.
        if (r->end <= begin || r->begin >= end) {
            if (r->begin >= end && cursor < end) {
                put(newRun(pool, cursor, end, base, given), true);
                cursor = end;
            }
            if (ok) {
                put(r, false);
            }
            continue;
        }
        // An overlapping run is replaced by new pieces: an optional gap before it, its part left
        // of the range, the merged middle, and its part right of the range.
        replaced[i] = true;
        if (cursor < r->begin) {
            put(newRun(pool, cursor, r->begin, base, given), true);
        }
        if (ok && r->begin < begin) {
            put(newRun(pool, r->begin, begin, r->format, nullptr), true);
        }
        const int32_t from = r->begin > begin ? r->begin : begin;
        const int32_t to = r->end < end ? r->end : end;
        if (ok) {
            put(newRun(pool, from, to, r->format, given), true);
        }
        if (ok && r->end > end) {
            put(newRun(pool, end, r->end, r->format, nullptr), true);
        }
        // The cursor only moves forward, so a run ending before the current cursor does not pull
        // it back.
        if (to > cursor) {
            cursor = to;
        }
    }
    // Covers any part of the range that lies after the last run.
    if (ok && cursor < end) {
        put(newRun(pool, cursor, end, base, given), true);
    }
    // The new order goes into a fresh list; the old list is kept until that succeeded.
    TypedList next{};
    if (ok && typed_list_init(heap, &next) == 0) {
        ok = false;
        std::memset(&next, 0, sizeof next);
    }
    for (uint32_t i = 0; ok && i < n; ++i) {
        ok = typed_list_append(&next, made[i]) != 0;
    }
    if (!ok) {
        // On failure only the pieces made here are freed; reused runs still belong to the old
        // list, which is untouched.
        for (uint32_t i = 0; made != nullptr && fresh != nullptr && i < n; ++i) {
            if (fresh[i]) {
                qv_fontFreeFormatRange(heap, made[i]);
            }
        }
        if (next.sentinel != nullptr) {
            typed_list_destroy(&next);
        }
    } else {
        // On success the replaced old runs are freed, the kept ones move to the new list, and the
        // old list is destroyed and then replaced.
        for (uint32_t i = 0; i < oldCount; ++i) {
            if (replaced[i]) {
                qv_fontFreeFormatRange(heap,
                                       static_cast<TextFormatRange*>(typed_list_getAt(runs, static_cast<int32_t>(i))));
            }
        }
        typed_list_destroy(runs);
        *runs = next;
    }
    qv_knlFree(heap, made);
    qv_knlFree(heap, fresh);
    qv_knlFree(heap, replaced);
    return ok ? 1 : 0;
}

// ---- text replacement ----

// Byte offset of character `chars` in text[0..length) (UTF-8 sequences or single bytes);
// never past the end, also for a sequence cut short.
uint32_t byteOffsetOf(const char* text, uint32_t length, int32_t chars, bool utf8)
{
    uint32_t i = 0;
    // Example: for "aéb" with UTF-8 (é is two bytes), character 2 starts at byte 3, because the
    // continuation byte of é is skipped.
    for (int32_t n = 0; n < chars && i < length; ++n) {
        ++i;
        while (utf8 && i < length && (static_cast<uint8_t>(text[i]) & kUtf8ContinuationMask) == kUtf8Continuation) {
            ++i;
        }
    }
    return i;
}

int32_t charCountOf(const char* text, bool utf8)
{
    int32_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // With UTF-8, only lead bytes are counted; otherwise every byte counts as a character.
        if (!utf8 || (static_cast<uint8_t>(*p) & kUtf8ContinuationMask) != kUtf8Continuation) {
            ++n;
        }
    }
    return n;
}

char* heapCopy(EngineHandle* heap, const char* text)
{
    const size_t n = std::strlen(text);
    if (n >= UINT32_MAX) {
        return nullptr;
    }
    auto* p = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(n + 1)));
    if (p != nullptr) {
        // The copy includes the terminating NUL.
        std::memcpy(p, text, n + 1);
    }
    return p;
}

enum class DefinitionText : uint8_t { Variable, Initial };

// The definition's variable name or initial text, null when it has none.
const char* definitionText(const uint8_t* definition, DefinitionText which)
{
    if (definition == nullptr) {
        return nullptr;
    }
    if (which == DefinitionText::Variable) {
        return qva_actorsPoolEditVariable(definition);
    }
    EditTextDefinition d;
    // Only the fixed head is copied to read the flags and the text offset; the text itself is read
    // in place.
    std::memcpy(&d, definition, sizeof d);
    return (d.flags & QV_EDIT_HAS_TEXT) != 0 && d.textOffset != 0 ? reinterpret_cast<const char*>(definition) + d.textOffset
                                                                  : nullptr;
}

// A heap copy of the field definition's variable name or initial text. The definition is taken
// again after the allocation, which may have evicted a shared one. Null with *none set when
// the definition has no such text; null alone when out of memory or the definition is lost.
char* copyDefinitionText(VgI* vgi, Actor* field, DefinitionText which, bool* none)
{
    *none = false;
    // The text is found, measured, the copy is allocated, and then the text is found again. A
    // changed length after the allocation counts as a lost definition.
    const char* text = definitionText(qva_actorsPoolEditDefinition(vgi->pool, field), which);
    if (text == nullptr) {
        *none = true;
        return nullptr;
    }
    const size_t n = std::strlen(text);
    if (n >= UINT32_MAX) {
        return nullptr;
    }
    auto* copy = static_cast<char*>(qv_knlMalloc(vgi->kernel, static_cast<uint32_t>(n + 1)));
    if (copy == nullptr) {
        return nullptr;
    }
    text = definitionText(qva_actorsPoolEditDefinition(vgi->pool, field), which);
    if (text == nullptr || std::strlen(text) != n) {
        qv_knlFree(vgi->kernel, copy);
        return nullptr;
    }
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Replaces characters [begin, end) of the field's text by `text` (begin = end = -1: at the
// caret, which then moves behind the inserted text). 1, or 0 on failure.
int32_t replaceChars(VgI* vgi, Actor* field, int32_t begin, int32_t end, const char* text, bool atCaret)
{
    if (!inPool(vgi) || field == nullptr || text == nullptr || field->characterType != QVA_CHAR_EDIT_TEXT) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    EngineHandle* heap = vgi->kernel;
    ScriptEngineContext* engine = engineOf(vgi);
    // A field without a definition has no text to edit.
    if (qva_actorsPoolEditDefinition(pool, field) == nullptr) {
        return 0;
    }
    // Copies first: the allocations below may evict a shared definition.
    bool unnamed = false;
    // unnamed set and a null name mean the field is not bound to a variable; null without unnamed
    // means out of memory.
    char* name = copyDefinitionText(vgi, field, DefinitionText::Variable, &unnamed);
    if (name == nullptr && !unnamed) {
        return 0;
    }
    char* current = nullptr;
    if (name != nullptr) {
        // A bound field's current text is the variable's value; a missing value becomes the empty
        // text.
        char* v = engine != nullptr ? qv_scriptGetVariableTextNotNaN(engine, field, name) : nullptr;
        current = heapCopy(heap, v != nullptr ? v : "");
        if (v != nullptr) {
            // The variable text was allocated by the script engine, so it is freed through the
            // engine's allocator.
            qv_knlFree(engine->allocCtx, v);
        }
    } else if (field->hasScriptText != 0 && field->scriptTextHandle != 0 &&
               qva_cacheHandleData(vgi->cache, field->scriptTextHandle) != nullptr) {
        current = heapCopy(heap, static_cast<const char*>(qva_cacheHandleData(vgi->cache, field->scriptTextHandle)));
    } else {
        // An unbound field without script text starts from the definition's initial text, or from
        // the empty text when there is none.
        bool none = false;
        current = copyDefinitionText(vgi, field, DefinitionText::Initial, &none);
        if (current == nullptr && none) {
            current = heapCopy(heap, "");
        }
    }
    if (current == nullptr) {
        qv_knlFree(heap, name);
        return 0;
    }
    // With UTF-8, positions count characters; otherwise they count bytes.
    const bool utf8 = engine != nullptr && engine->utf8 != 0;
    const auto length = static_cast<uint32_t>(std::strlen(current));
    const auto inserted = static_cast<uint32_t>(std::strlen(text));
    uint32_t from = 0;
    uint32_t to = 0;
    if (atCaret) {
        // A negative caret is treated as 0.
        from = to = byteOffsetOf(current, length, field->caret > 0 ? field->caret : 0, utf8);
    } else {
        // Negative positions become 0, positions past the end stop at the end, and an end before
        // begin is treated as an insertion. Example: "hello" with [1,3) and "XY" gives "hXYlo".
        from = byteOffsetOf(current, length, begin > 0 ? begin : 0, utf8);
        to = byteOffsetOf(current, length, end > 0 ? end : 0, utf8);
        if (to < from) {
            to = from;
        }
    }
    // Example from above: 5 - 2 + 2 + 1 = 6 bytes including the NUL.
    const uint64_t total = static_cast<uint64_t>(length) - (to - from) + inserted + 1;
    auto* result = total <= UINT32_MAX ? static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(total))) : nullptr;
    if (result == nullptr) {
        qv_knlFree(heap, current);
        qv_knlFree(heap, name);
        return 0;
    }
    std::memcpy(result, current, from);
    std::memcpy(result + from, text, inserted);
    // Copies the tail after the replaced part, including the NUL.
    std::memcpy(result + from + inserted, current + to, length - to + 1);
    qv_knlFree(heap, current);
    int32_t ok = 1;
    if (name != nullptr) {
        // A bound field is changed only through its variable; the script side then updates the
        // field.
        ok = engine != nullptr && qv_scriptSetClipVariable(engine, field, name, result) != 0 ? 1 : 0;
    } else {
        // An unbound field stores the result as new script text, and the previous script-text
        // handle is freed only after the new one exists.
        const uint16_t h = newTextHandle(vgi, result);
        if (h == 0) {
            ok = 0;
        } else {
            freeHandle(vgi, &field->scriptTextHandle);
            field->scriptTextHandle = h;
            field->hasScriptText = 1;
            // The field shows its new text at the next drawing pass.
            freeHandle(vgi, &field->textHandle);
            markChanged(field);
        }
    }
    if (ok != 0 && atCaret) {
        // The caret moves past the inserted text, counted in characters for UTF-8 and in bytes
        // otherwise.
        field->caret = clamp32(static_cast<int64_t>(field->caret > 0 ? field->caret : 0) +
                               (utf8 ? charCountOf(text, true) : static_cast<int64_t>(inserted)));
    }
    qv_knlFree(heap, result);
    qv_knlFree(heap, name);
    return ok;
}

// The definition a format operation reads: the field's own copy, made when missing.
const uint8_t* formatDefinition(VgI* vgi, Actor* field)
{
    if (!inPool(vgi) || field == nullptr || field->characterType != QVA_CHAR_EDIT_TEXT) {
        return nullptr;
    }
    // Reading through the field's own copy keeps the definition valid while the format operations
    // allocate.
    return reinterpret_cast<const uint8_t*>(qv_vgiGetEditTextCopy(vgi, field));
}

}  // namespace

// ---- creating and removing fields ----

int32_t qv_vgiMakeTextFieldDef(VgI* vgi, Actor* image, int32_t width, int32_t height)
{
    if (!inPool(vgi) || image == nullptr) {
        return 0;
    }
    // The fixed part, then an empty variable name.
    const uint32_t size = static_cast<uint32_t>(sizeof(EditTextDefinition)) + 1;
    const uint16_t h = qva_cacheAllocHandle(vgi->cache, size);
    auto* block = h != 0 ? static_cast<uint8_t*>(qva_cacheHandleData(vgi->cache, h)) : nullptr;
    if (block == nullptr) {
        if (h != 0) {
            qva_cacheFreeHandle(vgi->cache, h);
        }
        return 0;
    }
    EditTextDefinition d{};
    d.characterType = QVA_CHAR_EDIT_TEXT;
    d.flags = kCreatedFieldFlags;
    // The bounds run from the origin to width and height, each saturated to 16 bits.
    d.bounds = Rect16{0, 0, clamp16(width), clamp16(height)};
    d.fontId = 0;
    d.colour = 0;
    d.alpha = kOpaque;
    d.maxLength = kNoMaxLength;
    d.height = kCreatedFontHeight;
    // The variable name sits right after the fixed part; the block is zeroed, so the name is
    // empty.
    d.variableOffset = static_cast<uint32_t>(sizeof(EditTextDefinition));
    d.textOffset = 0;
    d.backgroundColour = kWhite565;
    d.scroll = 1;
    d.maxscroll = 1;
    d.initHeight = kCreatedFontHeight;
    std::memset(block, 0, size);
    std::memcpy(block, &d, sizeof d);
    // The handle now belongs to the image, and through it to the placed actor.
    image->ownDefinition = 1;
    image->ownDefinitionHandle = h;
    return 1;
}

Actor* qv_vgiCreateTextField(VgI* vgi, Actor* parent, const char* name, int32_t depth, int32_t x, int32_t y,
                             int32_t width, int32_t height)
{
    if (!inPool(vgi) || name == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    ActorImage image;
    std::memset(static_cast<void*>(&image), 0, sizeof image);
    image.scriptSeq = kNoScriptSeq;
    image.characterType = QVA_CHAR_EDIT_TEXT;
    image.flags = kCreatedFieldImageFlags;
    image.createdByScript = kByCreateTextField;
    // A field without a parent goes into the root movie's slot.
    image.slot = parent != nullptr ? parent->slot : pool->rootSlot;
    basic_types_matrixIdentity(&image.matrix);
    basic_types_matrixIdentity(&image.worldMatrix);
    image.matrix.tx = clamp32(static_cast<int64_t>(x) * kSubpixels);
    image.matrix.ty = clamp32(static_cast<int64_t>(y) * kSubpixels);
    basic_types_cxformIdentity(&image.cxform);
    basic_types_cxformIdentity(&image.worldCxform);
    qva_actorsPoolDrawingSetEmptyRect(&image.worldBounds);
    // Script-created depths are offset by the script depth base, with saturation.
    image.depth = clamp32(static_cast<int64_t>(depth) + QVA_SCRIPT_DEPTH_BASE);
    if (qv_vgiMakeTextFieldDef(vgi, &image, width, height) == 0) {
        return nullptr;
    }
    const uint16_t definition = image.ownDefinitionHandle;
    // If the name cannot be stored, the definition block made above is freed, so nothing is left
    // behind.
    image.nameHandle = newTextHandle(vgi, name);
    if (image.nameHandle == 0) {
        qva_cacheFreeHandle(vgi->cache, definition);
        return nullptr;
    }
    const uint16_t nameHandle = image.nameHandle;
    // Placement reads pool->currentParent, so it is pointed at the requested parent only for this
    // call and then restored.
    Actor* saved = pool->currentParent;
    pool->currentParent = parent;
    Actor* field = qva_actorsPoolPlaceActor(pool, &image, QVA_PLACE_SCRIPT);
    pool->currentParent = saved;
    if (field == nullptr) {
        // A failed initialisation leaves the actor linked with the blocks; otherwise they are ours.
        bool taken = false;
        // The blocks are freed only if no sibling holds the definition, since a linked actor still
        // refers to both handles.
        for (Actor* a = parent != nullptr ? parent->firstChild : pool->rootFirst; a != nullptr; a = a->next) {
            taken = taken || (a->ownDefinitionHandle == definition && a->ownDefinition != 0);
        }
        if (!taken) {
            qva_cacheFreeHandle(vgi->cache, definition);
            qva_cacheFreeHandle(vgi->cache, nameHandle);
        }
    }
    return field;
}

int32_t qv_vgiRemoveTextField(VgI* vgi, Actor* actor)
{
    if (!inPool(vgi) || actor == nullptr) {
        return 0;
    }
    // When a full redraw is already pending, the whole screen is repainted anyway, so no dirty
    // rectangle is added.
    if (vgi->pool->fullRedraw == 0) {
        qva_actorsPoolDrawingAddDirtyBounds(vgi->pool, &actor->worldBounds);
    }
    qva_actorsPoolRemoveActor(vgi->pool, actor);
    return 1;
}

// ---- measuring ----

int32_t qv_vgiGetTextExtent(VgI* vgi, const TextFormatRec* format, const char* text, int32_t width, TextExtent* out,
                            int32_t swfVersion)
{
    // Bad arguments, an empty text, a font failure and a measuring failure all return 1 and leave
    // `out` untouched; only a failed text copy returns 0.
    if (!inPool(vgi) || format == nullptr || text == nullptr || out == nullptr) {
        return 1;
    }
    EngineHandle* heap = vgi->kernel;
    const bool sixteen = swfVersion >= kUtf8Version;
    const int32_t count = basic_types_strCharCount(text, sixteen ? 1 : 0);
    if (count <= 0) {
        return 1;
    }
    uint32_t style = 0;
    // Each style bit is set only for a value of exactly 1.
    style |= format->italic == 1 ? static_cast<uint32_t>(QV_FONT_STYLE_ITALIC) : 0u;
    style |= format->bold == 1 ? static_cast<uint32_t>(QV_FONT_STYLE_BOLD) : 0u;
    style |= format->underline == 1 ? static_cast<uint32_t>(QV_FONT_STYLE_UNDERLINE) : 0u;
    void* copy = nullptr;
    if (sixteen) {
        uint16_t* wide = nullptr;
        qv_strUtf8ToUcs2(heap, &wide, text);
        copy = wide;
    } else {
        copy = heapCopy(heap, text);
    }
    if (copy == nullptr) {
        return 0;
    }
    const int32_t encoding = sixteen ? QV_FONT_ENCODING_16BIT : QV_FONT_ENCODING_8BIT;
    // The measuring takes the default size for an unset one; the host font is chosen alike.
    TextFormatRec measured = *format;
    if (measured.size == QV_FONT_UNSET) {
        measured.size = kDefaultExtentSize;
    }
    EngineContext* context = qv_knlGetContext(heap);
    int32_t fontId = 0;
    if (qv_fontSelect(context, 0, measured.size, style, format->font, format->fontNameLength, encoding, &fontId) < 0) {
        qv_knlFree(heap, copy);
        return 1;
    }
    int32_t ascent = 0;
    int32_t descent = 0;
    qv_fontGetMetrics(heap, fontId, &ascent, &descent);
    // The font is released right after its metrics are read; measuring takes the format again.
    qv_fontRelease(context, fontId);
    TextFieldFlags flags{};
    flags.multiline = 1;
    flags.wordWrap = 1;
    flags.sixteenBit = sixteen ? 1 : 0;
    const int32_t length = sixteen ? basic_types_ucs2Len(static_cast<const uint16_t*>(copy))
                                   : static_cast<int32_t>(std::strlen(static_cast<const char*>(copy)));
    int32_t w = 0;
    int32_t h = 0;
    // The width limit is the given width, or 2000 when none is given; the height limit is always
    // 2000.
    const int32_t r = qv_fontMeasureFormattedText(vgi->pool, copy, length, &measured, &flags,
                                                  width > 0 ? width : kExtentLimit, kExtentLimit, &w, &h);
    qv_knlFree(heap, copy);
    if (r < 0) {
        return 1;
    }
    out->ascent = ascent;
    out->descent = descent;
    out->width = w;
    out->height = h;
    // Example: w = 120 gives 124; w = 0 with width 100 gives 104; h = 0 gives a field height of 0.
    out->textFieldWidth = w != 0 ? clamp32(static_cast<int64_t>(w) + kExtentMargin)
                                 : clamp32(static_cast<int64_t>(width) + kExtentMargin);
    out->textFieldHeight = h != 0 ? clamp32(static_cast<int64_t>(h) + kExtentMargin) : 0;
    return 1;
}

// ---- formats ----

int32_t qv_vgiGetNewTextFormat(VgI* vgi, Actor* field, TextFormatRec* out)
{
    // formatDefinition also creates the field's own definition copy when it is missing.
    if (out == nullptr || formatDefinition(vgi, field) == nullptr) {
        return 0;
    }
    // Without a stored new-text format, `out` is left as the caller passed it and 1 is returned.
    if (field->newTextFormat != nullptr) {
        if (qv_fontCopyFormat(vgi->pool, out, field->newTextFormat) == 0) {
            return 0;
        }
        // The new-text format hands out neither its tab stops nor its target and url.
        qv_knlFree(vgi->kernel, out->tabStops);
        qv_knlFree(vgi->kernel, out->target);
        qv_knlFree(vgi->kernel, out->url);
        out->tabStops = nullptr;
        out->tabStopCount = QV_FONT_UNSET;
        out->target = nullptr;
        out->url = nullptr;
    }
    return 1;
}

int32_t qv_vgiGetTextFormat(VgI* vgi, Actor* field, TextFormatRec* out, int32_t begin, int32_t end)
{
    const uint8_t* d = out != nullptr ? formatDefinition(vgi, field) : nullptr;
    if (d == nullptr) {
        return 0;
    }
    TextFormatRange* found = nullptr;
    // The first run that wholly contains [begin, end) is used; a whole-field or empty request, or
    // no containing run, falls back to the field's format.
    if (!(begin == kWholeField && end == kWholeField) && begin < end && field->textRuns.sentinel != nullptr) {
        for (uint32_t i = 0, n = typed_list_count(&field->textRuns); i < n && found == nullptr; ++i) {
            auto* r = static_cast<TextFormatRange*>(typed_list_getAt(&field->textRuns, static_cast<int32_t>(i)));
            if (r != nullptr && r->format != nullptr && r->begin <= begin && end <= r->end) {
                found = r;
            }
        }
    }
    if (found != nullptr) {
        // textFormatAux is pointed at the run's format only while the format is built, then
        // restored.
        TextFormatRec* saved = field->textFormatAux;
        field->textFormatAux = found->format;
        qv_fontFormatFromEditText(vgi->pool, d, field, out);
        field->textFormatAux = saved;
    } else {
        qv_fontFormatFromEditText(vgi->pool, d, field, out);
    }
    return 1;
}

int32_t qv_vgiSetNewTextFormat(VgI* vgi, Actor* field, const TextFormatRec* format)
{
    const uint8_t* d = format != nullptr ? formatDefinition(vgi, field) : nullptr;
    if (d == nullptr) {
        return 0;
    }
    EngineHandle* heap = vgi->kernel;
    TextFormatRec base;
    qv_fontInitFormat(&base);
    // The new format is the field's current format with `format` merged over it. On failure the
    // previous new-text format stays in place.
    qv_fontFormatFromEditText(vgi->pool, d, field, &base);
    TextFormatRec* fresh = newFormat(heap);
    bool ok = fresh != nullptr && qv_fontCopyFormat(vgi->pool, fresh, &base) != 0 &&
              qv_fontMergeFormat(vgi->pool, fresh, format) != 0;
    qv_fontFreeFormat(heap, &base);
    if (!ok) {
        freeFormat(heap, fresh);
        return 0;
    }
    freeFormat(heap, field->newTextFormat);
    field->newTextFormat = fresh;
    return 1;
}

int32_t qv_vgiSetTextFormat(VgI* vgi, Actor* field, const TextFormatRec* format, int32_t begin, int32_t end)
{
    const uint8_t* d = format != nullptr ? formatDefinition(vgi, field) : nullptr;
    if (d == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    EngineHandle* heap = vgi->kernel;
    if (begin == kWholeField && end == kWholeField) {
        // On first use the field's whole format is created from the definition, and then the merge
        // is applied to it.
        if (field->textFormat == nullptr) {
            TextFormatRec* whole = newFormat(heap);
            if (whole == nullptr) {
                return 0;
            }
            qv_fontFormatFromEditText(pool, d, field, whole);
            field->textFormat = whole;
        }
        if (qv_fontMergeFormat(pool, field->textFormat, format) == 0) {
            return 0;
        }
        if (field->textRuns.sentinel != nullptr) {
            // Existing runs are merged too, so text with its own runs also takes on the new
            // attributes.
            for (uint32_t i = 0, n = typed_list_count(&field->textRuns); i < n; ++i) {
                auto* r = static_cast<TextFormatRange*>(typed_list_getAt(&field->textRuns, static_cast<int32_t>(i)));
                if (r != nullptr && r->format != nullptr && qv_fontMergeFormat(pool, r->format, format) == 0) {
                    return 0;
                }
            }
        }
    } else {
        // An empty or reversed range changes nothing and counts as success.
        if (begin >= end) {
            return 1;
        }
        if (!ensureRunList(pool, field)) {
            return 0;
        }
        TextFormatRec base;
        qv_fontInitFormat(&base);
        qv_fontFormatFromEditText(pool, d, field, &base);
        // A negative begin is clamped to 0; end is passed unchanged.
        const int32_t done = applyToRange(pool, field, &base, format, begin < 0 ? 0 : begin, end);
        qv_fontFreeFormat(heap, &base);
        if (done == 0) {
            return 0;
        }
    }
    // Freeing the text handle makes the field rebuild its text with the new formats at the next
    // drawing pass.
    freeHandle(vgi, &field->textHandle);
    return 1;
}

void qv_vgiFreeTextRuns(EngineHandle* kernel, Actor* actor)
{
    if (actor == nullptr || actor->textRuns.sentinel == nullptr) {
        return;
    }
    TypedList* runs = &actor->textRuns;
    for (uint32_t i = 0, n = typed_list_count(runs); i < n; ++i) {
        qv_fontFreeFormatRange(kernel, static_cast<TextFormatRange*>(typed_list_getAt(runs, static_cast<int32_t>(i))));
    }
    typed_list_destroy(runs);
    // Zeroing sets the sentinel to null, so ensureRunList later creates a fresh list.
    std::memset(runs, 0, sizeof *runs);
}

// ---- replacing text ----

int32_t qv_vgiReplaceSel(VgI* vgi, Actor* field, const char* text)
{
    // The begin and end values are ignored in caret mode.
    return replaceChars(vgi, field, 0, 0, text, true);
}

int32_t qv_vgiReplaceText(VgI* vgi, Actor* field, int32_t begin, int32_t end, const char* text)
{
    return replaceChars(vgi, field, begin, end, text, false);
}

// ---- display helpers ----

int32_t qv_vgiGetChildClipNames(VgI* vgi, Actor* clip, char*** names, int32_t* count)
{
    if (names == nullptr || count == nullptr) {
        return 0;
    }
    *names = nullptr;
    *count = 0;
    if (!inPool(vgi)) {
        return 0;
    }
    // A null clip means the root movie's top-level actors.
    Actor* first = clip != nullptr ? clip->firstChild : vgi->pool->rootFirst;
    uint32_t clips = 0;
    // The sprites are counted first to size the array; unnamed sprites still count, so the array
    // may be larger than needed.
    for (Actor* a = first; a != nullptr; a = a->next) {
        clips += a->characterType == QVA_CHAR_SPRITE ? 1 : 0;
    }
    if (clips == 0) {
        return 0;
    }
    EngineHandle* heap = vgi->kernel;
    auto* array = static_cast<char**>(qv_knlMalloc(heap, clips * static_cast<uint32_t>(sizeof(char*))));
    if (array == nullptr) {
        return 0;
    }
    std::memset(array, 0, clips * sizeof(char*));
    // Only named clips give a name; the count handed back is that of the names stored, so that
    // every counted entry is a text.
    uint32_t stored = 0;
    for (Actor* a = first; a != nullptr && stored < clips; a = a->next) {
        const char* name = a->characterType == QVA_CHAR_SPRITE ? handleText(vgi, a->nameHandle) : nullptr;
        if (name == nullptr) {
            continue;
        }
        array[stored] = heapCopy(heap, name);
        if (array[stored] == nullptr) {
            // On a failed copy every name stored so far and the array are freed, and the outputs
            // stay null and 0.
            for (uint32_t i = 0; i < stored; ++i) {
                qv_knlFree(heap, array[i]);
            }
            qv_knlFree(heap, array);
            return 0;
        }
        ++stored;
    }
    *names = array;
    *count = static_cast<int32_t>(stored);
    return 1;
}

const char* qv_vgiGetDefaultFontName(VgI*)
{
    return kDefaultFontName;
}

int32_t qv_vgiGetClipKind(VgI*, Actor* clip, uint32_t* kind)
{
    // A null clip is reported as a sprite.
    if (kind != nullptr) {
        *kind = clip != nullptr ? clip->characterType : static_cast<uint32_t>(QVA_CHAR_SPRITE);
    }
    return 1;
}

int32_t qv_vgiGetClipName(VgI* vgi, Actor* clip, const char** name)
{
    if (name == nullptr) {
        return 0;
    }
    *name = clip != nullptr && vgi != nullptr && vgi->cache != nullptr ? handleText(vgi, clip->nameHandle) : nullptr;
    // Returns 0 when the clip has no name or the cache is missing.
    return *name != nullptr ? 1 : 0;
}

Actor* qv_vgiFindBoundTextField(VgI* vgi, const char* name, const char* value)
{
    ScriptEngineContext* engine = engineOf(vgi);
    if (engine == nullptr || name == nullptr || value == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    // Depth first without recursion: children before the next sibling.
    Actor* a = pool->rootFirst;
    while (a != nullptr) {
        if (a->characterType == QVA_CHAR_EDIT_TEXT) {
            // The variable name is only compared here; the read below uses the caller's name,
            // since the definition may not survive it.
            const char* variable = qva_actorsPoolEditVariable(qva_actorsPoolEditDefinition(pool, a));
            if (variable != nullptr && std::strcmp(variable, name) == 0) {
                // The read may allocate and evict a shared definition: the caller's name is used.
                char* text = qv_scriptGetVariableText(engine, a, name);
                const bool same = text != nullptr && std::strcmp(text, value) == 0;
                if (text != nullptr) {
                    qv_knlFree(engine->allocCtx, text);
                }
                if (same) {
                    return a;
                }
            }
        }
        if (a->firstChild != nullptr) {
            a = a->firstChild;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling; past the root's last actor the
        // walk ends with null.
        while (a != nullptr && a->next == nullptr) {
            a = a->parent;
        }
        if (a != nullptr) {
            a = a->next;
        }
    }
    return nullptr;
}

// ---- display update ----

void qv_vgiUpdateDisplay(VgI* vgi)
{
    if (!inPool(vgi)) {
        return;
    }
    ActorsPool* pool = vgi->pool;
    EngineHandle* handle = vgi->kernel;
    // On a rendering or drawing failure the function returns early, so the dirty state is kept for
    // the next update.
    if (qva_actorsPoolDrawingMakeRendering(pool, nullptr, 0) < 0) {
        return;
    }
    if ((pool->dirtyCount != 0 || pool->fullRedraw != 0) && qva_actorsPoolDrawingDraw(pool, kDrawAll) < 0) {
        return;
    }
    // A full redraw reports one rectangle covering the display frame; otherwise each dirty
    // rectangle is reported.
    const uint32_t count = pool->fullRedraw != 0 ? 1 : pool->dirtyCount;
    if (count != 0 && handle != nullptr && handle->displayFrame != nullptr) {
        auto* rects = static_cast<FrameRect*>(qv_knlMalloc(handle, count * static_cast<uint32_t>(sizeof(FrameRect))));
        if (rects == nullptr) {
            // Running out of memory here asserts and returns with the dirty state kept.
            QV_ASSERT(kModule, __LINE__);
            return;
        }
        FrameUpdate update{};
        if (pool->fullRedraw != 0) {
            const FrameInfo& info = handle->displayFrame->info;
            rects[0] = FrameRect{info.x, info.y, info.w, info.h};
            update.x = info.x;
            update.y = info.y;
            update.w = info.w;
            update.h = info.h;
        } else {
            // Rectangles are inclusive: (10,20)-(19,29) gives a 10 x 10 rectangle. The union of
            // all of them gives the update's bounding box.
            Rect16 box = pool->dirtyRects[0];
            for (uint32_t i = 0; i < count; ++i) {
                const Rect16& r = pool->dirtyRects[i];
                basic_types_rectUnionInto(&box, &r);
                rects[i] = FrameRect{r.x1, r.y1, clamp16(static_cast<int32_t>(r.x2) - r.x1 + 1),
                                     clamp16(static_cast<int32_t>(r.y2) - r.y1 + 1)};
            }
            update.x = box.x1;
            update.y = box.y1;
            update.w = clamp16(static_cast<int32_t>(box.x2) - box.x1 + 1);
            update.h = clamp16(static_cast<int32_t>(box.y2) - box.y1 + 1);
        }
        update.rects = rects;
        update.count = static_cast<uint16_t>(count);
        update.frame = pool->currentFrame;
        qv_displayUpdate(handle, &update);
        qv_knlFree(handle, rects);
    }
    // The dirty state is also cleared when there is no display frame, so those changes are never
    // reported.
    pool->dirtyCount = 0;
    pool->fullRedraw = 0;
}

void qv_vgiRedrawAll(VgI* vgi)
{
    if (!inPool(vgi)) {
        return;
    }
    // Setting fullRedraw makes the update repaint and report the whole display frame.
    vgi->pool->fullRedraw = 1;
    qv_vgiUpdateDisplay(vgi);
}
