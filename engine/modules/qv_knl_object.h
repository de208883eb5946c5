// Kernel objects: the engine instance records that the kernel services resolve.
// Both records begin with a 32-bit kind tag (0 context, 1 handle). Kernel services that
// accept either resolve it with qv_knlGetContext. The engine allocator and most kernel
// forwards take the EngineHandle itself; every subsystem keeps the handle for that.
//
// Records owned by other subsystems (the player component, its operation table, the
// display frame, the text-extent cache, the HTTP client's records, the id maps) appear
// here only as pointers to incomplete types; their modules define them.
#pragma once

#include <cstdint>

#include "qv_porting.h"

struct EngineContext;
struct EngineHandle;
struct PlayerComponent;
struct DisplayFrame;
struct IndexedList;
struct SmallBlockHeap;
struct StaticMemRegion;
struct SoundIdMap;
struct TextCache;

enum : uint32_t {
    QV_KNL_KIND_CONTEXT = 0,
    QV_KNL_KIND_HANDLE = 1,
};

// What the host reports of its frame buffer (qvwa_disGetFrameInfo).
struct FrameInfo {
    int16_t x;
    int16_t y;
    int16_t w;
    int16_t h;
    int16_t pitch;          // bytes per row
    int16_t bitsPerPixel;   // 16 for RGB565
    uint16_t* pixels;       // RGB565 frame, required non-null
    uint8_t* alphaPlane;    // 8-bit plane of the same size, or null
    uint8_t flag;           // kept, not read by the engine
};

// Number of slots of the player component's operation table (slot 0 is never filled).
constexpr uint32_t QV_PLAYER_OPS_SLOTS = 20;
// One slot of the operation table; the player component casts each slot to its own type.
typedef void (*PlayerOpSlot)(void);
struct PlayerOps {
    PlayerOpSlot slot[QV_PLAYER_OPS_SLOTS];
};

// The allocator's purge step: evicts parsed definitions so that an allocation can be
// retried. Set by the player when it creates its resource cache; null when there is none.
typedef void (*KnlPurgeFn)(void* cache);

// Test support of the engine allocator (allocation-failure testing, as a test allocator
// does). All zero = off; engine code never sets it, tests do.
struct KnlAllocTest {
    uint32_t failNth;    // 0 off; the failNth-th allocation counted from arming fails
    uint32_t sticky;     // 1: once failing, every later allocation fails too
    uint32_t count;      // allocations counted since arming (reset it to re-arm)
    uint32_t failures;   // allocations refused by this hook
    uint64_t capBytes;   // 0 off; an allocation that would lift liveBytes above it fails
    uint64_t liveBytes;  // bytes currently charged to live allocations
    uint64_t peakBytes;  // highest liveBytes seen (benchmarks read it)
};

// What the host holds; one per instance.
struct EngineHandle {
    uint32_t kind;                 // always 1
    EngineContext* context;
    uint32_t reserved[2];          // set to 0 at creation, not otherwise used
    DisplayFrame* displayFrame;
    PlayerOps* operations;         // the player's functions are called through this
    uint32_t started;              // set to 1 by the player's start operation
    uint8_t swfVersion;
    uint16_t frameCount;
    uint32_t frameInterval;        // milliseconds
    PlayerComponent* player;       // null until created
    char* initText1;               // engine-heap copies of the qvwi_intialize texts
    char* initText2;
    PlayerOps opsTable;            // filled by the player component
    KnlPurgeFn cachePurge;         // the allocator's purge step (see above)
    void* cachePurgeArg;
};

// Engine instance state: one per instance.
struct EngineContext {
    uint32_t kind;                 // always 0
    QvHostContext hostContext;     // first argument of every porting-layer call
    EngineHandle* handle;
    uint32_t heapSize;
    int32_t volume;                // 0..100, starts at 100
    int32_t pan;                   // -100..100, starts at 0
    IndexedList* deferredEvents;
    IndexedList* timers;
    FrameInfo frameInfo;           // the last FrameInfo the host reported
    int16_t dirtyBox[4];
    void* httpSockets;             // the HTTP client's socket records
    void* httpRequests;            // the HTTP client's request list
    SoundIdMap* soundMap;          // null until first used
    SmallBlockHeap* smallBlocks;
    SoundIdMap* streamMap;         // null until first used
    TextCache* textCache;
    StaticMemRegion* staticHeap;   // the root region (the host block)
    uint32_t heapSize2;            // heap size again, beside the heap root
    KnlAllocTest allocTest;        // allocation-failure testing, off by default
};

// The EngineContext of a kernel object: null for null or an unknown kind, the record itself
// for kind 0, the handle's context for kind 1.
EngineContext* qv_knlGetContext(const void* object);
// The host context word of a kernel object, or 0.
QvHostContext qv_knlGetHostContext(const void* object);
