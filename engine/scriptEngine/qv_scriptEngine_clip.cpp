// Clip objects and target paths: the script object of each clip and the stamps that tell
// whether a clip reference is still good, target-path texts, path resolution in dot, slash
// and mixed syntax, clip property names and their values, stale-clip re-binding and the
// conversion between a clip's 2x2 matrix and its scales and axis angles.
//
// A null clip stands for the root movie everywhere; its object is the engine's `_root`.
// Path texts come from scripts: every segment but the last (which ends the text and is
// read in place) is copied into a bounded engine block before it is compared, and nothing
// here recurses on the path.
#include <cmath>
#include <cstring>
#include <string>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "qv_scriptPool.h"
#include "qv_scriptVariables.h"
#include "qv_scriptVarLookup.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserText.h"
#include "qv_vgInterface.h"
#include "typed_list.h"
#include "vhashtable.h"

namespace {

constexpr const char* kEngineModule = "scriptEngine/qv_scriptEngine";
// Passed to QV_ASSERT together with the module name when a placed clip is asked for its object and
// has none.
constexpr int kAssertNoClipObject = 27647;
constexpr const char* kNotValid = "not valid";
constexpr const char* kLevel0 = "_level0";
// Both matrix conversions use this one value to turn degrees into radians and back, so an angle
// read from a matrix and written again goes through the same factor each way.
constexpr double kPi = 3.141592;
// An angle whose magnitude is above this, infinities included, normalizes to 0 rather than going
// into the remainder.
constexpr double kMaxMagnitude = 1.79769313486231e308;
// Bounds of the property name lengths in the two tables ("_x" is the shortest, "mouseWheelEnabled"
// the longest); a name outside them is turned away before the filter is read.
constexpr int32_t kPropertyNameMin = 2;
// Also sizes the filter: it keeps one row for each length from 0 to this value, so a length must
// be checked against it before mayName is called.
constexpr int32_t kPropertyNameMax = 17;
// Indexes from here up read undefined in qv_scriptGetClipProperty whatever the clip's type.
constexpr int32_t kPropertyLimit = 90;
// The number placed in the record before the player services fill it; when they write nothing, as
// for a stale clip, this value is what the getter sees.
constexpr double kPropertyPreset = 777.0;
// An int32 whose unsigned form equals this is stored as null by qv_scriptSetNumberOrNull instead
// of as a number.
constexpr uint32_t kSetUnsetNumber = 0x0FFFFFFF;
// Bool inputs equal to or above this are stored as null by qv_scriptSetBoolOrNull.
constexpr uint32_t kUnsetByte = 255;
// Stored depths from here on are movie levels.
constexpr int32_t kLevelDepth = 0x100000;

// Character types of the clips scripts can see.
constexpr uint32_t kKindButton = 262;
// Both this and kKindButton map to CLASS_BUTTON and take the same property set.
constexpr uint32_t kKindButton2 = 289;
constexpr uint32_t kKindEditText = 292;
constexpr uint32_t kKindSprite = 294;
// A video clip has properties (see qv_scriptPropertyApplies) but no class in classOfKind, so it is
// never given a script object.
constexpr uint32_t kKindVideo = 315;

// Sync modes of the display list.
constexpr int32_t kSyncPlaced = 0;
// Detached and removed clips lose their name slot in the parent; a removed clip also loses its
// object (see qv_scriptSyncClipObject).
constexpr int32_t kSyncDetached = 1;
constexpr int32_t kSyncRemoved = 2;

// Path syntaxes of the segment walk.
constexpr int kSyntaxDot = 0;
constexpr int kSyntaxSlash = 1;
// Mixed syntax takes both '.' and '/' as separators, and a ".." between slashes as the parent
// step.
constexpr int kSyntaxMixed = 2;

// One entry of the property name tables; the length is counted at compile time so that lookups can
// skip entries of another length without a compare.
struct PropertyName {
    const char* name;
    int32_t index;
    size_t length;
    // The name must point to a string that lives as long as the entry; every entry in the tables
    // below uses a literal.
    constexpr PropertyName(const char* n, int32_t i) : name(n), index(i), length(std::char_traits<char>::length(n)) {}
};

// Compared without regard to case in every version.
constexpr PropertyName kUnderscoreNames[] = {
    {"_x", 0}, {"_y", 1}, {"_xscale", 2}, {"_yscale", 3}, {"_currentframe", 4}, {"_totalframes", 5},
    {"_alpha", 6}, {"_visible", 7}, {"_width", 8}, {"_height", 9}, {"_rotation", 10}, {"_target", 11},
    {"_framesloaded", 12}, {"_name", 13}, {"_droptarget", 14}, {"_url", 15}, {"_highquality", 16},
    {"_soundbuftime", 18}, {"_quality", 19}, {"_xmouse", 20}, {"_ymouse", 21},
};
// Compared without regard to case up to SWF 6, exactly from SWF 7.
constexpr PropertyName kVersionedNames[] = {
    {"_focusrect", 17}, {"menu", 22}, {"_parent", 23}, {"tabEnabled", 24}, {"tabIndex", 25},
    {"trackAsMenu", 26}, {"useHandCursor", 27}, {"enabled", 28}, {"blendMode", 29}, {"cacheAsBitmap", 30},
    {"filters", 31}, {"scale9Grid", 32}, {"_lockroot", 33}, {"hitArea", 34}, {"tabChildren", 35},
    {"focusEnabled", 36}, {"opaqueBackground", 37}, {"scrollRect", 38}, {"transform", 39},
    {"autoSize", 40}, {"background", 41}, {"backgroundColor", 42}, {"border", 43}, {"borderColor", 44},
    {"bottomScroll", 45}, {"embedFonts", 46}, {"hscroll", 47}, {"html", 48}, {"htmlText", 49},
    {"length", 50}, {"maxChars", 51}, {"maxhscroll", 52}, {"maxscroll", 53}, {"mouseWheelEnabled", 54},
    {"multiline", 55}, {"password", 56}, {"restrict", 57}, {"scroll", 58}, {"selectable", 59},
    {"text", 60}, {"textColor", 61}, {"textHeight", 62}, {"textWidth", 63}, {"type", 64},
    {"variable", 65}, {"wordWrap", 66}, {"condenseWhite", 67}, {"antiAliasType", 68},
    {"gridFitType", 69}, {"sharpness", 70}, {"align", 71}, {"blockIndent", 72}, {"bold", 73},
    {"bullet", 74}, {"color", 75}, {"font", 76}, {"indent", 77}, {"italic", 78}, {"leading", 79},
    {"leftMargin", 80}, {"rightMargin", 81}, {"size", 82}, {"tabStops", 83}, {"underline", 84},
    {"letterSpacing", 86}, {"url", 87},
};

// Folds only the ASCII capitals and leaves every other byte as it is; being constexpr lets the
// filter below be built at compile time.
constexpr uint8_t foldByte(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// The first bytes (case folded) that the property names of each length begin with: a name of
// another length or first byte names no property (most member names are turned away here).
struct PropertyNameFilter {
    // Each length row holds one bit for each of the 256 possible first bytes, kept as four 64-bit
    // words.
    static constexpr uint32_t kWordBits = 64;
    static constexpr uint32_t kWords = 256 / kWordBits;
    // Indexed by name length, then by word; for example "_x" (length 2, first byte 95) sets bit 31
    // of word 1 in row 2.
    uint64_t firstBytes[kPropertyNameMax + 1][kWords] = {};
    constexpr PropertyNameFilter()
    {
        for (const PropertyName& p : kUnderscoreNames) {
            // Both tables feed the same rows, because one name lookup can end in either table.
            add(p);
        }
        for (const PropertyName& p : kVersionedNames) {
            add(p);
        }
    }
    constexpr void add(const PropertyName& p)
    {
        uint8_t c = foldByte(static_cast<uint8_t>(p.name[0]));
        // The bit is set for the folded first byte only, so the caller must fold its own first
        // byte the same way for letters, or names in capitals would be turned away.
        firstBytes[p.length][c / kWordBits] |= uint64_t{1} << (c % kWordBits);
    }
    constexpr bool mayName(size_t length, uint8_t foldedFirst) const
    {
        // Precondition: length is at most kPropertyNameMax, or the row index runs past the table;
        // qv_scriptPropertyIndex checks it first.
        return (firstBytes[length][foldedFirst / kWordBits] >> (foldedFirst % kWordBits) & 1) != 0;
    }
};
// Built once at compile time; nothing changes it afterwards.
constexpr PropertyNameFilter kPropertyNameFilter;

// How a property record becomes a script value: a number, a bool from the number 1.0, a text
// handed over as it is, or a case of its own.
enum PropertyForm : uint8_t { kFormNone, kFormNumber, kFormBool, kFormText };

// Indexes not listed here go to the second switch of qv_scriptGetClipProperty, where 16, 19, 23,
// 24, 25, 34, 35, 37 and 39 are read specially and all others read undefined.
PropertyForm propertyForm(int32_t index)
{
    switch (index) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 10: case 12: case 17:
        case 18: case 20: case 21: case 42: case 44: case 45: case 47: case 50: case 51: case 52: case 53:
        case 58: case 61: case 62: case 63: case 88: case 89:
            return kFormNumber;
        case 7: case 26: case 27: case 28: case 33: case 36: case 41: case 43: case 46: case 48: case 54:
        case 55: case 56: case 59: case 66: case 67:
            return kFormBool;
        case 11: case 13: case 14: case 15: case 40: case 49: case 57: case 60: case 64: case 65:
            return kFormText;
        default:
            return kFormNone;
    }
}

VgI* vgiOf(ScriptEngineContext* e)
{
    return e->vgi;
}

// The clip's object without the missing-object report (for the walk's own checks).
ScriptObject* objectOf(ScriptEngineContext* e, Actor* clip)
{
    // A null clip stands for the root; for any other clip the object can be null, and the caller
    // has to test it.
    return clip == nullptr ? e->root : clip->scriptObject;
}

bool isObjectOfClass(ScriptEngineContext* e, ScriptValue v, int32_t classId)
{
    // The type is tested first, so the cast and the class read happen only for object values.
    return qv_scriptValueType(e, v) == VT_OBJECT && static_cast<ScriptObject*>(v)->classId == classId;
}

bool isDisplayObject(ScriptEngineContext* e, ScriptValue v)
{
    // Only buttons, movie clips and text fields count; a video clip has no class and never reaches
    // here as an object.
    if (qv_scriptValueType(e, v) != VT_OBJECT) {
        return false;
    }
    int32_t c = static_cast<ScriptObject*>(v)->classId;
    return c == CLASS_BUTTON || c == CLASS_MOVIECLIP || c == CLASS_TEXTFIELD;
}

// The clip a clip object stands for (the root object stands for the null clip).
Actor* clipOfObject(ScriptEngineContext* e, ScriptObject* o)
{
    // Any object other than the root is taken to carry its clip in native, so the caller must have
    // checked its class before.
    return o == e->root ? nullptr : static_cast<Actor*>(o->native);
}

char* dupN(ScriptEngineContext* e, const char* text, size_t n)
{
    // Allocates n + 1 bytes so the copy is always terminated, even when the source text goes on
    // past n (the walk copies segments out of a longer path).
    auto* p = static_cast<char*>(qv_knlMalloc(e->allocCtx, static_cast<uint32_t>(n + 1)));
    if (p != nullptr) {
        std::memcpy(p, text, n);
        p[n] = '\0';
    }
    // Null when the allocation fails; each caller treats that as a failed resolution.
    return p;
}

void freeText(ScriptEngineContext* e, char* t)
{
    // Null is allowed so that callers can free a segment that was never copied.
    if (t != nullptr) {
        qv_knlFree(e->allocCtx, t);
    }
}

// The running context's local "this" (frame code keeps it among its locals), else its
// this value.
ScriptValue runningThis(ScriptEngineContext* e)
{
    // Null without a running context; the callers then test the result with isObjectOfClass and
    // reject it.
    ActionContext* c = e->currentContext;
    if (c == nullptr) {
        return nullptr;
    }
    // The locals table is read only when it has been made and has buckets; otherwise the context's
    // own this value is returned.
    if (c->localsMade && c->locals.buckets != nullptr) {
        if (PropertySlot* s = vhashtable_Lookup(&c->locals, "this")) {
            return s->value;
        }
    }
    return c->thisValue;
}

// The object of a clip's parent (the root object for a top-level clip).
ScriptObject* parentObject(ScriptEngineContext* e, Actor* clip)
{
    // Precondition: clip is not null. Can return null when the parent exists but has no object
    // yet.
    return objectOf(e, clip->parent);
}

// The bucket slot of `name` that holds `value` (several clip slots can share a name).
PropertySlot* slotHolding(vhashtable* table, const char* name, ScriptValue value)
{
    // Null when the table, its buckets or the name is missing, so removal of a detached clip
    // without a parent table does nothing.
    if (table == nullptr || table->buckets == nullptr || name == nullptr) {
        return nullptr;
    }
    // The compare follows the table's own version: up to SWF 6 names match without regard to case,
    // from SWF 7 exactly.
    bool fold = table->swfVersion <= 6;
    // Only the bucket of the name's hash is scanned; slots are chained there through next.
    for (PropertySlot* s = table->buckets[vhashtable_Hash(name)].head; s != nullptr; s = s->next) {
        bool same = fold ? qv_scriptStrCaseCmp(s->name, name) == 0 : std::strcmp(s->name, name) == 0;
        // The value must match too, so that removing one clip never removes a sibling's slot that
        // carries the same name.
        if (same && s->value == value) {
            return s;
        }
    }
    return nullptr;
}

int32_t classOfKind(uint32_t kind)
{
    // 0 means the kind has no script class; qv_scriptSyncClipObject then returns 1 without making
    // an object.
    switch (kind) {
        case kKindButton:
        case kKindButton2:
            return CLASS_BUTTON;
        case kKindEditText:
            return CLASS_TEXTFIELD;
        case kKindSprite:
            return CLASS_MOVIECLIP;
        default:
            return 0;
    }
}

// The variable name a text field is bound to: its override, else its definition's (the
// private copy when it has one); null when it names none.
const char* fieldVariable(ScriptEngineContext* e, Actor* field)
{
    // Without player services or their cache no variable name can be read, and the field is
    // treated as unbound.
    VgI* vgi = vgiOf(e);
    if (vgi == nullptr || vgi->cache == nullptr) {
        return nullptr;
    }
    // An override name set on the field wins over the definition's when it is present and not
    // empty.
    if (field->variableNameHandle != 0) {
        const auto* n = static_cast<const char*>(qva_cacheHandleData(vgi->cache, field->variableNameHandle));
        if (n != nullptr && n[0] != '\0') {
            return n;
        }
    }
    const void* d = nullptr;
    // The definition comes from the first source that applies: the field's own definition, then
    // its private copy, then the cached character for its id.
    if (field->ownDefinition != 0) {
        d = field->ownDefinitionHandle != 0 ? qva_cacheHandleData(vgi->cache, field->ownDefinitionHandle) : nullptr;
    } else if (field->hasPrivateCopy != 0 && field->privateCopyHandle != 0) {
        d = qva_cacheHandleData(vgi->cache, field->privateCopyHandle);
    } else if (field->characterId != 0) {
        d = qva_cacheGetCharacter(vgi->cache, field->characterId, field->slot, vgi->parser);
    }
    if (d == nullptr) {
        return nullptr;
    }
    const auto* definition = static_cast<const EditTextDefinition*>(d);
    // The name sits at an offset from the start of the definition record; offset 0 means the
    // definition names no variable.
    if (definition->variableOffset == 0) {
        return nullptr;
    }
    const char* n = static_cast<const char*>(d) + definition->variableOffset;
    return n[0] != '\0' ? n : nullptr;
}

// Binds a newly placed text field to its variable when the variable already exists in the
// own table of the nearest movie clip (the root's object when there is none). 0 on failure.
int bindPlacedField(ScriptEngineContext* e, Actor* field)
{
    // Returns 1 whenever there is nothing to bind (no name, no timeline table, variable not yet
    // set); only a failed binding returns 0.
    const char* name = fieldVariable(e, field);
    if (name == nullptr) {
        return 1;
    }
    ScriptObject* timeline = e->root;
    // Starts at the field itself and climbs; the first sprite met gives the timeline, and a field
    // with no sprite above it binds to the root's object.
    for (Actor* a = field; a != nullptr; a = a->parent) {
        uint32_t kind = 0;
        qv_vgiGetClipKind(vgiOf(e), a, &kind);
        if (kind == kKindSprite) {
            timeline = a->scriptObject;
            break;
        }
    }
    // The sprite may have no object yet, or its table may have no buckets; then the field is left
    // unbound.
    if (timeline == nullptr || timeline->props.buckets == nullptr) {
        return 1;
    }
    // Only the timeline's own table is searched, not its prototype chain.
    PropertySlot* slot = vhashtable_Lookup(&timeline->props, name);
    if (slot == nullptr) {
        return 1;
    }
    return qv_scriptBindFieldToSlot(e, slot, field);
}

}  // namespace

// A null clip has no parent, so callers can climb without testing first.
Actor* qv_scriptClipParent(Actor* clip) { return clip ? clip->parent : nullptr; }

// ---------------------------------------------------------------------------
// Clip objects and stamps
// ---------------------------------------------------------------------------

ScriptObject* qv_scriptGetClipObject(ScriptEngineContext* engine, Actor* clip)
{
    // A null clip always gets the root object.
    if (clip == nullptr) {
        return engine->root;
    }
    if (clip->scriptObject == nullptr) {
        // A placed clip without an object is reported and read as null; callers that cannot hold
        // null must test the result.
        QV_ASSERT(kEngineModule, kAssertNoClipObject);
        return nullptr;
    }
    return clip->scriptObject;
}

void qv_scriptMarkClipCurrent(Actor* clip)
{
    if (clip != nullptr) {
        // Copying placeSeq into scriptSeq marks every reference taken after this call as current
        // until the clip is placed again.
        clip->scriptSeq = clip->placeSeq;
    }
}

int qv_scriptIsClipCurrent(Actor* clip)
{
    if (clip == nullptr) {
        return 1;
    }
    // A null clip (the root) is always current. A clip is current when it is placed (placeSeq not
    // 0) and its stamps agree: placeSeq 5 with scriptSeq 5 is current; placed again as 6, it stays
    // stale until marked again.
    return clip->placeSeq != 0 && clip->placeSeq == clip->scriptSeq ? 1 : 0;
}

int qv_scriptIsClipLive(Actor* clip)
{
    if (clip == nullptr) {
        return 1;
    }
    // Live adds to current that the clip has an object and that the object has not been turned
    // into a removed-clip object.
    return qv_scriptIsClipCurrent(clip) && clip->scriptObject != nullptr &&
                   clip->scriptObject->classId != CLASS_REMOVED_CLIP
               ? 1
               : 0;
}

char* qv_scriptClipTargetPath(ScriptEngineContext* engine, Actor* clip)
{
    // The path text is asked of the player services; when they give none, an allocated "not valid"
    // text is returned in its place.
    char* path = qv_vgiLevel0Path(vgiOf(engine), clip);
    if (path == nullptr) {
        return qv_scriptStrDup(engine->allocCtx, kNotValid);
    }
    return path;
}

char* qv_scriptClipTargetPathChecked(ScriptEngineContext* engine, Actor* clip)
{
    // A stale clip reads "not valid" without asking for a path; a null clip is always current and
    // so gets the root's path.
    if (!qv_scriptIsClipCurrent(clip)) {
        return qv_scriptStrDup(engine->allocCtx, kNotValid);
    }
    return qv_scriptClipTargetPath(engine, clip);
}

ScriptObject* qv_scriptOwnerClipObject(ScriptEngineContext* engine, Actor* clip)
{
    // A null or stale clip belongs to the root.
    if (clip == nullptr || !qv_scriptIsClipCurrent(clip)) {
        return engine->root;
    }
    for (Actor* a = clip; a != nullptr; a = a->parent) {
        // The owner is the clip itself or the nearest ancestor that locks the root (lockRoot set
        // to neither 0 nor the unset byte) or that sits at a level depth.
        if ((a->lockRoot != 0 && a->lockRoot != QVA_UNSET_BYTE) || a->depth >= kLevelDepth) {
            // An owner that has no object falls back to the root object.
            return a->scriptObject != nullptr ? a->scriptObject : engine->root;
        }
    }
    return engine->root;
}

int qv_scriptSyncClipObject(ScriptEngineContext* engine, Actor* clip, int32_t mode)
{
    // An engine without player services (a bare display list) keeps no clip objects.
    if (engine == nullptr || engine->vgi == nullptr || clip == nullptr || (clip->flags & QVA_ACTOR_INTERNAL) != 0) {
        return 1;
    }
    // The clip is marked current first, so a clip placed again becomes current before its slot or
    // object is touched.
    qv_scriptMarkClipCurrent(clip);
    uint32_t kind = 0;
    qv_vgiGetClipKind(vgiOf(engine), clip, &kind);
    const char* name = nullptr;
    // A clip without a name fails with 0, before its kind is checked, so even kinds without a
    // class fail here.
    if (!qv_vgiGetClipName(vgiOf(engine), clip, &name) || name == nullptr) {
        return 0;
    }
    int32_t classId = classOfKind(kind);
    if (classId == 0) {
        return 1;
    }
    // The parent is read only where it is needed: a removed sprite can outlive its parent on
    // the display list's removed list.
    auto parentObjectOf = [engine](Actor* c) {
        // A top-level clip has the root as parent object; for any other parent the result can be
        // null when the parent has no object.
        return c->parent == nullptr ? engine->root : c->parent->scriptObject;
    };
    if (mode == kSyncPlaced) {
        ScriptObject* parent = parentObjectOf(clip);
        if (clip->scriptObject != nullptr) {
            // A clip that already has an object keeps it, and no second slot is made in the
            // parent.
            return 1;  // already made (a placement that updated the clip in place)
        }
        ScriptObject* o = qv_scriptNewObject(engine, classId);
        if (o == nullptr) {
            return 0;
        }
        o->native = clip;
        // The object's value carries the clip's depth.
        o->value = clip->depth;
        // The stored path is what qv_scriptRebindClipSlot walks later to find a clip placed again
        // under the same path; without it the object is released and placing fails.
        o->targetPath = qv_vgiLevel0Path(vgiOf(engine), clip);
        if (o->targetPath == nullptr) {
            qv_scriptReleaseValue(engine, o);
            return 0;
        }
        // One reference belongs to clip->scriptObject; the parent slot takes a second one below.
        qv_scriptObjectRef(engine, o);
        clip->scriptObject = o;
        // With no parent object, or one without a table, the clip keeps its object but gets no
        // name slot.
        if (parent != nullptr && parent->props.buckets != nullptr) {
            PropertySlot* slot = qv_scriptNewSlot(engine, name);
            if (slot == nullptr) {
                return 0;
            }
            slot->value = o;
            qv_scriptObjectRef(engine, o);
            qv_scriptInsertClipSlot(engine, &parent->props, slot);
        }
        // Only text fields are then bound to a variable that already exists on their timeline.
        return classId == CLASS_TEXTFIELD ? bindPlacedField(engine, clip) : 1;
    }
    ScriptObject* o = clip->scriptObject;
    // A detached clip of any class loses its slot; a removed one does only when it is not a movie
    // clip, so a removed movie clip keeps its name slot in the parent.
    if (mode == kSyncDetached || (mode == kSyncRemoved && classId != CLASS_MOVIECLIP)) {
        ScriptObject* parent = parentObjectOf(clip);
        // The parent's table is touched only while the parent is current; a stale parent's slots
        // are left as they are.
        if (o != nullptr && parent != nullptr && qv_scriptIsClipCurrent(clip->parent)) {
            // The slot must hold this object, so a sibling with the same name keeps its own.
            if (PropertySlot* s = slotHolding(&parent->props, name, o)) {
                qv_scriptRemoveSlot(engine, &parent->props, s);
            }
        }
    }
    if (mode == kSyncRemoved && o != nullptr) {
        // Prototypes that still point at this clip lose it too (bounded walk).
        ScriptObject* p = o;
        // Each object on the chain whose native is this clip is cleared; the hop bound ends a
        // looping or very long __proto__ chain.
        for (uint32_t hops = 0; p != nullptr && hops <= kScriptMaxProtoChain; ++hops) {
            if (p->native == clip) {
                p->native = nullptr;
            }
            // The chain is followed through the "__proto__" member only while it holds an object;
            // anything else ends the walk.
            PropertySlot* ps = p->props.buckets != nullptr ? vhashtable_LookupHashed(&p->props, "__proto__", kVhashProtoHash) : nullptr;
            p = ps != nullptr && qv_scriptValueType(engine, ps->value) == VT_OBJECT
                    ? static_cast<ScriptObject*>(ps->value)
                    : nullptr;
        }
        // The clip forgets its object before the reference is dropped, so nothing reads the object
        // through the clip while it is being turned into a removed-clip object.
        clip->scriptObject = nullptr;
        qv_scriptObjectUnref(engine, o);
        // The object can outlive the clip (a kept transform holds it); the class change lets later
        // readers see it as removed and its cleared native keeps them off the clip.
        o->classId = CLASS_REMOVED_CLIP;
        o->native = nullptr;
        qv_scriptReleaseValue(engine, o);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

int qv_scriptIsRootName(ScriptEngineContext*, const char* name)
{
    // Names are compared exactly: "/" alone, "_root", "_level0", "_level" and "_flash0" are root
    // names; "_level1" is not, and is handled by qv_scriptIsLevelName.
    if (name == nullptr) {
        return 0;
    }
    // Told apart by the first two bytes (every path read asks).
    if (name[0] == '/') {
        // Only a lone slash names the root; "/a" is a path, not a name.
        return name[1] == '\0' ? 1 : 0;
    }
    if (name[0] != '_') {
        return 0;
    }
    switch (name[1]) {
        case 'r':
            return std::strcmp(name, "_root") == 0 ? 1 : 0;
        case 'l':
            // Both "_level0" and the bare "_level" read as the root.
            return std::strcmp(name, kLevel0) == 0 || std::strcmp(name, "_level") == 0 ? 1 : 0;
        case 'f':
            return std::strcmp(name, "_flash0") == 0 ? 1 : 0;
        default:
            return 0;
    }
}

int qv_scriptIsLevelName(const char* name, int32_t* level)
{
    // The prefix length, used both for the compare and to find where the digits start.
    constexpr size_t kPrefix = 6;  // "_level"
    // The first byte is tested before the compare; "_level" with nothing after it is not a level
    // name here.
    if (name == nullptr || name[0] != '_' || std::strncmp(name, "_level", kPrefix) != 0 || name[kPrefix] == '\0') {
        return 0;
    }
    // Every byte after the prefix must be a digit, so "_level2a" fails before any parse.
    for (const char* p = name + kPrefix; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
    }
    uint32_t n = 0;
    // For "_level2" the parse gives 2, which is stored through level when the caller asks for it.
    if (!qv_scriptParseIndex(name + kPrefix, &n)) {
        return 0;
    }
    if (level != nullptr) {
        *level = static_cast<int32_t>(n);
    }
    // A null level pointer only asks whether the name is a level name.
    return 1;
}

int32_t qv_scriptPropertyIndex(ScriptEngineContext* engine, const char* name)
{
    if (name == nullptr) {
        return -1;
    }
    // The length is counted once and used by the range check, the filter and each table entry.
    size_t n = std::strlen(name);
    if (n < static_cast<size_t>(kPropertyNameMin) || n > static_cast<size_t>(kPropertyNameMax)) {
        return -1;
    }
    // The length and the first byte decide before a whole compare (member writes and misses
    // on clips ask for every name).
    const uint8_t first = caseFoldTable[static_cast<uint8_t>(name[0])];
    // Example: "onPress" (length 7, first 'o') has no bit in row 7 and returns -1 without any
    // compare.
    if (!kPropertyNameFilter.mayName(n, first)) {
        return -1;
    }
    // Names that begin with '_' are first looked for among the underscore names, always without
    // regard to case, so "_X" gives 0.
    if (name[0] == '_') {
        for (const PropertyName& p : kUnderscoreNames) {
            if (p.length == n && qv_scriptStrCaseCmp(p.name, name) == 0) {
                return p.index;
            }
        }
    }
    // Without a running context the version reads as 0 and the versioned names match without
    // regard to case.
    uint8_t version = engine != nullptr && engine->currentContext != nullptr ? qv_scriptRunningVersion(engine) : 0;
    bool exact = version >= 7;
    for (const PropertyName& p : kVersionedNames) {
        // Entries of another length or first byte are skipped before the compare.
        if (p.length != n || caseFoldTable[static_cast<uint8_t>(p.name[0])] != first) {
            continue;
        }
        // From SWF 7 the compare is exact: "Text" finds nothing and returns -1, while under SWF 6
        // it finds "text" and returns 60.
        if (exact ? std::strcmp(p.name, name) == 0 : qv_scriptStrCaseCmp(p.name, name) == 0) {
            return p.index;
        }
    }
    return -1;
}

int qv_scriptPropertyApplies(int32_t characterType, int32_t index)
{
    // An unknown character type applies no property.
    switch (characterType) {
        case kKindSprite:
            // Sprites take every index from 0 to 39.
            return index >= 0 && index <= 39 ? 1 : 0;
        case kKindButton:
        case kKindButton2:
            // Buttons take 0 to 32 except the frame counts (4, 5, 12) and the drop target (14).
            return index >= 0 && index <= 32 && index != 4 && index != 5 && index != 12 && index != 14 ? 1 : 0;
        case kKindEditText:
            if (index >= 0 && index <= 25) {
                // Text fields take 0 to 25 without 4, 5, 12, 14 and 17, and also their own range
                // 40 to 70.
                return index != 4 && index != 5 && index != 12 && index != 14 && index != 17 ? 1 : 0;
            }
            return index >= 40 && index <= 70 ? 1 : 0;
        case kKindVideo:
            // Video clips take only the listed position, scale, size, name, mouse and parent
            // indexes and 88 and 89.
            return (index >= 0 && index <= 3) || (index >= 6 && index <= 10) || index == 13 || index == 20 ||
                           index == 21 || index == 23 || index == 88 || index == 89
                       ? 1
                       : 0;
        default:
            return 0;
    }
}

ScriptValue qv_scriptGetClipProperty(ScriptEngineContext* engine, Actor* clip, int32_t index)
{
    // A null clip stands for the root movie and is read as a sprite.
    uint32_t kind = clip == nullptr ? kKindSprite : clip->characterType;
    // Indexes out of range or not applying to the clip's type read undefined before the player
    // services are asked.
    if (index < 0 || index >= kPropertyLimit || !qv_scriptPropertyApplies(static_cast<int32_t>(kind), index)) {
        return qv_scriptUndefined();
    }
    PropertyValue record{kPropertyPreset, nullptr};
    // The player services fill the number or text of the record; for a stale clip they leave the
    // preset.
    qv_scriptVgiGetProperty(vgiOf(engine), clip, &record, index);
    // A stale clip leaves the preset record: numbers read 777, texts undefined.
    switch (propertyForm(index)) {
        case kFormNumber:
            // A text the services may have set is freed before the number is returned, so the
            // record leaves nothing allocated.
            freeText(engine, record.text);
            return qv_scriptNewNumber(engine, record.number);
        case kFormBool:
            freeText(engine, record.text);
            // Only exactly 1.0 reads true, so the preset 777 of a stale clip reads false.
            return qv_scriptBool(record.number == 1.0);
        case kFormText:
            // The text is handed to the caller as the value without a copy; a missing text reads
            // undefined.
            return record.text != nullptr ? static_cast<ScriptValue>(record.text) : qv_scriptUndefined();
        default:
            break;
    }
    // From here the record's text is freed and only its number is read.
    freeText(engine, record.text);
    bool current = qv_scriptIsClipCurrent(clip) != 0;
    switch (index) {
        case 16:
            // "1" at quality 1 and "0" otherwise, as a new text.
            return qv_scriptStrDup(engine->allocCtx, qv_vgiGetQuality(vgiOf(engine)) == 1 ? "1" : "0");
        case 19:
            // The same quality read as "HIGH" or "LOW".
            return qv_scriptStrDup(engine->allocCtx, qv_vgiGetQuality(vgiOf(engine)) == 1 ? "HIGH" : "LOW");
        case 23:
            // The root and stale clips have no parent to read.
            if (clip == nullptr || !current) {
                return qv_scriptUndefined();
            }
            // A clip of the root's timeline (its own or a loaded movie's clip) has the root as
            // its parent; a level has none.
            if (clip->parent == nullptr) {
                // A top-level clip below the level depths has the root as parent; a clip at a
                // level depth reads undefined.
                return clip->depth < kLevelDepth ? static_cast<ScriptValue>(engine->root) : qv_scriptUndefined();
            }
            return clip->parent->scriptObject != nullptr ? static_cast<ScriptValue>(clip->parent->scriptObject)
                                                         : qv_scriptUndefined();
        case 24:
        case 35:
            // A tri-state read: 1 is true, 0 is false, and any other number (the stale preset 777
            // among them) is undefined.
            return record.number == 1.0 ? qv_scriptTrue() : record.number == 0.0 ? qv_scriptFalse()
                                                                                 : qv_scriptUndefined();
        case 25:
            // A negative index reads undefined, which is the case when the clip has none.
            return record.number < 0 ? qv_scriptUndefined() : qv_scriptNewNumber(engine, record.number);
        case 34:
            // The hit area is read only from a current clip whose flag is set and whose hit area
            // clip has an object.
            if (clip == nullptr || !current || !clip->hasHitArea || clip->hitArea == nullptr ||
                clip->hitArea->scriptObject == nullptr) {
                return qv_scriptUndefined();
            }
            return clip->hitArea->scriptObject;
        case 37:
            if (clip == nullptr || !current || !clip->hasOpaqueBackground) {
                return qv_scriptUndefined();
            }
            // The background colour is read from the clip as a number, only when the clip has one.
            return qv_scriptNewNumber(engine, static_cast<double>(clip->opaqueBackground));
        case 39: {
            if (clip == nullptr || !current) {
                return qv_scriptUndefined();
            }
            // The transform names its clip through the clip's object, which outlives the clip
            // (it becomes a removed-clip object), so a kept transform never reads a freed clip.
            if (clip->scriptObject == nullptr) {
                return qv_scriptUndefined();
            }
            // A new transform object each read; a failed allocation reads undefined.
            ScriptObject* t = qv_scriptNewObject(engine, CLASS_TRANSFORM);
            if (t == nullptr) {
                return qv_scriptUndefined();
            }
            // The reference taken here keeps the clip's object alive as long as the transform
            // holds it in native.
            qv_scriptObjectRef(engine, clip->scriptObject);
            t->native = clip->scriptObject;
            return t;
        }
        default:
            return qv_scriptUndefined();
    }
}

namespace {

void forgetIn(vhashtable* table, Actor* field)
{
    // Slots are walked from oldest to newest through the table's insertion order; a table without
    // buckets has none.
    for (PropertySlot* s = table->buckets != nullptr ? table->oldest : nullptr; s != nullptr; s = s->newer) {
        if (s->boundFields != nullptr) {
            // The field is taken out of each slot's bound list, in whichever slot it appears.
            typed_list_removeItem(s->boundFields, field);
        }
    }
}

void forgetInObject(void* record, void* arg)
{
    // Pool callback for objects: the record is a ScriptObject and arg the field to forget.
    forgetIn(&static_cast<ScriptObject*>(record)->props, static_cast<Actor*>(arg));
}

void forgetInFunction(void* record, void* arg)
{
    // Pool callback for functions, whose own tables can also hold bound variables.
    forgetIn(&static_cast<ScriptFunction*>(record)->props, static_cast<Actor*>(arg));
}

}  // namespace

int qv_scriptBindFieldToSlot(ScriptEngineContext* engine, PropertySlot* slot, Actor* field)
{
    // The bound list of a slot is made at its first binding; if it cannot be set up it is freed
    // and the slot stays without a list.
    if (slot->boundFields == nullptr) {
        auto* list = static_cast<TypedList*>(qv_knlMalloc(engine->allocCtx, sizeof(TypedList)));
        if (list == nullptr) {
            return 0;
        }
        if (typed_list_init(engine->allocCtx, list) == 0) {
            qv_knlFree(engine->allocCtx, list);
            return 0;
        }
        slot->boundFields = list;
    }
    // A field already bound stays bound once; the call returns 1 without appending it again.
    if (typed_list_find(slot->boundFields, field) != 0) {
        return 1;
    }
    return typed_list_append(slot->boundFields, field) != 0 ? 1 : 0;
}

// A field can be bound through any path to any object's variable, so every table is looked at;
// fields are freed rarely, and a stale entry would be read at the variable's next change.
void qv_scriptForgetBoundField(ScriptEngineContext* engine, Actor* field)
{
    // A null engine or field does nothing.
    if (engine == nullptr || field == nullptr) {
        return;
    }
    if (engine->objectPool != nullptr) {
        // Every object's and every function's table is walked in the pools, so the cost grows with
        // the number of live objects and functions.
        qv_scriptPoolForEach(engine->objectPool, forgetInObject, field);
    }
    if (engine->functionPool != nullptr) {
        qv_scriptPoolForEach(engine->functionPool, forgetInFunction, field);
    }
}

Actor* qv_scriptTransformClip(ScriptObject* transform)
{
    // The transform's native is the clip's object, not the clip itself (see property 39 in
    // qv_scriptGetClipProperty).
    auto* owner = transform != nullptr ? static_cast<ScriptObject*>(transform->native) : nullptr;
    // A clip that has been removed reads as null through its removed-clip object, so a kept
    // transform never reaches a freed clip.
    if (owner == nullptr || owner->classId == CLASS_REMOVED_CLIP) {
        return nullptr;
    }
    // Otherwise the clip is read out of the object's native.
    return static_cast<Actor*>(owner->native);
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

namespace {

// A member read by a walk: a stale clip reference is first re-bound (not while a re-binding
// resolves its own path, which would meet the same slot again).
ScriptValue copyMember(ScriptEngineContext* engine, PropertySlot* s, bool rebind)
{
    // Re-binding runs before the copy, so the caller receives the clip placed again instead of the
    // stale object.
    if (rebind) {
        qv_scriptRebindClipSlot(engine, s);
    }
    // A slot without a value is read as undefined; the result is a copy, and null from the copy
    // makes the walk fail.
    return qv_scriptCopyValue(engine, s->value != nullptr ? s->value : qv_scriptUndefined());
}

// True when the path holds none of the separators ':', '/' and '.'.
bool isPlainName(const char* path)
{
    // Used by resolvePath to send a bare name straight to the named targets or to one member
    // lookup.
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == ':' || *p == '/' || *p == '.') {
            return false;
        }
    }
    return true;
}

// Walks the segments of a path from start: every segment but the last must reach a movie clip
// object, and the last is read as a child clip or member. In variable mode segments are members;
// otherwise they are children on the display list. Returns 1 with out set, or 0 with out
// undefined.
int walkPath(ScriptEngineContext* engine, Actor* start, const char* path, int syntax, ScriptValue* out,
             int variableMode, bool rebind)
{
    *out = qv_scriptUndefined();
    if (path == nullptr) {
        // A null path fails; an empty one reads the start clip's own object.
        return 0;
    }
    Actor* cur = start;
    if (path[0] == '\0') {
        ScriptObject* o = objectOf(engine, cur);
        if (o == nullptr) {
            return 0;
        }
        *out = o;
        return 1;
    }
    const char* p = path;
    // One pass for each segment; the loop only returns, at the last segment or on a failure.
    for (;;) {
        const char* sep = p;
        // In mixed syntax a ".." between slashes is the parent step, not two dot separators.
        bool parentStep = syntax == kSyntaxMixed && p[0] == '.' && p[1] == '.' && (p[2] == '/' || p[2] == '\0');
        if (parentStep) {
            // The parent step is taken as a segment of two bytes, so "../x" in mixed syntax moves
            // to the parent before reading x.
            sep = p + 2;
        }
        // Dot syntax stops only at '.', slash syntax only at '/', mixed syntax at either.
        while (!parentStep && *sep != '\0' &&
               !((syntax != kSyntaxSlash && *sep == '.') || (syntax != kSyntaxDot && *sep == '/'))) {
            ++sep;
        }
        // A separator that ends the path also makes the segment last: for "a.b." the segment "b"
        // is read as the final one.
        bool last = *sep == '\0' || sep[1] == '\0';
        // The rest of the path is the segment itself when no separator follows: no copy.
        char* owned = *sep == '\0' ? nullptr : dupN(engine, p, static_cast<size_t>(sep - p));
        // A failed copy of a segment fails the whole walk.
        if (*sep != '\0' && owned == nullptr) {
            return 0;
        }
        const char* seg = owned != nullptr ? owned : p;
        // (First bytes tested before the compares: this runs for every variable read.)
        bool isParent = (seg[0] == '_' && std::strcmp(seg, "_parent") == 0) ||
                        (syntax != kSyntaxDot && seg[0] == '.' && std::strcmp(seg, "..") == 0);
        if (!last) {
            ScriptValue reached = nullptr;
            if (isParent) {
                // The root has no parent, so a parent step from it fails.
                if (cur == nullptr) {
                    freeText(engine, owned);
                    return 0;
                }
                // A top-level clip's parent is null, which objectOf turns into the root object.
                reached = objectOf(engine, cur->parent);
            } else if (variableMode) {
                // In variable mode the segment is a member of the current clip's object, looked up
                // through its prototype chain.
                PropertySlot* s = qv_scriptFindClipMember(engine, cur, seg);
                reached = s != nullptr ? s->value : nullptr;
            } else {
                uint32_t kind = 0;
                // Otherwise the segment is a child on the display list, found by name.
                Actor* child = qv_scriptVgiFindChildClip(vgiOf(engine), cur, seg, &kind);
                reached = child != nullptr ? child->scriptObject : nullptr;
            }
            freeText(engine, owned);
            // A segment that reaches anything but a movie clip (a button, a text field, a plain
            // object) ends the walk with 0.
            if (!isObjectOfClass(engine, reached, CLASS_MOVIECLIP)) {
                return 0;
            }
            // The next segment starts after the separator, from the clip this object stands for.
            cur = clipOfObject(engine, static_cast<ScriptObject*>(reached));
            p = sep + 1;
            continue;
        }
        int ok = 0;
        if (variableMode) {
            // In variable mode a member wins; failing that, a property name such as "_x" reads the
            // clip's property, and at last ".." reads the parent object outside dot syntax.
            if (PropertySlot* s = qv_scriptFindClipMember(engine, cur, seg)) {
                *out = copyMember(engine, s, rebind);
                ok = *out != nullptr;
            } else {
                int32_t index = qv_scriptPropertyIndex(engine, seg);
                if (index != -1) {
                    *out = qv_scriptGetClipProperty(engine, cur, index);
                    // A property read counts as found even when its value is undefined.
                    ok = 1;
                } else if (syntax != kSyntaxDot && std::strcmp(seg, "..") == 0 && cur != nullptr) {
                    ScriptObject* po = parentObject(engine, cur);
                    ok = po != nullptr;
                    if (ok) {
                        *out = po;
                    }
                }
            }
        } else {
            uint32_t kind = 0;
            Actor* child = qv_scriptVgiFindChildClip(vgiOf(engine), cur, seg, &kind);
            // Outside variable mode a child clip with an object wins over a member of the same
            // name, then comes a member, then the parent step.
            if (child != nullptr && child->scriptObject != nullptr) {
                *out = child->scriptObject;
                ok = 1;
            } else if (PropertySlot* s = qv_scriptFindClipMember(engine, cur, seg)) {
                *out = copyMember(engine, s, rebind);
                ok = *out != nullptr;
            } else if (isParent && cur != nullptr) {
                ScriptObject* po = parentObject(engine, cur);
                ok = po != nullptr;
                if (ok) {
                    *out = po;
                }
            }
        }
        freeText(engine, owned);
        if (!ok) {
            *out = qv_scriptUndefined();
        }
        return ok;
    }
}

// The names that stand for a clip by themselves: the root names, "_levelN", "this", ".." and
// "_parent". 1 and the clip's object, 0 when such a name finds no clip, -1 for any other path.
int namedTarget(ScriptEngineContext* engine, const char* path, ScriptValue* out)
{
    // Root names read as the root object without a lookup.
    if (qv_scriptIsRootName(engine, path)) {
        *out = engine->root;
        return 1;
    }
    if (qv_scriptIsLevelName(path, nullptr)) {
        // A level name is looked up as a member of the root's object and must hold a movie clip.
        PropertySlot* s = qv_scriptFindClipMember(engine, nullptr, path);
        if (s == nullptr || !isObjectOfClass(engine, s->value, CLASS_MOVIECLIP)) {
            return 0;
        }
        *out = s->value;
        return 1;
    }
    // "this" must be a movie clip; any other this value makes the name find nothing (0) rather
    // than fall back to a member lookup.
    if (path[0] == 't' && std::strcmp(path, "this") == 0) {
        ScriptValue t = runningThis(engine);
        if (!isObjectOfClass(engine, t, CLASS_MOVIECLIP)) {
            return 0;
        }
        *out = t;
        return 1;
    }
    if ((path[0] == '.' && std::strcmp(path, "..") == 0) || (path[0] == '_' && std::strcmp(path, "_parent") == 0)) {
        // ".." and "_parent" as whole names are read from the current target, not from the start
        // clip of the walk.
        if (engine->currentTarget == nullptr) {
            return 0;
        }
        ScriptObject* po = parentObject(engine, engine->currentTarget);
        if (po == nullptr) {
            return 0;
        }
        *out = po;
        return 1;
    }
    // -1 tells the caller that the path is no such name and must be walked.
    return -1;
}

int resolvePath(ScriptEngineContext* engine, Actor* start, const char* path, ScriptValue* out, int variableMode,
                int colonMode, bool rebind)
{
    *out = qv_scriptUndefined();
    // The order of the forms below decides which reading wins when more than one could apply.
    if (path == nullptr) {
        return 0;
    }
    if (isPlainName(path)) {
        if (path[0] == '\0') {
            // An empty plain name names nothing.
            return 0;
        }
        // A plain name names a clip by itself or is a member of the start clip; none of the
        // path forms below can apply to it.
        int named = namedTarget(engine, path, out);
        // Example: "x" is neither a root name, a level, "this" nor a parent name, so it is walked
        // as a single dot-syntax segment of start.
        return named >= 0 ? named : walkPath(engine, start, path, kSyntaxDot, out, variableMode, rebind);
    }
    // In colon mode the text before the first ':' is a clip path, resolved on its own.
    if (colonMode) {
        if (const char* colon = std::strchr(path, ':')) {
            char* target = dupN(engine, path, static_cast<size_t>(colon - path));
            if (target == nullptr) {
                return 0;
            }
            Actor* clip = nullptr;
            // An empty target before the colon fails without a lookup.
            int found = target[0] == '\0' ? 0 : qv_scriptResolveClipPath(engine, target, &clip);
            freeText(engine, target);
            if (!found) {
                return 0;
            }
            const char* rest = colon + 1;
            for (;;) {
                const char* next = nullptr;
                Actor* stepClip = clip;
                // Each step may move to a further clip: 0 fails the resolution, 1 takes the step
                // and goes on, any other result ends the steps.
                int r = qv_scriptPathStep(engine, rest, &next, &stepClip);
                if (r == 0) {
                    return 0;
                }
                if (r != 1) {
                    break;
                }
                clip = stepClip;
                rest = next;
            }
            // Whatever remains after the steps is walked from the clip reached, in mixed syntax.
            return walkPath(engine, clip, rest, kSyntaxMixed, out, variableMode, rebind);
        }
    }
    if (path[0] == '\0') {
        return 0;
    }
    // A path with separators can still be a whole name, such as "/" or "..".
    int named = namedTarget(engine, path, out);
    if (named >= 0) {
        return named;
    }
    if (path[0] == '/') {
        if (path[1] == ':') {
            // A leading "/:" walks the rest from the root in dot syntax.
            return walkPath(engine, nullptr, path + 2, kSyntaxDot, out, variableMode, rebind);
        }
        if (path[1] == '.') {
            // A leading "/." walks the rest from the root in slash syntax.
            return walkPath(engine, nullptr, path + 2, kSyntaxSlash, out, variableMode, rebind);
        }
        // Any other leading slash walks the rest from the root in mixed syntax, so "/a/b" and
        // "/a.b" both reach b in a.
        return walkPath(engine, nullptr, path + 1, kSyntaxMixed, out, variableMode, rebind);
    }
    struct RootPrefix {
        const char* name;
        size_t length;
    };
    // Only these prefixes followed by '/' or '.' start from the root; "_level1/a" does not match,
    // since its byte after "_level" is '1', and is walked from start instead.
    static constexpr RootPrefix kRootPrefixes[] = {{"_root", 5}, {"_level0", 7}, {"_level", 6}};
    for (const RootPrefix& rp : kRootPrefixes) {
        if (std::strncmp(path, rp.name, rp.length) == 0 && (path[rp.length] == '/' || path[rp.length] == '.')) {
            // A slash after the prefix gives slash syntax, a dot gives mixed syntax.
            int syntax = path[rp.length] == '/' ? kSyntaxSlash : kSyntaxMixed;
            return walkPath(engine, nullptr, path + rp.length + 1, syntax, out, variableMode, rebind);
        }
    }
    if (std::strncmp(path, "../", 3) == 0) {
        Actor* t = engine->currentTarget;
        // Needs a current target that is placed; the walk then starts at that target's parent (the
        // root for a top-level clip).
        if (t == nullptr || t->placeSeq == 0) {
            return 0;
        }
        return walkPath(engine, t->parent, path + 3, kSyntaxSlash, out, variableMode, rebind);
    }
    // "this." walks from the clip of the running this value, which must be a movie clip.
    if (std::strncmp(path, "this.", 5) == 0) {
        ScriptValue t = runningThis(engine);
        if (!isObjectOfClass(engine, t, CLASS_MOVIECLIP)) {
            return 0;
        }
        return walkPath(engine, clipOfObject(engine, static_cast<ScriptObject*>(t)), path + 5, kSyntaxDot, out,
                        variableMode, rebind);
    }
    const char* slash = std::strchr(path, '/');
    const char* dot = std::strchr(path, '.');
    // The first separator decides the syntax: "a/b.c" is slash syntax (so "b.c" is one segment),
    // "a.b/c" is dot syntax.
    int syntax = slash != nullptr && (dot == nullptr || slash < dot) ? kSyntaxSlash : kSyntaxDot;
    return walkPath(engine, start, path, syntax, out, variableMode, rebind);
}

}  // namespace

PropertySlot* qv_scriptFindMemberHashed(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                                        uint32_t hash)
{
    // Walks the object and its prototypes; the first slot found wins.
    ScriptObject* o = object;
    // A __proto__ chain can loop or be made very long by a script: the walk is bounded.
    for (uint32_t hops = 0; o != nullptr && hops <= kScriptMaxProtoChain; ++hops) {
        // An object on the chain without a table ends the search with nothing found.
        if (o->props.buckets == nullptr) {
            return nullptr;
        }
        if (PropertySlot* s = qv_scriptLookupInline(&o->props, name, hash)) {
            return s;
        }
        // The chain goes on only through a prototype slot that holds an object.
        PropertySlot* p = qv_scriptLookupProto(&o->props);
        if (p == nullptr || qv_scriptValueType(engine, p->value) != VT_OBJECT) {
            return nullptr;
        }
        o = static_cast<ScriptObject*>(p->value);
    }
    return nullptr;
}

PropertySlot* qv_scriptFindClipMemberHashed(ScriptEngineContext* engine, Actor* clip, const char* name,
                                            uint32_t hash)
{
    // The root object for a null clip, else the clip's own object.
    ScriptObject* o = clip == nullptr ? engine->root : clip->scriptObject;
    if (o == nullptr) {
        // Called only when the clip has no object, so that its assertion reports it; it returns
        // null here too.
        o = qv_scriptGetClipObject(engine, clip);  // (its assertion line)
    }
    if (o == nullptr || o->props.buckets == nullptr) {
        return nullptr;
    }
    PropertySlot* s = qv_scriptFindMemberHashed(engine, o, name, hash);
    // Without a running context there is no running version to compare with, so a miss is final.
    if (s != nullptr || engine->currentContext == nullptr) {
        return s;
    }
    // A clip made by a movie of another version: the running movie's case rule applies.
    uint8_t running = qv_scriptRunningVersion(engine);
    uint8_t own = o->props.swfVersion;
    // A second search can change nothing when both versions follow the same rule: equal versions,
    // or both from SWF 7 on (exact compares).
    if (running == own || (running >= 7 && own >= 7)) {
        return nullptr;
    }
    // The table's version, which decides the compare rule, is lent to the running movie for one
    // search and then restored. Example: a SWF 6 clip read by SWF 8 code is searched again with
    // exact compares.
    o->props.swfVersion = running;
    s = qv_scriptFindMemberHashed(engine, o, name, hash);
    o->props.swfVersion = own;
    return s;
}

int qv_scriptWalkPath(ScriptEngineContext* engine, Actor* start, const char* path, int syntax, ScriptValue* out,
                      int variableMode)
{
    // The public walk re-binds stale clip references it reads.
    return walkPath(engine, start, path, syntax, out, variableMode, true);
}

int qv_scriptResolvePath(ScriptEngineContext* engine, Actor* start, const char* path, ScriptValue* out,
                         int variableMode, int colonMode)
{
    // The public resolution also re-binds; only the re-binding walk itself turns that off.
    return resolvePath(engine, start, path, out, variableMode, colonMode, true);
}

int qv_scriptResolveTargetClip(ScriptEngineContext* engine, const char* targetPath, Actor** clip)
{
    ScriptValue v = nullptr;
    // A root name gives the root without resolving the path.
    if (qv_scriptIsRootName(engine, targetPath)) {
        // The commonest target of all (a function's timeline is mostly the root): what the path
        // resolution gives for it, without the scan.
        v = engine->root;
    } else if (!qv_scriptResolvePath(engine, engine->currentTarget, targetPath, &v, 0, 1)) {
        // A failed resolution may still have left a value, which is dropped here.
        qv_scriptDropValue(engine, v);
        return 0;
    }
    // Any display object will do as a target: a button or text field as well as a movie clip.
    if (!isDisplayObject(engine, v)) {
        qv_scriptDropValue(engine, v);
        return 0;
    }
    *clip = clipOfObject(engine, static_cast<ScriptObject*>(v));
    return 1;
}

int qv_scriptResolveClipPath(ScriptEngineContext* engine, const char* path, Actor** clip)
{
    ScriptValue v = nullptr;
    // As for target clips, a root name gives the root directly.
    if (qv_scriptIsRootName(engine, path)) {
        v = engine->root;  // what the path resolution gives for it, without the scan
    } else if (!qv_scriptResolvePath(engine, engine->currentTarget, path, &v, 0, 0)) {
        qv_scriptDropValue(engine, v);
        return 0;
    }
    // Only movie clips are accepted.
    if (!isObjectOfClass(engine, v, CLASS_MOVIECLIP)) {
        qv_scriptDropValue(engine, v);
        return 0;
    }
    *clip = clipOfObject(engine, static_cast<ScriptObject*>(v));
    return 1;
}

int qv_scriptSplitTargetVariable(ScriptEngineContext* engine, const char* text, const char** rest, Actor** clip)
{
    // A text without a colon (or a null text) is a plain variable: 2 with rest set to the whole
    // text and the clip left as it was.
    const char* colon = text != nullptr ? std::strchr(text, ':') : nullptr;
    if (colon == nullptr) {
        *rest = text;
        return 2;
    }
    // Example: "a/b:c" resolves "a/b" as a movie clip and sets rest to "c"; returns 1, or 0 when
    // the clip is not found.
    char* target = dupN(engine, text, static_cast<size_t>(colon - text));
    if (target == nullptr) {
        return 0;
    }
    int found = qv_scriptResolveClipPath(engine, target, clip);
    freeText(engine, target);
    if (!found) {
        return 0;
    }
    *rest = colon + 1;
    return 1;
}

int qv_scriptResolveVarPath(ScriptEngineContext* engine, Actor* start, const char* path, ScriptObject** object,
                            char** name)
{
    // Walks the path from start to the object that owns the last name, and returns that object
    // with an allocated copy of the name; 0 on failure.
    if (path == nullptr) {
        return 0;
    }
    Actor* clip = start;
    // A start clip without an object leaves cur null, so the loop is skipped and the call returns
    // 0.
    ScriptObject* cur = objectOf(engine, clip);
    const char* p = path;
    while (cur != nullptr) {
        // A slash anywhere moves back to the root, so "/a" names a on the root's object.
        if (*p == '/') {
            clip = nullptr;
            cur = engine->root;
            ++p;
            continue;
        }
        // A colon is skipped, which makes "a:b" read like "a/b".
        if (*p == ':') {
            ++p;
            continue;
        }
        if (std::strncmp(p, "./", 2) == 0) {
            p += 2;
            continue;
        }
        if (std::strncmp(p, "../", 3) == 0) {
            // The root has no parent, so "../" from it fails.
            if (clip == nullptr) {
                return 0;
            }
            clip = clip->parent;
            cur = objectOf(engine, clip);
            p += 3;
            continue;
        }
        // Any other leading dot, such as "..x", fails.
        if (*p == '.') {
            return 0;
        }
        const char* sep = std::strpbrk(p, ":./");
        // With no separator left the rest is the name: "a.b" ends with the object of a and the
        // name "b".
        if (sep == nullptr) {
            *object = cur;
            *name = qv_scriptStrDup(engine->allocCtx, p);
            return *name != nullptr;
        }
        char* seg = dupN(engine, p, static_cast<size_t>(sep - p));
        if (seg == nullptr) {
            return 0;
        }
        // Only the object's own table is searched here, not its prototypes.
        PropertySlot* s = cur->props.buckets != nullptr ? vhashtable_Lookup(&cur->props, seg) : nullptr;
        ScriptValue v = s != nullptr ? s->value : nullptr;
        if (s == nullptr && engine->global != nullptr && engine->global->props.buckets != nullptr) {
            PropertySlot* g = vhashtable_Lookup(&engine->global->props, seg);
            // A name missing from the object is looked for on the global object; a global that
            // does not hold an object reads as null, which fails below.
            v = g != nullptr && qv_scriptValueType(engine, g->value) == VT_OBJECT ? g->value : qv_scriptNull();
        }
        freeText(engine, seg);
        ValueType t = qv_scriptValueType(engine, v);
        // A function is stepped into through its "prototype" member, so "F.x" sets x on F's
        // prototype.
        if (t == VT_FUNCTION) {
            auto* f = static_cast<ScriptFunction*>(v);
            PropertySlot* ps = f->props.buckets != nullptr ? vhashtable_Lookup(&f->props, "prototype") : nullptr;
            v = ps != nullptr ? ps->value : nullptr;
            t = qv_scriptValueType(engine, v);
        }
        if (t != VT_OBJECT) {
            return 0;
        }
        cur = static_cast<ScriptObject*>(v);
        // Only movie clip objects change the clip, so a later "../" climbs from the last clip
        // passed, not from a plain object.
        if (cur->classId == CLASS_MOVIECLIP) {
            clip = clipOfObject(engine, cur);
        }
        p = sep + 1;
        // A path ending in a separator gives the object reached and an empty name.
        if (*p == '\0') {
            *object = cur;
            *name = qv_scriptStrDup(engine->allocCtx, "");
            return *name != nullptr;
        }
    }
    return 0;
}

int qv_scriptRenameClipProperty(ScriptEngineContext* engine, Actor* clip, const char* newName)
{
    // Nothing to rename is not a failure: a null clip or a null name returns 1.
    if (clip == nullptr || newName == nullptr) {
        return 1;
    }
    // The clip is marked first, so the check below fails only for a clip that is not placed or has
    // no object.
    qv_scriptMarkClipCurrent(clip);
    const char* old = nullptr;
    qv_vgiGetClipName(vgiOf(engine), clip, &old);
    if (!qv_scriptIsClipCurrent(clip) || clip->scriptObject == nullptr) {
        return 1;
    }
    // A top-level clip's name lives on the root's object.
    ScriptObject* parent = clip->parent == nullptr ? engine->root : clip->parent->scriptObject;
    if (parent == nullptr || parent->props.buckets == nullptr) {
        return 1;
    }
    if (old != nullptr) {
        // The slot carrying the old name is removed before the object is set under the new name.
        if (PropertySlot* s = vhashtable_Lookup(&parent->props, old)) {
            qv_scriptRemoveSlot(engine, &parent->props, s);
        }
    }
    return qv_scriptSetTableProperty(engine, &parent->props, newName, clip->scriptObject);
}

void qv_scriptRebindClipSlot(ScriptEngineContext* engine, PropertySlot* slot)
{
    // Only slots holding objects can hold a clip reference.
    if (slot == nullptr || qv_scriptValueType(engine, slot->value) != VT_OBJECT) {
        return;
    }
    auto* o = static_cast<ScriptObject*>(slot->value);
    bool stale = o->classId == CLASS_REMOVED_CLIP;
    // A display object is stale when its clip is gone or no longer placed; the root object never
    // is.
    if (!stale && (o->classId == CLASS_BUTTON || o->classId == CLASS_MOVIECLIP || o->classId == CLASS_TEXTFIELD)) {
        auto* clip = static_cast<Actor*>(o->native);
        stale = o != engine->root && (clip == nullptr || clip->placeSeq == 0);
    }
    // A reference is re-bound only when stale and when its object kept a target path.
    if (!stale || o->targetPath == nullptr) {
        return;
    }
    ScriptValue v = nullptr;
    // The slot takes the new value only when the path reaches a display object other than the
    // stale one; otherwise the value reached is dropped and the slot keeps the stale object.
    if (qv_scriptWalkPathFromRoot(engine, o->targetPath, &v) && isDisplayObject(engine, v) && v != o) {
        qv_scriptSetSlotValue(engine, slot, v);
    } else {
        qv_scriptDropValue(engine, v);
    }
}

// A stored target path ("_level0.a.b") resolved again from the root in variable mode.
int qv_scriptWalkPathFromRoot(ScriptEngineContext* engine, const char* targetPath, ScriptValue* out)
{
    // The current target is cleared for the walk, so relative forms ("../" and whole ".." or
    // "_parent") find nothing; it is restored afterwards.
    Actor* saved = engine->currentTarget;
    engine->currentTarget = nullptr;
    // Variable mode, no colon form and no re-binding, so re-binding a slot never re-binds again
    // through the same path.
    int ok = resolvePath(engine, nullptr, targetPath, out, 1, 0, false);
    engine->currentTarget = saved;
    return ok;
}

int qv_scriptValueToTargetClip(ScriptEngineContext* engine, ScriptValue value, Actor** clip)
{
    // An object must be a display object; a number or a text is turned into text and resolved as a
    // target path; any other type fails.
    ValueType t = qv_scriptValueType(engine, value);
    if (t == VT_OBJECT) {
        if (!isDisplayObject(engine, value)) {
            return 0;
        }
        *clip = clipOfObject(engine, static_cast<ScriptObject*>(value));
        return 1;
    }
    if (t == VT_NUMBER || t == VT_TEXT) {
        char* text = qv_scriptToString(engine, value);
        if (text == nullptr) {
            return 0;
        }
        // The text is freed whatever the resolution gives.
        int ok = qv_scriptResolveTargetClip(engine, text, clip);
        freeText(engine, text);
        return ok;
    }
    return 0;
}

int qv_scriptValueToClip(ScriptEngineContext* engine, ScriptValue value, Actor** clip)
{
    // An array is read through its element "0".
    if (isObjectOfClass(engine, value, CLASS_ARRAY)) {
        value = qv_scriptGetOwnProperty(engine, static_cast<ScriptObject*>(value), "0");
    }
    ValueType t = qv_scriptValueType(engine, value);
    if (t == VT_OBJECT) {
        auto* o = static_cast<ScriptObject*>(value);
        // Movie clips and text fields give their clip at once; buttons are not accepted.
        if (o->classId == CLASS_MOVIECLIP || o->classId == CLASS_TEXTFIELD) {
            *clip = clipOfObject(engine, o);
            return 1;
        }
        if (o->classId == CLASS_BITMAPDATA) {
            // Bitmap data is turned into a clip by its own routine.
            return qv_scriptBitmapDataToClip(engine, o, clip);
        }
        return 0;
    }
    if (t != VT_NUMBER && t != VT_TEXT) {
        return 0;
    }
    char* text = qv_scriptToString(engine, value);
    if (text == nullptr) {
        return 0;
    }
    int ok = qv_scriptResolveTargetClip(engine, text, clip);
    // A text that resolves to no target is last looked for as a child of the current target on the
    // display list, and only a sprite is taken.
    if (!ok && t == VT_TEXT) {
        uint32_t kind = 0;
        Actor* child = qv_vgiFindChildByName(vgiOf(engine), engine->currentTarget, text, &kind);
        if (child != nullptr && kind == kKindSprite) {
            *clip = child;
            ok = 1;
        }
    }
    freeText(engine, text);
    return ok;
}

void qv_scriptDropValue(ScriptEngineContext* engine, ScriptValue value)
{
    // A function in hand is always held elsewhere; releasing a borrowed one with a single
    // holder would cut its prototype link.
    if (value != nullptr && qv_scriptValueType(engine, value) != VT_FUNCTION) {
        // Any value other than a function is released; null is ignored.
        qv_scriptReleaseValue(engine, value);
    }
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

double qv_scriptNormalizeAngle(double degrees)
{
    // NaN passes through unchanged; magnitudes beyond the double range (infinities) become 0.
    if (std::isnan(degrees)) {
        return degrees;
    }
    if (std::fabs(degrees) > kMaxMagnitude) {
        return 0;
    }
    // A remainder instead of repeated steps of 360, so that huge angles end at once; the
    // results are those of the stepping: (-180, 180] from above, [-180, 180) from below.
    if (degrees > 180.0) {
        double r = std::fmod(degrees - 180.0, 360.0);
        // Example: 190 gives fmod(10, 360) = 10, so -170; 540 gives a remainder of 0, so 180.
        return r == 0 ? 180.0 : r - 180.0;
    }
    if (degrees < -180.0) {
        double r = std::fmod(degrees + 180.0, 360.0);
        // Example: -190 gives fmod(-10, 360) = -10, so 170; -540 gives a remainder of 0, so -180.
        return r == 0 ? -180.0 : r + 180.0;
    }
    return degrees;
}

void qv_scriptMatrixToScaleRotation(const int32_t matrix[4], double* xScale, double* yScale, double* yAngle,
                                    double* xAngle)
{
    // The four entries are a, b, c, d in fixed point; note that the outputs come in the order x
    // scale, y scale, y angle, x angle.
    double a = qv_scriptFixedToDouble(matrix[0]);
    double b = qv_scriptFixedToDouble(matrix[1]);
    double c = qv_scriptFixedToDouble(matrix[2]);
    double d = qv_scriptFixedToDouble(matrix[3]);
    // With a = 0 the angle cannot come from a division: b > 0 gives 90 degrees, b < 0 gives 270,
    // and scale |b|.
    if (a == 0) {
        if (b == 0) {
            *xScale = 0;
            *xAngle = 0;
        } else if (b < 0) {
            *xAngle = 270;
            *xScale = -b;
        } else {
            *xAngle = 90;
            *xScale = b;
        }
    } else {
        *xAngle = std::atan(b / a) * 180.0 / kPi;
        *xScale = a / std::cos(*xAngle * kPi / 180.0);
        // atan only covers -90 to 90 degrees; a negative a adds 180 and turns the scale positive.
        // Example: a = -1, b = 0 gives scale 1 at 180 degrees.
        if (a < 0) {
            *xScale = -*xScale;
            *xAngle += 180;
        }
    }
    // The y axis uses -c in place of b, matching the -sin written back by
    // qv_scriptScaleRotationToMatrix: c < 0 with d = 0 gives 90 degrees and scale -c.
    if (d == 0) {
        if (c == 0) {
            *yScale = 0;
            *yAngle = 0;
        } else if (c < 0) {
            *yAngle = 90;
            *yScale = -c;
        } else {
            *yAngle = 270;
            *yScale = c;
        }
    } else {
        *yAngle = std::atan(-c / d) * 180.0 / kPi;
        *yScale = d / std::cos(*yAngle * kPi / 180.0);
        // As for x, a negative d adds 180 degrees and flips the scale's sign.
        if (d < 0) {
            *yScale = -*yScale;
            *yAngle += 180;
        }
    }
}

void qv_scriptScaleRotationToMatrix(int32_t matrix[4], double xScale, double yScale, double yAngle, double xAngle)
{
    // The inverse of the conversion above, with the same order of angles in the parameters.
    double xr = xAngle * kPi / 180.0;
    double yr = yAngle * kPi / 180.0;
    matrix[0] = qv_scriptDoubleToFixed(xScale * std::cos(xr));
    matrix[1] = qv_scriptDoubleToFixed(xScale * std::sin(xr));
    // Example: yScale 2 at yAngle 90 gives c = -2 and d = 0, which reads back as 90 degrees and
    // scale 2.
    matrix[2] = qv_scriptDoubleToFixed(-yScale * std::sin(yr));
    matrix[3] = qv_scriptDoubleToFixed(yScale * std::cos(yr));
}

// ---------------------------------------------------------------------------
// Typed own properties (text formats)
// ---------------------------------------------------------------------------

int qv_scriptSetTextOrNull(ScriptEngineContext* engine, ScriptObject* object, const char* name, const char* text)
{
    // A null text is stored as null, not as an empty text.
    if (text == nullptr) {
        return qv_scriptSetProperty(engine, object, name, qv_scriptNull());
    }
    char* copy = qv_scriptStrDup(engine->allocCtx, text);
    if (copy == nullptr) {
        return 0;
    }
    // On success the property holds the copy; on failure the copy is freed here.
    if (!qv_scriptSetProperty(engine, object, name, copy)) {
        freeText(engine, copy);
        return 0;
    }
    return 1;
}

int qv_scriptSetNumberOrNull(ScriptEngineContext* engine, ScriptObject* object, const char* name, int32_t value)
{
    // The unset value is stored as null; any other value becomes a number.
    if (static_cast<uint32_t>(value) == kSetUnsetNumber) {
        return qv_scriptSetProperty(engine, object, name, qv_scriptNull());
    }
    ScriptValue n = qv_scriptNewNumber(engine, value);
    if (n == nullptr) {
        return 0;
    }
    if (!qv_scriptSetProperty(engine, object, name, n)) {
        // A number the property did not take is released here.
        qv_scriptReleaseValue(engine, n);
        return 0;
    }
    return 1;
}

int qv_scriptSetBoolOrNull(ScriptEngineContext* engine, ScriptObject* object, const char* name, uint32_t value)
{
    // Values from the unset byte up are stored as null; of the others only 1 is true, so 0 and 2
    // both read false.
    if (value >= kUnsetByte) {
        return qv_scriptSetProperty(engine, object, name, qv_scriptNull());
    }
    return qv_scriptSetProperty(engine, object, name, qv_scriptBool(value == 1));
}
