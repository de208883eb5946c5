// Resolution of kernel objects: a record is recognised by its first 32-bit word.
#include "qv_knl_object.h"

#include <cstring>

EngineContext* qv_knlGetContext(const void* object)
{
    if (object == nullptr) {
        return nullptr;
    }
    uint32_t kind;
    // The kind tag is copied out with memcpy, so the read assumes nothing about the object's type
    // before the tag is checked.
    std::memcpy(&kind, object, sizeof kind);
    if (kind == QV_KNL_KIND_CONTEXT) {
        // A kind-0 record is returned as itself, with const cast away so callers get a mutable
        // context.
        return const_cast<EngineContext*>(static_cast<const EngineContext*>(object));
    }
    if (kind == QV_KNL_KIND_HANDLE) {
        return static_cast<const EngineHandle*>(object)->context;
    }
    return nullptr;
}

QvHostContext qv_knlGetHostContext(const void* object)
{
    EngineContext* context = qv_knlGetContext(object);
    // Goes through qv_knlGetContext, so a handle and its context give the same host word.
    return context != nullptr ? context->hostContext : nullptr;
}
