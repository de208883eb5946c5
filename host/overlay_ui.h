// The overlay drawn over the playing movie: volume popup, menu, quit and message popups and the
// key-settings screen. A state machine on HostUiState, driven by the pump and redrawn after every
// engine frame, all on the thread that holds g_hostLock.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>

#include "host_state.h"

constexpr const char* OVERLAY_IMAGE_DIR = "/usr/orvo/imgflash/";
constexpr int32_t OVERLAY_VOLUME_SHOW_REDRAWS = 30;
constexpr int32_t OVERLAY_ZOOM_LIMIT = 10;
constexpr int32_t OVERLAY_MENU_ITEMS = 6;
constexpr int32_t OVERLAY_SETTINGS_ROWS = 8;

// Picture slots, in loading order.
enum : int32_t {
    PIC_VOL_BG, PIC_VOL_NUM, PIC_VOL_BAR, PIC_VOL_MUTE, PIC_POPUP_BG, PIC_POP_Q,
    PIC_ON_LIST, PIC_ON_EXIT, PIC_ROTATE, PIC_ON_PLUS, PIC_ON_MINUS, PIC_ON_SET,
    PIC_TITLEBAR, PIC_MENU_BG, PIC_INDICATOR, PIC_SETTING,
    PIC_ENTER_LIGHT, PIC_S_LIGHT, PIC_SPACE_LIGHT, PIC_BACKSPACE_LIGHT, PIC_D_LIGHT, PIC_A_LIGHT,
    PIC_ENTER, PIC_S, PIC_SPACE, PIC_BACKSPACE, PIC_D, PIC_A,
    PIC_OK_ON, PIC_CANCEL_ON,
    PIC_B_ACTIVE, PIC_A_ACTIVE, PIC_X_ACTIVE, PIC_Y_ACTIVE, PIC_L_ACTIVE, PIC_R_ACTIVE,
    PIC_COUNT
};
// Picture file names under OVERLAY_IMAGE_DIR, by slot.
extern const char* const OVERLAY_PICTURE_FILES[PIC_COUNT];

struct OverlayUiData {
    SDL_Surface* pictures[PIC_COUNT];
    char locale[HOST_LOCALE_BYTES];
    int32_t language;
    int32_t variant;
    int32_t loadedState;
    int32_t menuCursor;
    int32_t settingsCursor;
    int32_t volumeCounter;
    uint8_t volumeVisible;
    int32_t volume;
    int32_t editKeys[KEY_COUNT];
    int32_t choices[KEY_COUNT];
    int32_t zoom;
    int32_t battery;
};
extern OverlayUiData g_overlay;

// The language index of a locale name (0 when not in the table).
int32_t LanguageIndexOf(const char* locale);
// A translated overlay text.
const char* OverlayText(const char* msgid);
// Whether the volume popup is up (the timer callback redraws it so that it counts down).
bool OverlayVolumeShowing();

void RedrawOverlay();
void OnUiButtonDown(int32_t button);
void OverlayUi_OnPenDown(int32_t x, int32_t y);
void OnUiButtonUp(int32_t button);
void OnUiPenUp(int32_t x, int32_t y);
void StepVolume(int32_t selector, int32_t value);
void LoadUiImages(int32_t state);
void PlayerUi_Exitialize();
void DrawVolumePopup();
void DrawMenu();
void DrawKeySettings(int32_t advance);
void DrawKeyChoiceLight(int32_t choice, int32_t y);
void DrawPopup();
// Saves the editing keys to the key configuration file and makes them live.
void SaveKeySettings();
