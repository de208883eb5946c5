// Creation and teardown of the core state of the script runtime inside the engine
// context: record pools, operand stack, function table, global registers and the
// scope-record list.
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptExternal.h"
#include "qv_scriptPool.h"
#include "typed_list.h"

namespace {

// Root versions 6 and above set the engine's utf8 flag.
constexpr uint8_t kSwfVersionUtf8 = 6;
// Count given to scope records at teardown so that no release frees one meanwhile.
constexpr int32_t kScopeTeardownCount = 0x0FFFFFFF;

}  // namespace

// Returns 1 when every pool, the function table, the operand stack and the scope list exist, and 0
// otherwise. In the failure case qv_scriptCoreTeardown has already undone the partial state. The
// registers are set to undefined before anything can fail, so teardown never finds a stale
// register.
int qv_scriptCoreInit(ScriptEngineContext* engine, ScriptHeap heap, uint8_t rootVersion) {
    engine->heap = heap;
    engine->allocCtx = heap;
    engine->baseContext.swfVersion = rootVersion;
    engine->baseContext.eventId = kActionNoEvent;
    engine->currentContext = &engine->baseContext;
    engine->currentQueue = &engine->queue2;
    engine->utf8 = rootVersion >= kSwfVersionUtf8 ? 1 : 0;
    for (uint32_t i = 0; i < kScriptGlobalRegisters; ++i) engine->globalRegisters[i] = qv_scriptUndefined();
    engine->objectPool = qv_scriptPoolCreate(heap, sizeof(ScriptObject), kScriptObjectsPerChunk);
    engine->numberPool = qv_scriptPoolCreate(heap, sizeof(ScriptNumber), kScriptNumbersPerChunk);
    engine->functionPool = qv_scriptPoolCreate(heap, sizeof(ScriptFunction), kScriptFunctionsPerChunk);
    qv_scriptNoteRecordPools(engine);
    size_t tableBytes = kFunctionTableStart * sizeof(ScriptFunction*);
    engine->functionTable = static_cast<ScriptFunction**>(qv_knlMalloc(heap, static_cast<uint32_t>(tableBytes)));
    if (engine->functionTable) {
        std::memset(engine->functionTable, 0, tableBytes);
        engine->functionCapacity = kFunctionTableStart;
    }
    // A single check after all allocations: teardown tests each pool, the table and the scope list
    // before using them, so it can undo whatever part was made.
    if (!engine->objectPool || !engine->numberPool || !engine->functionPool || !engine->functionTable ||
        !Stack_Reserve(engine) || !typed_list_init(heap, &engine->scopeRecords)) {
        qv_scriptCoreTeardown(engine);
        return 0;
    }
    return 1;
}

// The order matters. Host callbacks, stack entries and registers give up their references while
// the pools still exist. Scope records are emptied before they are freed. Record objects are
// destroyed before their pools, and the pools are destroyed before being reported as null through
// qv_scriptNoteRecordPools.
void qv_scriptCoreTeardown(ScriptEngineContext* engine) {
    ScriptHeap heap = engine->allocCtx;
    // Host callbacks hold references on their objects and functions.
    qv_externalFreeCallbacks(engine);
    qv_knlFree(heap, engine->scratchBuffer);
    engine->scratchBuffer = nullptr;
    engine->scratchCapacity = 0;
    // Operand stack: each entry holds a reference.
    while (engine->stackCount) qv_scriptReleaseValue(engine, qv_scriptStackPop(engine));
    if (engine->stackNames) {
        // Names are freed across the whole capacity, not only the used count.
        for (uint32_t i = 0; i < engine->stackCapacity; ++i) qv_knlFree(heap, engine->stackNames[i]);
    }
    qv_knlFree(heap, engine->stackValues);
    qv_knlFree(heap, engine->stackNames);
    engine->stackValues = nullptr;
    engine->stackNames = nullptr;
    engine->stackCapacity = 0;
    for (uint32_t i = 0; i < kScriptGlobalRegisters; ++i) {
        if (engine->globalRegisters[i]) {
            qv_scriptClearRegister(engine, engine->globalRegisters, i, kScriptGlobalRegisters);
        }
    }
    // Scope records: pinned, emptied, then freed.
    if (engine->scopeRecords.sentinel) {
        TypedList* list = &engine->scopeRecords;
        for (uint32_t i = 0, n = typed_list_count(list); i < n; ++i) {
            ScopeRecord* s = static_cast<ScopeRecord*>(typed_list_getAt(list, static_cast<int32_t>(i)));
            // Pinning every record first means that values released while locals are cleared
            // cannot free a record the loops still reach by index.
            s->count = kScopeTeardownCount;
        }
        for (uint32_t i = 0, n = typed_list_count(list); i < n; ++i) {
            ScopeRecord* s = static_cast<ScopeRecord*>(typed_list_getAt(list, static_cast<int32_t>(i)));
            vhashtable_Clear(engine, &s->locals);
        }
        while (!typed_list_isEmpty(list)) {
            typed_list_seek(list, TYPED_LIST_HEAD, 0);
            qv_knlFree(heap, typed_list_remove(list));
        }
        typed_list_destroy(list);
    }
    // Record objects are destroyed only when all three pools exist.
    if (engine->objectPool && engine->numberPool && engine->functionPool) destroyScriptEngineObjects(engine);
    if (engine->objectPool) mem_poolDestroy(heap, engine->objectPool);
    if (engine->numberPool) mem_poolDestroy(heap, engine->numberPool);
    if (engine->functionPool) mem_poolDestroy(heap, engine->functionPool);
    engine->objectPool = nullptr;
    engine->numberPool = nullptr;
    engine->functionPool = nullptr;
    qv_scriptNoteRecordPools(engine);
    qv_knlFree(heap, engine->functionTable);
    engine->functionTable = nullptr;
    engine->functionCapacity = 0;
    engine->functionCount = 0;
}
