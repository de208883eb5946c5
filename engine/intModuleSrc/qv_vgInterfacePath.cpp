// Player services: the dotted "_level0" path of a clip, built from the target-path writer of
// the drag and path services. A file of its own, so that a script engine tested without a
// display list can link its own stand-in for it.
//
// A VgI without a pool (a script engine made without a player) gets null.
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"

namespace {

constexpr const char* kLevel0 = "_level0";
constexpr uint32_t kLevel0Size = 8;   // "_level0" and its terminator

}  // namespace

char* qv_vgiLevel0Path(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    if (clip == nullptr) {
        auto* text = static_cast<char*>(qv_knlMalloc(pool->engine, kLevel0Size));
        if (text != nullptr) {
            std::memcpy(text, kLevel0, kLevel0Size);
        }
        return text;
    }
    const uint32_t size = qv_vgiTargetPathLength(pool, clip) + kLevel0Size;
    auto* text = static_cast<char*>(qv_knlMalloc(pool->engine, size));
    if (text == nullptr) {
        return nullptr;
    }
    std::memcpy(text, kLevel0, kLevel0Size);
    text[size - 1] = '\0';
    // The dot before the outermost name lands on the terminator of "_level0".
    qv_vgiWriteTargetPath(pool, clip, text, size);
    return text;
}
