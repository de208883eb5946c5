// Clip event handlers: a queued clip event (a context with a target clip and an event kind but
// no code) becomes a call of the clip's handler function of that event's name, or runs the
// class constructor registered for the clip's symbol. Compiled onClipEvent blocks do not come
// here; they are queued as ordinary action blocks.
#include "qv_scriptClipEvents.h"

#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"

const char* const ClipEventNames[kClipEventNameCount] = {
    "onData",     "onDragOut",   "onDragOver",  "onEnterFrame", "onKeyDown",        "onKeyUp",    "onKillFocus",
    "onLoad",     "onMouseDown", "onMouseMove", "onMouseUp",    "onPress",          "onRelease",  "onReleaseOutside",
    "onRollOut",  "onRollOver",  "onSetFocus",  "onUnload",     "onChanged",        "onScroller",
};

namespace {

constexpr uint8_t kSwfVersionTimelineRule = 6;
constexpr uint32_t kTypeSprite = QVA_CHAR_SPRITE;
constexpr uint32_t kTypeButton = QVA_CHAR_BUTTON;
constexpr uint32_t kTypeButton2 = QVA_CHAR_BUTTON2;
constexpr uint32_t kTypeEditText = QVA_CHAR_EDIT_TEXT;

ActorsPool* poolOf(ScriptEngineContext* engine)
{
    return engine->vgi != nullptr ? engine->vgi->pool : nullptr;
}

// The export name of a clip's symbol in its movie, or null.
const char* exportNameOf(ScriptEngineContext* engine, Actor* clip)
{
    ActorsPool* pool = poolOf(engine);
    if (clip == nullptr || pool == nullptr || pool->cache == nullptr || clip->characterId == 0) {
        return nullptr;
    }
    return qva_cacheExportName(pool->cache, clip->characterId, clip->slot);
}

uint8_t versionOfClip(ScriptEngineContext* engine, Actor* clip)
{
    ActorsPool* pool = poolOf(engine);
    if (pool == nullptr || pool->cache == nullptr) {
        return engine->baseContext.swfVersion;
    }
    return qva_cacheSlotVersion(pool->cache, clip != nullptr ? clip->slot : pool->rootSlot);
}

// kind -2: the registered class constructor of an exported sprite.
void construct(ScriptEngineContext* engine, Actor* clip, uint32_t type)
{
    ActorsPool* pool = poolOf(engine);
    const char* name = type == kTypeSprite ? exportNameOf(engine, clip) : nullptr;
    if (name == nullptr) {
        return;
    }
    if (clip->classFunction != nullptr) {
        qva_actorsPoolConstructClip(pool, clip, name, clip->classFunction, 0);
        return;
    }
    void* found = qva_actorsPoolFindRegisteredClass(pool, name);
    clip->classFunction = found;
    if (found != nullptr) {
        qva_actorsPoolConstructClip(pool, clip, name, found, 1);
    }
}

}  // namespace

int qv_scriptInvokeClipEvent(ScriptEngineContext* engine, ActionContext* context)
{
    if (engine == nullptr || context == nullptr) {
        return 0;
    }
    Actor* clip = context->eventClip != nullptr ? context->eventClip : context->target;
    int32_t kind = context->clipEventKind;
    if (!qv_scriptIsClipCurrent(clip)) {
        return 0;
    }
    // Key events go only to the actor that holds the keyboard focus.
    const char* keyText = nullptr;
    if (kind == QVA_KIND_ON_KEY_DOWN || kind == QVA_KIND_ON_KEY_UP) {
        ActorsPool* pool = poolOf(engine);
        if (clip == nullptr || pool == nullptr || pool->focusActor != clip) {
            return 0;
        }
        keyText = static_cast<const char*>(context->keyRecord);
    }
    uint32_t type = kTypeSprite;
    if (clip != nullptr && engine->vgi != nullptr) {
        qv_vgiGetClipKind(engine->vgi, clip, &type);
    }
    if (kind == QVA_KIND_NONE) {
        return 1;
    }
    if (kind == QVA_KIND_CONSTRUCTOR) {
        if (clip != nullptr) {
            construct(engine, clip, type);
        }
        return 1;
    }
    if (kind < 0 || kind >= static_cast<int32_t>(kClipEventNameCount)) {
        return 1;
    }
    if (kind == QVA_KIND_ON_LOAD && clip != nullptr && clip->classFunction == nullptr) {
        // An exported symbol runs onLoad only when a class is registered under its name.
        const char* name = exportNameOf(engine, clip);
        if (name != nullptr) {
            clip->classFunction = qva_actorsPoolFindRegisteredClass(poolOf(engine), name);
            if (clip->classFunction == nullptr) {
                return 1;
            }
        }
    }
    const char* name = ClipEventNames[kind];
    PropertySlot* slot = nullptr;
    if (type == kTypeSprite) {
        slot = qv_scriptFindClipMember(engine, clip, name);
    } else if ((type == kTypeButton || type == kTypeButton2 || type == kTypeEditText) && clip != nullptr &&
               clip->scriptObject != nullptr) {
        slot = qv_scriptFindMember(engine, clip->scriptObject, name);
    }
    if (slot == nullptr || qv_scriptValueType(engine, slot->value) != VT_FUNCTION) {
        return 1;
    }
    auto* function = static_cast<ScriptFunction*>(slot->value);
    ScriptObject* self = qv_scriptGetClipObject(engine, clip);
    if (self == nullptr) {
        return 1;
    }

    // The context becomes a clip-event handler call of the function.
    uint8_t version = versionOfClip(engine, clip);
    context->swfVersion = version;
    if (!context->localsMade) {
        if (!vhashtable_Init(engine->allocCtx, &context->locals)) {
            return 0;
        }
        context->locals.swfVersion = version;
        context->localsMade = 1;
    }
    context->pc = 0;
    context->length = function->bodySize;
    context->blockStart = function->codePosition;
    context->kind = kActionKindClipMethod;
    if (function->constantPool != nullptr) {
        context->constantPool = function->constantPool;
        context->constantPoolCount = function->constantCount;
        reinterpret_cast<uint32_t*>(function->constantPool)[-2] += 1;
    }
    context->registerCount = 0;
    context->function = function;

    // The target: the clip itself in SWF 5; later, the timeline the function was defined in when
    // that still resolves.
    Actor* target = clip;
    if (version >= kSwfVersionTimelineRule && function->targetPath != nullptr) {
        Actor* resolved = nullptr;
        if (qv_scriptResolveTargetClip(engine, function->targetPath, &resolved)) {
            target = resolved;
        }
    }
    if (version >= kSwfVersionTimelineRule) {
        function->targetClip = target;
    }
    context->target = target;
    context->registeredClip = target;

    qv_scriptObjectRef(engine, self);
    context->thisValue = self;
    char* argument = nullptr;
    if (keyText != nullptr && keyText[0] != '\0') {
        argument = qv_scriptStrDup(engine->allocCtx, keyText);
        if (argument == nullptr) {
            qv_scriptObjectUnref(engine, self);
            context->thisValue = nullptr;
            return 0;
        }
    }
    ScriptValue args[1] = {argument};
    int ok = qv_scriptSetupActivation(engine, kActionKindClipMethod, function, self, clip, argument != nullptr ? 1 : 0,
                                      args, context);
    qv_knlFree(engine->allocCtx, argument);
    if (!ok) {
        qv_scriptObjectUnref(engine, self);
        context->thisValue = nullptr;
        return 0;
    }
    return 1;
}
