// The engine allocator: small-block classes in front of the static-memory heap, then a cache
// purge, then growth by a host block. In the malloc flavour it maps onto malloc/free.
#include "qv_knl_memory.h"

#include <cstdlib>
#include <cstring>

#include "qv_static_memory.h"

#if defined(QV_ENGINE_MALLOC_HEAP) && QV_ENGINE_MALLOC_HEAP
#include <malloc.h>
// In this flavour qv_knlMalloc and qv_knlFree skip the small-block classes and the static heap
// entirely, and the growth helper below is not compiled.
#define QV_KNL_USE_MALLOC 1
#else
#define QV_KNL_USE_MALLOC 0
#endif

namespace {

// Mask for rounding up to a 4-byte multiple: (size + 3) & ~3, so 13 becomes 16.
constexpr uint32_t kWordMask = 3;
// Free blocks hold a pointer-sized link, so qv_knlSmallBlockInit refuses any class smaller than
// this.
constexpr uint32_t kLinkSize = static_cast<uint32_t>(sizeof(uint8_t*));

// Links are copied byte-wise because blocks of a 28-byte class cannot all be pointer-aligned.
uint8_t* readLink(const uint8_t* block)
{
    uint8_t* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void writeLink(uint8_t* block, uint8_t* next)
{
    std::memcpy(block, &next, sizeof next);
}

// The class of a small request (at most the largest class size).
uint32_t smallClass(const SmallBlockHeap* heap, uint32_t size)
{
    // Picks the first class that fits, which relies on the ascending sizes that init enforces.
    // With 8/16/28, a 12-byte request gets class 1 (16 bytes). Callers must first check the size
    // against the largest class, because anything above size 2 also lands in class 2.
    return size <= heap->blockSize[0] ? 0 : (size <= heap->blockSize[1] ? 1 : 2);
}

// Counts the allocation for the failure hook; true when it must fail.
bool testRefuses(KnlAllocTest& t)
{
    // Every counted call advances the count. With failNth = 3 and sticky = 0, only the third call
    // fails. With sticky set, the third and every later call fail. failNth = 0 disables the hook.
    t.count++;
    if (t.failNth != 0 && (t.count == t.failNth || (t.sticky != 0 && t.count > t.failNth))) {
        t.failures++;
        return true;
    }
    return false;
}

bool overCap(const KnlAllocTest& t, uint64_t charge)
{
    // A capBytes of 0 means no cap.
    return t.capBytes != 0 && t.liveBytes + charge > t.capBytes;
}

void chargeLive(KnlAllocTest& t, uint64_t bytes)
{
    t.liveBytes += bytes;
    t.peakBytes = t.liveBytes > t.peakBytes ? t.liveBytes : t.peakBytes;
}

void uncharge(KnlAllocTest& t, uint64_t charge)
{
    // Clamps at zero instead of wrapping when more is uncharged than was counted.
    t.liveBytes = charge > t.liveBytes ? 0 : t.liveBytes - charge;
}

#if !QV_KNL_USE_MALLOC
// Asks the host for a block big enough for `size` and chains it as a new region.
bool grow(EngineContext* ctx, uint32_t size)
{
    // Asks for the word-rounded size plus room for the new region's bookkeeping, so size 100 asks
    // the host for 160 bytes.
    uint64_t bytes = ((static_cast<uint64_t>(size) + kWordMask) & ~static_cast<uint64_t>(kWordMask)) +
                     QV_KNL_GROWTH_SLACK;
    if (bytes > UINT32_MAX) {
        return false;
    }
    uint32_t granted = 0;
    void* block = qvwa_knlMalloc(ctx->hostContext, static_cast<uint32_t>(bytes), &granted);
    if (block == nullptr) {
        return false;
    }
    // A zero grant, or a block the static heap will not take as a region, goes straight back to
    // the host so nothing is held without being usable.
    if (granted == 0 || qv_staticMemAddRegion(ctx->staticHeap, block, granted, ctx->hostContext) == 0) {
        qvwa_knlFree(ctx->hostContext, block);
        return false;
    }
    return true;
}
#endif

}  // namespace

namespace {

// The allocator past the small-block classes (kept apart so that the small-block path stays a
// few instructions without a stack frame).
[[gnu::noinline]] void* allocLarge(EngineHandle* handle, EngineContext* ctx, uint32_t size)
{
    // The failure-hook counters; both flavours charge and check the cap through them.
    KnlAllocTest& t = ctx->allocTest;
    // A size taken from a file may be near 2^32: refuse what the heap's rounding or the
    // growth request cannot hold (both flavours, so they fail alike).
    if (static_cast<uint64_t>(size) + kWordMask + QV_KNL_GROWTH_SLACK > UINT32_MAX) {
        return nullptr;
    }
#if QV_KNL_USE_MALLOC
    (void)handle;
    // Asks for 1 byte when size is 0, so that a null result can only mean failure.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        return nullptr;
    }
    // Charges the real usable size, the same value freeLarge later uncharges with the same call.
    uint64_t charge = malloc_usable_size(p);
    if (overCap(t, charge)) {
        std::free(p);
        t.failures++;
        return nullptr;
    }
    chargeLive(t, charge);
    return p;
#else
    // The cap test uses the rounded request, but the charge below is the usable size the static
    // heap reports, which can be larger.
    uint64_t rounded = ((static_cast<uint64_t>(size) + kWordMask) & ~static_cast<uint64_t>(kWordMask));
    if (overCap(t, rounded)) {
        t.failures++;
        return nullptr;
    }
    uint32_t usable = 0;
    void* p = qv_staticMemAllocUsable(ctx->staticHeap, size, &usable);
    // Tries the static heap, then one cache purge and a retry, then host growth and a final retry.
    // Each step runs only when the previous one gave nothing.
    if (p == nullptr && handle->cachePurge != nullptr) {
        handle->cachePurge(handle->cachePurgeArg);
        p = qv_staticMemAllocUsable(ctx->staticHeap, size, &usable);
    }
    if (p == nullptr) {
        // When growth fails, null returns with nothing charged.
        if (!grow(ctx, size)) {
            return nullptr;
        }
        p = qv_staticMemAllocUsable(ctx->staticHeap, size, &usable);
    }
    if (p != nullptr) {
        chargeLive(t, usable);
    }
    return p;
#endif
}

[[gnu::noinline]] void freeLarge(EngineContext* ctx, void* address)
{
#if QV_KNL_USE_MALLOC
    uncharge(ctx->allocTest, malloc_usable_size(address));
    std::free(address);
#else
    // The usable size reported on free matches what allocLarge charged for this block.
    uncharge(ctx->allocTest, qv_staticMemFreeUsable(ctx->staticHeap, address));
#endif
}

}  // namespace

void* qv_knlMalloc(EngineHandle* handle, uint32_t size)
{
    // A null handle or context returns before the hook counts, so such calls never advance
    // failNth.
    if (handle == nullptr || handle->context == nullptr) {
        return nullptr;
    }
    EngineContext* ctx = handle->context;
    KnlAllocTest& t = ctx->allocTest;
    // A refused allocation returns at once, before any purge or growth.
    if (testRefuses(t)) {
        return nullptr;
    }
#if !QV_KNL_USE_MALLOC
    // Small requests first: a block from their class in a few instructions.
    SmallBlockHeap* small = ctx->smallBlocks;
    // The cap is tested against the largest class size, so under a tight cap a small request falls
    // through to allocLarge. An empty class list also falls through to the static heap; no larger
    // class is tried.
    if (small != nullptr && size <= small->blockSize[QV_SMALL_BLOCK_CLASSES - 1] &&
        !overCap(t, small->blockSize[QV_SMALL_BLOCK_CLASSES - 1])) {
        uint32_t cls = smallClass(small, size);
        uint8_t* block = small->freeHead[cls];
        if (block != nullptr) {
            small->freeHead[cls] = readLink(block);
            // Charges the class size, not the request, so a 5-byte request from the 8-byte class
            // adds 8 to liveBytes.
            chargeLive(t, small->blockSize[cls]);
            return block;
        }
    }
#endif
    return allocLarge(handle, ctx, size);
}

void qv_knlFree(EngineHandle* handle, void* address)
{
    if (address == nullptr || handle == nullptr || handle->context == nullptr) {
        return;
    }
    EngineContext* ctx = handle->context;
#if !QV_KNL_USE_MALLOC
    SmallBlockHeap* small = ctx->smallBlocks;
    uint8_t* p = static_cast<uint8_t*>(address);
    // Ownership is decided by address range alone; the areas sit inside one allocation, so no
    // other live block overlaps them.
    if (small != nullptr && p >= small->lowest && p <= small->highest) {
        // The areas are consecutive in class order, so comparing against the next area's start is
        // enough to find the class.
        uint32_t cls = p < small->areaStart[1] ? 0 : (p < small->areaStart[2] ? 1 : 2);
        uncharge(ctx->allocTest, small->blockSize[cls]);
        // Pushes the block on the front of its list, so the next request of this class reuses it
        // first.
        writeLink(p, small->freeHead[cls]);
        small->freeHead[cls] = p;
        return;
    }
#endif
    freeLarge(ctx, address);
}

SmallBlockHeap* qv_knlSmallBlockInit(EngineContext* context, uint32_t size1, uint32_t size2,
                                     uint32_t size3, uint32_t count1, uint32_t count2,
                                     uint32_t count3)
{
    if (context == nullptr) {
        return nullptr;
    }
    const uint32_t sizes[QV_SMALL_BLOCK_CLASSES] = {size1, size2, size3};
    const uint32_t counts[QV_SMALL_BLOCK_CLASSES] = {count1, count2, count3};
    uint64_t total = sizeof(SmallBlockHeap);
    for (uint32_t i = 0; i < QV_SMALL_BLOCK_CLASSES; ++i) {
        // A free block holds its link; the class choice compares against ascending sizes.
        if (sizes[i] < kLinkSize || counts[i] == 0 || (i > 0 && sizes[i] < sizes[i - 1])) {
            return nullptr;
        }
        // Sums the record plus size × count per class in 64 bits, so 8×100 + 16×100 + 28×100 adds
        // 5200 bytes.
        total += static_cast<uint64_t>(sizes[i]) * counts[i];
    }
    if (total > UINT32_MAX) {
        return nullptr;
    }
    SmallBlockHeap* heap =
        static_cast<SmallBlockHeap*>(qv_knlMalloc(context->handle, static_cast<uint32_t>(total)));
    if (heap == nullptr) {
        return nullptr;
    }
    uint8_t* area = reinterpret_cast<uint8_t*>(heap) + sizeof(SmallBlockHeap);
    for (uint32_t i = 0; i < QV_SMALL_BLOCK_CLASSES; ++i) {
        heap->blockSize[i] = sizes[i];
        heap->blockCount[i] = counts[i];
        heap->areaSize[i] = sizes[i] * counts[i];
        heap->areaStart[i] = area;
        heap->freeHead[i] = area;
        // Links block k to block k + 1 and the last to null, so blocks come out in ascending
        // address order.
        for (uint32_t k = 0; k + 1 < counts[i]; ++k) {
            writeLink(area + k * sizes[i], area + (k + 1) * sizes[i]);
        }
        writeLink(area + (counts[i] - 1) * sizes[i], nullptr);
        area += heap->areaSize[i];
    }
    // lowest and highest span all three areas; this is the range qv_knlFree and
    // qv_knlSmallBlockContains test.
    heap->lowest = heap->areaStart[0];
    heap->highest = area - 1;
    return heap;
}

void* qv_knlSmallBlockAlloc(SmallBlockHeap* heap, uint32_t* size)
{
    // Unlike the path in qv_knlMalloc, this one neither counts for the failure hook nor charges
    // liveBytes.
    if (heap == nullptr || size == nullptr || *size > heap->blockSize[QV_SMALL_BLOCK_CLASSES - 1]) {
        return nullptr;
    }
    uint32_t cls = smallClass(heap, *size);
    uint8_t* block = heap->freeHead[cls];
    if (block == nullptr) {
        return nullptr;
    }
    heap->freeHead[cls] = readLink(block);
    *size = heap->blockSize[cls];
    return block;
}

void qv_knlSmallBlockFree(SmallBlockHeap* heap, void* block)
{
    if (heap == nullptr || block == nullptr) {
        return;
    }
    uint8_t* p = static_cast<uint8_t*>(block);
    // Uses the same address-based class choice as qv_knlFree.
    uint32_t cls = p < heap->areaStart[1] ? 0 : (p < heap->areaStart[2] ? 1 : 2);
    writeLink(p, heap->freeHead[cls]);
    heap->freeHead[cls] = p;
}

void qv_knlSmallBlockRelease(EngineContext* context)
{
    if (context != nullptr && context->smallBlocks != nullptr) {
        qv_knlFree(context->handle, context->smallBlocks);
    }
}

int32_t qv_knlSmallBlockContains(const SmallBlockHeap* heap, const void* address)
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    return heap != nullptr && p >= heap->lowest && p <= heap->highest ? 1 : 0;
}

uint32_t qv_knlSmallBlockFreeCount(const SmallBlockHeap* heap, uint32_t classIndex)
{
    if (heap == nullptr || classIndex >= QV_SMALL_BLOCK_CLASSES) {
        return 0;
    }
    uint32_t n = 0;
    // Stops once n passes blockCount, so a cyclic list yields blockCount + 1 instead of looping
    // forever.
    for (const uint8_t* b = heap->freeHead[classIndex]; b != nullptr && n <= heap->blockCount[classIndex];
         b = readLink(b)) {
        ++n;
    }
    return n;
}

int32_t qv_knlSmallBlockCheck(const SmallBlockHeap* heap)
{
    if (heap == nullptr) {
        return QV_HEAP_OK;
    }
    for (uint32_t i = 0; i < QV_SMALL_BLOCK_CLASSES; ++i) {
        uint32_t n = 0;
        for (const uint8_t* b = heap->freeHead[i]; b != nullptr; b = readLink(b)) {
            // A count past blockCount means a cycle. Each entry must also lie in its own area at a
            // multiple of the class size: with size 28, offsets 0 and 56 pass and 30 fails.
            if (++n > heap->blockCount[i] || b < heap->areaStart[i] ||
                b >= heap->areaStart[i] + heap->areaSize[i] ||
                static_cast<uint32_t>(b - heap->areaStart[i]) % heap->blockSize[i] != 0) {
                return QV_HEAP_BAD_SMALL_BLOCKS;
            }
        }
    }
    return QV_HEAP_OK;
}

int32_t qv_knlHeapCheck(const EngineHandle* handle)
{
    if (handle == nullptr || handle->context == nullptr) {
        return QV_HEAP_OK;
    }
    // The small-block lists are checked first; an error there returns before the static regions
    // are walked.
    int32_t r = qv_knlSmallBlockCheck(handle->context->smallBlocks);
    if (r != QV_HEAP_OK) {
        return r;
    }
    return qv_staticMemCheck(handle->context->staticHeap);
}
