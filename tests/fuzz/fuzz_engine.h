// One engine instance over the test host for the parser-level fuzz targets, made on first use
// and kept for the process; at exit it is torn down and the host's scratch folder removed, so
// that a replay run leaves nothing in the temporary folder. fuzz_engineCheck ends an input: what
// the input allocated from the engine heap must be back, and the heap whole; otherwise the run
// stops (a finding).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "test_host.h"

inline TestEngine* fuzz_engine()
{
    static TestEngine* engine = [] {
        constexpr uint32_t kHeapSize = 16u << 20;
        TestHost* host = testhost_create();
        TestEngine* e = testhost_engineCreate(host, kHeapSize);
        if (e == nullptr) {
            testhost_destroy(host);
            std::fprintf(stderr, "fuzz: no engine instance\n");
            std::abort();
        }
        return e;
    }();
    static const bool releasedAtExit = std::atexit([] {
        TestHost* host = engine->host;
        testhost_engineDestroy(engine);
        testhost_destroy(host);
        engine = nullptr;
    }) == 0;
    (void)releasedAtExit;
    return engine;
}

inline void fuzz_engineCheck(TestEngine* engine)
{
    uint64_t leaked = testhost_engineLeaked(engine);
    if (leaked != 0) {
        std::fprintf(stderr, "fuzz: %llu bytes of the engine heap leaked\n", static_cast<unsigned long long>(leaked));
        std::abort();
    }
    if (qv_knlHeapCheck(engine->handle) != QV_HEAP_OK) {
        std::fprintf(stderr, "fuzz: the engine heap is damaged\n");
        std::abort();
    }
}
