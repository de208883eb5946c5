// TextField, TextFormat, TextSnapshot and Selection methods, and two helpers of the text
// services: the word around a character of an edit text and the clearing of a copied format.
//
// TextField and TextFormat methods convert their arguments and hand one operation to the
// player services; each works on one TextFormatRec on its stack, freed on every path. Wrong
// argument kinds or counts make a method do nothing (undefined); only a failed allocation,
// conversion or replace fails the call. TextSnapshot positions are byte positions into the
// snapshot's text; Selection works on the display list's focused instance.
#include <cstring>
#include <iterator>

#include "qv_font.h"
#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qv_scriptListeners.h"
#include "qv_scriptNative.h"
#include "qv_scriptText.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolInternal.h"
#include "qva_actorsPoolText.h"
#include "qva_cache.h"
#include "qva_parserText.h"

namespace {

// Dispatches script calls on TextField, TextFormat, TextSnapshot and Selection objects by method
// name to small handlers in the anonymous namespace, and supplies the word-bounds, extent-clearing
// and snapshot-creation entry points. TextField calls go through a name table whose rows take the
// instance held in the object's native pointer. A snapshot's native pointer is one block that
// qv_scriptNewTextSnapshot builds and snapshotOf reads back: the text, its zero byte, then one
// selection byte per text byte. Selection calls read the focus instance of the pool reached
// through the engine's vgi. qv_scriptWordBoundsAt finds a field's text in its displayed copy or
// its definition, strips markup when flagged, and counts characters to find the word around an
// index.
constexpr uint32_t kEditTextType = 292;
// Selection modes of the display list.
constexpr int32_t kSelectRange = 1;
// setFocus passes this mode with zero indices when it focuses an edit text; setSelection passes
// kSelectRange with its two clamped indices.
constexpr int32_t kSelectAll = 2;
// Selection indices travel as 16-bit values.
constexpr int32_t kSelectionIndexMax = 0xFFFF;
// Word delimiters.
constexpr char kCarriageReturn = 13;
constexpr char kBlank = 32;
// isDelimiter tests only carriage return and blank, so a line feed is not a delimiter; getText and
// getSelectedText append it when their line-end flag is true.
constexpr char kLineFeed = 10;
// Edit-text definition flags.
constexpr uint16_t kEditHasText = 0x0080;
// When set, qv_scriptWordBoundsAt strips the markup before counting, so its index counts
// characters of the stripped text.
constexpr uint16_t kEditHtml = 0x0200;
// The length word in front of a field's displayed text.
constexpr uint32_t kDisplayedTextLengthBytes = 4;
// The whole text of a field in the format operations.
constexpr int32_t kWholeField = -1;

ValueType kindOf(ScriptEngineContext* e, ScriptValue v) { return qv_scriptValueType(e, v); }

bool isText(ScriptEngineContext* e, ScriptValue v) { return kindOf(e, v) == VT_TEXT; }

bool isObject(ScriptEngineContext* e, ScriptValue v) { return kindOf(e, v) == VT_OBJECT; }

bool isObjectOfClass(ScriptEngineContext* e, ScriptValue v, int32_t classId)
{
    // The class id is read only after the kind is known to be an object, so a non-object value is
    // never cast.
    return isObject(e, v) && static_cast<ScriptObject*>(v)->classId == classId;
}

// NaN and both infinities count as numbers here, so setSelection and getTextExtent accept them and
// pass them on through toInt.
bool isNumberKind(ScriptEngineContext* e, ScriptValue v)
{
    switch (kindOf(e, v)) {
        case VT_NUMBER:
        case VT_NAN:
        case VT_INFINITY:
        case VT_NEG_INFINITY:
            return true;
        default:
            return false;
    }
}

int32_t toInt(ScriptEngineContext* e, ScriptValue v) { return qv_scriptDoubleToInt32(qv_scriptToNumber(e, v)); }

bool isTrue(ScriptEngineContext* e, ScriptValue v) { return qv_scriptIsTrue(e, v, qv_scriptRunningVersion(e)) != 0; }

// Saturates rather than wraps: a begin of INT32_MAX plus one gives INT32_MAX, not INT32_MIN.
int32_t clampInt(int64_t v)
{
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    return v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Negative values become 0 and large ones saturate: -5 gives 0, INT32_MAX + 1 gives INT32_MAX.
int32_t atLeastZero(int64_t v) { return v < 0 ? 0 : clampInt(v); }

// The out value is written only when the number object was made; on failure it is left untouched.
NativeCallResult numberResult(ScriptEngineContext* e, ScriptValue* out, double d)
{
    ScriptValue n = qv_scriptNewNumber(e, d);
    if (n == nullptr) {
        return NATIVE_FAILED;
    }
    *out = n;
    return NATIVE_DONE;
}

// A text result (taken over); null text fails the call.
NativeCallResult textResult(char* text, ScriptValue* out)
{
    if (text == nullptr) {
        return NATIVE_FAILED;
    }
    *out = text;
    return NATIVE_DONE;
}

// The Selection index getters return their index through this as text rather than as a number.
NativeCallResult decimalResult(ScriptEngineContext* e, int32_t value, ScriptValue* out)
{
    return textResult(qv_scriptIntToString(e, value), out);
}

// Exact, case-sensitive match of the called method name.
bool is(const char* name, const char* method) { return std::strcmp(name, method) == 0; }

// ---------------------------------------------------------------------------------------------
// TextField
// ---------------------------------------------------------------------------------------------

// The record every format method works on, freed when the method returns.
struct FormatRecord {
    explicit FormatRecord(ScriptEngineContext* e) : engine(e) { qv_fontInitFormat(&rec); }
    // Freeing through the engine's allocator in the destructor lets every early return in the
    // format methods release the record; copying is deleted so it is never freed twice.
    ~FormatRecord() { qv_fontFreeFormat(engine->allocCtx, &rec); }
    FormatRecord(const FormatRecord&) = delete;
    FormatRecord& operator=(const FormatRecord&) = delete;
    ScriptEngineContext* engine;
    TextFormatRec rec;
};

// A new TextFormat object filled from the record, or failure.
NativeCallResult formatObjectResult(ScriptEngineContext* e, const TextFormatRec* rec, ScriptValue* out)
{
    // If filling the new object fails it is released, so the failed call leaves no object behind
    // and out untouched.
    ScriptObject* o = qv_scriptNewObject(e, CLASS_TEXTFORMAT);
    if (o == nullptr) {
        return NATIVE_FAILED;
    }
    if (!qv_scriptTextFormatToObject(e, o, rec)) {
        qv_scriptReleaseValue(e, o);
        return NATIVE_FAILED;
    }
    *out = o;
    return NATIVE_DONE;
}

// The list holds one entry, the services' default font name for the field, converted from CP949 to
// UTF-8; field is null when this is called through the constructor and is passed on as is.
NativeCallResult getFontList(ScriptEngineContext* e, Actor* field, ScriptValue* out)
{
    const char* name = qv_scriptVgiGetDefaultFontName(e->vgi, field);
    if (name == nullptr) {
        return NATIVE_FAILED;
    }
    char* utf8 = nullptr;
    // A failed conversion may still have produced a buffer, so it is freed on both failure cases.
    if (qv_strCp949ToUtf8(e->allocCtx, name, &utf8) != 0 || utf8 == nullptr) {
        qv_knlFree(e->allocCtx, utf8);
        return NATIVE_FAILED;
    }
    ScriptObject* list = qv_scriptNewObject(e, CLASS_ARRAY);
    if (list == nullptr) {
        qv_knlFree(e->allocCtx, utf8);
        return NATIVE_FAILED;
    }
    if (!qv_scriptSetProperty(e, list, "0", utf8)) {
        qv_knlFree(e->allocCtx, utf8);
        qv_scriptReleaseValue(e, list);
        return NATIVE_FAILED;
    }
    list->value = 1;
    *out = list;
    return NATIVE_DONE;
}

// The field's listener record, made with its holder object on first use; null when out of memory.
TextFieldListeners* listenersOf(ScriptEngineContext* e, Actor* field)
{
    // An existing record is reused, so the holder object and list are made once per field.
    if (field->listeners != nullptr) {
        return static_cast<TextFieldListeners*>(field->listeners);
    }
    auto* record = static_cast<TextFieldListeners*>(qv_knlMalloc(e->allocCtx, sizeof(TextFieldListeners)));
    if (record == nullptr) {
        return nullptr;
    }
    // Zeroing first leaves every field null, so a failure below only has to free the record
    // itself.
    std::memset(record, 0, sizeof *record);
    ScriptObject* holder = qv_scriptNewObject(e, CLASS_TEXTFIELD);
    // If either the holder or the list cannot be made, both are undone and field->listeners stays
    // null, so a later call tries again.
    if (holder == nullptr || typed_list_init(e->allocCtx, &record->list) == 0) {
        if (holder != nullptr) {
            qv_scriptReleaseValue(e, holder);
        }
        qv_knlFree(e->allocCtx, record);
        return nullptr;
    }
    // The holder's native part is the list; the record owns both (freed with the field).
    holder->native = &record->list;
    record->value = holder;
    field->listeners = record;
    return record;
}

NativeCallResult addFieldListener(ScriptEngineContext* e, Actor* field, uint32_t argc, ScriptValue* args,
                                  ScriptValue* out)
{
    // A missing or non-object argument returns undefined, not failure.
    if (argc == 0 || !isObject(e, args[0])) {
        return NATIVE_DONE;
    }
    TextFieldListeners* record = listenersOf(e, field);
    if (record == nullptr) {
        return NATIVE_FAILED;
    }
    auto* listener = static_cast<ScriptObject*>(args[0]);
    if (typed_list_append(&record->list, listener) == 0) {
        return NATIVE_FAILED;
    }
    // The reference is taken only after the append succeeds, so a failed append leaves the
    // listener's count unchanged.
    qv_scriptObjectRef(e, listener);
    *out = qv_scriptTrue();
    return NATIVE_DONE;
}

NativeCallResult removeFieldListener(ScriptEngineContext* e, Actor* field, uint32_t argc, ScriptValue* args,
                                     ScriptValue* out)
{
    if (argc == 0 || !isObject(e, args[0])) {
        return NATIVE_DONE;
    }
    auto* listener = static_cast<ScriptObject*>(args[0]);
    // A field that never had a listener added has no record, and a record whose list has no
    // sentinel cannot hold entries; both report false.
    auto* record = static_cast<TextFieldListeners*>(field->listeners);
    bool removed = record != nullptr && record->list.sentinel != nullptr &&
                   typed_list_removeItem(&record->list, listener) != nullptr;
    if (removed) {
        // A removal drops the reference addFieldListener took and releases the value.
        qv_scriptObjectUnref(e, listener);
        qv_scriptReleaseValue(e, listener);
    }
    *out = qv_scriptBool(removed);
    return NATIVE_DONE;
}

NativeCallResult getTextFormat(ScriptEngineContext* e, Actor* field, uint32_t argc, ScriptValue* args,
                               ScriptValue* out)
{
    // With no arguments the whole field is asked for; one argument asks for a single character, so
    // getTextFormat(4) asks for 4 to 5; two arguments pass through unclamped, negatives included.
    int32_t begin = kWholeField;
    int32_t end = kWholeField;
    if (argc == 1) {
        begin = toInt(e, args[0]);
        end = clampInt(static_cast<int64_t>(begin) + 1);
    } else if (argc >= 2) {
        begin = toInt(e, args[0]);
        end = toInt(e, args[1]);
    }
    FormatRecord f(e);
    if (!qv_scriptVgiGetTextFormat(e->vgi, field, &f.rec, begin, end)) {
        return NATIVE_FAILED;
    }
    return formatObjectResult(e, &f.rec, out);
}

NativeCallResult getNewTextFormat(ScriptEngineContext* e, Actor* field, uint32_t, ScriptValue*, ScriptValue* out)
{
    FormatRecord f(e);
    if (!qv_scriptVgiGetNewTextFormat(e->vgi, field, &f.rec)) {
        return NATIVE_FAILED;
    }
    return formatObjectResult(e, &f.rec, out);
}

NativeCallResult setNewTextFormat(ScriptEngineContext* e, Actor* field, uint32_t argc, ScriptValue* args, ScriptValue*)
{
    // Only an object of the TextFormat class is taken; anything else returns undefined without
    // touching the field.
    if (argc == 0 || !isObjectOfClass(e, args[0], CLASS_TEXTFORMAT)) {
        return NATIVE_DONE;
    }
    FormatRecord f(e);
    if (!qv_scriptObjectToTextFormat(e, static_cast<ScriptObject*>(args[0]), &f.rec)) {
        return NATIVE_FAILED;
    }
    qv_scriptVgiSetNewTextFormat(e->vgi, field, &f.rec);
    return NATIVE_DONE;
}

// setTextFormat(format), (index, format) or (begin, end, format).
NativeCallResult setTextFormat(ScriptEngineContext* e, Actor* field, uint32_t argc, ScriptValue* args, ScriptValue*)
{
    if (argc == 0) {
        return NATIVE_DONE;
    }
    // The format is the last argument for one or two arguments and the third otherwise, extra
    // arguments ignored: argc 1 gives 0, argc 2 gives 1, argc 5 gives 2.
    uint32_t formatAt = argc < 3 ? argc - 1 : 2;
    if (!isObjectOfClass(e, args[formatAt], CLASS_TEXTFORMAT)) {
        return NATIVE_DONE;
    }
    int32_t begin = kWholeField;
    int32_t end = kWholeField;
    if (argc == 2) {
        // One index selects one character, both ends clamped to zero: index -3 gives begin 0 and
        // end 0, an empty range.
        int32_t index = toInt(e, args[0]);
        begin = atLeastZero(index);
        end = atLeastZero(static_cast<int64_t>(index) + 1);
    } else if (argc >= 3) {
        // Both ends are clamped to zero, but their order is not checked here.
        begin = atLeastZero(toInt(e, args[0]));
        end = atLeastZero(toInt(e, args[1]));
    }
    FormatRecord f(e);
    if (!qv_scriptObjectToTextFormat(e, static_cast<ScriptObject*>(args[formatAt]), &f.rec)) {
        return NATIVE_FAILED;
    }
    qv_scriptVgiSetTextFormat(e->vgi, field, &f.rec, begin, end);
    return NATIVE_DONE;
}

NativeCallResult replaceSel(ScriptEngineContext* e, Actor* field, uint32_t argc, ScriptValue* args, ScriptValue*)
{
    if (argc == 0 || !isText(e, args[0])) {
        return NATIVE_DONE;
    }
    // The service gets a copy of the script text, freed right after the call; the call fails only
    // when the copy cannot be made or the service returns 0.
    char* copy = qv_scriptStrDup(e->allocCtx, static_cast<const char*>(args[0]));
    if (copy == nullptr) {
        return NATIVE_FAILED;
    }
    int32_t done = qv_scriptVgiReplaceSel(e->vgi, field, copy);
    qv_knlFree(e->allocCtx, copy);
    return done != 0 ? NATIVE_DONE : NATIVE_FAILED;
}

NativeCallResult replaceText(ScriptEngineContext* e, Actor* field, uint32_t argc, ScriptValue* args, ScriptValue*)
{
    if (argc < 3 || !isText(e, args[2])) {
        return NATIVE_DONE;
    }
    int32_t begin = toInt(e, args[0]);
    int32_t end = toInt(e, args[1]);
    // A reversed range is ignored; equal ends pass, and negative ends are not clamped.
    if (begin > end) {
        return NATIVE_DONE;
    }
    char* copy = qv_scriptStrDup(e->allocCtx, static_cast<const char*>(args[2]));
    if (copy == nullptr) {
        return NATIVE_FAILED;
    }
    int32_t done = qv_scriptVgiReplaceText(e->vgi, field, begin, end, copy);
    qv_knlFree(e->allocCtx, copy);
    return done != 0 ? NATIVE_DONE : NATIVE_FAILED;
}

NativeCallResult getDepth(ScriptEngineContext* e, Actor* field, uint32_t, ScriptValue*, ScriptValue* out)
{
    return numberResult(e, out, qv_scriptVgiGetDepth(e->vgi, field));
}

NativeCallResult removeTextField(ScriptEngineContext* e, Actor* field, uint32_t, ScriptValue*, ScriptValue*)
{
    qv_scriptVgiRemoveTextField(e->vgi, field);
    return NATIVE_DONE;
}

// The instance methods; each row's handler gets a live field record (the services check it is
// still current).
using FieldMethodFn = NativeCallResult (*)(ScriptEngineContext*, Actor*, uint32_t, ScriptValue*, ScriptValue*);
// One row per instance method, matched by exact name in qv_scriptCallTextFieldMethod.
struct FieldMethodRow {
    const char* name;
    FieldMethodFn fn;
};
constexpr FieldMethodRow kFieldMethods[] = {
    {"addListener", addFieldListener},   {"getDepth", getDepth},
    {"getNewTextFormat", getNewTextFormat}, {"getTextFormat", getTextFormat},
    {"removeListener", removeFieldListener}, {"removeTextField", removeTextField},
    {"replaceSel", replaceSel},           {"replaceText", replaceText},
    {"setNewTextFormat", setNewTextFormat}, {"setTextFormat", setTextFormat},
};
// Adding or removing a row needs this count changed as well.
static_assert(std::size(kFieldMethods) == 10, "the ten TextField instance methods");

// ---------------------------------------------------------------------------------------------
// TextSnapshot
// ---------------------------------------------------------------------------------------------

// The snapshot's text (n bytes) and its selection bytes; an object without a native block
// (one a script constructed) has the empty text.
struct Snapshot {
    const char* text;
    uint8_t* selected;
    // Counts bytes up to the first zero in the block, as strlen measures it.
    int32_t n;
};

// The selection bytes start one past the text's zero: for the text "ab" the block is "ab", a zero,
// then two selection bytes. With no block, selected stays null but n is 0, so no loop reads it.
Snapshot snapshotOf(ScriptObject* self)
{
    Snapshot s{"", nullptr, 0};
    if (self->native != nullptr) {
        auto* block = static_cast<char*>(self->native);
        size_t n = std::strlen(block);
        s.text = block;
        s.selected = reinterpret_cast<uint8_t*>(block + n + 1);
        s.n = static_cast<int32_t>(n);
    }
    return s;
}

// A start position; the text has none before 0.
int32_t startOf(ScriptEngineContext* e, ScriptValue v) { return atLeastZero(toInt(e, v)); }

// Unlike the other snapshot methods, too few arguments or a non-text search report the name as no
// method at all.
NativeCallResult findText(ScriptEngineContext* e, const Snapshot& s, uint32_t argc, ScriptValue* args,
                          ScriptValue* out)
{
    if (argc < 3 || !isText(e, args[1])) {
        return NATIVE_NOT_METHOD;
    }
    int32_t start = startOf(e, args[0]);
    const char* search = static_cast<const char*>(args[1]);
    size_t k = std::strlen(search);
    bool exact = isTrue(e, args[2]);
    int32_t found = -1;
    // Every position where the whole search text fits is tried, the last one included.
    if (k > 0 && k <= static_cast<size_t>(s.n)) {
        int32_t last = s.n - static_cast<int32_t>(k);
        for (int32_t p = start; p <= last; ++p) {
            // An exact search compares bytes; otherwise qv_scriptStrNCaseCmp compares without
            // regard to case.
            bool match = exact ? std::memcmp(s.text + p, search, k) == 0
                               : qv_scriptStrNCaseCmp(s.text + p, search, static_cast<int32_t>(k)) == 0;
            if (match) {
                found = p;
                break;
            }
        }
    }
    return numberResult(e, out, found);
}

NativeCallResult getSelected(ScriptEngineContext* e, const Snapshot& s, uint32_t argc, ScriptValue* args,
                             ScriptValue* out)
{
    if (argc == 0) {
        return NATIVE_DONE;
    }
    int32_t start = startOf(e, args[0]);
    // Only exactly two arguments give an end; one or three or more check to the end of the text.
    int32_t end = argc == 2 ? toInt(e, args[1]) : s.n;
    // An empty or reversed range checks the single byte at start: with n 10, getSelected(3, 3)
    // checks byte 3; getSelected(12) caps end at 10 and returns false.
    if (end <= start) {
        end = clampInt(static_cast<int64_t>(start) + 1);
    }
    if (end > s.n) {
        end = s.n;
    }
    bool any = false;
    // Stops at the first selected byte found.
    for (int32_t p = start; p < end && !any; ++p) {
        any = s.selected[p] != 0;
    }
    *out = qv_scriptBool(any);
    return NATIVE_DONE;
}

NativeCallResult getSelectedText(ScriptEngineContext* e, const Snapshot& s, uint32_t argc, ScriptValue* args,
                                 ScriptValue* out)
{
    // The line feed is added only when exactly one argument is given and it is true.
    bool lineEnd = argc == 1 && isTrue(e, args[0]);
    int32_t count = 0;
    for (int32_t p = 0; p < s.n; ++p) {
        count += s.selected[p] != 0 ? 1 : 0;
    }
    // Two passes, counting then copying; the two extra bytes hold the optional line feed and the
    // closing zero.
    char* text = static_cast<char*>(qv_knlMalloc(e->allocCtx, static_cast<uint32_t>(count) + 2));
    if (text == nullptr) {
        return NATIVE_FAILED;
    }
    int32_t at = 0;
    for (int32_t p = 0; p < s.n; ++p) {
        if (s.selected[p] != 0) {
            text[at++] = s.text[p];
        }
    }
    if (lineEnd) {
        text[at++] = kLineFeed;
    }
    text[at] = 0;
    return textResult(text, out);
}

NativeCallResult getText(ScriptEngineContext* e, const Snapshot& s, uint32_t argc, ScriptValue* args,
                         ScriptValue* out)
{
    if (argc < 2) {
        return NATIVE_DONE;
    }
    int32_t start = startOf(e, args[0]);
    int32_t end = toInt(e, args[1]);
    // An empty or reversed range, a negative end included, takes one byte; the count is then
    // capped to the bytes left after start. With "abcde", getText(3, 10) gives "de", and
    // getText(7, 9) gives an empty text.
    int64_t count = start < end ? static_cast<int64_t>(end) - start : 1;
    int64_t left = start < s.n ? s.n - start : 0;
    if (count > left) {
        count = left;
    }
    bool lineEnd = argc >= 3 && isTrue(e, args[2]);
    char* text = static_cast<char*>(qv_knlMalloc(e->allocCtx, static_cast<uint32_t>(count) + 2));
    if (text == nullptr) {
        return NATIVE_FAILED;
    }
    if (count > 0) {
        std::memcpy(text, s.text + start, static_cast<size_t>(count));
    }
    int64_t at = count;
    if (lineEnd) {
        text[at++] = kLineFeed;
    }
    text[at] = 0;
    return textResult(text, out);
}

void setSelected(ScriptEngineContext* e, const Snapshot& s, uint32_t argc, ScriptValue* args)
{
    // Only exactly three arguments change anything.
    if (argc != 3) {
        return;
    }
    int32_t start = atLeastZero(toInt(e, args[0]));
    int32_t end = toInt(e, args[1]);
    if (end > s.n) {
        end = s.n;
    }
    // Equal ends, after capping end at n, change nothing.
    if (start == end) {
        return;
    }
    // A reversed range marks the single byte at start, if it is inside the text: with n 5,
    // setSelected(2, 0, true) marks byte 2, and setSelected(0, -1, true) marks byte 0;
    // setSelected(7, 2, true) caps end at 5 and marks nothing.
    if (start > end) {
        end = clampInt(static_cast<int64_t>(start) + 1);
        if (end > s.n) {
            end = s.n;
        }
    }
    uint8_t mark = isTrue(e, args[2]) ? 1 : 0;
    for (int32_t p = start; p < end; ++p) {
        s.selected[p] = mark;
    }
}

// ---------------------------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------------------------

ActorsPool* poolOf(ScriptEngineContext* e) { return e->vgi != nullptr ? e->vgi->pool : nullptr; }

Actor* focusOf(ScriptEngineContext* e)
{
    ActorsPool* pool = poolOf(e);
    return pool != nullptr ? pool->focusActor : nullptr;
}

// The focused edit text's selection record, or null.
EditSelection* focusedSelection(ScriptEngineContext* e)
{
    Actor* f = focusOf(e);
    return f != nullptr && f->characterType == kEditTextType ? f->selection : nullptr;
}

NativeCallResult getFocus(ScriptEngineContext* e, ScriptValue* out)
{
    Actor* f = focusOf(e);
    // An instance without a script object has no target path either.
    if (f == nullptr || f->scriptObject == nullptr) {
        return textResult(qv_scriptStrDup(e->allocCtx, "null"), out);
    }
    return textResult(qv_scriptClipTargetPath(e, f), out);
}

// The instance a setFocus argument names, or null.
Actor* focusTarget(ScriptEngineContext* e, ScriptValue v)
{
    if (isObject(e, v)) {
        auto* o = static_cast<ScriptObject*>(v);
        bool display = o->classId == CLASS_TEXTFIELD || o->classId == CLASS_BUTTON ||
                       o->classId == CLASS_MOVIECLIP;
        if (!display || o == e->root) {
            return nullptr;
        }
        auto* clip = static_cast<Actor*>(o->native);
        return clip != nullptr && qv_scriptIsClipCurrent(clip) ? clip : nullptr;
    }
    if (isText(e, v)) {
        Actor* clip = nullptr;
        return qv_scriptResolveTargetClip(e, static_cast<const char*>(v), &clip) ? clip : nullptr;
    }
    return nullptr;
}

void setFocus(ScriptEngineContext* e, uint32_t argc, ScriptValue* args)
{
    ActorsPool* pool = poolOf(e);
    if (argc == 0 || pool == nullptr) {
        return;
    }
    Actor* target = focusTarget(e, args[0]);
    // An edit text target gets its whole text selected before the focus changes.
    if (target != nullptr && target->characterType == kEditTextType) {
        qva_actorsPoolSetSelection(pool, target, kSelectAll, 0, 0);
    }
    // An argument that names nothing still reaches the pool, with a null target.
    qva_actorsPoolSetFocus(pool, target);
}

int32_t selectionIndex(ScriptEngineContext* e, ScriptValue v)
{
    // Clamped to 0 to 65535: -4 gives 0, 70000 gives 65535.
    int32_t i = atLeastZero(toInt(e, v));
    return i > kSelectionIndexMax ? kSelectionIndexMax : i;
}

void setSelection(ScriptEngineContext* e, uint32_t argc, ScriptValue* args)
{
    // Both indices must already be of a number kind, so a numeric text is refused, and an edit
    // text must have focus.
    if (argc < 2 || !isNumberKind(e, args[0]) || !isNumberKind(e, args[1]) || focusedSelection(e) == nullptr) {
        return;
    }
    qva_actorsPoolSetSelection(poolOf(e), focusOf(e), kSelectRange, selectionIndex(e, args[0]),
                               selectionIndex(e, args[1]));
}

// ---------------------------------------------------------------------------------------------
// Word bounds
// ---------------------------------------------------------------------------------------------

const uint8_t* fieldDefinition(VgI* vgi, Actor* field)
{
    // Sources are tried in order: the field's own definition when it has one or was made by
    // script, then its private copy, then the movie character by id and slot through the cache.
    if (field->ownDefinition != 0 || field->createdByScript != 0) {
        return field->ownDefinitionHandle != 0
                   ? static_cast<const uint8_t*>(qva_cacheHandleData(vgi->cache, field->ownDefinitionHandle))
                   : nullptr;
    }
    if (field->hasPrivateCopy != 0 && field->privateCopyHandle != 0) {
        return static_cast<const uint8_t*>(qva_cacheHandleData(vgi->cache, field->privateCopyHandle));
    }
    if (field->characterId == 0) {
        return nullptr;
    }
    return static_cast<const uint8_t*>(qva_cacheGetCharacter(vgi->cache, field->characterId, field->slot, vgi->parser));
}

// The field's displayed text (its handle holds a 32-bit length, the text and a zero byte), or null.
const char* displayedText(VgI* vgi, Actor* field)
{
    // The handle's data starts with a 4-byte length word, skipped so the pointer lands on the
    // text.
    if (field->textHandle == 0) {
        return nullptr;
    }
    const auto* block = static_cast<const char*>(qva_cacheHandleData(vgi->cache, field->textHandle));
    return block != nullptr ? block + kDisplayedTextLengthBytes : nullptr;
}

// The movie's loaded definition of the field, or null (without parsing it).
const uint8_t* fieldCacheDefinition(VgI* vgi, Actor* field)
{
    // Only a character already loaded in the cache is fetched, so this yields the same pointer
    // fieldDefinition got from the cache, which decides whether to pin.
    if (field->characterId == 0 || qva_cacheIsLoaded(vgi->cache, field->characterId, field->slot) == 0) {
        return nullptr;
    }
    return static_cast<const uint8_t*>(qva_cacheGetCharacter(vgi->cache, field->characterId, field->slot, vgi->parser));
}

bool isDelimiter(char c) { return c == kCarriageReturn || c == kBlank; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------------------------

NativeCallResult qv_scriptCallTextFieldMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out)
{
    // Only the low 16 bits of the count are kept: 65537 gives 1.
    argc &= 0xFFFF;
    // The constructor row (the static getFontList) has no instance.
    Actor* field = self->classId == CLASS_TEXTFIELD ? static_cast<Actor*>(self->native) : nullptr;
    // Handled before the table, so it works whether or not the object holds an instance.
    if (is(name, "getFontList")) {
        return getFontList(engine, field, out);
    }
    const FieldMethodRow* row = nullptr;
    // The loop does not break, but the table's names are unique, so at most one row matches.
    for (const FieldMethodRow& r : kFieldMethods) {
        if (is(name, r.name)) {
            row = &r;
        }
    }
    if (row == nullptr) {
        return NATIVE_NOT_METHOD;
    }
    // An instance method reached without an instance (through the constructor) does nothing: a
    // null clip would stand for the root in the player services.
    if (field == nullptr) {
        return NATIVE_DONE;
    }
    return row->fn(engine, field, argc, args, out);
}

NativeCallResult qv_scriptCallTextFormatMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                               uint32_t argc, ScriptValue* args, ScriptValue* out)
{
    argc &= 0xFFFF;
    // getTextExtent is the only TextFormat method handled here.
    if (!is(name, "getTextExtent")) {
        return NATIVE_NOT_METHOD;
    }
    // A number is measured as its text; other records measure nothing.
    if (argc == 0 || !(isText(engine, args[0]) || isNumberKind(engine, args[0]))) {
        return NATIVE_DONE;
    }
    FormatRecord f(engine);
    if (!qv_scriptObjectToTextFormat(engine, self, &f.rec)) {
        return NATIVE_FAILED;
    }
    char* text = qv_scriptToString(engine, args[0]);
    if (text == nullptr) {
        return NATIVE_FAILED;
    }
    // The second argument, when present, is passed as the width; otherwise 0.
    int32_t width = argc >= 2 ? toInt(engine, args[1]) : 0;
    TextExtent extent;
    // Cleared first so the result object starts from zeros.
    qv_scriptClearTextExtent(&extent);
    int32_t measured = qv_scriptVgiGetTextExtent(engine->vgi, &f.rec, text, width, &extent,
                                                 qv_scriptRunningVersion(engine));
    // The string is freed before the result is checked, so both paths free it.
    qv_knlFree(engine->allocCtx, text);
    if (!measured) {
        return NATIVE_FAILED;
    }
    ScriptObject* result = qv_scriptNewObject(engine, CLASS_TEXTEXTENT);
    if (result == nullptr) {
        return NATIVE_FAILED;
    }
    if (!qv_scriptSetTextExtentFields(engine, result, &extent)) {
        qv_scriptReleaseValue(engine, result);
        return NATIVE_FAILED;
    }
    *out = result;
    return NATIVE_DONE;
}

NativeCallResult qv_scriptCallTextSnapshotMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                                 uint32_t argc, ScriptValue* args, ScriptValue* out)
{
    argc &= 0xFFFF;
    // The snapshot is read once per call and shared by every handler.
    Snapshot s = snapshotOf(self);
    if (is(name, "findText")) {
        return findText(engine, s, argc, args, out);
    }
    if (is(name, "getCount")) {
        return numberResult(engine, out, s.n);
    }
    if (is(name, "getSelected")) {
        return getSelected(engine, s, argc, args, out);
    }
    if (is(name, "getSelectedText")) {
        return getSelectedText(engine, s, argc, args, out);
    }
    if (is(name, "getText")) {
        return getText(engine, s, argc, args, out);
    }
    if (is(name, "setSelected")) {
        setSelected(engine, s, argc, args);
        return NATIVE_DONE;
    }
    // Accepted names that change nothing and return undefined.
    if (is(name, "hitTestTextNearPos") || is(name, "setSelectColor")) {
        return NATIVE_DONE;
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallSelectionMethod(ScriptEngineContext* engine, ScriptObject*, const char* name,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out)
{
    argc &= 0xFFFF;
    if (is(name, "addListener")) {
        if (argc == 0 || !isObject(engine, args[0])) {
            return NATIVE_DONE;
        }
        // Selection listeners are kept in the engine's listener list under LISTENER_SELECTION, not
        // on the Selection object.
        return qv_scriptAddListener(engine, static_cast<ScriptObject*>(args[0]), LISTENER_SELECTION) ? NATIVE_DONE
                                                                                                    : NATIVE_FAILED;
    }
    if (is(name, "removeListener")) {
        // True only when the service reports exactly 1 for the removal.
        bool removed = argc > 0 && isObject(engine, args[0]) &&
                       qv_scriptRemoveListener(engine, static_cast<ScriptObject*>(args[0]), LISTENER_SELECTION) == 1;
        *out = qv_scriptBool(removed);
        return NATIVE_DONE;
    }
    bool begin = is(name, "getBeginIndex");
    bool endIndex = is(name, "getEndIndex");
    if (begin || endIndex || is(name, "getCaretIndex")) {
        const EditSelection* sel = focusedSelection(engine);
        int32_t index = -1;
        if (sel != nullptr) {
            // Begin and end give the lower and higher of the two selection ends whichever way it
            // was made, while the caret is always sel->end: start 8 and end 3 give begin 3, end 8,
            // caret 3.
            int32_t lo = sel->start < sel->end ? sel->start : sel->end;
            int32_t hi = sel->start < sel->end ? sel->end : sel->start;
            index = begin ? lo : endIndex ? hi : sel->end;
        }
        return decimalResult(engine, index, out);
    }
    if (is(name, "getFocus")) {
        return getFocus(engine, out);
    }
    if (is(name, "setFocus")) {
        setFocus(engine, argc, args);
        return NATIVE_DONE;
    }
    if (is(name, "setSelection")) {
        setSelection(engine, argc, args);
        return NATIVE_DONE;
    }
    return NATIVE_NOT_METHOD;
}

// Returns 0 only without vgi, field or definition; otherwise it returns 1, with start and end left
// at 0 when there is no text or the index is negative.
int qv_scriptWordBoundsAt(ScriptEngineContext* engine, Actor* field, int32_t index, int32_t* start, int32_t* end)
{
    *start = 0;
    *end = 0;
    VgI* vgi = engine != nullptr ? engine->vgi : nullptr;
    if (vgi == nullptr || field == nullptr) {
        return 0;
    }
    const uint8_t* definition = fieldDefinition(vgi, field);
    if (definition == nullptr) {
        return 0;
    }
    const auto* d = reinterpret_cast<const EditTextDefinition*>(definition);
    const char* text = displayedText(vgi, field);
    // Without displayed text, the definition's initial text is used when its flag and offset say
    // it has one.
    if (text == nullptr && d->textOffset != 0 && (d->flags & kEditHasText) != 0) {
        text = reinterpret_cast<const char*>(definition) + d->textOffset;
    }
    if (text == nullptr) {
        return 1;
    }
    uint8_t allocated = 0;
    if ((d->flags & kEditHtml) != 0) {
        // Stripping allocates, and the cache may purge a definition to make room: the movie's
        // definition, whose text is being read, stays pinned meanwhile.
        bool pinned = definition == fieldCacheDefinition(vgi, field) &&
                      qva_cachePinCharacter(vgi->cache, field->characterId, field->slot, 1) != 0;
        // The stripped text may be a new allocation, marked in allocated and freed after the scan.
        text = qva_actorsPoolDrawingStripHtml(vgi->pool, definition, text, &allocated);
        if (pinned) {
            qva_cachePinCharacter(vgi->cache, field->characterId, field->slot, 0);
        }
        if (text == nullptr) {
            return 1;
        }
    }
    // One pass over the characters: the character at index, the last delimiter before it and
    // the first after it.
    int utf8 = engine->utf8;
    int32_t count = 0;
    int32_t wordStart = 0;
    int32_t wordEnd = -1;
    bool onDelimiter = false;
    // Characters, not bytes, are counted, stepping with qv_scriptCharSkip in the engine's UTF-8
    // mode. For "ab cd ef" and index 4, the blank at 2 sets wordStart 3 and the blank at 5 sets
    // wordEnd 5, giving 3 to 5. Index 2 sits on a blank and gives 2 to 2; index 20 gives 6 to 8.
    for (const char* p = text; *p != 0; p = qv_scriptCharSkip(p, 1, utf8), ++count) {
        bool delimiter = isDelimiter(*p);
        if (count == index) {
            onDelimiter = delimiter;
        } else if (delimiter && count < index) {
            wordStart = count + 1;
        } else if (delimiter && count > index && wordEnd < 0) {
            wordEnd = count;
        }
    }
    if (allocated != 0) {
        // The stripped copy is freed with the pool's engine allocator.
        qv_knlFree(vgi->pool->engine, const_cast<char*>(text));
    }
    if (index < 0) {
        return 1;
    }
    if (onDelimiter) {
        *start = index;
        *end = index;
    } else {
        *start = wordStart;
        *end = wordEnd >= 0 ? wordEnd : count;
    }
    return 1;
}

void qv_scriptClearTextExtent(TextExtent* extent)
{
    extent->ascent = 0;
    extent->descent = 0;
    extent->width = 0;
    extent->height = 0;
    extent->textFieldWidth = 0;
    extent->textFieldHeight = 0;
}

void qv_scriptClearTextFormatPointers(TextFormatRec* record)
{
    // Only the tab count and pointer fields are reset, and nothing is freed, so a copied record no
    // longer refers to the storage of the record it was copied from.
    record->tabStopCount = 0;
    record->tabStops = nullptr;
    record->target = nullptr;
    record->url = nullptr;
}

ScriptObject* qv_scriptNewTextSnapshot(ScriptEngineContext* engine, const char* text, uint32_t length)
{
    // The text, its NUL, then one selection byte per text byte.
    uint64_t size = static_cast<uint64_t>(length) * 2 + 1;
    if (size > UINT32_MAX) {
        return nullptr;
    }
    auto* block = static_cast<char*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(size)));
    if (block == nullptr) {
        return nullptr;
    }
    if (length > 0) {
        std::memcpy(block, text, length);
    }
    block[length] = 0;
    // Every selection byte starts cleared, so a new snapshot has nothing selected.
    std::memset(block + length + 1, 0, length);
    ScriptObject* snapshot = qv_scriptNewObject(engine, CLASS_TEXTSNAPSHOT);
    if (snapshot == nullptr) {
        qv_knlFree(engine->allocCtx, block);
        return nullptr;
    }
    // The object now owns the block; if the object cannot be made, the block is freed above
    // instead.
    snapshot->native = block;
    return snapshot;
}
