// Circular doubly linked list of data pointers with a sentinel node and a cursor.
#include "typed_list.h"

#include "qv_assert.h"
#include "qv_knl_memory.h"

namespace {

// Module name and the numbers each operation hands to QV_ASSERT when its check fails;
// typed_list_seek and typed_list_insertBefore have two checks each and so two numbers.
const char* const kModule = "modules/typed_list";
constexpr int kLineInit = 51;
constexpr int kLineDestroy = 82;
constexpr int kLineSeekList = 118;
constexpr int kLineSeekSentinel = 119;
constexpr int kLineCurrent = 200;
constexpr int kLineNext = 244;
constexpr int kLinePrev = 269;
constexpr int kLineInsertAfter = 295;
constexpr int kLineInsertBefore = 334;
constexpr int kLineInsertBeforeData = 335;
constexpr int kLineRemove = 399;
constexpr int kLineRemovePrev = 436;
constexpr int kLineClear = 473;
constexpr int kLineIsEmpty = 509;
constexpr int kLineAtEnd = 623;

// A list is usable when it is non-null and has a sentinel. Only a null list raises an assertion; a
// list whose init failed, or that was already destroyed, has a null sentinel and is refused
// without one.
bool usable(const TypedList* list, int line)
{
    if (list == nullptr) {
        QV_ASSERT(kModule, line);
        return false;
    }
    return list->sentinel != nullptr;
}

// Allocates from list->heap, so heap must be set before the first call; next and prev are left for
// the caller to link.
TypedListNode* newNode(TypedList* list, void* data)
{
    auto* node = static_cast<TypedListNode*>(qv_knlMalloc(list->heap, sizeof(TypedListNode)));
    if (node != nullptr) {
        node->data = data;
    }
    return node;
}

// The node is unlinked by joining its two neighbours, so the ring stays closed, and the cursor
// moves to the neighbour on the chosen side. The sentinel is never removed: a cursor on it gives
// null and nothing changes. The node is freed but its data is handed back to the caller.
void* unlinkCursor(TypedList* list, bool moveBack)
{
    TypedListNode* node = list->cursor;
    if (node == list->sentinel) {
        return nullptr;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    list->cursor = moveBack ? node->prev : node->next;
    list->count--;
    void* data = node->data;
    qv_knlFree(list->heap, node);
    return data;
}

}  // namespace

int32_t typed_list_init(EngineHandle* heap, TypedList* list)
{
    if (list == nullptr) {
        QV_ASSERT(kModule, kLineInit);
        return 0;
    }
    list->heap = heap;
    list->count = 0;
    // Sentinel and cursor are nulled before the allocation so that, if it fails, every later call
    // sees an unusable list.
    list->sentinel = nullptr;
    list->cursor = nullptr;
    TypedListNode* s = newNode(list, nullptr);
    if (s == nullptr) {
        return 0;
    }
    // A lone sentinel linked to itself is the empty ring; its data stays null from newNode.
    s->next = s;
    s->prev = s;
    list->sentinel = s;
    list->cursor = s;
    return 1;
}

void typed_list_clear(TypedList* list)
{
    if (!usable(list, kLineClear)) {
        return;
    }
    TypedListNode* s = list->sentinel;
    // Each node's successor is saved before the node is freed; the data pointers are left alone.
    TypedListNode* node = s->next;
    while (node != s) {
        TypedListNode* next = node->next;
        qv_knlFree(list->heap, node);
        node = next;
    }
    s->next = s;
    s->prev = s;
    list->count = 0;
    list->cursor = s;
}

void typed_list_destroy(TypedList* list)
{
    if (!usable(list, kLineDestroy)) {
        return;
    }
    // Clearing first frees the data nodes. The nulled sentinel afterwards makes every operation a
    // refused no-op until the list is initialised again.
    typed_list_clear(list);
    qv_knlFree(list->heap, list->sentinel);
    list->heap = nullptr;
    list->count = 0;
    list->sentinel = nullptr;
    list->cursor = nullptr;
}

int32_t typed_list_seek(TypedList* list, int32_t origin, int32_t offset)
{
    if (list == nullptr) {
        QV_ASSERT(kModule, kLineSeekList);
        return 0;
    }
    if (list->sentinel == nullptr) {
        QV_ASSERT(kModule, kLineSeekSentinel);
        return 0;
    }
    TypedListNode* s = list->sentinel;
    TypedListNode* node;
    switch (origin) {
    case TYPED_LIST_HEAD:
    case TYPED_LIST_TAIL:
        if (list->count == 0) {
            return 0;
        }
        // HEAD and TAIL start on the first or last data node, so an empty list refuses them;
        // CURRENT may start on the sentinel.
        node = origin == TYPED_LIST_HEAD ? s->next : s->prev;
        break;
    case TYPED_LIST_CURRENT:
        node = list->cursor;
        break;
    default:
        return 0;
    }
    // The cursor is written only at the end, so a refused backward move leaves it where it was.
    if (offset < 0) {
        for (int64_t k = offset; k < 0; ++k) {
            node = node->prev;
            if (node == s) {
                return 0;
            }
        }
    } else {
        // Forward moves wrap through the sentinel; the ring has count + 1 nodes, so only the
        // remainder needs walking.
        uint32_t steps = static_cast<uint32_t>(offset) % (list->count + 1);
        // Example with data nodes a, b, c and a seek from HEAD: offset 2 reaches c, offset 3
        // reaches the sentinel (at end), and offset 4 gives 4 % 4 = 0 steps and stays on a.
        for (uint32_t k = 0; k < steps; ++k) {
            node = node->next;
        }
    }
    list->cursor = node;
    return 1;
}

void* typed_list_current(TypedList* list)
{
    if (!usable(list, kLineCurrent)) {
        return nullptr;
    }
    // On the sentinel this is null, the same value an empty list or a walk that ran off an end
    // gives.
    return list->cursor->data;
}

void* typed_list_getAt(TypedList* list, int32_t i)
{
    typed_list_seek(list, TYPED_LIST_HEAD, i);
    return list != nullptr && list->sentinel != nullptr ? list->cursor->data : nullptr;
}

void* typed_list_next(TypedList* list)
{
    if (!usable(list, kLineNext)) {
        return nullptr;
    }
    // The data is read before the cursor moves, so after a seek to the head repeated calls give
    // each item in turn, then null on the sentinel; one more call wraps round to the head.
    void* data = list->cursor->data;
    list->cursor = list->cursor->next;
    return data;
}

void* typed_list_prev(TypedList* list)
{
    if (!usable(list, kLinePrev)) {
        return nullptr;
    }
    // Mirror of typed_list_next: after a seek to the tail, calls give the items from last to
    // first, then null on the sentinel.
    void* data = list->cursor->data;
    list->cursor = list->cursor->prev;
    return data;
}

int32_t typed_list_insertAfter(TypedList* list, void* data)
{
    // Null data would read as the sentinel: refused.
    if (!usable(list, kLineInsertAfter) || data == nullptr) {
        if (list != nullptr && data == nullptr) {
            QV_ASSERT(kModule, kLineInsertAfter);
        }
        return 0;
    }
    TypedListNode* node = newNode(list, data);
    if (node == nullptr) {
        return 0;
    }
    // With the cursor on the sentinel the new node becomes the first one.
    TypedListNode* at = list->cursor;
    node->prev = at;
    node->next = at->next;
    at->next->prev = node;
    at->next = node;
    list->cursor = node;
    list->count++;
    return 1;
}

int32_t typed_list_insertBefore(TypedList* list, void* data)
{
    if (!usable(list, kLineInsertBefore)) {
        return 0;
    }
    if (data == nullptr) {
        QV_ASSERT(kModule, kLineInsertBeforeData);
        return 0;
    }
    TypedListNode* node = newNode(list, data);
    if (node == nullptr) {
        return 0;
    }
    // With the cursor on the sentinel the new node goes in just before it, at the tail.
    TypedListNode* at = list->cursor;
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
    list->cursor = node;
    list->count++;
    return 1;
}

int32_t typed_list_append(TypedList* list, void* data)
{
    typed_list_seek(list, TYPED_LIST_TAIL, 0);
    // An empty ring holds only the sentinel and the tail seek is refused, so the cursor is put
    // there directly for insertAfter to add the first node.
    if (list != nullptr && list->sentinel != nullptr && list->count == 0) {
        list->cursor = list->sentinel;
    }
    return typed_list_insertAfter(list, data);
}

void* typed_list_remove(TypedList* list)
{
    if (!usable(list, kLineRemove)) {
        return nullptr;
    }
    // The cursor moves forward to the successor; typed_list_removePrev differs only in moving it
    // back.
    return unlinkCursor(list, false);
}

void* typed_list_removePrev(TypedList* list)
{
    if (!usable(list, kLineRemovePrev)) {
        return nullptr;
    }
    return unlinkCursor(list, true);
}

int32_t typed_list_isEmpty(TypedList* list)
{
    if (list == nullptr) {
        QV_ASSERT(kModule, kLineIsEmpty);
        return 1;
    }
    // A null list counts as empty after the assertion.
    return list->count == 0 ? 1 : 0;
}

uint32_t typed_list_count(TypedList* list)
{
    return list != nullptr ? list->count : 0;
}

TypedListNode* typed_list_currentNode(TypedList* list)
{
    return list != nullptr ? list->cursor : nullptr;
}

int32_t typed_list_find(TypedList* list, const void* data)
{
    if (list == nullptr || list->sentinel == nullptr || data == nullptr) {
        return 0;
    }
    // Items are compared by pointer identity, and the search always starts at the head, wherever
    // the cursor is.
    for (TypedListNode* node = list->sentinel->next; node != list->sentinel; node = node->next) {
        if (node->data == data) {
            list->cursor = node;
            return 1;
        }
    }
    return 0;
}

void* typed_list_removeItem(TypedList* list, const void* data)
{
    if (typed_list_find(list, data) == 0) {
        return nullptr;
    }
    // find leaves the cursor on the match, so remove takes exactly that node and leaves the cursor
    // on its successor.
    return typed_list_remove(list);
}

int32_t typed_list_atEnd(TypedList* list)
{
    if (!usable(list, kLineAtEnd)) {
        return 1;
    }
    // An unusable list also reports 1, so a loop that runs until atEnd stops at once.
    return list->cursor == list->sentinel ? 1 : 0;
}
