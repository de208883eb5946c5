// Console paths under the test root.
#include "orvopath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// One mapping case. root is the value to set, or null to leave ORVO_ROOT_ENV unset.
struct RootCase {
    const char* root; // null: unset
    const char* path;
    const char* expected;
};

// The table shows the rules. An unset, empty or "/" root maps nothing. Otherwise an absolute path
// gets the root prefixed, with the root's trailing slash dropped. Relative paths, and paths
// already under the root, are left as they are. "Under" means the whole name: "/tmp/rx/a" is not
// under "/tmp/r".
TEST(OrvoPath, MapsAbsolutePathsUnderTheRootOnly) {
    const RootCase cases[] = {
        {nullptr, "/usr/orvo/common.ini", "/usr/orvo/common.ini"},
        {"", "/dev/GPIO", "/dev/GPIO"},
        {"/", "/dev/GPIO", "/dev/GPIO"},
        {"/tmp/r", "/usr/orvo/common.ini", "/tmp/r/usr/orvo/common.ini"},
        {"/tmp/r/", "/dev/sound/dsp", "/tmp/r/dev/sound/dsp"},
        {"/tmp/r", "/mnt/sd", "/tmp/r/mnt/sd"},
        {"/tmp/r", "relative/file", "relative/file"},
        {"/tmp/r", "/tmp/r/usr/orvo", "/tmp/r/usr/orvo"}, // already mapped
        {"/tmp/r", "/tmp/r", "/tmp/r"},
        {"/tmp/r", "/tmp/rx/a", "/tmp/r/tmp/rx/a"}, // a longer name is not under the root
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(std::string(c.root ? c.root : "(unset)") + " " + c.path);
        if (c.root) {
            setenv(ORVO_ROOT_ENV, c.root, 1);
        } else {
            unsetenv(ORVO_ROOT_ENV);
        }
        EXPECT_EQ(OrvoPath(c.path), c.expected);
        char buf[64];
        // OrvoPath_Map returns the length of the mapped path, not counting the terminator, and
        // also writes it into buf.
        EXPECT_EQ(OrvoPath_Map(c.path, buf, sizeof buf), static_cast<int>(std::string(c.expected).size()));
        EXPECT_STREQ(buf, c.expected);
    }
    // Every trailing slash is stripped: "/tmp/r//" reads back as "/tmp/r". An unset root reads as
    // "".
    setenv(ORVO_ROOT_ENV, "/tmp/r//", 1);
    EXPECT_STREQ(OrvoPath_Root(), "/tmp/r");
    unsetenv(ORVO_ROOT_ENV);
    EXPECT_STREQ(OrvoPath_Root(), "");
}

TEST(OrvoPath, RefusesNullAndTooSmallBuffers) {
    setenv(ORVO_ROOT_ENV, "/tmp/root", 1);
    char buf[16] = "junk";
    // The mapped path "/tmp/root/usr/orvo/common.ini" is 29 bytes, which does not fit in 16. The
    // call returns -1 and leaves buf empty rather than holding a partial path.
    EXPECT_EQ(OrvoPath_Map("/usr/orvo/common.ini", buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(OrvoPath_Map(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(OrvoPath_Map("/a", nullptr, 0), -1);
    EXPECT_EQ(OrvoPath(nullptr), "");
    // Exactly fitting: "/tmp/root/a" is 11 bytes plus the terminator.
    char exact[12];
    EXPECT_EQ(OrvoPath_Map("/a", exact, sizeof exact), 11);
    unsetenv(ORVO_ROOT_ENV);
}

} // namespace
