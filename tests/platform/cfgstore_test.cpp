// The settings-file library: reads, writes, round trips that keep the rest of the file, missing and
// unusable files, the replacement through rename.
#include "cfgstore.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Integer reads take only a whole value that fits: "12abc" and "99999999999" both give the
// default, while " -7 " is trimmed to -7 and "TRUE" reads as 1.
TEST(CfgStore, ReadsTextsAndIntegersWithDefaults) {
    TempDir dir;
    dir.write("common.ini", "; settings\n[main]\nlanguage = ko_KR.utf8\nbeforeexe=1\n\n[sound]\nvolume=35\n"
                            "bad=12abc\nbig=99999999999\nneg= -7 \nflag=TRUE\n");
    // The library keeps one open file at a time; every read and write below goes to it until
    // INI_Close.
    ASSERT_EQ(INI_Open(dir.file("common.ini").c_str()), 1);
    EXPECT_STREQ(INI_ReadText("main", "language", "en_US.utf8"), "ko_KR.utf8");
    EXPECT_STREQ(INI_ReadText("main", "missing", "dflt"), "dflt");
    // A missing section gives the default even though the key exists under another section.
    EXPECT_STREQ(INI_ReadText("nosection", "language", "dflt"), "dflt");
    EXPECT_EQ(INI_ReadInt("main", "beforeexe", 0), 1);
    EXPECT_EQ(INI_ReadInt("sound", "volume", 80), 35);
    EXPECT_EQ(INI_ReadInt("sound", "bad", 80), 80);
    EXPECT_EQ(INI_ReadInt("sound", "big", 80), 80);
    EXPECT_EQ(INI_ReadInt("sound", "neg", 80), -7);
    EXPECT_EQ(INI_ReadInt("sound", "flag", 0), 1);
    // Keys belong to their own section only.
    EXPECT_EQ(INI_ReadInt("main", "volume", 80), 80);
    // Names compare without regard to case.
    EXPECT_EQ(INI_ReadInt("SOUND", "Volume", 80), 35);
    EXPECT_EQ(INI_Close(), 1);
}

TEST(CfgStore, RoundTripKeepsOtherKeysCommentsAndUnknownLines) {
    TempDir dir;
    const std::string before = "# top comment\n[gamekeycode]\ntop_left=113\n; note\nkey_A = 97\n"
                               "garbage line without equals\n\n[main]\nlanguage=en_US.utf8\n";
    dir.write("keyconfig.ini", before);
    ASSERT_EQ(INI_Open(dir.file("keyconfig.ini").c_str()), 1);
    // An existing key is rewritten as "key=value" without the spaces it had, so "key_A = 97"
    // becomes "key_A=100" on the same line.
    EXPECT_EQ(INI_WriteInt("gamekeycode", "key_A", 100), 1); // changed in place
    // The new key goes after the section's last line, which is the unparsed garbage line, and
    // before the blank line that leads into [main].
    EXPECT_EQ(INI_WriteInt("gamekeycode", "key_Y", 121), 1); // new key at the end of its section
    // Any nonzero value is stored as 1, so 5 becomes "extrun=1"; the new section keeps the case it
    // was written with and gets a blank line before it.
    EXPECT_EQ(INI_WriteBool("Extra", "extrun", 5), 1);       // new section at the end of the file
    EXPECT_EQ(INI_ReadInt("gamekeycode", "key_Y", 0), 121);  // reads see the writes before closing
    EXPECT_EQ(INI_Close(), 1);
    EXPECT_EQ(dir.read("keyconfig.ini"),
              "# top comment\n[gamekeycode]\ntop_left=113\n; note\nkey_A=100\n"
              "garbage line without equals\nkey_Y=121\n\n[main]\nlanguage=en_US.utf8\n\n[Extra]\nextrun=1\n");

    ASSERT_EQ(INI_Open(dir.file("keyconfig.ini").c_str()), 1);
    EXPECT_EQ(INI_ReadInt("gamekeycode", "key_A", 0), 100);
    // The second session reads back what the first one stored, with names in a different case.
    EXPECT_EQ(INI_ReadInt("extra", "EXTRUN", 0), 1);
    EXPECT_EQ(INI_Close(), 1);
}

TEST(CfgStore, KeepsCrLfLinesAndAMissingFinalNewline) {
    TempDir dir;
    // The file mixes CRLF endings with a last line that has no newline; the rewrite must keep
    // both.
    dir.write("a.ini", "[main]\r\nx=1\r\ny=2");
    ASSERT_EQ(INI_Open(dir.file("a.ini").c_str()), 1);
    EXPECT_EQ(INI_ReadInt("main", "x", 0), 1);
    EXPECT_EQ(INI_WriteInt("main", "x", 3), 1);
    EXPECT_EQ(INI_Close(), 1);
    EXPECT_EQ(dir.read("a.ini"), "[main]\r\nx=3\r\ny=2");
}

TEST(CfgStore, MissingFileReadsEmptyAndAWriteCreatesIt) {
    TempDir dir;
    const std::string path = dir.file("common.ini");
    ASSERT_EQ(INI_Open(path.c_str()), 1);
    EXPECT_EQ(INI_ReadInt("sound", "volume", 80), 80);
    EXPECT_EQ(INI_Close(), 1);
    // Opening and reading a missing file leaves nothing on disk; the file only appears when
    // INI_Close has writes to store.
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "reading alone must not create the file";

    ASSERT_EQ(INI_Open(path.c_str()), 1);
    EXPECT_EQ(INI_WriteBool("main", "extrun", 1), 1);
    EXPECT_EQ(INI_Close(), 1);
    EXPECT_EQ(dir.read("common.ini"), "[main]\nextrun=1\n");
}

TEST(CfgStore, WritesThroughATemporaryFileAndRename) {
    TempDir dir;
    dir.write("common.ini", "[main]\nlanguage=en_US.utf8\n");
    const std::string path = dir.file("common.ini");
    // Setting 0640 first lets the check after closing show that the replacement takes over the old
    // permission bits.
    chmod(path.c_str(), 0640);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // A second name for the old file: a rewrite in place would change what it sees.
    const std::string oldName = dir.file("old.ini");
    // Through the hard link, old.ini keeps the old content only if INI_Close writes a new file and
    // renames it over common.ini.
    ASSERT_EQ(link(path.c_str(), oldName.c_str()), 0);

    ASSERT_EQ(INI_Open(path.c_str()), 1);
    INI_WriteInt("main", "beforeexe", 1);
    ASSERT_EQ(INI_Close(), 1);

    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file must be replaced, not rewritten in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.read("old.ini"), "[main]\nlanguage=en_US.utf8\n");
    EXPECT_EQ(dir.read("common.ini"), "[main]\nlanguage=en_US.utf8\nbeforeexe=1\n");
    // No temporary file is left behind.
    int entries = 0;
    // Only common.ini and old.ini may remain, so the count is 2.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

TEST(CfgStore, ReadOnlyFileIsReadButNotRewritten) {
    TempDir dir;
    dir.write("common.ini", "[main]\nextrun=0\n");
    const std::string path = dir.file("common.ini");
    chmod(path.c_str(), 0444);
    ASSERT_EQ(INI_Open(path.c_str()), 1);
    EXPECT_EQ(INI_ReadInt("main", "extrun", 7), 0);
    // The write is accepted in memory, but INI_Close reports 0 because the file is not stored, and
    // the file keeps its content.
    EXPECT_EQ(INI_WriteBool("main", "extrun", 1), 1);
    EXPECT_EQ(INI_Close(), 0);
    EXPECT_EQ(dir.read("common.ini"), "[main]\nextrun=0\n");
}

TEST(CfgStore, UnusableFilesGiveDefaultsAndDropWrites) {
    TempDir dir;
    // The cases are an empty path, a file longer than INI_MAX_FILE_BYTES and a directory; each
    // refuses to open, gives defaults and refuses writes.
    dir.write("big.ini", "[main]\nx=1\n" + std::string(INI_MAX_FILE_BYTES, ';'));
    const std::string unusable[] = {"", dir.file("big.ini"), dir.path()};
    for (const std::string& path : unusable) {
        SCOPED_TRACE(path);
        EXPECT_EQ(INI_Open(path.c_str()), 0);
        EXPECT_EQ(INI_ReadInt("main", "x", 9), 9);
        EXPECT_EQ(INI_WriteInt("main", "x", 2), 0);
        INI_Close();
    }
    EXPECT_EQ(INI_Open(nullptr), 0);
    EXPECT_STREQ(INI_ReadText("main", "x", "d"), "d");
    INI_Close();
    // Nothing open at all.
    EXPECT_EQ(INI_ReadInt("main", "x", 4), 4);
    EXPECT_EQ(INI_WriteInt("main", "x", 4), 0);
    EXPECT_EQ(INI_Close(), 0);
}

TEST(CfgStore, HostileLinesAndNamesKeepTheFormIntact) {
    TempDir dir;
    // "[main" split over two lines and "=novalue" with an empty key are not headers or keys; k
    // lies under "[ main ]", which reads as section main.
    std::string hostile = "[main\n]\n=novalue\n[ main ]\nk=v\n";
    hostile += std::string("nul\0key=1\n", 10);
    hostile += std::string(100000, 'x') + "=long\n";
    dir.write("h.ini", hostile);
    ASSERT_EQ(INI_Open(dir.file("h.ini").c_str()), 1);
    EXPECT_STREQ(INI_ReadText("main", "k", "d"), "v");
    // A key containing '=' or a section containing ']' would change the file's form, so these
    // writes are refused with 0.
    EXPECT_EQ(INI_WriteText("main", "bad=key", "1"), 0);
    EXPECT_EQ(INI_WriteText("a]b", "k", "1"), 0);
    // A newline in a value is accepted and stored as a space, so it reads back as "line1 line2".
    EXPECT_EQ(INI_WriteText("main", "multi", "line1\nline2"), 1);
    EXPECT_EQ(INI_Close(), 1);
    ASSERT_EQ(INI_Open(dir.file("h.ini").c_str()), 1);
    EXPECT_STREQ(INI_ReadText("main", "multi", "d"), "line1 line2");
    EXPECT_STREQ(INI_ReadText("main", "k", "d"), "v");
    INI_Close();
    // The line with a NUL byte is carried through the rewrite unchanged.
    EXPECT_NE(dir.read("h.ini").find(std::string("nul\0key=1\n", 10)), std::string::npos);
}

TEST(CfgStore, OpeningAnotherFileStoresTheFirst) {
    TempDir dir;
    ASSERT_EQ(INI_Open(dir.file("a.ini").c_str()), 1);
    INI_WriteInt("s", "k", 1);
    // Opening b.ini while a.ini is open stores a.ini's pending write first.
    ASSERT_EQ(INI_Open(dir.file("b.ini").c_str()), 1);
    INI_WriteInt("s", "k", 2);
    EXPECT_EQ(INI_Close(), 1);
    EXPECT_EQ(dir.read("a.ini"), "[s]\nk=1\n");
    EXPECT_EQ(dir.read("b.ini"), "[s]\nk=2\n");
}

} // namespace
