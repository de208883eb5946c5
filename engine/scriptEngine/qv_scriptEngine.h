// Script runtime core: values, texts, the operand stack, objects and prototypes,
// functions, value conversions, number text and Date arithmetic.
//
// A ScriptValue is a pointer to bytes: either a plain NUL-terminated text or a
// record the engine made (the seven shared constants, a number record, a script
// object or a script function). Records begin with the bytes 12 13 14 and a type
// byte, but a text can begin with the same bytes (a movie, a loaded file or
// fromCharCode can produce any bytes), so the tag alone never decides: a value is a
// record only when its address is one of the engine's own records (the constant
// table, the number pool, the object pool, the function pool). Every reader asks
// qv_scriptValueType, never the bytes.
//
// Ownership: texts and number records have exactly one owner and are copied when
// kept; objects and functions are counted, each holder owning one count; constants
// belong to nobody.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qv_scriptHeap.h"
#include "qv_scriptPool.h"
#include "qv_scriptProcess.h"
#include "typed_list.h"
#include "vhashtable.h"

struct Actor;
struct BlockPool;
// The engine allocator's free (qv_knl_memory.h), for the release in line below.
void qv_knlFree(EngineHandle* handle, void* address);
struct ByteStream;
struct VgI;

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

enum ValueType : uint8_t {
    VT_EMPTY = 0,
    VT_TRUE = 1,
    VT_FALSE = 2,
    VT_NULL = 3,
    VT_UNDEFINED = 4,
    VT_NAN = 5,
    VT_INFINITY = 6,
    VT_NEG_INFINITY = 7,
    VT_OBJECT = 8,
    VT_FUNCTION = 9,
    VT_NUMBER = 10,
    VT_TEXT = 11,
};

constexpr uint8_t kScriptTag0 = 0x12;
constexpr uint8_t kScriptTag1 = 0x13;
constexpr uint8_t kScriptTag2 = 0x14;

// A shared constant: the tag, the type byte and four zero bytes.
struct ScriptConstantRecord {
    uint8_t tag[4];
    uint8_t zero[4];
};
// In this order: -Infinity, Infinity, NaN, undefined, null, false, true.
extern const ScriptConstantRecord ScriptConstants[7];

inline ScriptValue qv_scriptConstant(uint32_t index) { return const_cast<ScriptConstantRecord*>(&ScriptConstants[index]); }
inline ScriptValue qv_scriptNegInfinity() { return qv_scriptConstant(0); }
inline ScriptValue qv_scriptInfinity() { return qv_scriptConstant(1); }
inline ScriptValue qv_scriptNaN() { return qv_scriptConstant(2); }
inline ScriptValue qv_scriptUndefined() { return qv_scriptConstant(3); }
inline ScriptValue qv_scriptNull() { return qv_scriptConstant(4); }
inline ScriptValue qv_scriptFalse() { return qv_scriptConstant(5); }
inline ScriptValue qv_scriptTrue() { return qv_scriptConstant(6); }
inline ScriptValue qv_scriptBool(bool b) { return b ? qv_scriptTrue() : qv_scriptFalse(); }

struct ScriptEngineContext;
ValueType qv_scriptRecordType(const ScriptEngineContext* engine, const void* value);
// qv_scriptRecordType in line (defined below the engine record): the value kind of every
// operand asks it.
inline ValueType qv_scriptRecordTypeQuick(const ScriptEngineContext* engine, const void* value);

inline ValueType qv_scriptValueType(const ScriptEngineContext* engine, const void* value) {
    if (!value) return VT_EMPTY;
    const uint8_t* b = static_cast<const uint8_t*>(value);
    // Byte by byte: a short text ends at its terminator before any further read.
    if (b[0] != kScriptTag0 || b[1] != kScriptTag1 || b[2] != kScriptTag2) return VT_TEXT;
    uintptr_t off = reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(ScriptConstants);
    if (off < sizeof(ScriptConstants)) {
        return off % sizeof(ScriptConstantRecord) == 0 ? static_cast<ValueType>(b[3]) : VT_TEXT;
    }
    return qv_scriptRecordTypeQuick(engine, value);
}

// Number record: tag, type 10, then the double at offset 8. Always read and written
// through qv_scriptNumberOf / the constructor so no caller relies on its alignment.
struct ScriptNumber {
    uint8_t tag[4];
    uint32_t pad;
    double value;
};
constexpr size_t kScriptNumberValueOffset = 8;

// Growable text {characters, length, capacity}; all zero when empty.
struct TextBuffer {
    char* chars;
    uint32_t length;
    uint32_t capacity;
};
constexpr uint32_t kTextBufferGrowth = 256;

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

// Built-in class numbers (ClassId).
enum : int32_t {
    CLASS_ARRAY = 1,
    CLASS_BOOLEAN = 2,
    CLASS_BUTTON = 3,
    CLASS_COLOR = 4,
    CLASS_DATE = 5,
    CLASS_ERROR = 7,
    CLASS_LOADVARS = 8,
    CLASS_MOVIECLIP = 9,
    CLASS_MOVIECLIPLOADER = 10,
    CLASS_NUMBER = 11,
    CLASS_OBJECT = 12,
    CLASS_SOUND = 13,
    CLASS_STRING = 14,
    CLASS_TEXTFIELD = 15,
    CLASS_TEXTFORMAT = 16,
    CLASS_TEXTSNAPSHOT = 17,
    CLASS_XML = 18,
    CLASS_XML_ATTRIBUTES = 19,
    CLASS_XMLNODE = 20,
    CLASS_XMLSOCKET = 23,
    CLASS_REMOVED_CLIP = 24,
    CLASS_SHAREDOBJECT = 41,
    CLASS_COLORTRANSFORM = 54,
    CLASS_EXTERNALINTERFACE = 55,
    CLASS_IME = 58,
    CLASS_MATRIX = 59,
    CLASS_POINT = 60,
    CLASS_RECTANGLE = 61,
    CLASS_TRANSFORM = 63,
    CLASS_TEXTEXTENT = 74,
    CLASS_PKG_FLASH = 75,
    CLASS_PKG_DISPLAY = 76,
    CLASS_PKG_GEOM = 77,
    CLASS_BITMAPDATA = 78,
    CLASS_PKG_EXTERNAL = 79,
    CLASS_CONSTRUCTOR_OFFSET = 110,
    CLASS_OBJECT_CONSTRUCTOR = 122,
    CLASS_KEY = 135,
    CLASS_MATH = 136,
    CLASS_MOUSE = 137,
    CLASS_STAGE = 138,
    CLASS_SYSTEM = 139,
    CLASS_SELECTION = 140,
    CLASS_EXTENDEDEVENTS = 149,
    CLASS_EXTENDEDEVENTS_LISTENER = 150,
    CLASS_BITMAPDATA_CONSTRUCTOR = 188,
    CLASS_MATH_SQRT = 228,
};

// Count given to _root, _global and an object under construction so that ordinary
// releases never destroy them.
constexpr int16_t kScriptPinnedCount = 7777;

struct ScriptFunction;

struct AccessorRecord {
    char* name;
    ScriptValue getter;  // a function holding one count, or undefined
    ScriptValue setter;
    AccessorRecord* next;
};

struct ScriptObject {
    uint8_t tag[4];
    int32_t classId;
    vhashtable props;
    int32_t refCount;
    void* native;
    char* targetPath;
    AccessorRecord* accessors;
    double value;             // Number/Date value, Array length, clip depth
    uint32_t clipEventFlags;  // maintained by the property table
    ScriptObject* superLink;
    ScriptObject* proxied;
    uint8_t proxyFlag;        // 1 ordinary object, 0 prototype or super proxy
    // Release bookkeeping: objects whose destruction was deferred to keep the
    // release cascade off deep machine recursion.
    uint8_t releasePending;
    // 1 on the prototype a function definition made: its __constructor__ names the function it
    // belongs to, not one that constructed it, so it has no constructor link (InstanceOf).
    uint8_t definitionPrototype;
    ScriptObject* releaseNext;
};

// Pools (qv_scriptPool.h): an in-use word, then the record.
constexpr uint32_t kScriptObjectsPerChunk = 500;
constexpr uint32_t kScriptNumbersPerChunk = 1024;
constexpr uint32_t kScriptFunctionsPerChunk = 128;

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

constexpr uint16_t kFunctionIndexNative = 0xFFFE;  // stands for a native global function
constexpr uint16_t kFunctionIndexNone = 0xFFFF;    // not registered
constexpr uint16_t kFunctionTableStart = 50;
constexpr uint32_t kFunctionMaxWith = 8;
constexpr uint8_t kFunctionDefaultRegisters = 4;

struct ScopeRecord {
    int32_t count;
    vhashtable locals;
    ScopeRecord* parent;
};

struct ScriptFunction {
    uint8_t tag[4];
    uint16_t index;
    uint32_t refCount;
    AccessorRecord* accessors;
    vhashtable props;
    char* name;
    char** paramNames;
    uint8_t* paramRegisters;
    uint8_t* body;
    char** constantPool;   // shared; the word before the entries is its sharer count
    Actor* targetClip;
    void* interfaces;      // ImplementsOp list, an engine-heap block
    ScopeRecord* scope;
    char* targetPath;
    uint16_t paramCount;
    uint16_t bodySize;
    uint16_t constantCount;
    uint8_t registerCount;
    uint8_t preloadParent;
    uint8_t preloadRoot;
    uint8_t suppressSuper;
    uint8_t preloadSuper;
    uint8_t suppressArguments;
    uint8_t preloadArguments;
    uint8_t suppressThis;
    uint8_t preloadThis;
    uint8_t preloadGlobal;
    uint8_t constructorMark;
    uint32_t codePosition;
    ByteStream* bodyStream;
    ScriptObject* withObjects[kFunctionMaxWith];
    int32_t withCount;
    uint8_t releasePending;
    ScriptFunction* releaseNext;
};

// ---------------------------------------------------------------------------
// Engine context: the fields used by the core. The interpreter, queues, timers,
// listeners and loads add theirs.
// ---------------------------------------------------------------------------

constexpr uint32_t kScriptStackStart = 128;
constexpr uint32_t kScriptGlobalRegisters = 4;
// Machine-recursion bound of the release cascade; deeper releases are deferred and
// run iteratively by the outermost release.
constexpr uint32_t kScriptReleaseDepthLimit = 64;
// Longest __proto__ chain walked; a longer (or looping) chain ends the walk.
constexpr uint32_t kScriptMaxProtoChain = 256;
// Nesting bound of composite texts (arrays in arrays, Error messages).
constexpr uint32_t kScriptMaxTextNesting = 32;
// Longest text of one object (an array's elements, an Error's message): arrays that share their
// elements grow their text exponentially with the nesting, a long sparse array with its length.
constexpr uint32_t kScriptMaxObjectText = 4u << 20;

// flags
constexpr uint32_t kScriptFlagUseCodepage = 0x1;

// The first chunk of a record pool, where most records live (it stays for the pool's life):
// the address of its first record, the bytes from there to its end, and the slot size. All
// zero while the pool is not made; a record outside it takes the pool's own walk.
struct ScriptRecordRange {
    uintptr_t first;
    uintptr_t bytes;
    uintptr_t slot;
};
// Ranges of the object, function and number pools, indexed by ValueType - VT_OBJECT.
constexpr uint32_t kScriptRecordKinds = 3;

struct ScriptEngineContext {
    ScriptHeap heap;
    VgI* vgi;
    ScriptHeap allocCtx;
    // operand stack
    ScriptValue* stackValues;
    char** stackNames;
    uint32_t stackCount;
    uint32_t stackCapacity;
    ScriptObject* root;
    Actor* currentTarget;
    ActionQueue* currentQueue;
    ActionQueue queue1;
    ActionQueue queue2;
    ScriptValue globalRegisters[kScriptGlobalRegisters];
    BlockPool* objectPool;
    ScriptFunction** functionTable;
    uint16_t functionCapacity;
    uint16_t functionCount;
    uint32_t startTime;
    // random generator
    uint32_t rndX, rndY, rndZ, rndW, rndC, rndSum, rndT;
    uint32_t lastKey;
    ActionContext baseContext;
    ActionContext* currentContext;
    double timeZoneOffset;  // ms; local time = time value - offset
    ScriptObject* global;
    uint8_t utf8;
    // Set for good once an accessor can exist (an addProperty record, or a property named
    // "__get__..." / "__set__..." in any case): until then no read or write asks for one.
    uint8_t accessorsSeen;
    TypedList scopeRecords;
    uint32_t flags;
    // record pools that tell engine-made records from texts
    BlockPool* numberPool;
    BlockPool* functionPool;
    ScriptRecordRange recordRanges[kScriptRecordKinds];
    // release cascade bookkeeping
    uint32_t releaseDepth;
    ScriptObject* deferredObjects;
    ScriptFunction* deferredFunctions;
    // Releases held while an action runs: its operands are popped without their stack counts,
    // so two copies of one unheld object would free it under the other. The action's end
    // destroys what is still unheld (qv_scriptReleaseHeld).
    uint8_t holdReleases;
    ScriptObject* heldObjects;
    ScriptFunction* heldFunctions;
    uint32_t textNesting;
    // The objects whose texts are being made, outermost first (textNesting of them).
    ScriptObject* textObjects[kScriptMaxTextNesting];
    // interpreter
    ByteCodeReader reader;
    Actor* savedTarget;
    uint8_t targetChanged;
    uint8_t targetInvalid;
    uint8_t newContext;
    uint8_t returnFlag;
    uint8_t nestedFrameActions;
    ScriptValue thrownValue;
    uint8_t thrown;
    uint8_t caught;
    int32_t currentEventId;
    // interval timers: the active ones in creation order, and the cleared ones kept until
    // the engine ends (both lists of IntervalTimer*)
    TypedList timers;
    TypedList clearedTimers;
    uint32_t nextTimerId;
    // the name attached to the object operand of the member actions (text fields bound
    // to a variable are found through it)
    char* originName;
    // 1 while the pointer is pressed (pointer events of kinds 1 and 3), set by the frame step
    uint8_t pointerDown;
    // clips whose loaded movie waits for its onLoadInit call (Actor*), and the flag that
    // some are listed
    TypedList loadInitClips;
    uint8_t loadInitPending;
    // pending load and send requests (PendingLoad*) in the order scripts made them; the list
    // is made on first use (ready flag)
    TypedList pendingLoads;
    uint8_t pendingLoadsReady;
    // ExternalInterface callbacks offered to the host (newest first), and the engine's
    // reusable scratch buffer
    struct ExternalCallback* externalCallbacks;
    void* scratchBuffer;
    uint32_t scratchCapacity;
    // listeners and input broadcast: one list per ListenerKind (Key, Mouse, Stage, Selection,
    // IME; each made on first use, entries hold a reference), and one byte per key code that
    // is 1 while the key is down
    static constexpr uint32_t kListenerKindCount = 5;
    static constexpr uint32_t kKeyStateCount = 256;
    TypedList listenerLists[kListenerKindCount];
    uint8_t keyStates[kKeyStateCount];
};

inline ValueType qv_scriptRecordTypeQuick(const ScriptEngineContext* engine, const void* value) {
    if (!engine) return VT_TEXT;
    const uint8_t* b = static_cast<const uint8_t*>(value);
    const uint32_t k = static_cast<uint32_t>(b[3]) - VT_OBJECT;
    if (k >= kScriptRecordKinds) return VT_TEXT;
    const ValueType kind = static_cast<ValueType>(b[3]);
    const ScriptRecordRange& r = engine->recordRanges[k];
    const uintptr_t off = reinterpret_cast<uintptr_t>(b) - r.first;  // wraps below the chunk
    if (off < r.bytes) {
        // In the first chunk: a record starts each slot, its in-use word just before it.
        if (off % r.slot != 0) return VT_TEXT;
        uintptr_t mark;
        std::memcpy(&mark, b - sizeof(uintptr_t), sizeof mark);
        return mark == kScriptPoolMark ? kind : VT_TEXT;
    }
    const BlockPool* pool = kind == VT_OBJECT ? engine->objectPool
                            : kind == VT_FUNCTION ? engine->functionPool
                                                  : engine->numberPool;
    return qv_scriptPoolHolds(pool, value, 0) ? kind : VT_TEXT;
}
// Notes the first chunks of the record pools (after they are made) or clears the notes.
void qv_scriptNoteRecordPools(ScriptEngineContext* engine);

// Running SWF version: the current ActionContext's, else the base context's.
inline uint8_t qv_scriptRunningVersion(const ScriptEngineContext* engine) {
    return engine->currentContext ? engine->currentContext->swfVersion : engine->baseContext.swfVersion;
}

// Makes the pools, the stack and the function table used by the core; the interpreter's
// engine creation calls it. 1, or 0 (nothing kept).
int qv_scriptCoreInit(ScriptEngineContext* engine, ScriptHeap heap, uint8_t rootVersion);
// The two codes of a packed key word (lastKey): the key code (bits 16 to 23) for Key.getCode
// and the character code (bits 8 to 15) for Key.getAscii.
uint32_t qv_scriptKeyCodeOf(uint32_t keyWord);
uint32_t qv_scriptKeyAsciiOf(uint32_t keyWord);
// Releases the stack and registers, sweeps objects and functions, frees the pools.
void qv_scriptCoreTeardown(ScriptEngineContext* engine);

// ---------------------------------------------------------------------------
// 7.101 Values, texts, operand stack
// ---------------------------------------------------------------------------

// The ValueType of a value: 8/9/10 and 1-7 only for records the engine made; every
// other pointer (including texts beginning 12 13 14) is VT_TEXT. Null gives VT_EMPTY.
// Texts and the shared constants are told apart here, in line; a tagged value that is not a
// constant goes to qv_scriptRecordType, which asks the record pools.
inline int qv_scriptIsText(const ScriptEngineContext* engine, const void* value) {
    return value && qv_scriptValueType(engine, value) == VT_TEXT;
}
inline int qv_scriptIsObject(const ScriptEngineContext* engine, const void* value) {
    return qv_scriptValueType(engine, value) == VT_OBJECT;
}
inline int qv_scriptIsFunction(const ScriptEngineContext* engine, const void* value) {
    return qv_scriptValueType(engine, value) == VT_FUNCTION;
}
inline int qv_scriptIsNumber(const ScriptEngineContext* engine, const void* value) {
    return qv_scriptValueType(engine, value) == VT_NUMBER;
}
// The double of a number record (the caller has checked the type).
inline double qv_scriptNumberOf(const void* numberRecord) {
    double d;
    std::memcpy(&d, static_cast<const uint8_t*>(numberRecord) + kScriptNumberValueOffset, sizeof d);
    return d;
}

ScriptValue qv_scriptNewNumber(ScriptEngineContext* engine, double d);
ScriptValue qv_scriptMakeNumber(ScriptEngineContext* engine, double d);
ScriptValue qv_scriptCopyValue(ScriptEngineContext* engine, ScriptValue value);

char* qv_scriptStrDup(ScriptHeap heap, const char* text);
char* qv_scriptStrNDup(ScriptEngineContext* engine, const char* text, int32_t n);
char* Script_SubStr(ScriptEngineContext* engine, const char* text, int32_t start, int32_t length);
const char* qv_scriptCharPtr(const char* text, int32_t n, int utf8);
const char* qv_scriptCharSkip(const char* text, int32_t n, int utf8);
int32_t qv_scriptCharCountBetween(const char* start, const char* end);
int qv_scriptStrCaseCmp(const char* a, const char* b);
int qv_scriptStrNCaseCmp(const char* a, const char* b, int32_t n);
void qv_scriptTextBufInit(TextBuffer* buf);
// 1, or 0 when the buffer cannot grow (contents unchanged).
int qv_scriptTextBufAppendChar(ScriptEngineContext* engine, TextBuffer* buf, char c);
int qv_scriptTextBufAppendDecimal(ScriptEngineContext* engine, TextBuffer* buf, int32_t value);
int qv_scriptTextBufAppendText(ScriptEngineContext* engine, TextBuffer* buf, const char* text);
void qv_scriptTextBufFree(ScriptEngineContext* engine, TextBuffer* buf);
char* qv_scriptDecodeSwfText(ScriptEngineContext* engine, const char* text);

int Stack_Reserve(ScriptEngineContext* engine);
// Pushes a value the stack takes no count on: a shared constant, or a text or number record
// the caller made and hands over. 1, or 0 when the stack cannot grow (the value stays the
// caller's).
inline int qv_scriptStackPushUncounted(ScriptEngineContext* engine, ScriptValue value) {
    if (engine->stackCount >= engine->stackCapacity && !Stack_Reserve(engine)) return 0;
    engine->stackValues[engine->stackCount++] = value;
    return 1;
}
int qv_scriptStackPush(ScriptEngineContext* engine, ScriptValue value);
int qv_scriptStackPushCopy(ScriptEngineContext* engine, ScriptValue value);
int qv_scriptStackPushNumberCopy(ScriptEngineContext* engine, ScriptValue number);
int Stack_PushString(ScriptEngineContext* engine, const char* text);
int Stack_PushNumber(ScriptEngineContext* engine, double d);
// Drops the stack's count on a popped object or function (qv_scriptStackPop's record case).
void qv_scriptStackDropCount(ScriptEngineContext* engine, ScriptValue value);
// In line: every action pops its operands. Only a value whose bytes begin with the tag can be an
// object or function (the tag is tested byte by byte, so a short text ends the test).
inline ScriptValue qv_scriptStackPop(ScriptEngineContext* engine) {
    if (engine->stackCount == 0) return qv_scriptUndefined();
    uint32_t top = --engine->stackCount;
    ScriptValue v = engine->stackValues[top];
    engine->stackValues[top] = nullptr;
    if (!v) return qv_scriptUndefined();
    const uint8_t* b = static_cast<const uint8_t*>(v);
    if (b[0] == kScriptTag0 && b[1] == kScriptTag1 && b[2] == kScriptTag2 &&
        (b[3] == VT_OBJECT || b[3] == VT_FUNCTION)) {
        qv_scriptStackDropCount(engine, v);
    }
    return v;
}
double Stack_PopNumber(ScriptEngineContext* engine);
// The name is taken over (freed with the entry or when replaced).
void qv_scriptStackSetTopName(ScriptEngineContext* engine, char* name);

// ---------------------------------------------------------------------------
// 7.103 Objects and prototypes
// ---------------------------------------------------------------------------

ScriptObject* qv_scriptAllocObject(ScriptEngineContext* engine);
ScriptObject* qv_scriptNewObject(ScriptEngineContext* engine, int32_t classId);
void qv_scriptObjectRef(ScriptEngineContext* engine, ScriptObject* object);
void qv_scriptObjectUnref(ScriptEngineContext* engine, ScriptObject* object);
// Takes / drops a holder's count on an object or function value; other values unchanged.
void qv_scriptValueRef(ScriptEngineContext* engine, ScriptValue value);
void qv_scriptValueUnref(ScriptEngineContext* engine, ScriptValue value);
void qv_scriptReleaseValue(ScriptEngineContext* engine, ScriptValue value);
// qv_scriptReleaseValue with its commonest cases in line: a value that does not begin with the
// tag is a text (freed), a shared constant is nobody's, a number record goes back to its pool.
inline void qv_scriptReleaseValueQuick(ScriptEngineContext* engine, ScriptValue value) {
    if (!value) return;
    const uint8_t* b = static_cast<const uint8_t*>(value);
    if (b[0] != kScriptTag0 || b[1] != kScriptTag1 || b[2] != kScriptTag2) {
        qv_knlFree(engine->allocCtx, value);
        return;
    }
    uintptr_t off = reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(ScriptConstants);
    if (off < sizeof(ScriptConstants) && off % sizeof(ScriptConstantRecord) == 0) return;
    if (b[3] == VT_NUMBER && qv_scriptRecordTypeQuick(engine, value) == VT_NUMBER) {
        qv_scriptPoolFree(engine->numberPool, value);
        return;
    }
    qv_scriptReleaseValue(engine, value);
}
// Ends the hold of releases kept while an action ran: each held object or function that nothing
// took up meanwhile is destroyed.
void qv_scriptReleaseHeld(ScriptEngineContext* engine);
void destroyObject(ScriptEngineContext* engine, ScriptObject* object);
// The decimal text of an array index, as "%u" prints it, without the formatter (array walks and
// number texts ask for it at every element). `out` holds kScriptIndexNameSize bytes.
constexpr size_t kScriptIndexNameSize = 12;
void qv_scriptIndexName(char* out, uint32_t index);
void qv_scriptFreeObjectNative(ScriptEngineContext* engine, ScriptObject* object);
void qv_scriptFreeObjectAtEnd(ScriptEngineContext* engine, ScriptObject* object);
void qv_scriptFreeAccessors(ScriptEngineContext* engine, AccessorRecord** list);
// Engine-end form: registered getter/setter functions are left to the function sweep.
void qv_scriptFreeAccessorsAtEnd(ScriptEngineContext* engine, AccessorRecord** list);

ScriptValue qv_scriptGetOwnProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name);
PropertySlot* qv_scriptFindMember(ScriptEngineContext* engine, ScriptObject* object, const char* name);
PropertySlot* qv_scriptFindClipMember(ScriptEngineContext* engine, Actor* clip, const char* name);
int qv_scriptSetSlotValue(ScriptEngineContext* engine, PropertySlot* slot, ScriptValue value);
int qv_scriptSetTableProperty(ScriptEngineContext* engine, vhashtable* table, const char* name, ScriptValue value);
int qv_scriptSetProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name, ScriptValue value);
int qv_scriptAddProperty(ScriptEngineContext* engine, ScriptValue target, const char* name, ScriptValue getter,
                         ScriptValue setter);
AccessorRecord* qv_scriptFindAccessor(ScriptEngineContext* engine, ScriptValue target, const char* name);
int32_t qv_scriptClassIdOfName(ScriptEngineContext* engine, const char* name);

int qv_scriptRetainArrayElements(ScriptEngineContext* engine, ScriptObject* array);
int qv_scriptDropArrayElements(ScriptEngineContext* engine, ScriptObject* array);
int32_t qv_scriptSplitToArray(ScriptEngineContext* engine, ScriptObject* array, const char* text,
                              const char* startIndex, char separator);
int qv_scriptSetRegister(ScriptEngineContext* engine, ScriptValue* array, ScriptValue value, uint32_t index,
                         uint32_t count);
int qv_scriptClearRegister(ScriptEngineContext* engine, ScriptValue* array, uint32_t index, uint32_t count);
void qv_scriptReleaseValueArray(ScriptEngineContext* engine, uint32_t count, ScriptValue* array);

// Sweep of everything still alive at engine end (cycles included).
void destroyScriptEngineObjects(ScriptEngineContext* engine);

// ---------------------------------------------------------------------------
// 7.104 Functions
// ---------------------------------------------------------------------------

ScriptFunction* qv_scriptAllocFunction(ScriptEngineContext* engine);
ScriptFunction* qv_scriptNewFunction(ScriptEngineContext* engine);
// A tagged function that is not registered in the table (index 0xFFFE/0xFFFF). Every
// function record comes from one of these constructors: only records of the function
// pool are taken for functions.
ScriptFunction* qv_scriptNewUnregisteredFunction(ScriptEngineContext* engine, uint16_t index);
void qv_scriptFreeFunctionParts(ScriptHeap heap, ScriptFunction* function);
void qv_scriptFreeFunction(ScriptEngineContext* engine, ScriptFunction* function);
void qv_scriptFreeFunctionAtEnd(ScriptEngineContext* engine, ScriptFunction* function);
ActionContext* qv_scriptInvokeFunction(ScriptEngineContext* engine, int32_t levelChoice, int32_t mode,
                                       ScriptFunction* function, ScriptValue thisValue, Actor* clip,
                                       uint32_t argCount, ScriptValue* args, uint8_t updateAfterEventAllowed);
int qv_scriptSetupActivation(ScriptEngineContext* engine, int32_t mode, ScriptFunction* function,
                             ScriptValue thisValue, Actor* clip, uint32_t argCount, ScriptValue* args,
                             ActionContext* context);
// Drops one count of a scope record, freeing it (and one level of parents) at 0.
void qv_scriptScopeRelease(ScriptEngineContext* engine, ScopeRecord* scope);

// ---------------------------------------------------------------------------
// 7.108 Date arithmetic and random numbers
// ---------------------------------------------------------------------------

int32_t qv_scriptDateYearFromTime(double t);
int32_t qv_scriptDateMonthFromTime(double t);
int32_t qv_scriptDateDayFromTime(double t);
int32_t qv_scriptDateWeekDay(double t);
int32_t qv_scriptDateHourFromTime(double t);
int32_t qv_scriptDateMinFromTime(double t);
int32_t qv_scriptDateSecFromTime(double t);
int32_t qv_scriptDateMsFromTime(double t);
// 1 when t is a time the calendar arithmetic can split (finite, within +-8.64e15 ms).
int qv_scriptDateIsValid(double t);
double Date_MakeDay(double year, double month, double date);
double qv_scriptDateMakeDate(double year, double month, double date, double hours, double minutes,
                             double seconds, double ms);
void qv_scriptDateSetYear(double* t, int32_t v);
void qv_scriptDateSetMonth(double* t, int32_t v);
void qv_scriptDateSetDate(double* t, int32_t v);
void qv_scriptDateSetHours(double* t, int32_t v);
void qv_scriptDateSetMinutes(double* t, int32_t v);
void qv_scriptDateSetSeconds(double* t, int32_t v);
void qv_scriptDateSetMilliseconds(double* t, int32_t v);
void qv_scriptSeedRandom(ScriptEngineContext* engine, uint32_t seed);
uint32_t qv_scriptRandom(ScriptEngineContext* engine);
double qv_scriptRound(double x);

// ---------------------------------------------------------------------------
// 7.110 Conversions and number text
// ---------------------------------------------------------------------------

// Saturating double -> integer conversions (NaN gives 0).
int32_t qv_scriptDoubleToInt32(double d);
int64_t qv_scriptDoubleToInt64(double d);
uint32_t qv_scriptDoubleToUint32(double d);

double qv_scriptToNumber(const ScriptEngineContext* engine, ScriptValue value);
ScriptValue qv_scriptToNumberValue(ScriptEngineContext* engine, ScriptValue value);
ScriptValue qv_scriptToBoolean(const ScriptEngineContext* engine, ScriptValue value, uint8_t swfVersion);
int qv_scriptIsTrue(const ScriptEngineContext* engine, ScriptValue value, uint8_t swfVersion);
char* qv_scriptToString(ScriptEngineContext* engine, ScriptValue value);
int32_t qv_scriptCompareClass(uint8_t valueType);
ScriptValue qv_scriptValueOf(ScriptEngineContext* engine, ScriptValue value);

char* qv_scriptNumberToString(ScriptEngineContext* engine, double d);
char* Script_NumberToString(ScriptEngineContext* engine, double d);
char* qv_scriptNumberToRadixString(ScriptEngineContext* engine, double d, int32_t radix);
char* qv_scriptIntToString(ScriptEngineContext* engine, int32_t value);
int Script_StringToNumber(const char* text, double* out);
int qv_scriptParseNumberStrict(const char* text, double* out);
int Script_ParseInt(const char* text, int32_t* out);
int qv_scriptParseHex(const char* text, int32_t* out);
int qv_scriptParseOctal(const char* text, int32_t* out);
int qv_scriptParseDecimal(const char* text, int32_t* out);
int qv_scriptParseBinary(const char* text, int32_t* out);
int qv_scriptParseIndex(const char* text, uint32_t* out);
int32_t Script_NumberClass(double d);
double qv_scriptFiniteOrZero(double d);
double qv_scriptFixedToDouble(int32_t fixed);
int32_t qv_scriptDoubleToFixed(double d);
double qv_scriptNextDigit(double* value);
int32_t qv_scriptRoundToInt(double d);
double qv_scriptPowerOfTen(int32_t n);

// ---------------------------------------------------------------------------
// Neighbouring runtime operations used by the core (clip objects and paths,
// variables text, loose equality, listeners). Built with their own modules.
// ---------------------------------------------------------------------------

ScriptObject* qv_scriptGetClipObject(ScriptEngineContext* engine, Actor* clip);
int qv_scriptIsClipCurrent(Actor* clip);
char* qv_scriptClipTargetPath(ScriptEngineContext* engine, Actor* clip);
int qv_scriptResolveTargetClip(ScriptEngineContext* engine, const char* targetPath, Actor** clip);
ScriptObject* qv_scriptOwnerClipObject(ScriptEngineContext* engine, Actor* clip);
// The parent clip of a clip (its display-list parent), or null for a root actor.
Actor* qv_scriptClipParent(Actor* clip);
char* qv_scriptEncodeVariables(ScriptEngineContext* engine, vhashtable* table);
int qv_scriptLooseEquals(ScriptEngineContext* engine, ScriptValue x, ScriptValue y);
void qv_scriptFreeLoaderListeners(ScriptEngineContext* engine, ScriptObject* object);
// Resets a bound edit-text field from its definition so that it is laid out again
// from its variable (text, layout values, format); other clips are left alone.
// 1, or 0 when memory ran out.
int qv_scriptResetBoundTextField(ScriptEngineContext* engine, Actor* clip);
// DOM wrapper links of XML, XMLNode and XML-attributes objects (native pointer).
struct XmlNodeRef;
void xml_util_addRefs(XmlNodeRef* link, int32_t n);
void xml_util_incRef(XmlNodeRef* link);
void xml_util_subtractRefs(XmlNodeRef* link, int32_t n);
void xml_util_decRef(XmlNodeRef* link);
void xml_util_release(XmlNodeRef* link, int32_t n);
void xml_util_releaseOne(XmlNodeRef* link);
void xml_util_releaseXmlObject(ScriptEngineContext* engine, ScriptObject* object);
// An XML, XMLNode or attributes object is destroyed: releases what its references held and
// unbinds it from its link (the node goes when nothing else holds it).
void xml_util_dropObject(ScriptEngineContext* engine, ScriptObject* object);
char* xml_util_toString(ScriptEngineContext* engine, XmlNodeRef* link);
// Frees a BitmapData instance's buffer with its chain of display-object records.
void qv_scriptFreeBitmapBuffer(ScriptEngineContext* engine, ScriptObject* object);
// Adds a text field to a variable's list of bound fields (made on first use), so that a change
// of the variable refreshes the field. 1, or 0 when out of memory.
int qv_scriptBindFieldToSlot(ScriptEngineContext* engine, PropertySlot* slot, Actor* field);
// Takes a text field out of every variable's list of bound fields (before the field is freed).
void qv_scriptForgetBoundField(ScriptEngineContext* engine, Actor* field);
// The live clip a Transform object describes, or null once the clip is gone.
Actor* qv_scriptTransformClip(ScriptObject* transform);
