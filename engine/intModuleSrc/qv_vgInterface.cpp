// The VG interface record and timeline control: play, stop, go to a frame or a label, the
// Call action's frame run, rendering quality, FSCommand, getURL and stopping all sounds.
//
// The root timeline is walked here tag by tag through the tag parser, under the pool's parse
// mode: frames before a goto's target are replayed in seek mode (placements only), the target
// in normal mode (its actions and sounds queued), and a Call runs one frame in actions-only
// mode without moving anything. A sprite's timeline is handed to the movie-clip timeline.
// Every walk restores the parse mode and the placement parent before it returns.
#include "qv_vgInterface.h"

#include <climits>
#include <cstring>

#include "qv_assert.h"
#include "qv_http.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_resMovieClip.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "qva_stream.h"

namespace {

constexpr const char* kModule = "intModuleSrc/qv_vgInterface";
constexpr const char* kSelfWindow = "_self";

enum : int32_t {
    kTagEnd = 0,
    kTagShowFrame = 1,
};
// Going back this far from the position after the End tag's header stands before it again.
constexpr int32_t kEndTagBytes = 2;
constexpr uint32_t kSoundIdAll = 0;
constexpr uint8_t kQualityLow = 0;
constexpr uint8_t kQualityHigh = 1;

bool usable(const VgI* vgi)
{
    return vgi != nullptr && vgi->pool != nullptr && vgi->cache != nullptr && vgi->parser != nullptr;
}

// A clip's sprite definition (its timeline stream and frame count), or null when the clip is
// not a sprite or its definition cannot be read.
SpriteDefinition* spriteOf(VgI* vgi, Actor* clip)
{
    if (clip->characterId == 0 ||
        (clip->characterId != QVA_ID_ROOT &&
         qva_cacheCharacterType(vgi->cache, clip->characterId, clip->slot) != QVA_CHAR_SPRITE)) {
        return nullptr;
    }
    return static_cast<SpriteDefinition*>(qva_cacheGetCharacter(vgi->cache, clip->characterId, clip->slot, vgi->parser));
}

void seekTo(ByteStream* stream, uint32_t position)
{
    qva_streamSeek(stream, position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position), QVWA_SEEK_SET);
}

void setLowMode(ActorsPool* pool, uint8_t low)
{
    pool->parseMode = static_cast<uint8_t>((pool->parseMode & ~QVA_PARSE_MODE_MASK) | low);
}

// A walk inside a walk is reported; the new walk goes on over it.
void enterWalk(ActorsPool* pool)
{
    if (pool->parseMode != 0) {
        QV_ASSERT(kModule, __LINE__);
    }
}

int32_t gotoRoot(VgI* vgi, uint32_t index)
{
    ActorsPool* pool = vgi->pool;
    ByteStream* stream = pool->movieStream;
    if (pool->currentFrame - 1 == index) {
        pool->rootStopped = 1;
        return 1;
    }
    if (stream == nullptr) {
        return 0;
    }
    enterWalk(pool);
    pool->parseMode = QVA_PARSE_SEEK;
    bool rewound = false;
    if (pool->currentFrame > index) {
        seekTo(stream, 0);
        if (qva_actorsPoolRewind(pool, nullptr, index) < 0) {
            pool->parseMode = 0;
            return 0;
        }
        pool->parseMode |= QVA_PARSE_REWOUND;
        pool->currentFrame = 0;
        if (index == 0) {
            pool->parseMode = 0;
        }
        rewound = true;
    } else if (pool->currentFrame == index) {
        pool->parseMode = 0;
        if (index == pool->frameCount) {
            return 1;
        }
    }
    vgi->parser->currentSlot = pool->rootSlot;
    pool->rootStopped = 0;
    Actor* savedParent = pool->currentParent;
    pool->currentParent = nullptr;
    for (;;) {
        int32_t r = qva_parserParseTag(vgi->parser, stream);
        if (r == kTagShowFrame) {
            pool->currentFrame += 1;
            if (pool->parseMode == 0) {
                break;  // the target frame has just been played in normal mode
            }
            if (pool->currentFrame == index) {
                pool->parseMode = 0;
            }
            if (pool->currentFrame == pool->frameCount) {
                pool->parseMode = 0;
                break;
            }
        } else if (r == kTagEnd) {
            pool->parseMode = 0;
            qva_streamSeek(stream, -kEndTagBytes, QVWA_SEEK_CUR);
            break;
        } else if (r < 0) {
            // A damaged timeline: the walk's temporary state is put back before failing.
            pool->parseMode = 0;
            pool->currentParent = savedParent;
            return 0;
        }
    }
    pool->currentParent = savedParent;
    if (rewound && qva_actorsPoolClearKeepFlags(pool, nullptr) < 0) {
        return 0;
    }
    if (qva_actorsPoolActivateNew(pool, nullptr) < 0) {
        return 0;
    }
    pool->rootStopped = 1;
    return 1;
}

int32_t callRoot(VgI* vgi, uint32_t index)
{
    ActorsPool* pool = vgi->pool;
    ByteStream* stream = pool->movieStream;
    if (stream == nullptr) {
        return 0;
    }
    enterWalk(pool);
    pool->parseMode = QVA_PARSE_SKIP;
    uint32_t savedFrame = pool->currentFrame;
    int32_t savedPosition = qva_streamTell(stream);
    if (pool->currentFrame > index) {
        seekTo(stream, 0);
        pool->parseMode |= QVA_PARSE_REWOUND;
        pool->currentFrame = 0;
    }
    if (pool->currentFrame == index) {
        setLowMode(pool, QVA_PARSE_ACTIONS);
    }
    vgi->parser->currentSlot = pool->rootSlot;
    Actor* savedParent = pool->currentParent;
    pool->currentParent = nullptr;
    int32_t result = 1;
    for (;;) {
        int32_t r = qva_parserParseTag(vgi->parser, stream);
        if (r < 0) {
            result = 0;
            break;
        }
        if (r == kTagEnd) {
            break;  // a frame beyond the timeline has nothing to run
        }
        if (r == kTagShowFrame) {
            pool->currentFrame += 1;
            if (pool->currentFrame == index) {
                setLowMode(pool, QVA_PARSE_ACTIONS);
            }
            if (pool->currentFrame == index + 1) {
                break;
            }
        }
    }
    pool->currentFrame = savedFrame;
    pool->parseMode = 0;
    qva_streamSeek(stream, savedPosition, QVWA_SEEK_SET);
    pool->currentParent = savedParent;
    return result;
}

enum : int32_t {
    kLabelScanFailed = 0,
    kLabelFound = 1,
    kLabelUnknown = 2,
    kLabelNoDefinition = 3,
    kLabelNoTimeline = 4,
};

// Steps 1 to 3 of a label lookup: kLabelFound and the label's frame index in *index, or why
// not. A clip that is not a sprite has no labels (unknown). The clip's stream position is put
// back unless the label was found.
int32_t findLabel(VgI* vgi, Actor* clip, const char* label, int32_t* index)
{
    ByteStream* stream = nullptr;
    uint16_t id = QVA_ID_ROOT;
    uint8_t slot = 0;
    uint32_t startFrame = 0;
    int32_t savedPosition = 0;
    if (clip != nullptr) {
        if (clip->characterId == 0) {
            return kLabelNoTimeline;
        }
        if (clip->characterType != QVA_CHAR_SPRITE) {
            return kLabelUnknown;
        }
        SpriteDefinition* def = spriteOf(vgi, clip);
        if (def == nullptr || def->stream == nullptr) {
            return kLabelNoDefinition;
        }
        stream = def->stream;
        id = clip->characterId;
        slot = clip->slot;
        savedPosition = qva_streamTell(stream);
        seekTo(stream, clip->streamPos);
        startFrame = clip->currentFrame;
    } else {
        stream = qva_cacheSlotStream(vgi->cache, 0);
        slot = vgi->pool->rootSlot;
        startFrame = vgi->pool->currentFrame;
        if (stream == nullptr) {
            return kLabelNoDefinition;
        }
    }
    auto restore = [&]() {
        if (clip != nullptr) {
            qva_streamSeek(stream, savedPosition, QVWA_SEEK_SET);
        }
    };
    if (qva_cacheLabelState(vgi->cache, id, slot) < QVA_LABELS_COMPLETE &&
        qva_parserScanLabels(vgi->parser, stream, id, slot, startFrame) < 0) {
        restore();
        return kLabelScanFailed;
    }
    int32_t found = qva_cacheLabelState(vgi->cache, id, slot) == QVA_LABELS_EMPTY
                        ? -1
                        : qva_cacheFindLabel(vgi->cache, id, slot, label);
    if (found < 0) {
        restore();
        return kLabelUnknown;
    }
    *index = found;
    return kLabelFound;
}

}  // namespace

void qv_vgiInit(EngineHandle* kernel, VgI* vgi, ResourceCache* cache, ActorsPool* pool,
                ParseContext* parser)
{
    if (vgi == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return;
    }
    vgi->kernel = kernel;
    vgi->cache = cache;
    vgi->pool = pool;
    vgi->parser = parser;
}

int32_t qv_vgiPlay(VgI* vgi, Actor* clip)
{
    if (!usable(vgi)) {
        return 1;
    }
    if (clip != nullptr) {
        SpriteDefinition* def = spriteOf(vgi, clip);
        // A one-frame timeline has nowhere to go: it stays stopped.
        if (def == nullptr || def->frameCount > 1) {
            clip->stopped = 0;
        }
    } else if (vgi->pool->frameCount > 1) {
        vgi->pool->rootStopped = 0;
    }
    return 1;
}

int32_t qv_vgiStop(VgI* vgi, Actor* clip)
{
    if (!usable(vgi)) {
        return 1;
    }
    if (clip != nullptr) {
        clip->stopped = 1;
    } else {
        vgi->pool->rootStopped = 1;
    }
    return 1;
}

int32_t qv_vgiGotoFrame(VgI* vgi, Actor* clip, int32_t frameIndex)
{
    if (!usable(vgi)) {
        return 1;
    }
    uint32_t index = frameIndex < 0 ? 0 : static_cast<uint32_t>(frameIndex);
    if (clip == nullptr) {
        return gotoRoot(vgi, index);
    }
    if (clip->characterType != QVA_CHAR_SPRITE) {
        // Only a sprite has a timeline: another kind's definition must not be read as one.
        QV_ASSERT(kModule, __LINE__);
        return qv_vgiStop(vgi, clip);
    }
    if (qv_resMovieClipGotoFrame(vgi->pool, clip, index) != 0) {
        return 0;
    }
    return qv_vgiStop(vgi, clip);
}

int32_t qv_vgiPrevFrame(VgI* vgi, Actor* clip)
{
    if (!usable(vgi)) {
        return 1;
    }
    uint32_t current = clip != nullptr ? clip->currentFrame : vgi->pool->currentFrame;
    // The index of the previous frame; -1 at the first frame counts as 0.
    int64_t index = static_cast<int64_t>(current) - 2;
    qv_vgiGotoFrame(vgi, clip, index < 0 ? -1 : (index > INT32_MAX ? INT32_MAX : static_cast<int32_t>(index)));
    return 1;
}

int32_t qv_vgiNextFrame(VgI* vgi, Actor* clip)
{
    if (!usable(vgi)) {
        return 1;
    }
    uint32_t current = 0;
    if (clip != nullptr) {
        SpriteDefinition* def = spriteOf(vgi, clip);
        if (def == nullptr || def->frameCount == 1) {
            return 1;
        }
        current = clip->currentFrame;
    } else {
        if (vgi->pool->frameCount == 1) {
            return 1;
        }
        current = vgi->pool->currentFrame;
    }
    qv_vgiGotoFrame(vgi, clip, current > INT32_MAX ? INT32_MAX : static_cast<int32_t>(current));
    return 1;
}

int32_t qv_vgiGotoLabel(VgI* vgi, Actor* clip, const char* label)
{
    if (!usable(vgi) || label == nullptr) {
        return 2;
    }
    int32_t index = 0;
    int32_t r = findLabel(vgi, clip, label, &index);
    if (r == kLabelFound) {
        return qv_vgiGotoFrame(vgi, clip, index);
    }
    return r == kLabelScanFailed ? 0 : 2;
}

int32_t qv_vgiCallFrame(VgI* vgi, Actor* clip, uint32_t frameNumber)
{
    if (!usable(vgi)) {
        return 1;
    }
    uint32_t index = frameNumber == 0 ? 0 : frameNumber - 1;
    if (clip != nullptr) {
        // Only a sprite has frames to run.
        if (clip->characterType != QVA_CHAR_SPRITE) {
            return 1;
        }
        return qv_resMovieClipCallFrame(vgi->pool, clip, index) == 0 ? 1 : 0;
    }
    return callRoot(vgi, index);
}

int32_t qv_vgiCallFrameLabel(VgI* vgi, Actor* clip, const char* label)
{
    if (!usable(vgi) || label == nullptr) {
        return 1;
    }
    int32_t index = 0;
    switch (findLabel(vgi, clip, label, &index)) {
        case kLabelFound: return qv_vgiCallFrame(vgi, clip, static_cast<uint32_t>(index) + 1);
        case kLabelNoTimeline: return 2;
        case kLabelUnknown: return 1;
        default: return 0;
    }
}

int32_t qv_vgiSetQuality(VgI* vgi, uint8_t quality)
{
    if (!usable(vgi)) {
        return 1;
    }
    vgi->pool->quality = quality;
    vgi->pool->fullRedraw = 1;
    return 1;
}

int32_t qv_vgiToggleQuality(VgI* vgi)
{
    if (!usable(vgi)) {
        return 1;
    }
    uint8_t q = vgi->pool->quality;
    return qv_vgiSetQuality(vgi, q == kQualityLow || q == kQualityHigh ? static_cast<uint8_t>(kQualityHigh - q)
                                                                       : kQualityLow);
}

int32_t qv_vgiFsCommand(VgI* vgi, const char* command, const char* arguments)
{
    if (vgi != nullptr) {
        qv_knlSetHostOption(vgi->kernel, command, arguments);
    }
    return 1;
}

int32_t qv_vgiFsCommand2(VgI* vgi, const char* command, int32_t count, const char* const* arguments)
{
    if (vgi == nullptr) {
        return 0;
    }
    return qv_knlFsCommand2(vgi->kernel, command, count, arguments);
}

int32_t qv_vgiGetUrl(VgI* vgi, const char* url, const char* window, int32_t method)
{
    if (vgi == nullptr || url == nullptr) {
        return 1;
    }
    // The browser service trims the URL in place: it gets a copy, never the caller's text.
    size_t length = std::strlen(url);
    auto* copy = static_cast<char*>(qv_knlMalloc(vgi->kernel, static_cast<uint32_t>(length + 1)));
    if (copy == nullptr) {
        return 0;
    }
    std::memcpy(copy, url, length + 1);
    qv_httpHostGetUrl(vgi->kernel, copy, window != nullptr ? window : kSelfWindow, method);
    qv_knlFree(vgi->kernel, copy);
    return 1;
}

int32_t qv_vgiStopSounds(VgI* vgi)
{
    if (vgi != nullptr) {
        qv_knlSoundStop(vgi->kernel, kSoundIdAll);
    }
    return 1;
}
