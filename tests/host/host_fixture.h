// Shared set-up of the host tests: SDL with the dummy video driver and a 320x240x16 screen, a
// temporary console root (ORVO_ROOT), the host's globals reset, and a recorder in place of the
// engine's entry points.
#pragma once

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_calls.h"
#include "host_state.h"
#include "overlay_ui.h"

namespace hosttest {

// Recording functions that the fixture installs into g_engineCalls. Each call appends one
// formatted line to a shared log and returns 1, and the tests compare that log with the lines they
// expect.
struct EngineRecord {
    // The function-local static exists from first use and lasts across tests; HostTest::SetUp
    // clears it.
    static std::vector<std::string>& Log() {
        static std::vector<std::string> log;
        return log;
    }
    static int32_t SendEvent(EngineHandle*, uint32_t type, uintptr_t a, uintptr_t b, uintptr_t c) {
        char line[64];
        // The first argument is printed as at least four hex digits. For example, type 10 with a =
        // 0x4464 and b = c = 0 gives "event 10 0x4464 0 0".
        std::snprintf(line, sizeof line, "event %u 0x%04lx %lu %lu", type, static_cast<unsigned long>(a),
                      static_cast<unsigned long>(b), static_cast<unsigned long>(c));
        Log().push_back(line);
        return 1;
    }
    static int32_t Refresh(EngineHandle*) {
        Log().push_back("refresh");
        return 1;
    }
    static int32_t Zoom(EngineHandle*, double x, double y) {
        char line[64];
        std::snprintf(line, sizeof line, "zoom %.2f %.2f", x, y);
        Log().push_back(line);
        return 1;
    }
    static int32_t Rotate(EngineHandle*, double d) {
        char line[64];
        std::snprintf(line, sizeof line, "rotate %.1f", d);
        Log().push_back(line);
        return 1;
    }
};

// A handle the recorder stands behind; never dereferenced.
inline EngineHandle* FakeHandle() {
    // The static's address gives a stable, non-null pointer that lasts the whole run.
    static int anchor;
    return reinterpret_cast<EngineHandle*>(&anchor);
}

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The driver variables are set before SDL_Init, so the tests need neither a display nor a
        // sound device.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0);
        g_devInfo = DevInfo{};
        // Later tests rely on this 320x240 16-bit surface, for example a pitch of 640.
        g_devInfo.screen = SDL_SetVideoMode(320, 240, 16, 0);
        ASSERT_NE(g_devInfo.screen, nullptr);
        g_devInfo.framePixels = g_devInfo.screen->pixels;
        g_devInfo.width = 320;
        g_devInfo.height = 240;
        g_devInfo.penMoveCode = 4;
        g_devInfo.nextBatteryCheck = 0xFFFFFFF0u;
        g_hostSettings = HostSettings{};
        g_hostSettings.HostUiState = UI_PLAYING;
        for (SDL_Surface*& s : g_overlay.pictures) s = nullptr;
        g_overlay = OverlayUiData{};
        g_overlay.volume = 80;
        g_overlay.battery = 4;
        g_quitDeadline = 0;
        g_popupRequest = 0;
        g_tearingDown = 0;
        // The folder name includes the process id and the test name, so separate runs and separate
        // tests never share a folder. remove_all clears whatever an earlier run left behind.
        root_ = std::filesystem::temp_directory_path() /
                ("swfplay_test_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "usr/orvo");
        std::filesystem::create_directories(root_ / "dev/sound");
        // Host paths built with OrvoPath resolve under this temporary root.
        setenv("ORVO_ROOT", root_.c_str(), 1);
        EngineRecord::Log().clear();
        // The order follows g_engineCalls' fields: send event, refresh, zoom, then rotate.
        g_engineCalls = {EngineRecord::SendEvent, EngineRecord::Refresh, EngineRecord::Zoom,
                         EngineRecord::Rotate};
        g_devInfo.hPexmo = FakeHandle();
    }
    void TearDown() override {
        // The real engine calls are restored first. The overlay is then shut down and the SDL
        // timer cancelled before SDL_Quit, and only after that is the folder removed.
        g_engineCalls = HOST_ENGINE_CALLS_DEFAULT;
        g_devInfo.hPexmo = nullptr;
        PlayerUi_Exitialize();
        SDL_SetTimer(0, nullptr);
        SDL_Quit();
        g_devInfo.screen = nullptr;
        unsetenv("ORVO_ROOT");
        std::filesystem::remove_all(root_);
    }
    std::vector<std::string>& Log() { return EngineRecord::Log(); }
    std::filesystem::path root_;
};

}  // namespace hosttest
