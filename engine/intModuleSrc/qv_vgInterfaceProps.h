// Shared by the two files of the clip property setter and getter (qv_vgInterfaceProps.cpp
// for transforms, display bytes and clip texts, qv_vgInterfacePropsText.cpp for text
// fields): the property ids, the neighbour operations they call and small helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qv_font.h"
#include "qv_fontField.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptText.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolText.h"
#include "qva_cache.h"
#include "qva_parserText.h"

// ---- neighbours: the script engine of a pool ----
// The script engine of a pool (through its parse context), or null.
ScriptEngineContext* qva_actorsPoolScript(ActorsPool* pool);
// The bound-variable readers and writer of the clip property bridge.
int qv_scriptSetClipVariable(ScriptEngineContext* engine, Actor* clip, const char* name, const char* text);
char* qv_scriptGetVariableText(ScriptEngineContext* engine, Actor* clip, const char* name);
char* qv_scriptGetVariableTextNotNaN(ScriptEngineContext* engine, Actor* clip, const char* name);

namespace qv_vgiProps {

enum : int32_t {
    kX = 0,
    kY = 1,
    kXScale = 2,
    kYScale = 3,
    kCurrentFrame = 4,
    kTotalFrames = 5,
    kAlpha = 6,
    kVisible = 7,
    kWidth = 8,
    kHeight = 9,
    kRotation = 10,
    kTarget = 11,
    kFramesLoaded = 12,
    kName = 13,
    kDropTarget = 14,
    kUrl = 15,
    kFocusRect = 17,
    kSoundBufTime = 18,
    kXMouse = 20,
    kYMouse = 21,
    kTabEnabled = 24,
    kTabIndex = 25,
    kTrackAsMenu = 26,
    kUseHandCursor = 27,
    kEnabled = 28,
    kLockRoot = 33,
    kTabChildren = 35,
    kFocusEnabled = 36,
    kAutoSize = 40,
    kBackground = 41,
    kBackgroundColor = 42,
    kBorder = 43,
    kBorderColor = 44,
    kBottomScroll = 45,
    kEmbedFonts = 46,
    kHScroll = 47,
    kHtml = 48,
    kHtmlText = 49,
    kLength = 50,
    kMaxChars = 51,
    kMaxHScroll = 52,
    kMaxScroll = 53,
    kMouseWheelEnabled = 54,
    kMultiline = 55,
    kPassword = 56,
    kRestrict = 57,
    kScroll = 58,
    kSelectable = 59,
    kText = 60,
    kTextColor = 61,
    kTextHeight = 62,
    kTextWidth = 63,
    kType = 64,
    kVariable = 65,
    kWordWrap = 66,
    kCondenseWhite = 67,
    kTabStops = 83,
    kLastGetter = 67,
    kLastSetter = 83,
};

constexpr uint32_t kKindEditText = 292;
constexpr uint32_t kKindSprite = 294;
constexpr uint16_t kFlagOutlines = 0x0100;  // edit text drawn with the movie's own font outlines

inline ScriptEngineContext* scriptOf(VgI* vgi)
{
    return vgi->pool != nullptr ? qva_actorsPoolScript(vgi->pool) : nullptr;
}

// Truncation toward zero, saturated (NaN gives 0).
inline int32_t truncToInt(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

// The unsigned conversion of the byte and word ids: toward zero, negative values give 0.
inline uint32_t toUnsigned(double v)
{
    if (std::isnan(v) || v <= 0) {
        return 0;
    }
    if (v >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

inline double yesNo(bool b)
{
    return b ? 1.0 : 0.0;
}

inline char* dupText(VgI* vgi, const char* text)
{
    size_t n = std::strlen(text);
    auto* p = static_cast<char*>(qv_knlMalloc(vgi->kernel, static_cast<uint32_t>(n + 1)));
    if (p != nullptr) {
        std::memcpy(p, text, n + 1);
    }
    return p;
}

inline const char* handleText(VgI* vgi, uint16_t handle)
{
    return handle != 0 ? static_cast<const char*>(qva_cacheHandleData(vgi->cache, handle)) : nullptr;
}

// A new handle holding a copy of the text (length + 1 bytes), or 0.
inline uint16_t newTextHandle(VgI* vgi, const char* text)
{
    uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
    uint16_t h = qva_cacheAllocHandle(vgi->cache, n);
    if (h != 0) {
        void* data = qva_cacheHandleData(vgi->cache, h);
        if (data == nullptr) {
            qva_cacheFreeHandle(vgi->cache, h);
            return 0;
        }
        std::memcpy(data, text, n);
    }
    return h;
}

inline void freeHandle(VgI* vgi, uint16_t* handle)
{
    if (*handle != 0) {
        qva_cacheFreeHandle(vgi->cache, *handle);
        *handle = 0;
    }
}

inline bool isEditText(const Actor* clip)
{
    return clip != nullptr && clip->characterType == kKindEditText;
}

// The definition a field shows: its private copy, its run-time definition, or the shared one.
inline EditTextDefinition* currentDefinition(VgI* vgi, Actor* clip)
{
    if (!isEditText(clip)) {
        return nullptr;
    }
    if (clip->ownDefinition != 0) {
        return clip->ownDefinitionHandle != 0
                   ? static_cast<EditTextDefinition*>(qva_cacheHandleData(vgi->cache, clip->ownDefinitionHandle))
                   : nullptr;
    }
    if (clip->hasPrivateCopy != 0 && clip->privateCopyHandle != 0) {
        return static_cast<EditTextDefinition*>(qva_cacheHandleData(vgi->cache, clip->privateCopyHandle));
    }
    if (clip->characterId == 0) {
        return nullptr;
    }
    return static_cast<EditTextDefinition*>(
        qva_cacheGetCharacter(vgi->cache, clip->characterId, clip->slot, vgi->parser));
}

inline bool hasOutlines(const EditTextDefinition* d)
{
    return (d->flags & kFlagOutlines) != 0;
}

inline void markChanged(Actor* clip)
{
    clip->flags |= QVA_ACTOR_MATRIX;
}

inline uint8_t movieVersion(VgI* vgi, Actor* clip)
{
    return qva_cacheSlotVersion(vgi->cache, clip != nullptr ? clip->slot : vgi->pool->rootSlot);
}

}  // namespace qv_vgiProps

// Text-field ids (40 to 67) of the setter and getter: 1 done, ignored or unchanged (also for a
// clip that is not a text field); 0 on failure.
int32_t qv_vgiSetTextFieldProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id);
int32_t qv_vgiGetTextFieldProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id);
