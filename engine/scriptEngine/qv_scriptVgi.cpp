// Script-side forwarders of the VG interface. A script may hold a clip that has since been
// removed or replaced; each forwarder checks its clip first and answers a fixed value
// without acting when the check fails:
//   live    - the root, or a current clip whose script object is not a removed-clip object;
//   current - the root, or a clip whose two script stamps agree.
#include "qv_scriptLoads.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceVars.h"
#include "qva_parser.h"

namespace {

// True for the root or for a current clip whose script object is not a removed-clip object, so
// every clip that passes here also passes current.
bool live(Actor* clip)
{
    return qv_scriptIsClipLive(clip) != 0;
}

// True for the root or for a clip whose two script stamps agree. A removed clip can still pass, so
// a forwarder guarded only by this check can act on a clip that live would refuse.
bool current(Actor* clip)
{
    return qv_scriptIsClipCurrent(clip) != 0;
}

// Reaches the script engine through the parser. Gives null when either the interface or its parser
// is missing, and callers must handle that case.
ScriptEngineContext* scriptOf(VgI* vgi)
{
    return vgi != nullptr && vgi->parser != nullptr ? static_cast<ScriptEngineContext*>(vgi->parser->script)
                                                    : nullptr;
}

// Keeps the low eight bits when an int32 flag is narrowed to a byte.
constexpr uint32_t kLowByte = 0xFF;

}  // namespace

// A clip that fails the check answers 1 without calling the interface. The other int32 forwarders
// below do the same unless they give another value.
int32_t qv_scriptVgiPlay(VgI* vgi, Actor* clip)
{
    return live(clip) ? qv_vgiPlay(vgi, clip) : 1;
}

int32_t qv_scriptVgiStop(VgI* vgi, Actor* clip)
{
    return live(clip) ? qv_vgiStop(vgi, clip) : 1;
}

int32_t qv_scriptVgiNextFrame(VgI* vgi, Actor* clip)
{
    return live(clip) ? qv_vgiNextFrame(vgi, clip) : 1;
}

int32_t qv_scriptVgiPrevFrame(VgI* vgi, Actor* clip)
{
    return live(clip) ? qv_vgiPrevFrame(vgi, clip) : 1;
}

int32_t qv_scriptVgiGotoFrame(VgI* vgi, Actor* clip, int32_t frameIndex)
{
    return live(clip) ? qv_vgiGotoFrame(vgi, clip, frameIndex) : 1;
}

int32_t qv_scriptVgiGotoLabel(VgI* vgi, Actor* clip, const char* label)
{
    return live(clip) ? qv_vgiGotoLabel(vgi, clip, label) : 1;
}

// Frame calls check only that the clip is current, so a removed clip whose stamps still agree runs
// them.
int32_t qv_scriptVgiCallFrame(VgI* vgi, Actor* clip, uint32_t frameNumber)
{
    return current(clip) ? qv_vgiCallFrame(vgi, clip, frameNumber) : 1;
}

int32_t qv_scriptVgiCallFrameLabel(VgI* vgi, Actor* clip, const char* label)
{
    return current(clip) ? qv_vgiCallFrameLabel(vgi, clip, label) : 1;
}

int32_t qv_scriptVgiUnloadClip(VgI* vgi, Actor* clip)
{
    return live(clip) ? qv_vgiUnloadClip(vgi, clip) : 1;
}

int32_t qv_scriptVgiQueueLoadMovie(VgI* vgi, Actor* clip, const char* url, const char* window, int32_t method)
{
    // A failed check answers 1, while a missing engine answers 0 and queues nothing.
    if (!live(clip)) {
        return 1;
    }
    ScriptEngineContext* engine = scriptOf(vgi);
    return engine != nullptr ? qv_scriptQueueLoadMovie(engine, clip, url, window, method) : 0;
}

int32_t qv_scriptVgiQueueLoadClip(VgI* vgi, Actor* target, ScriptObject* loader, const char* url)
{
    // Only the target clip is checked; the loader object is passed on unchecked.
    if (!live(target)) {
        return 1;
    }
    ScriptEngineContext* engine = scriptOf(vgi);
    return engine != nullptr ? qv_scriptQueueLoadClip(engine, target, loader, url) : 0;
}

int32_t qv_scriptVgiGetLoadProgress(VgI* vgi, ScriptObject* loader, Actor* target, int32_t* loaded, int32_t* total)
{
    return live(target) ? qv_vgiGetLoadProgress(vgi, loader, target, loaded, total) : 1;
}

int32_t qv_scriptVgiMclUnloadClip(VgI* vgi, ScriptObject* loader, Actor* target)
{
    return live(target) ? qv_vgiMclUnloadClip(vgi, loader, target) : 1;
}

Actor* qv_scriptVgiDuplicateMovieClip(VgI* vgi, Actor* source, const char* newName, int32_t depth)
{
    // A source that fails the check gives null and makes no duplicate.
    return live(source) ? qv_vgiDuplicateMovieClip(vgi, source, newName, depth) : nullptr;
}

int32_t qv_scriptVgiRemoveMovieClip(VgI* vgi, Actor* clip)
{
    return live(clip) ? qv_vgiRemoveMovieClip(vgi, clip) : 1;
}

Actor* qv_scriptVgiFindChildClip(VgI* vgi, Actor* parent, const char* name, uint32_t* kind)
{
    // A null name gives null without a lookup.
    if (!live(parent) || name == nullptr) {
        return nullptr;
    }
    Actor* child = qv_vgiFindChildByName(vgi, parent, name, kind);
    // Marks the found child current, so that later current checks made with this pointer pass.
    // Attached clips are handled the same way below.
    qv_scriptMarkClipCurrent(child);
    return child;
}

int32_t qv_scriptVgiSetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    // Property reads and writes need only a current clip, not a live one.
    return current(clip) ? qv_vgiSetProperty(vgi, clip, value, id) : 1;
}

int32_t qv_scriptVgiGetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    return current(clip) ? qv_vgiGetProperty(vgi, clip, value, id) : 1;
}

Actor* qv_scriptVgiAttachMovie(VgI* vgi, Actor* parent, const char* exportName, const char* newName, int32_t depth)
{
    if (!live(parent)) {
        return nullptr;
    }
    Actor* clip = qv_vgiAttachMovie(vgi, parent, exportName, newName, depth);
    qv_scriptMarkClipCurrent(clip);
    return clip;
}

int32_t qv_scriptVgiGetScreenBounds(VgI* vgi, Actor* clip, Rect16* out)
{
    return current(clip) ? qv_vgiGetScreenBounds(vgi, clip, out) : 1;
}

int32_t qv_scriptVgiGetWorldX(VgI* vgi, Actor* clip)
{
    return current(clip) ? qv_vgiGetWorldX(vgi, clip) : 1;
}

int32_t qv_scriptVgiGetWorldY(VgI* vgi, Actor* clip)
{
    return current(clip) ? qv_vgiGetWorldY(vgi, clip) : 1;
}

int32_t qv_scriptVgiGetBytesLoaded(VgI* vgi, Actor* clip)
{
    // Byte counts and depth answer 0, not 1, for a clip that fails the check.
    return current(clip) ? qv_vgiGetBytesLoaded(vgi, clip) : 0;
}

int32_t qv_scriptVgiGetBytesTotal(VgI* vgi, Actor* clip)
{
    return current(clip) ? qv_vgiGetBytesTotal(vgi, clip) : 0;
}

int32_t qv_scriptVgiGetDepth(VgI* vgi, Actor* clip)
{
    return current(clip) ? qv_vgiGetDepth(vgi, clip) : 0;
}

int32_t qv_scriptVgiSwapDepths(VgI* vgi, Actor* clip, Actor* other, int32_t depth, int32_t byClip)
{
    // The other clip is checked only when swapping by clip. With byClip zero only the depth is
    // used, and other is not looked at here.
    if (!live(clip) || (byClip != 0 && !live(other))) {
        return 1;
    }
    return qv_vgiSwapDepths(vgi, clip, other, depth, byClip);
}

Actor* qv_scriptVgiCreateEmptyMovieClip(VgI* vgi, Actor* parent, const char* name, int32_t depth)
{
    return live(parent) ? qv_vgiCreateEmptyMovieClip(vgi, parent, name, depth) : nullptr;
}

int32_t qv_scriptVgiStartDrag(VgI* vgi, Actor* clip, int32_t lockCentre, const Rect16* constraint)
{
    if (!live(clip)) {
        return 1;
    }
    // Cuts the flag to its low byte. For example, 1 stays 1, 0x101 becomes 1, and 256 becomes 0,
    // so a nonzero flag can arrive as 0.
    return qv_vgiStartDrag(vgi, clip, static_cast<uint8_t>(static_cast<uint32_t>(lockCentre) & kLowByte), constraint);
}

char* qv_scriptVgiRootPath(VgI* vgi, Actor* clip)
{
    // Path texts are null for a clip that is not current.
    return current(clip) ? qv_vgiRootPath(vgi, clip) : nullptr;
}

char* qv_scriptVgiLevel0Path(VgI* vgi, Actor* clip)
{
    return current(clip) ? qv_vgiLevel0Path(vgi, clip) : nullptr;
}

int32_t qv_scriptVgiGetColorTransform(VgI* vgi, Actor* clip, ColorXform* out)
{
    return current(clip) ? qv_vgiGetColorTransform(vgi, clip, out) : 1;
}

int32_t qv_scriptVgiSetColorTransform(VgI* vgi, Actor* clip, const ColorXform* transform)
{
    return current(clip) ? qv_vgiSetColorTransform(vgi, clip, transform) : 1;
}

int32_t qv_scriptVgiGetClipMatrix(VgI* vgi, Actor* clip, Matrix16* out)
{
    return current(clip) ? qv_vgiGetClipMatrix(vgi, clip, out) : 1;
}

int32_t qv_scriptVgiGetInstanceAtDepth(VgI* vgi, Actor* parent, int32_t depth, ScriptObject** out)
{
    return live(parent) ? qv_vgiGetInstanceAtDepth(vgi, parent, depth, out) : 1;
}

int32_t qv_scriptVgiGetNextHighestDepth(VgI* vgi, Actor* parent)
{
    // A parent that fails the check answers 0 as its next highest depth.
    return live(parent) ? qv_vgiGetNextHighestDepth(vgi, parent) : 0;
}

int32_t qv_scriptVgiGetSwfVersion(VgI* vgi, Actor* clip)
{
    return current(clip) ? qv_vgiGetSwfVersion(vgi, clip) : 1;
}

int32_t qv_scriptVgiHitTestClip(VgI* vgi, Actor* clip, Actor* other)
{
    // Answers 0 (no hit) unless both clips are live.
    return live(clip) && live(other) ? qv_vgiHitTestClip(vgi, clip, other) : 0;
}

int32_t qv_scriptVgiHitTestPoint(VgI* vgi, Actor* clip, int32_t x, int32_t y, int32_t shapeFlag)
{
    return live(clip) ? qv_vgiHitTestPoint(vgi, clip, x, y, shapeFlag) : 0;
}

int32_t qv_scriptVgiSetMask(VgI* vgi, Actor* clip, Actor* mask)
{
    // Both the clip and its mask must be live; otherwise the call answers 1.
    return live(clip) && live(mask) ? qv_vgiSetMask(vgi, clip, mask) : 1;
}

int32_t qv_scriptVgiClearMask(VgI* vgi, Actor* clip)
{
    return live(clip) ? qv_vgiClearMask(vgi, clip) : 1;
}
