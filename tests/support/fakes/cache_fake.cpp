// Recording fake of the resource cache's slot and label operations that the player calls.
// Definitions are weak, so that a real function that has landed wins at link time.
// Replaced by the real resource cache (engine/intModuleSrc/qva_cache.cpp) when it lands.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qva_cache.h"

[[gnu::weak]] ResourceCache* qva_cacheCreate(EngineHandle* heap, ByteStream* timeline, const char* path, uint32_t kind,
                               uint8_t version, uint32_t fileLength, uint32_t, uint32_t inMemory,
                               const void*, uint32_t)
{
    fake_record(std::string("cacheCreate ") + (path != nullptr ? path : ""));
    auto* cache = static_cast<ResourceCache*>(qv_knlMalloc(heap, sizeof(ResourceCache)));
    auto* slot = static_cast<MovieSlot*>(qv_knlMalloc(heap, sizeof(MovieSlot)));
    if (cache == nullptr || slot == nullptr) {
        qv_knlFree(heap, cache);
        qv_knlFree(heap, slot);
        return nullptr;
    }
    std::memset(cache, 0, sizeof *cache);
    std::memset(slot, 0, sizeof *slot);
    cache->heap = heap;
    cache->slots = slot;
    cache->slotCount = 1;
    slot->timeline = timeline;
    slot->kind = kind;
    slot->version = version;
    slot->fileLength = fileLength;
    slot->sourceKind = inMemory;
    slot->useCount = 1;
    return cache;
}

[[gnu::weak]] void qva_cacheDestroy(ResourceCache* cache)
{
    fake_record("cacheDestroy");
    if (cache == nullptr) {
        return;
    }
    // The slot owns its timeline stream.
    qva_streamClose(cache->slots[0].timeline);
    qv_knlFree(cache->heap, cache->slots);
    qv_knlFree(cache->heap, cache);
}

[[gnu::weak]] uint8_t qva_cacheSlotVersion(ResourceCache* cache, uint32_t slot)
{
    return slot < cache->slotCount ? cache->slots[slot].version : 0;
}

[[gnu::weak]] MovieSlot* qva_cacheGetSlot(ResourceCache* cache, uint32_t slot)
{
    return slot < cache->slotCount ? &cache->slots[slot] : nullptr;
}

[[gnu::weak]] uint8_t qva_cacheLabelState(ResourceCache* cache, uint16_t, uint8_t slot)
{
    return slot < cache->slotCount ? cache->slots[slot].rootLabelState : 0;
}

[[gnu::weak]] void qva_cacheCompleteLabels(ResourceCache* cache, uint16_t, uint8_t slot)
{
    fake_record("completeLabels");
    if (slot < cache->slotCount) {
        cache->slots[slot].rootLabelState = QVA_LABELS_EMPTY;
    }
}

[[gnu::weak]] void qva_cacheReleaseQueued(ResourceCache*)
{
    fake_record("releaseQueued");
}
