// The event pump and key mapping. Everything here runs on the SDL timer thread inside the timer
// callback, between engine frame steps.
#include "input.h"

#include <unistd.h>

#include <cstdio>

#include "audio_out.h"
#include "cfgstore.h"
#include "engine_calls.h"
#include "host_state.h"
#include "orvopath.h"
#include "overlay_ui.h"
#include "porting_host.h"
#include "sdlext.h"

namespace {

// Engine codes for the four direction buttons; unlike the lettered buttons, these are fixed and
// never read from the key configuration.
constexpr uint16_t kCodeUp = 0x2600;
constexpr uint16_t kCodeLeft = 0x2500;
constexpr uint16_t kCodeDown = 0x2800;
constexpr uint16_t kCodeRight = 0x2700;
// Engine key codes of the six configurable keys, in KEY_CHOICES order.
constexpr uint16_t kChoiceCodes[KEY_CHOICE_COUNT] = {0x0D0D, 0x5373, 0x2020, 0x0808, 0x4464, 0x4161};
// Default keys in configuration order B, A, X, Y, L, R.
constexpr int32_t kDefaultKeys[KEY_COUNT] = {13, 115, 32, 8, 100, 97};
// The range of battery levels stored in g_overlay.battery, one level for each of the four
// indicator cells DrawMenu picks from.
constexpr uint16_t kBatteryMin = 1;
constexpr uint16_t kBatteryMax = 4;

// Desktop keys standing for the console's buttons. The lettered buttons take the key of their
// own letter, so that the labels the overlay shows ("OK [B]", "Cancel [X]", the rows of the
// key-settings screen) name the key to press.
struct KeyRow {
    SDLKey key;
    int32_t button;
};
// KeyboardButton searches these rows from front to back, so the first row with a matching key
// wins. Several keys may share a button (three give volume up), and no key gives BUTTON_B2.
constexpr KeyRow kKeyboard[] = {
    {SDLK_UP, BUTTON_UP},     {SDLK_LEFT, BUTTON_LEFT},     {SDLK_DOWN, BUTTON_DOWN},
    {SDLK_RIGHT, BUTTON_RIGHT}, {SDLK_ESCAPE, BUTTON_QUIT}, {SDLK_TAB, BUTTON_MENU},
    {SDLK_l, BUTTON_L},       {SDLK_r, BUTTON_R},           {SDLK_a, BUTTON_A},
    {SDLK_b, BUTTON_B},       {SDLK_x, BUTTON_X},           {SDLK_y, BUTTON_Y},
    {SDLK_PLUS, BUTTON_VOL_UP}, {SDLK_EQUALS, BUTTON_VOL_UP}, {SDLK_KP_PLUS, BUTTON_VOL_UP},
    {SDLK_MINUS, BUTTON_VOL_DOWN}, {SDLK_KP_MINUS, BUTTON_VOL_DOWN},
};

// In these states, buttons and pen taps go to the overlay instead of the engine. UI_TOO_LARGE and
// UI_SD_EJECTED are not among them, so buttons pressed under those popups still reach
// SendButtonKey.
bool InUi(int32_t state) {
    return state == UI_MENU || state == UI_KEY_SETTINGS || state == UI_QUIT_POPUP;
}

// Configuration slot of a button (10-15, 18), or -1.
int32_t ConfigSlot(int32_t button) {
    // Direction, quit, menu and volume buttons are handled before this is consulted, so they give
    // -1 here. BUTTON_B2 shares the B slot and therefore sends whatever key B is set to.
    switch (button) {
        case BUTTON_L: return KEY_L;
        case BUTTON_R: return KEY_R;
        case BUTTON_A: return KEY_A;
        case BUTTON_B:
        case BUTTON_B2: return KEY_B;
        case BUTTON_X: return KEY_X;
        case BUTTON_Y: return KEY_Y;
        default: return -1;
    }
}

// The quit button opens the quit popup from every state. When it is pressed in the menu, the state
// first passes through UI_PLAYING with a refresh requested, and only then is the popup state set
// and drawn.
void ButtonDown(int32_t button) {
    if (button == BUTTON_QUIT) {
        if (g_hostSettings.HostUiState == UI_MENU) {
            g_hostSettings.HostUiState = UI_PLAYING;
            HostRequestRefresh();
        }
        g_hostSettings.HostUiState = UI_QUIT_POPUP;
        RedrawOverlay();
        return;
    }
    if (InUi(g_hostSettings.HostUiState)) {
        OnUiButtonDown(button);
    } else {
        SendButtonKey(ENGINE_EVENT_KEY_DOWN, button);
    }
}

void ButtonUp(int32_t button) {
    if (InUi(g_hostSettings.HostUiState)) {
        OnUiButtonUp(button);
    } else {
        SendButtonKey(ENGINE_EVENT_KEY_UP, button);
    }
}

}  // namespace

// For example, ascii 115 is KEY_CHOICES[1], so the result is kChoiceCodes[1] = 0x5373, whose low
// byte 0x73 is 115 again. Any value outside KEY_CHOICES, including 0, yields 0.
uint16_t EngineKeyCode(int32_t ascii) {
    int32_t i = KeyChoiceIndex(ascii);
    return i < 0 ? 0 : kChoiceCodes[i];
}

int32_t KeyChoiceIndex(int32_t ascii) {
    for (int32_t i = 0; i < KEY_CHOICE_COUNT; ++i) {
        if (KEY_CHOICES[i] == ascii) return i;
    }
    return -1;
}

int32_t KeyboardButton(SDLKey key) {
    for (const KeyRow& row : kKeyboard) {
        if (row.key == key) return row.button;
    }
    return -1;
}

// Drains every pending SDL event into the one shared g_devInfo.event, then runs the battery check
// when it is due. The UI state is read once per event, before the event is handled, and is used
// only to route pen presses.
void PumpEvents() {
    SDL_Event& ev = g_devInfo.event;
    while (SDL_PollEvent(&ev)) {
        int32_t state = g_hostSettings.HostUiState;
        switch (ev.type) {
            case SDL_ACTIVEEVENT: std::printf("SDL_ACTIVEEVENT \n"); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                bool down = ev.type == SDL_KEYDOWN;
                std::printf(down ? "SDL_KEYDOWN \n" : "SDL_KEYUP \n");
                // Desktop keys take the joystick buttons' paths.
                int32_t button = KeyboardButton(ev.key.keysym.sym);
                if (button < 0) break;
                if (down) ButtonDown(button);
                else ButtonUp(button);
                break;
            }
            // Pointer moves go to the engine in every state, whether or not an overlay is shown,
            // as long as an engine exists. Each engine call is bracketed by HostBeginEngineCall
            // and HostEndEngineCall.
            case SDL_MOUSEMOTION:
                if (g_devInfo.hPexmo != nullptr) {
                    HostBeginEngineCall();
                    g_engineCalls.sendEvent(g_devInfo.hPexmo, ENGINE_EVENT_POINTER, g_devInfo.penMoveCode,
                                   ev.motion.x, ev.motion.y);
                    HostEndEngineCall();
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                bool down = ev.type == SDL_MOUSEBUTTONDOWN;
                // Pen presses go to the overlay in the menu, the key settings and the quit popup.
                // In any other state they go to the engine as pointer down or up at the event's
                // position.
                if (InUi(state)) {
                    if (down) OverlayUi_OnPenDown(ev.button.x, ev.button.y);
                    else OnUiPenUp(ev.button.x, ev.button.y);
                } else if (g_devInfo.hPexmo != nullptr) {
                    HostBeginEngineCall();
                    g_engineCalls.sendEvent(g_devInfo.hPexmo, ENGINE_EVENT_POINTER, down ? POINTER_DOWN : POINTER_UP,
                                   ev.button.x, ev.button.y);
                    HostEndEngineCall();
                }
                break;
            }
            case SDL_JOYAXISMOTION: std::printf("SDL_JOYAXISMOTION \n"); break;
            case SDL_JOYBALLMOTION: std::printf("SDL_JOYBALLMOTION \n"); break;
            case SDL_JOYHATMOTION: std::printf("SDL_JOYHATMOTION \n"); break;
            case SDL_JOYBUTTONDOWN: ButtonDown(ev.jbutton.button); break;
            case SDL_JOYBUTTONUP: ButtonUp(ev.jbutton.button); break;
            case SDL_QUIT:
                std::printf("SDL_QUIT \n");
                g_devInfo.quitFlag = 1;
                break;
            case SDL_SYSWMEVENT: std::printf("SDL_SYSWMEVENT \n"); break;
            case SDL_VIDEORESIZE: std::printf("SDL_VIDEORESIZE \n"); break;
            case SDL_VIDEOEXPOSE: std::printf("SDL_VIDEOEXPOSE \n"); break;
            case SDL_USEREVENT: std::printf("SDL_USEREVENT \n"); break;
            case AUDIO_END_EVENT: AudioOnEndEvent(ev); break;
            default: break;
        }
    }
    uint32_t now = SDL_GetTicks();
    // The signed difference keeps the test correct across the 32-bit tick wrap: with
    // nextBatteryCheck 4294967000 and now 200, now - next is 496, so the check is due. A zero
    // deadline makes the first pump check at once.
    if (static_cast<int32_t>(now - g_devInfo.nextBatteryCheck) >= 0 || g_devInfo.nextBatteryCheck == 0) {
        CheckBattery();
        g_devInfo.nextBatteryCheck = now + BATTERY_CHECK_MS;
    }
}

void SendButtonKey(uint32_t event, int32_t button) {
    // Buttons outside 0 to BUTTON_MAX are dropped here. Numbers inside the range that have no
    // case, such as 1, reach the default branch and are dropped there by ConfigSlot.
    if (button < 0 || button > BUTTON_MAX) return;
    EngineHandle* h = g_devInfo.hPexmo;
    uint16_t code = 0;
    switch (button) {
        case BUTTON_UP: code = kCodeUp; break;
        case BUTTON_LEFT: code = kCodeLeft; break;
        case BUTTON_DOWN: code = kCodeDown; break;
        case BUTTON_RIGHT: code = kCodeRight; break;
        // The menu button never reaches the engine. A press while playing opens the menu, and
        // every other press or release of it is swallowed.
        case BUTTON_MENU:
            if (event == ENGINE_EVENT_KEY_DOWN && g_hostSettings.HostUiState == UI_PLAYING) {
                g_hostSettings.HostUiState = UI_MENU;
                RedrawOverlay();
            }
            return;
        case BUTTON_VOL_UP:
        case BUTTON_VOL_DOWN:
            StepVolume(AUDIO_VOLUME_SELECTOR, button == BUTTON_VOL_UP ? AUDIO_VOLUME_UP : AUDIO_VOLUME_DOWN);
            RedrawOverlay();
            return;
        default: {
            int32_t slot = ConfigSlot(button);
            if (slot < 0) return;
            code = EngineKeyCode(g_hostSettings.keys[slot]);
            // A stored value that is not one of the six choices falls back to the slot's default.
            // For example, key_B stored as 0 gives code 0, so default 13 is used and 0x0D0D is
            // sent.
            if (code == 0) code = EngineKeyCode(kDefaultKeys[slot]);
            break;
        }
    }
    if (h == nullptr) return;
    HostBeginEngineCall();
    g_engineCalls.sendEvent(h, event, code, 0, 0);
    HostEndEngineCall();
}

// Reads the six keys; when top_left is 0, all six are replaced by the defaults and written back.
// Only top_left is tested: a zero in another slot is kept and later replaced by its default at
// send time.
void LoadKeyConfig() {
    std::string path = OrvoPath(KEYCONFIG_INI);
    INI_Open(path.c_str());
    int32_t keys[KEY_COUNT];
    keys[KEY_L] = INI_ReadInt(KEYCONFIG_SECTION, "top_left", 0);
    keys[KEY_R] = INI_ReadInt(KEYCONFIG_SECTION, "top_right", 0);
    keys[KEY_A] = INI_ReadInt(KEYCONFIG_SECTION, "key_A", 0);
    keys[KEY_B] = INI_ReadInt(KEYCONFIG_SECTION, "key_B", 0);
    keys[KEY_X] = INI_ReadInt(KEYCONFIG_SECTION, "key_X", 0);
    keys[KEY_Y] = INI_ReadInt(KEYCONFIG_SECTION, "key_Y", 0);
    if (keys[KEY_L] == 0) {
        for (uint32_t i = 0; i < KEY_COUNT; ++i) keys[i] = kDefaultKeys[i];
        // Written while the file is still open, as WriteKeyConfig expects. The sync() after
        // INI_Close pushes the write to storage.
        WriteKeyConfig(keys);
    }
    INI_Close();
    sync();
    for (uint32_t i = 0; i < KEY_COUNT; ++i) {
        g_hostSettings.keys[i] = keys[i];
        g_overlay.editKeys[i] = keys[i];
    }
}

void WriteKeyConfig(const int32_t* keys) {
    INI_WriteInt(KEYCONFIG_SECTION, "top_left", keys[KEY_L]);
    INI_WriteInt(KEYCONFIG_SECTION, "top_right", keys[KEY_R]);
    INI_WriteInt(KEYCONFIG_SECTION, "key_A", keys[KEY_A]);
    INI_WriteInt(KEYCONFIG_SECTION, "key_B", keys[KEY_B]);
    INI_WriteInt(KEYCONFIG_SECTION, "key_X", keys[KEY_X]);
    INI_WriteInt(KEYCONFIG_SECTION, "key_Y", keys[KEY_Y]);
}

// The level starts at 1 and is clamped to 1..4, whatever the device call reports.
void CheckBattery() {
    uint16_t level = 1;
    SDL_GetBattryCheck(&level);
    if (level < kBatteryMin) level = kBatteryMin;
    if (level > kBatteryMax) level = kBatteryMax;
    g_overlay.battery = level;
}
