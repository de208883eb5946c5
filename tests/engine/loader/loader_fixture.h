// Shared fixture of the loader tests: an engine instance over the test host, with leak and
// heap checks at the end of every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "test_host.h"

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        engine = testhost_engineCreate(host, heapSize());
        ASSERT_NE(nullptr, engine);
    }
    void TearDown() override
    {
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    virtual uint32_t heapSize() const { return 8u << 20; }
    EngineHandle* heap() const { return engine->handle; }

    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
};
