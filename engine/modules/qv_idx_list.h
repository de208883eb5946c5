// IndexedList: an index-addressed doubly linked list (null-ended, not circular) that keeps
// its last position so that walking by increasing index costs one step per element, and
// that can keep its payloads ordered by a comparator.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"

// Compares a key with a probe value: 0 equal, 1 when the key lies before the probe, -1 after.
typedef int32_t (*IdxListCompare)(EngineHandle* heap, uintptr_t key, uintptr_t probe);

// A sorted list compares keys with this word of each payload (pointer-sized words; the
// payload must hold at least four).
constexpr uint32_t QV_IDX_LIST_KEY_WORD = 3;

struct IndexedListNode {
    IndexedListNode* prev;
    IndexedListNode* next;
    void* payload;
};

struct IndexedList {
    EngineHandle* heap;
    int32_t count;
    int32_t cursorIndex;       // -1 when none
    IndexedListNode* head;     // null when empty
    IndexedListNode* tail;
    IndexedListNode* cursor;   // null until the first positioning
    uint32_t sorted;           // 1 for a comparator-ordered list
    IdxListCompare compare;
};

int32_t qv_idxListInit(EngineHandle* heap, IndexedList* list);
int32_t qv_idxListInitSorted(EngineHandle* heap, IndexedList* list, IdxListCompare compare);
IndexedList* qv_knlListCreate(EngineHandle* heap);
// Clears (freeing payloads) and frees the record.
void qv_knlListDestroy(IndexedList* list);
void* qv_knlListTakeFirst(IndexedList* list);
int32_t qv_knlListCount(IndexedList* list);
int32_t qv_knlListClearFree(IndexedList* list);

void* qv_idxListGet(IndexedList* list, int32_t i);
// 0 after walking to i, 1 when out of range.
int32_t qv_idxListSetCursor(IndexedList* list, int32_t i);
// The node at i after storing the payload in it; null when out of range.
IndexedListNode* qv_idxListSetAt(IndexedList* list, int32_t i, void* payload);
// 0, or 1 for a null list or payload, no memory, or (sorted lists) an equal key present.
int32_t qv_idxListAppend(IndexedList* list, void* payload);
int32_t qv_idxListInsertAt(IndexedList* list, void* payload, int32_t i);
int32_t qv_idxListRemoveAt(IndexedList* list, int32_t i);
int32_t qv_idxListClear(IndexedList* list);
int32_t qv_idxListClearFree(IndexedList* list);
// Index of the payload whose key word equals the key, -1 when none, -2 for an unsorted list.
int32_t qv_idxListFind(IndexedList* list, uintptr_t key);
