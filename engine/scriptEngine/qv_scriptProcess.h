// Action contexts, context levels and action queues of the interpreter.
//
// The records are declared here so that the value, object and function modules can
// fill a context's registers and locals and read the running SWF version; the run
// loop that creates and runs contexts lives in the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "typed_list.h"
#include "vhashtable.h"

struct Actor;
struct ByteStream;
struct ScriptEngineContext;
struct ScriptFunction;
struct ScriptObject;
struct ScopeRecord;
struct TryRecord;
struct WithEntry;

// Owner id of a context that no interval timer made.
constexpr int32_t kActionOwnerNone = -1;
// Event id meaning "no input event".
constexpr int32_t kActionNoEvent = 0x7FFFFFFF;

// Kinds of ActionContext (also the call modes of qv_scriptInvokeFunction).
enum : int32_t {
    kActionKindSkip = -1,
    kActionKindBlock = 0,
    kActionKindClipEvent = 1,
    kActionKindCall = 2,
    kActionKindMethod = 3,
    kActionKindClipMethod = 4,
    kActionKindConstruct = 5,
    kActionKindStatic = 6,
};

struct ActivationRecord;
struct ContextLevel;

struct ActionContext {
    uint8_t* codeCopy;
    uint32_t pc;
    uint32_t length;
    int32_t ownerId;
    uint32_t actionCounter;
    ScriptFunction* function;
    ScriptValue thisValue;
    char** constantPool;
    Actor* registeredClip;
    Actor* target;
    Actor* savedTarget;
    ScriptValue* registers;
    TryRecord* tryRecord;
    Actor* eventClip;
    WithEntry* withStack;
    int32_t eventId;
    ScopeRecord* capturedScope;
    ScriptValue superObject;
    void* keyRecord;
    uint32_t blockStart;
    uint8_t movieSlot;
    ByteStream* codeSource;  // the stream holding the block when not the slot's own
    int32_t kind;
    uint16_t constantPoolCount;
    vhashtable locals;
    uint8_t registerCount;
    int32_t clipEventKind;
    int8_t withDepth;
    uint8_t ownsCode;
    uint8_t targetChanged;
    uint8_t targetInvalid;
    uint8_t updateAfterEventAllowed;
    uint8_t runWhenClipGone;
    uint8_t pushUndefined;
    uint8_t discardResult;
    uint8_t callTheResult;
    uint16_t savedArgCount;
    ScriptValue* savedArgs;
    uint8_t swfVersion;
    uint8_t localsMade;
    ActivationRecord* activation;  // storage of the locals and registers, or null (qv_scriptActivation.h)
    // Waiting on the registered clip's context list: from the push until the context starts or
    // is freed. Freeing the clip first makes the context one to skip (qv_scriptDetachContext).
    uint8_t listed;
    // The context whose action limit this call's actions count toward as well: the outermost
    // caller of a chain of calls (null for a context that no running script called), so that
    // the limit ends a loop of calls as it ends a loop without them.
    ActionContext* callRoot;
    uint8_t limitReported;  // on a call root: the limit's assertion line was printed
};

struct ActionQueue {
    TypedList levels;
    int16_t currentLevel;
    int16_t capacity;
    ContextLevel** levelIndex;  // the levels in list order, for reaching one without a walk
};

struct ByteStream;

// Cursor through the running block's bytecode; every byte read goes through it so that the
// open with-scopes can count their bodies.
struct ByteCodeReader {
    uint32_t bitBuffer;
    uint8_t bitsLeft;
    uint32_t blockLength;
    ScriptEngineContext* engine;
    ByteStream* stream;
    uint32_t baseOffset;
};

struct WithEntry {
    ScriptValue scope;
    int32_t blockSize;
    int32_t bytesLeft;
};
constexpr int8_t kWithStackSize = 8;

struct TryRecord {
    char* catchName;
    uint8_t catchInRegister;
    uint8_t catchRegister;
    uint16_t trySize;
    uint16_t catchSize;
    uint16_t finallySize;
    uint32_t state;
    uint32_t tryStart;
    uint32_t catchStart;
    uint32_t finallyStart;
    uint32_t finallyEnd;
    TryRecord* outer;  // the enclosing try block of the same context
};

// One level of a queue: a list of context records (reused), the sort state of a
// comparison-function sort.
struct ContextLevel {
    TypedList contexts;
    uint16_t count;
    uint16_t next;
    uint16_t capacity;
    ScriptFunction* sortComparator;
    ScriptObject* sortArray;
    int32_t sortK, sortI, sortJ;
    ActivationRecord* spareActivation;  // an emptied record kept for the level's next context
    ActionContext** recordIndex;        // the first `indexed` records of `contexts`, in order
    uint16_t indexed;
};

// The display list frees a clip whose context list still holds this waiting context: it is
// skipped when reached, and no longer listed.
void qv_scriptDetachContext(ActionContext* context);

// Making a long text costs time in proportion to its length, and a loop that grows a text costs
// more with every pass, so the action limit alone would let it run for hours. The engine counts
// every whole kTextBytesPerAction bytes of a text it builds as one action of the running script
// (and of its call root), so that such a loop ends at the same limit. Texts shorter than that
// count nothing, which keeps the cost off ordinary scripts.
constexpr size_t kTextBytesPerAction = 256;

// Adds `actions` to the action counters of the running context and its call root, stopping at
// the limit so that the next action fetched ends the context as the limit does. Nothing when no
// script runs.
void qv_scriptChargeActions(ScriptEngineContext* engine, size_t actions);

// Counts a text of `length` bytes that the engine has just built toward the action limit.
inline void qv_scriptChargeText(ScriptEngineContext* engine, size_t length)
{
    if (length >= kTextBytesPerAction) {
        qv_scriptChargeActions(engine, length / kTextBytesPerAction);
    }
}

// Makes a context at the level chosen by mode (0 current, 1 level 0, 2 a new level
// above the current one, 3-5 current +3/+2/+1) -> the context or null. Built with
// the run loop.
ActionContext* qv_scriptProcessPushContext(ScriptEngineContext* engine, int32_t mode, uint32_t length,
                                           uint32_t blockStart, uint8_t ownsCode, Actor* clip, int32_t kind,
                                           ScriptFunction* function, ScriptValue thisValue, ActionQueue* queue,
                                           uint8_t updateAfterEventAllowed, uint8_t runWhenClipGone);
