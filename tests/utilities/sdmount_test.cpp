/*
 * Tests sdmount. ParseCommand picks mount, umount or none from the arguments, and the number
 * printed as "cmd=" is 0, 1 or 2 in that order. For mount, Main lstats /mnt/sd and creates it if
 * missing, then reads /proc/mounts and stops if a card line is found. Otherwise it changes to
 * /usr/orvo and lstats /dev/mmcblk0p1, /dev/mmcsd/disc0/part1 and /dev/discs/disc0/part1 in that
 * order, mounting the first that exists. FakeSys paths are missing unless scripted, so each test
 * controls which of these exist.
 */
#include <gtest/gtest.h>

#include "fake_sys.h"
#include "sdmount.h"

namespace {

using Lines = std::vector<std::string>;

const char kMountMmc[] = "system mount -t vfat -o iocharset=utf8,noatime,async /dev/mmcblk0p1 /mnt/sd";
const char kMountMmcsd[] =
    "system mount -t vfat -o iocharset=utf8,noatime,async /dev/mmcsd/disc0/part1 /mnt/sd";
const char kMountDiscs[] =
    "system mount -t vfat -o iocharset=utf8,noatime,async /dev/discs/disc0/part1 /mnt/sd";

// None of these lines names a card device, so a mount goes ahead with this table.
const char kTypicalMounts[] =
    "rootfs / rootfs rw 0 0\n"
    "proc /proc proc rw 0 0\n"
    "ubi1_0 /mnt/ubifs ubifs rw 0 0\n"
    "/dev/loop7 /mnt/nand vfat rw 0 0\n";

int RunSdmount(FakeSys& f, std::vector<const char*> args) {
  std::vector<char*> argv{const_cast<char*>("sdmount")};
  for (const char* a : args) {
    argv.push_back(const_cast<char*>(a));
  }
  argv.push_back(nullptr);
  return sdmount_Main(f.Ops(), static_cast<int>(argv.size() - 1), argv.data());
}

// Unknown words are skipped, and matching is exact and case-sensitive, so "Mount" and "mounts"
// count for nothing.
TEST(Sdmount, LastRecognisedWordWins) {
  struct Case {
    std::vector<const char*> args;
    SdCommand command;
  } cases[] = {
      {{}, kSdCommandNone},
      {{"mount"}, kSdCommandMount},
      {{"umount"}, kSdCommandUmount},
      {{"umount", "mount"}, kSdCommandMount},
      {{"mount", "umount"}, kSdCommandUmount},
      {{"mount", "other"}, kSdCommandMount},
      {{"other"}, kSdCommandNone},
      {{"Mount", "mounts"}, kSdCommandNone},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("sdmount")};
    for (const char* a : c.args) {
      argv.push_back(const_cast<char*>(a));
    }
    EXPECT_EQ(sdmount_ParseCommand(static_cast<int>(argv.size()), argv.data()), c.command)
        << c.args.size() << " arguments";
  }
}

// A card line starts at column 0 with one of the three device names, followed by a space, a
// newline or the end. "/dev/mmcblk0p10" fails because a digit follows the name, and a leading
// space also fails. The mount point does not matter.
TEST(Sdmount, CardLines) {
  struct Case {
    const char* line;
    bool card;
  } cases[] = {
      {"/dev/mmcblk0p1 /mnt/sd vfat rw 0 0\n", true},
      {"/dev/mmcblk0p1\n", true},
      {"/dev/mmcblk0p1", true},
      {"/dev/mmcblk0p10 /mnt/other vfat rw 0 0\n", false},
      {"/dev/discs/disc0/part1 /media/anything vfat rw 0 0\n", true},
      {"/dev/mmcsd/disc0/part1 /mnt/sd vfat rw 0 0\n", true},
      {"/dev/mmcsd\n", false},
      {" /dev/mmcblk0p1 /mnt/sd vfat rw 0 0\n", false},
      {"rootfs / rootfs rw 0 0\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sdmount_IsCardLine(c.line), c.card) << c.line;
  }
}

// mmcblk0p1 is missing, so the next node, mmcsd, is mounted. The discs node is never lstatted even
// though it exists.
TEST(Sdmount, MountsFirstExistingNode) {
  FakeSys f;
  f.textFiles["/proc/mounts"] = kTypicalMounts;
  f.paths["/dev/mmcsd/disc0/part1"] = kSysPathOther;
  f.paths["/dev/discs/disc0/part1"] = kSysPathOther;
  EXPECT_EQ(RunSdmount(f, {"mount"}), 0);
  EXPECT_EQ(f.transcript, (Lines{"print main() cmd=0\n", "lstat /mnt/sd", "mkdir /mnt/sd 0755",
                                 "fopen /proc/mounts", "fclose", "chdir /usr/orvo", "print Mount device...\n",
                                 "lstat /dev/mmcblk0p1", "lstat /dev/mmcsd/disc0/part1", kMountMmcsd}));
}

// When /mnt/sd is already a directory, no mkdir is made. With no device nodes there is no mount
// command, and the run still returns 0.
TEST(Sdmount, NodeChoice) {
  struct Case {
    std::vector<const char*> nodes;
    Lines mounts;
  } cases[] = {
      {{"/dev/mmcblk0p1", "/dev/discs/disc0/part1"}, {kMountMmc}},
      {{"/dev/discs/disc0/part1"}, {kMountDiscs}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    FakeSys f;
    f.textFiles["/proc/mounts"] = "";
    f.paths["/mnt/sd"] = kSysPathDirectory;
    for (const char* node : c.nodes) {
      f.paths[node] = kSysPathOther;
    }
    EXPECT_EQ(RunSdmount(f, {"mount"}), 0);
    EXPECT_EQ(f.Lines("system"), c.mounts);
    EXPECT_TRUE(f.Lines("mkdir").empty());
  }
}

// Any card line, even without a trailing newline, stops the run before chdir and the "Mount
// device" message. In every case the table is closed exactly once.
TEST(Sdmount, MountedCardStopsMount) {
  struct Case {
    const char* table;
    bool mounts;
  } cases[] = {
      {"rootfs / rootfs rw 0 0\n/dev/mmcblk0p1 /mnt/sd vfat rw 0 0\n", false},
      {"/dev/discs/disc0/part1 /somewhere vfat rw 0 0\n", false},
      {"/dev/mmcsd/disc0/part1 /mnt/sd vfat rw 0 0", false},
      {"/dev/mmcblk0p10 /mnt/x vfat rw 0 0\n", true},
      {kTypicalMounts, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    FakeSys f;
    f.textFiles["/proc/mounts"] = c.table;
    f.paths["/mnt/sd"] = kSysPathDirectory;
    f.paths["/dev/mmcblk0p1"] = kSysPathOther;
    EXPECT_EQ(RunSdmount(f, {"mount"}), 0);
    EXPECT_EQ(f.Lines("system"), c.mounts ? Lines{kMountMmc} : Lines{});
    EXPECT_EQ(f.Lines("fclose").size(), 1u);
    EXPECT_EQ(f.output, c.mounts ? "main() cmd=0\nMount device...\n" : "main() cmd=0\n");
  }
}

// A long line is one line: its tail is never tested as if it began a line.
TEST(Sdmount, LongLineTailDoesNotBlockMount) {
  FakeSys f;
  // "none " plus 94 'x' characters is 99 bytes, so a card name starts at offset 99 inside the
  // line, and the assertion checks this. The line begins with "none", so no card counts and the
  // mount goes ahead.
  std::string table = "none " + std::string(94, 'x') + "/dev/discs/disc0/part1 " + std::string(200, 'y') +
                      " /dev/mmcblk0p1 vfat rw 0 0\n";
  ASSERT_EQ(table.compare(99, 11, "/dev/discs/"), 0);
  f.textFiles["/proc/mounts"] = table;
  f.paths["/mnt/sd"] = kSysPathDirectory;
  f.paths["/dev/mmcblk0p1"] = kSysPathOther;
  RunSdmount(f, {"mount"});
  EXPECT_EQ(f.Lines("system"), (Lines{kMountMmc}));
}

// An unreadable mount table gets one "mount /proc" and a second try.
TEST(Sdmount, MountTableOpensOnSecondTry) {
  // The first fopen fails, so "mount /proc" runs and the second fopen succeeds. The table then
  // shows a mounted card, so nothing is mounted.
  FakeSys f;
  f.textFiles["/proc/mounts"] = "/dev/mmcblk0p1 /mnt/sd vfat rw 0 0\n";
  f.textOpenFailures["/proc/mounts"] = 1;
  f.paths["/mnt/sd"] = kSysPathDirectory;
  f.paths["/dev/mmcblk0p1"] = kSysPathOther;
  EXPECT_EQ(RunSdmount(f, {"mount"}), 0);
  EXPECT_EQ(f.transcript, (Lines{"print main() cmd=0\n", "lstat /mnt/sd", "fopen /proc/mounts",
                                 "system mount /proc", "fopen /proc/mounts", "fclose"}));
}

// Both opens fail, so there is no fclose and the run goes on to mount as if no card were mounted.
TEST(Sdmount, NoMountTableStillMounts) {
  FakeSys f;  // /proc/mounts never opens
  f.paths["/mnt/sd"] = kSysPathDirectory;
  f.paths["/dev/mmcblk0p1"] = kSysPathOther;
  EXPECT_EQ(RunSdmount(f, {"mount"}), 0);
  EXPECT_EQ(f.transcript, (Lines{"print main() cmd=0\n", "lstat /mnt/sd", "fopen /proc/mounts",
                                 "system mount /proc", "fopen /proc/mounts", "chdir /usr/orvo",
                                 "print Mount device...\n", "lstat /dev/mmcblk0p1", kMountMmc}));
}

// /mnt/sd exists but is not a directory, so mkdir is tried, fails, and the mount still runs.
TEST(Sdmount, FileAtMountPointStillMounts) {
  FakeSys f;
  f.textFiles["/proc/mounts"] = kTypicalMounts;
  f.paths["/mnt/sd"] = kSysPathOther;  // mkdir fails on it and leaves it be
  f.paths["/dev/mmcblk0p1"] = kSysPathOther;
  EXPECT_EQ(RunSdmount(f, {"mount"}), 0);
  EXPECT_EQ(f.Lines("mkdir"), (Lines{"mkdir /mnt/sd 0755"}));
  EXPECT_EQ(f.Lines("system"), (Lines{kMountMmc}));
}

// umount skips every check and runs only the unmount command. An unrecognised word prints its cmd
// line and does nothing else.
TEST(Sdmount, UmountAndNone) {
  FakeSys f;
  EXPECT_EQ(RunSdmount(f, {"mount", "umount"}), 0);
  EXPECT_EQ(f.transcript, (Lines{"print main() cmd=1\n", "system umount /mnt/sd"}));
  FakeSys g;
  EXPECT_EQ(RunSdmount(g, {"status"}), 0);
  EXPECT_EQ(g.transcript, (Lines{"print main() cmd=2\n"}));
}

}  // namespace
