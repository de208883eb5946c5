// Recording fake of the display list operations that the player and its frame step call.
// Definitions are weak, so that a real function that has landed wins at link time.
// Replaced by the real actors pool (engine/intModuleSrc/qva_actorsPool*.cpp) when it lands.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "swf_neighbours.h"

namespace {
// The number of rectangles the pool's dirty list holds, taken from the array's size so it follows
// any change to the array.
constexpr uint32_t kDirtyCapacity = sizeof(ActorsPool::dirtyRects) / sizeof(Rect16);
constexpr uint32_t kInitialMouseState = 17;
constexpr uint32_t kShowAll = 1;
}

// A test sets failPoolCreate to get the null result before any allocation or log entry other than
// the record. The pool is zeroed, so its sound lists, registered classes and dirty count start
// empty. It starts with a full redraw pending and the first-frame flag set, which the first clip
// event dispatch clears.
[[gnu::weak]] ActorsPool* qva_actorsPoolCreate(EngineHandle* handle, ResourceCache* cache, ByteStream* stream,
                                 FrameInfo* display)
{
    fake_record("poolCreate");
    if (fake_state().failPoolCreate) {
        return nullptr;
    }
    // The pool comes from the engine heap given here, and destroy frees it through pool->engine,
    // so that field must stay set.
    auto* pool = static_cast<ActorsPool*>(qv_knlMalloc(handle, sizeof(ActorsPool)));
    if (pool == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void*>(pool), 0, sizeof *pool);
    pool->engine = handle;
    pool->cache = cache;
    pool->movieStream = stream;
    pool->display = display;
    pool->fullRedraw = 1;
    pool->rootFlags = SWF_POOL_FIRST_FRAME_PENDING;
    pool->mouseState = kInitialMouseState;
    pool->scaleMode = kShowAll;
    basic_types_matrixIdentity(&pool->fitMatrix);
    return pool;
}

// Only the pool block itself is freed; pool must not be null, since its engine field is read.
[[gnu::weak]] void qva_actorsPoolDestroy(ActorsPool* pool)
{
    fake_record("poolDestroy");
    qv_knlFree(pool->engine, pool);
}

[[gnu::weak]] void qva_actorsPoolFreeRegisteredClasses(ActorsPool*)
{
    fake_record("freeRegisteredClasses");
}

[[gnu::weak]] int32_t qva_actorsPoolUpdateMovieClip(ActorsPool*, Actor*)
{
    fake_record("updateMovieClip");
    return fake_state().updateMovieClipResult;
}

[[gnu::weak]] int32_t qva_actorsPoolRewind(ActorsPool*, Actor*, uint32_t frame)
{
    fake_record("rewind " + std::to_string(frame));
    return 0;
}

[[gnu::weak]] int32_t qva_actorsPoolClearKeepFlags(ActorsPool*, Actor*)
{
    fake_record("clearKeepFlags");
    return fake_state().clearKeepFlagsResult;
}

[[gnu::weak]] int32_t qva_actorsPoolDispatchClipEvent(ActorsPool* pool, uint32_t* eventRecord)
{
    fake_record("dispatchClipEvent " + std::to_string(*eventRecord));
    // Clearing the flag here lets tests see the first-frame state end after the first dispatch, as
    // the frame step expects.
    pool->rootFlags &= ~SWF_POOL_FIRST_FRAME_PENDING;
    return fake_state().dispatchClipEventResult;
}

[[gnu::weak]] void qva_actorsPoolFreeRemoved(ActorsPool*)
{
    fake_record("freeRemoved");
}

// Each call advances the test clock, when one is set, by drawCostMs. It then turns the queued
// nextDirty values into rectangles, four values each, in order. For example, ten values give two
// rectangles, and the last two values are dropped when the queue is cleared.
[[gnu::weak]] int32_t qva_actorsPoolDrawingMakeRendering(ActorsPool* pool, Actor*, int32_t flag)
{
    fake_record("makeRendering " + std::to_string(flag));
    FakeEngineState& s = fake_state();
    if (s.clock != nullptr) {
        *s.clock += s.drawCostMs;
    }
    size_t n = s.nextDirty.size() / 4;
    // A longer queue is cut to what dirtyRects holds, so the uint8_t count below never exceeds the
    // array.
    if (n > kDirtyCapacity) {
        n = kDirtyCapacity;
    }
    for (size_t i = 0; i < n; ++i) {
        pool->dirtyRects[i] = Rect16{s.nextDirty[4 * i], s.nextDirty[4 * i + 1], s.nextDirty[4 * i + 2],
                                     s.nextDirty[4 * i + 3]};
    }
    // With fewer than four values queued, the old dirty count stays and the values remain queued
    // for the next call.
    if (n != 0) {
        pool->dirtyCount = static_cast<uint8_t>(n);
        s.nextDirty.clear();
    }
    return s.makeRenderingResult;
}

[[gnu::weak]] int32_t qv_actorPoolLoadEventButtonActions(ActorsPool*, PlayerEvent*, ScriptEngineContext*)
{
    fake_record("buttonActions");
    return fake_state().buttonActionsResult;
}

[[gnu::weak]] int32_t qva_actorsPoolHandleInput(ActorsPool*, PlayerEvent* event, ScriptEngineContext*)
{
    fake_record("handleInput " + std::to_string(event->kind));
    return fake_state().handleInputResult;
}

[[gnu::weak]] int32_t qva_actorsPoolDrawingDraw(ActorsPool*, int32_t)
{
    fake_record("draw");
    return fake_state().drawResult;
}

[[gnu::weak]] void qva_actorsPoolFitStage(ActorsPool*)
{
    fake_record("fitStage");
}

[[gnu::weak]] void qva_actorsPoolMarkChanged(ActorsPool*, Actor*)
{
    fake_record("markChanged");
}

[[gnu::weak]] SoundInstance* qva_actorsPoolFindSoundByInstance(ActorsPool* pool, uint16_t instance)
{
    fake_record("findSound " + std::to_string(instance));
    // Walks the pool's sound list and returns the first entry with this instance, or null when
    // none has it.
    for (SoundInstance* s = pool->sounds; s != nullptr; s = s->next) {
        if (s->instance == instance) {
            return s;
        }
    }
    return nullptr;
}

[[gnu::weak]] SoundInstance* qva_actorsPoolFindStreamByInstance(ActorsPool* pool, uint16_t instance)
{
    fake_record("findStream " + std::to_string(instance));
    // Same search as findSound, but over the streamed sounds list.
    for (SoundInstance* s = pool->streamSounds; s != nullptr; s = s->next) {
        if (s->instance == instance) {
            return s;
        }
    }
    return nullptr;
}

[[gnu::weak]] void qva_actorsPoolFocusCommand(ActorsPool*, int32_t command)
{
    fake_record("focusCommand " + std::to_string(command));
}

[[gnu::weak]] void qva_actorsPoolSetFocus(ActorsPool*, Actor*)
{
    fake_record("setFocus");
}
