// The host's global records and the program's life cycle: start-up, the main loop on the main
// thread, shut-down and the exit handler that hands the console back to the menu program.
//
// Threads: the main thread does set-up, the engine's creation and first frame, the 1 ms polling
// loop and teardown; the SDL timer thread runs every later frame step together with the event
// pump and the overlay (HostTimerCallback). g_hostLock is held by the timer thread for the whole
// of each callback and by the main thread around the engine's first frame and at teardown, so the
// engine, the overlay and the font engine are only ever used by one thread at a time.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <cstdint>

#include "qvwi_engine.h"

constexpr uint32_t HOST_PATH_BYTES = 260;
constexpr uint32_t HOST_TITLE_BYTES = 256;
constexpr uint32_t HOST_LOCALE_BYTES = 128;
constexpr uint32_t HOST_MAX_MOVIE_BYTES = 0x600000;
constexpr uint32_t HOST_ENGINE_HEAP_BYTES = 0xA00000;
constexpr int32_t HOST_SCREEN_WIDTH = 320;
constexpr int32_t HOST_SCREEN_HEIGHT = 240;
constexpr int32_t HOST_SCREEN_BPP = 16;
constexpr uint32_t HOST_SDL_INIT_FLAGS = 0x221;   // timer, video, joystick
constexpr int32_t HOST_PEN_MOVE_CODE = 4;
constexpr int32_t HOST_FONT_POOL_BYTES = 819200;
constexpr int32_t HOST_FONT_CACHE_BYTES = 524288;
constexpr uint32_t HOST_POPUP_QUIT_MS = 2000;
constexpr const char* HOST_SYSTEM_FONT = "HYUni_KVT_B_V1.01.ttf";
constexpr const char* HOST_COMMON_INI = "/usr/orvo/common.ini";
constexpr const char* HOST_MENU_PROGRAM = "/usr/orvo/orvomenu";
constexpr const char* HOST_KZID_PROGRAM = "/usr/orvo/kzid.kzu";
constexpr const char* HOST_ORVO_DIR = "/usr/orvo";
constexpr const char* HOST_TEXT_DOMAIN = "orvomenu";

// HostUiState values.
enum : int32_t {
    UI_QUIT_CONFIRMED = 0,
    UI_PLAYING = 5,
    UI_MENU = 7,
    UI_OPEN_FILE = 8,
    UI_KEY_SETTINGS = 10,
    UI_QUIT_POPUP = 11,
    UI_TOO_LARGE = 12,
    UI_SD_EJECTED = 13,
};

// A word shared by the main thread and the timer thread (the quit flag, the overlay state): atomic,
// yet copied and compared like the plain integer it stands for.
struct HostFlag {
    std::atomic<int32_t> value{0};
    HostFlag() = default;
    HostFlag(int32_t v) : value(v) {}
    HostFlag(const HostFlag& other) : value(other.value.load()) {}
    HostFlag& operator=(const HostFlag& other) {
        value.store(other.value.load());
        return *this;
    }
    HostFlag& operator=(int32_t v) {
        value.store(v);
        return *this;
    }
    operator int32_t() const { return value.load(); }
};

struct DevInfo {
    EngineHandle* hPexmo;
    void* framePixels;
    uint8_t* pFileMem;
    uint8_t* pMemBlock;
    char path[HOST_PATH_BYTES];
    int32_t width;
    int32_t height;
    uint16_t soundIdCounter;
    uint16_t streamIdCounter;
    SDL_Event event;
    SDL_Surface* screen;
    SDL_Joystick* joystick;
    int32_t penMoveCode;
    int32_t fontCounter;
    uint32_t nextBatteryCheck;
    HostFlag quitFlag;
    int32_t sdEjectShown;
    int32_t beforeexe;
};

// Configured key codes, in this order: key_B, key_A, key_X, key_Y, top_left, top_right.
enum : uint32_t { KEY_B = 0, KEY_A, KEY_X, KEY_Y, KEY_L, KEY_R, KEY_COUNT };

struct HostSettings {
    HostFlag HostUiState;
    char title[HOST_TITLE_BYTES];
    int32_t keys[KEY_COUNT];
};

extern DevInfo g_devInfo;
extern HostSettings g_hostSettings;
extern std::atomic<SDL_mutex*> g_hostLock;
// Set under g_hostLock when teardown begins: no callback touches anything after it.
extern std::atomic<int32_t> g_tearingDown;
// A popup (12 or 13) the main thread asks the timer thread to raise; 0 when none.
extern std::atomic<int32_t> g_popupRequest;
// SDL tick at which a drawn popup of state 12 or 13 ends the program; 0 when none is due.
extern std::atomic<uint32_t> g_quitDeadline;

// The menu program's argument for a given state and beforeexe ("" for none).
const char* HostExitArgument(int32_t state, int32_t beforeexe);

int HostMain(int argc, char** argv);
int32_t InitializePlayer();
int32_t PlayBufferPexmo(const char* path);
int32_t PlayFilePexmo(const char* path);
void ShutdownPlayer();
int32_t DestroyPlayer();
void Terminate();
// Checks the popups' quit deadline from the main loop; 1 when it has passed (the quit flag is set).
int32_t PopupQuitTimer(uint32_t now);
