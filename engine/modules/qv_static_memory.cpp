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
//
// Free block: +0 size, +4 left child, +8 right child, +12 order number (the first word of the
// caller's bytes, unused while free), last word the closing tag. Sentinel: +4 the treap root,
// +8 the next order number to hand out; it stays a 16-byte used-looking block whose closing tag
// 0xFFFFFFFF keeps the first block from merging down into it.
#include "qv_static_memory.h"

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
// Sentinel words: the treap root and the next order number.
constexpr uint32_t kRootSlotOffset = 4;
constexpr uint32_t kCounterOffset = 8;
// The caller's bytes start after the size word and the two links.
constexpr uint32_t kPayloadOffset = 12;
constexpr uint32_t kSentinel = static_cast<uint32_t>(sizeof(StaticMemRegion));
constexpr uint32_t kFirstBlock = kSentinel + QV_STATIC_MEM_SENTINEL_SIZE;
constexpr uint32_t kRootSlot = kSentinel + kRootSlotOffset;
constexpr uint32_t kCounter = kSentinel + kCounterOffset;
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

// The order numbers ran out (after some four billion frees to the front): number the free
// blocks again from the top, keeping their order, and rebuild the treap.
void renumber(StaticMemRegion* r)
{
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
    wr(r, kCounter, order - 1);
    while (sorted != QV_STATIC_MEM_NONE) {
        uint32_t next = rd(r, sorted + kLeftOffset);
        wr(r, sorted + kOrderOffset, order++);
        insert(r, sorted);
        sorted = next;
    }
}

// An order number before every free block's: the block goes to the front of the list.
uint32_t frontOrder(StaticMemRegion* r)
{
    if (rd(r, kCounter) == 0) {
        renumber(r);
    }
    uint32_t order = rd(r, kCounter);
    wr(r, kCounter, order - 1);
    return order;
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
    r->liveCount = 0;
    r->regionSize = size;
    r->next = nullptr;
    r->hostContext = hostContext;
    wr(r, kSentinel, QV_STATIC_MEM_SENTINEL_SIZE);
    wr(r, kRootSlot, kFirstBlock);
    wr(r, kCounter, kFirstOrder - 1);
    wr(r, kSentinel + QV_STATIC_MEM_SENTINEL_SIZE - kWord, QV_STATIC_MEM_NONE);
    uint32_t freeSize = size - QV_STATIC_MEM_REGION_OVERHEAD;
    wr(r, kFirstBlock, freeSize);
    wr(r, kFirstBlock + kLeftOffset, QV_STATIC_MEM_NONE);
    wr(r, kFirstBlock + kRightOffset, QV_STATIC_MEM_NONE);
    wr(r, kFirstBlock + kOrderOffset, kFirstOrder);
    setTag(r, kFirstBlock, freeSize);
    wr(r, size - kWord, QV_STATIC_MEM_NONE);
    return 1;
}

StaticMemRegion* regionOf(StaticMemRegion* root, const void* address)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(address);
    for (StaticMemRegion* r = root; r != nullptr; r = r->next) {
        uintptr_t start = reinterpret_cast<uintptr_t>(r);
        if (p >= start && p < start + r->regionSize) {
            return r;
        }
    }
    return nullptr;
}

enum class BlockState { Live, NoRegion, AlreadyFree, BadTag };

// Validates the block of a caller's address without touching it.
BlockState examine(StaticMemRegion* root, const void* address, StaticMemRegion** region,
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
    StaticMemRegion* last = root;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = static_cast<StaticMemRegion*>(block);
    return 1;
}

void* qv_staticMemAlloc(StaticMemRegion* root, uint32_t n)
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
    for (StaticMemRegion* r = root; r != nullptr; r = r->next) {
        uint32_t below = QV_STATIC_MEM_NONE;
        uint32_t bestSlot = kRootSlot;
        uint32_t best = bestFit(r, need, &below, &bestSlot);
        if (best == QV_STATIC_MEM_NONE) {
            continue;
        }
        uint32_t bestSize = sizeOf(r, best);
        uint32_t rest = bestSize - need;
        uint32_t used;
        uint32_t usedSize;
        if (rest > QV_STATIC_MEM_SPLIT_THRESHOLD) {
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
            used = best;
            usedSize = bestSize;
        }
        wr(r, used, usedSize | kInUse);
        setTag(r, used, usedSize);
        r->liveCount++;
        return base(r) + used + kPayloadOffset;
    }
    return nullptr;
}

void qv_staticMemFree(StaticMemRegion* root, void* address)
{
    if (root == nullptr || address == nullptr) {
        return;
    }
    StaticMemRegion* r = nullptr;
    uint32_t b = 0;
    switch (examine(root, address, &r, &b)) {
    case BlockState::NoRegion:
        QV_ASSERT(kModule, kLineNoRegion);
        return;
    case BlockState::AlreadyFree:
        QV_ASSERT(kModule, kLineDoubleFree);
        return;
    case BlockState::BadTag:
        QV_ASSERT(kModule, kLineBadTag);
        return;
    case BlockState::Live:
        break;
    }
    r->liveCount--;
    if (r != root && r->liveCount == 0) {
        StaticMemRegion* prev = root;
        while (prev->next != r) {
            prev = prev->next;
        }
        prev->next = r->next;
        qvwa_knlFree(r->hostContext, r);
        return;
    }
    uint32_t size = sizeOf(r, b);
    wr(r, b, size);
    uint32_t next = b + size;
    // The closing word of the region reads as an in-use size, so the last block never merges.
    bool nextFree = isFree(r, next);
    uint32_t prev = rd(r, b - kWord);
    if (prev != QV_STATIC_MEM_NONE && isFree(r, prev)) {
        // Merged into the lower neighbour, which keeps its place; an upper one goes away.
        uint32_t merged = sizeOf(r, prev) + size;
        if (nextFree) {
            remove(r, next);
            merged += sizeOf(r, next);
        }
        grow(r, prev, merged);
        setTag(r, prev, merged);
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
        order = frontOrder(r);
    }
    setTag(r, b, size);
    wr(r, b + kOrderOffset, order);
    insert(r, b);
}

void qv_staticMemRelease(StaticMemRegion* root)
{
    if (root == nullptr) {
        return;
    }
    StaticMemRegion* r = root->next;
    root->next = nullptr;
    while (r != nullptr) {
        StaticMemRegion* next = r->next;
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

int32_t qv_staticMemCheck(const StaticMemRegion* root)
{
    for (const StaticMemRegion* r = root; r != nullptr; r = r->next) {
        uint32_t s = r->regionSize;
        if (s % kWord != 0 || s < kMinRegion || s > kMaxRegion || rd(r, s - kWord) != QV_STATIC_MEM_NONE) {
            return QV_HEAP_BAD_REGION;
        }
        if (rd(r, kSentinel) != QV_STATIC_MEM_SENTINEL_SIZE ||
            rd(r, kSentinel + QV_STATIC_MEM_SENTINEL_SIZE - kWord) != QV_STATIC_MEM_NONE) {
            return QV_HEAP_BAD_SENTINEL;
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
        uint32_t counter = rd(r, kCounter);
        FreeTreeCheck check{r, s - kWord, counter, freeBlocks, 0};
        if (!checkFreeNode(check, rd(r, kRootSlot), QV_STATIC_MEM_NONE, QV_STATIC_MEM_NONE,
                           QV_STATIC_MEM_NONE, 0) ||
            check.visited != freeBlocks) {
            return QV_HEAP_BAD_FREE_LIST;
        }
        if (r->liveCount != used) {
            return QV_HEAP_BAD_LIVE_COUNT;
        }
    }
    return QV_HEAP_OK;
}
