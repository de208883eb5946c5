// Static-memory heap: best fit over each region's free blocks, boundary tags for constant-time
// coalescing. All bookkeeping words are 32-bit offsets from the region start, so a block's
// bookkeeping stays 16 bytes on any word size.
//
// The free blocks form a list whose order settles ties among equal best fits: a freed block that
// merges with no free neighbour goes to the front, a block that absorbs its free upper neighbour
// takes that neighbour's place, and splits and merges into a lower neighbour keep the place.
// The list is not kept as links: each free block holds its place as an order number (the front
// gets a number below every other), and the blocks are indexed by (size, order number) in a
// treap whose priorities are a hash of the block's offset. The best fit is then the treap's
// lower bound for the size wanted, found in logarithmic time instead of a walk of every block.
// While the root holds only a few free blocks (the usual state of a small heap: the rest of the
// region and a handful of holes) it keeps them as a plain list in list order instead, walked as
// the rules say; both forms give the same block.
//
// Free block: +0 size, +4 left child, +8 right child, +12 order number (the first word of the
// caller's bytes, unused while free), last word the closing tag. The region header holds the
// treap's top; the root's header holds the next order number to hand out, shared by all
// regions (numbers are only ever compared within one region). The first block never merges
// down.
//
// Regions: the root is always tried first and is found by a range check. The added regions form
// a second treap, keyed by address (priorities a hash of the address), whose nodes are their
// headers; each node holds the largest free block of its subtree. A region's place in the chain
// is a number kept in its closing word (later regions, higher numbers). An allocation the root
// cannot serve looks only into subtrees holding a block large enough and takes, among the
// regions that have one, the one earliest in the chain: the region the chain walk would reach
// first. In this system an added region is sized for one request and holds one block, so the
// index usually says at once that no added region has room.
#include "qv_static_memory.h"

#include <cstddef>
#include <cstring>

#include "qv_assert.h"

namespace {

const char* const kModule = "modules/qv_static_memory";
// Assertion lines: broken closing tag; block already free; address in no region.
constexpr int kLineBadTag = 678;
constexpr int kLineDoubleFree = 679;
constexpr int kLineNoRegion = 680;

constexpr uint32_t kInUse = 0x80000000u;
constexpr uint32_t kSizeMask = 0x7FFFFFFFu;
constexpr uint32_t kWord = 4;
constexpr uint32_t kLeftOffset = 4;
constexpr uint32_t kRightOffset = 8;
constexpr uint32_t kOrderOffset = 12;
// The caller's bytes start after the size word and the two links.
constexpr uint32_t kPayloadOffset = 12;
constexpr uint32_t kFirstBlock = QV_STATIC_MEM_FIRST_BLOCK;
// The header word that holds the top of the region's free-block treap.
constexpr uint32_t kRootSlot = static_cast<uint32_t>(offsetof(StaticMemRegion, freeTop));
// Chain places live in the low 31 bits of the closing word; the root's names the next one.
constexpr uint32_t kLastPlace = 0x7FFFFFFEu;
// The root's free blocks are kept as a plain list in free-list order (head in the header word
// with this bit set, +4 previous, +8 next) until an allocation walks more than kListWalkLimit
// of them; they then go into the treap, and come back to a list when one block is left.
constexpr uint32_t kListFlag = 0x80000000u;
constexpr uint32_t kListWalkLimit = 8;
// Order numbers count down from the top; a fresh region's block takes the highest.
constexpr uint32_t kFirstOrder = 0xFFFFFFFFu;
// Deepest treap the checker follows (a sound treap of a billion blocks stays far below).
constexpr uint32_t kMaxCheckDepth = 1000;
// Smallest block: bookkeeping plus one word.
constexpr uint32_t kMinFreeBlock = QV_STATIC_MEM_BLOCK_OVERHEAD + kWord;
constexpr uint32_t kMinRegion = QV_STATIC_MEM_REGION_OVERHEAD + kMinFreeBlock;
// Block sizes keep bit 31 free for the in-use mark.
constexpr uint32_t kMaxRegion = kSizeMask & ~(kWord - 1);

uint8_t* base(const StaticMemRegion* r)
{
    return reinterpret_cast<uint8_t*>(const_cast<StaticMemRegion*>(r));
}

uint32_t rd(const StaticMemRegion* r, uint32_t off)
{
    uint32_t v;
    std::memcpy(&v, base(r) + off, sizeof v);
    return v;
}

void wr(StaticMemRegion* r, uint32_t off, uint32_t v)
{
    std::memcpy(base(r) + off, &v, sizeof v);
}

uint32_t sizeOf(const StaticMemRegion* r, uint32_t block)
{
    return rd(r, block) & kSizeMask;
}

bool isFree(const StaticMemRegion* r, uint32_t block)
{
    return (rd(r, block) & kInUse) == 0;
}

void setTag(StaticMemRegion* r, uint32_t block, uint32_t size)
{
    wr(r, block + size - kWord, block);
}

// Treap priority of a block: its offset times an odd constant near 2^32 / golden ratio. The
// product is a bijection, so priorities are distinct, and the offsets of neighbouring blocks
// (runs of equal strides) get priorities spread evenly over the range, which keeps the treap
// about as shallow as random priorities would.
uint32_t priority(uint32_t block)
{
    return block * 0x9E3779B1u;
}

// Treap order: by size, then by list place.
bool before(const StaticMemRegion* r, uint32_t a, uint32_t b)
{
    uint32_t sa = rd(r, a);
    uint32_t sb = rd(r, b);
    return sa != sb ? sa < sb : rd(r, a + kOrderOffset) < rd(r, b + kOrderOffset);
}

// Adds a free block whose size and order number are set.
void insert(StaticMemRegion* r, uint32_t block)
{
    uint32_t p = priority(block);
    uint32_t slot = kRootSlot;
    uint32_t n = rd(r, slot);
    while (n != QV_STATIC_MEM_NONE && priority(n) > p) {
        slot = n + (before(r, block, n) ? kLeftOffset : kRightOffset);
        n = rd(r, slot);
    }
    // The block takes n's place; n's subtree is split around it.
    wr(r, slot, block);
    uint32_t leftSlot = block + kLeftOffset;
    uint32_t rightSlot = block + kRightOffset;
    while (n != QV_STATIC_MEM_NONE) {
        if (before(r, n, block)) {
            wr(r, leftSlot, n);
            leftSlot = n + kRightOffset;
            n = rd(r, leftSlot);
        } else {
            wr(r, rightSlot, n);
            rightSlot = n + kLeftOffset;
            n = rd(r, rightSlot);
        }
    }
    wr(r, leftSlot, QV_STATIC_MEM_NONE);
    wr(r, rightSlot, QV_STATIC_MEM_NONE);
}

// Takes the block that the link word `slot` points at out of the treap: its two subtrees merge
// into its place.
void removeAt(StaticMemRegion* r, uint32_t slot)
{
    uint32_t block = rd(r, slot);
    uint32_t left = rd(r, block + kLeftOffset);
    uint32_t right = rd(r, block + kRightOffset);
    while (left != QV_STATIC_MEM_NONE && right != QV_STATIC_MEM_NONE) {
        if (priority(left) > priority(right)) {
            wr(r, slot, left);
            slot = left + kRightOffset;
            left = rd(r, slot);
        } else {
            wr(r, slot, right);
            slot = right + kLeftOffset;
            right = rd(r, slot);
        }
    }
    wr(r, slot, left != QV_STATIC_MEM_NONE ? left : right);
}

// The link word that points at a free block (its size and order number as when it was added).
uint32_t slotOf(const StaticMemRegion* r, uint32_t block)
{
    uint32_t slot = kRootSlot;
    for (uint32_t n = rd(r, slot); n != block; n = rd(r, slot)) {
        slot = n + (before(r, block, n) ? kLeftOffset : kRightOffset);
    }
    return slot;
}

// Takes a free block (size and order number as when it was added) out of the treap.
void remove(StaticMemRegion* r, uint32_t block)
{
    removeAt(r, slotOf(r, block));
}

// A free block grows to `size` and keeps its order number: it keeps its treap place unless it
// now sorts after the block that follows it.
void grow(StaticMemRegion* r, uint32_t block, uint32_t size)
{
    // The follower: the smallest block of the right subtree, else the last ancestor left of
    // which the block lies.
    uint32_t slot = kRootSlot;
    uint32_t after = QV_STATIC_MEM_NONE;
    for (uint32_t n = rd(r, slot); n != block; n = rd(r, slot)) {
        if (before(r, block, n)) {
            after = n;
            slot = n + kLeftOffset;
        } else {
            slot = n + kRightOffset;
        }
    }
    for (uint32_t n = rd(r, block + kRightOffset); n != QV_STATIC_MEM_NONE; n = rd(r, n + kLeftOffset)) {
        after = n;
    }
    uint32_t order = rd(r, block + kOrderOffset);
    if (after == QV_STATIC_MEM_NONE || size < sizeOf(r, after) ||
        (size == sizeOf(r, after) && order < rd(r, after + kOrderOffset))) {
        wr(r, block, size);
        return;
    }
    removeAt(r, slot);
    wr(r, block, size);
    insert(r, block);
}

// Smallest free block of at least `need` bytes, the first in list order among equals. *below
// gets the block just before it in treap order (the largest one under `need` bytes), or NONE;
// *bestSlot the link word that points at the block.
uint32_t bestFit(const StaticMemRegion* r, uint32_t need, uint32_t* below, uint32_t* bestSlot)
{
    uint32_t best = QV_STATIC_MEM_NONE;
    *below = QV_STATIC_MEM_NONE;
    uint32_t slot = kRootSlot;
    for (uint32_t n = rd(r, slot); n != QV_STATIC_MEM_NONE; n = rd(r, slot)) {
        if (rd(r, n) >= need) {
            best = n;
            *bestSlot = slot;
            slot = n + kLeftOffset;
        } else {
            *below = n;
            slot = n + kRightOffset;
        }
    }
    return best;
}

// Merges two lists linked through the left word, sorted by order number.
uint32_t mergeByOrder(const StaticMemRegion* r, uint32_t a, uint32_t b)
{
    uint32_t head = QV_STATIC_MEM_NONE;
    uint32_t tail = QV_STATIC_MEM_NONE;
    while (a != QV_STATIC_MEM_NONE || b != QV_STATIC_MEM_NONE) {
        uint32_t take;
        if (b == QV_STATIC_MEM_NONE ||
            (a != QV_STATIC_MEM_NONE && rd(r, a + kOrderOffset) < rd(r, b + kOrderOffset))) {
            take = a;
            a = rd(r, a + kLeftOffset);
        } else {
            take = b;
            b = rd(r, b + kLeftOffset);
        }
        if (tail == QV_STATIC_MEM_NONE) {
            head = take;
        } else {
            wr(const_cast<StaticMemRegion*>(r), tail + kLeftOffset, take);
        }
        tail = take;
    }
    if (tail != QV_STATIC_MEM_NONE) {
        wr(const_cast<StaticMemRegion*>(r), tail + kLeftOffset, QV_STATIC_MEM_NONE);
    }
    return head;
}

// Numbers a region's free blocks again from the top, keeping their order, and rebuilds the
// treap; the count of free blocks.
uint32_t renumberRegion(StaticMemRegion* r)
{
    uint32_t top = rd(r, kRootSlot);
    if (top != QV_STATIC_MEM_NONE && (top & kListFlag) != 0) {
        // A plain list is already in order.
        uint32_t count = 0;
        for (uint32_t n = top & ~kListFlag; n != QV_STATIC_MEM_NONE; n = rd(r, n + kRightOffset)) {
            ++count;
        }
        uint32_t order = kFirstOrder - count + 1;
        for (uint32_t n = top & ~kListFlag; n != QV_STATIC_MEM_NONE; n = rd(r, n + kRightOffset)) {
            wr(r, n + kOrderOffset, order++);
        }
        return count;
    }
    // Empty the treap into a list linked through the left word.
    uint32_t list = QV_STATIC_MEM_NONE;
    uint32_t count = 0;
    for (uint32_t n = rd(r, kRootSlot); n != QV_STATIC_MEM_NONE; n = rd(r, kRootSlot)) {
        remove(r, n);
        wr(r, n + kLeftOffset, list);
        list = n;
        ++count;
    }
    // Bottom-up merge sort by order number, runs kept on a small stack of sorted lists whose
    // lengths are distinct powers of two (as a binary counter).
    constexpr int kRuns = 33;
    uint32_t runs[kRuns];
    for (uint32_t& run : runs) {
        run = QV_STATIC_MEM_NONE;
    }
    while (list != QV_STATIC_MEM_NONE) {
        uint32_t one = list;
        list = rd(r, list + kLeftOffset);
        wr(r, one + kLeftOffset, QV_STATIC_MEM_NONE);
        int i = 0;
        while (runs[i] != QV_STATIC_MEM_NONE) {
            // runs[i] holds earlier-taken blocks; equal order numbers do not occur.
            one = mergeByOrder(r, runs[i], one);
            runs[i] = QV_STATIC_MEM_NONE;
            ++i;
        }
        runs[i] = one;
    }
    uint32_t sorted = QV_STATIC_MEM_NONE;
    for (uint32_t run : runs) {
        sorted = mergeByOrder(r, run, sorted);
    }
    uint32_t order = kFirstOrder - count + 1;
    while (sorted != QV_STATIC_MEM_NONE) {
        uint32_t next = rd(r, sorted + kLeftOffset);
        wr(r, sorted + kOrderOffset, order++);
        insert(r, sorted);
        sorted = next;
    }
    return count;
}

// ---- the region index ----

uintptr_t addressOf(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// A region's place in the chain (the root: the place the next added region takes).
uint32_t place(const StaticMemRegion* r)
{
    return rd(r, r->regionSize - kWord) & kSizeMask;
}

void setPlace(StaticMemRegion* r, uint32_t p)
{
    wr(r, r->regionSize - kWord, p | kInUse);
}

uint32_t regionPriority(const StaticMemRegion* r)
{
    uint64_t a = static_cast<uint64_t>(addressOf(r)) >> 3;
    return static_cast<uint32_t>((a * 0x9E3779B97F4A7C15ull) >> 32);
}

// The largest free block of a region: the last one in its treap's order.
uint32_t largestFree(const StaticMemRegion* r)
{
    uint32_t n = rd(r, kRootSlot);
    if (n == QV_STATIC_MEM_NONE) {
        return 0;
    }
    for (uint32_t m = rd(r, n + kRightOffset); m != QV_STATIC_MEM_NONE; m = rd(r, m + kRightOffset)) {
        n = m;
    }
    return sizeOf(r, n);
}

uint32_t markOf(const StaticMemRegion* t)
{
    return t != nullptr ? t->mark : 0;
}

// Sets a node's mark from its own largest free block and its children's marks.
void fix(StaticMemRegion* t)
{
    uint32_t m = largestFree(t);
    uint32_t l = markOf(t->lower);
    uint32_t h = markOf(t->higher);
    m = l > m ? l : m;
    t->mark = h > m ? h : m;
}

StaticMemRegion* rotateLowerUp(StaticMemRegion* t)
{
    StaticMemRegion* l = t->lower;
    t->lower = l->higher;
    l->higher = t;
    fix(t);
    fix(l);
    return l;
}

StaticMemRegion* rotateHigherUp(StaticMemRegion* t)
{
    StaticMemRegion* h = t->higher;
    t->higher = h->lower;
    h->lower = t;
    fix(t);
    fix(h);
    return h;
}

// Adds a region to the subtree t; its new top.
StaticMemRegion* indexInsert(StaticMemRegion* t, StaticMemRegion* n)
{
    if (t == nullptr) {
        n->lower = nullptr;
        n->higher = nullptr;
        fix(n);
        return n;
    }
    if (addressOf(n) < addressOf(t)) {
        t->lower = indexInsert(t->lower, n);
        if (regionPriority(t->lower) > regionPriority(t)) {
            return rotateLowerUp(t);
        }
    } else {
        t->higher = indexInsert(t->higher, n);
        if (regionPriority(t->higher) > regionPriority(t)) {
            return rotateHigherUp(t);
        }
    }
    fix(t);
    return t;
}

// Joins two subtrees, every region of a below every region of b.
StaticMemRegion* indexJoin(StaticMemRegion* a, StaticMemRegion* b)
{
    if (a == nullptr) {
        return b;
    }
    if (b == nullptr) {
        return a;
    }
    if (regionPriority(a) > regionPriority(b)) {
        a->higher = indexJoin(a->higher, b);
        fix(a);
        return a;
    }
    b->lower = indexJoin(a, b->lower);
    fix(b);
    return b;
}

// Takes region n out of the subtree t; its new top.
StaticMemRegion* indexRemove(StaticMemRegion* t, StaticMemRegion* n)
{
    if (t == n) {
        return indexJoin(t->lower, t->higher);
    }
    if (addressOf(n) < addressOf(t)) {
        t->lower = indexRemove(t->lower, n);
    } else {
        t->higher = indexRemove(t->higher, n);
    }
    fix(t);
    return t;
}

// Region n's free blocks changed: the marks on its path are set again.
void indexUpdate(StaticMemRegion* t, StaticMemRegion* n)
{
    if (t != n) {
        indexUpdate(addressOf(n) < addressOf(t) ? t->lower : t->higher, n);
    }
    fix(t);
}

// Among the regions of subtree t with a free block of `need` bytes, the one earliest in the
// chain (when earlier than *best's place).
void earliestFit(StaticMemRegion* t, uint32_t need, StaticMemRegion** best, uint32_t* bestPlace)
{
    while (t != nullptr && t->mark >= need) {
        uint32_t p = place(t);
        if (p < *bestPlace && largestFree(t) >= need) {
            *best = t;
            *bestPlace = p;
        }
        earliestFit(t->lower, need, best, bestPlace);
        t = t->higher;
    }
}

// Calls f on every region of subtree t.
template <typename F>
void forEachRegion(StaticMemRegion* t, F&& f)
{
    while (t != nullptr) {
        forEachRegion(t->lower, f);
        StaticMemRegion* h = t->higher;
        f(t);
        t = h;
    }
}

// Takes every region out of the index, as a list linked through `higher` (address order
// reversed).
StaticMemRegion* indexTakeAll(StaticMemRegion* root)
{
    StaticMemRegion* list = nullptr;
    StaticMemRegion* t = root->lower;
    root->lower = nullptr;
    while (t != nullptr) {
        if (t->lower != nullptr) {
            StaticMemRegion* l = t->lower;
            t->lower = l->higher;
            l->higher = t;
            t = l;
        } else {
            StaticMemRegion* h = t->higher;
            t->higher = list;
            list = t;
            t = h;
        }
    }
    return list;
}

// Merges two lists linked through `higher`, sorted by place.
StaticMemRegion* mergeByPlace(StaticMemRegion* a, StaticMemRegion* b)
{
    StaticMemRegion* head = nullptr;
    StaticMemRegion** tail = &head;
    while (a != nullptr && b != nullptr) {
        StaticMemRegion** take = place(a) < place(b) ? &a : &b;
        *tail = *take;
        tail = &(*take)->higher;
        *take = (*take)->higher;
    }
    *tail = a != nullptr ? a : b;
    return head;
}

// The places ran out (after some two billion added regions): number the regions again from 1,
// keeping their order.
void renumberPlaces(StaticMemRegion* root)
{
    StaticMemRegion* list = indexTakeAll(root);
    constexpr int kRuns = 33;
    StaticMemRegion* runs[kRuns] = {};
    while (list != nullptr) {
        StaticMemRegion* one = list;
        list = list->higher;
        one->higher = nullptr;
        int i = 0;
        while (runs[i] != nullptr) {
            one = mergeByPlace(runs[i], one);
            runs[i] = nullptr;
            ++i;
        }
        runs[i] = one;
    }
    StaticMemRegion* sorted = nullptr;
    for (StaticMemRegion* run : runs) {
        sorted = mergeByPlace(run, sorted);
    }
    uint32_t p = 1;
    while (sorted != nullptr) {
        StaticMemRegion* next = sorted->higher;
        setPlace(sorted, p++);
        root->lower = indexInsert(root->lower, sorted);
        sorted = next;
    }
    setPlace(root, p);
}

// An order number before every free block's: the block goes to the front of the list. When the
// numbers run out (after some four billion frees to the front), every region's free blocks are
// numbered again from the top.
uint32_t frontOrder(StaticMemRegion* root)
{
    if (root->mark == 0) {
        uint32_t most = renumberRegion(root);
        forEachRegion(root->lower, [&most](StaticMemRegion* r) {
            uint32_t c = renumberRegion(r);
            most = c > most ? c : most;
        });
        root->mark = kFirstOrder - most;
    }
    return root->mark--;
}

int32_t layOut(void* block, uint32_t size, QvHostContext hostContext)
{
    if (block == nullptr || reinterpret_cast<uintptr_t>(block) % alignof(StaticMemRegion) != 0) {
        return 0;
    }
    size &= ~(kWord - 1);
    if (size < kMinRegion || size > kMaxRegion) {
        return 0;
    }
    StaticMemRegion* r = static_cast<StaticMemRegion*>(block);
    std::memset(r, 0, kFirstBlock);
    r->liveCount = 0;
    r->regionSize = size;
    r->hostContext = hostContext;
    r->lower = nullptr;
    r->higher = nullptr;
    r->freeTop = kFirstBlock;
    r->mark = kFirstOrder - 1;
    uint32_t freeSize = size - QV_STATIC_MEM_REGION_OVERHEAD;
    wr(r, kFirstBlock, freeSize);
    wr(r, kFirstBlock + kLeftOffset, QV_STATIC_MEM_NONE);
    wr(r, kFirstBlock + kRightOffset, QV_STATIC_MEM_NONE);
    wr(r, kFirstBlock + kOrderOffset, kFirstOrder);
    setTag(r, kFirstBlock, freeSize);
    setPlace(r, 1);
    return 1;
}

inline StaticMemRegion* regionOf(StaticMemRegion* root, const void* address)
{
    uintptr_t p = addressOf(address);
    if (p - addressOf(root) < root->regionSize) {
        return root;
    }
    StaticMemRegion* t = root->lower;
    while (t != nullptr) {
        uintptr_t start = addressOf(t);
        if (p < start) {
            t = t->lower;
        } else if (p - start < t->regionSize) {
            return t;
        } else {
            t = t->higher;
        }
    }
    return nullptr;
}

enum class BlockState { Live, NoRegion, AlreadyFree, BadTag };

// Validates the block of a caller's address without touching it.
inline BlockState examine(StaticMemRegion* root, const void* address, StaticMemRegion** region,
                   uint32_t* block)
{
    StaticMemRegion* r = regionOf(root, address);
    if (r == nullptr) {
        return BlockState::NoRegion;
    }
    uintptr_t off = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(r);
    if (off < kFirstBlock + kPayloadOffset || off % kWord != 0) {
        return BlockState::NoRegion;
    }
    uint32_t b = static_cast<uint32_t>(off) - kPayloadOffset;
    uint32_t word = rd(r, b);
    if ((word & kInUse) == 0) {
        return BlockState::AlreadyFree;
    }
    uint32_t size = word & kSizeMask;
    if (size < QV_STATIC_MEM_BLOCK_OVERHEAD || size % kWord != 0 ||
        size > r->regionSize - kWord - b || rd(r, b + size - kWord) != b) {
        return BlockState::BadTag;
    }
    *region = r;
    *block = b;
    return BlockState::Live;
}

// State of the checker's walk over one region's treap.
struct FreeTreeCheck {
    const StaticMemRegion* r;
    uint32_t end;         // offset of the region's closing word
    uint32_t counter;     // every order number in use lies above it
    uint32_t freeBlocks;  // free blocks the block walk found
    uint32_t visited;
};

// A treap node must be a sound free block, lie strictly between its bounds (NONE: unbounded),
// rank below its parent's priority and sit no deeper than a sound treap reaches. The strict
// bounds and the visit count keep a broken treap (a cycle, a shared node) from looping.
bool checkFreeNode(FreeTreeCheck& c, uint32_t n, uint32_t lo, uint32_t hi, uint32_t parent,
                   uint32_t depth)
{
    if (n == QV_STATIC_MEM_NONE) {
        return true;
    }
    const StaticMemRegion* r = c.r;
    if (++c.visited > c.freeBlocks || depth > kMaxCheckDepth || n < kFirstBlock || n >= c.end ||
        n % kWord != 0 || !isFree(r, n)) {
        return false;
    }
    uint32_t size = sizeOf(r, n);
    if (size < kMinFreeBlock || size > c.end - n || rd(r, n + size - kWord) != n ||
        rd(r, n + kOrderOffset) <= c.counter) {
        return false;
    }
    if ((lo != QV_STATIC_MEM_NONE && !before(r, lo, n)) ||
        (hi != QV_STATIC_MEM_NONE && !before(r, n, hi)) ||
        (parent != QV_STATIC_MEM_NONE && priority(n) > priority(parent))) {
        return false;
    }
    return checkFreeNode(c, rd(r, n + kLeftOffset), lo, n, n, depth + 1) &&
           checkFreeNode(c, rd(r, n + kRightOffset), n, hi, n, depth + 1);
}

}  // namespace

int32_t qv_staticMemInit(void* block, uint32_t size, QvHostContext hostContext)
{
    return layOut(block, size, hostContext);
}

int32_t qv_staticMemAddRegion(StaticMemRegion* root, void* block, uint32_t size,
                              QvHostContext hostContext)
{
    if (root == nullptr || layOut(block, size, hostContext) == 0) {
        return 0;
    }
    if (place(root) > kLastPlace) {
        renumberPlaces(root);
    }
    StaticMemRegion* r = static_cast<StaticMemRegion*>(block);
    uint32_t p = place(root);
    setPlace(r, p);
    setPlace(root, p + 1);
    root->lower = indexInsert(root->lower, r);
    return 1;
}

namespace {

// ---- the root's plain list ----

// Whether the root keeps its free blocks as a list (an empty set counts as one).
bool rootListed(const StaticMemRegion* root)
{
    uint32_t top = root->freeTop;
    return top == QV_STATIC_MEM_NONE || (top & kListFlag) != 0;
}

uint32_t listHead(const StaticMemRegion* r)
{
    uint32_t top = r->freeTop;
    return top == QV_STATIC_MEM_NONE ? top : top & ~kListFlag;
}

void setListHead(StaticMemRegion* r, uint32_t b)
{
    r->freeTop = b == QV_STATIC_MEM_NONE ? b : b | kListFlag;
}

void listUnlink(StaticMemRegion* r, uint32_t b)
{
    uint32_t prev = rd(r, b + kLeftOffset);
    uint32_t next = rd(r, b + kRightOffset);
    if (prev == QV_STATIC_MEM_NONE) {
        setListHead(r, next);
    } else {
        wr(r, prev + kRightOffset, next);
    }
    if (next != QV_STATIC_MEM_NONE) {
        wr(r, next + kLeftOffset, prev);
    }
}

void listPushFront(StaticMemRegion* r, uint32_t b)
{
    uint32_t head = listHead(r);
    wr(r, b + kLeftOffset, QV_STATIC_MEM_NONE);
    wr(r, b + kRightOffset, head);
    if (head != QV_STATIC_MEM_NONE) {
        wr(r, head + kLeftOffset, b);
    }
    setListHead(r, b);
}

// Block b takes the list place of block old.
void listReplace(StaticMemRegion* r, uint32_t old, uint32_t b)
{
    uint32_t prev = rd(r, old + kLeftOffset);
    uint32_t next = rd(r, old + kRightOffset);
    wr(r, b + kLeftOffset, prev);
    wr(r, b + kRightOffset, next);
    if (prev == QV_STATIC_MEM_NONE) {
        setListHead(r, b);
    } else {
        wr(r, prev + kRightOffset, b);
    }
    if (next != QV_STATIC_MEM_NONE) {
        wr(r, next + kLeftOffset, b);
    }
}

// The list's blocks go into the treap (their order numbers follow the list).
void listToTreap(StaticMemRegion* r)
{
    uint32_t n = listHead(r);
    r->freeTop = QV_STATIC_MEM_NONE;
    while (n != QV_STATIC_MEM_NONE) {
        uint32_t next = rd(r, n + kRightOffset);
        insert(r, n);
        n = next;
    }
}

// A treap of one block is a list of one (its links are both NONE already).
void treapToListWhenSingle(StaticMemRegion* r)
{
    uint32_t top = r->freeTop;
    if (top != QV_STATIC_MEM_NONE && (top & kListFlag) == 0 &&
        rd(r, top + kLeftOffset) == QV_STATIC_MEM_NONE && rd(r, top + kRightOffset) == QV_STATIC_MEM_NONE) {
        r->freeTop = top | kListFlag;
    }
}

// Best fit from the root's list: the smallest block of at least `need` bytes, the first among
// equals; an exact fit ends the walk. *walked counts the blocks looked at.
uint32_t listBestFit(const StaticMemRegion* r, uint32_t need, uint32_t* walked)
{
    uint32_t best = QV_STATIC_MEM_NONE;
    uint32_t bestSize = 0;
    uint32_t count = 0;
    for (uint32_t n = listHead(r); n != QV_STATIC_MEM_NONE; n = rd(r, n + kRightOffset)) {
        ++count;
        uint32_t size = rd(r, n);
        if (size >= need && (best == QV_STATIC_MEM_NONE || size < bestSize)) {
            best = n;
            bestSize = size;
            if (size == need) {
                break;
            }
        }
    }
    *walked = count;
    return best;
}

// Takes free block `best` of region r (found by bestFit with `below` and `bestSlot`) for `need`
// bytes; *usable gets the usable bytes.
inline void* take(StaticMemRegion* r, bool isRoot, bool listed, uint32_t best, uint32_t below,
                  uint32_t bestSlot, uint32_t need, uint32_t* usable)
{
    uint32_t bestSize = sizeOf(r, best);
    uint32_t rest = bestSize - need;
    uint32_t used;
    uint32_t usedSize;
    if (listed) {
        // The lower part keeps its list place; a whole block leaves the list.
        if (rest > QV_STATIC_MEM_SPLIT_THRESHOLD) {
            wr(r, best, rest);
            setTag(r, best, rest);
            used = best + rest;
            usedSize = need;
        } else {
            listUnlink(r, best);
            used = best;
            usedSize = bestSize;
        }
    } else if (rest > QV_STATIC_MEM_SPLIT_THRESHOLD) {
        // The free block keeps the lower part and its place in the list. It shrinks, so it
        // keeps its place in the treap too unless it now sorts before the block below it
        // (the common split of a large block needs no treap work).
        uint32_t order = rd(r, best + kOrderOffset);
        bool stays = below == QV_STATIC_MEM_NONE || sizeOf(r, below) < rest ||
                     (sizeOf(r, below) == rest && rd(r, below + kOrderOffset) < order);
        if (!stays) {
            removeAt(r, bestSlot);
        }
        wr(r, best, rest);
        setTag(r, best, rest);
        if (!stays) {
            insert(r, best);
        }
        used = best + rest;
        usedSize = need;
    } else {
        removeAt(r, bestSlot);
        if (isRoot) {
            treapToListWhenSingle(r);
        }
        used = best;
        usedSize = bestSize;
    }
    wr(r, used, usedSize | kInUse);
    setTag(r, used, usedSize);
    r->liveCount++;
    *usable = usedSize - QV_STATIC_MEM_BLOCK_OVERHEAD;
    return base(r) + used + kPayloadOffset;
}

// Frees block b of region r (the live count already lowered), merging with free neighbours.
inline void freeIn(StaticMemRegion* root, StaticMemRegion* r, uint32_t b)
{
    uint32_t size = sizeOf(r, b);
    wr(r, b, size);
    uint32_t next = b + size;
    // The closing word of the region reads as an in-use size, so the last block never merges.
    bool nextFree = isFree(r, next);
    uint32_t prev = b != kFirstBlock ? rd(r, b - kWord) : QV_STATIC_MEM_NONE;
    bool prevFree = prev != QV_STATIC_MEM_NONE && isFree(r, prev);
    if (r == root && rootListed(root)) {
        if (prevFree) {
            // Merged into the lower neighbour, which keeps its place; an upper one goes away.
            uint32_t merged = sizeOf(r, prev) + size;
            if (nextFree) {
                listUnlink(r, next);
                merged += sizeOf(r, next);
            }
            wr(r, prev, merged);
            setTag(r, prev, merged);
            return;
        }
        uint32_t order;
        if (nextFree) {
            // The block absorbs its upper neighbour and takes its place in the list.
            order = rd(r, next + kOrderOffset);
            listReplace(r, next, b);
            size += sizeOf(r, next);
            wr(r, b, size);
        } else {
            order = frontOrder(root);
            listPushFront(r, b);
        }
        setTag(r, b, size);
        wr(r, b + kOrderOffset, order);
        return;
    }
    if (prevFree) {
        // Merged into the lower neighbour, which keeps its place; an upper one goes away.
        uint32_t merged = sizeOf(r, prev) + size;
        if (nextFree) {
            remove(r, next);
            merged += sizeOf(r, next);
        }
        grow(r, prev, merged);
        setTag(r, prev, merged);
        if (nextFree && r == root) {
            treapToListWhenSingle(r);
        }
        return;
    }
    uint32_t order;
    if (nextFree) {
        // The block absorbs its upper neighbour and takes its place in the list.
        remove(r, next);
        order = rd(r, next + kOrderOffset);
        size += sizeOf(r, next);
        wr(r, b, size);
    } else {
        order = frontOrder(root);
    }
    setTag(r, b, size);
    wr(r, b + kOrderOffset, order);
    insert(r, b);
}

}  // namespace

void* qv_staticMemAlloc(StaticMemRegion* root, uint32_t n)
{
    uint32_t usable;
    return qv_staticMemAllocUsable(root, n, &usable);
}

void* qv_staticMemAllocUsable(StaticMemRegion* root, uint32_t n, uint32_t* usable)
{
    if (root == nullptr) {
        return nullptr;
    }
    // A size from a file may be near 2^32: refuse what the rounding cannot hold.
    uint64_t need64 = ((static_cast<uint64_t>(n) + kWord - 1) & ~static_cast<uint64_t>(kWord - 1)) +
                      QV_STATIC_MEM_BLOCK_OVERHEAD;
    if (need64 > kMaxRegion) {
        return nullptr;
    }
    uint32_t need = static_cast<uint32_t>(need64);
    // The root first, then the earliest added region with a block large enough.
    StaticMemRegion* r = root;
    uint32_t below = QV_STATIC_MEM_NONE;
    uint32_t bestSlot = kRootSlot;
    uint32_t walked = 0;
    bool listed = rootListed(root);
    uint32_t best = listed ? listBestFit(root, need, &walked) : bestFit(root, need, &below, &bestSlot);
    if (best == QV_STATIC_MEM_NONE) {
        if (walked > kListWalkLimit) {
            listToTreap(root);
        }
        if (root->lower == nullptr || root->lower->mark < need) {
            return nullptr;
        }
        uint32_t bestPlace = QV_STATIC_MEM_NONE;
        earliestFit(root->lower, need, &r, &bestPlace);
        listed = false;
        best = bestFit(r, need, &below, &bestSlot);
    }
    void* p = take(r, r == root, listed, best, below, bestSlot, need, usable);
    if (r != root) {
        indexUpdate(root->lower, r);
    } else if (walked > kListWalkLimit) {
        listToTreap(root);
    }
    return p;
}

void qv_staticMemFree(StaticMemRegion* root, void* address)
{
    qv_staticMemFreeUsable(root, address);
}

uint32_t qv_staticMemFreeUsable(StaticMemRegion* root, void* address)
{
    if (root == nullptr || address == nullptr) {
        return 0;
    }
    StaticMemRegion* r = nullptr;
    uint32_t b = 0;
    switch (examine(root, address, &r, &b)) {
    case BlockState::NoRegion:
        QV_ASSERT(kModule, kLineNoRegion);
        return 0;
    case BlockState::AlreadyFree:
        QV_ASSERT(kModule, kLineDoubleFree);
        return 0;
    case BlockState::BadTag:
        QV_ASSERT(kModule, kLineBadTag);
        return 0;
    case BlockState::Live:
        break;
    }
    uint32_t usable = sizeOf(r, b) - QV_STATIC_MEM_BLOCK_OVERHEAD;
    r->liveCount--;
    if (r != root && r->liveCount == 0) {
        root->lower = indexRemove(root->lower, r);
        qvwa_knlFree(r->hostContext, r);
        return usable;
    }
    freeIn(root, r, b);
    if (r != root) {
        indexUpdate(root->lower, r);
    }
    return usable;
}

void qv_staticMemRelease(StaticMemRegion* root)
{
    if (root == nullptr) {
        return;
    }
    StaticMemRegion* r = indexTakeAll(root);
    while (r != nullptr) {
        StaticMemRegion* next = r->higher;
        qvwa_knlFree(r->hostContext, r);
        r = next;
    }
}

uint32_t qv_staticMemBlockSize(StaticMemRegion* root, const void* address)
{
    StaticMemRegion* r = nullptr;
    uint32_t b = 0;
    if (root == nullptr || address == nullptr ||
        examine(root, address, &r, &b) != BlockState::Live) {
        return 0;
    }
    return sizeOf(r, b) - QV_STATIC_MEM_BLOCK_OVERHEAD;
}

uint32_t qv_staticMemRegionCount(const StaticMemRegion* root)
{
    if (root == nullptr) {
        return 0;
    }
    uint32_t n = 1;
    forEachRegion(root->lower, [&n](StaticMemRegion*) { ++n; });
    return n;
}

namespace {

// The root's plain list: sound free blocks, links both ways, order numbers rising along it,
// every free block once.
bool checkFreeList(const StaticMemRegion* r, uint32_t counter, uint32_t freeBlocks)
{
    uint32_t end = r->regionSize - kWord;
    uint32_t prev = QV_STATIC_MEM_NONE;
    uint32_t lastOrder = counter;
    uint32_t visited = 0;
    for (uint32_t n = listHead(r); n != QV_STATIC_MEM_NONE; n = rd(r, n + kRightOffset)) {
        if (++visited > freeBlocks || n < kFirstBlock || n >= end || n % kWord != 0 || !isFree(r, n)) {
            return false;
        }
        uint32_t size = sizeOf(r, n);
        uint32_t order = rd(r, n + kOrderOffset);
        if (size < kMinFreeBlock || size > end - n || rd(r, n + size - kWord) != n ||
            rd(r, n + kLeftOffset) != prev || order <= lastOrder) {
            return false;
        }
        prev = n;
        lastOrder = order;
    }
    return visited == freeBlocks;
}

// Blocks, tags and the free-block treap (or the root's list) of one region, its live count.
int32_t checkRegion(const StaticMemRegion* r, uint32_t counter, bool isRoot)
{
    uint32_t s = r->regionSize;
    if (s % kWord != 0 || s < kMinRegion || s > kMaxRegion || (rd(r, s - kWord) & kInUse) == 0) {
        return QV_HEAP_BAD_REGION;
    }
    uint32_t used = 0;
    uint32_t freeBlocks = 0;
    bool prevFree = false;
    uint32_t b = kFirstBlock;
    while (b < s - kWord) {
        uint32_t size = sizeOf(r, b);
        if (size < QV_STATIC_MEM_BLOCK_OVERHEAD || size % kWord != 0 || size > s - kWord - b) {
            return QV_HEAP_BAD_SIZE;
        }
        if (rd(r, b + size - kWord) != b) {
            return QV_HEAP_BAD_TAG;
        }
        bool free = isFree(r, b);
        if (free && prevFree) {
            return QV_HEAP_ADJACENT_FREE;
        }
        free ? ++freeBlocks : ++used;
        prevFree = free;
        b += size;
    }
    if (b != s - kWord) {
        return QV_HEAP_BAD_SIZE;
    }
    uint32_t top = rd(r, kRootSlot);
    if (top != QV_STATIC_MEM_NONE && (top & kListFlag) != 0) {
        if (!isRoot || !checkFreeList(r, counter, freeBlocks)) {
            return QV_HEAP_BAD_FREE_LIST;
        }
    } else {
        FreeTreeCheck check{r, s - kWord, counter, freeBlocks, 0};
        if (!checkFreeNode(check, top, QV_STATIC_MEM_NONE, QV_STATIC_MEM_NONE, QV_STATIC_MEM_NONE, 0) ||
            check.visited != freeBlocks) {
            return QV_HEAP_BAD_FREE_LIST;
        }
    }
    if (r->liveCount != used) {
        return QV_HEAP_BAD_LIVE_COUNT;
    }
    return QV_HEAP_OK;
}

// An index node: inside [lo, hi) apart from the root, ranked below its parent, a place before
// the root's next one, a sound region, its mark the largest free block below it. The shrinking bounds keep a broken
// index (a cycle, a shared node) from looping.
int32_t checkIndexNode(const StaticMemRegion* root, const StaticMemRegion* t, uintptr_t lo,
                       uintptr_t hi, const StaticMemRegion* parent, uint32_t depth)
{
    if (t == nullptr) {
        return QV_HEAP_OK;
    }
    uintptr_t start = addressOf(t);
    uintptr_t rootStart = addressOf(root);
    if (depth > kMaxCheckDepth || start % alignof(StaticMemRegion) != 0 || start < lo || start >= hi ||
        t->regionSize > hi - start || t->regionSize < kMinRegion ||
        (start < rootStart + root->regionSize && rootStart < start + t->regionSize) ||
        (parent != nullptr && regionPriority(t) > regionPriority(parent))) {
        return QV_HEAP_BAD_REGION;
    }
    int32_t result = checkRegion(t, root->mark, false);
    if (result != QV_HEAP_OK) {
        return result;
    }
    uint32_t p = place(t);
    if (p == 0 || p >= place(root)) {
        return QV_HEAP_BAD_REGION;
    }
    result = checkIndexNode(root, t->lower, lo, start, t, depth + 1);
    if (result == QV_HEAP_OK) {
        result = checkIndexNode(root, t->higher, start + t->regionSize, hi, t, depth + 1);
    }
    if (result != QV_HEAP_OK) {
        return result;
    }
    uint32_t m = largestFree(t);
    m = markOf(t->lower) > m ? markOf(t->lower) : m;
    m = markOf(t->higher) > m ? markOf(t->higher) : m;
    return t->mark == m ? QV_HEAP_OK : QV_HEAP_BAD_REGION;
}

}  // namespace

int32_t qv_staticMemCheck(const StaticMemRegion* root)
{
    if (root == nullptr) {
        return QV_HEAP_OK;
    }
    int32_t result = checkRegion(root, root->mark, true);
    if (result != QV_HEAP_OK) {
        return result;
    }
    if (root->higher != nullptr || place(root) == 0) {
        return QV_HEAP_BAD_REGION;
    }
    return checkIndexNode(root, root->lower, 0, UINTPTR_MAX, nullptr, 0);
}
