// Variable paths: a plain name ("score"), a dotted path ("ball.speed"), a slash path
// ("/ball:speed", "ball/inner:speed") or a mixture. The step operation moves through one
// clip part at a time; the variable search covers the running context's scope record, its
// locals, the running function's captured scopes and the current target clip.
//
// The path text is never written: each part is copied into an engine block before it is
// resolved, and the rest pointer points into the caller's text.
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "qv_scriptVarLookup.h"
#include "qva_actorsPool.h"

namespace {

constexpr int kStepFailed = 0;
constexpr int kStepClip = 1;
constexpr int kStepName = 2;
constexpr int kStepGlobal = 3;
constexpr size_t kGlobalPrefix = 7;  // "_global"

char* dupN(ScriptEngineContext* e, const char* text, size_t n)
{
    auto* p = static_cast<char*>(qv_knlMalloc(e->allocCtx, static_cast<uint32_t>(n + 1)));
    if (p != nullptr) {
        std::memcpy(p, text, n);
        p[n] = '\0';
    }
    return p;
}

void freeText(ScriptEngineContext* e, char* t)
{
    if (t != nullptr) {
        qv_knlFree(e->allocCtx, t);
    }
}

// A clip part of a path cut out as a text of its own: into the caller's buffer when it fits
// (the common short names), else into an engine block; null when memory runs out.
constexpr size_t kPartBuffer = 64;

char* cutPart(ScriptEngineContext* e, char (&buffer)[kPartBuffer], const char* text, size_t n)
{
    if (n < kPartBuffer) {
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
        return buffer;
    }
    return dupN(e, text, n);
}

void dropPart(ScriptEngineContext* e, char (&buffer)[kPartBuffer], char* part)
{
    if (part != buffer) {
        freeText(e, part);
    }
}

// A slot of that name in the clip's object that lists bound text fields leads into the first.
Actor* boundFieldOf(ScriptEngineContext* e, Actor* clip, const char* name)
{
    PropertySlot* s = qv_scriptFindClipMember(e, clip, name);
    if (s == nullptr || s->boundFields == nullptr || typed_list_isEmpty(s->boundFields)) {
        return nullptr;
    }
    return static_cast<Actor*>(typed_list_getAt(s->boundFields, 0));
}

PropertySlot* lookupIn(vhashtable* table, const char* name)
{
    return table != nullptr && table->buckets != nullptr ? vhashtable_Lookup(table, name) : nullptr;
}

PropertySlot* lookupHashed(vhashtable* table, const char* name, uint32_t hash)
{
    return table != nullptr ? qv_scriptLookupInline(table, name, hash) : nullptr;
}

// Walks the rest while the step reports a clip part. 0 on a failed step (or no memory); else 1
// with the clip reached and the final name: the text the last step was given, read in place,
// or when that step found a "_global" prefix its part before the first '.', cut into *owned
// (the caller frees it).
int walkRest(ScriptEngineContext* e, const char* rest, Actor** clip, const char** name, char** owned)
{
    *owned = nullptr;
    const char* text = rest;
    for (;;) {
        const char* next = nullptr;
        int r = qv_scriptPathStep(e, text, &next, clip);
        if (r == kStepFailed) {
            return 0;
        }
        if (r == kStepGlobal) {
            const char* dot = std::strchr(text, '.');
            *owned = dupN(e, text, dot != nullptr ? static_cast<size_t>(dot - text) : std::strlen(text));
            *name = *owned;
            return *owned != nullptr;
        }
        if (r != kStepClip) {
            *name = text;
            return 1;
        }
        text = next;
    }
}

}  // namespace

int qv_scriptPathStep(ScriptEngineContext* engine, const char* path, const char** rest, Actor** clip)
{
    if (path == nullptr) {
        return kStepFailed;
    }
    // A plain name, the common case, holds none of the three separators looked for below.
    const char* p = path;
    while (*p != '\0' && *p != ':' && *p != '.' && *p != '/') {
        ++p;
    }
    if (*p == '\0') {
        *rest = path;
        return kStepName;
    }
    char buffer[kPartBuffer];
    if (const char* colon = std::strchr(path, ':')) {
        char* part = cutPart(engine, buffer, path, static_cast<size_t>(colon - path));
        if (part == nullptr) {
            return kStepFailed;
        }
        Actor* found = nullptr;
        bool ok = part[0] != '\0' && qv_scriptResolveClipPath(engine, part, &found);
        if (!ok) {
            found = boundFieldOf(engine, *clip, part);
            ok = found != nullptr;
        }
        dropPart(engine, buffer, part);
        if (!ok) {
            return kStepFailed;
        }
        *clip = found;
        *rest = colon + 1;
        return kStepClip;
    }
    if (const char* dot = std::strchr(path, '.')) {
        if (std::strncmp(path, "_global", kGlobalPrefix) == 0) {
            *rest = dot + 1;
            return kStepGlobal;
        }
        char* part = cutPart(engine, buffer, path, static_cast<size_t>(dot - path));
        if (part == nullptr) {
            return kStepFailed;
        }
        Actor* found = nullptr;
        bool ok = part[0] != '\0' && qv_scriptResolveClipName(engine, part, &found, *clip);
        if (!ok) {
            found = boundFieldOf(engine, *clip, part);
            ok = found != nullptr;
        }
        dropPart(engine, buffer, part);
        if (!ok) {
            return kStepFailed;
        }
        *clip = found;
        *rest = dot + 1;
        return kStepClip;
    }
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        *rest = path;
        return kStepName;
    }
    if (slash == path) {
        *rest = path + 1;
        return kStepName;
    }
    char* part = cutPart(engine, buffer, path, static_cast<size_t>(slash - path));
    if (part == nullptr) {
        return kStepFailed;
    }
    Actor* found = nullptr;
    bool ok = qv_scriptResolveTargetClip(engine, part, &found) != 0;
    if (!ok) {
        found = boundFieldOf(engine, *clip, part);
        ok = found != nullptr;
    }
    dropPart(engine, buffer, part);
    if (!ok) {
        return kStepFailed;
    }
    *clip = found;
    *rest = slash + 1;
    return kStepClip;
}

int qv_scriptResolveClipName(ScriptEngineContext* engine, const char* name, Actor** clip, Actor* start)
{
    ScriptValue v = nullptr;
    if (qv_scriptIsRootName(engine, name)) {
        v = engine->root;  // what the path resolution gives for it, from any start
    } else if (!qv_scriptResolvePath(engine, start, name, &v, 0, 0)) {
        qv_scriptDropValue(engine, v);
        return 0;
    }
    if (qv_scriptValueType(engine, v) != VT_OBJECT) {
        qv_scriptDropValue(engine, v);
        return 0;
    }
    auto* o = static_cast<ScriptObject*>(v);
    if (o->classId != CLASS_BUTTON && o->classId != CLASS_MOVIECLIP && o->classId != CLASS_TEXTFIELD) {
        qv_scriptDropValue(engine, v);
        return 0;
    }
    *clip = o == engine->root ? nullptr : static_cast<Actor*>(o->native);
    return 1;
}

PropertySlot* qv_scriptFindVariable(ScriptEngineContext* engine, const char* path, uint8_t* inScope)
{
    if (inScope != nullptr) {
        *inScope = 0;
    }
    Actor* clip = engine->currentTarget;
    const char* rest = nullptr;
    int r = qv_scriptPathStep(engine, path, &rest, &clip);
    if (r == kStepFailed) {
        return nullptr;
    }
    if (r == kStepClip) {
        const char* name = nullptr;
        char* owned = nullptr;
        if (!walkRest(engine, rest, &clip, &name, &owned)) {
            return nullptr;
        }
        PropertySlot* s = qv_scriptFindClipMember(engine, clip, name);
        freeText(engine, owned);
        return s;
    }
    return qv_scriptFindPlainVariable(engine, rest, vhashtable_Hash(rest), inScope);
}

PropertySlot* qv_scriptFindPlainVariable(ScriptEngineContext* engine, const char* name, uint32_t hash,
                                         uint8_t* inScope)
{
    if (inScope != nullptr) {
        *inScope = 0;
    }
    if (ActionContext* c = engine->currentContext) {
        if (c->capturedScope != nullptr) {
            if (PropertySlot* s = lookupHashed(&c->capturedScope->locals, name, hash)) {
                if (inScope != nullptr) {
                    *inScope = 1;
                }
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
    }
    return qv_scriptFindClipMemberHashed(engine, engine->currentTarget, name, hash);
}

int qv_scriptDeleteVariable(ScriptEngineContext* engine, const char* path)
{
    Actor* clip = engine->currentTarget;
    const char* rest = nullptr;
    int r = qv_scriptPathStep(engine, path, &rest, &clip);
    if (r == kStepFailed) {
        return 0;
    }
    if (r == kStepClip) {
        const char* name = nullptr;
        char* owned = nullptr;
        if (!walkRest(engine, rest, &clip, &name, &owned)) {
            return 0;
        }
        ScriptObject* o = clip == nullptr ? engine->root : clip->scriptObject;
        PropertySlot* s = o != nullptr ? lookupIn(&o->props, name) : nullptr;
        freeText(engine, owned);
        if (s == nullptr) {
            return 0;
        }
        qv_scriptRemoveSlot(engine, &o->props, s);
        return 1;
    }
    ActionContext* c = engine->currentContext;
    if (c != nullptr && c->localsMade) {
        if (PropertySlot* s = lookupIn(&c->locals, rest)) {
            qv_scriptRemoveSlot(engine, &c->locals, s);
            return 1;
        }
    }
    Actor* target = engine->currentTarget;
    ScriptObject* o = target == nullptr ? engine->root : target->scriptObject;
    PropertySlot* s = o != nullptr ? lookupIn(&o->props, rest) : nullptr;
    if (s == nullptr) {
        return 0;
    }
    qv_scriptRemoveSlot(engine, &o->props, s);
    return 1;
}

ScriptFunction* qv_scriptFindGlobalClass(ScriptEngineContext* engine, const char* dottedName)
{
    if (dottedName == nullptr) {
        return nullptr;
    }
    PropertySlot* g = qv_scriptFindPlainVariable(engine, "_global", vhashtable_HashOf("_global"), nullptr);
    if (g == nullptr || qv_scriptValueType(engine, g->value) != VT_OBJECT) {
        return nullptr;
    }
    ScriptValue cur = g->value;
    // Objects and functions met on the way are held by their owners: nothing to release.
    const char* p = dottedName;
    for (;;) {
        const char* dot = std::strchr(p, '.');
        // The last part is read in place; the others are cut out.
        char* owned = dot != nullptr ? dupN(engine, p, static_cast<size_t>(dot - p)) : nullptr;
        if (dot != nullptr && owned == nullptr) {
            return nullptr;
        }
        const char* part = owned != nullptr ? owned : p;
        ScriptValue next = qv_scriptUndefined();
        ValueType t = qv_scriptValueType(engine, cur);
        if (t == VT_OBJECT) {
            next = qv_scriptGetMember(engine, static_cast<ScriptObject*>(cur), part);
        } else if (t == VT_FUNCTION) {
            auto* f = static_cast<ScriptFunction*>(cur);
            PropertySlot* s = lookupIn(&f->props, part);
            next = s != nullptr && s->value != nullptr ? qv_scriptCopyValue(engine, s->value) : qv_scriptUndefined();
        }
        freeText(engine, owned);
        cur = next;
        ValueType nt = qv_scriptValueType(engine, cur);
        if (nt != VT_OBJECT && nt != VT_FUNCTION) {
            qv_scriptDropValue(engine, cur);
            return nullptr;
        }
        if (dot == nullptr) {
            break;
        }
        p = dot + 1;
    }
    if (qv_scriptValueType(engine, cur) != VT_FUNCTION) {
        qv_scriptDropValue(engine, cur);
        return nullptr;
    }
    return static_cast<ScriptFunction*>(cur);
}
