// The console's SDL extensions, stood in: see sdlext.h.
#include "sdlext.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// Keeps the device-interface flag, the battery level and a call log in file-scope state guarded by
// one mutex, so the SDL entry points and the test controls always see a consistent view. Init and
// Quit flip the flag, the battery query copies the level out, and each of those three appends a
// line to the log. SdlExt_Reset returns all three to their starting values, so a test calls it
// between cases.
constexpr uint16_t kFullBattery = 4;

std::mutex g_lock;
uint16_t g_level = kFullBattery;
bool g_up = false;
std::string g_log;

void Log(const std::string& line) {
    // The separator goes before every line but the first, so the log never starts or ends with a
    // newline.
    if (!g_log.empty()) {
        g_log += '\n';
    }
    g_log += line;
}

} // namespace

extern "C" int SDL_LumoDevIfInit(int flags) {
    std::lock_guard<std::mutex> hold(g_lock);
    Log("SDL_LumoDevIfInit(" + std::to_string(flags) + ")");
    g_up = true;
    return 0;
}

extern "C" void SDL_LumoDevIfQuit(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    Log("SDL_LumoDevIfQuit()");
    g_up = false;
}

extern "C" int SDL_GetBattryCheck(uint16_t* level) {
    std::lock_guard<std::mutex> hold(g_lock);
    // The call is logged before the null check, so a call with a null pointer still shows in the
    // log.
    Log("SDL_GetBattryCheck");
    if (level == nullptr) {
        return -1;
    }
    *level = g_level;
    return 0;
}

extern "C" void SdlExt_SetBatteryLevel(uint16_t level) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_level = level;
}

extern "C" int SdlExt_IsUp(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_up ? 1 : 0;
}

extern "C" int SdlExt_CallLog(char* buf, int bufSize) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (buf != nullptr && bufSize > 0) {
        // At most bufSize - 1 bytes are copied to leave room for the NUL. For example, a 20-byte
        // log with bufSize 8 copies 7 bytes. The return is still 20, so the caller can tell the
        // text was cut.
        const size_t n =
            g_log.size() < static_cast<size_t>(bufSize) ? g_log.size() : static_cast<size_t>(bufSize) - 1;
        std::memcpy(buf, g_log.data(), n);
        buf[n] = '\0';
    }
    return static_cast<int>(g_log.size());
}

extern "C" void SdlExt_Reset(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_log.clear();
    g_level = kFullBattery;
    g_up = false;
}
