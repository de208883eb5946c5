// Shared fixture of the image decoder tests: an engine instance over the test host, with leak
// and heap checks after every test, and small helpers over the process's own zlib.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "test_host.h"

class ImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        engine = testhost_engineCreate(host, 8u << 20);
        ASSERT_NE(nullptr, engine);
    }
    void TearDown() override
    {
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    EngineHandle* heap() const { return engine->handle; }

    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
};

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// zlib stream of data at a level; strategy Z_FIXED forces fixed Huffman blocks.
inline Bytes deflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Random bytes with runs, so that every compressor level finds matches.
inline Bytes mixedData(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        uint32_t kind = rng() % 3;
        size_t len = 1 + rng() % 40;
        for (size_t i = 0; i < len && b.size() < n; ++i) {
            b.push_back(kind == 0 ? static_cast<uint8_t>(rng()) : (kind == 1 ? 'a' + i % 3 : b.empty() ? 7 : b[b.size() / 2]));
        }
    }
    return b;
}

} // namespace imgtest
