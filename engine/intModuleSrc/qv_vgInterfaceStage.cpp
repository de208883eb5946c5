// Stage, pointer, capabilities and IME services of the VG interface.
//
// The stage state lives in the actors pool (movie rectangle, display, fit matrix, alignment,
// scale mode); changing the scale mode or the alignment refits the whole stage, which marks
// every actor changed, and redraws everything.
#include "qv_vgInterfaceStage.h"

#include <cstring>

#include "qv_knlServices.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"

namespace {

// The mouse state holds two 4-bit fields, low and high, that are updated independently.
constexpr uint32_t kLowNibble = 0x0F;
constexpr uint32_t kHighNibble = 0xF0;
constexpr uint8_t kShowMenuOn = 1;
constexpr uint32_t kDefaultScreenDpi = 72;

// Null-safe pool access; every setter returns 0 and every getter returns its default when it
// yields null.
ActorsPool* poolOf(VgI* vgi) { return vgi != nullptr ? vgi->pool : nullptr; }

// Copies a text into a fixed field, always NUL-terminated.
template <size_t N>
void putText(char (&field)[N], const char* text)
{
    // The whole field is zeroed first and at most N-1 bytes are copied, so the last byte stays NUL
    // and longer texts are truncated.
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

void refit(ActorsPool* pool)
{
    // The stage is refitted, then fullRedraw is set so the next display update repaints the whole
    // screen.
    qva_actorsPoolFitStage(pool);
    pool->fullRedraw = 1;
}

}  // namespace

int32_t qv_vgiSetStageAlign(VgI* vgi, int32_t code)
{
    ActorsPool* pool = poolOf(vgi);
    if (pool == nullptr) {
        return 0;
    }
    // The code is stored without checks; the fit step is what interprets it.
    pool->alignment = static_cast<uint32_t>(code);
    refit(pool);
    return 1;
}

int32_t qv_vgiSetStageScaleMode(VgI* vgi, int32_t mode)
{
    ActorsPool* pool = poolOf(vgi);
    if (pool == nullptr) {
        return 0;
    }
    pool->scaleMode = static_cast<uint32_t>(mode);
    refit(pool);
    return 1;
}

int32_t qv_vgiSetShowMenu(VgI* vgi, int32_t flag)
{
    ActorsPool* pool = poolOf(vgi);
    if (pool == nullptr) {
        return 0;
    }
    pool->showMenu = static_cast<uint8_t>(flag);
    // The host option is "true" only for a flag of exactly 1; any other value is stored as given
    // but reported to the host as "false".
    qv_knlSetHostOption(pool->engine, "showmenu", flag == kShowMenuOn ? "true" : "false");
    return 1;
}

int32_t qv_vgiGetStageAlign(VgI* vgi)
{
    ActorsPool* pool = poolOf(vgi);
    return pool != nullptr ? static_cast<int32_t>(pool->alignment) : static_cast<int32_t>(QVA_ALIGN_CENTRED);
}

int32_t qv_vgiGetStageScaleMode(VgI* vgi)
{
    ActorsPool* pool = poolOf(vgi);
    return pool != nullptr ? static_cast<int32_t>(pool->scaleMode) : static_cast<int32_t>(QVA_SCALE_SHOW_ALL);
}

int32_t qv_vgiGetShowMenu(VgI* vgi)
{
    ActorsPool* pool = poolOf(vgi);
    return pool != nullptr ? pool->showMenu : 0;
}

int32_t qv_vgiGetStageWidth(VgI* vgi)
{
    ActorsPool* pool = poolOf(vgi);
    if (pool == nullptr) {
        return 0;
    }
    // In no-scale mode the stage width is the display's width. Otherwise it is the movie
    // rectangle's width, truncated to 16 bits.
    if (pool->scaleMode == QVA_SCALE_NO_SCALE && pool->display != nullptr) {
        return pool->display->w;
    }
    return static_cast<int16_t>(pool->movieRect.x2 - pool->movieRect.x1);
}

int32_t qv_vgiGetStageHeight(VgI* vgi)
{
    ActorsPool* pool = poolOf(vgi);
    if (pool == nullptr) {
        return 0;
    }
    // Same choice as for the width: the display height in no-scale mode, otherwise the movie
    // rectangle's height.
    if (pool->scaleMode == QVA_SCALE_NO_SCALE && pool->display != nullptr) {
        return pool->display->h;
    }
    return static_cast<int16_t>(pool->movieRect.y2 - pool->movieRect.y1);
}

int32_t qv_vgiSetMouseState(VgI* vgi, uint32_t state)
{
    ActorsPool* pool = poolOf(vgi);
    if (pool == nullptr) {
        return 0;
    }
    uint32_t current = pool->mouseState;
    // A nibble is replaced only when the new state's nibble is nonzero, so a zero nibble keeps its
    // old value. Example: current 0x12 with state 0x05 gives 0x15.
    if ((state & kLowNibble) != 0) {
        current = (current & ~kLowNibble) | (state & kLowNibble);
    }
    if ((state & kHighNibble) != 0) {
        current = (current & ~kHighNibble) | (state & kHighNibble);
    }
    pool->mouseState = current;
    qv_knlPointerStateChanged(pool->engine, static_cast<int32_t>(current));
    return 1;
}

int32_t qv_vgiSetCapabilities(VgI* vgi, CapabilitiesRecord* record)
{
    if (record == nullptr) {
        return 0;
    }
    // The record is zeroed first, so every field not set below is 0 or an empty text.
    std::memset(record, 0, sizeof *record);
    record->avHardwareDisable = 1;
    record->hasAccessibility = 1;
    record->hasAudio = 1;
    putText(record->language, "ko");
    putText(record->manufacturer, "quorlin");
    putText(record->os, "OEM");
    record->pixelAspectRatio = 1;
    putText(record->playerType, "standalone");
    putText(record->screenColor, "color");
    record->screenDPI = kDefaultScreenDpi;
    ActorsPool* pool = vgi != nullptr ? poolOf(vgi) : nullptr;
    if (pool != nullptr && pool->display != nullptr) {
        record->screenResolutionX = pool->display->w;
        record->screenResolutionY = pool->display->h;
    }
    putText(record->version, "7");
    putText(record->audioMIMETypes, "audio/bisic");
    record->softKeyCount = 1;
    putText(record->videoMIMETypes, "video/mpeg");
    if (vgi != nullptr) {
        // The host is called last, so any value it sets overrides the defaults above.
        qv_knlGetCapabilities(vgi->kernel, record);
    }
    return 1;
}

int32_t qv_vgiImeRequest(VgI* vgi, int32_t operation, uintptr_t value)
{
    if (vgi == nullptr) {
        return 0;
    }
    return qv_knlImeRequest(vgi->kernel, operation, value);
}
