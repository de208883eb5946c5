// Structure tags.
//
// DefineSprite: u16 id, u16 frame count, tags up to End (the body is kept, not parsed here).
// ExportAssets: u16 count, {u16 id, name NUL}*count.
// FrameLabel:   name NUL [u8 named-anchor flag].
// ImportAssets: url NUL, u16 count, {u16 id, name NUL}*count (ImportAssets2: url NUL, u8 u8
//               reserved, then the same).
#include "qva_parserSprite.h"

#include <cstring>

#include "basic_types.h"
#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_parserFont.h"
#include "qva_parserResource.h"

namespace {

// Entry-list faults are reported under the shared resource module's path.
constexpr const char* kModule = "intModuleSrc/qva_parserResource";
constexpr uint32_t kSpriteHeadBytes = 4;   // id and frame count
constexpr uint32_t kExportEntryMinBytes = 3;
constexpr uint8_t kRewoundBits = 0xF0;

enum : uint32_t {
    kTagEnd = 0,
    kTagDefineFont = 10,
    kTagDefineSprite = 39,
    kTagDefineFont2 = 48,
    kTagExportAssets = 56,
    kTagImportAssets2 = 71,
    kTagDefineFont3 = 75,
    kTagSymbolClass = 76,
};
constexpr uint32_t kSwfHeaderBytes = 8;
constexpr uint32_t kImport2ReservedBytes = 2;
constexpr uint32_t kImportKind = 1;
constexpr uint32_t kImport2Kind = 2;

struct SpriteRecord {
    SpriteDefinition def;
    // The body copy of a file-backed movie follows.
};

}  // namespace

int32_t qva_parserDefineSprite(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset)
{
    uint16_t id = qva_streamReadU16(stream);
    if (context->idOverride != 0) {
        id = context->idOverride;
    }
    int32_t deferred = qva_cacheDeferDefinition(context, stream, id, QVA_CHAR_SPRITE, length, offset);
    if (deferred < 0) {
        return deferred;
    }
    if (deferred > 0) {
        return id;
    }
    // The body must lie inside the movie's data before a stream is made over it.
    if (length < kSpriteHeadBytes || length - 2 > qva_parserBytesLeft(stream)) {
        return QVA_ERR_DATA;
    }
    uint32_t bodyLength = length - kSpriteHeadBytes;
    uint16_t frames = qva_streamReadU16(stream);
    bool inMemory = stream->backendType == QVA_STREAM_BACKEND_MEMORY;
    uint32_t size = static_cast<uint32_t>(sizeof(SpriteRecord)) + (inMemory ? 0 : bodyLength);
    auto* record = static_cast<SpriteRecord*>(
        qva_cacheNewDefinition(context->cache, id, context->currentSlot, QVA_CHAR_SPRITE, size, offset));
    if (record == nullptr) {
        return QVA_ERR_MEMORY;
    }
    record->def.characterType = QVA_CHAR_SPRITE;
    record->def.frameCount = frames;
    DefinitionHeader* header = qva_cacheDefinitionHeader(record);
    uint16_t keep = header->keepMark;
    header->keepMark = 1;  // a purge inside the allocator must not free it meanwhile
    uint32_t origin = static_cast<uint32_t>(qva_streamTell(stream)) + stream->fileOrigin;
    uint8_t* body = nullptr;
    if (inMemory) {
        body = qva_streamMemoryPointer(stream);
        if (body == nullptr) {
            header->keepMark = keep;
            return QVA_ERR_DATA;
        }
    } else {
        body = reinterpret_cast<uint8_t*>(record + 1);
        qva_streamRead(stream, body, bodyLength);
    }
    ByteStream* s = qva_streamOpenMemory(context->heap, body, bodyLength, 0);
    header = qva_cacheDefinitionHeader(record);
    header->keepMark = keep;
    if (s == nullptr) {
        return QVA_ERR_MEMORY;
    }
    s->fileOrigin = origin;
    record->def.stream = s;
    if (inMemory) {
        qva_streamSeek(stream, static_cast<int32_t>(bodyLength), QVWA_SEEK_CUR);
    }
    return id;
}

int32_t qva_parserExportAssets(ParseContext* context, ByteStream* stream, uint32_t length)
{
    uint16_t count = qva_streamReadU16(stream);
    if (count == 0 || length < 2) {
        return 0;
    }
    ExportBlock* block = qva_parserReadExportEntries(context, stream, count, length - 2);
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    block->kind = 0;
    qva_cacheAddExportBlock(context->cache, block, context->currentSlot);
    return 0;
}

ExportBlock* qva_parserReadExportEntries(ParseContext* context, ByteStream* stream, uint32_t count,
                                         uint32_t byteLength)
{
    if (count == 0) {
        return nullptr;
    }
    // More entries than the bytes could hold cannot all be read; the walk below stops at the
    // end of the bytes anyway.
    uint32_t left = qva_parserBytesLeft(stream);
    if (byteLength > left) {
        byteLength = left;
    }
    auto* bytes = static_cast<uint8_t*>(qv_knlMalloc(context->heap, byteLength == 0 ? 1 : byteLength));
    if (bytes == nullptr) {
        return nullptr;
    }
    auto* block = static_cast<ExportBlock*>(qv_knlMalloc(context->heap, sizeof(ExportBlock)));
    if (block == nullptr) {
        qv_knlFree(context->heap, bytes);
        return nullptr;
    }
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    block->slot = context->currentSlot;
    qva_streamRead(stream, bytes, byteLength);
    uint32_t at = 0;
    for (uint32_t i = 0; i < count && byteLength - at >= kExportEntryMinBytes; ++i) {
        uint16_t id = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        const uint8_t* name = bytes + at + 2;
        const void* nul = std::memchr(name, 0, byteLength - at - 2);
        if (nul == nullptr) {
            break;  // the last name is not terminated inside the list
        }
        uint32_t nameLength = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - name);
        auto* entry =
            static_cast<ExportEntry*>(qv_knlMalloc(context->heap, sizeof(ExportEntry) + nameLength + 1));
        if (entry == nullptr) {
            qva_cacheFreeExportBlocks(context->cache, block);
            qv_knlFree(context->heap, bytes);
            return nullptr;
        }
        entry->id = id;
        entry->next = nullptr;
        std::memcpy(qva_cacheExportEntryName(entry), name, nameLength + 1);
        qva_cacheAppendExportEntry(context->cache, block, entry);
        at += 2 + nameLength + 1;
    }
    if (at != byteLength) {
        QV_ASSERT(kModule, __LINE__);
    }
    qv_knlFree(context->heap, bytes);
    return block;
}

ExportEntry* qva_parserFindExportById(ExportEntry* first, uint16_t id)
{
    if (id == 0) {
        return nullptr;
    }
    for (ExportEntry* e = first; e != nullptr; e = e->next) {
        if (e->id == id) {
            return e;
        }
    }
    return nullptr;
}

ExportEntry* qva_parserFindExportByName(ExportEntry* first, const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (ExportEntry* e = first; e != nullptr; e = e->next) {
        if (basic_types_strEqualNoCase(qva_cacheExportEntryName(e), name) != 0) {
            return e;
        }
    }
    return nullptr;
}

int32_t qva_parserImportAssets(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset,
                               uint32_t code)
{
    (void)offset;
    int32_t n = qva_streamStringLength(stream);
    // The URL must end inside the tag too: a terminator found further on belongs to other tags.
    if (n < 0 || static_cast<uint64_t>(n) + 1 > length) {
        QV_ASSERT(kModule, __LINE__);
        return QVA_ERR_OTHER;
    }
    uint32_t urlBytes = static_cast<uint32_t>(n) + 1;
    auto* url = static_cast<char*>(qv_knlMalloc(context->heap, urlBytes));
    if (url == nullptr) {
        return QVA_ERR_MEMORY;
    }
    qva_streamRead(stream, url, urlBytes);
    url[n] = '\0';
    uint32_t used = urlBytes;
    if (code == kTagImportAssets2) {
        qva_streamReadU16(stream);
        used += kImport2ReservedBytes;
    }
    uint16_t count = qva_streamReadU16(stream);
    used += 2;
    uint32_t rest = length > used ? length - used : 0;
    ExportBlock* block = nullptr;
    if (count != 0) {
        block = qva_parserReadExportEntries(context, stream, count, rest);
    } else {
        block = static_cast<ExportBlock*>(qv_knlMalloc(context->heap, sizeof(ExportBlock)));
        if (block != nullptr) {
            std::memset(static_cast<void*>(block), 0, sizeof *block);
            block->slot = context->currentSlot;
        }
    }
    if (block == nullptr) {
        qv_knlFree(context->heap, url);
        return QVA_ERR_MEMORY;
    }
    block->kind = code == kTagImportAssets2 ? kImport2Kind : kImportKind;
    block->url = url;
    VgI* vgi = context->pool != nullptr ? context->pool->vgi : nullptr;
    // A block the services did not take has no other owner.
    if (vgi == nullptr || qv_vgiLoadImportedMovie(vgi, block, url) == 0) {
        qva_cacheFreeExportBlocks(context->cache, block);
    }
    return 1;
}

int32_t qva_parserFrameLabel(ParseContext* context, ByteStream* stream, uint32_t length)
{
    ActorsPool* pool = context->pool;
    if (pool == nullptr || (pool->parseMode & kRewoundBits) != 0) {
        return 0;
    }
    Actor* clip = pool->currentParent;
    uint16_t id = clip != nullptr ? clip->characterId : static_cast<uint16_t>(QVA_ID_ROOT);
    uint8_t slot = clip != nullptr ? clip->slot : context->currentSlot;
    uint8_t state = qva_cacheLabelState(context->cache, id, slot);
    if (state == QVA_LABELS_COMPLETE || state == QVA_LABELS_EMPTY) {
        return 0;
    }
    uint32_t frame = clip != nullptr ? (clip->currentFrame > 0 ? clip->currentFrame - 1 : 0) : pool->currentFrame;
    FrameLabelNode* node = qva_cacheNewLabelNode(context->cache, length);
    if (node == nullptr) {
        return QVA_ERR_MEMORY;
    }
    qva_streamRead(stream, qva_cacheLabelText(node), length);
    qva_cacheLabelText(node)[length] = '\0';
    node->next = nullptr;
    node->frame = frame;
    if (qva_cacheAddLabel(context->cache, id, slot, node) == 0) {
        qv_knlFree(context->heap, node);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Imported movies
// ---------------------------------------------------------------------------------------------

namespace {

bool sameUrl(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && basic_types_strEqualNoCase(a, b) != 0;
}

ExportBlock* findUrlBlock(MovieSlot* slot, const char* url, ExportBlock* except)
{
    for (ExportBlock* b = slot->firstExport; b != nullptr; b = b->next) {
        if (b != except && sameUrl(b->url, url)) {
            return b;
        }
    }
    return nullptr;
}

char* copyText(EngineHandle* heap, const char* text)
{
    size_t n = std::strlen(text);
    auto* out = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(n + 1)));
    if (out != nullptr) {
        std::memcpy(out, text, n + 1);
    }
    return out;
}

// Binds the names of an import to the run-time ids of an earlier load of the same URL.
void bindFromEarlierLoad(ParseContext* c, MovieSlot* slot, uint8_t slotIndex, ExportBlock* found, ExportBlock* import)
{
    for (ExportEntry* e = import->first; e != nullptr; e = e->next) {
        ExportEntry* x = qva_parserFindExportByName(found->first, qva_cacheExportEntryName(e));
        if (x == nullptr || x->id <= QVA_ID_ROOT || x->id >= QVA_ID_INVALID_FIRST ||
            static_cast<uint32_t>(x->id - QVA_ID_RUNTIME_FIRST) >= slot->dynamicCapacity) {
            QV_ASSERT(kModule, __LINE__);
            continue;
        }
        CharacterEntry* from = &slot->dynamic[x->id - QVA_ID_RUNTIME_FIRST];
        if (qva_cacheRegisterCharacter(c->cache, e->id, slotIndex, from->characterType, from->tagOffset) <= 0) {
            QV_ASSERT(kModule, __LINE__);
            continue;
        }
        // Registering may have grown the tables: take both entries again.
        slot = qva_cacheGetSlot(c->cache, slotIndex);
        from = &slot->dynamic[x->id - QVA_ID_RUNTIME_FIRST];
        CharacterEntry* to = &slot->characters[e->id - 1];
        *to = *from;
        std::memset(static_cast<void*>(from), 0, sizeof *from);
    }
}

// The imported file in memory with a stream whose offset 0 is its first tag. False when it
// cannot be read or is not a movie (nothing is left allocated).
bool openImported(ParseContext* c, const char* path, uint8_t** bufferOut, ByteStream** streamOut)
{
    ResourceCache probeCache = {};
    probeCache.heap = c->heap;
    MovieProbe probe = {};
    if (qva_cacheProbe(&probeCache, path, &probe) != 0 || probe.kind != QVA_SLOT_SWF) {
        qv_knlFree(c->heap, probe.memoryBuffer);
        return false;
    }
    uint8_t* buffer = probe.memoryBuffer;
    uint32_t size = probe.dataLength;
    if (buffer == nullptr) {
        ByteStream* file = qva_streamOpenFile(c->heap, path, 0);
        if (file == nullptr) {
            return false;
        }
        size = qva_parserBytesLeft(file);
        buffer = static_cast<uint8_t*>(qv_knlMalloc(c->heap, size == 0 ? 1 : size));
        if (buffer == nullptr) {
            qva_streamClose(file);
            return false;
        }
        int32_t got = qva_streamRead(file, buffer, size);
        qva_streamClose(file);
        if (got < 0 || static_cast<uint32_t>(got) != size) {
            qv_knlFree(c->heap, buffer);
            return false;
        }
    }
    if (probe.firstTagOffset < kSwfHeaderBytes || probe.firstTagOffset > size) {
        qv_knlFree(c->heap, buffer);
        return false;
    }
    ByteStream* s = qva_streamOpenMemory(c->heap, buffer, size, probe.firstTagOffset);
    if (s == nullptr) {
        qv_knlFree(c->heap, buffer);
        return false;
    }
    s->fileOrigin = probe.firstTagOffset;
    qva_streamSeek(s, 0, QVWA_SEEK_SET);
    *bufferOut = buffer;
    *streamOut = s;
    return true;
}

// Reads the next tag header whose body lies inside the data. False at End or a bad header.
bool nextTag(ByteStream* s, uint32_t* code, uint32_t* length, int32_t* start)
{
    *start = qva_streamTell(s);
    if (qva_parserBytesLeft(s) < 2) {
        return false;
    }
    *code = qva_parserReadTagHeaderFull(s, length);
    return *code != kTagEnd && *length <= qva_parserBytesLeft(s);
}

// First pass: the export lists, under the import URL, into the current slot. False when
// memory runs out.
bool listExports(ParseContext* c, ByteStream* s, const char* url)
{
    uint32_t code = 0;
    uint32_t length = 0;
    int32_t start = 0;
    while (nextTag(s, &code, &length, &start)) {
        int64_t end = static_cast<int64_t>(qva_streamTell(s)) + length;
        if ((code == kTagExportAssets || code == kTagSymbolClass) && length >= 2) {
            uint16_t count = qva_streamReadU16(s);
            if (count != 0) {
                char* copy = copyText(c->heap, url);
                if (copy == nullptr) {
                    return false;
                }
                ExportBlock* block = qva_parserReadExportEntries(c, s, count, length - 2);
                if (block == nullptr) {
                    qv_knlFree(c->heap, copy);
                    return false;
                }
                block->url = copy;
                qva_cacheAddExportBlock(c->cache, block, c->currentSlot);
            }
        }
        if (qva_streamTell(s) > end) {
            QV_ASSERT(kModule, __LINE__);
            return false;
        }
        qva_streamSeek(s, static_cast<int32_t>(end), QVWA_SEEK_SET);
    }
    return true;
}

// Second pass: exported fonts and sprites parsed under the ids the import gives them.
int32_t bindDefinitions(ParseContext* c, ByteStream* s, ExportBlock* exports, ExportBlock* import)
{
    qva_streamSeek(s, 0, QVWA_SEEK_SET);
    uint32_t code = 0;
    uint32_t length = 0;
    int32_t start = 0;
    while (nextTag(s, &code, &length, &start)) {
        int32_t body = qva_streamTell(s);
        int64_t end = static_cast<int64_t>(body) + length;
        bool font = code == kTagDefineFont || code == kTagDefineFont2 || code == kTagDefineFont3;
        if ((font || code == kTagDefineSprite) && length >= 2) {
            uint16_t fileId = qva_streamReadU16(s);
            ExportEntry* x = qva_parserFindExportById(exports->first, fileId);
            uint16_t newId = 0;
            if (x != nullptr) {
                ExportEntry* wanted = qva_parserFindExportByName(import->first, qva_cacheExportEntryName(x));
                if (wanted != nullptr) {
                    newId = wanted->id;
                } else if (font) {
                    newId = qva_cacheFreeRuntimeId(c->cache, c->currentSlot);
                }
            }
            if (newId != 0) {
                x->id = newId;
                qva_streamSeek(s, body, QVWA_SEEK_SET);
                uint32_t offset = static_cast<uint32_t>(start);
                int32_t r = 0;
                c->importBinding = 1;
                if (code == kTagDefineFont) {
                    r = qva_parserDefineFont(c, s, length, offset, newId);
                } else if (code == kTagDefineFont2) {
                    r = qva_parserDefineFont2(c, s, length, offset, newId);
                } else if (code == kTagDefineFont3) {
                    r = qva_parserDefineFont3(c, s, length, offset, newId);
                } else {
                    c->idOverride = newId;
                    r = qva_parserDefineSprite(c, s, length, offset);
                    c->idOverride = 0;
                }
                c->importBinding = 0;
                if (r == QVA_ERR_MEMORY) {
                    return 0;
                }
                // Its tag lies in the imported movie, not in the slot's own data: a purge must
                // not drop it, since parsing it again from the slot's stream would read other
                // bytes. Kept for good: the pins of its frames must not lift this one. (Fonts
                // are never purged, and those with run-time ids cannot be pinned.)
                if (r > 0 && code == kTagDefineSprite) {
                    qva_cachePinCharacter(c->cache, newId, c->currentSlot, QVA_KEEP_FOR_GOOD);
                    // Its frame actions are read from the imported movie's data too.
                    auto* sprite = static_cast<SpriteRecord*>(
                        qva_cacheGetCharacter(c->cache, newId, c->currentSlot, nullptr));
                    if (sprite != nullptr && sprite->def.stream != nullptr) {
                        sprite->def.stream->codeSource = s;
                    }
                }
            }
        }
        if (qva_streamTell(s) > end) {
            QV_ASSERT(kModule, __LINE__);
            return 0;
        }
        qva_streamSeek(s, static_cast<int32_t>(end), QVWA_SEEK_SET);
    }
    return 1;
}

}  // namespace

int32_t qva_parserLoadImportedMovie(ParseContext* context, const char* path, void* importBlock)
{
    auto* import = static_cast<ExportBlock*>(importBlock);
    if (context == nullptr || import == nullptr) {
        return 0;
    }
    int32_t result = 0;
    uint8_t slotIndex = import->slot;
    MovieSlot* slot = qva_cacheGetSlot(context->cache, slotIndex);
    uint8_t* buffer = nullptr;
    ByteStream* s = nullptr;
    if (slot == nullptr) {
        QV_ASSERT(kModule, __LINE__);
    } else if (path == nullptr || import->url == nullptr) {
        // nothing to load
    } else if (ExportBlock* earlier = findUrlBlock(slot, import->url, import); earlier != nullptr) {
        bindFromEarlierLoad(context, slot, slotIndex, earlier, import);
        result = 1;
    } else if (openImported(context, path, &buffer, &s)) {
        uint8_t oldSlot = context->currentSlot;
        context->currentSlot = slotIndex;
        ExportBlock* exports = nullptr;
        if (listExports(context, s, import->url)) {
            exports = findUrlBlock(qva_cacheGetSlot(context->cache, slotIndex), import->url, import);
        }
        if (exports == nullptr) {
            qva_streamClose(s);
            qv_knlFree(context->heap, buffer);
        } else {
            exports->buffer = buffer;
            exports->stream = s;
            result = bindDefinitions(context, s, exports, import);
        }
        context->currentSlot = oldSlot;
    }
    // The callers drop the block after this call whatever the result, so it is freed here on
    // every path.
    qva_cacheFreeExportBlocks(context->cache, import);
    return result;
}
