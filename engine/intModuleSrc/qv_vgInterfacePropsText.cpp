// Text-field properties by number: background, border, colours, scrolling, flags, the
// field's text and its bound variable. Setters that change a field's layout or look take its
// private definition copy first, so that other instances of the same definition stay as they
// are; getters read the private copy when there is one.
#include "qv_vgInterfaceProps.h"

#include "qv_font.h"
#include "qv_scriptProcess.h"
#include "qv_scriptVariables.h"
#include "qva_actorsPoolDrawing.h"
#include "typed_list.h"
#include "vhashtable.h"

using namespace qv_vgiProps;

namespace {

// Edit-text flag bits.
constexpr uint16_t kFlagMaxLength = 0x0002;
// Set by type "dynamic" and cleared by "input"; the type getter reports "dynamic" while it is set,
// and the textHeight fallback applies only while it is clear.
constexpr uint16_t kFlagReadOnly = 0x0008;
constexpr uint16_t kFlagPassword = 0x0010;
constexpr uint16_t kFlagMultiline = 0x0020;
constexpr uint16_t kFlagWordWrap = 0x0040;
// initialText returns the definition's text only when this bit is set and textOffset is nonzero;
// either one alone gives no initial text.
constexpr uint16_t kFlagHasText = 0x0080;
constexpr uint16_t kFlagHtml = 0x0200;
// Stored inverted: selectable true clears this bit, and the getter reports selectable as the bit
// being clear.
constexpr uint16_t kFlagNoSelect = 0x1000;

// setVariable copies exactly this many bytes of the old record, then writes the variable name and
// the initial text directly after it, so variableOffset becomes this size.
constexpr uint32_t kDefinitionFixedSize = sizeof(EditTextDefinition);
// rgbFrom565 maps this value to pure white, because the shifts alone would give 0xF8FCF8.
constexpr uint16_t kWhite565 = 0xFFFF;
constexpr uint32_t kWhiteRgb = 0xFFFFFF;
// htmlFormatRule resets the alignment of an HTML field when the version it is given is below this
// one.
constexpr uint8_t kHtmlAlignVersion = 8;
// length counts UTF-8 characters when the clip's movie version is at least this one, and bytes
// otherwise.
constexpr uint8_t kUtf8Version = 6;
constexpr int32_t kLayoutAfterContent = 2;
// The event number passed to qv_scriptOnTextFieldEvent when scroll or hscroll actually changes.
constexpr int32_t kEventOnScroller = 1;
// textWidth divides the sum of the margins and the indent by this before subtracting it from the
// recorded width.
constexpr int32_t kTwipsPerPixel = 20;
// The textHeight fallback shifts the signed 16-bit height right by this: a height of 240 gives 15.
constexpr int32_t kFontHeightShift = 4;
// autoSize modes and their names.
constexpr uint8_t kAutoNone = 0;
constexpr uint8_t kAutoLeft = 1;
constexpr uint8_t kAutoRight = 2;
constexpr uint8_t kAutoCenter = 3;
// Indexed by the mode values 0 to 3 above; the autoSize getter returns no text for a stored mode
// of 4 or more.
constexpr const char* kAutoSizeNames[] = {"none", "left", "right", "center"};

// Frees the laid-out text so that the next drawing pass lays the field out again.
void dropLayout(VgI* vgi, Actor* clip)
{
    // freeHandle also zeroes the handle, so a second drop does nothing.
    freeHandle(vgi, &clip->textHandle);
}

// Fields drawn with outlines are synced from the raw definition bytes; the others take a plain
// drawing update. Callers treat a negative result as failure.
int32_t relayout(VgI* vgi, Actor* clip, EditTextDefinition* d)
{
    if (!hasOutlines(d)) {
        return qva_actorsPoolDrawingUpdate(vgi->pool, clip, 0);
    }
    return qva_actorsPoolDrawingSyncEditText(vgi->pool, clip, reinterpret_cast<uint8_t*>(d), kLayoutAfterContent);
}

// A field without outlines only flags its colour transform; an outlined field drops its laid-out
// text so that the next pass rebuilds it with the new look.
void lookChange(VgI* vgi, Actor* clip, const EditTextDefinition* d)
{
    if (!hasOutlines(d)) {
        clip->flags |= QVA_ACTOR_CXFORM;
    } else {
        dropLayout(vgi, clip);
    }
}

// Packs 8-bit red, green and blue into 5-6-5 bits by keeping the high bits of each: 0xFF8040 gives
// red 0x1F, green 0x20 and blue 0x08, that is 0xFC08.
uint16_t rgbTo565(uint32_t c)
{
    return static_cast<uint16_t>(((c & 0xFC00) >> 5) | ((c >> 8) & 0xF800) | ((c & 0xF8) >> 3));
}

// Reverses rgbTo565 with the low bits zero: 0xFC08 gives 0xF88040, so a colour that is read back
// after being set comes out quantised.
uint32_t rgbFrom565(uint16_t c)
{
    if (c == kWhite565) {
        return kWhiteRgb;
    }
    return ((c & 0x7E0u) << 5) | ((c & 0xF800u) << 8) | ((c & 0x1Fu) << 3);
}

void setFlag(EditTextDefinition* d, uint16_t flag, bool on)
{
    // Sets or clears only the bits of flag and leaves the others as they are.
    d->flags = static_cast<uint16_t>(on ? (d->flags | flag) : (d->flags & ~flag));
}

// A non-empty name held by the clip itself wins over the name stored at variableOffset in the
// definition. An empty name from either source counts as no binding and gives null.
const char* variableName(VgI* vgi, Actor* clip, const EditTextDefinition* d)
{
    if (clip->variableNameHandle != 0) {
        const char* n = handleText(vgi, clip->variableNameHandle);
        if (n != nullptr && n[0] != '\0') {
            return n;
        }
    }
    if (d->variableOffset == 0) {
        return nullptr;
    }
    // The name is stored inside the definition record itself, variableOffset bytes from its start.
    const char* n = reinterpret_cast<const char*>(d) + d->variableOffset;
    return n[0] != '\0' ? n : nullptr;
}

const char* initialText(const EditTextDefinition* d)
{
    return d->textOffset != 0 && (d->flags & kFlagHasText) != 0 ? reinterpret_cast<const char*>(d) + d->textOffset
                                                                  : nullptr;
}

// The field's text before any conversion: its bound variable's (owned, *owned 1), its own
// text or its initial text; null when it has none.
const char* rawFieldText(VgI* vgi, Actor* clip, const EditTextDefinition* d, uint8_t* owned)
{
    *owned = 0;
    // A bound field reads only its variable: when the engine is missing or returns null, the
    // result is null and the own or initial text is never consulted. owned is set only when the
    // engine returned text.
    if (const char* name = variableName(vgi, clip, d)) {
        ScriptEngineContext* engine = scriptOf(vgi);
        char* v = engine != nullptr ? qv_scriptGetVariableText(engine, clip, name) : nullptr;
        *owned = v != nullptr ? 1 : 0;
        return v;
    }
    // The field's own text counts only while hasScriptText is set; a missing handle falls through
    // to the initial text.
    if (clip->hasScriptText != 0) {
        if (const char* own = handleText(vgi, clip->scriptTextHandle)) {
            return own;
        }
    }
    return initialText(d);
}


// ---- set: text-field ids ----

int32_t setScroll(VgI* vgi, Actor* clip, EditTextDefinition* d, double v, bool horizontal)
{
    // The layout runs first so that maxscroll and maxhscroll are current before the value is
    // clamped to them.
    if (relayout(vgi, clip, d) < 0) {
        return 0;
    }
    // The layout may have replaced the private copy: read the definition again.
    d = currentDefinition(vgi, clip);
    if (d == nullptr) {
        return 0;
    }
    // A reference into the definition, so the assignment below writes the new value straight into
    // scroll or hscroll.
    int32_t& field = horizontal ? d->hscroll : d->scroll;
    auto limit = static_cast<int32_t>(horizontal ? d->maxhscroll : d->maxscroll);
    int32_t low = horizontal ? 0 : 1;
    // Vertical scroll is clamped to 1..maxscroll and horizontal scroll to 0..maxhscroll, with
    // fractions truncated. With maxscroll 4, the value 7.9 gives 4 and 2.9 gives 2.
    int32_t next = v < low ? low : (v > limit ? limit : truncToInt(v));
    bool changed = static_cast<int32_t>(field) != next;
    field = next;
    int32_t result = 1;
    // The scroller event fires only on a real change. A failing handler makes the call return 0,
    // but the new value stays stored.
    if (changed) {
        ScriptEngineContext* engine = scriptOf(vgi);
        if (engine != nullptr && qv_scriptOnTextFieldEvent(engine, clip, kEventOnScroller) == 0) {
            result = 0;
        }
    }
    // The clip is flagged even when the value did not change.
    markChanged(clip);
    return result;
}

// Stores a field's new text: its own text, or its bound variable on the parent clip.
int32_t storeFieldText(VgI* vgi, Actor* clip, const EditTextDefinition* d, const char* text)
{
    // A bound field writes its variable and leaves its own text as it is. An unbound field
    // replaces its own text; when the allocation fails, hasScriptText is cleared so that reads
    // fall back to the initial text.
    if (const char* name = variableName(vgi, clip, d)) {
        ScriptEngineContext* engine = scriptOf(vgi);
        return engine != nullptr && qv_scriptSetClipVariable(engine, clip, name, text) != 0 ? 1 : 0;
    }
    freeHandle(vgi, &clip->scriptTextHandle);
    clip->scriptTextHandle = newTextHandle(vgi, text);
    if (clip->scriptTextHandle == 0) {
        clip->hasScriptText = 0;
        return 0;
    }
    clip->hasScriptText = 1;
    return 1;
}

// The rule applies only to HTML fields. Bold and italic are always cleared, and alignment is
// cleared only below kHtmlAlignVersion.
void htmlFormatRule(EditTextDefinition* d, uint8_t version)
{
    if ((d->flags & kFlagHtml) == 0) {
        return;
    }
    if (version < kHtmlAlignVersion) {
        d->alignment = 0;
    }
    d->bold = 0;
    d->italic = 0;
}

int32_t setText(VgI* vgi, Actor* clip, PropertyValue* value)
{
    // A null clip, or one that is not current, makes the call return 1 with nothing changed.
    // setHtmlText returns 0 in the same case.
    if (clip == nullptr || !qv_scriptIsClipCurrent(clip)) {
        return 1;
    }
    ScriptEngineContext* engine = scriptOf(vgi);
    if (engine == nullptr) {
        return 0;
    }
    ScriptValue given = value->text != nullptr ? static_cast<ScriptValue>(value->text) : qv_scriptUndefined();
    // From running version 7 on, undefined becomes the literal string "undefined"; otherwise the
    // value goes through qv_scriptToString. The result is owned by the engine's allocator.
    char* text = qv_scriptRunningVersion(engine) >= 7 && qv_scriptValueType(engine, given) == VT_UNDEFINED
                     ? qv_scriptStrDup(engine->allocCtx, "undefined")
                     : qv_scriptToString(engine, given);
    if (text == nullptr) {
        return 0;
    }
    EditTextDefinition* d = currentDefinition(vgi, clip);
    int32_t length = -1;
    uint8_t owned = 0;
    // The field's present text and length; a negative length afterwards is treated as failure
    // below.
    char* present = d != nullptr ? qv_fontGetFieldText(vgi->pool, clip, reinterpret_cast<const uint8_t*>(d),
                                                       &length, &owned)
                                 : nullptr;
    bool same = length >= 0 && present != nullptr && std::strcmp(present, text) == 0;
    // The present text is released before the early exit below, so every path frees it.
    if (owned != 0) {
        qv_knlFree(vgi->kernel, present);
    }
    // A missing definition or a failed read returns 0; identical text returns 1 with nothing
    // stored. The converted text is freed on both paths.
    if (d == nullptr || length < 0 || same) {
        qv_knlFree(engine->allocCtx, text);
        return d == nullptr || length < 0 ? 0 : 1;
    }
    // The clip is flagged and its layout dropped before the store, because storing can reach the
    // variable machinery.
    markChanged(clip);
    dropLayout(vgi, clip);
    int32_t stored = storeFieldText(vgi, clip, d, text);
    qv_knlFree(engine->allocCtx, text);
    if (stored == 0) {
        return 0;
    }
    // The variable write may have run a layout: take the definition again.
    d = currentDefinition(vgi, clip);
    if (d == nullptr) {
        return 0;
    }
    // qva_parserEditTextRestoreFormat is applied to the definition that is current after the
    // store.
    qva_parserEditTextRestoreFormat(d);
    if (d->fontNameHandle != 0) {
        if (const char* font = handleText(vgi, d->fontNameHandle)) {
            // The font name is copied into a local buffer, truncated to 255 bytes, so that the new
            // handle is built from stable memory rather than from cache data while handles are
            // freed and allocated.
            char copy[256];
            size_t n = strnlen(font, sizeof copy - 1);
            std::memcpy(copy, font, n);
            copy[n] = '\0';
            freeHandle(vgi, &clip->fontNameHandle);
            clip->fontNameHandle = newTextHandle(vgi, copy);
            if (clip->fontNameHandle == 0) {
                return 0;
            }
            // The allocation may have purged a shared definition: take it again.
            d = currentDefinition(vgi, clip);
            if (d == nullptr) {
                return 0;
            }
        }
    }
    // When a pending format exists, the field's format is allocated on first use or emptied, and
    // then filled from the pending one.
    if (clip->newTextFormat != nullptr) {
        if (clip->textFormat == nullptr) {
            clip->textFormat = static_cast<TextFormatRec*>(qv_knlMalloc(vgi->kernel, sizeof(TextFormatRec)));
            if (clip->textFormat == nullptr) {
                return 0;
            }
            qv_fontInitFormat(clip->textFormat);
        } else {
            qv_fontFreeFormat(vgi->kernel, clip->textFormat);
            qv_fontInitFormat(clip->textFormat);
        }
        if (qv_fontCopyFormat(vgi->pool, clip->textFormat, clip->newTextFormat) == 0) {
            return 0;
        }
    }
    // This path uses the running script version, while setHtmlText uses the clip's movie version.
    htmlFormatRule(d, qv_scriptRunningVersion(engine));
    return 1;
}

int32_t setHtmlText(VgI* vgi, Actor* clip, PropertyValue* value)
{
    // Unlike setText, there is no comparison with the present text and no format restore: the HTML
    // text is always stored.
    if (clip == nullptr || !qv_scriptIsClipCurrent(clip)) {
        return 0;
    }
    ScriptEngineContext* engine = scriptOf(vgi);
    if (engine == nullptr) {
        return 0;
    }
    ScriptValue given = value->text != nullptr ? static_cast<ScriptValue>(value->text) : qv_scriptUndefined();
    char* text = qv_scriptToString(engine, given);
    if (text == nullptr) {
        return 0;
    }
    EditTextDefinition* d = currentDefinition(vgi, clip);
    if (d == nullptr) {
        qv_knlFree(engine->allocCtx, text);
        return 0;
    }
    // The HTML rule is applied to the current definition before the text is stored.
    htmlFormatRule(d, movieVersion(vgi, clip));
    int32_t stored = storeFieldText(vgi, clip, d, text);
    qv_knlFree(engine->allocCtx, text);
    // The layout is dropped after the store, whatever its result.
    dropLayout(vgi, clip);
    return stored;
}

// A new private record: the fixed part, the new variable name, the initial text when there is one.
int32_t setVariable(VgI* vgi, Actor* clip, const char* newName)
{
    // The variable name is rebound by building a new definition record. The old record supplies
    // the fixed part and the initial text.
    const EditTextDefinition* old = currentDefinition(vgi, clip);
    if (old == nullptr) {
        return 0;
    }
    ScriptEngineContext* engine = scriptOf(vgi);
    const char* oldName = variableName(vgi, clip, old);
    const char* initial = initialText(old);
    uint32_t nameLength = static_cast<uint32_t>(std::strlen(newName));
    uint32_t textLength = initial != nullptr ? static_cast<uint32_t>(std::strlen(initial)) : 0;
    // Fixed part, name and its terminator, then the initial text and its terminator. With the name
    // "score" and the initial text "hi", the size is the fixed size plus 6 plus 3.
    uint32_t size = kDefinitionFixedSize + nameLength + 1 + (initial != nullptr ? textLength + 1 : 0);
    uint16_t h = qva_cacheAllocHandle(vgi->cache, size);
    if (h == 0) {
        return 0;
    }
    // The allocation may have purged the shared definition: take it again.
    old = currentDefinition(vgi, clip);
    auto* fresh = static_cast<uint8_t*>(qva_cacheHandleData(vgi->cache, h));
    if (old == nullptr || fresh == nullptr) {
        qva_cacheFreeHandle(vgi->cache, h);
        return 0;
    }
    // The name and the initial text point into the old record, so they are read again from the
    // refreshed one before the copy.
    oldName = variableName(vgi, clip, old);
    initial = initialText(old);
    std::memcpy(fresh, old, kDefinitionFixedSize);
    auto* d = reinterpret_cast<EditTextDefinition*>(fresh);
    // The new record holds only the name and the text after the fixed part, so the class-name
    // offset is cleared.
    d->classNameOffset = 0;
    d->variableOffset = kDefinitionFixedSize;
    std::memcpy(fresh + kDefinitionFixedSize, newName, nameLength + 1);
    if (initial != nullptr) {
        d->textOffset = kDefinitionFixedSize + nameLength + 1;
        std::memcpy(fresh + d->textOffset, initial, textLength + 1);
    } else {
        d->textOffset = 0;
    }
    int32_t result = 1;
    // An empty name unbinds the field. The old variable's text, or "" when it has none, becomes
    // the field's own text, and the clip is removed from the old variable's list of bound fields.
    if (nameLength == 0) {
        if (oldName != nullptr && engine != nullptr) {
            char* current = qv_scriptGetVariableTextNotNaN(engine, clip, oldName);
            freeHandle(vgi, &clip->scriptTextHandle);
            clip->scriptTextHandle = newTextHandle(vgi, current != nullptr ? current : "");
            clip->hasScriptText = clip->scriptTextHandle != 0 ? 1 : 0;
            if (current != nullptr) {
                qv_knlFree(engine->allocCtx, current);
            }
            // Unbinding succeeds only when the own-text handle could be allocated.
            result = clip->hasScriptText;
            if (PropertySlot* slot = qv_scriptFindVariable(engine, oldName, nullptr)) {
                if (slot->boundFields != nullptr) {
                    typed_list_removeItem(slot->boundFields, clip);
                }
            }
        }
    } else {
        // A non-empty name drops the own text so that reads go to the variable. The clip is bound
        // only when the variable already exists; otherwise the result stays 1.
        freeHandle(vgi, &clip->scriptTextHandle);
        clip->hasScriptText = 0;
        if (engine != nullptr) {
            if (PropertySlot* slot = qv_scriptFindVariable(engine, newName, nullptr)) {
                result = qv_scriptBindFieldToSlot(engine, slot, clip);
            }
        }
    }
    if (clip->ownDefinition != 0) {
        // A field made by script already owns its definition, and every reader looks there
        // first: the new record takes its place.
        freeHandle(vgi, &clip->ownDefinitionHandle);
        clip->ownDefinitionHandle = h;
    } else {
        // hasPrivateCopy makes currentDefinition read this record instead of the shared
        // definition.
        freeHandle(vgi, &clip->privateCopyHandle);
        clip->privateCopyHandle = h;
        clip->hasPrivateCopy = 1;
    }
    // Freeing the clip's own name makes variableName read the name stored in the new record.
    freeHandle(vgi, &clip->variableNameHandle);
    dropLayout(vgi, clip);
    return result;
}

// autoSize from a text (case-insensitive) or, without one, from the number's truth.
uint8_t autoSizeMode(const PropertyValue* value)
{
    if (value->text == nullptr) {
        // Without text, any nonzero number other than NaN means left, and anything else means
        // none.
        return value->number != 0 && !std::isnan(value->number) ? kAutoLeft : kAutoNone;
    }
    // "true" maps to left. Any other text, "false" included, maps to none.
    if (qv_scriptStrCaseCmp(value->text, "left") == 0 || qv_scriptStrCaseCmp(value->text, "true") == 0) {
        return kAutoLeft;
    }
    if (qv_scriptStrCaseCmp(value->text, "right") == 0) {
        return kAutoRight;
    }
    if (qv_scriptStrCaseCmp(value->text, "center") == 0) {
        return kAutoCenter;
    }
    return kAutoNone;
}

int32_t setAutoSize(VgI* vgi, Actor* clip, EditTextDefinition* d, const PropertyValue* value)
{
    const uint8_t mode = autoSizeMode(value);
    const uint8_t old = d->autoSize;
    // Turning autoSize off keeps the box the field was last sized to, as long as that box is not
    // empty.
    if (old != kAutoNone && mode == kAutoNone && !qva_actorsPoolDrawingRectIsEmpty(&clip->ownBounds)) {
        // The field keeps the box it was sized to.
        d->bounds = clip->ownBounds;
    }
    d->autoSize = mode;
    // An unchanged mode returns without a new layout.
    if (mode == old) {
        return 1;
    }
    dropLayout(vgi, clip);
    return relayout(vgi, clip, d) < 0 ? 0 : 1;
}

int32_t setTextField(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    // A clip that is not a text field ignores every text id and reports success.
    if (!isEditText(clip)) {
        return 1;
    }
    switch (id) {
    case kText:
        return setText(vgi, clip, value);
    case kHtmlText:
        return setHtmlText(vgi, clip, value);
    case kVariable:
        // A missing text becomes "", which unbinds the field.
        return setVariable(vgi, clip, value->text != nullptr ? value->text : "");
    default:
        break;
    }
    // Every remaining id writes through the definition returned here; a null result fails each of
    // them.
    EditTextDefinition* d = qv_vgiGetEditTextCopy(vgi, clip);
    if (d == nullptr) {
        return 0;
    }
    double v = value->number;
    // Flag ids treat any nonzero number other than NaN as true.
    bool on = v != 0 && !std::isnan(v);
    switch (id) {
    case kAutoSize:
        return setAutoSize(vgi, clip, d, value);
    case kBackground:
        d->background = on ? 1 : 0;
        lookChange(vgi, clip, d);
        return 1;
    case kBackgroundColor:
    case kBorderColor:
        (id == kBackgroundColor ? d->backgroundColour : d->borderColour) = rgbTo565(static_cast<uint32_t>(truncToInt(v)));
        lookChange(vgi, clip, d);
        return 1;
    case kBorder:
        d->border = on ? 1 : 0;
        lookChange(vgi, clip, d);
        // Adding the world bounds to the dirty area makes the border area redraw as well as the
        // field.
        qva_actorsPoolDrawingAddDirtyBounds(vgi->pool, &clip->worldBounds);
        return 1;
    case kEmbedFonts: {
        bool was = hasOutlines(d);
        setFlag(d, kFlagOutlines, on);
        dropLayout(vgi, clip);
        // The other kind lays the field out afresh: the records of this one go now, before a
        // caret or drawing function of the new kind can read them.
        if (was != on) {
            // Only a real switch between kinds drops the field's drawing records.
            qva_actorsPoolDrawingDropFieldRecords(vgi->pool, clip);
        }
        return 1;
    }
    case kHScroll:
    case kScroll:
        // The value is clamped against a fresh layout inside setScroll.
        return setScroll(vgi, clip, d, v, id == kHScroll);
    case kHtml:
        setFlag(d, kFlagHtml, on);
        dropLayout(vgi, clip);
        return 1;
    case kMaxChars:
        // A positive value turns the limit on; zero or below turns it off and stores 0. The length
        // is truncated to 16 bits, so 70000 is stored as 4464.
        setFlag(d, kFlagMaxLength, v > 0);
        d->maxLength = static_cast<uint16_t>(toUnsigned(v));
        dropLayout(vgi, clip);
        return 1;
    case kMultiline:
    case kWordWrap: {
        uint16_t flag = id == kMultiline ? kFlagMultiline : kFlagWordWrap;
        bool was = (d->flags & flag) != 0;
        setFlag(d, flag, on);
        // Clearing a flag that was already clear leaves the layout in place.
        if (was || on) {
            dropLayout(vgi, clip);
        }
        return 1;
    }
    case kPassword:
        setFlag(d, kFlagPassword, on);
        dropLayout(vgi, clip);
        return 1;
    case kSelectable:
        // Stored inverted in kFlagNoSelect.
        setFlag(d, kFlagNoSelect, !on);
        return 1;
    case kTextColor: {
        // Both the colour and the initial colour take the packed value.
        uint16_t c = qv_vgiRgbToRgb565(toUnsigned(v));
        d->colour = c;
        d->initColour = c;
        dropLayout(vgi, clip);
        // The field's formats take the colour as it will be drawn, so that reading it back
        // gives the quantised value.
        uint32_t drawn = qv_vgiRgb565ToRgb(c);
        if (clip->textFormat != nullptr) {
            clip->textFormat->color = drawn;
        }
        // A null sentinel means the run list was never set up, so it is not walked.
        if (clip->textRuns.sentinel != nullptr) {
            for (uint32_t i = 0, n = typed_list_count(&clip->textRuns); i < n; ++i) {
                auto* range = static_cast<TextFormatRange*>(typed_list_getAt(&clip->textRuns, static_cast<int32_t>(i)));
                if (range != nullptr && range->format != nullptr) {
                    range->format->color = drawn;
                }
            }
        }
        return 1;
    }
    case kType:
        // Only the exact, case-sensitive strings "dynamic" and "input" change the flag; any other
        // value is ignored and still returns 1.
        if (value->text != nullptr && std::strcmp(value->text, "dynamic") == 0) {
            setFlag(d, kFlagReadOnly, true);
        } else if (value->text != nullptr && std::strcmp(value->text, "input") == 0) {
            setFlag(d, kFlagReadOnly, false);
        }
        return 1;
    case kCondenseWhite:
        d->condenseWhite = on ? 1 : 0;
        return 1;
    default:
        // Ids with no setter here, such as length, bottomScroll, maxscroll, textWidth or restrict,
        // return 0.
        return 0;
    }
}

// htmlText returns the raw text, and fails when there is none. length counts its characters. text
// strips the markup from HTML fields and otherwise copies the raw text, with "" standing for none.
int32_t getFieldText(VgI* vgi, Actor* clip, const EditTextDefinition* d, PropertyValue* value, int32_t id)
{
    uint8_t owned = 0;
    const char* raw = rawFieldText(vgi, clip, d, &owned);
    int32_t result = 1;
    if (id == kHtmlText) {
        if (raw == nullptr) {
            result = 0;
        } else {
            value->text = dupText(vgi, raw);
            result = value->text != nullptr ? 1 : 0;
        }
    } else if (id == kLength) {
        int32_t utf8 = movieVersion(vgi, clip) >= kUtf8Version ? 1 : 0;
        // A field with no text has length 0.
        value->number = raw != nullptr ? basic_types_strCharCount(raw, utf8) : 0.0;
    } else if ((d->flags & kFlagHtml) != 0 && raw != nullptr) {
        uint8_t plainOwned = 0;
        // The stripping may return its own buffer (plainOwned set), which is handed over directly;
        // otherwise the result is copied.
        char* plain = qva_actorsPoolDrawingStripHtml(vgi->pool, reinterpret_cast<const uint8_t*>(d), raw, &plainOwned);
        if (plainOwned != 0) {
            value->text = plain;
        } else {
            value->text = dupText(vgi, plain != nullptr ? plain : "");
        }
        result = value->text != nullptr ? 1 : 0;
    } else {
        value->text = dupText(vgi, raw != nullptr ? raw : "");
        result = value->text != nullptr ? 1 : 0;
    }
    // Text read from a bound variable is freed with the engine's allocator.
    if (owned != 0) {
        ScriptEngineContext* engine = scriptOf(vgi);
        qv_knlFree(engine != nullptr ? engine->allocCtx : vgi->kernel, const_cast<char*>(raw));
    }
    return result;
}

// textWidth and textHeight: the field is laid out first. Both layouts record the text size in
// pixels (the embedded-font layout converts its twips when it records them), so neither kind is
// divided again here.
int32_t getTextSize(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    // The definition is read only to choose the layout kind; it is read again after the layout.
    const EditTextDefinition* d = currentDefinition(vgi, clip);
    if (d == nullptr) {
        return 0;
    }
    const bool outlines = hasOutlines(d);
    // Fields with outlines are updated with 1 and then synced from the current writable
    // definition; the others take a plain update.
    if (qva_actorsPoolDrawingUpdate(vgi->pool, clip, outlines ? 1 : 0) < 0) {
        return 0;
    }
    if (outlines) {
        auto* writable = currentDefinition(vgi, clip);
        if (writable == nullptr ||
            qva_actorsPoolDrawingSyncEditText(vgi->pool, clip, reinterpret_cast<uint8_t*>(writable), kLayoutAfterContent) < 0) {
            return 0;
        }
    }
    d = currentDefinition(vgi, clip);
    if (d == nullptr) {
        return 0;
    }
    if (id == kTextHeight) {
        // An editable field that recorded no text height reports its font height instead: a height
        // of 240 gives 15.
        if ((d->flags & kFlagReadOnly) == 0 && d->textHeight == 0) {
            value->number = static_cast<int16_t>(d->height) >> kFontHeightShift;
        } else {
            value->number = d->textHeight;
        }
        return 1;
    }
    // Margins plus indent, in twips. For example, 40 + 40 + 20 = 100 twips removes 5 pixels; the
    // integer division truncates, so 110 twips also removes 5.
    const int32_t insets = static_cast<int32_t>(d->leftMargin) + d->rightMargin + static_cast<int16_t>(d->indent);
    value->number = d->textWidth - insets / kTwipsPerPixel;
    return 1;
}

int32_t getTextField(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    // With a clip that is not a text field, only a null clip asked for text gets ""; every other
    // case returns 1 with value untouched.
    if (!isEditText(clip)) {
        if (id == kText && clip == nullptr) {
            value->text = dupText(vgi, "");
            return value->text != nullptr ? 1 : 0;
        }
        return 1;
    }
    const EditTextDefinition* d = currentDefinition(vgi, clip);
    if (d == nullptr) {
        // A missing definition clears value and fails.
        value->number = 0;
        value->text = nullptr;
        return 0;
    }
    switch (id) {
    case kAutoSize:
        // A stored mode outside the name table returns 1 without text.
        if (d->autoSize >= sizeof kAutoSizeNames / sizeof kAutoSizeNames[0]) {
            return 1;
        }
        value->text = dupText(vgi, kAutoSizeNames[d->autoSize]);
        return value->text != nullptr ? 1 : 0;
    case kBackground:
        value->number = yesNo(d->background != 0);
        return 1;
    case kBorder:
        value->number = yesNo(d->border != 0);
        return 1;
    case kBackgroundColor:
        value->number = rgbFrom565(d->backgroundColour);
        return 1;
    case kBorderColor:
        value->number = rgbFrom565(d->borderColour);
        return 1;
    case kTextColor:
        value->number = qv_vgiRgb565ToRgb(d->colour);
        return 1;
    case kBottomScroll:
    case kHScroll:
    case kMaxHScroll:
    case kMaxScroll:
    case kScroll: {
        // The layout is brought up to date first so the scroll values are current.
        if (qva_actorsPoolDrawingUpdate(vgi->pool, clip, 0) < 0) {
            return 0;
        }
        d = currentDefinition(vgi, clip);
        if (d == nullptr) {
            return 0;
        }
        // Indexed in the order of the selector below; slot 0 is never read, because bottomScroll
        // is computed separately.
        const int32_t values[] = {d->scroll, d->hscroll, d->maxhscroll, d->maxscroll, d->scroll};
        const int32_t index = id == kBottomScroll ? 0 : id == kHScroll ? 1 : id == kMaxHScroll ? 2 : id == kMaxScroll ? 3 : 4;
        if (id == kBottomScroll) {
            // A field whose maxscroll is not positive (nothing laid out yet) counts no lines
            // below its first one instead of dividing by it.
            const int32_t maxScroll = d->maxscroll;
            // The bounds bottom is divided by maxscroll and added to scroll: with y2 400,
            // maxscroll 4 and scroll 2, this gives 102. The sum is clamped into 32 bits, stored in
            // the current definition and returned.
            const int64_t below = maxScroll > 0 ? d->bounds.y2 / maxScroll : 0;
            const int64_t bottom = static_cast<int64_t>(d->scroll) + below;
            auto* writable = currentDefinition(vgi, clip);
            const auto stored = static_cast<int32_t>(bottom > INT32_MAX ? INT32_MAX : (bottom < INT32_MIN ? INT32_MIN : bottom));
            if (writable != nullptr) {
                writable->bottomScroll = stored;
            }
            value->number = stored;
        } else {
            value->number = static_cast<int32_t>(values[index]);
        }
        return 1;
    }
    case kEmbedFonts:
        value->number = yesNo((d->flags & kFlagOutlines) != 0);
        return 1;
    case kHtml:
        value->number = yesNo((d->flags & kFlagHtml) != 0);
        return 1;
    case kMultiline:
        value->number = yesNo((d->flags & kFlagMultiline) != 0);
        return 1;
    case kPassword:
        value->number = yesNo((d->flags & kFlagPassword) != 0);
        return 1;
    case kWordWrap:
        value->number = yesNo((d->flags & kFlagWordWrap) != 0);
        return 1;
    case kSelectable:
        value->number = yesNo((d->flags & kFlagNoSelect) == 0);
        return 1;
    case kMaxChars:
        value->number = d->maxLength;
        return 1;
    case kHtmlText:
    case kLength:
    case kText:
        return getFieldText(vgi, clip, d, value, id);
    case kRestrict: {
        const char* r = handleText(vgi, clip->restrictHandle);
        // A field with no restriction reports the string "null".
        value->text = dupText(vgi, r != nullptr ? r : "null");
        return value->text != nullptr ? 1 : 0;
    }
    case kTextHeight:
    case kTextWidth:
        return getTextSize(vgi, clip, value, id);
    case kType:
        value->text = dupText(vgi, (d->flags & kFlagReadOnly) == 0 ? "input" : "dynamic");
        return value->text != nullptr ? 1 : 0;
    case kVariable: {
        const char* n = variableName(vgi, clip, d);
        // An unbound field returns 1 and leaves value untouched.
        if (n != nullptr) {
            value->text = dupText(vgi, n);
            return value->text != nullptr ? 1 : 0;
        }
        return 1;
    }
    case kCondenseWhite:
        value->number = d->condenseWhite;
        return 1;
    default:
        return 0;
    }
}

}  // namespace

// Public setter entry point for the text-field ids; it forwards to setTextField.
int32_t qv_vgiSetTextFieldProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    return setTextField(vgi, clip, value, id);
}

// Public getter entry point for the text-field ids; it forwards to getTextField.
int32_t qv_vgiGetTextFieldProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    return getTextField(vgi, clip, value, id);
}
