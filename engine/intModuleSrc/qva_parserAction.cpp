// DoAction and DoInitAction tags: the bytecode is not copied; the block's file position and
// length are queued with the script engine, which reads them from the movie's stream later.
#include "qva_parserAction.h"

#include "qv_scriptActions.h"
#include "qv_scriptEngine.h"
#include "qva_actorsPool.h"
#include "qva_stream.h"

namespace {

constexpr int32_t kNoMemory = -11;
constexpr uint32_t kInitHeaderBytes = 2;
constexpr uint32_t kActionEndBytes = 1;

// The clip whose timeline is parsed (none for the root) and its movie slot.
Actor* ownerOf(ParseContext* context, uint8_t* slot)
{
    ActorsPool* pool = context->pool;
    Actor* owner = pool != nullptr ? pool->currentParent : nullptr;
    *slot = owner != nullptr ? owner->slot : (pool != nullptr ? pool->rootSlot : context->currentSlot);
    return owner;
}

int32_t queueBlock(ParseContext* context, ByteStream* stream, uint32_t length, int32_t mode)
{
    auto* engine = static_cast<ScriptEngineContext*>(context->script);
    if (engine == nullptr) {
        return 0;
    }
    uint8_t slot = 0;
    Actor* owner = ownerOf(context, &slot);
    uint32_t start = static_cast<uint32_t>(qva_streamTell(stream)) + stream->fileOrigin;
    qva_streamSeek(stream, static_cast<int32_t>(length), 1);
    return qv_scriptQueueActionBlock(engine, length, 1, owner, mode, 0, 0, start, slot,
                                     stream->codeSource) ? 0 : kNoMemory;
}

}  // namespace

int32_t qva_parserDoAction(ParseContext* context, ByteStream* stream, const TagCall* tag)
{
    if (context->skipActions) {
        return 0;
    }
    return queueBlock(context, stream, tag->length, 1);
}

int32_t qva_parserDoActionOnly(ParseContext* context, ByteStream* stream, const TagCall* tag)
{
    auto* engine = static_cast<ScriptEngineContext*>(context->script);
    if (context->skipActions || engine == nullptr) {
        return 0;
    }
    // The first block reached while an action runs goes right above it; later ones follow it.
    if (!engine->nestedFrameActions) {
        if (queueBlock(context, stream, tag->length, 2) == 0) {
            engine->nestedFrameActions = 1;
        }
    } else {
        queueBlock(context, stream, tag->length, 0);
    }
    return 0;
}

int32_t qva_parserDoInitAction(ParseContext* context, ByteStream* stream, const TagCall* tag)
{
    auto* engine = static_cast<ScriptEngineContext*>(context->script);
    if (context->skipActions || engine == nullptr || tag->length < kInitHeaderBytes + kActionEndBytes) {
        return 0;
    }
    uint16_t spriteId = qva_streamReadU16(stream);
    uint8_t slot = 0;
    Actor* owner = ownerOf(context, &slot);
    if (qva_cacheFindInitAction(context->cache, context->currentSlot, spriteId) != nullptr) {
        return 1;
    }
    if (qva_cacheAddInitAction(context->cache, context->currentSlot, spriteId) == nullptr) {
        return kNoMemory;
    }
    uint32_t length = tag->length - kInitHeaderBytes - kActionEndBytes;
    uint32_t start = static_cast<uint32_t>(qva_streamTell(stream)) + stream->fileOrigin;
    qva_streamSeek(stream, static_cast<int32_t>(length + kActionEndBytes), 1);
    return qv_scriptQueueInitActionBlock(engine, length, 1, owner, start) ? 0 : kNoMemory;
}
