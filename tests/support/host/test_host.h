// The test host: the porting-layer functions (qvwa_*) the engine kernel calls, over the
// process heap and stdio in a temporary folder. A TestHost record is the host context word;
// it counts calls and can be told to fail them. TestEngine builds the kernel records of an
// engine instance (handle, context, static heap, small-block heap) over a heap block, as the
// instance creation does, without a player.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qv_knl_object.h"

struct HostFontState;

// The system font of the test host: NanumGothic of the fonts-nanum package.
constexpr const char* TESTHOST_DEFAULT_FONT = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

struct TestHost {
    std::string root;               // temporary folder; every file path resolves under it
    bool ownsRoot = false;          // root was made for this host (removed with it)
    // File counters.
    uint32_t fileOpens = 0;
    uint32_t fileReads = 0;
    uint64_t fileBytesRead = 0;
    uint32_t fileSeeks = 0;
    uint32_t fileTells = 0;
    uint32_t fileWrites = 0;
    uint32_t fileCloses = 0;
    std::vector<std::string> openedPaths;          // as the engine gave them
    std::vector<std::pair<int64_t, uint32_t>> readLog;  // {position, count} of every read
    // File failures: -1 off; otherwise the calls after this many succeed fail.
    int32_t failOpenAfter = -1;
    int32_t failSeekAfter = -1;
    int32_t failReadAfter = -1;
    int32_t failTellAfter = -1;
    // Memory counters and failures.
    uint32_t mallocCalls = 0;
    uint32_t lastMallocSize = 0;
    uint32_t freeCalls = 0;
    int64_t grantOverride = -1;     // >= 0: the granted size reported (0 also returns null)
    int32_t failMallocAfter = -1;
    std::set<void*> liveBlocks;     // host blocks handed out and not yet freed
    // Device fonts (the shared device-font service): the font file is opened on the first font
    // call; with no file, or one that does not open, text measures 0 and draws nothing.
    std::string fontPath = TESTHOST_DEFAULT_FONT;
    HostFontState* font = nullptr;  // opened state, owned
    bool fontTried = false;
    int32_t fontCounter = 0;        // ids handed out by qvwa_fontSelect
};

// Makes a fresh folder for the host in the temporary folder (TMPDIR, else /tmp); removes it on
// destruction.
TestHost* testhost_create();
void testhost_destroy(TestHost* host);
// Absolute path of a file under the host's folder.
std::string testhost_path(const TestHost* host, const std::string& relative);
// Writes a file under the host's folder.
void testhost_writeFile(const TestHost* host, const std::string& relative,
                        const std::vector<uint8_t>& bytes);
std::vector<uint8_t> testhost_readFile(const TestHost* host, const std::string& relative);

struct TestEngine {
    TestHost* host;
    void* heapBlock;                // the instance's first block (the root region)
    uint32_t heapSize;
    EngineHandle* handle;
    EngineContext* context;
    uint64_t baselineBytes;         // allocTest.liveBytes right after creation
};

// The default heap of a test instance.
constexpr uint32_t TESTHOST_DEFAULT_HEAP = 1u << 20;

// Builds an instance over a heap block of heapSize bytes; small blocks sized as at creation
// (n = heapSize / 10: counts n/44, 5n/132, n/132) unless withSmallBlocks is false. Null when
// the heap is too small.
TestEngine* testhost_engineCreate(TestHost* host, uint32_t heapSize = TESTHOST_DEFAULT_HEAP,
                                  bool withSmallBlocks = true);
// Bytes allocated through qv_knlMalloc since creation and not freed.
uint64_t testhost_engineLeaked(const TestEngine* engine);
// Tears the instance down (regions back to the host) and frees the block.
void testhost_engineDestroy(TestEngine* engine);
