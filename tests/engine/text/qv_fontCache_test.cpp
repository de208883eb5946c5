// Text extent cache: hits spare the host, wider limits reuse a measurement that fitted whole,
// the newest entry makes room when the cache is full, keys tell the two text forms apart, and
// the host's fitted count never runs past the text.
#include "text_fixture.h"

namespace {

class CacheTest : public TextTest {
protected:
    int32_t select(int32_t size = 10, uint32_t style = 0, const char* face = "Arial")
    {
        int32_t id = 0;
        EXPECT_EQ(1, qv_fontSelect(context(), 0, size, style, face, static_cast<int32_t>(std::strlen(face)),
                                   QV_FONT_ENCODING_8BIT, &id));
        return id;
    }
    struct Result {
        int32_t rc, fitted, width, height;
    };
    Result measure(const void* text, int32_t length, int32_t limit, int32_t encoding = QV_FONT_ENCODING_8BIT)
    {
        Result r{};
        r.rc = qv_fontMeasureText(context(), 1, text, length, encoding, limit, &r.fitted, &r.width, &r.height);
        return r;
    }
};

TEST_F(CacheTest, WiderLimitReusesAWholeFitNarrowerAsksAgain)
{
    struct Step {
        int32_t limit;
        uint32_t hostCalls;   // total after the step
        int32_t fitted;
    };
    // Characters are 5 pixels wide at size 10.
    const Step steps[] = {
        {100, 1, 3},   // all three fit
        {200, 1, 3},   // wider, whole fit stored: a hit
        {200, 1, 3},
        {10, 2, 2},    // narrower: asked again (and the entry updated in place)
        {10, 2, 2},
        {12, 3, 2},    // wider, but the stored fit was partial: asked again
    };
    select();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.limit);
        Result r = measure("abc", 3, s.limit);
        EXPECT_EQ(1, r.rc);
        EXPECT_EQ(s.fitted, r.fitted);
        EXPECT_EQ(15, r.width);
        EXPECT_EQ(10, r.height);
        EXPECT_EQ(s.hostCalls, g_textFakeHost.measures);
    }
    EXPECT_EQ(1u, textCache->count);
}

TEST_F(CacheTest, ZeroLengthOrLimitGivesZerosWithoutTheHost)
{
    select();
    for (auto [length, limit] : {std::pair{0, 100}, std::pair{3, 0}, std::pair{-1, 50}, std::pair{3, -5}}) {
        Result r = measure("abc", length, limit);
        EXPECT_EQ(1, r.rc);
        EXPECT_EQ(0, r.fitted);
        EXPECT_EQ(0, r.width);
        EXPECT_EQ(0, r.height);
    }
    EXPECT_EQ(0u, g_textFakeHost.measures);
}

TEST_F(CacheTest, KeyHoldsFormStyleSizeAndFace)
{
    select(10, 0, "Arial");
    measure("ab", 2, 100);
    std::vector<uint16_t> w = wide("ab");
    measure(w.data(), 2, 100, QV_FONT_ENCODING_16BIT);   // same characters, 16-bit: new key
    EXPECT_EQ(2u, g_textFakeHost.measures);
    select(10, QV_FONT_STYLE_BOLD, "Arial");
    measure("ab", 2, 100);
    select(12, 0, "Arial");
    measure("ab", 2, 100);
    select(10, 0, "Arian");
    measure("ab", 2, 100);
    EXPECT_EQ(5u, g_textFakeHost.measures);
    select(10, 0, "Arial");
    measure("ab", 2, 100);
    measure(w.data(), 2, 100, QV_FONT_ENCODING_16BIT);
    EXPECT_EQ(5u, g_textFakeHost.measures);
    EXPECT_EQ(5u, textCache->count);
}

TEST_F(CacheTest, FullCacheReplacesTheNewestEntry)
{
    select();
    std::vector<std::string> texts;
    for (int i = 0; i < 21; ++i) {
        texts.push_back("t" + std::to_string(i));
        measure(texts.back().c_str(), static_cast<int32_t>(texts.back().size()), 100);
    }
    EXPECT_EQ(QV_FONT_CACHE_CAPACITY, textCache->count);
    EXPECT_EQ(21u, g_textFakeHost.measures);
    // The first 19 are still there; the 20th gave way to the 21st.
    for (int i = 0; i < 19; ++i) {
        measure(texts[i].c_str(), static_cast<int32_t>(texts[i].size()), 100);
    }
    measure(texts[20].c_str(), 3, 100);
    EXPECT_EQ(21u, g_textFakeHost.measures);
    measure(texts[19].c_str(), 3, 100);
    EXPECT_EQ(22u, g_textFakeHost.measures);
}

TEST_F(CacheTest, BitmapsAreKeptByKeyAndNeverDropped)
{
    select();
    // Two rows of two pixels, read from rows 6 bytes apart.
    const uint8_t rows[12] = {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE};
    EXPECT_EQ(1, qv_fontCacheStoreBitmap(heap(), textCache, "ab", 2, QV_FONT_ENCODING_8BIT, rows, 6, 2, 2));
    EXPECT_EQ(0, qv_fontCacheStoreBitmap(heap(), textCache, "ab", 2, QV_FONT_ENCODING_8BIT, rows, 3, 2, 2));
    measure("ab", 2, 100);   // a measurement joins the same entry
    EXPECT_EQ(1u, textCache->count);
    uint8_t out[8] = {};
    int32_t w = 0, h = 0;
    ASSERT_EQ(1, qv_fontCacheLookupBitmap(textCache, "ab", 2, QV_FONT_ENCODING_8BIT, out, 4, &w, &h));
    EXPECT_EQ(2, w);
    EXPECT_EQ(2, h);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), std::vector<uint8_t>(out, out + 8));
    select(11);
    EXPECT_EQ(0, qv_fontCacheLookupBitmap(textCache, "ab", 2, QV_FONT_ENCODING_8BIT, out, 4, &w, &h));

    // A cache whose every entry holds a bitmap stores no further measurement.
    for (int i = 1; i < QV_FONT_CACHE_CAPACITY; ++i) {
        std::string t = "b" + std::to_string(i);
        ASSERT_EQ(1, qv_fontCacheStoreBitmap(heap(), textCache, t.c_str(), static_cast<int32_t>(t.size()),
                                             QV_FONT_ENCODING_8BIT, rows, 6, 2, 2));
    }
    EXPECT_EQ(0, qv_fontCacheStoreBitmap(heap(), textCache, "zz", 2, QV_FONT_ENCODING_8BIT, rows, 6, 2, 2));
    uint32_t before = g_textFakeHost.measures;
    measure("new", 3, 100);
    measure("new", 3, 100);
    EXPECT_EQ(before + 2, g_textFakeHost.measures);
    EXPECT_EQ(QV_FONT_CACHE_CAPACITY, textCache->count);
}

TEST_F(CacheTest, HostFailuresArePassedOnAndNothingIsStored)
{
    int32_t id = 0;
    g_textFakeHost.failSelect = 1;
    EXPECT_EQ(-1, qv_fontSelect(context(), 0, 10, 0, "x", 1, QV_FONT_ENCODING_8BIT, &id));
    g_textFakeHost.failSelect = 0;
    select();
    g_textFakeHost.failMeasure = 1;
    EXPECT_EQ(-1, measure("abc", 3, 100).rc);
    EXPECT_EQ(0u, textCache->count);
    g_textFakeHost.failMeasure = 0;
    // Out of memory while storing: the measure still answers, the cache stays as it was.
    failAllocation(1);
    Result r = measure("abc", 3, 100);
    failAllocation(0);
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ(15, r.width);
    EXPECT_EQ(0u, textCache->count);
}

TEST_F(CacheTest, FittedCountStaysWithinTheText)
{
    // One-pixel characters: the host's count for a limit of 100 would be 100.
    g_textFakeHost.charWidth = 1;
    select();
    Result r = measure("abcdefghij", 4, 100);
    EXPECT_EQ(4, r.fitted);
    // A long 8-bit text is widened on the heap; its high bytes stay single units.
    std::string big(600, 'x');
    big[10] = static_cast<char>(0xB0);
    r = measure(big.c_str(), 600, 30000);
    EXPECT_EQ(600, r.fitted);
    EXPECT_EQ(600, r.width);
}

}  // namespace
