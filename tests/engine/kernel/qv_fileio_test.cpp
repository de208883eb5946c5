// Buffered files (window policy, host read counts, failures), memory streams and sniffing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "test_host.h"

namespace {

// Mixing in i >> 8 makes each 256-byte block differ from the next at the same position, so a read
// from a wrong offset fails the memcmp checks.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
    }
    return v;
}

class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        engine = testhost_engineCreate(host);
        ASSERT_NE(nullptr, engine);
        h = engine->handle;
    }
    void TearDown() override
    {
        // Every open the host completed must have been closed; tests bump opensFailed for each
        // open the host saw fail, since those have no close to match.
        EXPECT_EQ(host->fileOpens - opensFailed, host->fileCloses);
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    EngineHandle* h = nullptr;
    uint32_t opensFailed = 0;
};

TEST_F(FileIoTest, AReadPastTheWindowRefillsLookBehindAndBackwardSeeksStayInside)
{
    const std::vector<uint8_t> data = pattern(20000);
    testhost_writeFile(host, "movie.swf", data);
    FileRecord* f = qv_fileOpen(h, "movie.swf", QVWA_FILE_READ);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(20000u, f->fileSize);
    host->readLog.clear();
    EXPECT_EQ(0, qv_fileSeek(f, 5000, QVWA_SEEK_SET));
    EXPECT_EQ(5000, qv_fileTell(f));
    EXPECT_TRUE(host->readLog.empty());  // seeks never touch the host
    uint8_t buf[100];
    ASSERT_EQ(10, qv_fileRead(f, buf, 10));
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 5000, 10));
    // Two host reads: the 10 requested bytes straight from offset 5000, then a 4096-byte window
    // refill.
    ASSERT_EQ(2u, host->readLog.size());
    EXPECT_EQ((std::pair<int64_t, uint32_t>(5000, 10)), host->readLog[0]);
    EXPECT_EQ((std::pair<int64_t, uint32_t>(2962, 4096)), host->readLog[1]);
    // The window starts 2048 bytes, half its size, before the new position: 5010 - 2048 = 2962, so
    // it covers 2962 to 7057 and leaves look-behind for the seeks below.
    EXPECT_EQ(2962u, f->windowBase);
    EXPECT_EQ(5010, qv_fileTell(f));
    qv_fileSeek(f, 4000, QVWA_SEEK_SET);
    ASSERT_EQ(100, qv_fileRead(f, buf, 100));
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 4000, 100));
    qv_fileSeek(f, -1100, QVWA_SEEK_CUR);  // 3000: still above the window base 2962
    ASSERT_EQ(100, qv_fileRead(f, buf, 100));
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 3000, 100));
    // Both backward reads were served by the window, so only the two host reads of the first read
    // exist.
    EXPECT_EQ(2u, host->readLog.size());
    // Past the window's end: host again. Near the start the window anchors at 0.
    qv_fileSeek(f, 100, QVWA_SEEK_SET);
    ASSERT_EQ(10, qv_fileRead(f, buf, 10));
    // 110 - 2048 would be negative, so the base is clamped to 0 and the offset within the window
    // equals the file position, 110.
    EXPECT_EQ(0u, f->windowBase);
    EXPECT_EQ(110u, f->windowOffset);
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 100, 10));
    // Short read at the end of the file.
    qv_fileSeek(f, 19990, QVWA_SEEK_SET);
    EXPECT_EQ(10, qv_fileRead(f, buf, 50));
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 19990, 10));
    qv_fileClose(f);
}

TEST_F(FileIoTest, SeeksClampToTheFileAndABadOriginTargetsZero)
{
    testhost_writeFile(host, "a.bin", pattern(100));
    FileRecord* f = qv_fileOpen(h, "a.bin", QVWA_FILE_READ);
    ASSERT_NE(nullptr, f);
    struct Case {
        int32_t offset, origin, expected;
    };
    // Targets clamp into 0 through fileSize: 100 + 4 gives 100, 60 - 70 = -10 gives 0, and 1000
    // gives 100.
    const Case cases[] = {{-4, QVWA_SEEK_END, 96}, {4, QVWA_SEEK_END, 100}, {-500, QVWA_SEEK_SET, 0},
                          {50, QVWA_SEEK_SET, 50}, {10, QVWA_SEEK_CUR, 60}, {-70, QVWA_SEEK_CUR, 0},
                          {1000, QVWA_SEEK_SET, 100}};
    for (const Case& c : cases) {
        qv_fileSeek(f, c.offset, c.origin);
        EXPECT_EQ(c.expected, qv_fileTell(f)) << c.offset << "/" << c.origin;
    }
    testing::internal::CaptureStdout();
    // Origin 7 matches no seek origin: a report is printed and the position drops from the
    // previous 100 to 0.
    qv_fileSeek(f, 30, 7);
    EXPECT_EQ("QV_ASSERT(modules/qv_fileio,265)\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, qv_fileTell(f));
    qv_fileClose(f);
}

TEST_F(FileIoTest, FileSchemePrefixesAreDroppedInAnyCaseAndLongPathsRefused)
{
    testhost_writeFile(host, "sd/a.swf", pattern(10));
    for (const char* p : {"file:///sd/a.swf", "FiLe:///sd/a.swf"}) {
        FileRecord* f = qv_fileOpen(h, p, QVWA_FILE_READ);
        ASSERT_NE(nullptr, f) << p;
        EXPECT_STREQ("/sd/a.swf", f->path);
        EXPECT_EQ("/sd/a.swf", host->openedPaths.back());
        qv_fileClose(f);
    }
    // With a single slash the prefix is not recognised, so the whole string goes to the host,
    // whose open fails.
    EXPECT_EQ(nullptr, qv_fileOpen(h, "file:/x", QVWA_FILE_READ));
    opensFailed++;
    EXPECT_EQ("file:/x", host->openedPaths.back());

    // Longest accepted path, one short of the field so the terminator fits; slashes every 200
    // characters split it into shorter components.
    std::string fits(QV_FILE_PATH_FIELD - 1, 'a');
    for (size_t i = 200; i < fits.size(); i += 200) {
        fits[i] = '/';
    }
    uint32_t opens = host->fileOpens;
    EXPECT_EQ(nullptr, qv_fileOpen(h, fits.c_str(), QVWA_FILE_READ));  // missing, but tried
    opensFailed++;
    EXPECT_EQ(opens + 1, host->fileOpens);
    // One character more is refused without calling the host, with or without the prefix, whose
    // removal still leaves one character too many.
    EXPECT_EQ(nullptr, qv_fileOpen(h, (fits + "b").c_str(), QVWA_FILE_READ));
    EXPECT_EQ(nullptr, qv_fileOpen(h, ("file://" + fits + "b").c_str(), QVWA_FILE_READ));
    EXPECT_EQ(opens + 1, host->fileOpens);  // refused before the host
}

TEST_F(FileIoTest, AFailedRefillSeekStillReturnsTheDeliveredBytes)
{
    const std::vector<uint8_t> data = pattern(20000);
    testhost_writeFile(host, "m.swf", data);
    FileRecord* f = qv_fileOpen(h, "m.swf", QVWA_FILE_READ);
    ASSERT_NE(nullptr, f);
    qv_fileSeek(f, 5000, QVWA_SEEK_SET);
    host->failSeekAfter = 1;  // the positioning seek works, the refill seek fails
    uint8_t buf[10];
    // The directly read bytes and the advanced position survive the failed refill, which only
    // leaves the window empty.
    EXPECT_EQ(10, qv_fileRead(f, buf, 10));
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 5000, 10));
    EXPECT_EQ(0u, f->windowFill);
    EXPECT_EQ(5010, qv_fileTell(f));
    host->failSeekAfter = -1;
    EXPECT_EQ(10, qv_fileRead(f, buf, 10));
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 5010, 10));
    // A failing positioning seek delivers nothing.
    qv_fileSeek(f, 9000, QVWA_SEEK_SET);
    host->failSeekAfter = 0;
    EXPECT_EQ(-1, qv_fileRead(f, buf, 10));
    host->failSeekAfter = -1;
    qv_fileClose(f);
}

TEST_F(FileIoTest, AWriteEmptiesTheWindowSoReadsSeeTheNewBytes)
{
    testhost_writeFile(host, "rw.bin", pattern(100));
    FileRecord* f = qv_fileOpen(h, "rw.bin", QVWA_FILE_READ_WRITE);
    ASSERT_NE(nullptr, f);
    uint8_t buf[10];
    ASSERT_EQ(10, qv_fileRead(f, buf, 10));
    // The window now holds the file's first bytes, which the write at offset 2 is about to make
    // stale.
    ASSERT_GT(f->windowFill, 0u);
    qv_fileSeek(f, 2, QVWA_SEEK_SET);
    EXPECT_EQ(3, qv_fileWrite(f, "XYZ", 3));
    EXPECT_EQ(5, qv_fileTell(f));
    qv_fileSeek(f, 0, QVWA_SEEK_SET);
    ASSERT_EQ(6, qv_fileRead(f, buf, 6));
    EXPECT_EQ(0, std::memcmp(buf + 2, "XYZ", 3));
    qv_fileSeek(f, 0, QVWA_SEEK_END);
    EXPECT_EQ(4, qv_fileWrite(f, "TAIL", 4));
    EXPECT_EQ(104u, f->fileSize);
    qv_fileSeek(f, -4, QVWA_SEEK_END);
    ASSERT_EQ(4, qv_fileRead(f, buf, 4));
    EXPECT_EQ(0, std::memcmp(buf, "TAIL", 4));
    qv_fileClose(f);
    EXPECT_EQ(104u, testhost_readFile(host, "rw.bin").size());
    EXPECT_EQ(0, qv_fileRemove(h, "rw.bin"));
    EXPECT_TRUE(testhost_readFile(host, "rw.bin").empty());
}

TEST_F(FileIoTest, OpenFailuresLeaveNothingBehind)
{
    testhost_writeFile(host, "a.bin", pattern(100));
    EXPECT_EQ(nullptr, qv_fileOpen(h, "missing.bin", QVWA_FILE_READ));
    opensFailed++;
    // Counted in opensFailed: the fixture's balance treats it as an open the host saw, with no
    // close to match.
    EXPECT_EQ(nullptr, qv_fileOpen(h, "a.bin", 6));  // unknown mode
    opensFailed++;
    // For each failing allocation, any host file already opened must be closed again, or the
    // open/close balance in TearDown breaks.
    for (uint32_t nth : {1u, 2u}) {  // the record, then the window
        engine->context->allocTest.count = 0;
        engine->context->allocTest.failNth = nth;
        EXPECT_EQ(nullptr, qv_fileOpen(h, "a.bin", QVWA_FILE_READ)) << nth;
        engine->context->allocTest.failNth = 0;
    }
    // A failing tell makes the whole open fail; it is not counted in opensFailed, so a file the
    // host opened must be closed again.
    host->failTellAfter = 0;
    EXPECT_EQ(nullptr, qv_fileOpen(h, "a.bin", QVWA_FILE_READ));
    host->failTellAfter = -1;
    EXPECT_EQ(nullptr, qv_fileOpen(nullptr, "a.bin", QVWA_FILE_READ));
    EXPECT_EQ(nullptr, qv_fileOpen(h, nullptr, QVWA_FILE_READ));
    qv_fileClose(nullptr);
}

TEST_F(FileIoTest, MemoryStreamsReadSeekAndAppend)
{
    std::vector<uint8_t> data = pattern(100);
    MemStream* m = qv_memStreamOpen(h, data.data(), 100, 1);
    ASSERT_NE(nullptr, m);
    uint8_t buf[10];
    // Seeks return the new position; the read below gets the 5 bytes left, and the next one gets 0
    // at the end.
    EXPECT_EQ(95, qv_memStreamSeek(m, 95, QVWA_SEEK_SET));
    EXPECT_EQ(5, qv_memStreamRead(m, buf, 10));
    EXPECT_EQ(0, qv_memStreamRead(m, buf, 10));
    // Memory stream seeks clamp into 0 through the size as file seeks do: 100 + 4 gives 100, and
    // -400 from the current position gives 0.
    EXPECT_EQ(100, qv_memStreamSeek(m, 4, QVWA_SEEK_END));
    EXPECT_EQ(0, qv_memStreamSeek(m, -400, QVWA_SEEK_CUR));
    EXPECT_EQ(0, qv_memStreamSeek(m, 30, 9));  // another origin leaves the position
    qv_memStreamSeek(m, 7, QVWA_SEEK_SET);
    EXPECT_EQ(data.data() + 7, qv_memStreamData(m));
    EXPECT_EQ(-1, qv_memStreamUnsupported(m));
    qv_memStreamClose(m);

    MemStream* owned = qv_memStreamOpen(h, nullptr, 0, 1);
    ASSERT_NE(nullptr, owned);
    EXPECT_EQ(1, owned->owned);
    EXPECT_EQ(0u, owned->size);
    std::vector<uint8_t> big = pattern(1500);  // larger than one growth step
    EXPECT_EQ(0, qv_memStreamAppend(owned, big.data(), 1500));
    EXPECT_EQ(0, qv_memStreamAppend(owned, big.data(), 3));
    EXPECT_EQ(1503, qv_memStreamTell(owned));
    qv_memStreamSeek(owned, 0, QVWA_SEEK_SET);
    std::vector<uint8_t> back(1503);
    EXPECT_EQ(1503, qv_memStreamRead(owned, back.data(), 1503));
    EXPECT_EQ(0, std::memcmp(back.data(), big.data(), 1500));
    EXPECT_EQ(0, std::memcmp(back.data() + 1500, big.data(), 3));
    qv_memStreamClose(owned);
    EXPECT_EQ(nullptr, qv_memStreamData(nullptr));
    uint32_t kind = 3;  // a record of another kind
    // A pointer to the 32-bit value 3 stands for a record of another kind; the stream accessor
    // refuses it and returns null.
    EXPECT_EQ(nullptr, qv_memStreamData(reinterpret_cast<MemStream*>(&kind)));
}

TEST_F(FileIoTest, MediaTypesBySniffing)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t type;
    };
    // Three bytes are enough to spot GIF while two bytes of a SWF or JPEG signature are not; a
    // first byte outside the SWF signatures, as in ZWS, gives unknown.
    const std::vector<Case> cases = {
        {{'F', 'W', 'S', 0x06}, QV_MEDIA_SWF},   {{'C', 'W', 'S', 0x0A}, QV_MEDIA_SWF},
        {{0xFF, 0xD8, 0xFF, 0xE0}, QV_MEDIA_JPEG}, {{0x89, 'P', 'N', 'G'}, QV_MEDIA_PNG},
        {{'G', 'I', 'F', '8'}, QV_MEDIA_GIF},     {{'R', 'I', 'F', 'F'}, QV_MEDIA_UNKNOWN},
        {{'G', 'I', 'F'}, QV_MEDIA_GIF},          {{'C', 'W'}, QV_MEDIA_UNKNOWN},
        {{0xFF, 0xD8}, QV_MEDIA_UNKNOWN},        {{}, QV_MEDIA_UNKNOWN},
        {{'Z', 'W', 'S', 0x0A}, QV_MEDIA_UNKNOWN},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Exactly the given bytes in memory (ASan sees any read past them in its flavour).
        std::vector<uint8_t> exact(c.bytes);
        // Capacity is cut to the size, so any read past the given bytes leaves the heap block.
        exact.shrink_to_fit();
        uint8_t dummy = 0;
        // An empty vector may have no storage, so a live dummy byte gives a non-null pointer with
        // size 0.
        const uint8_t* src = exact.empty() ? &dummy : exact.data();
        EXPECT_EQ(c.type, qv_fileGetMediaType(h, src, QV_MEDIA_SOURCE_BYTES, static_cast<uint32_t>(exact.size())))
            << i;
        std::string name = "f" + std::to_string(i++);
        testhost_writeFile(host, name, c.bytes);
        // The same bytes are sniffed from a file of that name; the size argument is 0 for a path.
        EXPECT_EQ(c.type, qv_fileGetMediaType(h, name.c_str(), QV_MEDIA_SOURCE_PATH, 0)) << name;
    }
    EXPECT_EQ(QV_MEDIA_UNKNOWN, qv_fileGetMediaType(h, "nope", QV_MEDIA_SOURCE_PATH, 0));
    opensFailed++;
    // Source kind 2, a null handle and a null source all give unknown.
    EXPECT_EQ(QV_MEDIA_UNKNOWN, qv_fileGetMediaType(h, "FWS", 2, 3));
    EXPECT_EQ(QV_MEDIA_UNKNOWN, qv_fileGetMediaType(nullptr, "FWS", 1, 3));
    EXPECT_EQ(QV_MEDIA_UNKNOWN, qv_fileGetMediaType(h, nullptr, 1, 3));
}

}  // namespace
