// The overlay's state machine and the pump's key mapping, with the engine's entry points recorded.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cfgstore.h"
#include "host_fixture.h"
#include "input.h"
#include "orvopath.h"
#include "sdlext.h"
#include "overlay_ui.h"

using hosttest::HostTest;

namespace {

// The state field follows the event type, pressed for a down event and released for an up event.
void PushButton(uint8_t type, uint8_t button) {
    SDL_Event ev{};
    ev.type = type;
    ev.jbutton.type = type;
    ev.jbutton.which = 0;
    ev.jbutton.button = button;
    ev.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&ev), 0);
}

// Both the down and the up event are queued before a single PumpEvents, so one pump handles the
// whole press.
void Press(uint8_t button) {
    PushButton(SDL_JOYBUTTONDOWN, button);
    PushButton(SDL_JOYBUTTONUP, button);
    PumpEvents();
}

// Queues only the press. Where a release would follow in a playing state, it would reach the
// engine as a key up and show in the log.
void PressDown(uint8_t button) {
    PushButton(SDL_JOYBUTTONDOWN, button);
    PumpEvents();
}

void PushMouse(uint8_t type, uint16_t x, uint16_t y) {
    SDL_Event ev{};
    ev.type = type;
    // Motion events carry only coordinates. Button events always use the left button.
    if (type == SDL_MOUSEMOTION) {
        ev.motion.x = x;
        ev.motion.y = y;
    } else {
        ev.button.type = type;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.x = x;
        ev.button.y = y;
    }
    ASSERT_EQ(SDL_PushEvent(&ev), 0);
}

// A missing file gives an empty string, because the stream has nothing to copy.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// One table of the overlay's transitions: a start state (with the menu cursor or key-settings
// cursor where it matters), one button press, the state and quit flag after it, and the engine
// calls it made. (A release that follows in a playing state goes to the engine as a key up.)
TEST_F(HostTest, OverlayStateTransitions) {
    struct Row {
        int32_t from;
        int32_t cursor;
        uint8_t button;
        int32_t to;
        int32_t quit;
        std::vector<std::string> calls;
    };
    // Button 9 toggles between playing and the menu, button 8 opens the quit popup, and button 13
    // acts on the cursor's item or on the popup. A refresh is logged when the menu or the popup
    // gives way to playing, and also when the menu or key settings is left by some routes.
    const Row rows[] = {
        {UI_PLAYING, 0, 9, UI_MENU, 0, {}},
        {UI_MENU, 0, 9, UI_PLAYING, 0, {"refresh"}},
        {UI_PLAYING, 0, 8, UI_QUIT_POPUP, 0, {}},
        {UI_MENU, 0, 8, UI_QUIT_POPUP, 0, {"refresh"}},
        {UI_KEY_SETTINGS, 0, 8, UI_QUIT_POPUP, 0, {}},
        {UI_MENU, 0, 13, UI_OPEN_FILE, 1, {}},        // item 0 "Open File"
        {UI_MENU, 3, 14, UI_OPEN_FILE, 1, {}},        // X in the menu
        {UI_MENU, 2, 13, UI_KEY_SETTINGS, 0, {}},     // item 2 "Settings"
        {UI_MENU, 5, 13, UI_QUIT_POPUP, 0, {"refresh"}},  // item 5 "Exit"
        {UI_MENU, 3, 13, UI_MENU, 0, {"rotate 90.0"}},
        {UI_KEY_SETTINGS, 7, 14, UI_MENU, 0, {"refresh"}},
        {UI_KEY_SETTINGS, 7, 13, UI_MENU, 0, {"refresh"}},
        {UI_QUIT_POPUP, 0, 13, UI_QUIT_CONFIRMED, 1, {}},
        {UI_QUIT_POPUP, 0, 14, UI_PLAYING, 0, {"refresh"}},
        {UI_QUIT_POPUP, 0, 12, UI_QUIT_POPUP, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "from " << r.from << " button " << int(r.button));
        g_hostSettings.HostUiState = r.from;
        g_devInfo.quitFlag = 0;
        // Both cursors take the same row value; only the one used by the start state matters.
        g_overlay.menuCursor = r.cursor;
        g_overlay.settingsCursor = r.cursor;
        Log().clear();
        // Only the press is sent, so that the logged calls are those of the transition alone.
        PressDown(r.button);
        EXPECT_EQ(g_hostSettings.HostUiState, r.to);
        EXPECT_EQ(g_devInfo.quitFlag, r.quit);
        EXPECT_EQ(Log(), r.calls);
    }
}

TEST_F(HostTest, ButtonNineReleaseInPlayingDoesNothing) {
    // A release with no press before it.
    PushButton(SDL_JOYBUTTONUP, 9);
    PumpEvents();
    EXPECT_EQ(g_hostSettings.HostUiState, UI_PLAYING);
    EXPECT_TRUE(Log().empty());
}

TEST_F(HostTest, MenuCursorWalksColumnsAndWraps) {
    g_hostSettings.HostUiState = UI_MENU;
    g_overlay.menuCursor = 0;
    std::vector<int32_t> down;
    for (int i = 0; i < 6; ++i) {
        down.push_back(g_overlay.menuCursor);
        Press(4);
    }
    // Down walks the menu column by column (0,3,1,4,2,5) and wraps from 5 back to 0.
    EXPECT_EQ(down, (std::vector<int32_t>{0, 3, 1, 4, 2, 5}));
    EXPECT_EQ(g_overlay.menuCursor, 0);
    // Up (0) from item 0, right (6) from item 5 and left (2) from item 0 all wrap to the other
    // end.
    Press(0);
    EXPECT_EQ(g_overlay.menuCursor, 5);
    Press(6);
    EXPECT_EQ(g_overlay.menuCursor, 0);
    Press(2);
    EXPECT_EQ(g_overlay.menuCursor, 5);
}

TEST_F(HostTest, ZoomStopsAtElevenEachWay) {
    g_hostSettings.HostUiState = UI_MENU;
    g_overlay.menuCursor = 1;
    // With item 1, twelve presses make only eleven zoom-in calls, because the level stops at 11.
    for (int i = 0; i < 12; ++i) Press(13);
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "zoom 1.25 1.25"), 11);
    EXPECT_EQ(g_overlay.zoom, 11);
    g_overlay.menuCursor = 4;
    for (int i = 0; i < 30; ++i) Press(13);
    // Going from +11 down to -11 takes 22 zoom-out calls, so eight of the thirty presses do
    // nothing.
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "zoom 0.75 0.75"), 22);
    EXPECT_EQ(g_overlay.zoom, -11);
}

TEST_F(HostTest, DefaultKeysAndConfigRewrite) {
    // With no key file present, loading writes the default keys to the file.
    LoadKeyConfig();
    std::string ini = ReadFile(OrvoPath(KEYCONFIG_INI));
    EXPECT_EQ(ini, "[gamekeycode]\ntop_left=100\ntop_right=97\nkey_A=115\nkey_B=13\nkey_X=32\nkey_Y=8\n");
    struct Row {
        uint8_t button;
        const char* code;
    };
    // Each row pairs a button with the code it should send. The low byte is the configured key,
    // for example 0x64 = 100 for L. For letters, the high byte is the same letter in upper case.
    // Button 18 sends the same code as B, and the arrows (0, 2, 4, 6) send a zero low byte.
    const Row rows[] = {{10, "0x4464"}, {11, "0x4161"}, {12, "0x5373"}, {13, "0x0d0d"},
                        {18, "0x0d0d"}, {14, "0x2020"}, {15, "0x0808"}, {0, "0x2600"},
                        {2, "0x2500"}, {4, "0x2800"}, {6, "0x2700"}};
    for (const Row& r : rows) {
        Log().clear();
        Press(r.button);
        // Each press gives a type 10 event for the press, then a type 12 event for the release,
        // both with the same code.
        EXPECT_EQ(Log(), (std::vector<std::string>{std::string("event 10 ") + r.code + " 0 0",
                                                   std::string("event 12 ") + r.code + " 0 0"}))
            << "button " << int(r.button);
    }
    Log().clear();
    // Buttons 1 and 7 send no engine events.
    Press(1);
    Press(7);
    EXPECT_TRUE(Log().empty());
}

TEST_F(HostTest, ConfiguredKeysAndBadValues) {
    struct Row {
        const char* file;
        const char* lCode;
    };
    const Row rows[] = {
        {"[gamekeycode]\ntop_left=32\ntop_right=97\n", "0x2020"},
        {"[gamekeycode]\ntop_left=65\n", "0x4464"},  // not a configurable key: L's default
    };
    for (const Row& r : rows) {
        std::ofstream(OrvoPath(KEYCONFIG_INI)) << r.file;
        LoadKeyConfig();
        Log().clear();
        Press(10);
        ASSERT_EQ(Log().size(), 2u);
        EXPECT_EQ(Log()[0], std::string("event 10 ") + r.lCode + " 0 0");
    }
    // A file whose top_left is missing gets all the defaults.
    std::ofstream(OrvoPath(KEYCONFIG_INI)) << "[gamekeycode]\nkey_A=32\n";
    LoadKeyConfig();
    // key_A keeps its default 115 even though the file gives 32.
    EXPECT_EQ(g_hostSettings.keys[KEY_A], 115);
}

TEST_F(HostTest, DesktopKeysTakeTheButtonPaths) {
    struct Row {
        SDLKey key;
        int32_t button;
    };
    // The lettered buttons take their own letter's key.
    const Row rows[] = {{SDLK_UP, 0},  {SDLK_LEFT, 2},  {SDLK_DOWN, 4}, {SDLK_RIGHT, 6},
                        {SDLK_ESCAPE, 8}, {SDLK_TAB, 9}, {SDLK_l, 10},  {SDLK_r, 11},
                        {SDLK_a, 12},  {SDLK_b, 13},     {SDLK_x, 14},  {SDLK_y, 15},
                        {SDLK_PLUS, 16}, {SDLK_EQUALS, 16}, {SDLK_MINUS, 17}, {SDLK_z, -1},
                        {SDLK_c, -1}};
    // KeyboardButton returns the button number for a key, or -1 when the key has no button.
    for (const Row& r : rows) EXPECT_EQ(KeyboardButton(r.key), r.button) << r.key;
    auto key = [](SDLKey sym) {
        // Each key is queued as a down and an up before one pump, like a joystick press.
        for (uint8_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event ev{};
            ev.type = type;
            ev.key.keysym.sym = sym;
            SDL_PushEvent(&ev);
        }
        PumpEvents();
    };
    key(SDLK_TAB);
    EXPECT_EQ(g_hostSettings.HostUiState, UI_MENU);
    // The quit popup reads "OK [B] Cancel [X]": X cancels, B confirms.
    key(SDLK_ESCAPE);
    EXPECT_EQ(g_hostSettings.HostUiState, UI_QUIT_POPUP);
    key(SDLK_x);
    EXPECT_EQ(g_hostSettings.HostUiState, UI_PLAYING);
    EXPECT_EQ(g_devInfo.quitFlag, 0);
    key(SDLK_ESCAPE);
    key(SDLK_b);
    EXPECT_EQ(g_hostSettings.HostUiState, UI_QUIT_CONFIRMED);
    EXPECT_EQ(g_devInfo.quitFlag, 1);
}

TEST_F(HostTest, VolumeStepsTwicePerPressAndShowsPopup) {
    g_overlay.volume = 80;
    // One press of 16 raises the volume from 80 to 90, and the popup shows.
    Press(16);
    EXPECT_EQ(g_overlay.volume, 90);
    EXPECT_TRUE(OverlayVolumeShowing());
    g_overlay.volume = 100;
    // At 100 the volume stays at 100, and one press of 17 lowers it by 10.
    Press(16);
    EXPECT_EQ(g_overlay.volume, 100);
    Press(17);
    EXPECT_EQ(g_overlay.volume, 90);
    // Thirty redraws in the playing state, one refresh, then it is gone.
    Log().clear();
    g_overlay.volumeCounter = 0;
    // Starting from a counter of 0, after 31 redraws the popup is gone and exactly one refresh was
    // logged.
    for (int i = 0; i < 31; ++i) RedrawOverlay();
    EXPECT_FALSE(OverlayVolumeShowing());
    EXPECT_EQ(Log(), std::vector<std::string>{"refresh"});
    // In the menu it goes without a refresh.
    g_hostSettings.HostUiState = UI_MENU;
    // Shows the popup again, this time while the menu is open.
    StepVolume(7, 5);
    Log().clear();
    for (int i = 0; i < 31; ++i) RedrawOverlay();
    EXPECT_FALSE(OverlayVolumeShowing());
    EXPECT_TRUE(Log().empty());
}

TEST_F(HostTest, KeySettingsSaveAndCancel) {
    LoadKeyConfig();
    g_hostSettings.HostUiState = UI_KEY_SETTINGS;
    g_overlay.settingsCursor = KEY_R;  // row R holds 'a'
    // R starts at the default 97. One step right gives 13, and two steps left go back through 97
    // to 100.
    Press(6);
    EXPECT_EQ(g_overlay.editKeys[KEY_R], 13);
    Press(2);
    Press(2);
    EXPECT_EQ(g_overlay.editKeys[KEY_R], 100);
    // OK and Cancel rows: left and right change nothing.
    int32_t before[KEY_COUNT];
    std::copy(std::begin(g_overlay.editKeys), std::end(g_overlay.editKeys), before);
    // Rows 6 and 7 are the OK and Cancel rows, where left and right change nothing.
    g_overlay.settingsCursor = 6;
    Press(2);
    g_overlay.settingsCursor = 7;
    Press(6);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(g_overlay.editKeys)));
    // Cancel (X): not saved, the edit is kept for the next visit.
    Press(14);
    EXPECT_EQ(g_hostSettings.HostUiState, UI_MENU);
    EXPECT_EQ(g_hostSettings.keys[KEY_R], 97);
    EXPECT_EQ(g_overlay.editKeys[KEY_R], 100);
    EXPECT_NE(ReadFile(OrvoPath(KEYCONFIG_INI)).find("top_right=97"), std::string::npos);
    // B with the cursor on Cancel still saves.
    g_hostSettings.HostUiState = UI_KEY_SETTINGS;
    g_overlay.settingsCursor = 7;
    // B saves editKeys even with the cursor on Cancel, and rewrites the file.
    Press(13);
    EXPECT_EQ(g_hostSettings.keys[KEY_R], 100);
    EXPECT_NE(ReadFile(OrvoPath(KEYCONFIG_INI)).find("top_right=100"), std::string::npos);
}

TEST_F(HostTest, PenHitBoxes) {
    struct Row {
        int32_t state;
        int32_t language;
        uint16_t x, y;
        int32_t to;
        int32_t quit;
    };
    // The coordinates are screen pixels, and the popup's hit boxes depend on the language. For
    // example, with language 7 a press at (55,180) confirms. With language 0, a press at (84,180)
    // hits nothing, while (85,197) confirms.
    const Row rows[] = {
        {UI_MENU, 0, 30, 190, UI_OPEN_FILE, 1},
        {UI_MENU, 0, 150, 190, UI_MENU, 0},
        {UI_MENU, 0, 300, 230, UI_QUIT_POPUP, 0},
        {UI_MENU, 0, 280, 190, UI_KEY_SETTINGS, 0},
        {UI_QUIT_POPUP, 7, 55, 180, UI_QUIT_CONFIRMED, 1},
        {UI_QUIT_POPUP, 7, 110, 180, UI_QUIT_POPUP, 0},
        {UI_QUIT_POPUP, 7, 249, 180, UI_PLAYING, 0},
        {UI_QUIT_POPUP, 0, 85, 197, UI_QUIT_CONFIRMED, 1},
        {UI_QUIT_POPUP, 0, 84, 180, UI_QUIT_POPUP, 0},
        {UI_QUIT_POPUP, 0, 149, 169, UI_QUIT_POPUP, 0},
        {UI_QUIT_POPUP, 0, 229, 170, UI_PLAYING, 0},
        {UI_KEY_SETTINGS, 0, 20, 224, UI_MENU, 0},
        {UI_KEY_SETTINGS, 0, 299, 199, UI_MENU, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.state << " at " << r.x << "," << r.y);
        g_hostSettings.HostUiState = r.state;
        g_overlay.language = r.language;
        g_devInfo.quitFlag = 0;
        PushMouse(SDL_MOUSEBUTTONDOWN, r.x, r.y);
        PumpEvents();
        EXPECT_EQ(g_hostSettings.HostUiState, r.to);
        EXPECT_EQ(g_devInfo.quitFlag, r.quit);
    }
    // Key settings: a new row takes the cursor; the cursor row's arrows change its key.
    LoadKeyConfig();
    g_hostSettings.HostUiState = UI_KEY_SETTINGS;
    g_overlay.settingsCursor = 0;
    // The first press at y 140 moves the cursor to row L. A press near x 270 on that row then
    // steps L from 100 to 97, and a press near x 125 steps it back to 100.
    PushMouse(SDL_MOUSEBUTTONDOWN, 200, 140);
    PumpEvents();
    EXPECT_EQ(g_overlay.settingsCursor, KEY_L);
    PushMouse(SDL_MOUSEBUTTONDOWN, 270, 140);
    PumpEvents();
    EXPECT_EQ(g_overlay.editKeys[KEY_L], 97);
    PushMouse(SDL_MOUSEBUTTONDOWN, 125, 140);
    PumpEvents();
    EXPECT_EQ(g_overlay.editKeys[KEY_L], 100);
}

TEST_F(HostTest, PenEventsByState) {
    PushMouse(SDL_MOUSEBUTTONDOWN, 10, 20);
    PushMouse(SDL_MOUSEMOTION, 11, 21);
    PushMouse(SDL_MOUSEBUTTONUP, 12, 22);
    PumpEvents();
    // In the playing state, every mouse event goes to the engine as type 20, with 0x0001 for down,
    // 0x0004 for motion, 0x0002 for up, and the event's x and y.
    EXPECT_EQ(Log(), (std::vector<std::string>{"event 20 0x0001 10 20", "event 20 0x0004 11 21",
                                               "event 20 0x0002 12 22"}));
    // In the menu only the moves reach the engine.
    g_hostSettings.HostUiState = UI_MENU;
    Log().clear();
    // In the menu, the press at (150,100) is taken by the overlay and is not forwarded, but the
    // motion still is.
    PushMouse(SDL_MOUSEBUTTONDOWN, 150, 100);
    PushMouse(SDL_MOUSEMOTION, 151, 101);
    PumpEvents();
    EXPECT_EQ(Log(), std::vector<std::string>{"event 20 0x0004 151 101"});
}

TEST_F(HostTest, QuitEventAndPopupDeadline) {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
    // SDL_QUIT sets the quit flag and leaves the UI state as it is.
    PumpEvents();
    EXPECT_EQ(g_devInfo.quitFlag, 1);
    EXPECT_EQ(g_hostSettings.HostUiState, UI_PLAYING);
    // Popups 12 and 13 quit 2 s after they are first drawn, whatever is pressed meanwhile.
    for (int32_t state : {UI_TOO_LARGE, UI_SD_EJECTED}) {
        g_devInfo.quitFlag = 0;
        g_quitDeadline = 0;
        g_hostSettings.HostUiState = state;
        uint32_t before = SDL_GetTicks();
        RedrawOverlay();
        // The first redraw in the state sets the deadline. It falls between the time before the
        // redraw plus 2000 and the time after it plus 2000.
        uint32_t due = g_quitDeadline;
        EXPECT_GE(due, before + 2000);
        EXPECT_LE(due, SDL_GetTicks() + 2000);
        Press(14);
        Press(13);
        RedrawOverlay();
        // Neither the presses nor a second redraw move the deadline.
        EXPECT_EQ(g_quitDeadline, due);
        // PopupQuitTimer takes the current time. It returns 0 and leaves the flag clear one tick
        // before the deadline, then returns 1 and sets the flag at the deadline.
        EXPECT_EQ(PopupQuitTimer(due - 1), 0);
        EXPECT_EQ(g_devInfo.quitFlag, 0);
        EXPECT_EQ(PopupQuitTimer(due), 1);
        EXPECT_EQ(g_devInfo.quitFlag, 1);
    }
}

TEST_F(HostTest, ExitArguments) {
    struct Row {
        int32_t state;
        int32_t beforeexe;
        const char* arg;
    };
    // Only UI_OPEN_FILE gives an argument. beforeexe 1 gives "--view-flash", and 0 or 2 give
    // "--view-flashgame".
    const Row rows[] = {{UI_OPEN_FILE, 1, "--view-flash"}, {UI_OPEN_FILE, 0, "--view-flashgame"},
                        {UI_OPEN_FILE, 2, "--view-flashgame"}, {UI_QUIT_CONFIRMED, 1, ""},
                        {UI_PLAYING, 0, ""},                {UI_SD_EJECTED, 1, ""}};
    for (const Row& r : rows) EXPECT_STREQ(HostExitArgument(r.state, r.beforeexe), r.arg);
}

TEST_F(HostTest, BatteryLevelIsClamped) {
    struct Row {
        uint16_t raw;
        int32_t kept;
    };
    // Raw levels are kept within 1 to 4. For example, 0 becomes 1 and 9 becomes 4.
    for (Row r : {Row{0, 1}, Row{1, 1}, Row{3, 3}, Row{4, 4}, Row{9, 4}}) {
        SdlExt_SetBatteryLevel(r.raw);
        CheckBattery();
        EXPECT_EQ(g_overlay.battery, r.kept);
    }
    // Clears the injected battery level so it does not reach later tests.
    SdlExt_Reset();
}
