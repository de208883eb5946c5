// URL helpers of the VG interface: scheme tests, slash search, escaping, resolution against a
// base URL, "file://" paths and whole-file reads, over a bare engine instance of the test host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qv_knl_memory.h"
#include "qv_scriptLoads.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceUrl.h"
#include "test_host.h"

namespace {

// Each test gets a fresh host and engine. The interface record carries only the kernel handle, and
// that handle is all qv_vgiResolveUrl is given to allocate its result.
class UrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        engine = testhost_engineCreate(host);
        ASSERT_NE(nullptr, engine);
        // The handle must be set before any test runs, because the resolve calls allocate through
        // vgi.kernel and those allocations must land in the engine that TearDown checks.
        vgi.kernel = engine->handle;
    }
    void TearDown() override
    {
        // The leak count comes from the engine, so it is read before the engine is destroyed.
        // Every string a test gets back has to go through take or qv_knlFree, or this check fails.
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    // The text and frees it.
    std::string take(char* text)
    {
        // A null result becomes the text "<null>", so a failed call shows up as a readable
        // mismatch and not as a std::string built from null. The pointer is passed to qv_knlFree
        // either way.
        std::string s = text != nullptr ? text : "<null>";
        qv_knlFree(engine->handle, text);
        return s;
    }

    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    VgI vgi{};
};

TEST_F(UrlTest, SchemeTests)
{
    struct Case {
        const char* text;
        int32_t http;
        int32_t file;
    };
    const Case cases[] = {
        {"http://a", 1, 0}, {"HTTPS://a", 1, 0}, {"Http://", 1, 0}, {"http:/a", 0, 0}, {"http:/", 0, 0},
        {"file://x/y", 0, 1}, {"FILE:///C|/a", 0, 1}, {"file:/", 0, 0}, {"movie.swf", 0, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.http, qv_vgiIsHttpUrl(c.text)) << c.text;
        EXPECT_EQ(c.file, qv_vgiIsFileUrl(c.text)) << c.text;
    }
    // A null text is not an http URL.
    EXPECT_EQ(0, qv_vgiIsHttpUrl(nullptr));
}

TEST_F(UrlTest, SlashSearch)
{
    // Either '/' or '\\' counts, whichever comes first; -1 means neither appears.
    EXPECT_EQ(1, qv_vgiFirstSlash("a/b\\c"));
    EXPECT_EQ(1, qv_vgiFirstSlash("a\\b/c"));
    EXPECT_EQ(-1, qv_vgiFirstSlash("abc"));
    struct Case {
        const char* text;
        int32_t last;
    };
    // Only index 7 and later count, except the last character, which is always looked at.
    const Case cases[] = {
        {"http://h/d/m.swf", 10}, {"http://h", -1}, {"http://", 6}, {"a/b", -1}, {"a/", 1},
        {"file:///", 7}, {"c:\\dir\\sub\\f", 10}, {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.last, qv_vgiLastSlash(c.text, static_cast<int32_t>(std::strlen(c.text)))) << c.text;
    }
}

TEST_F(UrlTest, EscapeKeepsUrlCharactersAndWritesOthersInLowerCaseHex)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Space and '%' become %20 and %25. Bytes 0x80 and above and '<', '>', '"' are written as
    // lower-case hex. Query and reserved punctuation pass through unchanged.
    const std::vector<Case> cases = {
        {"a b%", "a%20b%25"},
        {"\n", "%0a"},
        {"?x=1&y=2", "?x=1&y=2"},
        {";/@:=&$+#,.!_~'-()", ";/@:=&$+#,.!_~'-()"},
        {"\xff\x80<>\"", "%ff%80%3c%3e%22"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The length starts at 99, so a pass proves the call overwrote it with the escaped size, 0
        // included for the empty text.
        uint32_t length = 99;
        char* e = qv_vgiEscapeUrl(engine->handle, c.in.c_str(), &length);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(c.out.size(), length);
        EXPECT_EQ(c.out, take(e)) << c.in;
    }
}

TEST_F(UrlTest, ResolveJoinsRelativeUrlsToTheBase)
{
    struct Case {
        const char* base;
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"", "movie.swf", "movie.swf"},
        {"", "/x.swf", "/x.swf"},
        {"http://h/d/m.swf", "n.swf", "http://h/d/n.swf"},
        {"http://h/d/m.swf", "/n.swf", "http://h/n.swf"},
        {"http://h", "/n.swf", "http://h/n.swf"},
        {"http://h", "n.swf", "http://hn.swf"},
        {"file:///C|/dir/a.swf", "b.swf", "file:///C|/dir/b.swf"},
        {"file:///C|/dir/a.swf", "/b.swf", "file:///C|/b.swf"},
        {"file:///x", "/b.swf", "file:///b.swf"},
        {"http://h/d/", "a b.txt  ", "http://h/d/a%20b.txt"},
        {"http://h/d/", "http://other/x", "http://other/x"},
        {"http://h/d/", "FILE://local", "FILE://local"},
        {"/local/dir/m.swf", "v.txt", "/local/dir/v.txt"},
        {"http://h/", " ", "http://h/%20"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, take(qv_vgiResolveUrl(&vgi, c.base, c.url))) << c.base << " + " << c.url;
    }
    // A null URL gives back a copy of the base.
    EXPECT_EQ("http://h/b", take(qv_vgiResolveUrl(&vgi, "http://h/b", nullptr)));
}

TEST_F(UrlTest, FileUrlsBecomeLocalPaths)
{
    struct Case {
        const char* in;
        const char* out;
        int32_t wasUrl;
    };
    const Case cases[] = {
        {"file:///C|/a.swf", "C:/a.swf", 1},
        {"file://x/y", "x/y", 1},
        {"FILE:///D:/b", "D:/b", 1},
        {"C|/c.swf", "C:/c.swf", 0},
        {"/E|", "E:", 0},
        {"plain/path", "plain/path", 0},
        {"", "", 0},
        {"x", "x", 0},
    };
    for (const Case& c : cases) {
        // The call rewrites through char**, so it works on a writable copy, and `text` may be
        // moved past the prefix.
        std::string buffer = c.in;
        char* text = buffer.data();
        EXPECT_EQ(c.wasUrl, qv_vgiFileUrlToPath(&text)) << c.in;
        EXPECT_STREQ(c.out, text) << c.in;
    }
}

TEST_F(UrlTest, ReadFileGivesTheBytesAndTwoNulsOrNothing)
{
    // 0x0a and 0xff are included to show that bytes are returned unchanged, with no text
    // conversion.
    const std::vector<uint8_t> bytes = {'a', '=', 0x12, 0x13, 0x14, 0x0a, 0xff};
    testhost_writeFile(host, "f.bin", bytes);
    testhost_writeFile(host, "empty", {});
    char* text = qv_vgiReadFile(engine->handle, "file://f.bin");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(0, std::memcmp(text, bytes.data(), bytes.size()));
    EXPECT_EQ('\0', text[bytes.size()]);
    EXPECT_EQ('\0', text[bytes.size() + 1]);
    qv_knlFree(engine->handle, text);
    // An empty file gives null, just as a missing one does; only qv_vgiFileSize tells them apart
    // (0 against -1).
    EXPECT_EQ(nullptr, qv_vgiReadFile(engine->handle, "empty"));
    EXPECT_EQ(nullptr, qv_vgiReadFile(engine->handle, "missing"));
    EXPECT_EQ(nullptr, qv_vgiReadFile(engine->handle, nullptr));
    EXPECT_EQ(7, qv_vgiFileSize(engine->handle, "f.bin"));
    EXPECT_EQ(0, qv_vgiFileSize(engine->handle, "empty"));
    EXPECT_EQ(-1, qv_vgiFileSize(engine->handle, "missing"));
}

TEST_F(UrlTest, FailedAllocationsGiveNullAndLeakNothing)
{
    testhost_writeFile(host, "f.txt", {'x'});
    // failNth chooses which allocation fails, and count is reset so each round counts its calls
    // from zero. Rounds 1 to 4 make the failure fall at different points across the three calls.
    KnlAllocTest& t = engine->context->allocTest;
    for (uint32_t nth = 1; nth <= 4; ++nth) {
        t.failNth = nth;
        t.count = 0;
        t.sticky = 1;
        char* r = qv_vgiResolveUrl(&vgi, "http://h/d/", "a b");
        char* e = qv_vgiEscapeUrl(engine->handle, "a b", nullptr);
        char* f = qv_vgiReadFile(engine->handle, "f.txt");
        // Failures are switched off before freeing, so the frees themselves are not counted as
        // allocations. Any result may be null here, and TearDown's leak check decides the test.
        t.failNth = 0;
        qv_knlFree(engine->handle, r);
        qv_knlFree(engine->handle, e);
        qv_knlFree(engine->handle, f);
    }
}

TEST(FsCommandUrl, OnlyTheExactPrefixCounts)
{
    // Only the exact-case prefix "FSCommand:" at the very start counts, even when nothing follows
    // the colon.
    EXPECT_EQ(1, qv_scriptIsFSCommand("FSCommand:quit"));
    EXPECT_EQ(1, qv_scriptIsFSCommand("FSCommand:"));
    EXPECT_EQ(0, qv_scriptIsFSCommand("fscommand:quit"));
    EXPECT_EQ(0, qv_scriptIsFSCommand("FSCommand"));
    EXPECT_EQ(0, qv_scriptIsFSCommand(" FSCommand:quit"));
    EXPECT_EQ(0, qv_scriptIsFSCommand(nullptr));
}

}  // namespace
