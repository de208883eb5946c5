// Clip-control actions of the SWF 4 set (GotoFrame2, GetURL2, CloneSprite, RemoveSprite,
// StartDrag, FSCommand2) and the Call action's frame run. Each pops its operands, resolves
// the clips they name and hands the work to the script-side forwarders of the player
// services, which check that the clip is still live. Every popped value is released.
#include <cmath>
#include <cstring>

#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptActions.h"
#include "qv_scriptByteCodeParser.h"
#include "qv_scriptEngine.h"
#include "qv_scriptLoads.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "basic_types.h"

namespace {

constexpr int kStepFailed = 0;
constexpr int kStepClip = 1;
// CloneSprite's depths are script depths offset in the bytecode.
constexpr double kCloneDepthOffset = 16384.0;
constexpr const char* kFsCommandPrefix = "FSCommand:";
constexpr size_t kFsCommandPrefixLength = 10;
constexpr const char* kBlankWindow = "_blank";
// GotoLabel's answer for a label the timeline does not have.
constexpr int32_t kUnknownLabel = 2;
// FSCommand2 passes at most this many arguments; a larger count is refused like a failed
// allocation (the array would not fit the engine heap anyway).
constexpr uint32_t kMaxFsArguments = 0xFFFF;
// GetURL2's flag byte, first bit highest: the load-variables flag, the load-target flag, four
// reserved bits, then the method (0 none, 1 GET, 2 POST) in the low two bits.
constexpr uint32_t kUrlMethodMask = 0x03;
constexpr uint32_t kUrlFlagLoadTarget = 0x40;
constexpr uint32_t kUrlFlagLoadVariables = 0x80;

ScriptValue pop(ScriptEngineContext* e)
{
    return qv_scriptStackPop(e);
}

void rel(ScriptEngineContext* e, ScriptValue v)
{
    qv_scriptReleaseValue(e, v);
}

void freeText(ScriptEngineContext* e, char* text)
{
    if (text != nullptr) {
        qv_knlFree(e->allocCtx, text);
    }
}

ValueType typeOf(ScriptEngineContext* e, ScriptValue v)
{
    return qv_scriptValueType(e, v);
}

int32_t truncated(ScriptEngineContext* e, ScriptValue v)
{
    return qv_scriptDoubleToInt32(qv_scriptToNumber(e, v));
}

// The clip of a MovieClip object (the root's object gives the root, null).
bool movieClipObject(ScriptEngineContext* e, ScriptValue v, Actor** clip)
{
    if (typeOf(e, v) != VT_OBJECT) {
        return false;
    }
    auto* o = static_cast<ScriptObject*>(v);
    if (o->classId != CLASS_MOVIECLIP) {
        return false;
    }
    *clip = o == e->root ? nullptr : static_cast<Actor*>(o->native);
    return true;
}

// A text that names a frame, split as a variable path: the clip its clip parts lead to (the
// current target for a plain name) and the last part. False when a clip part does not resolve.
bool splitFramePath(ScriptEngineContext* e, const char* text, Actor** clip, const char** frame)
{
    Actor* at = e->currentTarget;
    const char* rest = text;
    // Every clip step consumes at least its separator, so the walk ends.
    for (;;) {
        const char* next = nullptr;
        int r = qv_scriptPathStep(e, rest, &next, &at);
        if (r == kStepFailed || next == nullptr) {
            return false;
        }
        if (r != kStepClip) {
            *clip = at;
            *frame = next;
            return true;
        }
        rest = next;
    }
}

// A decimal frame number ("3"), not a label.
bool decimalNumber(const char* text, uint32_t* n)
{
    if (text[0] == '\0') {
        return false;
    }
    uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX) {
            v = UINT32_MAX;
        }
    }
    *n = static_cast<uint32_t>(v);
    return true;
}

int32_t clampIndex(int64_t index)
{
    if (index > INT32_MAX) {
        return INT32_MAX;
    }
    return index < INT32_MIN ? INT32_MIN : static_cast<int32_t>(index);
}

// The engine's text for the host: a CP949 copy when the movie's texts are UTF-8, else a plain
// copy. Null when memory ran out or the conversion failed.
char* hostText(ScriptEngineContext* e, const char* text)
{
    if (!e->utf8) {
        return qv_scriptStrDup(e->allocCtx, text);
    }
    char* out = nullptr;
    if (qv_strUtf8ToCp949(e->allocCtx, text, &out) < 0) {
        return nullptr;
    }
    return out;
}

// The variables text sent by GetURL2 with a GET or POST: the current target's variables.
char* encodeTargetVariables(ScriptEngineContext* e)
{
    ScriptObject* o = qv_scriptGetClipObject(e, e->currentTarget);
    return o != nullptr ? qv_scriptEncodeVariables(e, &o->props) : nullptr;
}

// GetURL2 with an empty url unloads what the target names. 1, or 0 when the unload failed.
int32_t unloadTarget(ScriptEngineContext* e, ScriptValue target)
{
    VgI* vgi = e->vgi;
    Actor* clip = nullptr;
    if (movieClipObject(e, target, &clip)) {
        return qv_scriptVgiUnloadClip(vgi, clip);
    }
    if (typeOf(e, target) != VT_TEXT) {
        return 1;
    }
    const char* text = static_cast<const char*>(target);
    int32_t level = 0;
    if (qv_scriptIsRootName(e, text)) {
        return qv_vgiUnloadClip(vgi, nullptr);
    }
    if (qv_scriptIsLevelName(text, &level)) {
        return qv_vgiUnloadLevel(vgi, level);
    }
    if (qv_scriptResolveTargetClip(e, text, &clip) && clip != nullptr) {
        return qv_scriptVgiUnloadClip(vgi, clip);
    }
    return 1;
}

struct UrlRequest {
    ScriptValue target;
    const char* url;        // UTF-8 text (movie loads into clips)
    const char* hostUrl;    // CP949 with the UTF-8 flag (host-facing operations)
    const char* variables;  // encoded variables, or null
    int32_t method;
    bool loadVariables;
    bool loadTarget;
};

// Steps 5 to 9 of GetURL2: the first alternative that fits is done. 1, or 0 on failure.
int32_t sendUrl(ScriptEngineContext* e, const UrlRequest& q)
{
    VgI* vgi = e->vgi;
    int32_t level = 0;
    bool targetIsText = typeOf(e, q.target) == VT_TEXT;
    const char* targetText = targetIsText ? static_cast<const char*>(q.target) : nullptr;
    if (qv_scriptIsFSCommand(q.url)) {
        char* arguments = qv_scriptToString(e, q.target);
        char* hostArguments = arguments != nullptr ? hostText(e, arguments) : nullptr;
        freeText(e, arguments);
        if (hostArguments == nullptr) {
            return 0;
        }
        const char* command = std::strlen(q.hostUrl) >= kFsCommandPrefixLength ? q.hostUrl + kFsCommandPrefixLength : "";
        int32_t r = qv_vgiFsCommand(vgi, command, hostArguments);
        freeText(e, hostArguments);
        return r;
    }
    if (q.url[0] == '\0') {
        return unloadTarget(e, q.target);
    }
    if (q.loadVariables) {
        Actor* clip = nullptr;
        if (!qv_actionResolveTarget(e, q.target, &clip)) {
            return 1;
        }
        return qv_scriptQueueLoadVariables(vgi, clip, q.url, q.variables, q.method);
    }
    if (q.loadTarget) {
        if (targetIsText && qv_scriptIsLevelName(targetText, &level)) {
            return qv_vgiLoadNum(vgi, q.url, level, q.variables, q.method);
        }
        Actor* clip = nullptr;
        if (movieClipObject(e, q.target, &clip) || qv_actionResolveTarget(e, q.target, &clip)) {
            return qv_scriptVgiQueueLoadMovie(vgi, clip, q.url, q.variables, q.method);
        }
        return 1;
    }
    return qv_vgiGetUrl(vgi, q.hostUrl, targetIsText ? targetText : kBlankWindow, q.method);
}

}  // namespace

int qv_actionGotoFrame2(ScriptEngineContext* engine)
{
    ByteCodeReader* r = &engine->reader;
    qv_byteCodeResetBits(r);
    qv_byteCodeReadBits(r, 6);
    bool hasBias = qv_byteCodeReadBits(r, 1) != 0;
    bool play = qv_byteCodeReadBits(r, 1) != 0;
    uint16_t bias = hasBias ? qv_byteCodeReadU16(r) : 0;

    ScriptValue frame = pop(engine);
    VgI* vgi = engine->vgi;
    Actor* clip = engine->currentTarget;
    int32_t answer = 1;
    bool acted = false;
    ValueType t = typeOf(engine, frame);
    if (t == VT_NUMBER) {
        int64_t index = static_cast<int64_t>(truncated(engine, frame)) - 1 + bias;
        answer = qv_scriptVgiGotoFrame(vgi, clip, clampIndex(index));
        acted = true;
    } else if (t == VT_TEXT) {
        const char* name = nullptr;
        if (splitFramePath(engine, static_cast<const char*>(frame), &clip, &name)) {
            uint32_t n = 0;
            if (decimalNumber(name, &n)) {
                answer = qv_scriptVgiGotoFrame(vgi, clip, clampIndex(static_cast<int64_t>(n) - 1));
            } else {
                answer = qv_scriptVgiGotoLabel(vgi, clip, name);
            }
            acted = true;
        }
    }
    rel(engine, frame);
    if (acted && answer == 0) {
        return 0;
    }
    if (acted && play && answer != kUnknownLabel) {
        return qv_scriptVgiPlay(vgi, clip) != 0 ? 1 : 0;
    }
    return 1;
}

int qv_actionGetURL2(ScriptEngineContext* engine)
{
    ByteCodeReader* r = &engine->reader;
    qv_byteCodeResetBits(r);
    uint32_t flags = qv_byteCodeReadBits(r, 8);

    ScriptValue target = pop(engine);
    ScriptValue urlValue = pop(engine);
    char* url = qv_scriptToString(engine, urlValue);
    rel(engine, urlValue);
    char* hostUrl = url != nullptr ? hostText(engine, url) : nullptr;
    if (hostUrl == nullptr) {
        freeText(engine, url);
        rel(engine, target);
        return 0;
    }
    UrlRequest q{};
    q.target = target;
    q.url = url;
    q.hostUrl = hostUrl;
    q.method = static_cast<int32_t>(flags & kUrlMethodMask);
    q.loadVariables = (flags & kUrlFlagLoadVariables) != 0;
    q.loadTarget = (flags & kUrlFlagLoadTarget) != 0;
    char* variables = nullptr;
    if (q.method == 1 || q.method == 2) {
        variables = encodeTargetVariables(engine);
        q.variables = variables;
    }
    if (typeOf(engine, target) == VT_TEXT && qv_scriptIsLevelName(static_cast<const char*>(target), nullptr)) {
        q.loadTarget = true;
    }
    int32_t ok = sendUrl(engine, q);
    freeText(engine, variables);
    freeText(engine, hostUrl);
    freeText(engine, url);
    rel(engine, target);
    return ok != 0 ? 1 : 0;
}

int qv_actionCloneSprite(ScriptEngineContext* engine)
{
    ScriptValue depth = pop(engine);
    ScriptValue name = pop(engine);
    ScriptValue source = pop(engine);
    int ok = 1;
    Actor* clip = nullptr;
    if (qv_scriptValueToClip(engine, source, &clip)) {
        char* newName = qv_scriptToString(engine, name);
        if (newName == nullptr) {
            ok = 0;
        } else {
            double d = std::trunc(qv_scriptToNumber(engine, depth) - kCloneDepthOffset);
            qv_scriptVgiDuplicateMovieClip(engine->vgi, clip, newName, qv_scriptDoubleToInt32(d));
            freeText(engine, newName);
        }
    }
    rel(engine, depth);
    rel(engine, name);
    rel(engine, source);
    return ok;
}

int qv_actionRemoveSprite(ScriptEngineContext* engine)
{
    ScriptValue target = pop(engine);
    Actor* clip = nullptr;
    bool found = false;
    if (typeOf(engine, target) == VT_TEXT && static_cast<const char*>(target)[0] == '\0') {
        clip = engine->currentTarget;
        found = true;
    } else {
        found = qv_scriptValueToClip(engine, target, &clip) != 0;
    }
    // The target goes first: removing the clip retires its script object, which the popped
    // value may be.
    rel(engine, target);
    if (found) {
        qv_scriptVgiRemoveMovieClip(engine->vgi, clip);
    }
    return 1;
}

int qv_actionStartDrag(ScriptEngineContext* engine)
{
    ScriptValue target = pop(engine);
    ScriptValue lockValue = pop(engine);
    ScriptValue constrainValue = pop(engine);
    int32_t lock = truncated(engine, lockValue);
    int32_t constrain = truncated(engine, constrainValue);
    rel(engine, lockValue);
    rel(engine, constrainValue);
    Rect16 rect = {};
    if (constrain != 0) {
        int16_t c[4];  // y2, x2, y1, x1 as popped
        for (int16_t& v : c) {
            ScriptValue n = pop(engine);
            v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(truncated(engine, n))));
            rel(engine, n);
        }
        int16_t y2 = c[0], x2 = c[1], y1 = c[2], x1 = c[3];
        rect.x1 = x1 < x2 ? x1 : x2;
        rect.y1 = y1 < y2 ? y1 : y2;
        rect.x2 = x1 < x2 ? x2 : x1;
        rect.y2 = y1 < y2 ? y2 : y1;
    }
    Actor* clip = nullptr;
    bool found = false;
    ValueType t = typeOf(engine, target);
    if (t == VT_UNDEFINED || (t == VT_TEXT && static_cast<const char*>(target)[0] == '\0')) {
        clip = engine->currentTarget;
        found = true;
    } else {
        found = qv_scriptValueToTargetClip(engine, target, &clip) != 0;
    }
    if (found) {
        qv_scriptVgiStartDrag(engine->vgi, clip, lock != 0 ? 1 : 0, constrain != 0 ? &rect : nullptr);
    }
    rel(engine, target);
    return 1;
}

int qv_actionFSCommand2(ScriptEngineContext* engine)
{
    ScriptValue countValue = pop(engine);
    double d = qv_scriptToNumber(engine, countValue);
    rel(engine, countValue);
    uint32_t n = d > 0 ? qv_scriptDoubleToUint32(d) : 0;
    if (n == 0) {
        return qv_scriptStackPush(engine, qv_scriptUndefined());
    }
    ScriptValue commandValue = pop(engine);
    uint32_t argc = n - 1;
    // A command that is not text would reach the host as a value record, not a text: it is
    // converted like the arguments.
    char* command = qv_scriptToString(engine, commandValue);
    rel(engine, commandValue);
    char** args = nullptr;
    bool ok = command != nullptr && argc <= kMaxFsArguments;
    if (ok && argc > 0) {
        args = static_cast<char**>(qv_knlMalloc(engine->allocCtx, argc * static_cast<uint32_t>(sizeof(char*))));
        ok = args != nullptr;
        if (ok) {
            std::memset(args, 0, argc * sizeof(char*));
        }
    }
    // The arguments leave the stack whatever happens (no more than it holds).
    uint32_t toPop = argc <= engine->stackCount ? argc : engine->stackCount;
    for (uint32_t i = 0; i < toPop; ++i) {
        ScriptValue v = pop(engine);
        if (ok) {
            args[i] = qv_scriptToString(engine, v);
            ok = args[i] != nullptr;
        }
        rel(engine, v);
    }
    for (uint32_t i = toPop; ok && i < argc; ++i) {
        args[i] = qv_scriptToString(engine, qv_scriptUndefined());
        ok = args[i] != nullptr;
    }
    int pushed = 0;
    if (ok) {
        int32_t answer = qv_vgiFsCommand2(engine->vgi, command, static_cast<int32_t>(argc), args);
        pushed = Stack_PushNumber(engine, static_cast<double>(answer));
    } else {
        pushed = qv_scriptStackPush(engine, qv_scriptUndefined());
    }
    if (args != nullptr) {
        for (uint32_t i = 0; i < argc; ++i) {
            freeText(engine, args[i]);
        }
        qv_knlFree(engine->allocCtx, args);
    }
    freeText(engine, command);
    return pushed;
}

int qv_actionCallFrame(ScriptEngineContext* engine)
{
    ScriptValue frame = pop(engine);
    VgI* vgi = engine->vgi;
    int32_t answer = 1;
    if (typeOf(engine, frame) == VT_TEXT) {
        Actor* clip = nullptr;
        const char* name = nullptr;
        if (splitFramePath(engine, static_cast<const char*>(frame), &clip, &name)) {
            uint32_t n = 0;
            answer = decimalNumber(name, &n) ? qv_scriptVgiCallFrame(vgi, clip, n)
                                             : qv_scriptVgiCallFrameLabel(vgi, clip, name);
        }
    } else {
        double d = qv_scriptToNumber(engine, frame);
        answer = qv_scriptVgiCallFrame(vgi, engine->currentTarget, d > 0 ? qv_scriptDoubleToUint32(d) : 0);
    }
    rel(engine, frame);
    return answer != 0 ? 1 : 0;
}
