// Index-addressed list that keeps its last position, and can keep its payloads ordered.
#include "qv_idx_list.h"

#include <cstring>

#include "qv_knl_memory.h"

namespace {

// Insertion search results besides a position.
constexpr int32_t kKeyPresent = -3;

// Puts every field to its empty state: no nodes, no cursor (index -1), unsorted with no
// comparator; only the heap comes from the argument.
void reset(IndexedList* list, EngineHandle* heap)
{
    list->heap = heap;
    list->count = 0;
    list->cursorIndex = -1;
    list->head = nullptr;
    list->tail = nullptr;
    list->cursor = nullptr;
    list->sorted = 0;
    list->compare = nullptr;
}

uintptr_t keyWord(const void* payload)
{
    uintptr_t w;
    // Reads the word at offset QV_IDX_LIST_KEY_WORD * sizeof(uintptr_t), so with 8-byte words the
    // key is bytes 24 to 31 of the payload; memcpy reads it whatever the payload's alignment.
    std::memcpy(&w, static_cast<const uint8_t*>(payload) + QV_IDX_LIST_KEY_WORD * sizeof(uintptr_t), sizeof w);
    return w;
}

// Walks to index i (in range) from the nearest of head, tail and cursor; the cursor ends there.
IndexedListNode* nodeAt(IndexedList* list, int32_t i)
{
    IndexedListNode* node = list->head;
    int32_t at = 0;
    // The nearer end is chosen first: with count 10 and i 7 the tail is 2 steps away and the head
    // 7, so the walk starts at the tail.
    if (list->count - 1 - i < i) {
        node = list->tail;
        at = list->count - 1;
    }
    if (list->cursor != nullptr) {
        int32_t viaCursor = list->cursorIndex > i ? list->cursorIndex - i : i - list->cursorIndex;
        int32_t viaEnd = at > i ? at - i : i - at;
        // The cursor is used only when strictly closer: in the same list with the cursor at 6 it
        // is 1 step away against 2 from the tail, so the walk starts there; a tie keeps the end.
        if (viaCursor < viaEnd) {
            node = list->cursor;
            at = list->cursorIndex;
        }
    }
    for (; at < i; ++at) {
        node = node->next;
    }
    for (; at > i; --at) {
        node = node->prev;
    }
    // Leaving the cursor on i is what lets a loop of Get calls with rising i cost about one step
    // each.
    list->cursor = node;
    list->cursorIndex = i;
    return node;
}

// Binary search for the first element whose key is not less than the key. The position, or
// kKeyPresent when an element's key equals it (*found gets its index).
int32_t search(IndexedList* list, uintptr_t key, int32_t* found)
{
    int32_t lo = 0;
    int32_t hi = list->count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        // Every probe goes through nodeAt and so moves the cursor to mid. A positive comparator
        // result sends the search to the lower half.
        int32_t c = list->compare(list->heap, key, keyWord(nodeAt(list, mid)->payload));
        if (c == 0) {
            *found = mid;
            return kKeyPresent;
        }
        if (c > 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    // The insertion point for a missing key. Worked: keys 10, 20, 30 and a key 25 that the
    // comparator places after 20: mid 1 gives -1, lo becomes 2; mid 2 gives 1, hi becomes 2; the
    // result is 2.
    return lo;
}

// Links a new node so it gets index i, for 0 <= i <= count as the callers check. Returns 1,
// leaving the list untouched, when the node cannot be allocated.
int32_t insert(IndexedList* list, void* payload, int32_t i)
{
    auto* node = static_cast<IndexedListNode*>(qv_knlMalloc(list->heap, sizeof(IndexedListNode)));
    if (node == nullptr) {
        return 1;
    }
    node->payload = payload;
    // Appending skips nodeAt: no existing index shifts, so the cursor stays valid as it is.
    if (i == list->count) {
        node->prev = list->tail;
        node->next = nullptr;
        if (list->tail != nullptr) {
            list->tail->next = node;
        } else {
            list->head = node;
        }
        list->tail = node;
    } else {
        // nodeAt leaves the cursor on the node that is about to move to i + 1, hence the increment
        // below.
        IndexedListNode* at = nodeAt(list, i);
        node->next = at;
        node->prev = at->prev;
        if (at->prev != nullptr) {
            at->prev->next = node;
        } else {
            list->head = node;
        }
        at->prev = node;
        list->cursorIndex++;  // the cursor stays on `at`, which moved up by one
    }
    list->count++;
    return 0;
}

// Frees every node, and with freePayloads every non-null payload too, then empties the record
// while keeping its heap. Returns -1 for a null list, otherwise 0.
int32_t clearNodes(IndexedList* list, bool freePayloads)
{
    if (list == nullptr) {
        return -1;
    }
    IndexedListNode* node = list->head;
    while (node != nullptr) {
        IndexedListNode* next = node->next;
        if (freePayloads && node->payload != nullptr) {
            qv_knlFree(list->heap, node->payload);
        }
        qv_knlFree(list->heap, node);
        node = next;
    }
    reset(list, list->heap);
    return 0;
}

}  // namespace

int32_t qv_idxListInit(EngineHandle* heap, IndexedList* list)
{
    if (list == nullptr) {
        return -1;
    }
    reset(list, heap);
    return 0;
}

int32_t qv_idxListInitSorted(EngineHandle* heap, IndexedList* list, IdxListCompare compare)
{
    if (qv_idxListInit(heap, list) != 0) {
        return -1;
    }
    // A null comparator leaves the list unsorted, so appends go to the tail and Find answers -2.
    list->sorted = compare != nullptr ? 1 : 0;
    list->compare = compare;
    return 0;
}

// Allocates the record from the heap and empties it; null means no memory. qv_knlListDestroy later
// frees it with that same heap.
IndexedList* qv_knlListCreate(EngineHandle* heap)
{
    auto* list = static_cast<IndexedList*>(qv_knlMalloc(heap, sizeof(IndexedList)));
    if (list != nullptr) {
        reset(list, heap);
    }
    return list;
}

void qv_knlListDestroy(IndexedList* list)
{
    if (list == nullptr) {
        return;
    }
    // The heap is read first because the record itself is freed with it after its nodes and
    // payloads.
    EngineHandle* heap = list->heap;
    qv_idxListClearFree(list);
    qv_knlFree(heap, list);
}

void* qv_knlListTakeFirst(IndexedList* list)
{
    if (list == nullptr || list->count == 0) {
        return nullptr;
    }
    // The payload is read before removal because qv_idxListRemoveAt frees only the node; the
    // caller then owns the returned payload.
    void* payload = list->head->payload;
    qv_idxListRemoveAt(list, 0);
    return payload;
}

int32_t qv_knlListCount(IndexedList* list)
{
    // -1 for a null list lets loops such as i < count run zero times without a separate null
    // check.
    return list != nullptr ? list->count : -1;
}

int32_t qv_knlListClearFree(IndexedList* list)
{
    return qv_idxListClearFree(list);
}

void* qv_idxListGet(IndexedList* list, int32_t i)
{
    if (list == nullptr || i < 0 || i >= list->count) {
        return nullptr;
    }
    return nodeAt(list, i)->payload;
}

int32_t qv_idxListSetCursor(IndexedList* list, int32_t i)
{
    if (list == nullptr || i < 0 || i >= list->count) {
        return 1;
    }
    nodeAt(list, i);
    return 0;
}

IndexedListNode* qv_idxListSetAt(IndexedList* list, int32_t i, void* payload)
{
    if (list == nullptr || i < 0 || i >= list->count) {
        return nullptr;
    }
    IndexedListNode* node = nodeAt(list, i);
    node->payload = payload;
    return node;
}

int32_t qv_idxListAppend(IndexedList* list, void* payload)
{
    if (list == nullptr || payload == nullptr) {
        return 1;
    }
    // Unsorted lists accept any non-null payload at the tail, duplicates included.
    if (list->sorted == 0) {
        // The cursor does not move: appending after the tail shifts no index.
        return insert(list, payload, list->count);
    }
    int32_t found = -1;
    int32_t at = search(list, keyWord(payload), &found);
    if (at == kKeyPresent) {
        return 1;
    }
    return insert(list, payload, at);
}

int32_t qv_idxListInsertAt(IndexedList* list, void* payload, int32_t i)
{
    if (list == nullptr || payload == nullptr || i < 0 || i > list->count) {
        return 1;
    }
    return insert(list, payload, i);
}

int32_t qv_idxListRemoveAt(IndexedList* list, int32_t i)
{
    if (list == nullptr || i < 0 || i >= list->count) {
        return 1;
    }
    IndexedListNode* node = nodeAt(list, i);
    IndexedListNode* prev = node->prev;
    IndexedListNode* next = node->next;
    if (prev != nullptr) {
        prev->next = next;
    } else {
        list->head = next;
    }
    if (next != nullptr) {
        next->prev = prev;
    } else {
        list->tail = prev;
    }
    qv_knlFree(list->heap, node);
    list->count--;
    // Worked: removing index 2 of 5 makes the old index 3, now at 2, the cursor; removing the tail
    // at 4 puts the cursor on the new tail at 3.
    if (list->count == 0) {
        list->cursor = nullptr;
        list->cursorIndex = -1;
    } else if (next != nullptr) {
        list->cursor = next;  // the node that now has index i
        list->cursorIndex = i;
    } else {
        list->cursor = prev;  // the new tail
        list->cursorIndex = i - 1;
    }
    return 0;
}

int32_t qv_idxListClear(IndexedList* list)
{
    return clearNodes(list, false);
}

int32_t qv_idxListClearFree(IndexedList* list)
{
    return clearNodes(list, true);
}

int32_t qv_idxListFind(IndexedList* list, uintptr_t key)
{
    if (list == nullptr || list->sorted == 0 || list->compare == nullptr) {
        return -2;
    }
    int32_t found = -1;
    // The position that search returns is dropped: found keeps -1 unless some element's key
    // compared equal.
    search(list, key, &found);
    return found;
}
