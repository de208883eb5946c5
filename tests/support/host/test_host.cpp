// Test host: porting layer over stdio and the process heap, with counters and failure
// switches in the host record.
#include "test_host.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "device_font_core.h"
#include "qv_font.h"
#include "qv_knl_memory.h"
#include "qv_porting.h"
#include "qv_static_memory.h"

namespace {

// A plain cast with no check: every porting call trusts that the context is the TestHost given to
// the engine.
TestHost* hostOf(QvHostContext host)
{
    return static_cast<TestHost*>(host);
}

// A call counter that trips after `after` successful calls (-1: never).
bool trips(int32_t& after)
{
    // A negative count never trips, so the matching operation always goes to the real library.
    if (after < 0) {
        return false;
    }
    // At zero the counter stays at zero, so once it trips, this call and every later one fail. For
    // example, after = 2 lets two calls through (2→1, 1→0), and the third call and all later ones
    // fail.
    if (after == 0) {
        return true;
    }
    --after;
    return false;
}

}  // namespace

TestHost* testhost_create()
{
    // The host is heap-allocated and is freed only by testhost_destroy.
    TestHost* host = new TestHost;
    std::error_code ec;
    // The error_code overload is used so a missing temp directory does not throw; the code falls
    // back to /tmp instead.
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        base = "/tmp";
    }
    std::string pattern = (base / "swfhost-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in pattern's buffer, so dir points into pattern and is
    // copied into root before pattern goes away.
    const char* dir = mkdtemp(pattern.data());
    host->ownsRoot = dir != nullptr;
    // If the directory could not be created, the shared base directory becomes the root, and
    // ownsRoot stays false so destroy will not delete it.
    host->root = dir != nullptr ? dir : base.string();
    return host;
}

void testhost_destroy(TestHost* host)
{
    if (host == nullptr) {
        return;
    }
    std::error_code ec;
    // Only a directory this host created is removed, along with everything tests wrote into it.
    if (host->ownsRoot) {
        std::filesystem::remove_all(host->root, ec);
    }
    // Frees every block the engine got from qvwa_knlMalloc and never returned through
    // qvwa_knlFree.
    for (void* b : host->liveBlocks) {
        std::free(b);
    }
    if (host->font != nullptr) {
        DeviceFontClose(host->font);
        delete host->font;
    }
    delete host;
}

std::string testhost_path(const TestHost* host, const std::string& relative)
{
    // An absolute path is still put under root: "/a/b" becomes root + "/a/b", not the real /a/b.
    if (!relative.empty() && relative[0] == '/') {
        return host->root + relative;
    }
    return host->root + "/" + relative;
}

void testhost_writeFile(const TestHost* host, const std::string& relative,
                        const std::vector<uint8_t>& bytes)
{
    std::filesystem::path p = testhost_path(host, relative);
    // Missing parent directories are created first, so a test can write "dir/sub/file" directly.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> testhost_readFile(const TestHost* host, const std::string& relative)
{
    std::ifstream in(testhost_path(host, relative), std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- porting layer ----

void* qvwa_knlMalloc(QvHostContext hostContext, uint32_t size, uint32_t* granted)
{
    TestHost* host = hostOf(hostContext);
    host->mallocCalls++;
    host->lastMallocSize = size;
    uint32_t grant = size;
    // A non-negative override replaces the granted size, so a test can hand the engine a different
    // amount than it asked for and check that it uses the value reported through granted.
    if (host->grantOverride >= 0) {
        grant = static_cast<uint32_t>(host->grantOverride);
    }
    // The counters above are updated first, so failed calls are counted too. A zero-size request,
    // a zero override or a tripped counter all return null with granted set to 0.
    if (size == 0 || grant == 0 || trips(host->failMallocAfter)) {
        if (granted != nullptr) {
            *granted = 0;
        }
        return nullptr;
    }
    void* block = std::malloc(grant);
    if (block == nullptr) {
        if (granted != nullptr) {
            *granted = 0;
        }
        return nullptr;
    }
    // Each live block is tracked so testhost_destroy can free leftovers and tests can count
    // outstanding allocations.
    host->liveBlocks.insert(block);
    if (granted != nullptr) {
        *granted = grant;
    }
    return block;
}

void qvwa_knlFree(QvHostContext hostContext, void* block)
{
    TestHost* host = hostOf(hostContext);
    // Freeing null is ignored and not counted in freeCalls.
    if (block == nullptr) {
        return;
    }
    host->freeCalls++;
    host->liveBlocks.erase(block);
    std::free(block);
}

QvHostFile qvwa_fileOpen(QvHostContext hostContext, const char* path, uint32_t mode)
{
    TestHost* host = hostOf(hostContext);
    host->fileOpens++;
    // Each open attempt is logged, including failed ones; a null path is logged as an empty
    // string.
    host->openedPaths.push_back(path != nullptr ? path : "");
    // The mode indexes this table directly, so the range check below is what keeps the index
    // inside its six entries.
    static const char* const kModes[] = {nullptr, "rb", "wb", "r+b", "w+b", "w+b"};
    if (path == nullptr || mode < QVWA_FILE_READ || mode > QVWA_FILE_CREATE2 ||
        trips(host->failOpenAfter)) {
        return nullptr;
    }
    // Paths are resolved under the host root, so the engine's files stay in the test's directory.
    return std::fopen(testhost_path(host, path).c_str(), kModes[mode]);
}

int32_t qvwa_fileClose(QvHostContext hostContext, QvHostFile file)
{
    hostOf(hostContext)->fileCloses++;
    return std::fclose(static_cast<FILE*>(file));
}

int32_t qvwa_fileSeek(QvHostContext hostContext, QvHostFile file, int32_t offset, int32_t origin)
{
    TestHost* host = hostOf(hostContext);
    host->fileSeeks++;
    if (trips(host->failSeekAfter)) {
        return -1;
    }
    // Any origin other than current or end is treated as from the start.
    int whence = origin == QVWA_SEEK_CUR ? SEEK_CUR : (origin == QVWA_SEEK_END ? SEEK_END : SEEK_SET);
    return std::fseek(static_cast<FILE*>(file), offset, whence) == 0 ? 0 : -1;
}

int32_t qvwa_fileTell(QvHostContext hostContext, QvHostFile file)
{
    TestHost* host = hostOf(hostContext);
    host->fileTells++;
    if (trips(host->failTellAfter)) {
        return -1;
    }
    // The long from ftell is narrowed to 32 bits, which is the width of the porting interface's
    // offsets.
    return static_cast<int32_t>(std::ftell(static_cast<FILE*>(file)));
}

int32_t qvwa_fileRead(QvHostContext hostContext, QvHostFile file, void* buffer, uint32_t count)
{
    TestHost* host = hostOf(hostContext);
    host->fileReads++;
    FILE* f = static_cast<FILE*>(file);
    // The position and the requested count are logged before the failure check, so tripped reads
    // still appear in readLog.
    host->readLog.emplace_back(std::ftell(f), count);
    if (trips(host->failReadAfter)) {
        return 0;
    }
    // A short or tripped read returns fewer bytes, which the engine sees the same way as end of
    // file; fileBytesRead counts only bytes actually read.
    size_t n = std::fread(buffer, 1, count, f);
    host->fileBytesRead += n;
    return static_cast<int32_t>(n);
}

int32_t qvwa_fileWrite(QvHostContext hostContext, QvHostFile file, const void* buffer, uint32_t count)
{
    hostOf(hostContext)->fileWrites++;
    return static_cast<int32_t>(std::fwrite(buffer, 1, count, static_cast<FILE*>(file)));
}

int32_t qvwa_fileRemove(QvHostContext hostContext, const char* path)
{
    if (path == nullptr) {
        return 0;
    }
    // A null path answers 0; otherwise std::remove's result is passed through, where 0 means the
    // file was removed.
    return std::remove(testhost_path(hostOf(hostContext), path).c_str());
}

// ---- device fonts ----

namespace {

// The host's font state, opened on first use; null when the host has no font.
HostFontState* fontOf(QvHostContext hostContext)
{
    TestHost* host = hostOf(hostContext);
    if (host == nullptr) {
        return nullptr;
    }
    // The font is opened at most once: after a failed open, or with an empty fontPath, every later
    // call gets null, and changing fontPath afterwards has no effect.
    if (!host->fontTried) {
        host->fontTried = true;
        auto* state = new HostFontState{};
        // The state is kept only when the open succeeds; otherwise it is deleted here.
        if (!host->fontPath.empty() && DeviceFontOpen(state, host->fontPath.c_str())) {
            host->font = state;
        } else {
            delete state;
        }
    }
    return host->font;
}

}  // namespace

int32_t qvwa_fontSelect(QvHostContext hostContext, const char*, int16_t size, uint32_t style, uint32_t, uint32_t,
                        uint32_t)
{
    TestHost* host = hostOf(hostContext);
    if (host == nullptr) {
        return -1;
    }
    // Without a font the size and style are dropped, but an id is still handed out.
    if (HostFontState* font = fontOf(hostContext)) {
        DeviceFontSelect(font, size, style);
    }
    // Ids come from a counter on the host, so each select gets a new id whether or not a font
    // exists.
    return ++host->fontCounter;
}

// Ids hold no resources, so there is nothing to release.
void qvwa_fontRelease(QvHostContext, int32_t) {}

int32_t qvwa_fontMeasureText(QvHostContext hostContext, const char*, const uint16_t* text, int32_t count, int32_t,
                             int16_t limit, uint16_t* fit, uint16_t* width, uint16_t* lineHeight)
{
    // With no font, a zeroed local state is measured instead, so DeviceFontMeasure still fills
    // fit, width and line height.
    HostFontState none{};
    HostFontState* font = fontOf(hostContext);
    DeviceFontMeasure(font != nullptr ? font : &none, text, count, limit, fit, width, lineHeight);
    return 1;
}

// As on the console: the engine's values stay as it set them.
void qvwa_fontGetMetrics(QvHostContext, int32_t*, int32_t*) {}

int32_t qvwa_fontDrawText(QvHostContext hostContext, const TextDrawRecord* record)
{
    HostFontState* font = fontOf(hostContext);
    // Without a font, nothing is drawn and success is reported.
    return font != nullptr ? DeviceFontDrawRecord(font, record) : 1;
}

// ---- test instance ----

TestEngine* testhost_engineCreate(TestHost* host, uint32_t heapSize, bool withSmallBlocks)
{
    constexpr uint32_t kSmallShare = 10;
    constexpr uint32_t kDiv1 = 44;
    constexpr uint32_t kMul2 = 5;
    constexpr uint32_t kDiv23 = 132;
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
    // with 16-byte alignment, 1000 bytes becomes 1008.
    void* block = std::aligned_alloc(alignof(std::max_align_t),
                                     (heapSize + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                         alignof(std::max_align_t));
    if (block == nullptr) {
        return nullptr;
    }
    // Only the requested heapSize bytes are cleared, and only those bytes are handed to the static
    // heap.
    std::memset(block, 0, heapSize);
    if (qv_staticMemInit(block, heapSize, host) == 0) {
        std::free(block);
        return nullptr;
    }
    // qv_staticMemInit lays out its region at the start of the block, so the block is used as the
    // root region.
    StaticMemRegion* root = static_cast<StaticMemRegion*>(block);
    auto* handle = static_cast<EngineHandle*>(qv_staticMemAlloc(root, sizeof(EngineHandle)));
    auto* context = static_cast<EngineContext*>(qv_staticMemAlloc(root, sizeof(EngineContext)));
    if (handle == nullptr || context == nullptr) {
        std::free(block);
        return nullptr;
    }
    std::memset(handle, 0, sizeof *handle);
    std::memset(context, 0, sizeof *context);
    // The handle and context point to each other and carry their kind tags, and the context holds
    // the host record the porting calls are given.
    handle->kind = QV_KNL_KIND_HANDLE;
    handle->context = context;
    context->kind = QV_KNL_KIND_CONTEXT;
    context->handle = handle;
    context->hostContext = host;
    context->heapSize = heapSize;
    context->heapSize2 = heapSize;
    context->staticHeap = root;
    context->volume = 100;
    if (withSmallBlocks) {
        // n is a tenth of the heap, and the three counts are n/44, 5n/132 and n/132. For example,
        // a heapSize of 1,320,000 gives n = 132,000 and counts of 3000, 5000 and 1000.
        uint32_t n = heapSize / kSmallShare;
        context->smallBlocks = qv_knlSmallBlockInit(context, QV_SMALL_BLOCK_SIZE1, QV_SMALL_BLOCK_SIZE2,
                                                    QV_SMALL_BLOCK_SIZE3, n / kDiv1, kMul2 * n / kDiv23,
                                                    n / kDiv23);
        if (context->smallBlocks == nullptr) {
            std::free(block);
            return nullptr;
        }
    }
    // The live-byte count is captured after setup, so testhost_engineLeaked reports only what
    // later code allocated and did not free.
    TestEngine* engine = new TestEngine{host, block, heapSize, handle, context, context->allocTest.liveBytes};
    return engine;
}

uint64_t testhost_engineLeaked(const TestEngine* engine)
{
    // The result is the live bytes above the baseline, so 0 means everything allocated since
    // creation was freed.
    return engine->context->allocTest.liveBytes - engine->baselineBytes;
}

void testhost_engineDestroy(TestEngine* engine)
{
    if (engine == nullptr) {
        return;
    }
    // The root is read before the context is freed, because the context is not usable afterwards.
    StaticMemRegion* root = engine->context->staticHeap;
    // The small blocks are released first because they hang off the context; then the context and
    // handle go back to the static heap before the region itself is released.
    qv_knlSmallBlockRelease(engine->context);
    qv_staticMemFree(root, engine->context);
    qv_staticMemFree(root, engine->handle);
    qv_staticMemRelease(root);
    // The heap block is freed last, since every structure above lives inside it.
    std::free(engine->heapBlock);
    delete engine;
}
