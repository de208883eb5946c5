// The porting layer's clock, timer, memory, files and stubs.
#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_fixture.h"
#include "porting_host.h"
#include "qv_knl_object.h"

using hosttest::HostTest;

namespace {

std::string Cwd() {
    char buf[PATH_MAX];
    // Returns an empty string when getcwd fails.
    return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

}  // namespace

TEST_F(HostTest, FileModesAndSeekOrigins) {
    std::string path = (root_ / "f.bin").string();
    std::ofstream(path) << "0123456789";
    struct ModeRow {
        uint32_t mode;
        bool opens;
        bool truncates;
    };
    // Modes 1 and 3 open the file without changing it, modes 2, 4 and 5 truncate it to 0 bytes,
    // and modes 6 and 0 fail to open.
    const ModeRow modes[] = {{1, true, false}, {3, true, false}, {2, true, true},
                             {4, true, true},  {5, true, true},  {6, false, false}, {0, false, false}};
    for (const ModeRow& r : modes) {
        // The content is rewritten for every row, because a truncating mode leaves the file empty.
        std::ofstream(path) << "0123456789";
        QvHostFile f = qvwa_fileOpen(&g_devInfo, path.c_str(), r.mode);
        EXPECT_EQ(f != nullptr, r.opens) << r.mode;
        if (f != nullptr) qvwa_fileClose(&g_devInfo, f);
        EXPECT_EQ(std::filesystem::file_size(path), r.truncates ? 0u : 10u) << r.mode;
    }
    std::ofstream(path) << "0123456789";
    QvHostFile f = qvwa_fileOpen(&g_devInfo, path.c_str(), 1);
    ASSERT_NE(f, nullptr);
    struct SeekRow {
        int32_t offset, origin, position;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. Traced on
    // the 10-byte file: 4, then 4+2 = 6, then 10-3 = 7, then origin 7 acts like the start and
    // gives 5, then 5-1 = 4.
    const SeekRow seeks[] = {{4, 0, 4}, {2, 1, 6}, {-3, 2, 7}, {5, 7, 5}, {-1, 1, 4}};
    for (const SeekRow& r : seeks) {
        EXPECT_EQ(qvwa_fileSeek(&g_devInfo, f, r.offset, r.origin), 0);
        EXPECT_EQ(qvwa_fileTell(&g_devInfo, f), r.position);
    }
    // A seek before the start returns -1 and leaves the position at 4, as the next read of "456"
    // shows.
    EXPECT_EQ(qvwa_fileSeek(&g_devInfo, f, -100, 0), -1);
    char buf[4] = {};
    EXPECT_EQ(qvwa_fileRead(&g_devInfo, f, buf, 3), 3);
    EXPECT_EQ(std::string(buf), "456");
    qvwa_fileClose(&g_devInfo, f);
    EXPECT_EQ(qvwa_fileOpen(&g_devInfo, (root_ / "missing").c_str(), 1), nullptr);
}

TEST_F(HostTest, FileRemoveKeepsTheWorkingFolder) {
    std::string start = Cwd();
    // The remove calls take relative paths, so the test works from inside the temporary root.
    ASSERT_EQ(chdir(root_.c_str()), 0);
    std::filesystem::create_directories("swf_temp");
    std::ofstream("swf_temp/a.dat") << "x";
    std::ofstream("b.dat") << "y";
    EXPECT_EQ(qvwa_fileRemove(&g_devInfo, "swf_temp/a.dat"), 0);
    EXPECT_FALSE(std::filesystem::exists("swf_temp/a.dat"));
    EXPECT_EQ(qvwa_fileRemove(&g_devInfo, "b.dat"), 0);
    EXPECT_FALSE(std::filesystem::exists("b.dat"));
    // A missing parent is created; the removal of the missing file fails.
    EXPECT_NE(qvwa_fileRemove(&g_devInfo, "newdir/c.dat"), 0);
    EXPECT_TRUE(std::filesystem::is_directory("newdir"));
    // Paths that climb out are refused.
    std::ofstream(root_ / "usr/keep.dat") << "z";
    // The climbing path is refused with -1, and the file outside stays in place.
    EXPECT_EQ(qvwa_fileRemove(&g_devInfo, "swf_temp/../usr/keep.dat"), -1);
    EXPECT_TRUE(std::filesystem::exists(root_ / "usr/keep.dat"));
    // A null path returns 0, and none of the calls changed the working folder.
    EXPECT_EQ(qvwa_fileRemove(&g_devInfo, nullptr), 0);
    EXPECT_EQ(Cwd(), root_.string());
    ASSERT_EQ(chdir(start.c_str()), 0);
}

TEST_F(HostTest, TimeZoneAndDate) {
    struct Row {
        const char* tz;
        int32_t zone;
    };
    const char* old = getenv("TZ");
    std::string saved = old != nullptr ? old : "";
    // Offsets are in minutes, positive west of UTC. For example, "NPT-5:45" gives -(5×60+45) =
    // -345.
    for (Row r : {Row{"KST-9", -540}, Row{"UTC0", 0}, Row{"XST3", 180}, Row{"NPT-5:45", -345}}) {
        setenv("TZ", r.tz, 1);
        tzset();
        // Both fields are filled with non-zero values first, so the expected zeros prove that the
        // call wrote them.
        QvTimeZone z{123, 456};
        qvwa_knlGetTimeZone(&z);
        EXPECT_EQ(z.zoneOffset, r.zone) << r.tz;
        EXPECT_EQ(z.daylightOffset, 0) << r.tz;
    }
    // A zone that is always in daylight-saving time: the hour goes into the daylight field.
    setenv("TZ", "AAA3BBB,0/0,J365/25", 1);
    tzset();
    QvTimeZone z{};
    qvwa_knlGetTimeZone(&z);
    EXPECT_EQ(z.zoneOffset, 180);
    // The zone offset stays at 180, and the one-hour shift appears as -60 in the daylight field.
    EXPECT_EQ(z.daylightOffset, -60);
    // The caller's TZ is put back, or removed if it was unset, before the date is read.
    if (old != nullptr) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    // Microseconds starts at the largest 32-bit value, so the later check below one million proves
    // the call overwrote it.
    QvDateTime d{0, 0xFFFFFFFF};
    qvwa_knlGetDateTime(&d);
    EXPECT_NEAR(static_cast<double>(d.seconds), static_cast<double>(time(nullptr)), 2.0);
    EXPECT_LT(d.microseconds, 1000000u);
}

TEST_F(HostTest, TimerReplaceAndZero) {
    // The callback runs on SDL's timer thread under the host lock; the test reads under it too.
    g_hostLock = SDL_CreateMutex();
    qvwa_knlSetTimer(&g_devInfo, 0);
    // An interval of 0 is stored as 1 ms, and the timer counts as armed by the engine.
    EXPECT_EQ(HostTimerInterval(), 1u);
    EXPECT_EQ(HostTimerArmedByEngine(), 1);
    // Each arming replaces the one before, so the 5000 ms timer never fires within the 250 ms
    // wait.
    qvwa_knlSetTimer(&g_devInfo, 5000);
    qvwa_knlSetTimer(&g_devInfo, 30);
    EXPECT_EQ(HostTimerInterval(), 30u);
    // Only the second arming fires: one engine timer event, after about 30 ms.
    SDL_Delay(250);
    // The log is read while holding the host lock, because the timer callback writes it under the
    // same lock.
    SDL_mutexP(g_hostLock);
    int events = 0;
    for (const std::string& l : Log()) events += l == "event 1 0x0000 0 0";
    EXPECT_EQ(events, 1);
    // The engine did not re-arm: the host's own tick keeps the pump going without engine events.
    EXPECT_EQ(HostTimerArmedByEngine(), 0);
    qvwa_knlCancelTimer(&g_devInfo);
    EXPECT_EQ(HostTimerInterval(), 0u);
    // The tear-down flag is set while the lock is still held, and there is a 50 ms wait before the
    // mutex is destroyed and cleared.
    g_tearingDown = 1;
    SDL_mutexV(g_hostLock);
    SDL_Delay(50);
    SDL_DestroyMutex(g_hostLock);
    g_hostLock = nullptr;
}

TEST_F(HostTest, RefreshInsideAFrameStepIsDeferred) {
    // Between the begin and end calls, a refresh request only waits. The end call then issues it,
    // while a request made outside a call reaches the engine at once.
    HostBeginEngineCall();
    HostRequestRefresh();
    EXPECT_TRUE(Log().empty());
    HostEndEngineCall();
    EXPECT_EQ(Log(), std::vector<std::string>{"refresh"});
    Log().clear();
    HostRequestRefresh();
    EXPECT_EQ(Log(), std::vector<std::string>{"refresh"});
}

TEST_F(HostTest, MemoryIdsAndStubs) {
    uint32_t granted = 99;
    // A zero-size request returns null and sets the granted size to 0.
    EXPECT_EQ(qvwa_knlMalloc(&g_devInfo, 0, &granted), nullptr);
    EXPECT_EQ(granted, 0u);
    void* block = qvwa_knlMalloc(&g_devInfo, 64, &granted);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(granted, 64u);
    qvwa_knlFree(&g_devInfo, block);
    // Freeing a null pointer is accepted.
    qvwa_knlFree(&g_devInfo, nullptr);

    // Sound ids wrap from 65535 to 0, and the next stream id then comes back as 1.
    g_devInfo.soundIdCounter = 65534;
    EXPECT_EQ(qvwa_soundID(&g_devInfo), 65535);
    EXPECT_EQ(qvwa_soundID(&g_devInfo), 0);
    EXPECT_EQ(qvwa_streamID(&g_devInfo), 1);

    FrameInfo info{};
    EXPECT_EQ(qvwa_disGetFrameInfo(&g_devInfo, &info), 1);
    EXPECT_EQ(info.w, 320);
    EXPECT_EQ(info.h, 240);
    // The pitch of 640 is 320 pixels at 2 bytes each, matching the fixture's 16-bit screen.
    EXPECT_EQ(info.pitch, 640);
    EXPECT_EQ(info.bitsPerPixel, 16);
    EXPECT_EQ(static_cast<void*>(info.pixels), g_devInfo.framePixels);

    uint32_t address = 7;
    EXPECT_EQ(qvwa_netResolve(&g_devInfo, "example.com", 1, &address), QVWA_NET_RESOLVE_FAILED);
    // A failed resolve also sets the address to 0.
    EXPECT_EQ(address, 0u);
    // No sockets on this console: every call fails and says so in each out-argument.
    int32_t status = 1;
    EXPECT_EQ(qvwa_netSocket(&g_devInfo, 0, &status), 0);
    EXPECT_EQ(status, QVWA_NET_FAILED);
    EXPECT_EQ(qvwa_netConnect(&g_devInfo, 1, 0, 0, 80, 1000), QVWA_NET_FAILED);
    char data[4] = {'a', 'b', 'c', 0};
    status = 1;
    EXPECT_EQ(qvwa_netSend(&g_devInfo, 0, data, 3, 1000, &status), 0);
    EXPECT_EQ(status, QVWA_NET_FAILED);
    status = 1;
    EXPECT_EQ(qvwa_netRecv(&g_devInfo, 0, data, sizeof data, 1000, &status), 0);
    EXPECT_EQ(status, QVWA_NET_FAILED);
    // The buffer still holds "abc" after the receive and header calls, so neither call wrote to
    // it.
    EXPECT_STREQ(data, "abc");
    EXPECT_EQ(qvwa_netGetHeaders(&g_devInfo, data, sizeof data), 0);
    EXPECT_STREQ(data, "abc");
    // The remaining calls return fixed values: no temporary folder, a date length of 0, and 1 for
    // an input-method request.
    EXPECT_EQ(qvwa_knlGetTempDir(&g_devInfo), nullptr);
    EXPECT_EQ(qvwa_knlGetLocaleDateLength(&g_devInfo, 0), 0);
    EXPECT_EQ(qvwa_knlImeRequest(&g_devInfo, 1, 0), 1);
}
