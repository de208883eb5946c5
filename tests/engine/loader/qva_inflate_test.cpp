// Inflate front over the real zlib: exact fit, one byte over, growth, corrupt and cut streams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "loader_fixture.h"
#include "qva_inflate.h"
#include "swf_writer.h"

namespace {

using swftest::Bytes;

Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>((i * 7 + i / 13) & 0xFF);
    }
    return b;
}

class InflateTest : public LoaderTest {
protected:
    InflateContext* create() { return qva_inflateCreate(heap(), qv_knlMalloc, qv_knlFree); }
};

TEST_F(InflateTest, ExactFitEndsAndOneByteOverAsksForMore)
{
    Bytes plain = pattern(1000);
    Bytes z = swftest::zlibCompress(plain);
    std::vector<uint8_t> out(1000);
    InflateContext* c = create();
    ASSERT_NE(nullptr, c);

    InflateJob job = {z.data(), static_cast<uint32_t>(z.size()), 0, out.data(), 1000, 0, 0};
    EXPECT_EQ(QVA_INFLATE_DONE, qva_inflateChunk(c, &job));
    EXPECT_EQ(1000u, job.produced);
    EXPECT_EQ(z.size(), job.consumed);
    EXPECT_EQ(plain, Bytes(out.begin(), out.end()));

    job = {z.data(), static_cast<uint32_t>(z.size()), 0, out.data(), 999, 0, 0};
    EXPECT_EQ(QVA_INFLATE_MORE, qva_inflateChunk(c, &job));
    EXPECT_EQ(999u, job.produced);
    EXPECT_EQ(0, qva_inflateTruncated(&job));  // the buffer is full: growing helps
    // The same stop with call state 2 is a failure and frees the kept stream.
    job.callState = 2;
    EXPECT_EQ(QVA_INFLATE_STOPPED, qva_inflateChunk(c, &job));
    EXPECT_EQ(nullptr, c->stream);
    qva_inflateDestroy(heap(), c);
}

TEST_F(InflateTest, ContinuesAKeptStreamWithTheNextInputBlock)
{
    Bytes plain = pattern(5000);
    Bytes z = swftest::zlibCompress(plain);
    std::vector<uint8_t> out(5000);
    InflateContext* c = create();
    uint32_t half = static_cast<uint32_t>(z.size() / 2);
    InflateJob job = {z.data(), half, 0, out.data(), 5000, 0, 0};
    EXPECT_EQ(QVA_INFLATE_MORE, qva_inflateChunk(c, &job));
    EXPECT_EQ(1, qva_inflateTruncated(&job));  // input ran out, room left
    job.input = z.data() + half;
    job.inputLength = static_cast<uint32_t>(z.size()) - half;
    job.callState = 1;
    EXPECT_EQ(QVA_INFLATE_DONE, qva_inflateChunk(c, &job));
    EXPECT_EQ(5000u, job.produced);
    EXPECT_EQ(plain, Bytes(out.begin(), out.end()));
    qva_inflateDestroy(heap(), c);
}

TEST_F(InflateTest, CorruptDataAndDestroyAfterAStop)
{
    Bytes z = swftest::zlibCompress(pattern(300));
    z[z.size() / 2] ^= 0xFF;
    z[2] ^= 0x55;
    std::vector<uint8_t> out(300);
    InflateContext* c = create();
    InflateJob job = {z.data(), static_cast<uint32_t>(z.size()), 0, out.data(), 300, 0, 0};
    EXPECT_EQ(QVA_INFLATE_CORRUPT, qva_inflateChunk(c, &job));
    Bytes bad = {0x78, 0x9C, 0xFF, 0xFF};
    job = {bad.data(), 4, 0, out.data(), 300, 0, 0};
    int32_t r = qva_inflateChunk(c, &job);
    EXPECT_TRUE(r == QVA_INFLATE_CORRUPT || r == QVA_INFLATE_MORE) << r;
    // A kept stream goes with the context (the leak check of the fixture proves it).
    Bytes good = swftest::zlibCompress(pattern(300));
    job = {good.data(), static_cast<uint32_t>(good.size()), 0, out.data(), 10, 0, 0};
    EXPECT_EQ(QVA_INFLATE_MORE, qva_inflateChunk(c, &job));
    qva_inflateDestroy(heap(), c);
}

TEST_F(InflateTest, GrowDoublesUntilTheBodyFitsAndStopsOnACutStream)
{
    Bytes plain = pattern(10000);
    Bytes z = swftest::zlibCompress(plain);
    uint8_t* out = nullptr;
    uint32_t length = 0;
    // Capacity 0 starts from the minimum and doubles: never a loop on 0.
    ASSERT_EQ(0, qva_inflateGrow(heap(), z.data(), static_cast<uint32_t>(z.size()), 0, "t", 1, &out, &length));
    EXPECT_EQ(10000u, length);
    EXPECT_EQ(0, std::memcmp(out, plain.data(), plain.size()));
    qv_knlFree(heap(), out);

    // A stream cut short fails as bad data at once instead of doubling until memory runs out.
    for (size_t cut : {z.size() - 1, z.size() / 2, size_t{2}, size_t{0}}) {
        EXPECT_EQ(-40, qva_inflateGrow(heap(), z.data(), static_cast<uint32_t>(cut), 16, "t", 1, &out, &length))
            << cut;
        EXPECT_EQ(nullptr, out);
    }
}

}  // namespace
