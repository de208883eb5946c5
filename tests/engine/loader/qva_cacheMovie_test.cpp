// Movie probe and loading: FWS and CWS headers, FileAttributes, picture signatures, slots,
// URLs, table sizing, replacing the main movie, releases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "loader_fixture.h"
#include "qva_cache.h"
#include "swf_writer.h"

namespace {

using swftest::Bytes;
using swftest::Movie;
using swftest::MovieOptions;

// Three ShowFrame tags give 3 frames; a raw tag with code 150 and ten bytes sits between the first
// two.
Movie threeFrames(uint8_t version = 10)
{
    Movie m;
    m.version = version;
    m.add(swftest::setBackgroundColor({10, 20, 30}));
    m.add(swftest::showFrame());
    m.add(swftest::rawTag(150, Bytes(10, 7)));
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    return m;
}

// Offset of the first tag in the body after the 8-byte header (RECT, rate, count).
uint32_t bodyFirstTag(const Movie& m)
{
    swftest::BitWriter w;
    swftest::writeRect(w, m.frame);
    // The body after the 8-byte header starts with the bit-packed RECT, then two u16 fields for
    // rate and count, hence the RECT's size plus 4.
    return static_cast<uint32_t>(w.size()) + 4;
}

class MovieTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        // Slot 0 gets a default movie read from memory; the tests load their own files into other
        // slots.
        main = swftest::buildMovie(Movie{});
        timeline = qva_streamOpenMemory(heap(), main.data(), static_cast<uint32_t>(main.size()), 0);
        cache = qva_cacheCreate(heap(), timeline, "ROOT", QVA_SLOT_SWF, 10, 1000, 0, 1, main.data(),
                                static_cast<uint32_t>(main.size()));
        ASSERT_NE(nullptr, cache);
    }
    void TearDown() override
    {
        // The cache is destroyed before the base class checks for leaks, so anything it still held
        // would be reported.
        qva_cacheDestroy(cache);
        LoaderTest::TearDown();
    }
    std::string put(const std::string& name, const Bytes& bytes)
    {
        testhost_writeFile(host, name, bytes);
        return name;  // host paths resolve under the test host's folder
    }
    Bytes main;
    ByteStream* timeline = nullptr;
    ResourceCache* cache = nullptr;
};

TEST_F(MovieTest, ProbesPlainAndCompressedHeaders)
{
    Movie m = threeFrames();
    uint32_t first = bodyFirstTag(m);
    MovieProbe p;
    ASSERT_EQ(0, qva_cacheProbe(cache, put("a.swf", swftest::buildMovie(m)).c_str(), &p));
    EXPECT_EQ(QVA_SLOT_SWF, p.kind);
    EXPECT_EQ(0u, p.sourceKind);
    EXPECT_EQ(10, p.version);
    EXPECT_EQ(8 + first, p.firstTagOffset);  // counted in the file
    EXPECT_EQ(3, p.frameCount);
    EXPECT_EQ(12 * 256, p.frameRate);
    // A plain movie is read from its file, so the probe allocates no buffer.
    EXPECT_EQ(nullptr, p.memoryBuffer);

    Bytes cws = swftest::buildMovie(m, MovieOptions{true, std::nullopt});
    ASSERT_EQ(0, qva_cacheProbe(cache, put("b.swf", cws).c_str(), &p));
    // sourceKind 1 marks a compressed movie, whose offsets count in the inflated body, without the
    // 8-byte header.
    EXPECT_EQ(1u, p.sourceKind);
    EXPECT_EQ(first, p.firstTagOffset);  // counted in the inflated body
    EXPECT_EQ(swftest::buildMovieBody(m).size(), p.dataLength);
    // FileLength is the body plus 8: one pass, 8 spare bytes in the buffer.
    EXPECT_EQ(p.dataLength + 8, p.fileLength);
    ASSERT_NE(nullptr, p.memoryBuffer);
    EXPECT_EQ(0, std::memcmp(p.memoryBuffer, swftest::buildMovieBody(m).data(), p.dataLength));
    // The probe hands the inflated buffer to the caller, who frees it.
    qv_knlFree(heap(), p.memoryBuffer);

    // A FileLength of half the real size doubles once; the stream covers what was produced.
    Bytes body = swftest::buildMovieBody(m);
    // Example: a 40-byte body makes a file length of 48, half is 24, and one doubling gives 48,
    // enough for 40.
    uint32_t half = static_cast<uint32_t>(body.size() + 8) / 2;
    Bytes forged = swftest::buildMovie(m, MovieOptions{true, half});
    ASSERT_EQ(0, qva_cacheProbe(cache, put("c.swf", forged).c_str(), &p));
    EXPECT_EQ(half * 2, p.fileLength);
    // dataLength stays the body's real size, so reads stop at what actually inflated.
    EXPECT_EQ(body.size(), p.dataLength);
    qv_knlFree(heap(), p.memoryBuffer);
}

TEST_F(MovieTest, FileAttributesAreTakenFromVersion8On)
{
    Movie m8 = threeFrames(8);
    // The FileAttributes tag with flags 0x19 goes before every other tag.
    m8.tags.insert(m8.tags.begin(), swftest::fileAttributes(0x19));
    Movie m7 = threeFrames(7);
    m7.tags.insert(m7.tags.begin(), swftest::fileAttributes(0x19));
    uint32_t first = 8 + bodyFirstTag(m8);
    MovieProbe p;
    ASSERT_EQ(0, qva_cacheProbe(cache, put("v8.swf", swftest::buildMovie(m8)).c_str(), &p));
    EXPECT_EQ(0x19u, p.fileAttributes);
    // In version 8 the flags are read, and the first tag offset moves 6 bytes, past the
    // FileAttributes tag.
    EXPECT_EQ(first + 6, p.firstTagOffset);
    ASSERT_EQ(0, qva_cacheProbe(cache, put("v7.swf", swftest::buildMovie(m7)).c_str(), &p));
    // In version 7 the tag is not read: no flags, and the offset stays on the tag itself.
    EXPECT_EQ(0u, p.fileAttributes);
    EXPECT_EQ(first, p.firstTagOffset);
    // Version 8 with another first tag keeps the offset right after the frame count.
    ASSERT_EQ(0, qva_cacheProbe(cache, put("v8b.swf", swftest::buildMovie(threeFrames(8))).c_str(), &p));
    EXPECT_EQ(first, p.firstTagOffset);
}

TEST_F(MovieTest, SignaturesDecideTheKind)
{
    struct Case {
        Bytes head;
        int32_t result;
        uint32_t kind;
    } cases[] = {
        {{0xFF, 0xD8, 0x00, 0x11}, 0, QVA_SLOT_JPEG},
        {{0x89, 'P', 'N', 'G'}, 0, QVA_SLOT_PNG},
        {{'G', 'I', 'F', '8'}, 0, QVA_SLOT_GIF},
        {{0xFF, 0xD9, 0xFF, 0xD8}, -1, 0},
        {{0xFF, 0x00}, -1, 0},
        {{'G', 'I', 'X', '8'}, -1, 0},
        {{'C', 'W', 'S', 10, 100, 0, 0, 0, 1, 2, 3}, -1, QVA_SLOT_SWF},  // corrupt zlib
        {{}, -1, 0},
    };
    for (const Case& c : cases) {
        Bytes file = c.head;
        // Successful cases are padded with 20 zero bytes; failing ones stay as given, including
        // the empty file.
        file.resize(file.size() + (c.result == 0 ? 20 : 0), 0);
        MovieProbe p;
        EXPECT_EQ(c.result, qva_cacheProbe(cache, put("x.bin", file).c_str(), &p)) << int(c.head.size());
        if (c.result == 0) {
            EXPECT_EQ(c.kind, p.kind);
            // A picture's length is its whole file, and it counts as one frame.
            EXPECT_EQ(file.size(), p.fileLength);
            EXPECT_EQ(1, p.frameCount);
        }
        // No buffer is left in any case, not even after the corrupt compressed file fails.
        EXPECT_EQ(nullptr, p.memoryBuffer);
    }
    MovieProbe p;
    // A missing file gives -3, unlike the -1 of an unreadable one.
    EXPECT_EQ(-3, qva_cacheProbe(cache, "missing.swf", &p));
    // The out-parameter form gives the same.
    uint32_t sk, kind, length, first, attrs;
    uint8_t version;
    uint16_t rate, frames;
    uint8_t* buffer;
    std::string path = put("a.swf", swftest::buildMovie(threeFrames()));
    // The out-parameter form fills the same fields one pointer each.
    ASSERT_EQ(0, qva_cacheProbeFile(cache, path.c_str(), &sk, &kind, &version, &length, &first, &rate, &frames,
                                    &attrs, &buffer));
    EXPECT_EQ(3, frames);
}

TEST_F(MovieTest, SlotsAreChosenGrownReusedAndFoundByTheirCutUrl)
{
    std::string a = put("a.swf", swftest::buildMovie(threeFrames()));
    std::string c = put("c.swf", swftest::buildMovie(threeFrames(), MovieOptions{true, std::nullopt}));
    // The first load takes slot 1 and grows the slot table to 3 entries.
    EXPECT_EQ(1, qva_cacheLoadMovie(cache, a.c_str(), "clip.swf?x=1&y=2"));
    EXPECT_EQ(3u, cache->slotCount);
    // The URL is cut at '?', so "?only" leaves an empty URL.
    EXPECT_EQ(2, qva_cacheLoadMovie(cache, c.c_str(), "?only"));
    MovieSlot* s1 = qva_cacheGetSlot(cache, 1);
    EXPECT_STREQ("clip.swf", s1->url);
    EXPECT_STREQ("", qva_cacheGetSlot(cache, 2)->url);
    // A slot is found by its path and cut URL together; the URL match is case-sensitive, and 0
    // means no match.
    EXPECT_EQ(1, qva_cacheFindSlot(cache, a.c_str(), "clip.swf"));
    EXPECT_EQ(0, qva_cacheFindSlot(cache, a.c_str(), "CLIP.SWF"));
    EXPECT_EQ(1, s1->useCount);
    // Only the timeline stream gets the loaded-movie mark; the actions stream keeps 0.
    EXPECT_EQ(1, s1->timeline->loadedMovieMark);
    EXPECT_EQ(0, s1->actions->loadedMovieMark);
    // Both streams start at the first tag, and so does the bytecode origin.
    EXPECT_EQ(0, qva_streamTell(s1->timeline));
    EXPECT_EQ(s1->timeline->baseOffset, s1->timeline->fileOrigin);
    EXPECT_EQ(s1->actions->baseOffset, s1->actions->fileOrigin);
    // A loaded movie's root sprite is character 0xC000 in its own slot, and it plays from that
    // slot's timeline.
    auto* root = static_cast<SpriteDefinition*>(qva_cacheGetCharacter(cache, 0xC000, 1, nullptr));
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(294, root->characterType);
    EXPECT_EQ(3u, root->frameCount);
    EXPECT_EQ(s1->timeline, root->stream);
    // The compressed movie reads its inflated body.
    MovieSlot* s2 = qva_cacheGetSlot(cache, 2);
    EXPECT_EQ(1u, s2->sourceKind);
    EXPECT_EQ(9u, qva_streamReadU16(s2->timeline) >> 6);  // SetBackgroundColor
    // Its size is the recorded file length; a plain movie's comes from its file.
    const uint32_t plainSize = static_cast<uint32_t>(swftest::buildMovie(threeFrames()).size());
    // The compressed header records the true length, so the size equals the plain file's.
    EXPECT_EQ(static_cast<int64_t>(plainSize), qva_cacheInflatedLength(cache, 2));
    EXPECT_EQ(plainSize - 8, s2->dataLength);
    // A plain movie has no inflated length, and an unloaded slot such as 200 has none either: -1.
    EXPECT_EQ(-1, qva_cacheInflatedLength(cache, 1));
    EXPECT_EQ(-1, qva_cacheInflatedLength(cache, 200));
    // Releasing frees the slot's table, so capacity is 0 and the URL is no longer found.
    qva_cacheReleaseSlot(cache, 1);
    EXPECT_EQ(0u, qva_cacheGetSlot(cache, 1)->capacity);
    EXPECT_EQ(0, qva_cacheFindSlot(cache, a.c_str(), "clip.swf"));
    // The lowest free slot, 1, is reused; the next load goes to 3 and grows the table to 5.
    EXPECT_EQ(1, qva_cacheLoadMovie(cache, a.c_str(), "again.swf"));
    EXPECT_EQ(3, qva_cacheLoadMovie(cache, a.c_str(), "third.swf"));
    EXPECT_EQ(5u, cache->slotCount);
    // Queued releases happen in order at the frame's end.
    EXPECT_EQ(1, qva_cacheQueueRelease(cache, 3));
    EXPECT_EQ(1, qva_cacheQueueRelease(cache, 1));
    EXPECT_NE(0u, qva_cacheGetSlot(cache, 3)->capacity);
    qva_cacheReleaseQueued(cache);
    EXPECT_EQ(0u, qva_cacheGetSlot(cache, 3)->capacity);
    EXPECT_EQ(0u, qva_cacheGetSlot(cache, 1)->capacity);
    EXPECT_EQ(0, cache->pendingCount);
    EXPECT_EQ(-3, qva_cacheLoadMovie(cache, "none.swf", "none"));
}

TEST_F(MovieTest, CharacterTablesAreSizedFromTheFileLength)
{
    Movie m = threeFrames();
    // Both files hold the same movie; only the FileLength in the header differs.
    std::string big = put("big.swf", swftest::buildMovie(m, MovieOptions{false, 180000u}));
    std::string small = put("small.swf", swftest::buildMovie(m, MovieOptions{false, 30000u}));
    EXPECT_EQ(1, qva_cacheLoadMovie(cache, big.c_str(), "big"));
    EXPECT_EQ(2, qva_cacheLoadMovie(cache, small.c_str(), "small"));
    // Capacity follows the header's FileLength, not the real file size: 180000 gives 180 and 30000
    // gives 50.
    EXPECT_EQ(180u, qva_cacheCharacterCapacity(cache, 1));
    EXPECT_EQ(50u, qva_cacheCharacterCapacity(cache, 2));
}

TEST_F(MovieTest, TheSlotCountStopsAt255)
{
    std::string a = put("a.swf", swftest::buildMovie(threeFrames()));
    int32_t last = 0;
    // 254 loads fill slots 1..254, each taking the next index.
    for (int i = 1; i < 255; ++i) {
        last = qva_cacheLoadMovie(cache, a.c_str(), "m");
        ASSERT_EQ(i, last);
    }
    EXPECT_EQ(255u, cache->slotCount);
    // A full table gives -11.
    EXPECT_EQ(-11, qva_cacheLoadMovie(cache, a.c_str(), "m"));  // never wraps onto slot 0
    qva_cacheReleaseSlot(cache, 100);
    // Freeing slot 100 lets the next load reuse it.
    EXPECT_EQ(100, qva_cacheLoadMovie(cache, a.c_str(), "m"));
}

TEST_F(MovieTest, ReplacingTheMainMovieKeepsItWhenTheNewOneFails)
{
    std::string a = put("a.swf", swftest::buildMovie(threeFrames()));
    EXPECT_EQ(1, qva_cacheLoadMovie(cache, a.c_str(), "one"));
    EXPECT_EQ(1, qva_cacheQueueRelease(cache, 1));
    // A failed replace keeps slot 0, its stream and the other slots as they were.
    EXPECT_EQ(-3, qva_cacheReplaceMain(cache, "none.swf", "none"));
    EXPECT_EQ(timeline, qva_cacheSlotStream(cache, 0));  // still the player's stream
    EXPECT_EQ(3u, cache->slotCount);
    // Found by URL: that slot becomes slot 0, every other slot is unloaded.
    EXPECT_EQ(0, qva_cacheReplaceMain(cache, a.c_str(), "one"));
    EXPECT_EQ(1u, cache->slotCount);
    // Replacing also drops the queued release of the old slot 1.
    EXPECT_EQ(0, cache->pendingCount);
    MovieSlot* s = qva_cacheGetSlot(cache, 0);
    EXPECT_STREQ("one", s->url);
    EXPECT_EQ(1, s->useCount);
    auto* root = static_cast<SpriteDefinition*>(qva_cacheGetCharacter(cache, 0xC000, 0, nullptr));
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(3u, root->frameCount);
}

}  // namespace

namespace {

// Every allocation of a load, a probe and a label scan made to fail in turn: each gives its
// error code, the slot stays free and nothing leaks (the fixture checks the heap at the end).
TEST_F(MovieTest, EveryAllocationFailureOfALoadLeavesNothingBehind)
{
    std::string a = put("a.swf", swftest::buildMovie(threeFrames()));
    // A FileLength of 20 claims far less than the body, so inflating needs doublings whose
    // allocations are failed in turn as well.
    std::string c = put("c.swf", swftest::buildMovie(threeFrames(), MovieOptions{true, 20u}));
    KnlAllocTest& t = engine->context->allocTest;
    for (const std::string* file : {&a, &c}) {
        bool succeeded = false;
        for (uint32_t n = 1; n < 200 && !succeeded; ++n) {
            // The nth allocation of this load is made to fail; count is reset so each pass counts
            // from the load's start.
            t.failNth = n;
            t.sticky = 1;
            t.count = 0;
            int32_t r = qva_cacheLoadMovie(cache, file->c_str(), "m");
            // Clearing failNth first lets the release below allocate normally.
            t.failNth = 0;
            if (r > 0) {
                succeeded = true;
                // Releasing the loaded slot frees it again, so slot 0 is the only one left loaded
                // afterwards.
                qva_cacheReleaseSlot(cache, static_cast<uint8_t>(r));
            } else {
                // A failed load returns one of -11, -1 or -3, and every slot after 0 must still be
                // free.
                EXPECT_TRUE(r == -11 || r == -1 || r == -3) << n << " " << r;
                for (uint32_t i = 1; i < cache->slotCount; ++i) {
                    EXPECT_EQ(0u, cache->slots[i].capacity);
                }
            }
        }
        // Each file must load once n passes its last allocation, before 200.
        EXPECT_TRUE(succeeded);
    }
}

}  // namespace
