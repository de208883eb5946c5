// The PNG decoder's own inflater: output equal to zlib's input on random buffers at several
// levels, fed in small pieces through small rings; header checks and hand-made blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "images_fixture.h"
#include "qv_pngInflate.h"

namespace {

using imgtest::Bytes;

// LSB-first bit writer for hand-made DEFLATE data.
struct BitWriter {
    Bytes out;
    uint32_t bits = 0;
    void put(uint32_t value, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            if (bits % 8 == 0) {
                out.push_back(0);
            }
            out.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bits % 8));
            ++bits;
        }
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t value, uint32_t n)
    {
        for (uint32_t i = n; i > 0; --i) {
            put((value >> (i - 1)) & 1, 1);
        }
    }
};

class PngInflateTest : public ImagesTest {
protected:
    // Runs the inflater over z, handing it `piece` bytes at a time and draining the 36864-byte (window-sized)
    // output ring whenever it fills. Returns the last step result.
    int32_t run(const Bytes& z, size_t piece, Bytes& out, bool padTail = true)
    {
        PngInflater* f = qv_pngInflateCreate(heap(), nullptr, qv_ringCreate(heap(), 36864));
        EXPECT_NE(nullptr, f);
        if (f == nullptr) {
            return -99;
        }
        f->outputGiven = 0;   // freed with the inflater
        Bytes input = z;
        if (padTail) {
            // A lookup waits for a full table width; the checksum bytes normally supply them.
            input.insert(input.end(), 4, 0);
        }
        size_t pos = 0;
        int32_t r = 0;
        for (int guard = 0; guard < 10000000; ++guard) {
            r = qv_pngInflateStep(f);
            static uint8_t buf[36864];
            uint32_t n = f->output->count;
            qv_ringGetBytes(f->output, buf, n);
            out.insert(out.end(), buf, buf + n);
            if (r == QV_PNG_INFLATE_FINISHED || r == QV_PNG_INFLATE_ERROR) {
                break;
            }
            if (r == QV_PNG_INFLATE_NEED_INPUT) {
                if (pos >= input.size()) {
                    break;
                }
                size_t n2 = std::min(piece, input.size() - pos);
                n2 = std::min<size_t>(n2, qv_ringRoom(f->input));
                qv_ringPut(f->input, input.data() + pos, static_cast<uint32_t>(n2));
                pos += n2;
            }
        }
        qv_pngInflateDestroy(f);
        return r;
    }
};

TEST_F(PngInflateTest, OutputEqualsZlibAtEveryLevelAndPieceSize)
{
    struct Case {
        int level;
        int strategy;
        size_t size;
        size_t piece;
    };
    const Case cases[] = {
        {0, Z_DEFAULT_STRATEGY, 70000, 977}, {1, Z_DEFAULT_STRATEGY, 50000, 1},
        {9, Z_DEFAULT_STRATEGY, 60000, 13},  {6, Z_FIXED, 30000, 7},
        {9, Z_HUFFMAN_ONLY, 20000, 4096},    {9, Z_RLE, 20000, 3},
        {1, Z_DEFAULT_STRATEGY, 0, 1},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        Bytes data = imgtest::mixedData(c.size, seed++);
        Bytes z = imgtest::deflate(data, c.level, c.strategy);
        Bytes out;
        EXPECT_EQ(QV_PNG_INFLATE_FINISHED, run(z, c.piece, out)) << "level " << c.level;
        EXPECT_TRUE(out == data) << "level " << c.level << " strategy " << c.strategy;
    }
}

TEST_F(PngInflateTest, BlocksAfterASyncFlushStartMidByte)
{
    // A sync flush writes an empty stored block right after fixed-code data, at any bit.
    Bytes a = imgtest::mixedData(3000, 77), b = imgtest::mixedData(5000, 78);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_FIXED);
    Bytes out(20000);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    z.next_in = a.data();
    z.avail_in = static_cast<uInt>(a.size());
    deflate(&z, Z_SYNC_FLUSH);
    z.next_in = b.data();
    z.avail_in = static_cast<uInt>(b.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    Bytes got;
    EXPECT_EQ(QV_PNG_INFLATE_FINISHED, run(out, 5, got));
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_TRUE(got == both);
}

TEST_F(PngInflateTest, ZlibHeaderChecks)
{
    struct Case {
        uint8_t cmf, flg;
        int32_t expected;
    } cases[] = {
        {0x78, 0x9C, QV_PNG_INFLATE_FINISHED},
        {0x78, 0x9D, QV_PNG_INFLATE_ERROR},   // not divisible by 31
        {0x88, 0x1C, QV_PNG_INFLATE_ERROR},   // CINFO 8
        {0x79, 0x9C, QV_PNG_INFLATE_ERROR},   // method 9
    };
    for (const Case& c : cases) {
        Bytes z = imgtest::deflate(Bytes{1, 2, 3}, 6);
        z[0] = c.cmf;
        z[1] = c.flg;
        Bytes out;
        EXPECT_EQ(c.expected, run(z, 64, out)) << int(c.cmf) << " " << int(c.flg);
    }
}

TEST_F(PngInflateTest, HandMadeFixedBlocks)
{
    // 'A', then length 3 at distance 1: "AAAA"; end of block.
    BitWriter ok;
    ok.put(1, 1);
    ok.put(1, 2);
    ok.code(0x30 + 'A', 8);
    ok.code(1, 7);       // symbol 257: length 3
    ok.code(0, 5);       // distance code 0: 1
    ok.code(0, 7);       // 256
    Bytes z = {0x78, 0x9C};
    z.insert(z.end(), ok.out.begin(), ok.out.end());
    Bytes out;
    EXPECT_EQ(QV_PNG_INFLATE_FINISHED, run(z, 1, out));
    EXPECT_EQ(Bytes({'A', 'A', 'A', 'A'}), out);

    struct Bad {
        const char* name;
        uint32_t distanceCode;
        uint32_t btype;
    } bad[] = {{"distance code 30", 30, 1}, {"distance code 31", 31, 1}, {"block type 3", 0, 3}};
    for (const Bad& c : bad) {
        BitWriter w;
        w.put(1, 1);
        w.put(c.btype, 2);
        w.code(0x30 + 'A', 8);
        w.code(1, 7);
        w.code(c.distanceCode, 5);
        w.code(0, 7);
        Bytes zb = {0x78, 0x9C};
        zb.insert(zb.end(), w.out.begin(), w.out.end());
        Bytes o;
        EXPECT_EQ(QV_PNG_INFLATE_ERROR, run(zb, 3, o)) << c.name;
    }
}

TEST_F(PngInflateTest, StoredLengthMismatchAndRunawayRepeatsFail)
{
    Bytes stored = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 1, 2, 3, 4, 5};
    Bytes out;
    EXPECT_EQ(QV_PNG_INFLATE_FINISHED, run(stored, 2, out));
    EXPECT_EQ(Bytes({1, 2, 3, 4, 5}), out);
    stored[5] = 0xFB;   // NLEN no longer the complement
    out.clear();
    EXPECT_EQ(QV_PNG_INFLATE_ERROR, run(stored, 2, out));

    // Dynamic block whose code-length code is one 1-bit symbol 16 ... and 18: a repeat of 16
    // with no previous length.
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);    // HLIT 257
    w.put(0, 5);    // HDIST 1
    w.put(0, 4);    // HCLEN 4: symbols 16, 17, 18, 0
    w.put(1, 3);    // 16: length 1
    w.put(0, 3);
    w.put(1, 3);    // 18: length 1
    w.put(0, 3);
    w.code(0, 1);   // symbol 16 first: nothing to repeat
    w.put(0, 2);
    Bytes z = {0x78, 0x9C};
    z.insert(z.end(), w.out.begin(), w.out.end());
    out.clear();
    EXPECT_EQ(QV_PNG_INFLATE_ERROR, run(z, 1, out));
}

} // namespace
