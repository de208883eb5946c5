// Variable, member and scope actions: GetVariable, SetVariable, GetMember, SetMember,
// GetProperty, SetProperty, With, Enumerate, Enumerate2 and TargetPath, with the target
// operand resolution shared by the clip-property actions and GetURL2.
//
// Each handler pops its operands (the caller then owns them), pushes its result and returns
// 1, or 0 when memory runs out. Every popped value that is not handed on is released.
#include <cmath>
#include <cstring>

#include "basic_types.h"
#include "qv_knl_memory.h"
#include "qv_scriptByteCodeParser.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "qv_scriptVarLookup.h"
#include "qva_actorsPool.h"

namespace {

constexpr int32_t kScrollIndex = 58;
constexpr int32_t kMaxScrollIndex = 53;
constexpr int kStepFailed = 0;
constexpr int kStepClip = 1;
constexpr int kStepName = 2;
constexpr int kStepGlobal = 3;
constexpr uint8_t kEmptyTextThisVersion = 6;

ScriptValue pop(ScriptEngineContext* e)
{
    return qv_scriptStackPop(e);
}

ValueType typeOf(ScriptEngineContext* e, ScriptValue v)
{
    return qv_scriptValueType(e, v);
}

// The text of a popped name operand, which the caller then owns: a text operand is taken
// over as it is (it is the caller's already), anything else is converted. The operand is
// released either way; null when memory runs out.
char* takeName(ScriptEngineContext* e, ScriptValue nameValue)
{
    if (nameValue != nullptr && typeOf(e, nameValue) == VT_TEXT) {
        return static_cast<char*>(nameValue);
    }
    char* name = qv_scriptToString(e, nameValue);
    qv_scriptReleaseValue(e, nameValue);
    return name;
}

void freeText(ScriptEngineContext* e, char* t)
{
    if (t != nullptr) {
        qv_knlFree(e->allocCtx, t);
    }
}

uint8_t runningVersion(ScriptEngineContext* e)
{
    return qv_scriptRunningVersion(e);
}

// Pushes a value the caller owns (texts and numbers are taken over, objects get the stack's
// count). 1, or 0 with the value released.
int pushOwned(ScriptEngineContext* e, ScriptValue v)
{
    if (v == nullptr) {
        return qv_scriptStackPush(e, qv_scriptUndefined());
    }
    if (!qv_scriptStackPush(e, v)) {
        qv_scriptDropValue(e, v);
        return 0;
    }
    return 1;
}

// Pushes a copy of a stored value.
int pushCopy(ScriptEngineContext* e, ScriptValue v)
{
    return qv_scriptStackPushCopy(e, v != nullptr ? v : qv_scriptUndefined());
}

// Pushes a copy of a variable's value, a stale clip reference first re-bound. 1, or 0 on failure.
[[gnu::always_inline]] inline int pushSlot(ScriptEngineContext* e, PropertySlot* s)
{
    // qv_scriptStackPushCopy with the value's kind asked once.
    ScriptValue v = s->value != nullptr ? s->value : qv_scriptUndefined();
    switch (typeOf(e, v)) {
        case VT_NUMBER:
            return qv_scriptStackPushNumberCopy(e, v);
        case VT_TEXT:
            return Stack_PushString(e, static_cast<const char*>(v));
        case VT_OBJECT: {
            // Only a clip's object can be a stale reference to re-bind.
            const int32_t id = static_cast<const ScriptObject*>(v)->classId;
            if (id == CLASS_MOVIECLIP || id == CLASS_REMOVED_CLIP || id == CLASS_BUTTON || id == CLASS_TEXTFIELD) {
                qv_scriptRebindClipSlot(e, s);
            }
            return qv_scriptStackPush(e, s->value != nullptr ? s->value : qv_scriptUndefined());
        }
        default:
            return qv_scriptStackPush(e, v);
    }
}

// qv_scriptStackSetTopName for a stack that holds a value: the name replaces the top's name.
void setTopName(ScriptEngineContext* e, char* name)
{
    char** top = &e->stackNames[e->stackCount - 1];
    char* old = *top;
    *top = name;
    if (old != nullptr) {
        qv_knlFree(e->allocCtx, old);
    }
}

ScriptObject* targetObject(ScriptEngineContext* e)
{
    Actor* t = e->currentTarget;
    ScriptObject* o = t == nullptr ? e->root : t->scriptObject;
    return o != nullptr ? o : e->root;
}

// Offers a read to an accessor getter: 1 a getter was started (it delivers the value), 0 none,
// -1 failure. A getter never calls itself through the variable it serves.
int tryGetter(ScriptEngineContext* e, ScriptValue target, const char* name)
{
    return e->accessorsSeen ? qv_scriptCallGetterNotFromItself(e, target, name) : 0;
}

// Offers a write to an accessor setter (qv_scriptCallSetter): 1 started, 0 none, -1 failure.
int trySetter(ScriptEngineContext* e, ScriptValue target, const char* name, ScriptValue value)
{
    return e->accessorsSeen ? qv_scriptCallSetter(e, target, name, value) : 0;
}

// The member of a scope object, or null when it is undefined (the value is the caller's).
ScriptValue scopeMember(ScriptEngineContext* e, ScriptValue scope, const char* name)
{
    if (typeOf(e, scope) != VT_OBJECT) {
        return nullptr;
    }
    ScriptValue v = qv_scriptGetMember(e, static_cast<ScriptObject*>(scope), name);
    if (v == nullptr || typeOf(e, v) == VT_UNDEFINED) {
        return nullptr;
    }
    return v;
}

// The scope objects a running context sees first: its with stack from the top, then the
// with objects its function captured, from the last.
template <typename Fn>
bool forEachScope(ScriptEngineContext* e, Fn fn)
{
    ActionContext* c = e->currentContext;
    if (c == nullptr) {
        return false;
    }
    if (c->withStack != nullptr) {
        for (int32_t i = c->withDepth - 1; i >= 0; --i) {
            if (fn(c->withStack[i].scope)) {
                return true;
            }
        }
    }
    if (c->function != nullptr) {
        int32_t n = c->function->withCount;
        if (n > static_cast<int32_t>(kFunctionMaxWith)) {
            n = static_cast<int32_t>(kFunctionMaxWith);
        }
        for (int32_t i = n - 1; i >= 0; --i) {
            if (c->function->withObjects[i] != nullptr && fn(c->function->withObjects[i])) {
                return true;
            }
        }
    }
    return false;
}

PropertySlot* lookupIn(vhashtable* table, const char* name)
{
    return table != nullptr && table->buckets != nullptr ? vhashtable_Lookup(table, name) : nullptr;
}

// lookupIn with the name's bucket index already computed (a variable read asks several tables).
PropertySlot* lookupHashed(vhashtable* table, const char* name, uint32_t hash)
{
    return table != nullptr ? qv_scriptLookupInline(table, name, hash) : nullptr;
}

// A plain name in the running context's scope record, its locals and (in a function) the
// function's captured scope chain.
PropertySlot* findInScopes(ScriptEngineContext* e, const char* name, uint32_t hash, bool* inScopeRecord)
{
    *inScopeRecord = false;
    ActionContext* c = e->currentContext;
    if (c == nullptr) {
        return nullptr;
    }
    if (c->capturedScope != nullptr) {
        if (PropertySlot* s = lookupHashed(&c->capturedScope->locals, name, hash)) {
            *inScopeRecord = true;
            return s;
        }
    }
    if (c->localsMade) {
        if (PropertySlot* s = lookupHashed(&c->locals, name, hash)) {
            return s;
        }
    }
    if (c->function != nullptr) {
        uint32_t hops = 0;
        for (ScopeRecord* sr = c->function->scope; sr != nullptr && hops <= kScriptMaxProtoChain;
             sr = sr->parent, ++hops) {
            if (PropertySlot* s = lookupHashed(&sr->locals, name, hash)) {
                return s;
            }
        }
    }
    return nullptr;
}

// Steps 4 and 5 of the variable read: the path split and the lookup on the clip reached.
// 1 a value was pushed, 0 not found here, -1 failure. hash: vhashtable_Hash(name).
int readThroughPath(ScriptEngineContext* e, const char* name, uint32_t hash)
{
    Actor* clip = e->currentTarget;
    const char* rest = nullptr;
    int r = qv_scriptPathStep(e, name, &rest, &clip);
    char* finalName = nullptr;
    const char* member = rest;
    if (r == kStepGlobal) {
        PropertySlot* s = e->global != nullptr ? lookupIn(&e->global->props, rest) : nullptr;
        if (s == nullptr || s->value == nullptr) {
            return 0;
        }
        qv_scriptRebindClipSlot(e, s);
        return pushCopy(e, s->value) ? 1 : -1;
    }
    if (r == kStepClip) {
        const char* text = rest;
        for (;;) {
            const char* next = nullptr;
            int r2 = qv_scriptPathStep(e, text, &next, &clip);
            if (r2 == kStepFailed) {
                return 0;
            }
            if (r2 != kStepClip) {
                // The last part ends the path (read in place) unless a "_global" step cut it.
                const char* dot = r2 == kStepGlobal ? std::strchr(text, '.') : nullptr;
                member = text;
                if (dot != nullptr) {
                    finalName = qv_scriptStrNDup(e, text, static_cast<int32_t>(dot - text));
                    if (finalName == nullptr) {
                        return -1;
                    }
                    member = finalName;
                }
                break;
            }
            text = next;
        }
    } else if (r == kStepName) {
        bool inScope = false;
        // Mostly a plain name, whose rest is the name itself ("/name" rests on "name").
        if (PropertySlot* s = findInScopes(e, rest, rest == name ? hash : vhashtable_Hash(rest), &inScope)) {
            qv_scriptRebindClipSlot(e, s);
            return pushCopy(e, s->value) ? 1 : -1;
        }
        ActionContext* c = e->currentContext;
        if (c == nullptr || c->function == nullptr) {
            return 0;  // frame code: `_global` comes before the timeline
        }
        clip = e->currentTarget;
    } else {
        return 0;
    }
    ScriptObject* o = clip == nullptr ? e->root : clip->scriptObject;
    int result = 0;
    if (o != nullptr) {
        if (PropertySlot* s = qv_scriptFindMember(e, o, member)) {
            qv_scriptRebindClipSlot(e, s);
            result = pushCopy(e, s->value) ? 1 : -1;
        } else {
            uint8_t handled = 0;
            ScriptValue v = qv_scriptGetNativeProperty(e, o, member, &handled);
            if (handled) {
                result = pushOwned(e, v != nullptr ? v : qv_scriptUndefined()) ? 1 : -1;
            } else if (v != nullptr) {
                qv_scriptDropValue(e, v);
            }
        }
    }
    freeText(e, finalName);
    return result;
}

// One pass over a name: its bucket index (vhashtable_Hash) and whether it is plain, that is
// holds none of the path separators ':', '.' and '/'.
struct SeparatorTable {
    uint8_t isSeparator[256] = {};
    constexpr SeparatorTable()
    {
        isSeparator[static_cast<uint8_t>(':')] = 1;
        isSeparator[static_cast<uint8_t>('.')] = 1;
        isSeparator[static_cast<uint8_t>('/')] = 1;
    }
};
constexpr SeparatorTable kSeparators;

bool scanName(const char* name, uint32_t* hash)
{
    uint32_t h = 0;
    uint32_t separators = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p != 0; ++p) {
        h ^= *p;
        separators |= kSeparators.isSeparator[*p];
    }
    *hash = h & kVhashBucketMask;
    return separators == 0;
}

// A plain name that the path resolution would hand unchanged to the member read of the target
// clip: not empty, and none of the names it treats apart (the root names, "_levelN", "this" and
// "_parent").
bool isOrdinaryName(ScriptEngineContext* e, const char* name)
{
    if (name[0] == 't') {
        return !(name[1] == 'h' && name[2] == 'i' && name[3] == 's' && name[4] == '\0');  // "this"
    }
    if (name[0] != '_') {
        return name[0] != '\0';
    }
    return !qv_scriptIsRootName(e, name) && !qv_scriptIsLevelName(name, nullptr) && std::strcmp(name, "_parent") != 0;
}

// Steps 4 and 5 of the variable read for a plain name (readThroughPath without the split):
// the scopes, then in a function the current target's member. 1 pushed, 0 not found here,
// -1 failure.
int readPlainName(ScriptEngineContext* e, const char* name, uint32_t hash)
{
    bool inScope = false;
    if (PropertySlot* s = findInScopes(e, name, hash, &inScope)) {
        return pushSlot(e, s) ? 1 : -1;
    }
    ActionContext* c = e->currentContext;
    if (c == nullptr || c->function == nullptr) {
        return 0;  // frame code: `_global` comes before the timeline
    }
    Actor* clip = e->currentTarget;
    ScriptObject* o = clip == nullptr ? e->root : clip->scriptObject;
    if (o == nullptr) {
        return 0;
    }
    if (PropertySlot* s = qv_scriptFindMemberHashed(e, o, name, hash)) {
        return pushSlot(e, s) ? 1 : -1;
    }
    uint8_t handled = 0;
    ScriptValue v = qv_scriptGetNativeProperty(e, o, name, &handled);
    if (handled) {
        return pushOwned(e, v != nullptr ? v : qv_scriptUndefined()) ? 1 : -1;
    }
    if (v != nullptr) {
        qv_scriptDropValue(e, v);
    }
    return 0;
}

// A function value standing for a built-in global function (not in the function table).
ScriptFunction* globalFunctionValue(ScriptEngineContext* e, const char* name)
{
    ScriptFunction* f = qv_scriptNewUnregisteredFunction(e, kFunctionIndexNative);
    if (f == nullptr) {
        return nullptr;
    }
    f->name = qv_scriptStrDup(e->allocCtx, name);
    ScriptValue objectCtor = e->global != nullptr ? qv_scriptGetOwnProperty(e, e->global, "Object") : nullptr;
    bool ok = f->name != nullptr;
    if (ok && objectCtor != nullptr && typeOf(e, objectCtor) != VT_UNDEFINED) {
        ok = qv_scriptSetTableProperty(e, &f->props, "prototype", qv_scriptCopyValue(e, objectCtor)) != 0;
    }
    if (!ok) {
        qv_scriptReleaseValue(e, f);
        return nullptr;
    }
    return f;
}

// Code that sees no scope object before `_global` and the timeline, only its scope record and
// its locals (frameScopeSlot): frame code (or no running context) outside any with block.
bool isBareFrame(const ActionContext* c)
{
    return c == nullptr || (c->function == nullptr && (c->withStack == nullptr || c->withDepth <= 0));
}

// findInScopes for bare frame code, the tables asked in line: the scope record its function
// definitions made (*inScopeRecord set), then its locals.
PropertySlot* frameScopeSlot(ActionContext* c, const char* name, uint32_t hash, uint8_t* inScopeRecord)
{
    if (c == nullptr) {
        return nullptr;
    }
    if (c->capturedScope != nullptr) {
        if (PropertySlot* s = qv_scriptLookupInline(&c->capturedScope->locals, name, hash)) {
            *inScopeRecord = 1;
            return s;
        }
    }
    return c->localsMade ? qv_scriptLookupInline(&c->locals, name, hash) : nullptr;
}

// The variable read without the name attachment. 1, or 0 on failure.
int getVariable(ScriptEngineContext* e, const char* name)
{
    if (e->accessorsSeen) {
        int g = qv_scriptCallGetterNotFromItself(e, targetObject(e), name);
        if (g != 0) {
            return g > 0 ? 1 : 0;
        }
    }
    const bool bare = isBareFrame(e->currentContext);
    if (!bare) {
        ScriptValue found = nullptr;
        forEachScope(e, [&](ScriptValue scope) {
            found = scopeMember(e, scope, name);
            return found != nullptr;
        });
        if (found != nullptr) {
            return pushOwned(e, found);
        }
    }
    uint32_t hash = 0;
    const bool plain = scanName(name, &hash);
    if (plain && bare) {
        // Only the scope record stands before `_global`.
        uint8_t inScope = 0;
        if (PropertySlot* s = frameScopeSlot(e->currentContext, name, hash, &inScope)) {
            return pushSlot(e, s);
        }
    } else {
        int r = plain ? readPlainName(e, name, hash) : readThroughPath(e, name, hash);
        if (r != 0) {
            return r > 0 ? 1 : 0;
        }
    }
    if (e->global != nullptr) {
        if (PropertySlot* s = qv_scriptLookupInline(&e->global->props, name, hash)) {
            if (s->value != nullptr && typeOf(e, s->value) != VT_UNDEFINED) {
                return pushSlot(e, s);
            }
        }
    }
    ScriptValue v = nullptr;
    if (plain && isOrdinaryName(e, name)) {
        // Frame code reads its timeline's variables here: an ordinary plain name is a member of
        // the target clip (or one of its properties), with no path forms to try. The clip's own
        // table is asked in line first (the walk up its __proto__ chain asks it first too).
        Actor* clip = e->currentTarget;
        ScriptObject* o = clip == nullptr ? e->root : clip->scriptObject;
        PropertySlot* s = o != nullptr ? qv_scriptLookupInline(&o->props, name, hash) : nullptr;
        if (s != nullptr || (s = qv_scriptFindClipMemberHashed(e, clip, name, hash)) != nullptr) {
            return pushSlot(e, s);
        }
        int32_t index = qv_scriptPropertyIndex(e, name);
        if (index != -1) {
            return pushOwned(e, qv_scriptGetClipProperty(e, e->currentTarget, index));
        }
    } else if (qv_scriptResolvePath(e, e->currentTarget, name, &v, 1, 1)) {
        return pushOwned(e, v);
    }
    qv_scriptDropValue(e, v);
    if (ScriptFunction* cls = qv_scriptFindGlobalClass(e, name)) {
        return qv_scriptStackPush(e, cls);
    }
    if (qv_scriptFindGlobalFunction(name, e) != nullptr) {
        ScriptFunction* f = globalFunctionValue(e, name);
        return f != nullptr ? qv_scriptStackPush(e, f) : 0;
    }
    return qv_scriptStackPush(e, qv_scriptUndefined());
}

// True when an own name of an Array raises its length: the new length, else -1.
double arrayIndexLength(ScriptEngineContext* e, ScriptValue nameValue, const char* name)
{
    if (typeOf(e, nameValue) == VT_NUMBER) {
        double d = qv_scriptNumberOf(nameValue);
        if (!std::isfinite(d) || d < 0) {
            return -1;
        }
        return std::floor(d) + 1;
    }
    if (name[0] == '\0' || (name[0] == '0' && name[1] != '\0')) {
        return -1;
    }
    double v = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        v = v * 10 + (*p - '0');
    }
    return v + 1;
}

// Writes the text of a whole number name below a million (array indexes, counters) into out,
// the digits the number's text conversion gives. False for any other value.
bool indexNameOf(ScriptEngineContext* e, ScriptValue nameValue, char* out)
{
    constexpr double kIndexNameLimit = 1000000.0;
    if (typeOf(e, nameValue) != VT_NUMBER) {
        return false;
    }
    double d = qv_scriptNumberOf(nameValue);
    // (-0 reads as "-0".)
    if (!(d >= 0 && d < kIndexNameLimit) || d != std::trunc(d) || (d == 0 && std::signbit(d))) {
        return false;
    }
    qv_scriptIndexName(out, static_cast<uint32_t>(d));
    return true;
}

// The text field bound to the origin name whose text equals the object operand's text.
Actor* boundFieldFor(ScriptEngineContext* e, ScriptValue object, const char* originName)
{
    if (originName == nullptr) {
        return nullptr;
    }
    // A copy: the stack entry that holds the name must not be relied on across the conversion.
    char* origin = qv_scriptStrDup(e->allocCtx, originName);
    if (origin == nullptr) {
        return nullptr;
    }
    char* text = qv_scriptToString(e, object);
    Actor* field = text != nullptr ? qv_vgiFindBoundTextField(e->vgi, origin, text) : nullptr;
    freeText(e, text);
    freeText(e, origin);
    return field;
}

// The name attached to the operand depthFromTop below the top of the stack (the origin name),
// read in place before the operands are popped: a popped entry keeps its name until the entry
// is named again, which no step of a member action does before it is done with the name. Only
// a scroll or maxscroll member ever looks at it, so it is not copied here.
const char* originNameAt(ScriptEngineContext* e, uint32_t depthFromTop)
{
    return e->stackCount >= depthFromTop && e->stackNames != nullptr ? e->stackNames[e->stackCount - depthFromTop]
                                                                     : nullptr;
}

Actor* textFieldClip(ScriptEngineContext* e, ScriptValue v)
{
    if (typeOf(e, v) != VT_OBJECT) {
        return nullptr;
    }
    auto* o = static_cast<ScriptObject*>(v);
    return o->classId == CLASS_TEXTFIELD ? static_cast<Actor*>(o->native) : nullptr;
}

int32_t scrollIndexOf(const char* name)
{
    if (name[0] != 's' && name[0] != 'm') {
        return -1;  // (every member name is asked)
    }
    if (std::strcmp(name, "scroll") == 0) {
        return kScrollIndex;
    }
    if (std::strcmp(name, "maxscroll") == 0) {
        return kMaxScrollIndex;
    }
    return -1;
}

// A missing member of a text: a String object made from it answers members and methods.
int textMember(ScriptEngineContext* e, const char* text, const char* name)
{
    if (std::strcmp(name, "length") == 0) {
        return Stack_PushNumber(e, basic_types_strCharCount(text, runningVersion(e) >= 6 ? 1 : 0));
    }
    ScriptObject* s = qv_scriptNewObject(e, CLASS_STRING);
    if (s == nullptr) {
        return 0;
    }
    s->native = qv_scriptStrDup(e->allocCtx, text);
    ScriptValue len = qv_scriptNewNumber(e, static_cast<double>(std::strlen(text)));
    int ok = s->native != nullptr && len != nullptr && qv_scriptSetProperty(e, s, "length", len);
    if (!ok) {
        if (len != nullptr && s->native != nullptr) {
            qv_scriptReleaseValue(e, len);
        }
        qv_scriptReleaseValue(e, s);
        return 0;
    }
    qv_scriptObjectRef(e, s);
    if (PropertySlot* slot = qv_scriptFindMember(e, s, name)) {
        ok = pushCopy(e, slot->value);
    } else if (!qv_scriptProcessIsNativeMethod(e, s, name)) {
        ok = qv_scriptStackPush(e, qv_scriptUndefined());
    }
    qv_scriptObjectUnref(e, s);
    qv_scriptReleaseValue(e, s);
    return ok;
}

// Calls the object's __resolve with the missing name. 1 started, 0 none, -1 failure.
int callResolve(ScriptEngineContext* e, ScriptObject* o, const char* name)
{
    PropertySlot* s = qv_scriptFindMember(e, o, "__resolve");
    if (s == nullptr || typeOf(e, s->value) != VT_FUNCTION) {
        return 0;
    }
    char* arg = qv_scriptStrDup(e->allocCtx, name);
    if (arg == nullptr) {
        return -1;
    }
    ScriptValue args[1] = {arg};
    ActionContext* callee = qv_scriptInvokeFunction(e, 2, kActionKindMethod, static_cast<ScriptFunction*>(s->value),
                                                    o, e->currentTarget, 1, args, 0);
    freeText(e, arg);
    if (callee == nullptr) {
        return -1;
    }
    callee->pushUndefined = 1;
    return 1;
}

int objectMember(ScriptEngineContext* e, ScriptObject* o, const char* name)
{
    // An own member that holds a value is what the walk below would give: pushed from its slot.
    if (PropertySlot* s = qv_scriptLookupInline(&o->props, name, vhashtable_Hash(name))) {
        if (s->value != nullptr && typeOf(e, s->value) != VT_UNDEFINED) {
            return pushSlot(e, s);
        }
    }
    ScriptValue v = qv_scriptGetMember(e, o, name);
    if (v != nullptr && typeOf(e, v) != VT_UNDEFINED) {
        return pushOwned(e, v);
    }
    if (o->classId == CLASS_EXTENDEDEVENTS) {
        ScriptObject* listener = qv_scriptNewObject(e, CLASS_EXTENDEDEVENTS_LISTENER);
        if (listener == nullptr || !qv_scriptSetMember(e, o, name, listener)) {
            return 0;
        }
        return qv_scriptStackPush(e, listener);
    }
    if (qv_scriptProcessIsNativeMethod(e, o, name)) {
        return 1;
    }
    if (lookupIn(&o->props, name) != nullptr) {
        return qv_scriptStackPush(e, qv_scriptUndefined());
    }
    int r = callResolve(e, o, name);
    if (r != 0) {
        return r > 0 ? 1 : 0;
    }
    return qv_scriptStackPush(e, qv_scriptUndefined());
}

// The clip an empty-text target stands for.
Actor* emptyTextTarget(ScriptEngineContext* e)
{
    ActionContext* c = e->currentContext;
    if (runningVersion(e) >= kEmptyTextThisVersion || c == nullptr || e->targetChanged) {
        return e->currentTarget;
    }
    ScriptValue self = c->thisValue;
    if (typeOf(e, self) != VT_OBJECT) {
        return e->currentTarget;
    }
    auto* o = static_cast<ScriptObject*>(self);
    if (o->classId != CLASS_MOVIECLIP && o->classId != CLASS_BUTTON) {
        return e->currentTarget;
    }
    return o == e->root ? nullptr : static_cast<Actor*>(o->native);
}

}  // namespace

// ---------------------------------------------------------------------------
// Variables
// ---------------------------------------------------------------------------

int qv_actionGetVariable(ScriptEngineContext* engine)
{
    char* name = takeName(engine, pop(engine));
    if (name == nullptr) {
        return 0;
    }
    uint32_t before = engine->stackCount;
    int ok = getVariable(engine, name);
    if (ok && engine->stackCount > before) {
        setTopName(engine, name);
    } else {
        freeText(engine, name);
    }
    return ok;
}

int qv_actionSetVariable(ScriptEngineContext* engine)
{
    ScriptValue value = pop(engine);
    char* name = takeName(engine, pop(engine));
    if (name == nullptr) {
        qv_scriptDropValue(engine, value);
        return 0;
    }
    int ok = 1;
    if (engine->accessorsSeen) {
        int s = qv_scriptCallSetter(engine, targetObject(engine), name, value);
        if (s != 0) {
            qv_scriptDropValue(engine, value);
            freeText(engine, name);
            return s > 0 ? 1 : 0;
        }
    }
    const bool bare = isBareFrame(engine->currentContext);
    if (!bare) {
        ScriptValue scope = nullptr;
        forEachScope(engine, [&](ScriptValue candidate) {
            ScriptValue v = scopeMember(engine, candidate, name);
            if (v == nullptr) {
                return false;
            }
            qv_scriptDropValue(engine, v);
            scope = candidate;
            return true;
        });
        if (scope != nullptr) {
            ok = qv_scriptSetMember(engine, static_cast<ScriptObject*>(scope), name, value);
            freeText(engine, name);
            return ok;
        }
    }
    uint8_t inScope = 0;
    uint32_t hash = 0;
    const bool plain = scanName(name, &hash);
    PropertySlot* slot = nullptr;
    if (plain && bare) {
        // qv_scriptFindPlainVariable with only the scope record and the locals before the
        // timeline, whose own table is asked in line before its whole member walk.
        slot = frameScopeSlot(engine->currentContext, name, hash, &inScope);
        if (slot == nullptr) {
            Actor* clip = engine->currentTarget;
            ScriptObject* o = clip == nullptr ? engine->root : clip->scriptObject;
            slot = o != nullptr ? qv_scriptLookupInline(&o->props, name, hash) : nullptr;
            if (slot == nullptr) {
                slot = qv_scriptFindClipMemberHashed(engine, clip, name, hash);
            }
        }
    } else {
        slot = plain ? qv_scriptFindPlainVariable(engine, name, hash, &inScope)
                     : qv_scriptFindVariable(engine, name, &inScope);
    }
    if (slot != nullptr) {
        ActionContext* c = engine->currentContext;
        ScriptValue copy = inScope && c != nullptr ? qv_scriptCopyValue(engine, value) : nullptr;
        ok = qv_scriptStoreSlotValue(engine, slot, value);
        if (copy != nullptr) {
            if (!c->localsMade || !qv_scriptSetTableProperty(engine, &c->locals, name, copy)) {
                qv_scriptDropValue(engine, copy);
            }
        }
        freeText(engine, name);
        return ok;
    }
    Actor* clip = engine->currentTarget;
    const char* rest = name;
    // A plain name is its own rest: no path to split.
    int r = plain ? kStepName : qv_scriptPathStep(engine, name, &rest, &clip);
    ScriptObject* holder = nullptr;
    const char* member = rest;
    char* finalName = nullptr;
    if (r == kStepClip) {
        const char* text = rest;
        for (;;) {
            const char* next = nullptr;
            int r2 = qv_scriptPathStep(engine, text, &next, &clip);
            if (r2 == kStepFailed) {
                clip = nullptr;
                r = kStepFailed;
                break;
            }
            if (r2 != kStepClip) {
                // The last part ends the path (read in place) unless a "_global" step cut it.
                const char* dot = r2 == kStepGlobal ? std::strchr(text, '.') : nullptr;
                member = text;
                if (dot != nullptr) {
                    finalName = qv_scriptStrNDup(engine, text, static_cast<int32_t>(dot - text));
                    if (finalName == nullptr) {
                        ok = 0;
                    }
                    member = finalName;
                }
                break;
            }
            text = next;
        }
        if (r != kStepFailed) {
            holder = clip == nullptr ? engine->root : clip->scriptObject;
        }
    } else if (r == kStepName || r == kStepGlobal) {
        ActionContext* c = engine->currentContext;
        if (c != nullptr && c->function != nullptr && c->kind != kActionKindClipMethod) {
            Actor* fnClip = c->function->targetClip;
            holder = fnClip == nullptr ? engine->root : fnClip->scriptObject;
        } else {
            holder = targetObject(engine);
        }
    }
    if (holder != nullptr && member != nullptr && ok) {
        ok = qv_scriptSetMember(engine, holder, member, value);
    } else {
        qv_scriptDropValue(engine, value);
    }
    freeText(engine, finalName);
    freeText(engine, name);
    return ok;
}

// ---------------------------------------------------------------------------
// Members
// ---------------------------------------------------------------------------

int qv_scriptProcessGetMember(ScriptEngineContext* engine, ScriptValue object, ScriptValue nameValue,
                              const char* originName)
{
    // A text operand serves as the name itself (the caller still owns and releases it).
    bool nameIsText = typeOf(engine, nameValue) == VT_TEXT;
    char* name = nameIsText ? static_cast<char*>(nameValue) : qv_scriptToString(engine, nameValue);
    if (name == nullptr) {
        return 0;
    }
    int ok = 1;
    ValueType t = typeOf(engine, object);
    int g = t == VT_OBJECT || t == VT_FUNCTION ? tryGetter(engine, object, name) : 0;
    if (g != 0) {
        if (!nameIsText) {
            freeText(engine, name);
        }
        return g > 0 ? 1 : 0;
    }
    int32_t scroll = scrollIndexOf(name);
    if (scroll >= 0) {
        Actor* field = textFieldClip(engine, object);
        if (field == nullptr && t != VT_OBJECT) {
            field = boundFieldFor(engine, object, originName);
        } else if (field == nullptr) {
            field = boundFieldFor(engine, object, originName);
        }
        if (field != nullptr) {
            ScriptValue v = qv_scriptGetClipProperty(engine, field, scroll);
            if (!nameIsText) {
            freeText(engine, name);
        }
            return v != nullptr ? pushOwned(engine, v) : 0;
        }
    }
    switch (t) {
        case VT_TEXT:
            ok = textMember(engine, static_cast<const char*>(object), name);
            break;
        case VT_FUNCTION: {
            auto* f = static_cast<ScriptFunction*>(object);
            PropertySlot* s = lookupIn(&f->props, name);
            if (s == nullptr && std::strcmp(name, "prototype") != 0 && engine->global != nullptr) {
                ScriptValue fn = qv_scriptGetOwnProperty(engine, engine->global, "Function");
                ValueType ft = typeOf(engine, fn);
                vhashtable* table = ft == VT_FUNCTION ? &static_cast<ScriptFunction*>(fn)->props
                                    : ft == VT_OBJECT ? &static_cast<ScriptObject*>(fn)->props
                                                      : nullptr;
                PropertySlot* ps = lookupIn(table, "prototype");
                if (ps != nullptr && typeOf(engine, ps->value) == VT_OBJECT) {
                    s = lookupIn(&static_cast<ScriptObject*>(ps->value)->props, name);
                }
            }
            ok = pushCopy(engine, s != nullptr ? s->value : qv_scriptUndefined());
            break;
        }
        case VT_OBJECT:
            ok = objectMember(engine, static_cast<ScriptObject*>(object), name);
            break;
        default:
            ok = qv_scriptStackPush(engine, qv_scriptUndefined());
            break;
    }
    if (!nameIsText) {
            freeText(engine, name);
        }
    return ok;
}

int qv_actionGetMember(ScriptEngineContext* engine)
{
    const char* originName = originNameAt(engine, 2);
    ScriptValue nameValue = pop(engine);
    ScriptValue object = pop(engine);
    if (typeOf(engine, nameValue) != VT_TEXT) {
        // Converted once (an array index, mostly): the read and the name attachment share it.
        char* text = qv_scriptToString(engine, nameValue);
        qv_scriptReleaseValueQuick(engine, nameValue);
        if (text == nullptr) {
            qv_scriptDropValue(engine, object);
            return 0;
        }
        nameValue = text;
    }
    uint32_t before = engine->stackCount;
    int ok = qv_scriptProcessGetMember(engine, object, nameValue, originName);
    if (ok && engine->stackCount > before) {
        // The text operand becomes the pushed value's name as it is (no copy).
        setTopName(engine, static_cast<char*>(nameValue));
        nameValue = nullptr;
    }
    qv_scriptReleaseValue(engine, nameValue);
    qv_scriptDropValue(engine, object);
    return ok;
}

int qv_actionSetMember(ScriptEngineContext* engine)
{
    const char* originName = originNameAt(engine, 3);
    ScriptValue value = pop(engine);
    ScriptValue nameValue = pop(engine);
    ScriptValue object = pop(engine);
    // A text operand serves as the name itself (it is released once, at the end); a whole
    // number name (an array index) is written into a buffer here.
    char indexText[kScriptIndexNameSize];
    bool nameIsText = typeOf(engine, nameValue) == VT_TEXT;
    bool nameIsIndex = !nameIsText && indexNameOf(engine, nameValue, indexText);
    char* name = nameIsText    ? static_cast<char*>(nameValue)
                 : nameIsIndex ? indexText
                               : qv_scriptToString(engine, nameValue);
    int ok = 1;
    ValueType t = typeOf(engine, object);
    if (name == nullptr) {
        qv_scriptDropValue(engine, value);
        ok = 0;
    } else {
        int s = t == VT_OBJECT || t == VT_FUNCTION ? trySetter(engine, object, name, value) : 0;
        int32_t scroll = s == 0 ? scrollIndexOf(name) : -1;
        Actor* field = nullptr;
        if (scroll >= 0) {
            field = textFieldClip(engine, object);
            if (field == nullptr) {
                field = boundFieldFor(engine, object, originName);
            }
        }
        if (s != 0) {
            ok = s > 0;
            qv_scriptDropValue(engine, value);
        } else if (field != nullptr) {
            ok = qv_scriptSetClipProperty(engine, field, scroll, value);
            qv_scriptDropValue(engine, value);
        } else if (t == VT_FUNCTION) {
            auto* f = static_cast<ScriptFunction*>(object);
            bool proto = std::strcmp(name, "prototype") == 0 && typeOf(engine, value) == VT_OBJECT;
            if (proto) {
                static_cast<ScriptObject*>(value)->proxyFlag = 0;
            }
            ok = qv_scriptSetTableProperty(engine, &f->props, name, value);
        } else if (t == VT_OBJECT) {
            auto* o = static_cast<ScriptObject*>(object);
            double length = o->classId == CLASS_ARRAY ? arrayIndexLength(engine, nameValue, name) : -1;
            ok = qv_scriptSetMember(engine, o, name, value);
            if (length > o->value) {
                o->value = length;
            }
        } else {
            qv_scriptDropValue(engine, value);
        }
    }
    if (!nameIsText && !nameIsIndex) {
        freeText(engine, name);
    }
    qv_scriptReleaseValueQuick(engine, nameValue);
    qv_scriptDropValue(engine, object);
    return ok;
}

// ---------------------------------------------------------------------------
// Clip properties
// ---------------------------------------------------------------------------

int qv_actionResolveTarget(ScriptEngineContext* engine, ScriptValue target, Actor** clip)
{
    switch (typeOf(engine, target)) {
        case VT_OBJECT: {
            auto* o = static_cast<ScriptObject*>(target);
            if (o->classId != CLASS_BUTTON && o->classId != CLASS_MOVIECLIP) {
                return 0;
            }
            *clip = o == engine->root ? nullptr : static_cast<Actor*>(o->native);
            return 1;
        }
        case VT_NUMBER: {
            char* text = qv_scriptToString(engine, target);
            if (text == nullptr) {
                return 0;
            }
            int ok = qv_scriptResolveTargetClip(engine, text, clip);
            freeText(engine, text);
            return ok;
        }
        case VT_UNDEFINED:
            if (engine->targetInvalid) {
                return 0;
            }
            *clip = engine->currentTarget;
            return 1;
        case VT_TEXT: {
            const char* text = static_cast<const char*>(target);
            if (text[0] == '\0') {
                if (engine->targetInvalid) {
                    return 0;
                }
                *clip = emptyTextTarget(engine);
                return 1;
            }
            return qv_scriptResolveTargetClip(engine, text, clip);
        }
        default:
            return 0;
    }
}

int qv_actionGetProperty(ScriptEngineContext* engine)
{
    ScriptValue indexValue = pop(engine);
    ScriptValue target = pop(engine);
    int32_t index = qv_scriptDoubleToInt32(qv_scriptToNumber(engine, indexValue));
    qv_scriptReleaseValue(engine, indexValue);
    Actor* clip = nullptr;
    int ok = 1;
    if (qv_actionResolveTarget(engine, target, &clip)) {
        ScriptValue v = qv_scriptGetClipProperty(engine, clip, index);
        ok = v != nullptr && pushOwned(engine, v);
    } else {
        ok = qv_scriptStackPush(engine, qv_scriptUndefined());
    }
    qv_scriptDropValue(engine, target);
    return ok;
}

int qv_actionSetProperty(ScriptEngineContext* engine)
{
    ScriptValue value = pop(engine);
    ScriptValue indexValue = pop(engine);
    ScriptValue target = pop(engine);
    int32_t index = qv_scriptDoubleToInt32(qv_scriptToNumber(engine, indexValue));
    qv_scriptReleaseValue(engine, indexValue);
    Actor* clip = nullptr;
    int ok = 1;
    if (qv_actionResolveTarget(engine, target, &clip)) {
        ok = qv_scriptSetClipProperty(engine, clip, index, value);
    }
    qv_scriptDropValue(engine, value);
    qv_scriptDropValue(engine, target);
    return ok;
}

// ---------------------------------------------------------------------------
// Scopes and enumeration
// ---------------------------------------------------------------------------

int qv_actionWith(ScriptEngineContext* engine, ActionContext* context)
{
    uint16_t size = qv_byteCodeReadU16(&engine->reader);
    ScriptValue object = pop(engine);
    if (context->withStack == nullptr) {
        auto* stack = static_cast<WithEntry*>(
            qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(sizeof(WithEntry) * kWithStackSize)));
        if (stack == nullptr) {
            qv_scriptDropValue(engine, object);
            return 0;
        }
        std::memset(stack, 0, sizeof(WithEntry) * kWithStackSize);
        context->withStack = stack;
        context->withDepth = 0;
    }
    // A ninth nested scope is not kept: its body runs with the eight outer ones.
    if (context->withDepth < kWithStackSize && typeOf(engine, object) == VT_OBJECT) {
        qv_scriptObjectRef(engine, static_cast<ScriptObject*>(object));
        WithEntry* entry = &context->withStack[context->withDepth];
        entry->scope = object;
        entry->blockSize = size;
        entry->bytesLeft = size;
        context->withDepth = static_cast<int8_t>(context->withDepth + 1);
    } else {
        qv_scriptDropValue(engine, object);
    }
    return 1;
}

int qv_actionEnumerate(ScriptEngineContext* engine)
{
    ScriptValue nameValue = pop(engine);
    char* name = qv_scriptToString(engine, nameValue);
    qv_scriptReleaseValue(engine, nameValue);
    if (name == nullptr) {
        return 0;
    }
    int ok = qv_scriptStackPush(engine, qv_scriptNull());
    PropertySlot* slot = ok ? qv_scriptFindVariable(engine, name, nullptr) : nullptr;
    freeText(engine, name);
    if (slot != nullptr) {
        ValueType t = typeOf(engine, slot->value);
        if (t == VT_OBJECT || t == VT_FUNCTION) {
            ok = qv_scriptListNativeProperties(engine, slot->value);
        }
    }
    return ok;
}

int qv_actionEnumerate2(ScriptEngineContext* engine)
{
    ScriptValue object = pop(engine);
    int ok = qv_scriptStackPush(engine, qv_scriptNull());
    ValueType t = typeOf(engine, object);
    if (ok && (t == VT_OBJECT || t == VT_FUNCTION)) {
        // Held across the listing: a new object must outlive the names read from it.
        qv_scriptValueRef(engine, object);
        ok = qv_scriptListNativeProperties(engine, object);
        qv_scriptValueUnref(engine, object);
    }
    qv_scriptDropValue(engine, object);
    return ok;
}

int qv_actionTargetPath(ScriptEngineContext* engine)
{
    ScriptValue v = pop(engine);
    int ok = 1;
    if (typeOf(engine, v) == VT_OBJECT && static_cast<ScriptObject*>(v)->classId == CLASS_MOVIECLIP) {
        auto* o = static_cast<ScriptObject*>(v);
        Actor* clip = o == engine->root ? nullptr : static_cast<Actor*>(o->native);
        char* text = clip != nullptr ? qv_scriptClipTargetPathChecked(engine, clip)
                                     : qv_scriptStrDup(engine->allocCtx, "_level0");
        ok = text != nullptr && qv_scriptStackPush(engine, text);
        if (!ok) {
            freeText(engine, text);
        }
    } else {
        ok = qv_scriptStackPush(engine, qv_scriptUndefined());
    }
    qv_scriptDropValue(engine, v);
    return ok;
}
