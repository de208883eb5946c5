// TextFormat objects and text-field events: the conversions between a TextFormat object's own
// properties and the text engine's TextFormatRec, the typed store of TextFormat member writes,
// the result object of getTextExtent, a field's onChanged / onScroller calls (its own handler,
// then its listeners'), the button-handler bits a clip's object chain defines, and the reset of
// a field bound to a variable whose value changed.
//
// Unset record values: 32-bit fields QV_FONT_UNSET, byte fields 0xFF, texts null; on the object
// they are null, and a null or undefined property is unset in the record.
#include <cstring>

#include "qv_font.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptNative.h"
#include "qv_scriptText.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_parserText.h"
#include "typed_list.h"

namespace {

// From this running version on, a record's font name is UCS-2 and is converted to and from the
// script's UTF-8 text; below it the name is plain bytes.
constexpr uint8_t kSixteenBitVersion = 6;
// Below this movie version, a reset HTML field also loses its alignment.
constexpr uint8_t kHtmlAlignVersion = 8;
constexpr int32_t kBaseLevel = 1;     // level 0 of the current action queue
// Only these clip-event bits count when a clip's object chain is scanned for button handlers.
constexpr uint32_t kButtonHandlerBits = QVA_CLIP_PRESS | QVA_CLIP_RELEASE | QVA_CLIP_RELEASE_OUTSIDE |
                                        QVA_CLIP_ROLL_OVER | QVA_CLIP_ROLL_OUT | QVA_CLIP_DRAG_OVER |
                                        QVA_CLIP_DRAG_OUT;
// The event codes accepted by qv_scriptOnTextFieldEvent; any other code does nothing and returns
// 1.
constexpr int32_t kEventOnChanged = 0;
constexpr int32_t kEventOnScroller = 1;
// Typed member writes come with ids of the property-name index in this range.
constexpr int32_t kFirstTypedId = 11;
constexpr int32_t kLastTypedId = 87;

// ---- stores (each value is the object's once stored; a failed store releases it) ----

int storeValue(ScriptEngineContext* engine, ScriptObject* object, const char* name, ScriptValue value)
{
    // A null value, which callers pass when creating the value failed, makes the store fail. Once
    // qv_scriptSetProperty accepts a value, the object owns it.
    if (value == nullptr) {
        return 0;
    }
    if (!qv_scriptSetProperty(engine, object, name, value)) {
        qv_scriptReleaseValue(engine, value);
        return 0;
    }
    return 1;
}

int storeInt(ScriptEngineContext* engine, ScriptObject* object, const char* name, int32_t v)
{
    // The unset marker becomes script null, so readInt turns it back into QV_FONT_UNSET.
    if (v == QV_FONT_UNSET) {
        return storeValue(engine, object, name, qv_scriptNull());
    }
    return storeValue(engine, object, name, qv_scriptNewNumber(engine, v));
}

int storeBool(ScriptEngineContext* engine, ScriptObject* object, const char* name, uint8_t v)
{
    // QV_FONT_UNSET_BYTE becomes null; any other byte stores true when nonzero, so 2 stores true.
    if (v == QV_FONT_UNSET_BYTE) {
        return storeValue(engine, object, name, qv_scriptNull());
    }
    return storeValue(engine, object, name, qv_scriptBool(v != 0));
}

int storeText(ScriptEngineContext* engine, ScriptObject* object, const char* name, const char* text)
{
    // A null text becomes script null, not an empty text.
    if (text == nullptr) {
        return storeValue(engine, object, name, qv_scriptNull());
    }
    return storeValue(engine, object, name, qv_scriptStrDup(engine->allocCtx, text));
}

int storeTabStops(ScriptEngineContext* engine, ScriptObject* object, const TextFormatRec* record)
{
    // An unset or negative count stores null. Otherwise an Array of exactly count numbers is
    // built, and its length is set before its elements.
    const int32_t count = record->tabStopCount;
    // A freshly initialised record holds count 0 without an array: no tab stops either.
    if (count == QV_FONT_UNSET || count < 0 || (count == 0 && record->tabStops == nullptr)) {
        return storeValue(engine, object, "tabStops", qv_scriptNull());
    }
    ScriptObject* array = qv_scriptNewObject(engine, CLASS_ARRAY);
    if (array == nullptr) {
        return 0;
    }
    array->value = count;
    for (int32_t i = 0; i < count; ++i) {
        char* key = qv_scriptIntToString(engine, i);
        // A count without an array yields zeros, so count 2 with no array stores [0, 0].
        const double stop = record->tabStops != nullptr ? record->tabStops[i] : 0.0;
        const int ok = key != nullptr && storeValue(engine, array, key, qv_scriptNewNumber(engine, stop));
        qv_knlFree(engine->allocCtx, key);
        // On a failed key or store, the whole Array is released and tabStops is not written.
        if (!ok) {
            qv_scriptReleaseValue(engine, array);
            return 0;
        }
    }
    return storeValue(engine, object, "tabStops", array);
}

// The record's font name as a script text (UTF-8 from the running SWF 6, bytes below); null
// when out of memory.
char* fontNameText(ScriptEngineContext* engine, const TextFormatRec* record)
{
    // Below version 6 the font bytes are copied directly. From 6 on, the UCS-2 name is converted
    // to UTF-8, copied once more with qv_scriptStrDup, and the intermediate buffer is freed.
    if (qv_scriptRunningVersion(engine) < kSixteenBitVersion) {
        return qv_scriptStrDup(engine->allocCtx, static_cast<const char*>(record->font));
    }
    char* utf8 = nullptr;
    qv_strUcs2ToUtf8(engine->allocCtx, &utf8, static_cast<const uint16_t*>(record->font));
    if (utf8 == nullptr) {
        return nullptr;
    }
    char* text = qv_scriptStrDup(engine->allocCtx, utf8);
    qv_knlFree(engine->allocCtx, utf8);
    return text;
}

// ---- readers of own properties ----

bool unsetValue(ScriptEngineContext* engine, ScriptValue v)
{
    const ValueType t = qv_scriptValueType(engine, v);
    // VT_EMPTY counts as unset, just as null and undefined do.
    return t == VT_EMPTY || t == VT_NULL || t == VT_UNDEFINED;
}

// A new copy of a text property; null for any other value. *failed when the copy failed.
char* readText(ScriptEngineContext* engine, ScriptObject* object, const char* name, bool* failed)
{
    // Only a text value is copied. A number or object counts as absent without setting *failed,
    // and once *failed is true it stays true across later reads.
    ScriptValue v = qv_scriptGetOwnProperty(engine, object, name);
    if (qv_scriptValueType(engine, v) != VT_TEXT) {
        return nullptr;
    }
    char* copy = qv_scriptStrDup(engine->allocCtx, static_cast<const char*>(v));
    *failed = *failed || copy == nullptr;
    return copy;
}

int32_t readInt(ScriptEngineContext* engine, ScriptObject* object, const char* name)
{
    ScriptValue v = qv_scriptGetOwnProperty(engine, object, name);
    if (unsetValue(engine, v)) {
        return QV_FONT_UNSET;
    }
    // Any other value goes through ToNumber and the 32-bit conversion, so the text "12" reads as
    // 12.
    return qv_scriptDoubleToInt32(qv_scriptToNumber(engine, v));
}

uint8_t readBool(ScriptEngineContext* engine, ScriptObject* object, const char* name)
{
    ScriptValue v = qv_scriptGetOwnProperty(engine, object, name);
    if (unsetValue(engine, v)) {
        return QV_FONT_UNSET_BYTE;
    }
    // Truth follows the running version's rules through qv_scriptIsTrue.
    return qv_scriptIsTrue(engine, v, qv_scriptRunningVersion(engine)) ? 1 : 0;
}

void replaceText(ScriptEngineContext* engine, char** slot, char* text)
{
    // The old text is freed before the new one, which may be null, takes its place; the record
    // owns both.
    qv_knlFree(engine->allocCtx, *slot);
    *slot = text;
}

// The movie whose fonts a script's format names: the current target's, else the root's.
uint8_t movieSlot(ScriptEngineContext* engine)
{
    // Without a current target the root movie's slot is used, or 0 when the engine has no pool.
    if (engine->currentTarget != nullptr) {
        return engine->currentTarget->slot;
    }
    return engine->vgi != nullptr && engine->vgi->pool != nullptr ? engine->vgi->pool->rootSlot : 0;
}

bool isFontKind(uint16_t kind)
{
    return kind == QVA_CHAR_FONT || kind == QVA_CHAR_FONT2 || kind == QVA_CHAR_FONT3;
}

// Font name (in the record's form, as a block of 2 x length + 2 zeroed bytes) and font id.
int readFont(ScriptEngineContext* engine, char* name, TextFormatRec* record)
{
    // The name is kept in the form fontNameText expects: UCS-2 from version 6, bytes below. The
    // length counts code units or bytes and is capped at INT16_MAX so it fits fontNameLength.
    EngineHandle* heap = engine->allocCtx;
    const bool sixteen = qv_scriptRunningVersion(engine) >= kSixteenBitVersion;
    int32_t length = 0;
    const void* source = name;
    uint16_t* wide = nullptr;
    if (sixteen) {
        qv_strUtf8ToUcs2(heap, &wide, name);
        if (wide == nullptr) {
            return 0;
        }
        length = basic_types_ucs2Len(wide);
        source = wide;
    } else {
        const size_t n = std::strlen(name);
        length = n > INT16_MAX ? INT16_MAX : static_cast<int32_t>(n);
    }
    if (length > INT16_MAX) {
        length = INT16_MAX;
    }
    // For example, "Arial" gives length 5 and a 12-byte block. From version 6, ten bytes are
    // copied and the two trailing zero bytes end the UCS-2 text; below it, five bytes are copied
    // and the rest stay zero.
    const uint32_t bytes = 2u * static_cast<uint32_t>(length) + 2u;
    auto* block = static_cast<uint8_t*>(qv_knlMalloc(heap, bytes));
    if (block == nullptr) {
        qv_knlFree(heap, wide);
        return 0;
    }
    std::memset(block, 0, bytes);
    std::memcpy(block, source, sixteen ? 2u * static_cast<uint32_t>(length) : static_cast<uint32_t>(length));
    // The previous font block is freed only once the new one exists, so a failed allocation leaves
    // the record's font as it was.
    qv_knlFree(heap, wide);
    qv_knlFree(heap, record->font);
    record->font = block;
    record->fontNameLength = static_cast<int16_t>(length);
    // An exported font symbol of that name wins over a font definition of that name.
    VgI* vgi = engine->vgi;
    if (vgi != nullptr && vgi->cache != nullptr) {
        const uint8_t slot = movieSlot(engine);
        // The lookups use the UTF-8 name in the movie that movieSlot picks. An export whose
        // character is not a font is dropped, and when nothing matches, fontId keeps its earlier
        // value.
        uint16_t id = qva_cacheFindExport(vgi->cache, name, slot);
        if (id != 0 && !isFontKind(qva_cacheCharacterType(vgi->cache, id, slot))) {
            id = 0;
        }
        if (id == 0) {
            id = qva_cacheFindFontByName(vgi->cache, name, slot);
        }
        if (id != 0) {
            record->fontId = id;
        }
    }
    return 1;
}

int readTabStops(ScriptEngineContext* engine, ScriptObject* object, TextFormatRec* record)
{
    // The old stops are dropped first. So any non-Array tabStops value, including null, leaves the
    // record with unset tab stops and still returns success.
    qv_knlFree(engine->allocCtx, record->tabStops);
    record->tabStops = nullptr;
    record->tabStopCount = QV_FONT_UNSET;
    ScriptValue v = qv_scriptGetOwnProperty(engine, object, "tabStops");
    if (qv_scriptValueType(engine, v) != VT_OBJECT || static_cast<ScriptObject*>(v)->classId != CLASS_ARRAY) {
        return 1;
    }
    auto* array = static_cast<ScriptObject*>(v);
    // The Array's length drives the read, and a negative length reads as 0. Count 0 is stored
    // without a block, which storeTabStops turns back into null.
    int32_t count = qv_scriptDoubleToInt32(array->value);
    if (count < 0) {
        count = 0;
    }
    record->tabStopCount = count;
    if (count == 0) {
        return 1;
    }
    // The length comes from the script: the block is bounded by what the heap can give.
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(int32_t);
    // For example, a length of 2^30 needs 2^32 bytes, which is above UINT32_MAX. No allocation is
    // tried, and the read fails with the count unset.
    auto* stops = bytes <= UINT32_MAX ? static_cast<int32_t*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(bytes)))
                                      : nullptr;
    if (stops == nullptr) {
        record->tabStopCount = QV_FONT_UNSET;
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        char* key = qv_scriptIntToString(engine, i);
        if (key == nullptr) {
            qv_knlFree(engine->allocCtx, stops);
            record->tabStopCount = QV_FONT_UNSET;
            return 0;
        }
        // Each element goes through ToNumber and the 32-bit conversion.
        stops[i] = qv_scriptDoubleToInt32(qv_scriptToNumber(engine, qv_scriptGetOwnProperty(engine, array, key)));
        qv_knlFree(engine->allocCtx, key);
    }
    // The block goes to the record only after every element has been read; on any failure it is
    // freed and the count is left unset.
    record->tabStops = stops;
    return 1;
}

// ---- typed member writes ----

enum class StoreKind : uint8_t { Text, Integer, Margin, Size, Boolean, Ignored };

// One row of the typed-write table: the id of a member write, the own property it stores, and how
// the value is converted.
struct TypedProperty {
    int32_t id;
    const char* name;
    StoreKind kind;
};

// Ids inside the bounds that have no row, such as 12 to 70, are rejected.
constexpr TypedProperty kTypedProperties[] = {
    {11, "target", StoreKind::Text},         {71, "align", StoreKind::Text},
    {72, "blockIndent", StoreKind::Integer}, {73, "bold", StoreKind::Boolean},
    {74, "bullet", StoreKind::Boolean},      {75, "color", StoreKind::Integer},
    {76, "font", StoreKind::Text},           {77, "indent", StoreKind::Integer},
    {78, "italic", StoreKind::Boolean},      {79, "leading", StoreKind::Integer},
    {80, "leftMargin", StoreKind::Margin},   {81, "rightMargin", StoreKind::Margin},
    {82, "size", StoreKind::Size},           {83, "tabStops", StoreKind::Ignored},
    {84, "underline", StoreKind::Boolean},   {85, "kerning", StoreKind::Boolean},
    {86, "letterSpacing", StoreKind::Integer}, {87, "url", StoreKind::Text},
};
static_assert(sizeof kTypedProperties / sizeof kTypedProperties[0] == 18, "one row per typed TextFormat id");

const TypedProperty* typedProperty(int32_t id)
{
    // The range test rejects most ids before the linear scan of the 18 rows.
    if (id < kFirstTypedId || id > kLastTypedId) {
        return nullptr;
    }
    for (const TypedProperty& p : kTypedProperties) {
        if (p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

// ---- events ----

// Starts `handler` of `object` when it is a function: call mode, the current target's clip
// and the field's object as the one argument. 1 started or nothing to start, 0 not started.
int startHandler(ScriptEngineContext* engine, ScriptValue member, ScriptObject* fieldObject)
{
    // A non-function member is released here and counts as success, so a listener without the
    // handler does not stop the walk.
    if (qv_scriptValueType(engine, member) != VT_FUNCTION) {
        qv_scriptReleaseValue(engine, member);
        return 1;
    }
    ScriptValue args[1] = {fieldObject};
    // Undefined is passed ahead of the current target. Only a null result from
    // qv_scriptInvokeFunction counts as not started.
    return qv_scriptInvokeFunction(engine, kBaseLevel, kActionKindCall, static_cast<ScriptFunction*>(member),
                                   qv_scriptUndefined(), engine->currentTarget, 1, args, 1) != nullptr
               ? 1
               : 0;
}

}  // namespace

// ---- TextFormat objects ----

int qv_scriptTextFormatToObject(ScriptEngineContext* engine, ScriptObject* object, const TextFormatRec* record)
{
    if (engine == nullptr || object == nullptr || record == nullptr) {
        return 0;
    }
    // Stores run in a fixed order and stop at the first failure, leaving the properties already
    // written on the object. Color goes through storeInt as a signed 32-bit value, so its unset
    // marker also becomes null.
    if (!storeText(engine, object, "align", record->align) ||
        !storeInt(engine, object, "blockIndent", record->blockIndent) ||
        !storeBool(engine, object, "bold", record->bold) || !storeBool(engine, object, "bullet", record->bullet) ||
        !storeInt(engine, object, "color", static_cast<int32_t>(record->color))) {
        return 0;
    }
    // Only a record that has a font writes "font". Without one, the object's font property is left
    // as it was, unlike the other texts, which become null.
    if (record->font != nullptr) {
        char* name = fontNameText(engine, record);
        if (name == nullptr || !storeValue(engine, object, "font", name)) {
            return 0;
        }
    }
    return storeInt(engine, object, "indent", record->indent) && storeBool(engine, object, "italic", record->italic) &&
                   storeInt(engine, object, "leading", record->leading) &&
                   storeInt(engine, object, "leftMargin", record->leftMargin) &&
                   storeInt(engine, object, "rightMargin", record->rightMargin) &&
                   storeInt(engine, object, "size", record->size) && storeTabStops(engine, object, record) &&
                   storeText(engine, object, "target", record->target) &&
                   storeBool(engine, object, "underline", record->underline) &&
                   storeText(engine, object, "url", record->url) &&
                   storeBool(engine, object, "kerning", record->kerning) &&
                   storeInt(engine, object, "letterSpacing", record->letterSpacing)
               ? 1
               : 0;
}

int qv_scriptObjectToTextFormat(ScriptEngineContext* engine, ScriptObject* object, TextFormatRec* record)
{
    // Each field is overwritten as it is read, so a failure part way through leaves the earlier
    // fields already replaced.
    if (engine == nullptr || object == nullptr || record == nullptr) {
        return 0;
    }
    bool failed = false;
    replaceText(engine, &record->align, readText(engine, object, "align", &failed));
    record->blockIndent = readInt(engine, object, "blockIndent");
    record->bold = readBool(engine, object, "bold");
    record->bullet = readBool(engine, object, "bullet");
    record->color = static_cast<uint32_t>(readInt(engine, object, "color"));
    // The font copy is held back and turned into the record's form only after the first failure
    // check.
    char* font = readText(engine, object, "font", &failed);
    record->indent = readInt(engine, object, "indent");
    record->italic = readBool(engine, object, "italic");
    record->leading = readInt(engine, object, "leading");
    record->leftMargin = readInt(engine, object, "leftMargin");
    record->rightMargin = readInt(engine, object, "rightMargin");
    record->size = readInt(engine, object, "size");
    // failed covers the align and font copies made so far; the font copy is freed here because
    // nothing has taken it.
    if (failed) {
        qv_knlFree(engine->allocCtx, font);
        return 0;
    }
    // alignCode is derived only from an align text. "right" and "center" match exactly, and any
    // other text such as "justify" maps to left; without an align text the old code stays.
    if (record->align != nullptr) {
        record->alignCode = std::strcmp(record->align, "right") == 0    ? QV_FONT_ALIGN_RIGHT
                            : std::strcmp(record->align, "center") == 0 ? QV_FONT_ALIGN_CENTER
                                                                         : QV_FONT_ALIGN_LEFT;
    }
    // A non-text font leaves record->font and fontId as they were.
    if (font != nullptr) {
        const int ok = readFont(engine, font, record);
        qv_knlFree(engine->allocCtx, font);
        if (!ok) {
            return 0;
        }
    }
    if (!readTabStops(engine, object, record)) {
        return 0;
    }
    // A copy that fails from here still replaces its slot with null before 0 is returned.
    replaceText(engine, &record->target, readText(engine, object, "target", &failed));
    record->underline = readBool(engine, object, "underline");
    replaceText(engine, &record->url, readText(engine, object, "url", &failed));
    record->kerning = readBool(engine, object, "kerning");
    record->letterSpacing = readInt(engine, object, "letterSpacing");
    return failed ? 0 : 1;
}

int qv_scriptSetTextExtentFields(ScriptEngineContext* engine, ScriptObject* object, const TextExtent* extent)
{
    if (engine == nullptr || object == nullptr || extent == nullptr) {
        return 0;
    }
    const struct {
        const char* name;
        int32_t value;
    } fields[] = {{"ascent", extent->ascent}, {"descent", extent->descent},
                  {"width", extent->width},   {"height", extent->height},
                  {"textFieldWidth", extent->textFieldWidth}, {"textFieldHeight", extent->textFieldHeight}};
    // Each extent value goes through storeInt, so QV_FONT_UNSET is stored as null. The first
    // failed store returns 0, and the earlier fields stay stored.
    for (const auto& f : fields) {
        if (!storeInt(engine, object, f.name, f.value)) {
            return 0;
        }
    }
    return 1;
}

int qv_scriptSetTextFormatProperty(ScriptEngineContext* engine, ScriptObject* object, int32_t index,
                                   ScriptValue value)
{
    const TypedProperty* p = typedProperty(index);
    if (engine == nullptr || object == nullptr || p == nullptr) {
        return 0;
    }
    // A missing value is treated as undefined.
    if (value == nullptr) {
        value = qv_scriptUndefined();
    }
    switch (p->kind) {
    case StoreKind::Text: {
        // The text kinds store the value as converted by qv_scriptToString.
        char* text = qv_scriptToString(engine, value);
        return text != nullptr && storeValue(engine, object, p->name, text) ? 1 : 0;
    }
    case StoreKind::Boolean:
        // Only a VT_FALSE value stores false; every other value, null and undefined included,
        // stores true.
        return storeValue(engine, object, p->name, qv_scriptBool(qv_scriptValueType(engine, value) != VT_FALSE));
    case StoreKind::Integer:
    case StoreKind::Margin:
    case StoreKind::Size: {
        // Margins are clamped at 0, so -5 stores 0. A size below 1 is accepted but not stored,
        // leaving the old size in place.
        int32_t v = qv_scriptDoubleToInt32(qv_scriptToNumber(engine, value));
        if (p->kind == StoreKind::Margin && v < 0) {
            v = 0;
        }
        if (p->kind == StoreKind::Size && v < 1) {
            return 1;
        }
        return storeInt(engine, object, p->name, v) ? 1 : 0;
    }
    case StoreKind::Ignored:
        // A tabStops write reports success without storing anything.
        return 1;
    }
    return 0;
}

// ---- own-property tests ----

int qv_scriptTextFormatHasText(ScriptEngineContext* engine, ScriptObject* object, const char* name)
{
    // An object without a property table has no own properties, so every test below returns 0 for
    // it.
    if (engine == nullptr || object == nullptr || object->props.buckets == nullptr) {
        return 0;
    }
    PropertySlot* s = vhashtable_Lookup(&object->props, name);
    return s != nullptr && qv_scriptValueType(engine, s->value) == VT_TEXT ? 1 : 0;
}

int qv_scriptTextFormatHasNumber(ScriptEngineContext* engine, ScriptObject* object, const char* name, double* out)
{
    if (engine == nullptr || object == nullptr || object->props.buckets == nullptr) {
        return 0;
    }
    // A present but unset value (null, undefined or empty) fails the test. The conversion runs
    // only when the caller asks for a result.
    PropertySlot* s = vhashtable_Lookup(&object->props, name);
    if (s == nullptr || unsetValue(engine, s->value)) {
        return 0;
    }
    if (out != nullptr) {
        *out = qv_scriptToNumber(engine, s->value);
    }
    return 1;
}

int qv_scriptTextFormatHasBoolean(ScriptEngineContext* engine, ScriptObject* object, const char* name, int* out)
{
    if (engine == nullptr || object == nullptr || object->props.buckets == nullptr) {
        return 0;
    }
    PropertySlot* s = vhashtable_Lookup(&object->props, name);
    if (s == nullptr || unsetValue(engine, s->value)) {
        return 0;
    }
    if (out != nullptr) {
        *out = qv_scriptIsTrue(engine, s->value, qv_scriptRunningVersion(engine));
    }
    return 1;
}

int qv_scriptTextFormatHasProperty(ScriptEngineContext* engine, ScriptObject* object, int32_t index)
{
    const TypedProperty* p = typedProperty(index);
    if (p == nullptr) {
        return 0;
    }
    // The Integer, Margin and Size rows, and the Ignored tabStops row, all take the number test.
    switch (p->kind) {
    case StoreKind::Text:
        return qv_scriptTextFormatHasText(engine, object, p->name);
    case StoreKind::Boolean:
        return qv_scriptTextFormatHasBoolean(engine, object, p->name, nullptr);
    default:
        return qv_scriptTextFormatHasNumber(engine, object, p->name, nullptr);
    }
}

// ---- text-field events ----

int qv_scriptOnTextFieldEvent(ScriptEngineContext* engine, Actor* field, int32_t event)
{
    // An unusable argument or an unknown event code returns 1, because having nothing to start is
    // not a failure.
    if (engine == nullptr || field == nullptr || (event != kEventOnChanged && event != kEventOnScroller)) {
        return 1;
    }
    const char* name = event == kEventOnChanged ? "onChanged" : "onScroller";
    ScriptObject* fieldObject = qv_scriptGetClipObject(engine, field);
    if (fieldObject == nullptr) {
        return 1;
    }
    // queue2 is used when no action queue is current, before any handler is started.
    if (engine->currentQueue == nullptr) {
        engine->currentQueue = &engine->queue2;
    }
    // The field's own handler runs first. A non-function own member is skipped, and the listeners
    // are still tried.
    PropertySlot* own = qv_scriptFindMember(engine, fieldObject, name);
    if (own != nullptr && qv_scriptValueType(engine, own->value) == VT_FUNCTION &&
        startHandler(engine, own->value, fieldObject) == 0) {
        return 0;
    }
    auto* record = static_cast<TextFieldListeners*>(field->listeners);
    if (record == nullptr || record->list.sentinel == nullptr) {
        return 1;
    }
    // The calls are only queued, so the list cannot change while it is walked.
    for (uint32_t i = 0, n = typed_list_count(&record->list); i < n; ++i) {
        auto* listener = static_cast<ScriptObject*>(typed_list_getAt(&record->list, static_cast<int32_t>(i)));
        if (listener == nullptr) {
            continue;
        }
        // Listener handlers are read with qv_scriptGetMember. The first one that fails to start
        // ends the walk with 0, and later listeners are not started.
        if (startHandler(engine, qv_scriptGetMember(engine, listener, name), fieldObject) == 0) {
            return 0;
        }
    }
    return 1;
}

uint32_t qv_scriptClipHandlerBits(ScriptEngineContext* engine, Actor* clip)
{
    if (engine == nullptr) {
        return 0;
    }
    ScriptObject* o = qv_scriptGetClipObject(engine, clip);
    uint32_t bits = 0;
    // A script can make the __proto__ chain loop: the walk is bounded.
    for (uint32_t hops = 0; o != nullptr && hops <= kScriptMaxProtoChain; ++hops) {
        // At most kScriptMaxProtoChain + 1 objects are scanned. The walk also ends at an object
        // without a property table, or at a __proto__ that is not an object.
        bits |= o->clipEventFlags & kButtonHandlerBits;
        if (o->props.buckets == nullptr) {
            break;
        }
        PropertySlot* p = vhashtable_LookupHashed(&o->props, "__proto__", kVhashProtoHash);
        o = p != nullptr && qv_scriptValueType(engine, p->value) == VT_OBJECT ? static_cast<ScriptObject*>(p->value)
                                                                              : nullptr;
    }
    return bits;
}

// ---- bound fields ----

int qv_scriptResetBoundTextField(ScriptEngineContext* engine, Actor* clip)
{
    // Only an edit-text clip in an engine with a pool is reset; anything else returns 1.
    if (engine == nullptr || clip == nullptr || clip->characterType != QVA_CHAR_EDIT_TEXT || engine->vgi == nullptr ||
        engine->vgi->pool == nullptr) {
        return 1;
    }
    ActorsPool* pool = engine->vgi->pool;
    ResourceCache* cache = pool->cache;
    EngineHandle* heap = pool->engine;
    // The field's text handle is released in the cache and cleared.
    if (clip->textHandle != 0) {
        qva_cacheFreeHandle(cache, clip->textHandle);
        clip->textHandle = 0;
    }
    // Without a definition there is nothing more to restore, and the call still succeeds.
    auto* d = reinterpret_cast<EditTextDefinition*>(qva_actorsPoolEditDefinition(pool, clip));
    if (d == nullptr) {
        return 1;
    }
    // The definition's format is restored before its flags are read.
    qva_parserEditTextRestoreFormat(d);
    // The field reads its initial text from the definition itself: no copy of it is kept in a
    // handle of the field, which nothing would read and the display list never gives back.
    const uint16_t flags = d->flags;
    // For an HTML field, every text run and both format records are freed, and the indent is
    // zeroed.
    if ((flags & QV_EDIT_HTML) != 0) {
        if (clip->textRuns.sentinel != nullptr) {
            for (uint32_t i = 0, n = typed_list_count(&clip->textRuns); i < n; ++i) {
                qv_fontFreeFormatRange(
                    heap, static_cast<TextFormatRange*>(typed_list_getAt(&clip->textRuns, static_cast<int32_t>(i))));
            }
            typed_list_clear(&clip->textRuns);
        }
        TextFormatRec** formats[] = {&clip->textFormat, &clip->newTextFormat};
        for (TextFormatRec** f : formats) {
            if (*f != nullptr) {
                qv_fontFreeFormat(heap, *f);
                qv_knlFree(heap, *f);
                *f = nullptr;
            }
        }
        d->indent = 0;
        // The alignment is cleared only for movies below version 8.
        if (qva_cacheSlotVersion(cache, clip->slot) < kHtmlAlignVersion) {
            d->alignment = 0;
        }
    } else if (clip->newTextFormat != nullptr) {
        if (clip->textFormat == nullptr) {
            clip->textFormat = static_cast<TextFormatRec*>(qv_knlMalloc(heap, sizeof(TextFormatRec)));
            if (clip->textFormat == nullptr) {
                // A failed allocation here, or a failed copy below, returns 0.
                return 0;
            }
            qv_fontInitFormat(clip->textFormat);
        } else {
            qv_fontFreeFormat(heap, clip->textFormat);
            qv_fontInitFormat(clip->textFormat);
        }
        if (qv_fontCopyFormat(pool, clip->textFormat, clip->newTextFormat) == 0) {
            return 0;
        }
    }
    return 1;
}
