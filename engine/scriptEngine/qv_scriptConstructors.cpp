// Built-in construction and property enumeration: the initial native state and own
// properties that `new` gives an instance of a built-in class from its arguments, and
// the names a for..in loop visits on an object or function.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_portingServices.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "typed_list.h"
#include "xml_util.h"

namespace {

// Only the low 16 bits of an argument count are used, as in the Color and Sound methods.
constexpr uint32_t kArgCountMask = 0xFFFF;
// Date takes at most seven numeric fields: year, month, day, hours, minutes, seconds and
// milliseconds, in the order they are passed to qv_scriptDateMakeDate.
constexpr uint32_t kDateMaxArgs = 7;
// Years from 1 to 99 are taken as 1901 to 1999. A year of 0, or of 100 or more, stays as given.
constexpr double kTwoDigitYearBase = 1900;
constexpr double kTwoDigitYearLimit = 100;
// The current time in milliseconds is seconds times 1000 plus the whole milliseconds in the
// microseconds: 10 s and 2500 us give 10002.
constexpr double kMsPerSecond = 1000;
constexpr double kUsPerMs = 1000;
// TextFormat reads up to 13 positional arguments. With more than 13, none of them is used.
constexpr uint32_t kTextFormatArgs = 13;
// ColorTransform uses its arguments only when all eight are given.
constexpr uint32_t kColorTransformArgs = 8;
// A BitmapData wider or taller than this makes construction fail with -1.
constexpr int32_t kBitmapMaxSize = 2880;
constexpr uint32_t kBitmapFillDefault = 0xFFFFFFFFu;
// Value stored in Sound and SharedObject instances at construction.
constexpr double kSoundValue = -1;
// Room for the decimal text of any 32-bit index, at most 10 digits, plus the terminator.
constexpr uint32_t kMaxIndexText = 12;

// Default contentType of a new LoadVars.
constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";

// for..in lists these fixed names for a TextField, and the TextFormat and Button lists below
// likewise, instead of the object's own table. The walk stops at such an object.
constexpr const char* kTextFieldNames[] = {
    "styleSheet", "mouseWheelEnabled", "condenseWhite", "restrict",  "textHeight",      "textWidth",
    "bottomScroll", "length",          "selectable",    "multiline", "password",        "wordWrap",
    "background", "border",            "html",          "embedFonts", "maxChars",       "maxhscroll",
    "hscroll",    "variable",          "htmlText",      "type",      "text",            "autoSize",
    "tabIndex",   "textColor",         "backgroundColor", "borderColor", "maxscroll",   "scroll",
    "filters",    "sharpness",         "thickness",     "antiAliasType", "gridFitType",
};
// The counts are checked at compile time, so a name added or dropped without updating the count
// fails the build.
static_assert(std::size(kTextFieldNames) == 35, "TextField enumeration names");
constexpr const char* kTextFormatNames[] = {
    "letterSpacing", "kerning", "display", "bullet", "tabStops", "blockIndent", "leading",
    "indent",        "rightMargin", "leftMargin", "align", "underline", "italic", "bold",
    "target",        "url",     "color",   "size",   "font",     "getTextExtent",
};
static_assert(std::size(kTextFormatNames) == 20, "TextFormat enumeration names");
constexpr const char* kButtonNames[] = {
    "tabIndex", "blendMode", "cacheAsBitmap", "filters", "scale9Grid", "getDepth", "enabled", "useHandCursor",
};
static_assert(std::size(kButtonNames) == 8, "Button enumeration names");

// NaN and both infinities count as numbers, so new Array(NaN) takes the length path and gets
// length 0.
bool isNumberValue(ScriptEngineContext* engine, ScriptValue v) {
    switch (qv_scriptValueType(engine, v)) {
        case VT_NUMBER:
        case VT_NAN:
        case VT_INFINITY:
        case VT_NEG_INFINITY:
            return true;
        default:
            return false;
    }
}

// Text counts too, so Date accepts numeric strings as fields.
bool isNumberOrText(ScriptEngineContext* engine, ScriptValue v) {
    return isNumberValue(engine, v) || qv_scriptValueType(engine, v) == VT_TEXT;
}

// Stores a value the object's table takes over; a failed store frees a text or number made
// for it (shared objects stay with their holders). 1 or 0.
int store(ScriptEngineContext* engine, ScriptObject* o, const char* name, ScriptValue v) {
    // A null value means the value could not be made, so the store reports failure without
    // touching the table.
    if (!v) return 0;
    if (!qv_scriptSetProperty(engine, o, name, v)) {
        ValueType t = qv_scriptValueType(engine, v);
        // Objects are not released here, since other holders may still use them.
        if (t == VT_TEXT || t == VT_NUMBER) qv_scriptReleaseValue(engine, v);
        return 0;
    }
    return 1;
}

int storeNumber(ScriptEngineContext* engine, ScriptObject* o, const char* name, double d) {
    return store(engine, o, name, qv_scriptNewNumber(engine, d));
}

int storeText(ScriptEngineContext* engine, ScriptObject* o, const char* name, const char* text) {
    return store(engine, o, name, qv_scriptStrDup(engine->allocCtx, text));
}

// A copy of the argument (texts and numbers copied, objects shared).
int storeCopy(ScriptEngineContext* engine, ScriptObject* o, const char* name, ScriptValue v) {
    // A missing argument is stored as undefined.
    return store(engine, o, name, qv_scriptCopyValue(engine, v ? v : qv_scriptUndefined()));
}

// Stores the given numbers in order, stopping after the last given argument.
int storeArgNumbers(ScriptEngineContext* engine, ScriptObject* o, const char* const* names, uint32_t count,
                    uint32_t argc, ScriptValue* args) {
    // Names past the last argument are not created: new Matrix(2, 0, 0) sets a, b and c only.
    for (uint32_t i = 0; i < count && i < argc; ++i) {
        if (!storeNumber(engine, o, names[i], qv_scriptToNumber(engine, args[i]))) return 0;
    }
    return 1;
}

int constructArray(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    // One numeric argument sets the length instead of an element. new Array(3.7) gives length 3
    // and no elements, and a negative or NaN length gives 0. new Array("3") stores the text "3" as
    // element 0.
    if (argc == 1 && isNumberValue(engine, args[0])) {
        double n = std::trunc(qv_scriptToNumber(engine, args[0]));
        o->value = (std::isnan(n) || n < 0) ? 0 : static_cast<double>(qv_scriptDoubleToInt32(n));
        return 1;
    }
    char index[kMaxIndexText];
    for (uint32_t i = 0; i < argc; ++i) {
        // Elements are stored under the decimal index names "0", "1" and so on, and the length
        // becomes the argument count.
        std::snprintf(index, sizeof index, "%u", i);
        if (!storeCopy(engine, o, index, args[i])) return 0;
    }
    o->value = argc;
    return 1;
}

int constructString(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    // No argument gives an empty string. Any text already held in native is freed before the new
    // text takes its place.
    char* text = argc ? qv_scriptToString(engine, args[0]) : qv_scriptStrDup(engine->allocCtx, "");
    if (!text) return 0;
    qv_knlFree(engine->allocCtx, o->native);
    o->native = text;
    // length is the byte count of the text.
    return storeNumber(engine, o, "length", static_cast<double>(std::strlen(text)));
}

int constructDate(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    uint32_t count = 0;
    while (count < argc && count < kDateMaxArgs && isNumberOrText(engine, args[count])) ++count;
    if (count == 0) {
        QvDateTime now{};
        qv_knlGetDateTime(&now);
        o->value = static_cast<double>(now.seconds) * kMsPerSecond + std::floor(now.microseconds / kUsPerMs);
        return 1;
    }
    // One argument is taken as milliseconds as it stands, with no time-zone offset.
    if (count == 1) {
        o->value = qv_scriptToNumber(engine, args[0]);
        return 1;
    }
    // Fields that are not given default to 0, except the day, which defaults to 1.
    double f[kDateMaxArgs] = {0, 0, 1, 0, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) f[i] = qv_scriptToNumber(engine, args[i]);
    if (f[0] > 0 && f[0] < kTwoDigitYearLimit) f[0] += kTwoDigitYearBase;
    // The engine's time-zone offset is added to the composed time. new Date(99, 11) is December 1,
    // 1999, 00:00 plus that offset.
    o->value = qv_scriptDateMakeDate(f[0], f[1], f[2], f[3], f[4], f[5], f[6]) + engine->timeZoneOffset;
    return 1;
}

int constructColor(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    // With no arguments no target property is made, so Color methods on this object find no
    // target.
    if (argc == 0) return 1;
    // target is set to undefined first, so the property exists even when the argument names no
    // clip.
    if (!qv_scriptSetProperty(engine, o, "target", qv_scriptUndefined())) return 0;
    ScriptValue t = args[0];
    switch (qv_scriptValueType(engine, t)) {
        case VT_OBJECT: {
            int32_t c = static_cast<ScriptObject*>(t)->classId;
            // Clip, button and text field objects are stored shared. Any other object leaves
            // target undefined.
            if (c == CLASS_BUTTON || c == CLASS_MOVIECLIP || c == CLASS_TEXTFIELD) return storeCopy(engine, o, "target", t);
            return 1;
        }
        case VT_TEXT: {
            Actor* clip = nullptr;
            // Text is taken as a target path. A path that does not resolve, or a clip with no
            // script object, leaves target undefined.
            if (!qv_scriptResolveTargetClip(engine, static_cast<const char*>(t), &clip)) return 1;
            ScriptObject* target = qv_scriptGetClipObject(engine, clip);
            return target ? qv_scriptSetProperty(engine, o, "target", target) : 1;
        }
        default:
            return 1;
    }
}

int constructTextFormat(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    enum { kFont, kSize, kColor, kBold, kItalic, kUnderline, kUrl, kTarget, kAlign, kLeft, kRight, kIndent, kLeading };
    ScriptValue v[kTextFormatArgs];
    // Every slot starts as null, so an argument that is not given or not usable stores null.
    for (ScriptValue& x : v) x = qv_scriptNull();
    uint8_t version = qv_scriptRunningVersion(engine);
    bool ok = true;
    uint32_t given = (argc >= 1 && argc <= kTextFormatArgs) ? argc : 0;
    for (uint32_t i = 0; i < given && ok; ++i) {
        ScriptValue a = args[i];
        switch (i) {
            case kFont:
                // An empty font name leaves the font null.
                if (qv_scriptValueType(engine, a) == VT_TEXT && static_cast<const char*>(a)[0] == '\0') break;
                ok = (v[i] = qv_scriptToString(engine, a)) != nullptr;
                break;
            case kSize:
            case kColor:
            case kLeft:
            case kRight:
            case kIndent:
            case kLeading:
                // Number slots take only number-like values, so text such as "12" leaves the slot
                // null.
                if (isNumberValue(engine, a)) ok = (v[i] = qv_scriptNewNumber(engine, qv_scriptToNumber(engine, a))) != nullptr;
                break;
            case kBold:
            case kItalic:
            case kUnderline:
                // Bold, italic and underline become booleans by the running version's rules.
                v[i] = qv_scriptToBoolean(engine, a, version);
                break;
            default:  // url, target, align
                ok = (v[i] = qv_scriptToString(engine, a)) != nullptr;
                break;
        }
        // A failed conversion leaves null in the slot, and the false ok stops further arguments
        // from being read.
        if (!ok) v[i] = qv_scriptNull();
    }
    struct Slot {
        const char* name;
        int index;  // -1: always null
    };
    // Properties are created in this order, whatever order the arguments came in. blockIndent,
    // bullet and tabStops are always null.
    static constexpr Slot kOrder[] = {
        {"align", kAlign},   {"blockIndent", -1},  {"bold", kBold},     {"bullet", -1},
        {"color", kColor},   {"font", kFont},      {"indent", kIndent}, {"italic", kItalic},
        {"leading", kLeading}, {"leftMargin", kLeft}, {"rightMargin", kRight}, {"size", kSize},
        {"tabStops", -1},    {"target", kTarget},  {"underline", kUnderline}, {"url", kUrl},
    };
    for (const Slot& s : kOrder) {
        ScriptValue x = s.index < 0 ? qv_scriptNull() : v[s.index];
        // After the first failed store, the remaining values are released instead of stored, so
        // none is left without an owner.
        if (ok) {
            ok = store(engine, o, s.name, x) != 0;
        } else {
            qv_scriptReleaseValue(engine, x);
        }
        if (s.index >= 0) v[s.index] = nullptr;
    }
    return ok ? 1 : 0;
}

int constructMatrix(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    static constexpr const char* kNames[] = {"a", "b", "c", "d", "tx", "ty"};
    // No arguments give the identity matrix: a 1, b 0, c 0, d 1, tx 0, ty 0.
    if (argc == 0) {
        static constexpr double kIdentity[] = {1, 0, 0, 1, 0, 0};
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (!storeNumber(engine, o, kNames[i], kIdentity[i])) return 0;
        }
        return 1;
    }
    return storeArgNumbers(engine, o, kNames, std::size(kNames), argc, args);
}

int constructColorTransform(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    static constexpr const char* kNames[] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                             "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
    // Fewer than eight arguments give the identity, multipliers 1 and offsets 0, and the given
    // arguments are ignored: new ColorTransform(2) still has redMultiplier 1.
    if (argc >= kColorTransformArgs) return storeArgNumbers(engine, o, kNames, std::size(kNames), argc, args);
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (!storeNumber(engine, o, kNames[i], i < 4 ? 1 : 0)) return 0;
    }
    return 1;
}

int constructPoint(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    // No arguments store x, y and length as 0.
    if (argc == 0) {
        return storeNumber(engine, o, "length", 0) && storeNumber(engine, o, "x", 0) && storeNumber(engine, o, "y", 0);
    }
    double x = qv_scriptToNumber(engine, args[0]);
    if (!storeNumber(engine, o, "x", x)) return 0;
    // One argument sets only x, and y and length are not created.
    if (argc == 1) return 1;
    double y = qv_scriptToNumber(engine, args[1]);
    // length is the distance from the origin: (3, 4) gives 5.
    return storeNumber(engine, o, "length", std::sqrt(x * x + y * y)) && storeNumber(engine, o, "y", y);
}

int constructRectangle(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    static constexpr const char* kNames[] = {"x", "y", "width", "height"};
    // No arguments give a zero rectangle. Otherwise only the given fields among x, y, width and
    // height are set.
    if (argc == 0) {
        for (const char* n : kNames) {
            if (!storeNumber(engine, o, n, 0)) return 0;
        }
        return 1;
    }
    return storeArgNumbers(engine, o, kNames, std::size(kNames), argc, args);
}

int constructBitmapData(ScriptEngineContext* engine, ScriptObject* o, uint32_t argc, ScriptValue* args) {
    // Fewer than two or more than four arguments succeed with no pixel buffer attached.
    if (argc < 2 || argc > 4) return 1;
    int32_t w = qv_scriptDoubleToInt32(qv_scriptToNumber(engine, args[0]));
    int32_t h = qv_scriptDoubleToInt32(qv_scriptToNumber(engine, args[1]));
    if (w > kBitmapMaxSize || h > kBitmapMaxSize) return -1;
    // Transparency defaults to on. When the argument is given, only the exact true value turns it
    // on, so 1 makes an opaque bitmap.
    int32_t transparent = argc < 3 ? 1 : (args[2] == qv_scriptTrue() ? 1 : 0);
    // Modulo 2^32, so that -1 is opaque white as with the other colour arguments.
    uint32_t fill = argc < 4 ? kBitmapFillDefault
                             : static_cast<uint32_t>(qv_scriptDoubleToInt64(std::trunc(qv_scriptToNumber(engine, args[3]))));
    BitmapBuffer* buffer = qv_bitmapCreateFilled(engine, w, h, transparent, fill);
    // A failure to make the buffer also fails construction with -1.
    if (!buffer) return -1;
    o->native = buffer;
    return 1;
}

// ---- enumeration ----

bool excludedName(const char* name, bool arrayRule) {
    // These names are hidden for every object, and arrays also hide callee and caller.
    if (std::strcmp(name, "__proto__") == 0 || std::strcmp(name, "prototype") == 0 ||
        std::strcmp(name, "__constructor__") == 0) {
        return true;
    }
    return arrayRule && (std::strcmp(name, "callee") == 0 || std::strcmp(name, "caller") == 0);
}

template <size_t N>
int pushBackwards(ScriptEngineContext* engine, const char* const (&names)[N]) {
    // Names are pushed from last to first, so the first name in the list is pushed last.
    for (size_t i = N; i > 0; --i) {
        if (!Stack_PushString(engine, names[i - 1])) return 0;
    }
    return 1;
}

// Own names in insertion order (the table's own order links, so a walk another loop has
// open on the table is left alone); *proto gets the __proto__ value when it is an object
// or a function.
int pushTableNames(ScriptEngineContext* engine, vhashtable* table, bool arrayRule, ScriptValue* proto) {
    *proto = nullptr;
    // A table with no buckets has no entries to list.
    if (!table->buckets) return 1;
    for (PropertySlot* s = table->oldest; s; s = s->newer) {
        if (!s->name) continue;
        // __proto__ is picked up before the exclusion test, so its value continues the walk even
        // though the name itself is never listed.
        if (std::strcmp(s->name, "__proto__") == 0) {
            ValueType t = qv_scriptValueType(engine, s->value);
            if (t == VT_OBJECT || t == VT_FUNCTION) *proto = s->value;
        }
        if (excludedName(s->name, arrayRule)) continue;
        if (!Stack_PushString(engine, s->name)) return 0;
    }
    return 1;
}

// Only objects and functions carry a property table and accessor list. Any other value ends the
// enumeration.
bool tableOf(ScriptEngineContext* engine, ScriptValue v, vhashtable** table, AccessorRecord** accessors) {
    switch (qv_scriptValueType(engine, v)) {
        case VT_OBJECT:
            *table = &static_cast<ScriptObject*>(v)->props;
            *accessors = static_cast<ScriptObject*>(v)->accessors;
            return true;
        case VT_FUNCTION:
            *table = &static_cast<ScriptFunction*>(v)->props;
            *accessors = static_cast<ScriptFunction*>(v)->accessors;
            return true;
        default:
            return false;
    }
}

}  // namespace

int qv_scriptConstructBuiltin(ScriptEngineContext* engine, ScriptObject* object, uint32_t argc, ScriptValue* args,
                              ScriptValue* out) {
    // A null object answers 0, the same as a class that is not built here.
    if (!object) return 0;
    argc &= kArgCountMask;
    // Null args are treated as no arguments.
    if (!args) argc = 0;
    int r;
    switch (object->classId) {
        case CLASS_ARRAY:
            r = constructArray(engine, object, argc, args);
            break;
        case CLASS_STRING:
            r = constructString(engine, object, argc, args);
            break;
        case CLASS_NUMBER:
            // Number holds its first argument converted, or 0 when there is none.
            object->value = argc ? qv_scriptToNumber(engine, args[0]) : 0;
            r = 1;
            break;
        case CLASS_SOUND:
        case CLASS_SHAREDOBJECT:
            object->value = kSoundValue;
            r = 1;
            break;
        case CLASS_DATE:
            r = constructDate(engine, object, argc, args);
            break;
        case CLASS_BOOLEAN:
            // Boolean keeps its value as a "value" property, converted by the running version's
            // rules, or false with no argument.
            r = qv_scriptSetProperty(engine, object, "value",
                                     argc ? qv_scriptToBoolean(engine, args[0], qv_scriptRunningVersion(engine))
                                          : qv_scriptFalse());
            break;
        case CLASS_MOVIECLIPLOADER:
            r = 1;
            // The listener list is made only once, and an object that already has one keeps it.
            if (!object->native) {
                TypedList* list = static_cast<TypedList*>(qv_knlMalloc(engine->allocCtx, sizeof(TypedList)));
                if (!list || !typed_list_init(engine->allocCtx, list)) {
                    qv_knlFree(engine->allocCtx, list);
                    r = 0;
                } else {
                    object->native = list;
                }
            }
            break;
        case CLASS_TEXTFORMAT:
            r = constructTextFormat(engine, object, argc, args);
            break;
        case CLASS_COLOR:
            r = constructColor(engine, object, argc, args);
            break;
        case CLASS_ERROR:
            // message copies a text argument. Any other argument, or none, gives "Error", so new
            // Error(5) has message "Error".
            r = (argc && qv_scriptValueType(engine, args[0]) == VT_TEXT
                     ? storeCopy(engine, object, "message", args[0])
                     : storeText(engine, object, "message", "Error")) &&
                storeText(engine, object, "name", "Error");
            break;
        case CLASS_LOADVARS:
            r = storeText(engine, object, "contentType", kDefaultContentType);
            break;
        case CLASS_MATRIX:
            r = constructMatrix(engine, object, argc, args);
            break;
        case CLASS_COLORTRANSFORM:
            r = constructColorTransform(engine, object, argc, args);
            break;
        case CLASS_TRANSFORM:
            // Only a MovieClip argument is kept, with a reference taken on its object. Other
            // arguments leave the Transform with no clip.
            if (argc && qv_scriptValueType(engine, args[0]) == VT_OBJECT &&
                static_cast<ScriptObject*>(args[0])->classId == CLASS_MOVIECLIP) {
                // Held through the clip's object (see qv_scriptTransformClip).
                qv_scriptObjectRef(engine, static_cast<ScriptObject*>(args[0]));
                object->native = args[0];
            }
            r = 1;
            break;
        case CLASS_POINT:
            r = constructPoint(engine, object, argc, args);
            break;
        case CLASS_RECTANGLE:
            r = constructRectangle(engine, object, argc, args);
            break;
        case CLASS_BITMAPDATA:
            r = constructBitmapData(engine, object, argc, args);
            // BitmapData's -1 is passed straight back to the caller.
            if (r < 0) return -1;
            break;
        case CLASS_XML:
            r = xml_util_construct(engine, object, argc, args);
            break;
        default:
            return 0;
    }
    // A failed construction step reports -1, kept apart from 0, which means the class is not built
    // here.
    if (!r) return -1;
    if (out) *out = object;
    return 1;
}

int qv_scriptListNativeProperties(ScriptEngineContext* engine, ScriptValue value) {
    // Each link of the __proto__ chain is listed by the rule of its own kind; a looping or
    // very long chain built by a script ends the walk.
    ScriptValue link = value;
    // Up to kScriptMaxProtoChain + 1 links are visited. The walk also ends when a link's __proto__
    // is not an object or function.
    for (uint32_t hops = 0; link && hops <= kScriptMaxProtoChain; ++hops) {
        vhashtable* table = nullptr;
        AccessorRecord* accessors = nullptr;
        if (!tableOf(engine, link, &table, &accessors)) return 1;
        bool arrayRule = false;
        if (qv_scriptValueType(engine, link) == VT_OBJECT) {
            switch (static_cast<ScriptObject*>(link)->classId) {
                case CLASS_TEXTFIELD:
                    // These classes answer a fixed list and end the walk, without listing their
                    // own table or following a prototype.
                    return pushBackwards(engine, kTextFieldNames);
                case CLASS_TEXTFORMAT:
                    return pushBackwards(engine, kTextFormatNames);
                case CLASS_BUTTON:
                    return pushBackwards(engine, kButtonNames);
                case CLASS_XML_ATTRIBUTES:
                    return xml_util_listAttributeNames(engine, static_cast<ScriptObject*>(link));
                case CLASS_ARRAY:
                    // Arrays list no accessors and hide callee and caller.
                    arrayRule = true;
                    accessors = nullptr;
                    break;
                default:
                    break;
            }
        }
        // Accessor names are pushed before the table's own names.
        for (AccessorRecord* a = accessors; a; a = a->next) {
            if (a->name && !Stack_PushString(engine, a->name)) return 0;
        }
        // pushTableNames overwrites link with this link's __proto__, which the next round lists.
        if (!pushTableNames(engine, table, arrayRule, &link)) return 0;
    }
    return 1;
}
