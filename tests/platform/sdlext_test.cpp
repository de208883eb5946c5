// The SDL extensions stand-in: call order, the battery level a test sets.
#include "sdlext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the call log into a 256-byte buffer and returns it as a string, so longer logs come back
// cut short.
std::string CallLog() {
    char buf[256];
    SdlExt_CallLog(buf, sizeof buf);
    return buf;
}

// After SdlExt_Reset the battery level reads 4. A null pointer returns -1 but is still logged. Log
// entries are joined by newlines with no trailing newline, and SdlExt_IsUp follows the init/quit
// calls.
TEST(SdlExt, RecordsCallsAndReportsTheBatteryLevelSet) {
    SdlExt_Reset();
    uint16_t level = 0;
    EXPECT_EQ(SDL_GetBattryCheck(&level), 0);
    EXPECT_EQ(level, 4);
    SdlExt_SetBatteryLevel(0);
    EXPECT_EQ(SDL_GetBattryCheck(&level), 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(SDL_GetBattryCheck(nullptr), -1);

    EXPECT_EQ(SdlExt_IsUp(), 0);
    EXPECT_EQ(SDL_LumoDevIfInit(1), 0);
    EXPECT_EQ(SdlExt_IsUp(), 1);
    SDL_LumoDevIfQuit();
    EXPECT_EQ(SdlExt_IsUp(), 0);
    EXPECT_EQ(CallLog(), "SDL_GetBattryCheck\nSDL_GetBattryCheck\nSDL_GetBattryCheck\n"
                         "SDL_LumoDevIfInit(1)\nSDL_LumoDevIfQuit()");
    char tiny[5];
    // Like snprintf, SdlExt_CallLog returns the full log length even when it truncates: tiny keeps
    // 4 characters plus the terminator.
    EXPECT_EQ(SdlExt_CallLog(tiny, sizeof tiny), static_cast<int>(CallLog().size()));
    EXPECT_STREQ(tiny, "SDL_");
    EXPECT_EQ(SDL_videofd, -1);
    SdlExt_Reset();
    EXPECT_EQ(CallLog(), "");
}

} // namespace
