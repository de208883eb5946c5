// Property table of script objects, functions and local scopes.
//
// 32 chained buckets picked by the XOR of the name's bytes (5 bits); entries are
// also linked in insertion order so that enumeration follows the order in which a
// script made them. Names compare case-insensitively (ASCII letters) for tables
// made by SWF 6 and lower movies and exactly from SWF 7. Folding only flips bit 5
// of a letter, so the folded and plain hashes pick the same bucket and insertion
// always uses the plain hash.
#pragma once

#include <cstdint>

#include "qv_scriptHeap.h"

struct ScriptEngineContext;
struct ScriptObject;
struct TypedList;

using ScriptValue = void*;

constexpr uint32_t kVhashBucketCount = 32;
constexpr uint32_t kVhashBucketMask = 0x1F;
// Assertion line printed when a table without buckets is searched.
constexpr int kVhashAssertNoBuckets = 990;

struct PropertySlot {
    PropertySlot* next;      // next slot of the same bucket
    char* name;              // copy, in the slot's own block (just after the record)
    ScriptValue value;       // one reference on an object/function; owns a text/number
    TypedList* boundFields;  // text-field clips bound to this name, or null
    PropertySlot* older;     // insertion order
    PropertySlot* newer;
};

struct vhashtableBucket {
    PropertySlot* head;
    PropertySlot* tail;
};

struct vhashtable {
    vhashtableBucket* buckets;  // 32 buckets; null after vhashtable_Clear
    ScriptObject* owner;        // object whose clip-event bits follow handler names, or null
    uint8_t swfVersion;         // selects the case rule
    uint8_t argumentsPending;   // a call's locals whose arguments object is made on first use
    PropertySlot* cursor;       // next slot of an insertion-order walk
    PropertySlot* newest;
    PropertySlot* oldest;
};

// Name of a marker slot: a call's locals whose arguments object is pending keep one in the
// bucket of "arguments", so that a caller that answers an empty bucket by itself still asks
// the table. It is on no insertion order and no lookup returns it.
extern const char kVhashMarkerName[];

// 'A'-'Z' -> 'a'-'z', every other byte unchanged.
extern const uint8_t caseFoldTable[256];

// Bucket index of a name (plain bytes).
uint32_t vhashtable_Hash(const char* name);
// vhashtable_Hash of a name known when the program is built.
constexpr uint32_t vhashtable_HashOf(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p; ++p) h ^= static_cast<uint8_t>(*p);
    return h & kVhashBucketMask;
}
// The prototype link's name, looked up at every step of a member walk.
constexpr uint32_t kVhashProtoHash = vhashtable_HashOf("__proto__");

// 1, or 0 when the bucket array cannot be allocated. Owner, cursor and order cleared;
// the creator sets the owner and the SWF version afterwards.
int vhashtable_Init(ScriptHeap heap, vhashtable* table);
// The slot of the name, or null (also for a null name, and for a table without
// buckets, which prints an assertion line). A call's locals with a pending arguments
// object make it first when the name is "arguments" (qv_scriptActivation.h).
PropertySlot* vhashtable_Lookup(vhashtable* table, const char* name);
// vhashtable_Lookup and vhashtable_Insert with the name's bucket index (vhashtable_Hash)
// computed by the caller, for callers that do both with one name.
PropertySlot* vhashtable_LookupHashed(vhashtable* table, const char* name, uint32_t hash);
void vhashtable_InsertHashed(vhashtable* table, uint32_t hash, PropertySlot* slot);
// Adds the slot at the head of its bucket and at the newest end. Does not look for
// an existing slot of the same name.
void vhashtable_Insert(vhashtable* table, const char* name, PropertySlot* slot);
// Unlinks the slot from the order and its bucket and frees it (its value released).
// A slot that is not in its bucket is left alone.
void vhashtable_Remove(ScriptEngineContext* engine, vhashtable* table, PropertySlot* slot);
// Drops the slot's reference on its value, destroys the bound list, releases the
// value, frees the name and the slot (a slot of an activation record's block stays with
// the record: its name is not in its own block).
void vhashtable_FreeSlot(ScriptEngineContext* engine, PropertySlot* slot);
// Also makes a pending arguments object first, so that a walk sees every local.
void vhashtable_IterReset(vhashtable* table);
PropertySlot* vhashtable_IterNext(vhashtable* table);
// Frees every slot and the bucket array; the table must be initialised again.
void vhashtable_Clear(ScriptEngineContext* engine, vhashtable* table);
void qv_scriptClearTable(ScriptEngineContext* engine, vhashtable* table);
// Frees every slot (in insertion order) but keeps the (emptied) bucket array.
void vhashtable_Empty(ScriptEngineContext* engine, vhashtable* table);
// Shut-down form used while the object pool and function table are swept: object
// values and registered functions are left to the sweep.
void vhashtable_ClearAtEnd(ScriptEngineContext* engine, vhashtable* table);
void qv_scriptClearTableAtEnd(ScriptEngineContext* engine, vhashtable* table);

// A new slot {copy of the name, value undefined}, or null. The slot and its name are one
// engine-heap block: freeing the slot frees the name.
PropertySlot* qv_scriptNewSlot(ScriptEngineContext* engine, const char* name);
// Sets the owner's clip-event bit of the name, then vhashtable_Insert.
void qv_scriptInsertSlot(vhashtable* table, PropertySlot* slot);
// Inserts a slot holding a clip object so that, within its bucket, clip slots are
// ordered by depth (lowest first; a later equal depth goes first).
void qv_scriptInsertClipSlot(ScriptEngineContext* engine, vhashtable* table, PropertySlot* slot);
// Clears the owner's clip-event bit of the name, then vhashtable_Remove.
void qv_scriptRemoveSlot(ScriptEngineContext* engine, vhashtable* table, PropertySlot* slot);
void qv_scriptSetHandlerBit(vhashtable* table, PropertySlot* slot);
void qv_scriptClearHandlerBit(vhashtable* table, PropertySlot* slot);
// The clip-event bit that a handler name stands for, 0 for any other name.
uint32_t qv_scriptHandlerBitOfName(const char* name);
