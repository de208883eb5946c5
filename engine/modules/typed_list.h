// TypedList: the engine's general container, a circular doubly linked list of data pointers
// with a sentinel node and a cursor. The list does not own the data; it frees its own nodes.
// A null data pointer marks the sentinel, so null cannot be stored.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"

struct TypedListNode {
    TypedListNode* next;
    void* data;          // null only on the sentinel
    TypedListNode* prev;
};

struct TypedList {
    EngineHandle* heap;      // the nodes are allocated with it
    uint32_t count;          // data nodes
    TypedListNode* sentinel;
    TypedListNode* cursor;   // the sentinel when empty or after running off an end
};

// Seek origins.
enum : int32_t {
    TYPED_LIST_HEAD = 0,
    TYPED_LIST_TAIL = 1,
    TYPED_LIST_CURRENT = 2,
};

// Every operation prints the assertion line for a null list and goes on (returning 0 / null).
int32_t typed_list_init(EngineHandle* heap, TypedList* list);
void typed_list_clear(TypedList* list);
void typed_list_destroy(TypedList* list);
// 1, or 0 when the move is impossible. A negative offset moves backwards and fails (cursor
// unchanged) when it would land on the sentinel; a positive offset moves forwards through
// the sentinel and wraps around.
int32_t typed_list_seek(TypedList* list, int32_t origin, int32_t offset);
void* typed_list_current(TypedList* list);
// seek(head, i) then the cursor's data; positive i wraps past the end.
void* typed_list_getAt(TypedList* list, int32_t i);
void* typed_list_next(TypedList* list);
void* typed_list_prev(TypedList* list);
// 1, or 0 for null data or no memory; the cursor moves to the new node.
int32_t typed_list_insertAfter(TypedList* list, void* data);
int32_t typed_list_insertBefore(TypedList* list, void* data);
int32_t typed_list_append(TypedList* list, void* data);
// The removed data (cursor to the next node), or null on the sentinel.
void* typed_list_remove(TypedList* list);
// The same, the cursor moving to the previous node.
void* typed_list_removePrev(TypedList* list);
int32_t typed_list_isEmpty(TypedList* list);
uint32_t typed_list_count(TypedList* list);
TypedListNode* typed_list_currentNode(TypedList* list);
// 1 with the cursor on the first node holding the data; 0 when none (cursor unchanged).
int32_t typed_list_find(TypedList* list, const void* data);
void* typed_list_removeItem(TypedList* list, const void* data);
int32_t typed_list_atEnd(TypedList* list);
