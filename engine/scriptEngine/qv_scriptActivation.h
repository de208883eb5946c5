// Activation records: one engine-heap block holding what a context's locals and registers
// need (the bucket array of its locals table, the slots of its first locals, its registers),
// made once per context instead of one block per slot, emptied in one sweep when the context
// ends and kept by its level for the next context there.
//
// A call's arguments object is made when something first looks for `arguments` in the call's
// locals (a variable read, a store, a delete, a walk over the locals). Until then the record
// holds what the object is made of, taken at the call: copies of the arguments, the callee, the
// caller, the prototype and the SWF version an Array made at the call would get. Each held
// value keeps the count the object's slot would keep, so every value lives exactly as long as
// with an object made at the call, and the object a script finds is the same.
#pragma once

#include <cstdint>

#include "vhashtable.h"

struct ActionContext;
struct ScriptEngineContext;
struct ScriptFunction;
struct ScriptObject;

struct ActivationRecord {
    ScriptEngineContext* engine;
    uint32_t bytes;              // size of the block
    uint16_t slotCapacity;       // slots after the header
    uint16_t slotsUsed;
    uint16_t registerCapacity;   // registers after the slots
    uint16_t heldCapacity;       // held arguments after the registers
    // The arguments object not made yet (pending 1).
    uint8_t pending;
    uint8_t argumentsVersion;    // SWF version of the object's table
    uint16_t argumentsLength;    // its length: the argument count taken as 16 bits
    uint32_t heldCount;
    ScriptValue* held;           // copies of the arguments, each holding a count
    ScriptValue callee;          // the function (one count)
    ScriptValue caller;          // the caller's function (one count) or the null constant
    ScriptValue proto;           // copy of _global.Array at the call (one count)
    PropertySlot marker;         // in the locals' bucket of "arguments" while pending (vhashtable.h)
    vhashtableBucket buckets[kVhashBucketCount];
};

// A record with room for the slots, registers and held arguments: the level's spare when it is
// big enough (it is then taken from the level), else a new block. Null when memory ran out.
ActivationRecord* qv_scriptActivationTake(ScriptEngineContext* engine, ActivationRecord** spare, uint32_t slots,
                                          uint32_t registers, uint32_t held);
// Gives an emptied record back to a level: it becomes the spare when it is the bigger one and
// not too big to keep; the other one is freed.
void qv_scriptActivationKeep(ScriptEngineContext* engine, ActivationRecord** spare, ActivationRecord* record);
void qv_scriptActivationFree(ScriptEngineContext* engine, ActivationRecord* record);

// The context's (empty) locals table on the record's bucket array; the context owns the record.
void qv_scriptActivationAttach(ActionContext* context, ActivationRecord* record, uint8_t swfVersion);
// A slot of the context's record for a name that lives as long as the locals table (a constant,
// or a parameter name of the running function), value undefined; a new heap slot (copy of the
// name) once the record's slots are used up. Null when memory ran out. `plain`: the name is
// known to be no accessor name (__get__ or __set__ prefix).
PropertySlot* qv_scriptActivationSlot(ScriptEngineContext* engine, ActionContext* context, const char* name,
                                      bool plain = false);
// The registers in the record, or null when it has fewer than `count`.
ScriptValue* qv_scriptActivationRegisters(ActionContext* context, uint32_t count);

// Holds what the arguments object of the call is made of and marks the locals table (see
// above). 1, or 0 when memory ran out (nothing is then held).
int qv_scriptActivationDeferArguments(ScriptEngineContext* engine, ActionContext* context, ScriptFunction* callee,
                                      uint32_t argCount, ScriptValue* args);
// Makes the pending arguments object of the locals table and stores it as the local
// "arguments" (vhashtable calls it when the name is looked for). The object, or null when
// there is none pending or memory ran out.
ScriptObject* qv_scriptActivationMakeArguments(vhashtable* locals);

// Empties the context's locals table in one sweep: every value released, heap slots freed,
// what a pending arguments object would hold released. The record stays with the context.
void qv_scriptActivationClearLocals(ScriptEngineContext* engine, ActionContext* context);

// qv_scriptValueUnref then qv_scriptReleaseValue, the value's kind told once.
void qv_scriptUnrefRelease(ScriptEngineContext* engine, ScriptValue value);

// An object of the class as qv_scriptNewObject makes it, with `proto` (a value the caller
// owns, not consumed) as its __proto__ and `swfVersion` as its table's version.
ScriptObject* qv_scriptNewObjectWithProto(ScriptEngineContext* engine, int32_t classId, ScriptValue proto,
                                          uint8_t swfVersion);
