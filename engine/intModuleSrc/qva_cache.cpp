// Resource cache: character tables, lazily parsed definitions, handles, labels, exports,
// fonts, init actions and the purge. Movie slots are loaded in qva_cacheMovie.cpp.
#include "qva_cache.h"

#include <cstring>

#include "basic_types.h"
#include "qv_assert.h"
#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "qv_scriptProcess.h"
#include "qva_actorsPool.h"
#include "qva_parser.h"
#include "typed_list.h"

namespace {

// Module name passed with the line number to QV_ASSERT.
constexpr const char* kModule = "intModuleSrc/qva_cache";
constexpr uint32_t kRoundMask = 3;
constexpr uint32_t kMaxHandle = 0xFFFF;
// Nesting bound of definitions parsed on demand while another one is parsed.
constexpr uint8_t kMaxParseDepth = 8;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. Record and handle data sizes go through
// this.
uint32_t round4(uint32_t n)
{
    return (n + kRoundMask) & ~kRoundMask;
}

// Bounds-checked slot access; an index at or past slotCount gives null rather than an out-of-range
// slot.
MovieSlot* slotAt(ResourceCache* cache, uint32_t slot)
{
    if (cache == nullptr || slot >= cache->slotCount || cache->slots == nullptr) {
        return nullptr;
    }
    return &cache->slots[slot];
}

// Run-time ids run from QVA_ID_RUNTIME_FIRST up to, but not including, QVA_ID_INVALID_FIRST. They
// live in the slot's dynamic table, not its character table.
bool isRuntimeId(uint32_t id)
{
    return id >= QVA_ID_RUNTIME_FIRST && id < QVA_ID_INVALID_FIRST;
}

// Grows a CharacterEntry table to at least `needed` entries, `step` at a time.
bool growTable(EngineHandle* heap, CharacterEntry** table, uint32_t* capacity, uint32_t step, uint32_t needed)
{
    // A step of 0 would never reach the needed size.
    if (step == 0) {
        return false;
    }
    // Growing in 64 bits keeps the sum and the byte count from wrapping. Capacity 100, step 100,
    // needed 250 gives 300.
    uint64_t newCapacity = *capacity;
    while (newCapacity < needed) {
        newCapacity += step;
    }
    uint64_t bytes = newCapacity * sizeof(CharacterEntry);
    if (bytes > 0xFFFFFFF0u) {
        return false;
    }
    auto* grown = static_cast<CharacterEntry*>(qv_knlMalloc(heap, static_cast<uint32_t>(bytes)));
    if (grown == nullptr) {
        return false;
    }
    // The grown table is zeroed so new entries start unloaded, and the old entries are copied over
    // its front. Only after the copy is the old table freed.
    std::memset(grown, 0, static_cast<size_t>(bytes));
    if (*table != nullptr && *capacity > 0) {
        std::memcpy(grown, *table, *capacity * sizeof(CharacterEntry));
    }
    qv_knlFree(heap, *table);
    *table = grown;
    *capacity = static_cast<uint32_t>(newCapacity);
    return true;
}

// The entry of an id in a slot; null for ids without an entry. With grow, tables are grown to
// hold the id (null when they cannot grow).
CharacterEntry* entryFor(ResourceCache* cache, uint32_t slotIndex, uint32_t id, bool grow)
{
    // File ids are 1-based, so id 1 is characters[0], and the table grows only when the id is past
    // its capacity. Ids that are neither file nor run-time ids (none, root, invalid) have no
    // entry.
    MovieSlot* slot = slotAt(cache, slotIndex);
    if (slot == nullptr || slot->capacity == 0) {
        return nullptr;
    }
    if (qva_cacheIsFileId(id) != 0) {
        if (id > slot->capacity) {
            if (!grow || !growTable(cache->heap, &slot->characters, &slot->capacity, slot->growthStep, id)) {
                return nullptr;
            }
        }
        return &slot->characters[id - 1];
    }
    if (isRuntimeId(id)) {
        uint32_t index = id - QVA_ID_RUNTIME_FIRST;
        if (index >= slot->dynamicCapacity) {
            uint32_t capacity = slot->dynamicCapacity;
            // A 32-bit copy of the capacity is grown because dynamicCapacity is 16 bits; the
            // result is narrowed back only after success.
            if (!grow || !growTable(cache->heap, &slot->dynamic, &capacity, QVA_CACHE_DYNAMIC_STEP, index + 1)) {
                return nullptr;
            }
            slot->dynamicCapacity = static_cast<uint16_t>(capacity);
        }
        return &slot->dynamic[index];
    }
    return nullptr;
}

// The definition data starts right after its header; qva_cacheDefinitionHeader steps back the same
// way.
void* dataOf(DefinitionHeader* header)
{
    return header == nullptr ? nullptr : header + 1;
}

void writeU16(void* data, uint32_t offset, uint16_t v)
{
    std::memcpy(static_cast<uint8_t*>(data) + offset, &v, sizeof v);
}

void writeU32(void* data, uint32_t offset, uint32_t v)
{
    std::memcpy(static_cast<uint8_t*>(data) + offset, &v, sizeof v);
}

// Label list and state of a sprite id (or the root for 0xC000).
bool labelsFor(ResourceCache* cache, uint16_t id, uint8_t slotIndex, FrameLabelList*** list, uint8_t** state)
{
    // The root id selects the slot's own root label list. Any other id uses its entry's list
    // without growing the table, so an unknown id fails.
    MovieSlot* slot = slotAt(cache, slotIndex);
    if (slot == nullptr || id == QVA_ID_NONE) {
        return false;
    }
    if (id == QVA_ID_ROOT) {
        *list = &slot->rootLabels;
        *state = &slot->rootLabelState;
        return true;
    }
    CharacterEntry* e = entryFor(cache, slotIndex, id, false);
    if (e == nullptr) {
        return false;
    }
    *list = &e->labels;
    *state = &e->labelState;
    return true;
}

// Searches blocks in list order and entries in block order; the first entry with the id wins.
ExportEntry* findExportEntryById(MovieSlot* slot, uint16_t id)
{
    for (ExportBlock* b = slot->firstExport; b != nullptr; b = b->next) {
        for (ExportEntry* e = b->first; e != nullptr; e = e->next) {
            if (e->id == id) {
                return e;
            }
        }
    }
    return nullptr;
}

// Two null URLs count as equal and one null does not. Otherwise the comparison ignores case.
bool sameUrl(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return basic_types_strEqualNoCase(a, b) != 0;
}

bool isShape(uint16_t type)
{
    return type == QVA_CHAR_SHAPE || type == QVA_CHAR_SHAPE2 || type == QVA_CHAR_SHAPE3 || type == QVA_CHAR_SHAPE4;
}

bool isFont(uint16_t type)
{
    return type == QVA_CHAR_FONT || type == QVA_CHAR_FONT2 || type == QVA_CHAR_FONT3;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records shared with the definition readers
// ---------------------------------------------------------------------------------------------

int32_t qva_cacheIsFileId(uint32_t id)
{
    // File ids are 1 through QVA_ID_ROOT - 1; 0, the root and run-time ids are excluded.
    return id >= 1 && id < QVA_ID_ROOT ? 1 : 0;
}

DefinitionHeader* qva_cacheDefinitionHeader(void* data)
{
    return data == nullptr ? nullptr : static_cast<DefinitionHeader*>(data) - 1;
}

void qva_cacheFreeRecord(ResourceCache* cache, DefinitionHeader* header)
{
    if (header == nullptr) {
        return;
    }
    // The character type sits in the record's first two bytes. A sprite record owns a stream,
    // which is closed before the block is freed, but only when the record is large enough to hold
    // a SpriteDefinition.
    uint16_t type = 0;
    std::memcpy(&type, dataOf(header), sizeof type);
    if (type == QVA_CHAR_SPRITE && header->totalSize >= sizeof(DefinitionHeader) + sizeof(SpriteDefinition)) {
        auto* sprite = static_cast<SpriteDefinition*>(dataOf(header));
        qva_streamClose(sprite->stream);
        sprite->stream = nullptr;
    }
    qv_knlFree(cache->heap, header);
}

void qva_cacheFreeLabelList(ResourceCache* cache, FrameLabelList* list)
{
    if (list == nullptr) {
        return;
    }
    // Frees every node, then the list itself.
    FrameLabelNode* node = list->first;
    while (node != nullptr) {
        FrameLabelNode* next = node->next;
        qv_knlFree(cache->heap, node);
        node = next;
    }
    qv_knlFree(cache->heap, list);
}

// ---------------------------------------------------------------------------------------------
// Lifetime
// ---------------------------------------------------------------------------------------------

ResourceCache* qva_cacheCreate(EngineHandle* heap, ByteStream* timeline, const char* path, uint32_t kind,
                               uint8_t version, uint32_t fileLength, uint32_t unused, uint32_t inMemory,
                               const void* source, uint32_t sourceLength)
{
    (void)unused;
    // Builds a cache with one movie slot. The slot's actions stream is opened over the same bytes
    // as its timeline where possible. Every failure frees what was made and returns null.
    auto* cache = static_cast<ResourceCache*>(qv_knlMalloc(heap, sizeof(ResourceCache)));
    if (cache == nullptr) {
        return nullptr;
    }
    std::memset(cache, 0, sizeof *cache);
    cache->heap = heap;
    // The handle table's size and growth step come from the file length, with QVA_CACHE_MIN_TABLE
    // as the floor.
    uint32_t handleStep = static_cast<uint16_t>(fileLength / QVA_CACHE_BYTES_PER_ENTRY);
    if (handleStep < QVA_CACHE_MIN_TABLE) {
        handleStep = QVA_CACHE_MIN_TABLE;
    }
    cache->handleCapacity = static_cast<uint16_t>(handleStep);
    cache->handleStep = static_cast<uint16_t>(handleStep);
    cache->handles = static_cast<void**>(qv_knlMalloc(heap, handleStep * sizeof(void*)));
    cache->slots = static_cast<MovieSlot*>(qv_knlMalloc(heap, sizeof(MovieSlot)));
    // Handle numbers are positions in this pool plus one; qva_cacheAllocHandle and
    // qva_cacheFreeHandle take and return them.
    cache->handleNumbers = mem_poolCreate(heap, 4, QVA_CACHE_HANDLE_POOL_COUNT);
    if (cache->handles == nullptr || cache->slots == nullptr || cache->handleNumbers == nullptr) {
        qva_cacheDestroy(cache);
        return nullptr;
    }
    std::memset(cache->handles, 0, handleStep * sizeof(void*));
    std::memset(cache->slots, 0, sizeof(MovieSlot));
    cache->slotCount = 1;
    MovieSlot* slot = &cache->slots[0];
    uint32_t tableStep = static_cast<uint16_t>(fileLength / QVA_CACHE_BYTES_PER_ENTRY_MAIN);
    if (tableStep < QVA_CACHE_MIN_TABLE) {
        tableStep = QVA_CACHE_MIN_TABLE;
    }
    slot->characters = static_cast<CharacterEntry*>(qv_knlMalloc(heap, tableStep * sizeof(CharacterEntry)));
    size_t pathLength = path != nullptr ? std::strlen(path) : 0;
    slot->path = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(pathLength + 1)));
    // The table and path are freed and nulled here, so qva_cacheDestroy, which unloads every
    // counted slot, is not handed pointers already freed.
    if (slot->characters == nullptr || slot->path == nullptr) {
        qv_knlFree(heap, slot->characters);
        qv_knlFree(heap, slot->path);
        slot->characters = nullptr;
        slot->path = nullptr;
        qva_cacheDestroy(cache);
        return nullptr;
    }
    std::memset(slot->characters, 0, tableStep * sizeof(CharacterEntry));
    if (pathLength > 0) {
        std::memcpy(slot->path, path, pathLength);
    }
    slot->path[pathLength] = '\0';
    // The action stream reads the same bytes as the timeline: a memory timeline (an inflated
    // compressed movie, or a movie given in memory) is shared, so bytecode offsets agree.
    if (timeline != nullptr && timeline->backendType == QVA_STREAM_BACKEND_MEMORY && timeline->backend != nullptr) {
        auto* mem = static_cast<MemStream*>(timeline->backend);
        slot->actions = qva_streamOpenMemory(heap, mem->data, mem->size, 0);
        slot->dataLength = mem->size;
    } else if (inMemory != 0) {
        slot->actions = qva_streamOpenMemory(heap, static_cast<uint8_t*>(const_cast<void*>(source)), sourceLength, 0);
        slot->dataLength = sourceLength;
    } else {
        // Otherwise the file is opened again for the actions stream, and its length is taken from
        // the file record.
        slot->actions = qva_streamOpenFile(heap, path, 0);
        slot->dataLength = slot->actions != nullptr && slot->actions->backend != nullptr
                               ? static_cast<FileRecord*>(slot->actions->backend)->fileSize
                               : 0;
    }
    if (slot->actions == nullptr) {
        qv_knlFree(heap, slot->characters);
        qv_knlFree(heap, slot->path);
        slot->characters = nullptr;
        slot->path = nullptr;
        qva_cacheDestroy(cache);
        return nullptr;
    }
    // sourceKind is 1 for an in-memory movie, 0 for a file.
    slot->sourceKind = inMemory != 0 ? 1 : 0;
    slot->timeline = timeline;
    slot->useCount = 1;
    slot->kind = kind;
    slot->version = version;
    slot->fileLength = fileLength;
    // The initial capacity doubles as the growth step for later growTable calls on this slot.
    slot->capacity = tableStep;
    slot->growthStep = tableStep;
    slot->frameRate = 1;
    return cache;
}

// Unloads each slot, then frees the pending-release block, every live handle block, the handle
// number pool and the arrays. A null cache is ignored.
void qva_cacheDestroy(ResourceCache* cache)
{
    if (cache == nullptr) {
        return;
    }
    EngineHandle* heap = cache->heap;
    for (uint32_t i = 0; i < cache->slotCount && cache->slots != nullptr; ++i) {
        qva_cacheUnloadSlot(cache, &cache->slots[i]);
    }
    qv_knlFree(heap, cache->pendingRelease);
    if (cache->handles != nullptr) {
        // Handle numbers are 1-based, so handle h lives at handles[h - 1].
        for (uint32_t h = 1; h <= cache->handleCapacity; ++h) {
            if (cache->handles[h - 1] != nullptr) {
                qv_knlFree(heap, cache->handles[h - 1]);
            }
        }
    }
    if (cache->handleNumbers != nullptr) {
        mem_poolDestroy(heap, cache->handleNumbers);
    }
    qv_knlFree(heap, cache->slots);
    qv_knlFree(heap, cache->handles);
    qv_knlFree(heap, cache);
}

// ---------------------------------------------------------------------------------------------
// Actors
// ---------------------------------------------------------------------------------------------

Actor* qva_cacheNewActor(ResourceCache* cache)
{
    // Actors are zeroed on allocation and counted in liveActors; qva_cacheFreeActor decrements the
    // count.
    if (cache == nullptr) {
        return nullptr;
    }
    auto* actor = static_cast<Actor*>(qv_knlMalloc(cache->heap, sizeof(Actor)));
    if (actor == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void*>(actor), 0, sizeof(Actor));
    ++cache->liveActors;
    return actor;
}

// Before freeing, clears any drag on the actor and detaches its waiting action contexts. For a
// button, it also moves removed sprites that hang from it up to its parent. The live count is
// never taken below 0.
void qva_cacheFreeActor(ResourceCache* cache, Actor* actor)
{
    if (cache == nullptr || actor == nullptr) {
        return;
    }
    // The pool is reached through the parser; without one, the drag and button steps are skipped.
    ActorsPool* pool = cache->parser != nullptr ? cache->parser->pool : nullptr;
    if (pool != nullptr && pool->dragActor == actor) {
        pool->dragActor = nullptr;
        pool->dragging = 0;
    }
    // Action contexts still waiting for the actor learn that it is gone: the run loop skips them.
    TypedListNode* sentinel = actor->actionContexts.sentinel;
    if (sentinel != nullptr) {
        for (TypedListNode* n = sentinel->next; n != nullptr && n != sentinel; n = n->next) {
            qv_scriptDetachContext(static_cast<ActionContext*>(n->data));
        }
    }
    // A button is freed at once while the sprites of its states wait on the removed list until
    // the frame's scripts ran; their queued events walk up from them, so they hang from the
    // button's parent instead.
    if (pool != nullptr && (actor->characterType == QVA_CHAR_BUTTON || actor->characterType == QVA_CHAR_BUTTON2)) {
        for (Actor* r = pool->removedFirst; r != nullptr; r = r->removedNext) {
            if (r->parent == actor) {
                r->parent = actor->parent;
            }
        }
    }
    if (actor->actionContexts.sentinel != nullptr) {
        typed_list_destroy(&actor->actionContexts);
    }
    qv_knlFree(cache->heap, actor);
    if (cache->liveActors > 0) {
        --cache->liveActors;
    }
}

// ---------------------------------------------------------------------------------------------
// Definitions
// ---------------------------------------------------------------------------------------------

void* qva_cacheNewDefinition(ResourceCache* cache, uint16_t id, uint8_t slot, uint16_t characterType,
                             uint32_t dataSize, uint32_t tagOffset)
{
    // Allocates a record for an id and hangs it on the id's entry, growing the tables when needed.
    // Any record already there is freed. Returns the data area or null.
    if (id >= QVA_ID_INVALID_FIRST) {
        QV_ASSERT(kModule, __LINE__);
        return nullptr;
    }
    // Guarantees that the header plus the data rounded up to 4 still fits in 32 bits.
    if (dataSize > 0xFFFFFFFFu - sizeof(DefinitionHeader) - kRoundMask) {
        return nullptr;
    }
    CharacterEntry* entry = entryFor(cache, slot, id, true);
    if (entry == nullptr) {
        return nullptr;
    }
    // A dataSize of 10 gives a record of sizeof(DefinitionHeader) + 12 bytes.
    uint32_t total = static_cast<uint32_t>(sizeof(DefinitionHeader)) + round4(dataSize);
    auto* header = static_cast<DefinitionHeader*>(qv_knlMalloc(cache->heap, total));
    if (header == nullptr) {
        return nullptr;
    }
    // The allocation may have purged: take the entry again (tables do not move in a purge,
    // but a record it held may be gone).
    entry = entryFor(cache, slot, id, false);
    if (entry == nullptr) {
        qv_knlFree(cache->heap, header);
        return nullptr;
    }
    // Only the header is zeroed; the data area is left for the caller to fill.
    std::memset(header, 0, sizeof *header);
    header->id = id;
    // Run-time records start with a nonzero mark. The purge only walks file-id tables and skips
    // nonzero marks.
    header->keepMark = isRuntimeId(id) ? 1 : 0;
    header->slot = slot;
    header->totalSize = total;
    if (entry->loaded != nullptr) {
        qva_cacheFreeRecord(cache, entry->loaded);
    }
    entry->loaded = header;
    entry->tagOffset = tagOffset;
    entry->characterType = characterType;
    return dataOf(header);
}

// Records a character's type and tag offset without parsing it, so qva_cacheGetCharacter can parse
// it on first use. Returns 1 on success, QVA_ERR_DATA for a non-file id, QVA_ERR_MEMORY when the
// table cannot grow, or 0 for a bad offset or slot.
int32_t qva_cacheRegisterCharacter(ResourceCache* cache, uint16_t id, uint8_t slot, uint16_t characterType,
                                   uint32_t tagOffset)
{
    if (tagOffset >= QVA_CACHE_MAX_TAG_OFFSET) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    if (qva_cacheIsFileId(id) == 0) {
        return QVA_ERR_DATA;
    }
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr || s->capacity == 0) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    CharacterEntry* entry = entryFor(cache, slot, id, true);
    if (entry == nullptr) {
        return QVA_ERR_MEMORY;
    }
    // A record loaded earlier is dropped, so the next lookup parses from the new offset.
    if (entry->loaded != nullptr) {
        qva_cacheFreeRecord(cache, entry->loaded);
        entry->loaded = nullptr;
    }
    entry->characterType = characterType;
    entry->tagOffset = tagOffset;
    return 1;
}

// Decides how a definition tag met in the stream is handled. Returns 1 when the id already has a
// record and the tag is skipped. Returns 0 when the caller must parse it now. Otherwise it returns
// qva_cacheRegisterCharacter's result after skipping the tag.
int32_t qva_cacheDeferDefinition(ParseContext* context, ByteStream* stream, uint16_t id, uint16_t characterType,
                                 uint32_t tagLength, uint32_t tagOffset)
{
    if (context == nullptr) {
        return QVA_ERR_OTHER;
    }
    // Ids read from a file are 1..0xBFFF; run-time ids only come from the import binding.
    if (qva_cacheIsFileId(id) == 0 && !(isRuntimeId(id) && context->importBinding != 0)) {
        return QVA_ERR_DATA;
    }
    ResourceCache* cache = context->cache;
    uint8_t slot = context->currentSlot;
    // The skip covers the tag past its first two bytes; a tag shorter than 2 skips nothing.
    int32_t rest = tagLength >= 2 ? static_cast<int32_t>(tagLength - 2) : 0;
    CharacterEntry* entry = entryFor(cache, slot, id, false);
    if (entry != nullptr && entry->loaded != nullptr) {
        qva_streamSeek(stream, rest, QVWA_SEEK_CUR);
        return 1;
    }
    // A definition bound from an imported movie is parsed now, whatever the mode (a seek may
    // meet the import): its tag lies in the imported data, which a parse on first use would
    // look for in the slot's own.
    if ((qva_parserParseMode(context) & QVA_PARSE_MODE_MASK) == QVA_PARSE_NORMAL ||
        context->importBinding != 0) {
        return 0;
    }
    qva_streamSeek(stream, rest, QVWA_SEEK_CUR);
    return qva_cacheRegisterCharacter(cache, id, slot, characterType, tagOffset);
}

// Unlike qva_cacheIsDefined, a character that is only registered and not yet parsed does not count
// as loaded.
int32_t qva_cacheIsLoaded(ResourceCache* cache, uint16_t id, uint8_t slot)
{
    if (qva_cacheIsFileId(id) == 0) {
        return 0;
    }
    CharacterEntry* e = entryFor(cache, slot, id, false);
    return e != nullptr && e->loaded != nullptr ? 1 : 0;
}

int32_t qva_cacheIsDefined(ResourceCache* cache, uint16_t id, uint8_t slot)
{
    if (qva_cacheIsFileId(id) == 0) {
        return 0;
    }
    CharacterEntry* e = entryFor(cache, slot, id, false);
    return e != nullptr && (e->loaded != nullptr || e->characterType != 0) ? 1 : 0;
}

uint32_t qva_cacheCharacterCapacity(ResourceCache* cache, uint8_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    return s == nullptr ? 0 : s->capacity;
}

// Returns a character's record, parsing it from its tag offset on a miss. During the parse the
// context's slot and parse flag are switched, and the stream's position is saved. All three, and
// the depth count, are restored before the result is checked, so a failed parse leaves the
// caller's stream where it was.
void* qva_cacheGetCharacter(ResourceCache* cache, uint16_t id, uint8_t slot, ParseContext* context)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return nullptr;
    }
    if (id == QVA_ID_NONE || id >= QVA_ID_INVALID_FIRST) {
        return nullptr;
    }
    if (id == QVA_ID_ROOT) {
        // The root id has no table entry; it maps to the slot's root sprite.
        return s->rootSprite;  // slot 0 as made by qva_cacheCreate has none
    }
    CharacterEntry* entry = entryFor(cache, slot, id, false);
    if (entry == nullptr) {
        return nullptr;
    }
    if (entry->loaded != nullptr) {
        return dataOf(entry->loaded);
    }
    // Never parse an entry no tag registered (its offset 0 would name some other tag), nor
    // run-time entries, nor past the nesting bound of on-demand parses.
    if (isRuntimeId(id) || entry->characterType == 0 || context == nullptr || s->timeline == nullptr ||
        context->parseDepth >= kMaxParseDepth) {
        return nullptr;
    }
    ByteStream* stream = s->timeline;
    uint8_t oldSlot = context->currentSlot;
    uint8_t oldParseNow = context->parseNow;
    int32_t position = qva_streamTell(stream);
    context->currentSlot = slot;
    ++context->parseDepth;
    qva_streamSeek(stream, static_cast<int32_t>(entry->tagOffset), QVWA_SEEK_SET);
    context->parseNow = 1;
    int32_t r = qva_parserParseTag(context, stream);
    context->currentSlot = oldSlot;
    context->parseNow = oldParseNow;
    --context->parseDepth;
    qva_streamSeek(stream, position, QVWA_SEEK_SET);
    if (r < 1) {
        return nullptr;
    }
    entry = entryFor(cache, slot, id, false);  // the parse may have grown the table
    if (entry == nullptr || entry->loaded == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return nullptr;
    }
    // Attachments live on the entry, not in the record. They are written into each freshly parsed
    // button or font record, provided the record is large enough to hold the fields.
    void* data = dataOf(entry->loaded);
    uint32_t dataSize = entry->loaded->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader));
    uint16_t type = 0;
    std::memcpy(&type, data, sizeof type);
    // A button gets attachment A in its colour-transform field and B in its sound field; a font
    // gets A in its info field.
    if ((type == QVA_CHAR_BUTTON || type == QVA_CHAR_BUTTON2) && dataSize >= QVA_BUTTON_SOUND_FIELD + 2) {
        writeU16(data, QVA_BUTTON_CXFORM_FIELD, entry->attachmentA);
        writeU16(data, QVA_BUTTON_SOUND_FIELD, entry->attachmentB);
    } else if (type == QVA_CHAR_FONT && dataSize >= QVA_FONT_INFO_FIELD + 4) {
        writeU32(data, QVA_FONT_INFO_FIELD, entry->attachmentA);
    }
    return data;
}

// Ids that are none or at or above QVA_ID_ROOT, which includes run-time ids, report a sprite type
// without any lookup.
uint16_t qva_cacheCharacterType(ResourceCache* cache, uint16_t id, uint8_t slot)
{
    if (id == QVA_ID_NONE || id >= QVA_ID_ROOT) {
        return QVA_CHAR_SPRITE;
    }
    CharacterEntry* e = entryFor(cache, slot, id, false);
    if (e == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    return e->characterType;
}

// A record marked QVA_KEEP_FOR_GOOD keeps that mark; any other mark is replaced with flag. Only
// loaded file-id records can be pinned.
int32_t qva_cachePinCharacter(ResourceCache* cache, uint16_t id, uint8_t slot, uint16_t flag)
{
    if (id == QVA_ID_NONE) {
        return 0;
    }
    CharacterEntry* e = qva_cacheIsFileId(id) != 0 ? entryFor(cache, slot, id, false) : nullptr;
    if (e == nullptr || e->loaded == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    if (e->loaded->keepMark != QVA_KEEP_FOR_GOOD) {
        e->loaded->keepMark = flag;
    }
    return 1;
}

// which nonzero sets attachment A, and 0 sets B; qva_cacheGetCharacter copies both into parsed
// records.
void qva_cacheSetAttachment(ResourceCache* cache, uint16_t id, uint8_t slot, uint16_t handle, int32_t which)
{
    CharacterEntry* e = qva_cacheIsFileId(id) != 0 ? entryFor(cache, slot, id, false) : nullptr;
    if (e == nullptr) {
        if (id != QVA_ID_NONE) {
            QV_ASSERT(kModule, __LINE__);
        }
        return;
    }
    if (which != 0) {
        e->attachmentA = handle;
    } else {
        e->attachmentB = handle;
    }
}

uint16_t qva_cacheGetAttachment(ResourceCache* cache, uint16_t id, uint8_t slot, int32_t which)
{
    CharacterEntry* e = qva_cacheIsFileId(id) != 0 ? entryFor(cache, slot, id, false) : nullptr;
    if (e == nullptr) {
        if (id != QVA_ID_NONE) {
            QV_ASSERT(kModule, __LINE__);
        }
        return 0;
    }
    return which != 0 ? e->attachmentA : e->attachmentB;
}

// Returns the first run-time id whose dynamic entry holds no record. When every entry is full, it
// returns the id just past the table, which a grown entryFor creates. With 16 full entries that is
// QVA_ID_RUNTIME_FIRST + 16.
uint16_t qva_cacheFreeRuntimeId(ResourceCache* cache, uint8_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr || s->dynamic == nullptr) {
        return QVA_ID_RUNTIME_FIRST;
    }
    for (uint32_t i = 0; i < s->dynamicCapacity; ++i) {
        if (s->dynamic[i].loaded == nullptr) {
            return static_cast<uint16_t>(QVA_ID_RUNTIME_FIRST + i);
        }
    }
    return static_cast<uint16_t>(QVA_ID_RUNTIME_FIRST + s->dynamicCapacity);
}

// ---------------------------------------------------------------------------------------------
// Frame labels
// ---------------------------------------------------------------------------------------------

uint8_t qva_cacheLabelState(ResourceCache* cache, uint16_t id, uint8_t slot)
{
    FrameLabelList** list = nullptr;
    uint8_t* state = nullptr;
    if (!labelsFor(cache, id, slot, &list, &state)) {
        return QVA_LABELS_EMPTY;
    }
    return *state;
}

// Labels count as complete only if at least one was added; otherwise the state goes back to empty.
void qva_cacheCompleteLabels(ResourceCache* cache, uint16_t id, uint8_t slot)
{
    FrameLabelList** list = nullptr;
    uint8_t* state = nullptr;
    if (labelsFor(cache, id, slot, &list, &state)) {
        *state = *list != nullptr ? QVA_LABELS_COMPLETE : QVA_LABELS_EMPTY;
    }
}

// Appends a label to an id's list and marks the list as building. Returns 0, without taking the
// node, when the id has no list or the name is already present.
int32_t qva_cacheAddLabel(ResourceCache* cache, uint16_t id, uint8_t slot, FrameLabelNode* node)
{
    FrameLabelList** list = nullptr;
    uint8_t* state = nullptr;
    if (node == nullptr || !labelsFor(cache, id, slot, &list, &state)) {
        return 0;
    }
    node->next = nullptr;
    // Adding after completion is reported but still goes ahead, and the state falls back to
    // building.
    if (*state >= QVA_LABELS_COMPLETE) {
        QV_ASSERT(kModule, __LINE__);
    }
    if (*list == nullptr) {
        auto* l = static_cast<FrameLabelList*>(qv_knlMalloc(cache->heap, sizeof(FrameLabelList)));
        if (l == nullptr) {
            return 0;
        }
        l->count = 1;
        l->first = node;
        l->last = node;
        *list = l;
        *state = QVA_LABELS_BUILDING;
        return 1;
    }
    // Names are compared ignoring case, so a repeated label is refused and the first one keeps its
    // frame.
    const char* text = qva_cacheLabelText(node);
    for (FrameLabelNode* n = (*list)->first; n != nullptr; n = n->next) {
        if (basic_types_strEqualNoCase(qva_cacheLabelText(n), text) != 0) {
            return 0;
        }
    }
    (*list)->last->next = node;
    (*list)->last = node;
    ++(*list)->count;
    *state = QVA_LABELS_BUILDING;
    return 1;
}

// Answers only once the list is complete. Returns the frame of the first label matching name,
// ignoring case, or -1.
int32_t qva_cacheFindLabel(ResourceCache* cache, uint16_t id, uint8_t slot, const char* name)
{
    FrameLabelList** list = nullptr;
    uint8_t* state = nullptr;
    if (name == nullptr || !labelsFor(cache, id, slot, &list, &state) || *state != QVA_LABELS_COMPLETE ||
        *list == nullptr) {
        return -1;
    }
    for (FrameLabelNode* n = (*list)->first; n != nullptr; n = n->next) {
        if (basic_types_strEqualNoCase(qva_cacheLabelText(n), name) != 0) {
            return static_cast<int32_t>(n->frame);
        }
    }
    return -1;
}

// The label text is stored right after the node with one byte for its terminator. Zeroing the node
// keeps the text terminated until it is written.
FrameLabelNode* qva_cacheNewLabelNode(ResourceCache* cache, uint32_t textLength)
{
    if (cache == nullptr || textLength > 0xFFFFFF00u - sizeof(FrameLabelNode)) {
        return nullptr;
    }
    uint32_t size = static_cast<uint32_t>(sizeof(FrameLabelNode)) + textLength + 1;
    auto* node = static_cast<FrameLabelNode*>(qv_knlMalloc(cache->heap, size));
    if (node != nullptr) {
        std::memset(node, 0, size);
    }
    return node;
}

char* qva_cacheLabelText(FrameLabelNode* node)
{
    return reinterpret_cast<char*>(node + 1);
}

// ---------------------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------------------

uint16_t qva_cacheAllocHandle(ResourceCache* cache, uint32_t size)
{
    // Returns 0 on any failure, and each failure after the pool allocation gives the pool element
    // back.
    if (cache == nullptr || size > 0xFFFFFFF0u - sizeof(HandleHeader)) {
        return 0;
    }
    void* element = mem_poolAlloc(cache->handleNumbers);
    if (element == nullptr) {
        return 0;
    }
    // The pool element's index plus one is the handle number, so 0 is never handed out.
    uint32_t number = static_cast<uint32_t>(mem_poolIndexOf(cache->handleNumbers, element)) + 1;
    // Number 0x10000 would wrap to 0; a number still in the table would alias a live handle.
    if (number > kMaxHandle || (number <= cache->handleCapacity && cache->handles[number - 1] != nullptr)) {
        mem_poolFree(cache->handleNumbers, element);
        return 0;
    }
    // The table grows in handleStep increments but never past 0xFFFF entries, the largest 16-bit
    // handle.
    if (number > cache->handleCapacity) {
        uint32_t capacity = cache->handleCapacity;
        while (capacity < number) {
            capacity += cache->handleStep;
        }
        if (capacity > kMaxHandle) {
            capacity = kMaxHandle;
        }
        auto** grown = static_cast<void**>(qv_knlMalloc(cache->heap, capacity * sizeof(void*)));
        if (grown == nullptr) {
            mem_poolFree(cache->handleNumbers, element);
            return 0;
        }
        std::memset(grown, 0, capacity * sizeof(void*));
        std::memcpy(grown, cache->handles, cache->handleCapacity * sizeof(void*));
        qv_knlFree(cache->heap, cache->handles);
        cache->handles = grown;
        cache->handleCapacity = static_cast<uint16_t>(capacity);
    }
    // The size is rounded up to 4 and stored in the block, so qva_cacheHandleSize reports the
    // rounded size.
    uint32_t dataSize = round4(size);
    uint32_t total = static_cast<uint32_t>(sizeof(HandleHeader)) + dataSize;
    auto* block = static_cast<HandleHeader*>(qv_knlMalloc(cache->heap, total));
    if (block == nullptr) {
        mem_poolFree(cache->handleNumbers, element);
        return 0;
    }
    std::memset(block, 0, total);
    block->number = static_cast<uint16_t>(number);
    block->minusOne = -1;
    block->size = dataSize;
    cache->handles[number - 1] = block;
    return static_cast<uint16_t>(number);
}

// Returns the handle's number to the pool so it can be reused, then frees the block and clears its
// table slot. A handle that is 0, out of range or already free is reported and ignored.
void qva_cacheFreeHandle(ResourceCache* cache, uint16_t handle)
{
    if (cache == nullptr || handle == 0 || handle > cache->handleCapacity || cache->handles[handle - 1] == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return;
    }
    auto* block = static_cast<HandleHeader*>(cache->handles[handle - 1]);
    void* element = mem_poolAt(cache->handleNumbers, static_cast<uint16_t>(handle - 1));
    if (element != nullptr) {
        mem_poolFree(cache->handleNumbers, element);
    }
    block->number = 0;
    block->minusOne = 0;
    qv_knlFree(cache->heap, block);
    cache->handles[handle - 1] = nullptr;
}

uint32_t qva_cacheHandleSize(ResourceCache* cache, uint16_t handle)
{
    if (cache == nullptr || handle == 0 || handle > cache->handleCapacity) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    auto* block = static_cast<HandleHeader*>(cache->handles[handle - 1]);
    return block == nullptr ? 0 : block->size;
}

// The data area follows the block header. A free handle in range gives null without an assertion.
void* qva_cacheHandleData(ResourceCache* cache, uint16_t handle)
{
    if (cache == nullptr || handle == 0 || handle > cache->handleCapacity) {
        QV_ASSERT(kModule, __LINE__);
        return nullptr;
    }
    auto* block = static_cast<HandleHeader*>(cache->handles[handle - 1]);
    return block == nullptr ? nullptr : block + 1;
}

// ---------------------------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------------------------

MovieSlot* qva_cacheGetSlot(ResourceCache* cache, uint32_t slot)
{
    return slotAt(cache, slot);
}

ByteStream* qva_cacheSlotStream(ResourceCache* cache, uint32_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return nullptr;
    }
    return s->timeline;
}

uint8_t qva_cacheSlotVersion(ResourceCache* cache, uint32_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    return s->version;
}

const char* qva_cacheSlotPath(ResourceCache* cache, uint32_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return nullptr;
    }
    return s->path;
}

int32_t qva_cacheSetJpegTables(ResourceCache* cache, uint8_t slot, uint16_t handle, uint16_t length)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    s->jpegTables = handle;
    s->jpegTablesLength = length;
    return 1;
}

int32_t qva_cacheGetJpegTables(ResourceCache* cache, uint8_t slot, uint16_t* handle, uint16_t* length)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr || handle == nullptr || length == nullptr) {
        return 0;
    }
    *handle = s->jpegTables;
    *length = s->jpegTablesLength;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Exports, fonts, init actions
// ---------------------------------------------------------------------------------------------

char* qva_cacheExportEntryName(ExportEntry* entry)
{
    // The export name is stored right after its entry.
    return reinterpret_cast<char*>(entry + 1);
}

// Returns the id of the first export whose name matches, ignoring case, in block order; 0 when
// none matches.
uint16_t qva_cacheFindExport(ResourceCache* cache, const char* name, uint8_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr || name == nullptr) {
        return 0;
    }
    for (ExportBlock* b = s->firstExport; b != nullptr; b = b->next) {
        for (ExportEntry* e = b->first; e != nullptr; e = e->next) {
            if (basic_types_strEqualNoCase(qva_cacheExportEntryName(e), name) != 0) {
                return e->id;
            }
        }
    }
    return 0;
}

const char* qva_cacheExportName(ResourceCache* cache, uint16_t id, uint8_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr) {
        return nullptr;
    }
    ExportEntry* e = findExportEntryById(s, id);
    return e == nullptr ? nullptr : qva_cacheExportEntryName(e);
}

void qva_cacheAppendExportEntry(ResourceCache* cache, ExportBlock* block, ExportEntry* entry)
{
    (void)cache;
    if (block == nullptr || entry == nullptr) {
        return;
    }
    entry->next = nullptr;
    if (block->last == nullptr) {
        block->first = entry;
    } else {
        block->last->next = entry;
    }
    block->last = entry;
}

// Takes ownership of block. When a block of the same kind and URL already exists, only entries
// whose ids are not exported yet move into it, and the new block is freed with the rest. Otherwise
// block is appended to the slot's list.
void qva_cacheAddExportBlock(ResourceCache* cache, ExportBlock* block, uint8_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr || block == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        qva_cacheFreeExportBlocks(cache, block);
        return;
    }
    block->next = nullptr;
    for (ExportBlock* b = s->firstExport; b != nullptr; b = b->next) {
        if (b->kind == block->kind && sameUrl(b->url, block->url)) {
            ExportEntry* e = block->first;
            block->first = nullptr;
            block->last = nullptr;
            while (e != nullptr) {
                ExportEntry* next = e->next;
                // The lookup covers every block, so an entry moved in just before is already found
                // here.
                if (findExportEntryById(s, e->id) == nullptr) {
                    qva_cacheAppendExportEntry(cache, b, e);
                } else {
                    qva_cacheAppendExportEntry(cache, block, e);
                }
                e = next;
            }
            qva_cacheFreeExportBlocks(cache, block);
            return;
        }
    }
    if (s->lastExport == nullptr) {
        s->firstExport = block;
    } else {
        s->lastExport->next = block;
    }
    s->lastExport = block;
}

// Frees each block in the chain with its entries, stream, buffer and URL.
void qva_cacheFreeExportBlocks(ResourceCache* cache, ExportBlock* first)
{
    while (first != nullptr) {
        ExportBlock* next = first->next;
        ExportEntry* e = first->first;
        while (e != nullptr) {
            ExportEntry* n = e->next;
            qv_knlFree(cache->heap, e);
            e = n;
        }
        qva_streamClose(first->stream);
        qv_knlFree(cache->heap, first->buffer);
        qv_knlFree(cache->heap, first->url);
        qv_knlFree(cache->heap, first);
        first = next;
    }
}

// Adds a font to the slot's searchable list; only entries typed QVA_CHAR_FONT2 or QVA_CHAR_FONT3
// qualify. Returns 1, 0 for other ids, or QVA_ERR_MEMORY.
int32_t qva_cacheAddFont(ResourceCache* cache, uint16_t id, uint8_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr) {
        return 0;
    }
    CharacterEntry* e = entryFor(cache, slot, id, false);
    if (e == nullptr || (e->characterType != QVA_CHAR_FONT2 && e->characterType != QVA_CHAR_FONT3)) {
        return 0;
    }
    auto* node = static_cast<FontListNode*>(qv_knlMalloc(cache->heap, sizeof(FontListNode)));
    if (node == nullptr) {
        return QVA_ERR_MEMORY;
    }
    node->fontId = id;
    // Fonts are pushed on the front, so the most recently added font is matched first.
    node->next = s->fonts;
    s->fonts = node;
    return 1;
}

// Returns the id of the first listed font whose name matches, ignoring case, or 0. A font not yet
// parsed is parsed here through the cache's parser, and fonts that cannot be read are skipped.
uint16_t qva_cacheFindFontByName(ResourceCache* cache, const char* name, uint8_t slot)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr || name == nullptr) {
        return 0;
    }
    for (FontListNode* n = s->fonts; n != nullptr; n = n->next) {
        uint16_t type = qva_cacheCharacterType(cache, n->fontId, slot);
        if (type != QVA_CHAR_FONT2 && type != QVA_CHAR_FONT3) {
            continue;
        }
        void* data = qva_cacheGetCharacter(cache, n->fontId, slot, cache->parser);
        DefinitionHeader* h = qva_cacheDefinitionHeader(data);
        if (h == nullptr) {
            continue;
        }
        // The font name lives in the record's FontInfoBlock; every offset is checked against
        // the record before it is followed.
        uint32_t size = h->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader));
        uint32_t infoOffset = 0;
        if (size < QVA_FONT_INFO_FIELD + 4) {
            continue;
        }
        std::memcpy(&infoOffset, static_cast<uint8_t*>(data) + QVA_FONT_INFO_FIELD, sizeof infoOffset);
        // infoOffset is relative to the record, and nameOffset is relative to the info block; each
        // is checked against what remains of the record.
        if (infoOffset > size || size - infoOffset < QVA_FONT_INFO_NAME_FIELD + 4) {
            continue;
        }
        uint8_t* info = static_cast<uint8_t*>(data) + infoOffset;
        uint32_t nameOffset = 0;
        std::memcpy(&nameOffset, info + QVA_FONT_INFO_NAME_FIELD, sizeof nameOffset);
        uint8_t nameLength = info[QVA_FONT_INFO_NAME_LENGTH_FIELD];
        if (nameOffset > size - infoOffset || size - infoOffset - nameOffset < static_cast<uint32_t>(nameLength) + 1) {
            continue;
        }
        const char* fontName = reinterpret_cast<const char*>(info + nameOffset);
        // The name must end within its length plus one byte, so the comparison cannot run past the
        // record.
        if (std::memchr(fontName, 0, static_cast<size_t>(nameLength) + 1) == nullptr) {
            continue;
        }
        if (basic_types_strEqualNoCase(fontName, name) != 0) {
            return n->fontId;
        }
    }
    return 0;
}

// Nodes are pushed on the front, so the most recently added node for a sprite id is the one found.
InitActionNode* qva_cacheFindInitAction(ResourceCache* cache, uint8_t slot, uint16_t spriteId)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr) {
        return nullptr;
    }
    for (InitActionNode* n = s->initActions; n != nullptr; n = n->next) {
        if (n->spriteId == spriteId) {
            return n;
        }
    }
    return nullptr;
}

InitActionNode* qva_cacheAddInitAction(ResourceCache* cache, uint8_t slot, uint16_t spriteId)
{
    MovieSlot* s = slotAt(cache, slot);
    if (s == nullptr) {
        return nullptr;
    }
    auto* node = static_cast<InitActionNode*>(qv_knlMalloc(cache->heap, sizeof(InitActionNode)));
    if (node == nullptr) {
        return nullptr;
    }
    node->spriteId = spriteId;
    node->next = s->initActions;
    s->initActions = node;
    return node;
}

// ---------------------------------------------------------------------------------------------
// Purge
// ---------------------------------------------------------------------------------------------

namespace {

// Gives a loaded file-id record the shown mark unless it already has a mark. For shapes, it does
// the same for every bitmap that the shape's fills name.
void keepRecord(ResourceCache* cache, uint16_t id, uint8_t slot)
{
    if (qva_cacheIsFileId(id) == 0) {
        return;
    }
    CharacterEntry* e = entryFor(cache, slot, id, false);
    if (e == nullptr || e->loaded == nullptr) {
        return;
    }
    if (e->loaded->keepMark == 0) {
        e->loaded->keepMark = QVA_KEEP_SHOWN;
    }
    if (!isShape(e->characterType)) {
        return;
    }
    uint32_t size = e->loaded->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader));
    const auto* shape = static_cast<const uint8_t*>(dataOf(e->loaded));
    // Every offset read from the record is checked against the record before it is followed.
    auto u32At = [&](uint64_t offset, uint32_t* out) {
        if (offset + 4 > size) {
            return false;
        }
        std::memcpy(out, shape + offset, 4);
        return true;
    };
    // Layout: a count of style sets and a table of set offsets from the record start. Each set has
    // a fill count and a fill table offset, both relative to the set, and fill offsets are
    // relative to the set as well.
    if (size < QVA_SHAPE_SET_TABLE_FIELD + 4) {
        return;
    }
    uint16_t sets = 0;
    std::memcpy(&sets, shape + QVA_SHAPE_SET_COUNT_FIELD, sizeof sets);
    uint32_t table = 0;
    u32At(QVA_SHAPE_SET_TABLE_FIELD, &table);
    // Any offset that leaves the record ends the whole walk. Bitmaps already marked stay marked.
    for (uint32_t i = 0; i < sets; ++i) {
        uint32_t set = 0;
        uint32_t fills = 0;
        uint32_t fillTable = 0;
        if (!u32At(static_cast<uint64_t>(table) + 4u * i, &set) || !u32At(set, &fills) ||
            !u32At(static_cast<uint64_t>(set) + QVA_STYLESET_FILL_TABLE_FIELD, &fillTable)) {
            return;
        }
        for (uint32_t f = 0; f < fills; ++f) {
            uint32_t fill = 0;
            uint32_t kind = 0;
            uint64_t fillAt = static_cast<uint64_t>(set) + fillTable + 4u * f;
            if (!u32At(fillAt, &fill) || !u32At(static_cast<uint64_t>(set) + fill + QVA_FILL_KIND_FIELD, &kind)) {
                return;
            }
            uint64_t idAt = static_cast<uint64_t>(set) + fill + QVA_FILL_BITMAP_ID_FIELD;
            if (kind != QVA_FILL_KIND_BITMAP || idAt + 2 > size) {
                continue;
            }
            uint16_t bitmap = 0;
            std::memcpy(&bitmap, shape + idAt, sizeof bitmap);
            // A bitmap id of 0xFFFF is skipped.
            if (bitmap == 0xFFFF) {
                continue;
            }
            CharacterEntry* b = entryFor(cache, slot, bitmap, false);
            if (b != nullptr && b->loaded != nullptr && qva_cacheIsFileId(bitmap) != 0 && b->loaded->keepMark == 0) {
                b->loaded->keepMark = QVA_KEEP_SHOWN;
            }
        }
    }
}

}  // namespace

// Marks the record of every actor in the display list, and the bitmaps its shapes use, so that the
// purge that follows keeps them.
void qva_cacheMarkUsed(ResourceCache* cache)
{
    if (cache == nullptr || cache->parser == nullptr || cache->parser->pool == nullptr) {
        return;
    }
    // Depth-first pre-order without recursion: children first, then the next sibling, then
    // back up through the parents.
    Actor* a = cache->parser->pool->rootFirst;
    while (a != nullptr) {
        keepRecord(cache, a->characterId, a->slot);
        if (a->firstChild != nullptr) {
            a = a->firstChild;
            continue;
        }
        // With no child and no next sibling, climbs until an ancestor has a next sibling; reaching
        // past the root ends the walk.
        while (a != nullptr && a->next == nullptr) {
            a = a->parent;
        }
        if (a != nullptr) {
            a = a->next;
        }
    }
}

// Frees loaded file-id records that are neither shown nor otherwise marked. Shown marks are
// cleared, so a record must be shown again to survive the next purge. Run-time records in the
// dynamic tables are not visited.
void qva_cachePurge(ResourceCache* cache)
{
    if (cache == nullptr) {
        return;
    }
    qva_cacheMarkUsed(cache);
    for (uint32_t s = 0; s < cache->slotCount; ++s) {
        MovieSlot* slot = &cache->slots[s];
        for (uint32_t i = 0; i < slot->capacity && slot->characters != nullptr; ++i) {
            CharacterEntry* e = &slot->characters[i];
            DefinitionHeader* h = e->loaded;
            if (h != nullptr && h->keepMark == QVA_KEEP_SHOWN) {
                h->keepMark = 0;  // shown now; the next purge looks again
                continue;
            }
            // Records with any other nonzero mark, and records with id 0, are kept.
            if (h == nullptr || h->keepMark != 0 || h->id == 0) {
                continue;
            }
            // Fonts are not freed here; they get mark 1 instead.
            if (isFont(e->characterType)) {
                h->keepMark = 1;
                continue;
            }
            // The entry is cleared before the record is freed, so a later lookup parses the tag
            // again.
            e->loaded = nullptr;
            qva_cacheFreeRecord(cache, h);
        }
    }
}

// Takes an untyped pointer so the purge can be called through a generic callback.
void qva_cachePurgeHook(void* cache)
{
    qva_cachePurge(static_cast<ResourceCache*>(cache));
}
