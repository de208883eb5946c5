// The native global functions that scripts call by bare name, the interval-timer records
// that setInterval and setTimeout make (the run loop fires them), and two small helpers of
// the call, cast and push actions (superclass and interface test, bounded register read).
//
// Every global function takes (argument count, arguments, engine) and hands back a value
// that belongs to the caller: a new text or number, an object or function without an extra
// count (the caller pushes or releases it), or a shared constant. Only Array can give no
// value at all (null), when an element cannot be stored.
#include <cmath>
#include <cstring>

#include "basic_types.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "swf_neighbours.h"

namespace {

// The globals are found by name in a fixed table. setInterval and setTimeout build an
// IntervalTimer that holds counted references to its receiver, its function and copies of any
// extra arguments, then append it to engine->timers under a fresh id. Clearing a timer moves it to
// engine->clearedTimers and disarms its queued calls; qv_scriptFreeTimerList later releases those
// references and frees the records. freeTimer is the one place that undoes what makeTimer took, so
// any field added to a timer must be released there too.
constexpr uint32_t kArgCountMask = 0xFFFF;
// The values stored in IntervalTimer::kind: a repeating function call, a single call, and a
// repeating call that finds its method by name.
constexpr int32_t kTimerCallFunction = 0;
constexpr int32_t kTimerCallOnce = 1;
constexpr int32_t kTimerCallMethod = 2;
constexpr int32_t kRadixHex = 16;
constexpr int32_t kRadixOctal = 8;
constexpr int32_t kRadixBinary = 2;
constexpr uint32_t kXmlTextNode = 3;
constexpr uint32_t kHexDigitValueA = 10;
constexpr uint8_t kHighNibbleShift = 4;
constexpr uint8_t kLowNibbleMask = 0x0F;
// The only level of queue2 that qv_scriptClearIntervalById scans.
constexpr int32_t kActionQueueFirstLevel = 0;

struct GlobalEntry {
    const char* name;
    ScriptGlobalFn fn;
};

// In the order the engine lists them; the lookup compares names exactly.
constexpr GlobalEntry kGlobalFunctions[] = {
    {"Boolean", qv_scriptGlobalBoolean},
    {"isFinite", qv_scriptGlobalIsFinite},
    {"isNaN", qv_scriptGlobalIsNaN},
    {"parseFloat", qv_scriptGlobalParseFloat},
    {"parseInt", qv_scriptGlobalParseInt},
    {"escape", qv_scriptGlobalEscape},
    {"unescape", qv_scriptGlobalUnescape},
    {"setInterval", qv_scriptGlobalSetInterval},
    {"clearInterval", qv_scriptGlobalClearInterval},
    {"setTimeout", qv_scriptGlobalSetTimeout},
    {"clearTimeout", qv_scriptGlobalClearTimeout},
    {"updateAfterEvent", qv_scriptGlobalUpdateAfterEvent},
    {"Array", qv_scriptGlobalArray},
};
// Must equal the number of table entries; the static_assert below stops the build if the two drift
// apart.
constexpr uint32_t kGlobalFunctionCount = 13;
static_assert(sizeof kGlobalFunctions / sizeof kGlobalFunctions[0] == kGlobalFunctionCount);

uint32_t argCount(uint32_t argc) { return argc & kArgCountMask; }

ValueType typeOf(ScriptEngineContext* engine, ScriptValue v) { return qv_scriptValueType(engine, v); }

// A failed number allocation falls back to the shared NaN constant instead of null, so parseInt
// never returns null.
ScriptValue numberOrNaN(ScriptEngineContext* engine, double d)
{
    ScriptValue n = qv_scriptMakeNumber(engine, d);
    return n != nullptr ? n : qv_scriptNaN();
}

// Returns -1 for any non-hex byte, the terminator included; unescape relies on this for its end
// tests.
int hexValue(uint8_t c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + kHexDigitValueA);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + kHexDigitValueA);
    }
    return -1;
}

// Only these 62 bytes pass through escape unchanged; every other byte, including those above 127,
// is percent-encoded.
bool isAsciiAlnum(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The tick count minus the actor pool's pausedTime, when a pool exists. makeTimer records a
// timer's start from this value.
uint32_t nowMs(ScriptEngineContext* engine)
{
    uint32_t paused = 0;
    if (engine->vgi != nullptr && engine->vgi->pool != nullptr) {
        paused = engine->vgi->pool->pausedTime;
    }
    return qv_knlGetTickCount(engine->heap) - paused;
}

// Gives back one reference taken with a ref call and then releases the value; each value a timer
// holds goes through here.
void dropHeld(ScriptEngineContext* engine, ScriptValue v)
{
    if (v == nullptr) {
        return;
    }
    qv_scriptValueUnref(engine, v);
    qv_scriptReleaseValue(engine, v);
}

// Handles a partly built timer. Null fields are skipped, and argCount counts only the arguments
// actually copied, so a failure midway releases exactly those.
void freeTimer(ScriptEngineContext* engine, IntervalTimer* t)
{
    if (t->thisObject != nullptr) {
        dropHeld(engine, t->thisObject);
    }
    if (t->function != nullptr) {
        dropHeld(engine, t->function);
    }
    if (t->args != nullptr) {
        for (uint16_t i = 0; i < t->argCount; ++i) {
            dropHeld(engine, t->args[i]);
        }
        qv_knlFree(engine->allocCtx, t->args);
    }
    qv_knlFree(engine->allocCtx, t->methodName);
    qv_knlFree(engine->allocCtx, t);
}

// Builds and registers a timer; its id as a number, or undefined when memory ran out (the
// references already taken are given back).
ScriptValue makeTimer(ScriptEngineContext* engine, int32_t kind, ScriptObject* self, ScriptFunction* function,
                      const char* methodName, ScriptValue interval, uint32_t extraCount, ScriptValue* extra)
{
    auto* t = static_cast<IntervalTimer*>(qv_knlMalloc(engine->allocCtx, sizeof(IntervalTimer)));
    if (t == nullptr) {
        return qv_scriptUndefined();
    }
    // Zeroing first lets freeTimer tell, after an early failure, which fields were never filled.
    std::memset(t, 0, sizeof *t);
    t->kind = kind;
    t->engine = engine;
    t->start = nowMs(engine);
    t->interval = qv_scriptDoubleToUint32(qv_scriptToNumber(engine, interval));
    // An interval that converts to 0 is raised to 1.
    if (t->interval == 0) {
        t->interval = 1;
    }
    if (self != nullptr) {
        qv_scriptObjectRef(engine, self);
        t->thisObject = self;
    }
    if (function != nullptr) {
        qv_scriptValueRef(engine, function);
        t->function = function;
    }
    bool ok = true;
    if (methodName != nullptr) {
        t->methodName = qv_scriptStrDup(engine->allocCtx, methodName);
        ok = t->methodName != nullptr;
    }
    if (ok && extraCount > 0) {
        t->args = static_cast<ScriptValue*>(qv_knlMalloc(engine->allocCtx, extraCount * sizeof(ScriptValue)));
        ok = t->args != nullptr;
        for (uint32_t i = 0; ok && i < extraCount; ++i) {
            // Each extra argument is copied and given its own reference; a null slot is stored as
            // undefined.
            ScriptValue copy = qv_scriptCopyValue(engine, extra[i] != nullptr ? extra[i] : qv_scriptUndefined());
            if (copy == nullptr) {
                ok = false;
                break;
            }
            qv_scriptValueRef(engine, copy);
            t->args[i] = copy;
            // Raised after each successful copy, so freeTimer releases only the values that were
            // really taken.
            t->argCount = static_cast<uint16_t>(i + 1);
        }
    }
    ScriptValue id = nullptr;
    if (ok) {
        // nextTimerId advances only after the append succeeds, so a timer that fails to register
        // does not use up an id.
        t->id = engine->nextTimerId;
        id = qv_scriptMakeNumber(engine, static_cast<double>(t->id));
        ok = id != nullptr && typed_list_append(&engine->timers, t) != 0;
    }
    if (!ok) {
        if (id != nullptr) {
            qv_scriptReleaseValue(engine, id);
        }
        freeTimer(engine, t);
        return qv_scriptUndefined();
    }
    // Ids are never reused within one engine.
    engine->nextTimerId += 1;
    return id;
}

IntervalTimer* findTimer(TypedList* list, uint32_t id)
{
    if (list->sentinel == nullptr) {
        return nullptr;
    }
    // Walks the circular list from the sentinel and stops at a null link or back at the sentinel.
    // The first timer with a matching id is returned.
    for (TypedListNode* n = list->sentinel->next; n != nullptr && n != list->sentinel; n = n->next) {
        auto* t = static_cast<IntervalTimer*>(n->data);
        if (t != nullptr && t->id == id) {
            return t;
        }
    }
    return nullptr;
}

// The text parseInt reads: a text argument, the node value of an XML text node, or the
// text of any other value. Null when no text can be made; *owned tells whether to free it.
char* parseIntText(ScriptEngineContext* engine, ScriptValue v, bool* owned)
{
    *owned = false;
    if (typeOf(engine, v) == VT_TEXT) {
        return static_cast<char*>(v);
    }
    if (typeOf(engine, v) == VT_OBJECT) {
        auto* o = static_cast<ScriptObject*>(v);
        if (o->classId == CLASS_XML || o->classId == CLASS_XMLNODE) {
            // Only XML text nodes hand over nodeValue; other XML nodes fall through to their
            // general string form.
            ScriptValue nodeType = qv_scriptGetMember(engine, o, "nodeType");
            uint32_t type = qv_scriptDoubleToUint32(qv_scriptToNumber(engine, nodeType));
            qv_scriptReleaseValue(engine, nodeType);
            if (type == kXmlTextNode) {
                ScriptValue value = qv_scriptGetMember(engine, o, "nodeValue");
                char* text = qv_scriptToString(engine, value);
                qv_scriptReleaseValue(engine, value);
                *owned = text != nullptr;
                return text;
            }
        }
    }
    // A text argument is returned above as it is and stays unowned; this conversion produces text
    // that the caller must free.
    char* text = qv_scriptToString(engine, v);
    *owned = text != nullptr;
    return text;
}

// parseInt without a radix: hexadecimal after "0x", octal after a '0' when every later byte
// could be octal, decimal otherwise.
int parseNoRadix(const char* text, int32_t* out)
{
    // Examples: "0x1F" is read as hex and "017" as octal. In "019" and "017a" a byte at or above
    // '8' rules out octal, so decimal parsing starts after the '0'. "0089" skips its zeros and
    // reads "89", "0a" gives 0, and "7" goes straight to decimal.
    size_t len = std::strlen(text);
    if (len < 2 || text[0] != '0') {
        return Script_ParseInt(text, out);
    }
    uint8_t second = static_cast<uint8_t>(text[1]);
    if (second == 'x' || second == 'X') {
        return qv_scriptParseHex(text + 2, out);
    }
    if (second < '0' || second > '9') {
        *out = 0;
        return 1;
    }
    if (second <= '7') {
        bool octal = true;
        for (const char* p = text + 2; *p != '\0'; ++p) {
            if (static_cast<uint8_t>(*p) >= '8') {
                octal = false;
                break;
            }
        }
        if (octal) {
            return qv_scriptParseOctal(text + 1, out);
        }
    }
    if (second != '0') {
        return Script_ParseInt(text + 1, out);
    }
    const char* p = text + 1;
    while (*p == '0') {
        ++p;
    }
    return Script_ParseInt(p, out);
}

}  // namespace

ScriptGlobalFn qv_scriptFindGlobalFunction(const char* name, ScriptEngineContext* engine)
{
    (void)engine;
    if (name == nullptr) {
        return nullptr;
    }
    // Scans the table in order and returns null for a null or unknown name; engine is unused.
    for (const GlobalEntry& e : kGlobalFunctions) {
        if (basic_types_strEqual(e.name, name)) {
            return e.fn;
        }
    }
    return nullptr;
}

ScriptValue qv_scriptGlobalBoolean(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    if (argCount(argc) == 0) {
        return qv_scriptUndefined();
    }
    // The conversion depends on the running version, which is passed straight through.
    return qv_scriptToBoolean(engine, args[0], qv_scriptRunningVersion(engine));
}

ScriptValue qv_scriptGlobalIsFinite(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    if (argCount(argc) == 0) {
        return qv_scriptUndefined();
    }
    ScriptValue n = qv_scriptToNumberValue(engine, args[0]);
    if (n == nullptr) {
        return qv_scriptUndefined();
    }
    // Only a VT_NUMBER with a finite double counts. Every other result of the conversion gives
    // false, and a failed conversion gives undefined.
    bool finite = typeOf(engine, n) == VT_NUMBER && std::isfinite(qv_scriptNumberOf(n));
    qv_scriptReleaseValue(engine, n);
    return qv_scriptBool(finite);
}

ScriptValue qv_scriptGlobalIsNaN(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    if (argCount(argc) == 0) {
        return qv_scriptUndefined();
    }
    // Numbers and both infinity types are never reported as NaN here. Text is NaN unless
    // qv_scriptParseNumberStrict accepts it.
    switch (typeOf(engine, args[0])) {
        case VT_NUMBER:
        case VT_INFINITY:
        case VT_NEG_INFINITY:
            return qv_scriptFalse();
        case VT_TEXT: {
            double d = 0.0;
            return qv_scriptBool(!qv_scriptParseNumberStrict(static_cast<const char*>(args[0]), &d));
        }
        default:
            // true and false count as not-a-number here, as do objects and functions.
            return qv_scriptTrue();
    }
}

ScriptValue qv_scriptGlobalParseFloat(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    if (argCount(argc) == 0) {
        return qv_scriptUndefined();
    }
    // Uses the same number conversion as other values; a failed conversion gives the shared NaN.
    ScriptValue n = qv_scriptToNumberValue(engine, args[0]);
    return n != nullptr ? n : qv_scriptNaN();
}

ScriptValue qv_scriptGlobalParseInt(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    uint32_t n = argCount(argc);
    if (n == 0) {
        return qv_scriptUndefined();
    }
    ValueType t = typeOf(engine, args[0]);
    // Only numbers, text and objects are parsed; any other type gives NaN at once.
    if (t != VT_NUMBER && t != VT_TEXT && t != VT_OBJECT) {
        return qv_scriptNaN();
    }
    bool owned = false;
    char* text = parseIntText(engine, args[0], &owned);
    if (text == nullptr) {
        return qv_scriptNaN();
    }
    int32_t value = 0;
    int ok = 0;
    if (n < 2) {
        ok = parseNoRadix(text, &value);
    } else {
        // A radix of 10 (or any other) still reads "0x" as hexadecimal and a leading '0' as octal.
        switch (qv_scriptDoubleToInt32(qv_scriptToNumber(engine, args[1]))) {
            case kRadixHex: ok = qv_scriptParseHex(text, &value); break;
            case kRadixOctal: ok = qv_scriptParseOctal(text, &value); break;
            case kRadixBinary: ok = qv_scriptParseBinary(text, &value); break;
            default: ok = Script_ParseInt(text, &value); break;
        }
    }
    // Owned text came from a conversion and is freed here; text borrowed from a text argument is
    // left alone.
    if (owned) {
        qv_knlFree(engine->allocCtx, text);
    }
    // The result is a 32-bit integer; a parse failure or a failed number allocation gives NaN.
    return ok ? numberOrNaN(engine, value) : qv_scriptNaN();
}

ScriptValue qv_scriptGlobalEscape(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    // Only a text argument is escaped; any other type gives undefined.
    if (argCount(argc) == 0 || typeOf(engine, args[0]) != VT_TEXT) {
        return qv_scriptUndefined();
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto* src = static_cast<const uint8_t*>(args[0]);
    // The size is counted in a first pass: 1 for the terminator, 1 per alphanumeric byte and 3 per
    // other byte. "a b" needs 1 + 3 + 1 + 1 = 6 bytes and becomes "a%20b".
    size_t size = 1;
    for (const uint8_t* p = src; *p != 0; ++p) {
        size += isAsciiAlnum(*p) ? 1 : 3;
    }
    char* out = static_cast<char*>(qv_knlMalloc(engine->allocCtx, size));
    if (out == nullptr) {
        return qv_scriptUndefined();
    }
    char* w = out;
    for (const uint8_t* p = src; *p != 0; ++p) {
        if (isAsciiAlnum(*p)) {
            *w++ = static_cast<char>(*p);
        } else {
            *w++ = '%';
            *w++ = kHex[*p >> kHighNibbleShift];
            *w++ = kHex[*p & kLowNibbleMask];
        }
    }
    *w = '\0';
    return out;
}

ScriptValue qv_scriptGlobalUnescape(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    if (argCount(argc) == 0) {
        return qv_scriptUndefined();
    }
    // A non-text argument is converted to text here and freed at the end; a text argument is read
    // in place.
    bool owned = typeOf(engine, args[0]) != VT_TEXT;
    char* text = owned ? qv_scriptToString(engine, args[0]) : static_cast<char*>(args[0]);
    if (text == nullptr) {
        return qv_scriptUndefined();
    }
    // The output never grows: every escape shortens it.
    char* out = static_cast<char*>(qv_knlMalloc(engine->allocCtx, std::strlen(text) + 1));
    if (out != nullptr) {
        char* w = out;
        const auto* p = reinterpret_cast<const uint8_t*>(text);
        while (*p != 0) {
            // '+' decodes to a space, just as "%20" does.
            if (*p == '+') {
                *w++ = ' ';
                ++p;
                continue;
            }
            if (*p != '%') {
                *w++ = static_cast<char>(*p++);
                continue;
            }
            int d1 = hexValue(p[1]);
            if (p[1] == 0) {
                break;  // a '%' at the end ends the output
            }
            if (d1 < 0) {
                p += 2;  // the '%' and the byte after it are dropped
                continue;
            }
            // A single hex digit followed by a non-hex byte becomes the high nibble, and the p +=
            // 3 below still skips that byte. So "%4z" gives 4 << 4 = 64, and "%41" gives (4 << 4)
            // | 1 = 65.
            int d2 = hexValue(p[2]);
            *w++ = static_cast<char>(d2 < 0 ? d1 << kHighNibbleShift : (d1 << kHighNibbleShift) | d2);
            if (p[2] == 0) {
                break;  // one digit at the end: its byte ends the output
            }
            p += 3;
        }
        *w = '\0';
    }
    if (owned) {
        qv_knlFree(engine->allocCtx, text);
    }
    return out != nullptr ? static_cast<ScriptValue>(out) : qv_scriptUndefined();
}

ScriptValue qv_scriptGlobalSetInterval(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    uint32_t n = argCount(argc);
    // There are two call forms: (function, interval, extra...) and (object, methodName, interval,
    // extra...). An undefined interval gives undefined and creates no timer.
    if (n >= 2 && typeOf(engine, args[0]) == VT_FUNCTION) {
        if (typeOf(engine, args[1]) == VT_UNDEFINED) {
            return qv_scriptUndefined();
        }
        return makeTimer(engine, kTimerCallFunction, nullptr, static_cast<ScriptFunction*>(args[0]), nullptr,
                         args[1], n - 2, args + 2);
    }
    if (n >= 3 && typeOf(engine, args[0]) == VT_OBJECT) {
        if (typeOf(engine, args[2]) == VT_UNDEFINED) {
            return qv_scriptUndefined();
        }
        auto* self = static_cast<ScriptObject*>(args[0]);
        // A non-text name is converted here and freed after the lookup; makeTimer keeps its own
        // copy.
        bool ownedName = typeOf(engine, args[1]) != VT_TEXT;
        char* name = ownedName ? qv_scriptToString(engine, args[1]) : static_cast<char*>(args[1]);
        if (name == nullptr) {
            return qv_scriptUndefined();
        }
        ScriptValue method = qv_scriptGetMember(engine, self, name);
        ScriptValue id = nullptr;
        if (typeOf(engine, method) == VT_FUNCTION) {
            id = makeTimer(engine, kTimerCallFunction, self, static_cast<ScriptFunction*>(method), nullptr, args[2],
                           n - 3, args + 3);
        } else {
            // Not a function yet: the run loop looks the name up again each time it is due.
            id = makeTimer(engine, kTimerCallMethod, self, nullptr, name, args[2], n - 3, args + 3);
        }
        // A function found is held elsewhere (or made for this read, with no count): only the
        // read's own values are given back, so a held function's links stay as they are.
        if (typeOf(engine, method) != VT_FUNCTION || static_cast<ScriptFunction*>(method)->refCount == 0) {
            qv_scriptReleaseValue(engine, method);
        }
        if (ownedName) {
            qv_knlFree(engine->allocCtx, name);
        }
        return id;
    }
    return qv_scriptUndefined();
}

ScriptValue qv_scriptGlobalClearInterval(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    if (argCount(argc) == 0) {
        return qv_scriptUndefined();
    }
    // The id goes through the same unsigned conversion the timers use; an unknown id is ignored.
    return qv_scriptClearIntervalById(qv_scriptDoubleToUint32(qv_scriptToNumber(engine, args[0])), engine);
}

ScriptValue qv_scriptGlobalSetTimeout(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    uint32_t n = argCount(argc);
    // Only the function form is accepted. The timer is created with kind kTimerCallOnce.
    if (n < 2 || typeOf(engine, args[0]) != VT_FUNCTION || typeOf(engine, args[1]) == VT_UNDEFINED) {
        return qv_scriptUndefined();
    }
    return makeTimer(engine, kTimerCallOnce, nullptr, static_cast<ScriptFunction*>(args[0]), nullptr, args[1],
                     n - 2, args + 2);
}

ScriptValue qv_scriptGlobalClearTimeout(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    // Timeouts and intervals share one id sequence and one list, so either clear function removes
    // either kind.
    return qv_scriptGlobalClearInterval(argc, args, engine);
}

ScriptValue qv_scriptGlobalUpdateAfterEvent(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    (void)argc;
    (void)args;
    ActionContext* running = engine->currentContext;
    // Redraws only when the running action context allows it and a display interface exists;
    // otherwise it does nothing. The result is always undefined.
    if (running != nullptr && running->updateAfterEventAllowed != 0 && engine->vgi != nullptr) {
        qv_vgiUpdateDisplay(engine->vgi);
    }
    return qv_scriptUndefined();
}

ScriptValue qv_scriptGlobalArray(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine)
{
    uint32_t n = argCount(argc);
    ScriptObject* array = qv_scriptNewObject(engine, CLASS_ARRAY);
    if (array == nullptr) {
        return qv_scriptUndefined();
    }
    if (n == 1 && typeOf(engine, args[0]) == VT_NUMBER) {
        // Truncated toward zero; a negative length (or a NaN record) gives 0.
        double length = std::trunc(qv_scriptNumberOf(args[0]));
        // Array(3) gives an array with length 3 and no stored elements; Array(2.9) gives length 2
        // and Array(-1) gives 0.
        array->value = length > 0 ? length : 0.0;
        return array;
    }
    // Any other call stores each argument under its decimal index key "0", "1" and so on. A single
    // non-number argument such as Array("3") therefore makes a one-element array.
    for (uint32_t i = 0; i < n; ++i) {
        char* key = qv_scriptIntToString(engine, static_cast<int32_t>(i));
        ScriptValue copy = qv_scriptCopyValue(engine, args[i] != nullptr ? args[i] : qv_scriptUndefined());
        int stored = key != nullptr && copy != nullptr && qv_scriptSetProperty(engine, array, key, copy);
        // After a failed store, the copy is released only for types from VT_NUMBER on in the type
        // order, and only when the slot does not hold it. A value the array did take is left to
        // the array.
        if (!stored && copy != nullptr && typeOf(engine, copy) >= VT_NUMBER) {
            PropertySlot* slot = key != nullptr ? vhashtable_Lookup(&array->props, key) : nullptr;
            if (slot == nullptr || slot->value != copy) {
                qv_scriptReleaseValue(engine, copy);
            }
        }
        qv_knlFree(engine->allocCtx, key);
        if (!stored) {
            qv_scriptReleaseValue(engine, array);
            return nullptr;
        }
    }
    // The length is set only after every element is stored.
    array->value = static_cast<double>(n);
    return array;
}

ScriptValue qv_scriptClearIntervalById(uint32_t id, ScriptEngineContext* engine)
{
    IntervalTimer* t = findTimer(&engine->timers, id);
    if (t == nullptr) {
        return qv_scriptUndefined();
    }
    // The timer leaves the active list at once, but its record moves to clearedTimers rather than
    // being freed; qv_scriptFreeTimerList frees that list later.
    typed_list_removeItem(&engine->timers, t);
    if (!typed_list_append(&engine->clearedTimers, t)) {
        // Without room on the cleared list the timer is freed now; its id is gone either way.
        freeTimer(engine, t);
    }
    // A call of this timer that is queued but has not started does not run.
    ActionQueue* q = &engine->queue2;
    if (q->capacity > 0) {
        auto* level = static_cast<ContextLevel*>(typed_list_getAt(&q->levels, kActionQueueFirstLevel));
        if (level != nullptr) {
            // Only level 0 of queue2 is scanned, starting at level->next. Setting ownerId to 0
            // disarms a context. The running context is skipped, so a call that clears its own
            // timer still finishes.
            for (uint16_t i = level->next; i < level->count; ++i) {
                auto* c = static_cast<ActionContext*>(typed_list_getAt(&level->contexts, i));
                if (c != nullptr && c != engine->currentContext && c->ownerId == static_cast<int32_t>(id)) {
                    c->ownerId = 0;
                }
            }
        }
    }
    return qv_scriptUndefined();
}

ScriptFunction* qv_scriptSuperConstructor(ScriptEngineContext* engine, ScriptFunction* function)
{
    if (function == nullptr || function->props.buckets == nullptr) {
        return nullptr;
    }
    // Follows function.prototype.__constructor__ by reading each property hashtable directly. It
    // returns null when any table or slot is missing or holds the wrong kind of value.
    PropertySlot* p = vhashtable_Lookup(&function->props, "prototype");
    // A script can store any value there, a text beginning with the record bytes included:
    // only records the engine made count.
    if (p == nullptr || !qv_scriptIsObject(engine, p->value)) {
        return nullptr;
    }
    auto* proto = static_cast<ScriptObject*>(p->value);
    if (proto->props.buckets == nullptr) {
        return nullptr;
    }
    PropertySlot* c = vhashtable_Lookup(&proto->props, "__constructor__");
    if (c == nullptr || !qv_scriptIsFunction(engine, c->value)) {
        return nullptr;
    }
    return static_cast<ScriptFunction*>(c->value);
}

int qv_scriptFunctionIsA(ScriptEngineContext* engine, ScriptFunction* function, ScriptFunction* other)
{
    if (function == nullptr || other == nullptr) {
        return 0;
    }
    ScriptFunction* f = function;
    // A script can make the superclass chain loop: the walk is bounded.
    for (uint32_t hops = 0; f != nullptr && hops <= kScriptMaxProtoChain; ++hops) {
        if (f == other) {
            return 1;
        }
        // The interface list: a null-terminated array of the declared interface functions.
        if (f->interfaces != nullptr) {
            // Interfaces are compared directly; their own superclasses and interfaces are not
            // followed.
            for (auto* const* i = static_cast<ScriptFunction* const*>(f->interfaces); *i != nullptr; ++i) {
                if (*i == other) {
                    return 1;
                }
            }
        }
        ScriptFunction* next = qv_scriptSuperConstructor(engine, f);
        if (next == f) {
            break;
        }
        f = next;
    }
    return 0;
}

ScriptValue qv_scriptRegisterAt(ScriptEngineContext* engine, ScriptValue* registers, uint32_t index,
                                uint32_t count)
{
    (void)engine;
    // A null table, an out-of-range index and an empty slot all read as undefined. Otherwise the
    // slot's value itself is returned, not a copy; engine is unused.
    if (registers == nullptr || index >= count || registers[index] == nullptr) {
        return qv_scriptUndefined();
    }
    return registers[index];
}

void qv_scriptFreeTimerList(ScriptEngineContext* engine, TypedList* list)
{
    if (engine == nullptr) {
        return;
    }
    // A null list means engine->clearedTimers.
    if (list == nullptr) {
        list = &engine->clearedTimers;
    }
    if (list->sentinel == nullptr) {
        return;
    }
    // Pops from the head until the list is empty, freeing each record together with its held
    // references. A null entry ends the loop early, and a list whose sentinel was never set up is
    // left alone.
    while (!typed_list_isEmpty(list)) {
        typed_list_seek(list, TYPED_LIST_HEAD, 0);
        auto* t = static_cast<IntervalTimer*>(typed_list_remove(list));
        if (t == nullptr) {
            break;
        }
        freeTimer(engine, t);
    }
}
