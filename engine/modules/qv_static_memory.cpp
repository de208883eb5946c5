// Static-memory heap: best fit over each region's free list, boundary tags for constant-time
// coalescing. All bookkeeping words are 32-bit offsets from the region start, so a block's
// bookkeeping stays 16 bytes on any word size.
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
constexpr uint32_t kNextOffset = 4;
constexpr uint32_t kPrevOffset = 8;
// The caller's bytes start after the size word and the two links.
constexpr uint32_t kPayloadOffset = 12;
constexpr uint32_t kSentinel = static_cast<uint32_t>(sizeof(StaticMemRegion));
constexpr uint32_t kFirstBlock = kSentinel + QV_STATIC_MEM_SENTINEL_SIZE;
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

void unlink(StaticMemRegion* r, uint32_t block)
{
    uint32_t next = rd(r, block + kNextOffset);
    uint32_t prev = rd(r, block + kPrevOffset);
    wr(r, prev + kNextOffset, next);
    if (next != QV_STATIC_MEM_NONE) {
        wr(r, next + kPrevOffset, prev);
    }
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
    wr(r, kSentinel + kNextOffset, kFirstBlock);
    wr(r, kSentinel + kPrevOffset, QV_STATIC_MEM_NONE);
    wr(r, kSentinel + QV_STATIC_MEM_SENTINEL_SIZE - kWord, QV_STATIC_MEM_NONE);
    uint32_t freeSize = size - QV_STATIC_MEM_REGION_OVERHEAD;
    wr(r, kFirstBlock, freeSize);
    wr(r, kFirstBlock + kNextOffset, QV_STATIC_MEM_NONE);
    wr(r, kFirstBlock + kPrevOffset, kSentinel);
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
        uint32_t best = QV_STATIC_MEM_NONE;
        uint32_t bestSize = 0;
        for (uint32_t b = rd(r, kSentinel + kNextOffset); b != QV_STATIC_MEM_NONE;
             b = rd(r, b + kNextOffset)) {
            uint32_t size = sizeOf(r, b);
            if (size >= need && (best == QV_STATIC_MEM_NONE || size < bestSize)) {
                best = b;
                bestSize = size;
                // An exact fit is the smallest there can be, and later blocks of its size lose
                // the tie: the rest of the walk could not change the choice.
                if (size == need) {
                    break;
                }
            }
        }
        if (best == QV_STATIC_MEM_NONE) {
            continue;
        }
        uint32_t rest = bestSize - need;
        uint32_t used;
        uint32_t usedSize;
        if (rest > QV_STATIC_MEM_SPLIT_THRESHOLD) {
            // The free block keeps the lower part and its place in the list.
            wr(r, best, rest);
            setTag(r, best, rest);
            used = best + rest;
            usedSize = need;
        } else {
            unlink(r, best);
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
    bool mergedNext = false;
    uint32_t next = b + size;
    // The closing word of the region reads as an in-use size, so the last block never merges.
    if (isFree(r, next)) {
        uint32_t nextNext = rd(r, next + kNextOffset);
        uint32_t nextPrev = rd(r, next + kPrevOffset);
        size += sizeOf(r, next);
        wr(r, b, size);
        setTag(r, b, size);
        wr(r, b + kNextOffset, nextNext);
        wr(r, b + kPrevOffset, nextPrev);
        wr(r, nextPrev + kNextOffset, b);
        if (nextNext != QV_STATIC_MEM_NONE) {
            wr(r, nextNext + kPrevOffset, b);
        }
        mergedNext = true;
    }
    uint32_t prevTag = rd(r, b - kWord);
    if (prevTag != QV_STATIC_MEM_NONE && isFree(r, prevTag)) {
        uint32_t merged = sizeOf(r, prevTag) + size;
        wr(r, prevTag, merged);
        setTag(r, prevTag, merged);
        if (mergedNext) {
            unlink(r, b);
        }
        return;
    }
    if (!mergedNext) {
        uint32_t first = rd(r, kSentinel + kNextOffset);
        wr(r, b + kNextOffset, first);
        wr(r, b + kPrevOffset, kSentinel);
        if (first != QV_STATIC_MEM_NONE) {
            wr(r, first + kPrevOffset, b);
        }
        wr(r, kSentinel + kNextOffset, b);
    }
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
            rd(r, kSentinel + kPrevOffset) != QV_STATIC_MEM_NONE ||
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
        uint32_t listed = 0;
        uint32_t prev = kSentinel;
        for (uint32_t f = rd(r, kSentinel + kNextOffset); f != QV_STATIC_MEM_NONE;
             f = rd(r, f + kNextOffset)) {
            if (++listed > freeBlocks || f < kFirstBlock || f >= s - kWord || f % kWord != 0 ||
                !isFree(r, f) || sizeOf(r, f) > s - kWord - f ||
                rd(r, f + sizeOf(r, f) - kWord) != f || rd(r, f + kPrevOffset) != prev) {
                return QV_HEAP_BAD_FREE_LIST;
            }
            prev = f;
        }
        if (listed != freeBlocks) {
            return QV_HEAP_BAD_FREE_LIST;
        }
        if (r->liveCount != used) {
            return QV_HEAP_BAD_LIVE_COUNT;
        }
    }
    return QV_HEAP_OK;
}
