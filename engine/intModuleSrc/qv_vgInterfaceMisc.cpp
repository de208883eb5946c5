// Player services: the quality byte and the display size, a text field's private definition
// copy, the RGB conversions, Object.registerClass, a clip's colour transform (Color objects)
// and its world matrix.
//
// A clip's transform is the timeline's until a script sets one: from then on its PropertyCache
// (script-owns-transform byte set) is what the drawing uses, and timeline moves no longer
// change it.
//
// A VgI without a pool (a script engine made without a player) gets each operation's
// nothing-done answer.
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_parserText.h"

namespace {

constexpr const char* kModule = "intModuleSrc/qv_vgInterface";
// The 565 value with every bit set; it converts to kWhiteRgb instead of the shifted result, which
// would leave the low bits of each channel at zero (0xF8FCF8).
constexpr uint32_t kWhite565 = 0xFFFF;
constexpr uint32_t kWhiteRgb = 0xFFFFFF;

// The clip's PropertyCache, or null when its handle has no data.
PropertyCache* propertyCacheOf(ActorsPool* pool, Actor* clip)
{
    // Handle 0 means the clip has never been given a PropertyCache; a non-zero handle whose data
    // the cache no longer holds also yields null.
    if (clip->propertyHandle == 0) {
        return nullptr;
    }
    return static_cast<PropertyCache*>(qva_cacheHandleData(pool->cache, clip->propertyHandle));
}

}  // namespace

// Without a pool the quality reads as 1.
uint8_t qv_vgiGetQuality(VgI* vgi)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    return vgi->pool->quality;
}

// Returns 0 and leaves both outputs untouched when there is no pool; otherwise both are always
// written.
int32_t qv_vgiGetDisplaySize(VgI* vgi, int32_t* width, int32_t* height)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    // A missing display frame still counts as success, with a 0 by 0 size; each dimension is read
    // as a signed 16-bit value.
    const FrameInfo* display = vgi->pool->display;
    *width = display != nullptr ? static_cast<int16_t>(display->w) : 0;
    *height = display != nullptr ? static_cast<int16_t>(display->h) : 0;
    return 1;
}

// Looks in order for a definition the field owns, then an existing private copy, and only then
// copies the shared character definition into a cache handle that the field keeps; null means no
// definition or a failed copy.
EditTextDefinition* qv_vgiGetEditTextCopy(VgI* vgi, Actor* textField)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    ResourceCache* cache = vgi->cache;
    if (textField == nullptr) {
        return nullptr;
    }
    if (textField->ownDefinition != 0) {
        return reinterpret_cast<EditTextDefinition*>(qva_actorsPoolEditDefinition(pool, textField));
    }
    // A copy made by an earlier call is reused, so each field copies its definition at most once.
    if (textField->hasPrivateCopy != 0 && textField->privateCopyHandle != 0) {
        return static_cast<EditTextDefinition*>(qva_cacheHandleData(cache, textField->privateCopyHandle));
    }
    // Character id 0 has no shared definition to copy.
    if (textField->characterId == 0) {
        return nullptr;
    }
    auto* def = static_cast<uint8_t*>(
        qva_cacheGetCharacter(cache, textField->characterId, textField->slot, pool->parser));
    if (def == nullptr) {
        return nullptr;
    }
    // The definition's record holds the fixed part and its strings; the copy takes all of it.
    const DefinitionHeader* header = qva_cacheDefinitionHeader(def);
    // A record too small to hold the header and the fixed EditTextDefinition part is refused.
    if (header == nullptr || header->totalSize < sizeof(DefinitionHeader) + sizeof(EditTextDefinition)) {
        return nullptr;
    }
    // The copy leaves out the header: its size is the record's total size minus the header's size.
    const uint32_t size = header->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader));
    // Handle 0 means the cache could not allocate the copy.
    const uint16_t h = qva_cacheAllocHandle(cache, size);
    void* copy = h != 0 ? qva_cacheHandleData(cache, h) : nullptr;
    // The allocation may have purged the definition: fetch it again.
    def = copy != nullptr ? static_cast<uint8_t*>(
                                qva_cacheGetCharacter(cache, textField->characterId, textField->slot, pool->parser))
                          : nullptr;
    // The refetched record must report the same total size that was measured, or the new handle is
    // freed and nothing is copied.
    if (def == nullptr || qva_cacheDefinitionHeader(def)->totalSize != header->totalSize) {
        if (h != 0) {
            qva_cacheFreeHandle(cache, h);
        }
        return nullptr;
    }
    std::memcpy(copy, def, size);
    // The handle now belongs to the field, and later calls return it through the private-copy
    // branch.
    textField->privateCopyHandle = h;
    textField->hasPrivateCopy = 1;
    return static_cast<EditTextDefinition*>(copy);
}

// Keeps the top 5, 6 and 5 bits of red, green and blue; for example 0xFF8040 gives 0xF800 | 0x400
// | 0x8 = 0xFC08.
uint16_t qv_vgiRgbToRgb565(uint32_t rgb)
{
    return static_cast<uint16_t>(((rgb & 0xFC00) >> 5) | ((rgb & 0xF80000) >> 8) | ((rgb & 0xF8) >> 3));
}

uint32_t qv_vgiRgb565ToRgb(uint16_t rgb565)
{
    const uint32_t v = rgb565;
    if (v == kWhite565) {
        return kWhiteRgb;
    }
    // The dropped low bits come back as zeros, so pure 565 green 0x07E0 becomes 0x00FC00.
    return ((v & 0x7E0) << 5) | ((v & 0xF800) << 8) | ((v & 0x1F) << 3);
}

// Drops any entry already registered under the name, then appends the constructor at the tail; a
// null constructor only unregisters; 0 is returned only when the allocation fails.
int32_t qv_vgiRegisterClass(VgI* vgi, const char* name, ScriptFunction* constructor)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    if (name == nullptr) {
        return 1;
    }
    RegisteredClass* previous = nullptr;
    // The loop stops at the first match, so each call removes at most one entry.
    for (RegisteredClass* r = pool->registeredClasses; r != nullptr; previous = r, r = r->next) {
        if (r->key == nullptr || std::strcmp(r->key, name) != 0) {
            continue;
        }
        if (previous != nullptr) {
            previous->next = r->next;
        } else {
            pool->registeredClasses = r->next;
        }
        // The old constructor's reference is given up only when the pool has a script context.
        if (r->classFunction != nullptr && script != nullptr) {
            qv_scriptValueUnref(script, static_cast<ScriptValue>(r->classFunction));
            qv_scriptReleaseValue(script, static_cast<ScriptValue>(r->classFunction));
        }
        qv_knlFree(pool->engine, r->key);
        qv_knlFree(pool->engine, r);
        break;
    }
    if (constructor == nullptr) {
        return 1;
    }
    const size_t n = std::strlen(name) + 1;
    auto* entry = static_cast<RegisteredClass*>(qv_knlMalloc(pool->engine, sizeof(RegisteredClass)));
    // A name whose length does not fit in 32 bits gets no key, and the call fails.
    auto* key = n <= UINT32_MAX ? static_cast<char*>(qv_knlMalloc(pool->engine, static_cast<uint32_t>(n))) : nullptr;
    if (entry == nullptr || key == nullptr) {
        qv_knlFree(pool->engine, entry);
        qv_knlFree(pool->engine, key);
        return 0;
    }
    std::memcpy(key, name, n);
    if (script != nullptr) {
        // The entry holds a reference on the constructor, which the removal path above gives up.
        qv_scriptValueRef(script, constructor);
    }
    entry->key = key;
    entry->classFunction = constructor;
    entry->next = nullptr;
    // Walking to the tail keeps the entries in registration order.
    RegisteredClass** tail = &pool->registeredClasses;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
    return 1;
}

// The root (null clip) reads its own colour transform, a script-owned clip reads its
// PropertyCache, and any other clip reads the timeline's colour transform.
int32_t qv_vgiGetColorTransform(VgI* vgi, Actor* clip, ColorXform* out)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    if (clip == nullptr) {
        *out = pool->rootProperties.cxform;
        return 1;
    }
    // A clip marked as script-owned must have cache data; if it has none, the call asserts and
    // fails.
    if (clip->scriptTransform != 0) {
        const PropertyCache* pc = propertyCacheOf(pool, clip);
        if (pc == nullptr) {
            QV_ASSERT(kModule, __LINE__);
            return 0;
        }
        *out = pc->cxform;
        return 1;
    }
    *out = clip->cxform;
    return 1;
}

// On the first script set a PropertyCache is allocated and seeded from the timeline matrix and
// colour transform, so the parts not being set keep their timeline values.
int32_t qv_vgiSetColorTransform(VgI* vgi, Actor* clip, const ColorXform* transform)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    if (clip == nullptr) {
        pool->rootScriptTransform = 1;
        pool->rootProperties.cxform = *transform;
        pool->rootFlags |= QVA_ACTOR_CXFORM;
        return 1;
    }
    if (clip->scriptTransform == 0) {
        const uint16_t h = qva_cacheAllocHandle(vgi->cache, sizeof(PropertyCache));
        auto* pc = h != 0 ? static_cast<PropertyCache*>(qva_cacheHandleData(vgi->cache, h)) : nullptr;
        if (pc == nullptr) {
            // The clip's old property handle is freed only once the new cache is usable, so a
            // failed allocation leaves the clip as it was.
            if (h != 0) {
                qva_cacheFreeHandle(vgi->cache, h);
            }
            return 0;
        }
        if (clip->propertyHandle != 0) {
            qva_cacheFreeHandle(vgi->cache, clip->propertyHandle);
        }
        clip->propertyHandle = h;
        clip->scriptTransform = 1;
        qva_actorsPoolBuildPropertyCache(pool, clip, pc, &clip->matrix, &clip->cxform);
    }
    PropertyCache* pc = propertyCacheOf(pool, clip);
    if (pc == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    pc->cxform = *transform;
    // The flag tells the drawing pass that the colour transform changed.
    clip->flags |= QVA_ACTOR_CXFORM;
    return 1;
}

// The drawing state is refreshed (transforms only) first, so worldMatrix is current; the root is
// reported as the identity matrix.
int32_t qv_vgiGetClipMatrix(VgI* vgi, Actor* clip, Matrix16* out)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    if (qva_actorsPoolDrawingUpdate(vgi->pool, clip, 1) < 0) {
        return 0;
    }
    if (clip == nullptr) {
        basic_types_matrixIdentity(out);
    } else {
        *out = clip->worldMatrix;
    }
    return 1;
}
