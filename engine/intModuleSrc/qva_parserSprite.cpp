// Structure tags.
//
// DefineSprite: u16 id, u16 frame count, tags up to End (the body is kept, not parsed here).
// ExportAssets: u16 count, {u16 id, name NUL}*count.
// FrameLabel:   name NUL [u8 named-anchor flag].
#include "qva_parserSprite.h"

#include <cstring>

#include "basic_types.h"
#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"

namespace {

// Entry-list faults are reported under the shared resource module's path.
constexpr const char* kModule = "intModuleSrc/qva_parserResource";
constexpr uint32_t kSpriteHeadBytes = 4;   // id and frame count
constexpr uint32_t kExportEntryMinBytes = 3;
constexpr uint8_t kRewoundBits = 0xF0;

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
