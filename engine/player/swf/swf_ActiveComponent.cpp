// The frame step: advances a running movie by one frame, draws it, hands the changed area to
// the host and re-arms the host's one-shot timer, so that the engine alone paces the frames.
#include "swf_ActiveComponent.h"

#include <cstring>

#include "qv_assert.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptLoads.h"
#include "swfPlayer.h"

namespace {

constexpr char kModule[] = "player/swf/swf_ActiveComponent";
constexpr int32_t kLineInputFailed = 1753;
constexpr int32_t kResultShowFrame = 1;
constexpr int32_t kResultEnd = 0;
constexpr int32_t kParseNoMemory = -11;
constexpr int32_t kParseUnplayable = -100;
constexpr int32_t kParseUnplayable2 = -110;
constexpr int32_t kCodeNoMemory = -11;
constexpr int32_t kCodeOther = -1;

#define SWF_PLAY_STOPS " Play\xb8\xa6 \xc1\xdf\xc1\xf6\xc7\xd5\xb4\xcf\xb4\xd9."
#define SWF_CACHE_SHORT "cache\xb0\xa1 \xba\xce\xc1\xb7\xc7\xd5\xb4\xcf\xb4\xd9"

}  // namespace

// Frame errors (CP949); each names the stage and says that play stops.
const char SWF_MSG_UPDATE_MOVIE_CLIP[] = SWF_CACHE_SHORT "(UpdateMovieClip)." SWF_PLAY_STOPS;
const char SWF_MSG_TAG_PARSING[] = SWF_CACHE_SHORT "(Tag Parsing)." SWF_PLAY_STOPS;
const char SWF_MSG_UNPLAYABLE[] =
    "\xc0\xe7\xbb\xfd\xc7\xd2 \xbc\xf6 \xbe\xf8\xb4\xc2 \xc4\xc1\xc5\xd9\xc3\xf7 \xc0\xd4\xb4\xcf\xb4\xd9." SWF_PLAY_STOPS;
const char SWF_MSG_UNKNOWN[] = "\xbe\xcb\xbc\xf6 \xbe\xf8\xb4\xc2 \xbf\xc0\xb7\xf9\xc0\xd4\xb4\xcf\xb4\xd9." SWF_PLAY_STOPS;
const char SWF_MSG_REMOVE_USELESS[] = SWF_CACHE_SHORT "(Remove Useless)." SWF_PLAY_STOPS;
const char SWF_MSG_SCRIPT[] = "ScriptProcess Error!" SWF_PLAY_STOPS;
const char SWF_MSG_MAKE_RENDERING[] = SWF_CACHE_SHORT "(MakeRendering)." SWF_PLAY_STOPS;
const char SWF_MSG_BUTTON_ACTIONS[] = "qv_actorPoolLoadEventButtonActions Error!" SWF_PLAY_STOPS;
const char SWF_MSG_DRAW[] = SWF_CACHE_SHORT "(Draw)." SWF_PLAY_STOPS;
const char SWF_MSG_FRAME_INFO[] = SWF_CACHE_SHORT "(partial frame info)." SWF_PLAY_STOPS;

namespace {

// Reports a frame error once and stops the player; nothing further runs in that step.
void fail(PlayerComponent* player, int32_t code, const char* text)
{
    qv_knlReportError(player->handle, code, text);
    swf_PlayerStop(player);
}

FrameRect toFrameRect(const Rect16& r)
{
    return FrameRect{r.x1, r.y1, static_cast<int16_t>(r.x2 - r.x1 + 1), static_cast<int16_t>(r.y2 - r.y1 + 1)};
}

// The last-frame check of a movie whose sound stream is still running: the host's stream
// play gets one call with every argument 0 and the last 1.
void lastFrameStreamCheck(ActorsPool* pool)
{
    if (pool->currentFrame == pool->frameCount && pool->streamSoundActive != 0) {
        qvwa_streamPlay(nullptr, nullptr, nullptr, 0, 0, 1);
        pool->streamSoundActive = 0;
    }
}

// Step 4: the tags of one frame. 1 to go on, 0 when the step ended (stopped or failed).
int32_t parseFrame(PlayerComponent* player)
{
    ActorsPool* pool = player->pool;
    player->parser->currentSlot = pool->rootSlot;
    bool rewound = false;
    for (;;) {
        int32_t result = qva_parserParseTag(player->parser, player->stream);
        if (result == kResultShowFrame) {
            pool->currentFrame += 1;
            lastFrameStreamCheck(pool);
            return 1;
        }
        if (result == kResultEnd) {
            if (player->loop == 0) {
                swf_PlayerStop(player);
                return 0;
            }
            if (qva_cacheLabelState(player->cache, QVA_ID_ROOT, pool->rootSlot) <= QVA_LABELS_BUILDING) {
                qva_cacheCompleteLabels(player->cache, QVA_ID_ROOT, pool->rootSlot);
            }
            qva_streamSeek(player->stream, 0, QVWA_SEEK_SET);
            // A whole pass without a ShowFrame (a movie with no frames) would rewind for
            // ever: it then stays as it is, like a one-frame movie.
            if (pool->frameCount == 1 || rewound) {
                pool->fullyParsed = 1;
                lastFrameStreamCheck(pool);
                return 1;
            }
            qva_actorsPoolRewind(pool, nullptr, 0);
            player->clipsChanged = 1;
            pool->currentFrame = 0;
            rewound = true;
            continue;
        }
        if (result < 0) {
            int32_t code = 0;
            const char* text = swf_ParseErrorReport(result, &code);
            fail(player, code, text);
            return 0;
        }
    }
}

// Step 11: the changed area to the host. 0 when memory ran out (the step then failed).
int32_t updateHost(PlayerComponent* player)
{
    ActorsPool* pool = player->pool;
    EngineHandle* handle = player->handle;
    uint32_t count = pool->fullRedraw != 0 ? 1 : pool->dirtyCount;
    if (count == 0) {
        return 1;
    }
    auto* update = static_cast<FrameUpdate*>(qv_knlMalloc(handle, sizeof(FrameUpdate)));
    auto* rects = update != nullptr ? static_cast<FrameRect*>(qv_knlMalloc(handle, count * sizeof(FrameRect)))
                                    : nullptr;
    if (rects == nullptr) {
        qv_knlFree(handle, update);
        fail(player, kCodeOther, SWF_MSG_FRAME_INFO);
        return 0;
    }
    std::memset(update, 0, sizeof *update);
    if (pool->fullRedraw != 0) {
        const FrameInfo& info = handle->displayFrame->info;
        rects[0] = FrameRect{info.x, info.y, info.w, info.h};
        update->x = info.x;
        update->y = info.y;
        update->w = info.w;
        update->h = info.h;
    } else {
        Rect16 box = pool->dirtyRects[0];
        for (uint32_t i = 0; i < count; ++i) {
            if (count > 1) {
                basic_types_rectUnionInto(&box, &pool->dirtyRects[i]);
            }
            rects[i] = toFrameRect(pool->dirtyRects[i]);
        }
        FrameRect b = toFrameRect(box);
        update->x = b.x;
        update->y = b.y;
        update->w = b.w;
        update->h = b.h;
    }
    update->rects = rects;
    update->count = static_cast<uint16_t>(count);
    update->frame = pool->currentFrame;
    qv_displayUpdate(handle, update);
    qv_knlFree(handle, rects);
    qv_knlFree(handle, update);
    return 1;
}

// Step 9b: drains the input queue. 1 to go on; 0 when the step ended.
int32_t drainInput(PlayerComponent* player, bool* drained)
{
    ActorsPool* pool = player->pool;
    PlayerEvent event;
    while (swf_EventQueueGet(&player->queue, &event) != 0) {
        *drained = true;
        if (event.kind >= SWF_QUEUE_POINTER_DOWN && event.kind <= SWF_QUEUE_POINTER_MOVE) {
            // The host reports every pen move as a plain move: between a press and its release
            // the pen drags, and buttons track that as a move with the pointer down.
            const uint32_t last = pool->lastPointerEvent.kind;
            if (event.kind == SWF_QUEUE_POINTER_MOVE &&
                (last == SWF_QUEUE_POINTER_DOWN || last == SWF_QUEUE_POINTER_DRAG)) {
                event.kind = SWF_QUEUE_POINTER_DRAG;
            }
            pool->lastPointerEvent = event;
            if (player->script != nullptr) {
                player->script->pointerDown =
                    event.kind == SWF_QUEUE_POINTER_DOWN || event.kind == SWF_QUEUE_POINTER_DRAG ? 1 : 0;
            }
        }
        qv_scriptHandleInputEvent(player->script, &event);
        int32_t handled = qva_actorsPoolHandleInput(pool, &event, player->script);
        if ((handled & SWF_RESULT_FAILED_BIT) != 0) {
            // Input handling failed: stop play and report it like the other frame errors.
            QV_ASSERT(kModule, kLineInputFailed);
            fail(player, kCodeOther, SWF_MSG_SCRIPT);
            return 0;
        }
        if (pool->cursorSet == 0 && (pool->mouseState & SWF_MOUSE_STATE_BITS) != 0) {
            qv_vgiSetMouseState(player->vgi, SWF_MOUSE_STATE_SET);
        }
        pool->cursorSet = 0;
        if (qv_scriptProcessRun(player->script, 1, 1) != 1) {
            fail(player, kCodeOther, SWF_MSG_SCRIPT);
            return 0;
        }
    }
    return 1;
}

}  // namespace

const char* swf_ParseErrorReport(int32_t result, int32_t* code)
{
    if (result == kParseNoMemory) {
        *code = kCodeNoMemory;
        return SWF_MSG_TAG_PARSING;
    }
    if (result == kParseUnplayable || result == kParseUnplayable2) {
        *code = result;
        return SWF_MSG_UNPLAYABLE;
    }
    *code = kCodeOther;
    return SWF_MSG_UNKNOWN;
}

uint32_t swf_NextDelay(uint32_t interval, uint32_t lastArmTick, uint32_t currentDelay, uint32_t t0,
                       uint32_t now)
{
    uint32_t lateness = 0;
    uint32_t due = lastArmTick + currentDelay;
    if (lastArmTick != 0 && t0 > due) {
        lateness = t0 - due;
    }
    uint32_t spent = now - t0;
    uint64_t used = static_cast<uint64_t>(lateness) + spent;
    if (used < interval) {
        return interval - static_cast<uint32_t>(used);
    }
    return 1;
}

void swf_PlayFrame(PlayerComponent* player, uint32_t, uint32_t)
{
    // A player that never started (or was stopped) has nothing to step.
    if (player == nullptr || player->playState != SWF_STATE_PLAYING || player->pool == nullptr ||
        player->parser == nullptr || player->script == nullptr) {
        return;
    }
    EngineHandle* handle = player->handle;
    ActorsPool* pool = player->pool;
    uint32_t t0 = qv_knlGetTickCount(handle);

    qv_scriptIssuePendingLoads(player->script, 1);
    if (qva_actorsPoolUpdateMovieClip(pool, nullptr) < 0) {
        fail(player, kCodeNoMemory, SWF_MSG_UPDATE_MOVIE_CLIP);
        return;
    }
    // A stopped root (stop(), gotoAndStop) stays on its frame; so does a fully parsed one.
    if (pool->fullyParsed == 0 && pool->rootStopped == 0 && parseFrame(player) == 0) {
        return;
    }
    if (player->clipsChanged != 0) {
        player->clipsChanged = 0;
        if (qva_actorsPoolClearKeepFlags(pool, nullptr) < 0) {
            fail(player, kCodeNoMemory, SWF_MSG_REMOVE_USELESS);
            return;
        }
    }
    bool normal = (pool->parseMode & QVA_PARSE_MODE_MASK) == QVA_PARSE_NORMAL;
    if (normal) {
        if ((pool->rootFlags & SWF_POOL_FIRST_FRAME_PENDING) != 0) {
            uint32_t clipEvent = SWF_CLIP_EVENT_LOAD;
            if ((qva_actorsPoolDispatchClipEvent(pool, &clipEvent) & SWF_RESULT_FAILED_BIT) != 0) {
                fail(player, kCodeOther, SWF_MSG_SCRIPT);
                return;
            }
        }
        if (pool->pendingLoadInit != 0) {
            pool->pendingLoadInit = 0;
            qv_scriptOnLoadInit(player->script, static_cast<ScriptObject*>(pool->rootLoaderOwner),
                                pool->pendingLoadInitTarget);
            pool->pendingLoadInitTarget = nullptr;
        }
        if (qv_scriptProcessRun(player->script, 1, 1) != 1) {
            fail(player, kCodeOther, SWF_MSG_SCRIPT);
            return;
        }
    }
    qva_actorsPoolFreeRemoved(pool);
    if (qva_actorsPoolDrawingMakeRendering(pool, nullptr, 0) < 0) {
        fail(player, kCodeNoMemory, SWF_MSG_MAKE_RENDERING);
        return;
    }
    if (normal) {
        if (pool->buttonsPending != 0) {
            if (qva_actorsPoolDrawingMakeRendering(pool, nullptr, 1) < 0) {
                fail(player, kCodeNoMemory, SWF_MSG_MAKE_RENDERING);
                return;
            }
            int32_t r = qv_actorPoolLoadEventButtonActions(pool, &pool->lastPointerEvent, player->script);
            if ((r & SWF_RESULT_FAILED_BIT) != 0) {
                fail(player, kCodeOther, SWF_MSG_BUTTON_ACTIONS);
                return;
            }
            pool->buttonsPending = 0;
        }
        bool drained = false;
        if (drainInput(player, &drained) == 0) {
            return;
        }
        if (drained && qva_actorsPoolDrawingMakeRendering(pool, nullptr, 0) < 0) {
            fail(player, kCodeNoMemory, SWF_MSG_DRAW);
            return;
        }
        qv_scriptFreeTimerList(player->script, nullptr);
    }
    if ((pool->dirtyCount != 0 || pool->fullRedraw != 0) && qva_actorsPoolDrawingDraw(pool, 1) < 0) {
        fail(player, kCodeNoMemory, SWF_MSG_DRAW);
        return;
    }
    if (updateHost(player) == 0) {
        return;
    }
    pool->dirtyCount = 0;
    pool->fullRedraw = 0;

    uint32_t now = qv_knlGetTickCount(handle);
    uint32_t delay = swf_NextDelay(player->frameInterval, player->lastArmTick, player->currentDelay, t0, now);
    player->timerId = static_cast<uint32_t>(
        qv_knlSetTimer(handle, 0, delay, reinterpret_cast<KnlFrameCallback>(&swf_PlayFrame), 0));
    player->currentDelay = delay;
    player->lastArmTick = qv_knlGetTickCount(handle);
    qva_cacheReleaseQueued(player->cache);
}
