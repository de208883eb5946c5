// Typed list (seek, wrap, cursor moves, removal) and indexed list (cursor rules, sorted
// inserts by binary search).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv_idx_list.h"
#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "test_host.h"
#include "typed_list.h"

namespace {

// Every test ends with leak and heap checks on the engine's heap.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        engine = testhost_engineCreate(host);
        ASSERT_NE(nullptr, engine);
        h = engine->handle;
    }
    void TearDown() override
    {
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    EngineHandle* h = nullptr;
    // The addresses of these chars are the list data; their values let contents print the order.
    char a = 'a', b = 'b', c = 'c', d = 'd';
};

// The list is a ring through a sentinel: walking from the sentinel's next back to the sentinel
// visits every item once, in order, reading each data pointer as one char.
std::string contents(TypedList* list)
{
    std::string s;
    for (TypedListNode* n = list->sentinel->next; n != list->sentinel; n = n->next) {
        s += *static_cast<char*>(n->data);
    }
    return s;
}

TEST_F(ListTest, SeekOnAnEmptyListFailsThenAppendMakesTheOnlyNode)
{
    TypedList list;
    ASSERT_EQ(1, typed_list_init(h, &list));
    // An empty list has no node to seek to, so both seeks return 0.
    EXPECT_EQ(0, typed_list_seek(&list, TYPED_LIST_HEAD, 0));
    EXPECT_EQ(0, typed_list_seek(&list, TYPED_LIST_TAIL, 0));
    EXPECT_EQ(1, typed_list_atEnd(&list));
    EXPECT_EQ(nullptr, typed_list_getAt(&list, 0));
    // The append returns 1 and leaves the cursor on the new item.
    ASSERT_EQ(1, typed_list_append(&list, &a));
    EXPECT_EQ(1u, list.count);
    EXPECT_EQ(&a, typed_list_current(&list));
    // With one item, the ring is the sentinel, that node and back.
    EXPECT_EQ(list.sentinel, list.sentinel->next->next);
    typed_list_destroy(&list);
    // Destroy leaves sentinel null.
    EXPECT_EQ(nullptr, list.sentinel);
}

TEST_F(ListTest, SeekBackwardsStopsAtTheSentinelForwardsWraps)
{
    TypedList list;
    ASSERT_EQ(1, typed_list_init(h, &list));
    for (char* p : {&a, &b, &c}) {
        ASSERT_EQ(1, typed_list_append(&list, p));
    }
    EXPECT_EQ("abc", contents(&list));
    ASSERT_EQ(1, typed_list_seek(&list, TYPED_LIST_HEAD, 0));
    // Stepping back from the head would land on the sentinel; the seek returns 0 and the cursor
    // stays on a.
    EXPECT_EQ(0, typed_list_seek(&list, TYPED_LIST_CURRENT, -1));
    EXPECT_EQ(&a, typed_list_current(&list));
    // Three steps from a go b, c, then the sentinel: the seek succeeds, but current gives null.
    EXPECT_EQ(1, typed_list_seek(&list, TYPED_LIST_CURRENT, 3));
    EXPECT_EQ(1, typed_list_atEnd(&list));
    EXPECT_EQ(nullptr, typed_list_current(&list));
    typed_list_seek(&list, TYPED_LIST_HEAD, 0);
    // Four steps go a, b, c, sentinel, a: forward seeks pass through the sentinel.
    EXPECT_EQ(1, typed_list_seek(&list, TYPED_LIST_CURRENT, 4));
    EXPECT_EQ(&a, typed_list_current(&list));
    // From the tail c, -2 steps go to b and then a.
    EXPECT_EQ(1, typed_list_seek(&list, TYPED_LIST_TAIL, -2));
    EXPECT_EQ(&a, typed_list_current(&list));
    // 3 is none of the seek origins, so the seek fails.
    EXPECT_EQ(0, typed_list_seek(&list, 3, 0));
    // getAt wraps past the end (documented): index 4 of three items is the head again.
    EXPECT_EQ(&c, typed_list_getAt(&list, 2));
    // The ring has count + 1 = 4 positions; index 3 is the sentinel, so getAt gives null.
    EXPECT_EQ(nullptr, typed_list_getAt(&list, 3));
    EXPECT_EQ(&a, typed_list_getAt(&list, 4));
    // 0x7FFFFFFD is 2147483645, and 2147483645 mod 4 = 1, which is b.
    EXPECT_EQ(&b, typed_list_getAt(&list, 0x7FFFFFFD));  // a huge index does not hang
    typed_list_destroy(&list);
}

TEST_F(ListTest, NextPrevInsertRemoveAndFind)
{
    TypedList list;
    ASSERT_EQ(1, typed_list_init(h, &list));
    for (char* p : {&a, &b, &c}) {
        typed_list_append(&list, p);
    }
    // The tail seek puts the cursor on c.
    typed_list_seek(&list, TYPED_LIST_TAIL, 0);
    // next returns the current item and then advances, here onto the sentinel.
    EXPECT_EQ(&c, typed_list_next(&list));
    EXPECT_EQ(1, typed_list_atEnd(&list));
    // On the sentinel, next gives null but still moves on to the head.
    EXPECT_EQ(nullptr, typed_list_next(&list));
    EXPECT_EQ(&a, typed_list_current(&list));
    // prev returns a and steps back onto the sentinel, so the remove below finds nothing.
    EXPECT_EQ(&a, typed_list_prev(&list));
    EXPECT_EQ(nullptr, typed_list_remove(&list));  // on the sentinel: nothing
    EXPECT_EQ(3u, list.count);

    typed_list_seek(&list, TYPED_LIST_HEAD, 1);
    // The new d goes before b, and the cursor moves onto it.
    ASSERT_EQ(1, typed_list_insertBefore(&list, &d));
    EXPECT_EQ("adbc", contents(&list));
    EXPECT_EQ(&d, typed_list_current(&list));
    EXPECT_EQ(&d, typed_list_remove(&list));
    EXPECT_EQ(&b, typed_list_current(&list));  // the cursor moves on
    ASSERT_EQ(1, typed_list_insertAfter(&list, &d));
    EXPECT_EQ("abdc", contents(&list));
    // d is taken out, and the cursor ends on b, the node before it.
    EXPECT_EQ(&d, typed_list_removePrev(&list));
    EXPECT_EQ(&b, typed_list_current(&list));

    // Null data would look like the sentinel: refused.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, typed_list_insertAfter(&list, nullptr));
    EXPECT_EQ(0, typed_list_insertBefore(&list, nullptr));
    EXPECT_EQ(0, typed_list_append(&list, nullptr));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("QV_ASSERT(modules/typed_list,335)"));
    EXPECT_EQ("abc", contents(&list));

    char other = 'x';
    typed_list_seek(&list, TYPED_LIST_HEAD, 1);
    // Data not in the list: null, with contents and cursor unchanged.
    EXPECT_EQ(nullptr, typed_list_removeItem(&list, &other));
    EXPECT_EQ("abc", contents(&list));
    EXPECT_EQ(&b, typed_list_current(&list));
    // removeItem finds c by its data, wherever the cursor is.
    EXPECT_EQ(&c, typed_list_removeItem(&list, &c));
    EXPECT_EQ("ab", contents(&list));
    // A successful find returns 1 and moves the cursor onto the item.
    EXPECT_EQ(1, typed_list_find(&list, &a));
    EXPECT_EQ(&a, typed_list_current(&list));
    EXPECT_EQ(0, typed_list_isEmpty(&list));
    // Clear drops every node but keeps the sentinel, so the list stays usable and still needs
    // destroy.
    typed_list_clear(&list);
    EXPECT_EQ(1, typed_list_isEmpty(&list));
    EXPECT_EQ(1, typed_list_atEnd(&list));
    EXPECT_EQ(1, typed_list_append(&list, &b));  // usable after clear
    typed_list_destroy(&list);
}

TEST_F(ListTest, NullListsReportTheirLineAndFailingAllocationsChangeNothing)
{
    testing::internal::CaptureStdout();
    // Each call on a null list prints one QV_ASSERT line naming the module and line, in call
    // order, and returns its failure value.
    EXPECT_EQ(0, typed_list_init(h, nullptr));
    EXPECT_EQ(0, typed_list_seek(nullptr, 0, 0));
    EXPECT_EQ(nullptr, typed_list_next(nullptr));
    EXPECT_EQ("QV_ASSERT(modules/typed_list,51)\nQV_ASSERT(modules/typed_list,118)\n"
              "QV_ASSERT(modules/typed_list,244)\n",
              testing::internal::GetCapturedStdout());
    TypedList list;
    ASSERT_EQ(1, typed_list_init(h, &list));
    typed_list_append(&list, &a);
    // Resetting count makes failNth 1 hit the append's own node allocation.
    engine->context->allocTest.count = 0;
    engine->context->allocTest.failNth = 1;
    // The failed append returns 0 and leaves the list as it was.
    EXPECT_EQ(0, typed_list_append(&list, &b));
    EXPECT_EQ("a", contents(&list));
    engine->context->allocTest.failNth = 0;
    typed_list_destroy(&list);
}

TEST_F(ListTest, IndexedListCursorRulesOnRemoval)
{
    // The indexed list returns 0 for success and 1 for failure, the reverse of the typed list.
    IndexedList* list = qv_knlListCreate(h);
    ASSERT_NE(nullptr, list);
    for (char* p : {&a, &b, &c}) {
        ASSERT_EQ(0, qv_idxListAppend(list, p));
    }
    EXPECT_EQ(-1, list->cursorIndex);  // appends do not position the cursor
    EXPECT_EQ(&b, qv_idxListGet(list, 1));
    EXPECT_EQ(&c, qv_idxListGet(list, 2));
    EXPECT_EQ(&a, qv_idxListGet(list, 0));
    // Index 3 is past the end and -1 is negative: both give null.
    EXPECT_EQ(nullptr, qv_idxListGet(list, 3));
    EXPECT_EQ(nullptr, qv_idxListGet(list, -1));
    // Removing index 1 (b) puts the cursor on the item now at that index, c, at index 1.
    ASSERT_EQ(0, qv_idxListRemoveAt(list, 1));
    EXPECT_EQ(&c, list->cursor->payload);
    EXPECT_EQ(1, list->cursorIndex);
    // Only two items remain, so index 2 is out of range: 1.
    EXPECT_EQ(1, qv_idxListRemoveAt(list, 2));
    ASSERT_EQ(0, qv_idxListInsertAt(list, &b, 1));
    // Inserting at 0 puts d before the head, giving d a b c.
    ASSERT_EQ(0, qv_idxListInsertAt(list, &d, 0));  // d a b c
    // Index 9 is beyond the four items, so the insert fails.
    EXPECT_EQ(1, qv_idxListInsertAt(list, &d, 9));
    EXPECT_EQ(&c, qv_idxListGet(list, 3));
    EXPECT_EQ(&b, qv_idxListGet(list, 2));
    ASSERT_EQ(0, qv_idxListRemoveAt(list, 3));  // the last: cursor on the new tail
    EXPECT_EQ(&b, list->cursor->payload);
    EXPECT_EQ(2, list->cursorIndex);
    ASSERT_EQ(0, qv_idxListRemoveAt(list, 0));  // the head: cursor on the new head
    EXPECT_EQ(&a, list->cursor->payload);
    EXPECT_EQ(0, list->cursorIndex);
    // The list is now a b, so cursor index 1 is valid and 2 is not.
    EXPECT_EQ(0, qv_idxListSetCursor(list, 1));
    EXPECT_EQ(1, qv_idxListSetCursor(list, 2));
    // b at index 1 is replaced by c, leaving a c.
    EXPECT_NE(nullptr, qv_idxListSetAt(list, 1, &c));
    // TakeFirst pops from the front until the list is empty, then gives null.
    EXPECT_EQ(&a, qv_knlListTakeFirst(list));
    EXPECT_EQ(&c, qv_knlListTakeFirst(list));
    EXPECT_EQ(nullptr, qv_knlListTakeFirst(list));
    EXPECT_EQ(0, qv_knlListCount(list));
    // A null list counts as -1.
    EXPECT_EQ(-1, qv_knlListCount(nullptr));
    // A null payload is refused with 1.
    EXPECT_EQ(1, qv_idxListAppend(list, nullptr));
    // This list was made by qv_knlListCreate, not qv_idxListInitSorted; Find on it gives -2, while
    // a miss on a sorted list gives -1.
    EXPECT_EQ(-2, qv_idxListFind(list, 0));
    qv_knlListDestroy(list);
}

struct Keyed {
    uintptr_t words[4];  // the key is the fourth word
};

// Returns 0 for equal keys, 1 when key is below probe and -1 when above; the sorted list orders
// its items by this sign.
int32_t compareKeys(EngineHandle*, uintptr_t key, uintptr_t probe)
{
    return key == probe ? 0 : (key < probe ? 1 : -1);
}

TEST_F(ListTest, SortedListsInsertInOrderAndFindByBisection)
{
    IndexedList list;
    // Initialising a sorted list returns 0 and keeps compareKeys for every insert and find.
    ASSERT_EQ(0, qv_idxListInitSorted(h, &list, compareKeys));
    std::vector<Keyed> items(40);
    // Each of 0..39 appears once, scrambled, so the appends never arrive in key order.
    const int order[] = {17, 3, 29, 8, 1, 35, 22, 12, 5, 39, 0, 26, 14, 31, 9, 19, 2, 37, 24, 6,
                         33, 11, 28, 16, 4, 38, 21, 10, 30, 7, 25, 13, 36, 18, 27, 15, 34, 20, 32, 23};
    for (int k : order) {
        // Keys are k * 10, leaving gaps: 5 falls between the keys 0 and 10.
        items[static_cast<size_t>(k)].words[3] = static_cast<uintptr_t>(k * 10);
        ASSERT_EQ(0, qv_idxListAppend(&list, &items[static_cast<size_t>(k)])) << k;
    }
    for (int i = 0; i < 40; ++i) {
        // Whatever the append order, position i holds the item with key i * 10.
        EXPECT_EQ(&items[static_cast<size_t>(i)], qv_idxListGet(&list, i));
        EXPECT_EQ(i, qv_idxListFind(&list, static_cast<uintptr_t>(i * 10)));
    }
    // 5 lies between two keys and 1000 is above the highest, 390: both are misses, -1.
    EXPECT_EQ(-1, qv_idxListFind(&list, 5));
    EXPECT_EQ(-1, qv_idxListFind(&list, 1000));
    Keyed dup{};
    dup.words[3] = 120;
    EXPECT_EQ(1, qv_idxListAppend(&list, &dup));  // an equal key is not inserted
    // The refused duplicate leaves the count at 40.
    EXPECT_EQ(40, list.count);
    // Clear returns 0, resets the sorted flag and frees the nodes, so the leak check passes for
    // this list on the stack.
    EXPECT_EQ(0, qv_idxListClear(&list));
    EXPECT_EQ(0u, list.sorted);
}

}  // namespace
