// Color and Sound methods. Colours go through the target clip's colour transform; sounds go
// to the player's sound services, except loadSound, which is queued for the next frame step.
#include <cstring>

#include "basic_types.h"
#include "qv_knl_memory.h"
#include "qv_scriptLoads.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceSound.h"
#include "typed_list.h"

namespace {

// Colour multipliers are held so that 256 means full strength. getTransform and setTransform
// convert between this and percent, so 256 reads as 100 and 50 percent is stored as 128.
constexpr int16_t kFullMultiplier = 256;
constexpr int32_t kPercent = 100;
// Volume is clamped by setVolume to 0..100. getTransform subtracts the pan from this full level to
// build the left and right levels.
constexpr int32_t kVolumeMax = 100;
// Pending-load kind that marks a loadSound request. The queue scan in loadSound matches on it
// together with the listening Sound object.
constexpr uint32_t kLoadSoundKind = 13;
// A Sound object gains a reference per start(); past this many it gains no more (the count
// is 16 bits wide and must not wrap).
constexpr int16_t kSoundReferenceCap = 0x4000;

// A value that is one of the engine's records but not a number (true, false, null,
// undefined, NaN, an object ...): such arguments leave a field as it is.
bool isNonNumberRecord(ScriptEngineContext* engine, ScriptValue v) {
    // Text is not a non-number record because each caller converts it: to a number in Color
    // setTransform, to a string in attachSound, stop and loadSound.
    ValueType t = qv_scriptValueType(engine, v);
    return t != VT_NUMBER && t != VT_TEXT;
}

// The clip a Color object colours: its "target" must be a clip, button or text field.
bool colorTarget(ScriptEngineContext* engine, ScriptObject* color, Actor** clip) {
    ScriptValue target = qv_scriptGetOwnProperty(engine, color, "target");
    // A Color whose target was never set or is not an object fails here, such as one built with no
    // arguments. The method call then answers NATIVE_NOT_METHOD.
    if (qv_scriptValueType(engine, target) != VT_OBJECT) return false;
    auto* o = static_cast<ScriptObject*>(target);
    // Only clip-like classes have a colour transform. The root's object is then passed on as a
    // null clip, and any other object as the actor in its native field.
    if (o->classId != CLASS_MOVIECLIP && o->classId != CLASS_BUTTON && o->classId != CLASS_TEXTFIELD) return false;
    *clip = o == engine->root ? nullptr : static_cast<Actor*>(o->native);
    return true;
}

// Ties a script-visible field name to its ColorXform member. multiplier marks the fields scaled
// between percent and the 256-based form; offsets pass through as plain integers.
struct ColorField {
    const char* name;
    int16_t ColorXform::*field;
    bool multiplier;
};
// getTransform stores the properties in this order, and setTransform reads them in it.
constexpr ColorField kColorFields[] = {
    {"ra", &ColorXform::rMul, true},  {"rb", &ColorXform::rAdd, false}, {"ga", &ColorXform::gMul, true},
    {"gb", &ColorXform::gAdd, false}, {"ba", &ColorXform::bMul, true},  {"bb", &ColorXform::bAdd, false},
    {"aa", &ColorXform::aMul, true},  {"ab", &ColorXform::aAdd, false},
};

// Serves Sound setTransform (set true) and getTransform (set false). The four levels are named ll,
// lr, rr and rl, in the order SoundTransform keeps them.
NativeCallResult soundTransform(ScriptEngineContext* engine, uint32_t argc, ScriptValue* args, ScriptValue* out,
                                bool set) {
    static constexpr const char* kNames[4] = {"ll", "lr", "rr", "rl"};
    if (set) {
        // A missing or non-object argument changes nothing.
        if (argc < 1 || qv_scriptValueType(engine, args[0]) != VT_OBJECT) return NATIVE_DONE;
        auto* o = static_cast<ScriptObject*>(args[0]);
        // Fields that are absent, or not a number, text or object, are sent as 0 rather than kept
        // as they were, unlike Color setTransform.
        uint16_t values[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            ScriptValue v = qv_scriptGetOwnProperty(engine, o, kNames[i]);
            ValueType t = qv_scriptValueType(engine, v);
            if (t == VT_NUMBER || t == VT_TEXT || t == VT_OBJECT) {
                // The value is converted through an unsigned 32-bit number, and only its low 16
                // bits are kept.
                values[i] = static_cast<uint16_t>(qv_scriptDoubleToUint32(qv_scriptToNumber(engine, v)));
            }
        }
        SoundTransform transform{values[0], values[1], values[2], values[3]};
        qv_vgiSetSoundTransform(engine->vgi, &transform);
        return NATIVE_DONE;
    }
    // Only the pan is kept: the transform answered is the one that gives the current pan.
    int32_t pan = qv_vgiGetPan(engine->vgi);
    // A positive pan lowers the left level and a negative pan lowers the right. Pan 30 gives ll 70
    // and rr 100; pan -40 gives ll 100 and rr 60. The cross levels lr and rl are always 0.
    const double values[4] = {static_cast<double>(kVolumeMax - (pan > 0 ? pan : 0)), 0,
                              static_cast<double>(kVolumeMax + (pan < 0 ? pan : 0)), 0};
    // The answer object is made with the Sound class id. It is released if any field cannot be
    // stored, so no half-filled object is returned.
    ScriptObject* result = qv_scriptNewObject(engine, CLASS_SOUND);
    if (!result) return NATIVE_FAILED;
    for (int i = 0; i < 4; ++i) {
        if (!qv_scriptStoreNumber(engine, result, kNames[i], values[i])) {
            qv_scriptReleaseValue(engine, result);
            return NATIVE_FAILED;
        }
    }
    *out = result;
    return NATIVE_DONE;
}

}  // namespace

// Every method first reads the clip's current transform, so setRGB and setTransform change only
// the fields they write and keep the rest.
NativeCallResult qv_scriptCallColorMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out) {
    // Only the low 16 bits of the argument count are used.
    argc &= 0xFFFF;
    Actor* clip = nullptr;
    if (!colorTarget(engine, self, &clip)) return NATIVE_NOT_METHOD;
    ColorXform cx{};
    qv_scriptVgiGetColorTransform(engine->vgi, clip, &cx);
    if (basic_types_strEqual(name, "getRGB")) {
        // Only the offsets count, and negative ones are taken as 0. Offsets 255, 0 and 128 give
        // 0xFF0080, which is 16711808.
        int32_t r = cx.rAdd > 0 ? cx.rAdd : 0, g = cx.gAdd > 0 ? cx.gAdd : 0, b = cx.bAdd > 0 ? cx.bAdd : 0;
        return qv_scriptNumberResult(engine, static_cast<double>((r << 16) + (g << 8) + b), out);
    }
    if (basic_types_strEqual(name, "getTransform")) {
        ScriptObject* o = qv_scriptNewObject(engine, CLASS_OBJECT);
        if (!o) return NATIVE_FAILED;
        for (const ColorField& f : kColorFields) {
            int32_t v = cx.*f.field;
            // Multipliers are turned into percent with integer division: 256 gives 100 and 128
            // gives 50. Offsets are stored as they are.
            if (!qv_scriptStoreNumber(engine, o, f.name, f.multiplier ? v * kPercent / kFullMultiplier : v)) {
                qv_scriptReleaseValue(engine, o);
                return NATIVE_FAILED;
            }
        }
        *out = o;
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "setRGB")) {
        // With no argument the colour is left unchanged.
        if (argc < 1) return NATIVE_DONE;
        uint32_t v = qv_scriptDoubleToUint32(qv_scriptToNumber(engine, args[0]));
        // Zeroing the multipliers drops the clip's own colours, so the three offsets alone give a
        // solid colour. For example, 0xFF8000 gives offsets 255, 128 and 0.
        cx.rMul = cx.gMul = cx.bMul = 0;
        cx.rAdd = static_cast<int16_t>((v >> 16) & 255);
        cx.gAdd = static_cast<int16_t>((v >> 8) & 255);
        cx.bAdd = static_cast<int16_t>(v & 255);
        qv_scriptVgiSetColorTransform(engine->vgi, clip, &cx);
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "setTransform")) {
        if (argc < 1 || qv_scriptValueType(engine, args[0]) != VT_OBJECT) return NATIVE_DONE;
        auto* o = static_cast<ScriptObject*>(args[0]);
        for (const ColorField& f : kColorFields) {
            ScriptValue v = qv_scriptGetOwnProperty(engine, o, f.name);
            // Absent or non-number fields keep the value read from the clip, so a partial object
            // changes only the fields it names.
            if (isNonNumberRecord(engine, v)) continue;
            double d = qv_scriptToNumber(engine, v);
            // Percent is scaled back to the 256 form, 50 giving 128, and cut to 16 bits. Offsets
            // are converted as signed integers.
            cx.*f.field = f.multiplier
                              ? static_cast<int16_t>(static_cast<uint16_t>(
                                    qv_scriptDoubleToUint32(d / kPercent * kFullMultiplier)))
                              : static_cast<int16_t>(qv_scriptDoubleToInt32(d));
        }
        qv_scriptVgiSetColorTransform(engine->vgi, clip, &cx);
        return NATIVE_DONE;
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallSoundMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out) {
    argc &= 0xFFFF;
    VgI* vgi = engine->vgi;
    if (basic_types_strEqual(name, "attachSound")) {
        // A non-number record as the linkage id, such as undefined or an object, makes attachSound
        // do nothing.
        if (argc < 1 || isNonNumberRecord(engine, args[0])) return NATIVE_DONE;
        char* id = qv_scriptToString(engine, args[0]);
        if (!id) return NATIVE_FAILED;
        qv_vgiAttachSound(vgi, self, id);
        qv_scriptReleaseValue(engine, id);
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "getBytesLoaded")) return qv_scriptNumberResult(engine, qv_vgiSoundBytesLoaded(vgi, self), out);
    if (basic_types_strEqual(name, "getBytesTotal")) return qv_scriptNumberResult(engine, qv_vgiSoundBytesTotal(vgi, self), out);
    if (basic_types_strEqual(name, "getVolume")) return qv_scriptNumberResult(engine, qv_vgiGetVolume(vgi, self), out);
    // The pan is read from the player without the Sound object, unlike the volume, so every Sound
    // answers the same pan.
    if (basic_types_strEqual(name, "getPan")) return qv_scriptNumberResult(engine, qv_vgiGetPan(vgi), out);
    if (basic_types_strEqual(name, "setVolume")) {
        if (argc < 1) return NATIVE_DONE;
        int32_t v = qv_scriptDoubleToInt32(qv_scriptToNumber(engine, args[0]));
        // 150 becomes 100, and any value that converts below 1 becomes 0.
        qv_vgiSetVolume(vgi, self, v < 1 ? 0 : (v > kVolumeMax ? kVolumeMax : v));
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "setPan")) {
        if (argc < 1) return NATIVE_DONE;
        // The pan is passed as a 16-bit value with no clamping here. Like getPan, it is not tied
        // to this Sound object.
        qv_vgiSetPan(vgi, static_cast<int16_t>(qv_scriptDoubleToInt32(qv_scriptToNumber(engine, args[0]))));
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "start")) {
        // The defaults are offset 0 and one loop. The loop count keeps only its low 16 bits.
        uint32_t offset = argc > 0 ? qv_scriptDoubleToUint32(qv_scriptToNumber(engine, args[0])) : 0;
        uint16_t loops =
            argc > 1 ? static_cast<uint16_t>(qv_scriptDoubleToUint32(qv_scriptToNumber(engine, args[1]))) : 1;
        qv_vgiSoundStart(vgi, self, offset, loops);
        // Each start adds a reference, even while the sound is already playing, until the cap is
        // reached.
        if (self->refCount < kSoundReferenceCap) qv_scriptObjectRef(engine, self);
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "stop")) {
        // With no argument, the player's stop is called with a null id. A non-number record as the
        // id does nothing, and any other id is converted to text first.
        if (argc < 1) {
            qv_vgiSoundStop(vgi, self, nullptr);
            return NATIVE_DONE;
        }
        if (isNonNumberRecord(engine, args[0])) return NATIVE_DONE;
        char* id = qv_scriptToString(engine, args[0]);
        if (!id) return NATIVE_FAILED;
        qv_vgiSoundStop(vgi, self, id);
        qv_scriptReleaseValue(engine, id);
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "loadSound")) {
        if (argc < 2 || isNonNumberRecord(engine, args[0])) return NATIVE_DONE;
        // The second argument chooses streaming by its truth value under the running SWF version.
        uint8_t streaming = qv_scriptIsTrue(engine, args[1], qv_scriptRunningVersion(engine)) ? 1 : 0;
        char* url = qv_scriptToString(engine, args[0]);
        if (!url) return NATIVE_FAILED;
        // A request of this sound still queued takes the new URL: only one is issued.
        if (engine->pendingLoadsReady) {
            // Only the first queued loadSound request of this same Sound object is updated. Its
            // old URL is freed and the record takes ownership of the new one.
            for (uint32_t i = 0, n = typed_list_count(&engine->pendingLoads); i < n; ++i) {
                auto* r = static_cast<PendingLoad*>(typed_list_getAt(&engine->pendingLoads, static_cast<int32_t>(i)));
                if (!r || r->kind != kLoadSoundKind || r->listener != self) continue;
                qv_knlFree(engine->allocCtx, r->url);
                r->url = url;
                r->streaming = streaming;
                // id3 is reset to undefined on both paths, whether a queued request was updated or
                // a new one was appended.
                return qv_scriptSetProperty(engine, self, "id3", qv_scriptUndefined()) ? NATIVE_DONE : NATIVE_FAILED;
            }
        }
        // A new request holds a reference to the Sound object as its listener and owns the URL
        // from here on. The URL is freed here only when the record itself cannot be made.
        PendingLoad* r = qv_scriptNewPendingLoad(engine, kLoadSoundKind);
        if (!r) {
            qv_knlFree(engine->allocCtx, url);
            return NATIVE_FAILED;
        }
        r->url = url;
        r->streaming = streaming;
        qv_scriptObjectRef(engine, self);
        r->listener = self;
        if (!qv_scriptAppendPendingLoad(engine, r)) return NATIVE_FAILED;
        return qv_scriptSetProperty(engine, self, "id3", qv_scriptUndefined()) ? NATIVE_DONE : NATIVE_FAILED;
    }
    // Both transform methods share one helper that differs only by the set flag.
    if (basic_types_strEqual(name, "setTransform")) return soundTransform(engine, argc, args, out, true);
    if (basic_types_strEqual(name, "getTransform")) return soundTransform(engine, argc, args, out, false);
    return NATIVE_NOT_METHOD;
}
