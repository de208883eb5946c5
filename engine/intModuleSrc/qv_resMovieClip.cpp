// Movie-clip timeline stepping over the tag parser.
//
// A clip's frame is parsed from its sprite stream (or the movie's root stream for 0xC000)
// in the pool's parse mode: normal play, replay while seeking (definitions only), skip, or
// actions only. The clip's saved stream position says where its next frame begins.
#include "qv_resMovieClip.h"

#include <cstring>

#include "qv_assert.h"
#include "qv_scriptActions.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parser.h"

namespace {

// Module name passed with each assertion below, together with the line number.
constexpr const char* kModule = "intModuleSrc/qv_resMovieClip";

// Results of qva_parserParseTag that end a frame; any other non-negative result means one more tag
// of the same frame was parsed and the loop goes on.
enum : int32_t {
    kTagEnd = 0,
    kTagShowFrame = 1,
};

// Looks the definition up in the cache by the clip's character id and slot; the advance loop calls
// it again after every parsed tag and takes the stream from the fresh result.
SpriteDefinition* definitionOf(ActorsPool* pool, Actor* clip)
{
    return static_cast<SpriteDefinition*>(qva_cacheGetCharacter(pool->cache, clip->characterId, clip->slot, pool->parser));
}

// Positions are stored unsigned but the seek takes a signed 32-bit offset, so a value above
// INT32_MAX is clamped rather than turned negative; e.g. 0x80000005 becomes 0x7FFFFFFF.
void seekStream(ByteStream* s, uint32_t position)
{
    if (position > INT32_MAX) {
        position = INT32_MAX;
    }
    qva_streamSeek(s, static_cast<int32_t>(position), QVWA_SEEK_SET);
}

// Advance passes flag 1 before parsing a frame and 0 once the frame is done; the root timeline is
// never pinned.
void pin(ActorsPool* pool, Actor* clip, uint16_t flag)
{
    if (clip->characterId != QVA_ID_ROOT) {
        qva_cachePinCharacter(pool->cache, clip->characterId, clip->slot, flag);
    }
}

// A clip into which a MovieClipLoader loaded a movie reports onLoadInit once, after the
// advance that ran its first frame.
void queueLoadInit(ActorsPool* pool, Actor* clip)
{
    if (clip->loadInitPending != 1) {
        return;
    }
    // Cleared before queuing, so the report happens once even when no parser exists and nothing is
    // queued.
    clip->loadInitPending = 0;
    if (pool->parser != nullptr) {
        qv_scriptQueueLoadInit(static_cast<ScriptEngineContext*>(pool->parser->script), clip);
    }
}

// Replaces only the bits under QVA_PARSE_MODE_MASK, so flags OR-ed in earlier, outside the mask,
// survive the switch.
void setLow(ActorsPool* pool, uint8_t low)
{
    pool->parseMode = static_cast<uint8_t>((pool->parseMode & ~QVA_PARSE_MODE_MASK) | low);
}

}  // namespace

// Runs one frame: an optional load or enterFrame event, then tags from the clip's saved stream
// position up to the next ShowFrame or End tag, then saves where the following frame begins.
int32_t qv_resMovieClipAdvance(ActorsPool* pool, Actor* sprite, int32_t sendEvents)
{
    if (pool == nullptr || sprite == nullptr) {
        return QVA_ERR_OTHER;
    }
    // Events go out only in normal play (parse mode 0), when asked for, and not for internal
    // actors; a clip flagged as on its first frame gets load, any other enterFrame.
    if (pool->parseMode == 0 && sendEvents != 0 && (sprite->flags & QVA_ACTOR_INTERNAL) == 0) {
        PlayerEvent event;
        std::memset(&event, 0, sizeof event);
        event.kind = (sprite->flags & QVA_ACTOR_FIRST_FRAME) != 0 ? QVA_EVENT_LOAD : QVA_EVENT_ENTER_FRAME;
        if (qva_actorsPoolSendClipEvent(sprite, pool, &event, 1) < 0) {
            return QVA_ERR_MEMORY;
        }
    }
    // Character id 0 has no timeline; the event above has still been sent.
    if (sprite->characterId == 0) {
        return 0;
    }
    // Only normal play honours the stopped flag; a non-zero parse mode, as set by GotoFrame and
    // CallFrame, still steps the clip.
    if (sprite->stopped != 0 && pool->parseMode == 0) {
        queueLoadInit(pool, sprite);
        return 0;
    }
    SpriteDefinition* def = definitionOf(pool, sprite);
    if (def == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    uint32_t frames = def->frameCount;
    if (frames == 0 || def->stream == nullptr) {
        return 0;
    }
    pin(pool, sprite, 1);
    bool looped = false;
    ByteStream* s = def->stream;
    // currentFrame counts parsed frames from 1. Past the last one the clip wraps: with 3 frames
    // and currentFrame 3, the stream goes back to 0, the pool is rewound for the clip, and frame 1
    // is parsed again.
    if (sprite->currentFrame + 1 > frames) {
        sprite->currentFrame = 1;
        seekStream(s, 0);
        int32_t r = qva_actorsPoolRewind(pool, sprite, 0);
        if (r < 0) {
            return QVA_ERR_MEMORY;
        }
        looped = true;
    } else {
        ++sprite->currentFrame;
        // The stream belongs to the definition, not the clip, so it is sought back to this clip's
        // saved position whenever it stands elsewhere.
        if (static_cast<uint32_t>(qva_streamTell(s)) != sprite->streamPos) {
            seekStream(s, sprite->streamPos);
        }
    }
    ParseContext* parser = pool->parser;
    // Tags are parsed in the clip's slot; the caller's slot is kept to be put back after the
    // frame.
    uint8_t oldSlot = parser->currentSlot;
    parser->currentSlot = sprite->slot;
    for (;;) {
        int32_t r = qva_parserParseTag(parser, s);
        if (r < 0) {
            return r;
        }
        def = definitionOf(pool, sprite);
        if (def == nullptr) {
            QV_ASSERT(kModule, __LINE__);
            parser->currentSlot = oldSlot;
            return 0;
        }
        s = def->stream;
        if (r == kTagEnd || r == kTagShowFrame) {
            break;
        }
    }
    qva_streamPendingFree(s, pool->engine);
    // Once the last frame is parsed, the cache is told to complete the definition's labels unless
    // their state has already reached QVA_LABELS_COMPLETE.
    if (sprite->currentFrame == frames &&
        qva_cacheLabelState(pool->cache, sprite->characterId, sprite->slot) < QVA_LABELS_COMPLETE) {
        qva_cacheCompleteLabels(pool->cache, sprite->characterId, sprite->slot);
    }
    if (looped && qva_actorsPoolClearKeepFlags(pool, sprite) < 0) {
        return QVA_ERR_MEMORY;
    }
    // Where the next frame's tags begin; the next advance, GotoFrame and CallFrame all resume from
    // here.
    sprite->streamPos = static_cast<uint32_t>(qva_streamTell(s));
    parser->currentSlot = oldSlot;
    // A one-frame clip stops after its frame, so later normal advances only send events.
    if (frames == 1) {
        sprite->stopped = 1;
    }
    pin(pool, sprite, 0);
    queueLoadInit(pool, sprite);
    return 0;
}

// n is 0-based and frame n is on show when currentFrame is n + 1. Seek mode catches up frame by
// frame, and the mode is set to 0 just before the advance that parses the target, so that frame is
// parsed in normal play. E.g. going back from frame 5 to n = 2: frames 1 and 2 are replayed in
// seek mode, then frame 3 is parsed normally.
int32_t qv_resMovieClipGotoFrame(ActorsPool* pool, Actor* sprite, uint32_t n)
{
    if (pool == nullptr || sprite == nullptr || sprite->characterId == 0) {
        return 0;
    }
    SpriteDefinition* def = definitionOf(pool, sprite);
    if (def == nullptr || def->frameCount == 0 || def->stream == nullptr) {
        return 0;
    }
    uint32_t frames = def->frameCount;
    // A target past the end stops at the last frame.
    if (n >= frames) {
        n = frames - 1;
    }
    if (sprite->currentFrame == n + 1) {
        return 0;
    }
    if (pool->parseMode != 0) {
        QV_ASSERT(kModule, __LINE__);
    }
    pool->parseMode = QVA_PARSE_SEEK;
    sprite->stopped = 0;
    bool back = n + 1 <= sprite->currentFrame;
    // Going back replays from the stream start; n = 0 needs no catching up, so its single advance
    // runs in normal mode.
    if (back) {
        sprite->currentFrame = 0;
        seekStream(def->stream, 0);
        sprite->streamPos = 0;
        if (qva_actorsPoolRewind(pool, sprite, n) < 0) {
            pool->parseMode = 0;
            return QVA_ERR_MEMORY;
        }
        pool->parseMode |= QVA_PARSE_REWOUND;
        if (n == 0) {
            pool->parseMode = 0;
        }
    } else if (n == sprite->currentFrame) {
        pool->parseMode = 0;
        if (sprite->currentFrame >= frames) {
            return 0;
        }
    }
    Actor* savedParent = pool->currentParent;
    pool->currentParent = sprite;
    // At most one advance per frame of the clip reaches the target.
    for (uint32_t step = 0; step <= frames; ++step) {
        // The mode is read before the advance: once an advance has run in normal mode it parsed
        // the target, and the loop ends.
        uint8_t mode = pool->parseMode;
        int32_t r = qv_resMovieClipAdvance(pool, sprite, 0);
        if (r < 0) {
            pool->parseMode = 0;
            pool->currentParent = savedParent;
            return r;
        }
        if (mode == 0) {
            break;
        }
        if (sprite->currentFrame == n) {
            pool->parseMode = 0;
        }
        // Reaching the last frame while still seeking ends the goto there, without the activation
        // step below.
        if (sprite->currentFrame >= frames) {
            pool->parseMode = 0;
            pool->currentParent = savedParent;
            return 0;
        }
    }
    // After the target frame, a backward goto runs ClearKeepFlags, then new actors are activated;
    // the first failure is returned.
    pool->parseMode = 0;
    int32_t r = 0;
    if (back && qva_actorsPoolClearKeepFlags(pool, sprite) < 0) {
        r = QVA_ERR_MEMORY;
    }
    if (r == 0 && qva_actorsPoolActivateNew(pool, sprite) < 0) {
        r = QVA_ERR_MEMORY;
    }
    pool->currentParent = savedParent;
    return r;
}

// Replays the clip in skip mode up to frame index n, parses that frame in actions-only mode, then
// restores frame, stopped flag and stream position. E.g. shown frame 2 and n 4: frames 3 and 4 are
// skipped, frame 5 runs its actions, and the loop stops at currentFrame 5.
int32_t qv_resMovieClipCallFrame(ActorsPool* pool, Actor* sprite, uint32_t n)
{
    if (pool == nullptr || sprite == nullptr || sprite->characterId == 0) {
        return 0;
    }
    SpriteDefinition* def = definitionOf(pool, sprite);
    if (def == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return QVA_ERR_MEMORY;
    }
    // A frame the clip does not have has no actions to run.
    if (n >= def->frameCount || def->stream == nullptr) {
        return 0;
    }
    uint32_t frames = def->frameCount;
    if (pool->parseMode != 0) {
        QV_ASSERT(kModule, __LINE__);
    }
    pool->parseMode = QVA_PARSE_SKIP;
    uint32_t savedFrame = sprite->currentFrame;
    uint32_t savedPos = sprite->streamPos;
    uint8_t savedStopped = sprite->stopped;
    seekStream(def->stream, savedPos);
    // Any target not after the shown frame, including the shown one itself, is reached by
    // replaying from stream position 0.
    if (savedFrame > n) {
        sprite->currentFrame = 0;
        pool->parseMode |= QVA_PARSE_REWOUND;
        seekStream(def->stream, 0);
        sprite->streamPos = 0;
    }
    if (sprite->currentFrame == n) {
        setLow(pool, QVA_PARSE_ACTIONS);
    }
    Actor* savedParent = pool->currentParent;
    pool->currentParent = sprite;
    int32_t result = 0;
    for (uint32_t step = 0; step <= frames && sprite->currentFrame != n + 1; ++step) {
        int32_t r = qv_resMovieClipAdvance(pool, sprite, 0);
        if (r < 0) {
            result = r;
            break;
        }
        if (sprite->currentFrame == n) {
            setLow(pool, QVA_PARSE_ACTIONS);
        }
    }
    pool->parseMode = 0;
    sprite->currentFrame = savedFrame;
    sprite->stopped = savedStopped;
    // The stream is taken from a fresh lookup and put back at savedPos, so the next normal advance
    // carries on the clip's own timeline.
    def = definitionOf(pool, sprite);
    if (def != nullptr && def->stream != nullptr) {
        seekStream(def->stream, savedPos);
    }
    sprite->streamPos = savedPos;
    pool->currentParent = savedParent;
    return result;
}
