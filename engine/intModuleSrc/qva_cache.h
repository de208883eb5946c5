// Resource cache: the loaded movies (MovieSlot), one character table per slot that maps
// character ids to parsed definitions, and the engine-wide table of 16-bit handles.
//
// Definitions are registered when the timeline reaches them, parsed on first use
// (qva_cacheGetCharacter) and freed by qva_cachePurge when the engine heap runs short, then
// parsed again from their tag offset. Movie probing and loading (qva_cacheProbeFile,
// qva_cacheLoadMovie, slot release) live in qva_cacheMovie.cpp.
//
// Ids read from a file are 1..0xBFFF; 0xC000 names a slot's root timeline, 0xC001..0xDFFF are
// run-time ids, 0xE000 and up are invalid, 0 is no character.
#pragma once

#include <cstdint>

#include "mem_util.h"
#include "qva_stream.h"

struct ParseContext;
struct Actor;
struct ActorsPool;

enum : uint16_t {
    QVA_CHAR_SHAPE = 257,
    QVA_CHAR_BITS = 261,
    QVA_CHAR_BUTTON = 262,
    QVA_CHAR_FONT = 265,
    QVA_CHAR_TEXT = 266,
    QVA_CHAR_SOUND = 269,
    QVA_CHAR_LOSSLESS = 275,
    QVA_CHAR_JPEG2 = 276,
    QVA_CHAR_SHAPE2 = 277,
    QVA_CHAR_SHAPE3 = 287,
    QVA_CHAR_TEXT2 = 288,
    QVA_CHAR_BUTTON2 = 289,
    QVA_CHAR_JPEG3 = 290,
    QVA_CHAR_LOSSLESS2 = 291,
    QVA_CHAR_EDIT_TEXT = 292,
    QVA_CHAR_SPRITE = 294,
    QVA_CHAR_MORPH = 301,
    QVA_CHAR_FONT2 = 303,
    QVA_CHAR_VIDEO = 315,
    QVA_CHAR_FONT3 = 330,
    QVA_CHAR_SHAPE4 = 338,
};

enum : uint16_t {
    QVA_ID_NONE = 0,
    QVA_ID_ROOT = 0xC000,
    QVA_ID_RUNTIME_FIRST = 0xC001,
    QVA_ID_INVALID_FIRST = 0xE000,
};

// MovieSlotKind.
enum : uint32_t {
    QVA_SLOT_SWF = 1,
    QVA_SLOT_JPEG = 7,
    QVA_SLOT_PNG = 8,
    QVA_SLOT_GIF = 9,
};

// Label-list states.
enum : uint8_t {
    QVA_LABELS_NONE = 0,
    QVA_LABELS_BUILDING = 1,
    QVA_LABELS_COMPLETE = 2,
    QVA_LABELS_EMPTY = 3,
};

// Engine result codes used by this subsystem.
enum : int32_t {
    QVA_ERR_OTHER = -1,
    QVA_ERR_OPEN = -3,
    QVA_ERR_MEMORY = -11,
    QVA_ERR_DATA = -40,
};

// Header of a parsed definition; the definition's data follows it (first u16: CharacterType).
// Padded to 16 bytes so that the data, which may hold addresses, stays pointer-aligned.
// Keep mark of a definition that must never be evicted (one bound from an imported movie:
// its tag lies in the imported data, which the slot could not parse again). Pins leave it.
constexpr uint16_t QVA_KEEP_FOR_GOOD = 2;
// Set by a purge's mark on the unpinned records that the display list shows, and taken off by the
// same purge: a record is kept because it is shown now, not because it was shown at some purge.
constexpr uint16_t QVA_KEEP_SHOWN = 3;
struct DefinitionHeader {
    uint16_t id;
    uint16_t keepMark;     // non-zero: not evicted by a purge (QVA_KEEP_FOR_GOOD: never)
    uint16_t slot;
    uint16_t reserved;
    uint32_t totalSize;    // header included, data rounded up to 4
    uint32_t reserved2;
};

// Frame label node; the NUL-terminated label text follows the node directly.
struct FrameLabelNode {
    FrameLabelNode* next;
    uint32_t frame;        // 0-based frame index
    uint32_t reserved;
};
struct FrameLabelList {
    uint32_t count;
    FrameLabelNode* first;
    FrameLabelNode* last;
};

struct CharacterEntry {
    DefinitionHeader* loaded;     // null while not parsed (or evicted)
    uint32_t tagOffset;           // defining tag's header, relative to the slot's first tag
    uint16_t attachmentA;         // DefineFontInfo / DefineButtonCxform handle
    uint16_t attachmentB;         // DefineButtonSound handle
    FrameLabelList* labels;       // sprites
    uint16_t characterType;
    uint8_t labelState;
};

// A sprite's timeline and a movie's root timeline (CharacterType 294).
struct SpriteDefinition {
    uint16_t characterType;
    ByteStream* stream;
    uint32_t frameCount;
};

// ExportAssets / ImportAssets name list; the NUL-terminated name follows the entry directly.
struct ExportEntry {
    uint16_t id;
    ExportEntry* next;
};
struct ExportBlock {
    uint8_t slot;
    uint32_t kind;          // 0 ExportAssets, 1 ImportAssets, 2 ImportAssets2
    char* url;              // owned, or null for the movie's own exports
    ExportEntry* first;
    ExportEntry* last;
    uint8_t* buffer;        // an imported movie's data, owned
    ByteStream* stream;     // over that data, owned
    ExportBlock* next;
};

struct FontListNode {
    uint16_t fontId;
    FontListNode* next;
};
struct InitActionNode {
    InitActionNode* next;
    uint16_t spriteId;
};

struct MovieSlot {
    uint32_t sourceKind;             // 0 file, 1 memory buffer
    ByteStream* timeline;
    ByteStream* actions;
    char* path;
    uint8_t* memoryBuffer;           // inflated CWS body, owned
    char* url;                       // cut at its first '?'
    FrameLabelList* rootLabels;
    SpriteDefinition* rootSprite;
    CharacterEntry* characters;      // id N at index N - 1
    uint32_t fileLength;
    uint32_t growthStep;
    uint32_t capacity;               // 0 marks a free slot
    CharacterEntry* dynamic;         // id 0xC001 + i at index i
    uint16_t dynamicCapacity;
    ExportBlock* firstExport;
    ExportBlock* lastExport;
    FontListNode* fonts;
    uint16_t jpegTables;
    uint16_t jpegTablesLength;
    uint8_t useCount;
    uint32_t kind;                   // MovieSlotKind
    uint8_t version;
    uint32_t fileAttributes;
    uint16_t frameRate;              // 8.8
    uint8_t rootLabelState;
    InitActionNode* initActions;
    uint32_t dataLength;             // bytes actually available to the streams
    uint8_t inflated;                // a CWS body: the movie's size is fileLength, not dataLength
};

struct ResourceCache {
    EngineHandle* heap;
    void** handles;                  // handle h at index h - 1
    uint16_t handleCapacity;
    uint16_t handleStep;
    uint16_t liveActors;
    uint8_t slotCount;
    MovieSlot* slots;
    ParseContext* parser;
    BlockPool* handleNumbers;        // element index + 1 = handle number
    uint8_t* pendingRelease;
    uint8_t pendingCount;
};

// Header of a handle block; the zeroed data follows.
struct HandleHeader {
    uint16_t number;
    int16_t minusOne;
    uint8_t zero;
    uint32_t size;
    uint32_t reserved;
};

// Fields of definition records that the cache itself reads or writes (byte offsets from the
// record's first field; the definition readers lay their records out to match):
// ButtonDefinition: u16 colour-transform handle, u16 sound handle.
constexpr uint32_t QVA_BUTTON_CXFORM_FIELD = 6;
constexpr uint32_t QVA_BUTTON_SOUND_FIELD = 8;
// FontDefinition: u32 font information (FontInfoBlock offset, or DefineFontInfo handle).
constexpr uint32_t QVA_FONT_INFO_FIELD = 12;
// FontInfoBlock: u8 name length, u32 name offset (from the block).
constexpr uint32_t QVA_FONT_INFO_NAME_LENGTH_FIELD = 3;
constexpr uint32_t QVA_FONT_INFO_NAME_FIELD = 4;
// ShapeDefinition: u16 style-set count, u32 offset of the style-set offset table.
constexpr uint32_t QVA_SHAPE_SET_COUNT_FIELD = 10;
constexpr uint32_t QVA_SHAPE_SET_TABLE_FIELD = 12;
// StyleSet: u32 fill count at 0, u32 offset of the fill-style offset table.
constexpr uint32_t QVA_STYLESET_FILL_TABLE_FIELD = 4;
// FillStyle: u32 kind (2 bitmap), u16 bitmap character id.
constexpr uint32_t QVA_FILL_KIND_FIELD = 4;
constexpr uint32_t QVA_FILL_BITMAP_ID_FIELD = 20;  // offsetof(VisBitmapFill, bitmapId)
constexpr uint32_t QVA_FILL_KIND_BITMAP = 2;

constexpr uint32_t QVA_CACHE_MIN_TABLE = 50;
constexpr uint32_t QVA_CACHE_BYTES_PER_ENTRY = 1000;
constexpr uint32_t QVA_CACHE_BYTES_PER_ENTRY_MAIN = 2000;
constexpr uint32_t QVA_CACHE_DYNAMIC_STEP = 2;
constexpr uint32_t QVA_CACHE_HANDLE_POOL_COUNT = 10000;
constexpr uint32_t QVA_CACHE_MAX_SLOTS = 255;
constexpr uint32_t QVA_CACHE_MAX_TAG_OFFSET = 0x7FFFFFFF;

// Lifetime.
ResourceCache* qva_cacheCreate(EngineHandle* heap, ByteStream* timeline, const char* path,
                               uint32_t kind, uint8_t version, uint32_t fileLength,
                               uint32_t unused, uint32_t inMemory, const void* source,
                               uint32_t sourceLength);
void qva_cacheDestroy(ResourceCache* cache);

// Actors.
Actor* qva_cacheNewActor(ResourceCache* cache);
void qva_cacheFreeActor(ResourceCache* cache, Actor* actor);

// Definitions.
void* qva_cacheNewDefinition(ResourceCache* cache, uint16_t id, uint8_t slot,
                             uint16_t characterType, uint32_t dataSize, uint32_t tagOffset);
int32_t qva_cacheRegisterCharacter(ResourceCache* cache, uint16_t id, uint8_t slot,
                                   uint16_t characterType, uint32_t tagOffset);
int32_t qva_cacheDeferDefinition(ParseContext* context, ByteStream* stream, uint16_t id,
                                 uint16_t characterType, uint32_t tagLength, uint32_t tagOffset);
int32_t qva_cacheIsLoaded(ResourceCache* cache, uint16_t id, uint8_t slot);
// 1 when a tag of the movie defined the character (parsed now or not).
int32_t qva_cacheIsDefined(ResourceCache* cache, uint16_t id, uint8_t slot);
uint32_t qva_cacheCharacterCapacity(ResourceCache* cache, uint8_t slot);
void* qva_cacheGetCharacter(ResourceCache* cache, uint16_t id, uint8_t slot, ParseContext* context);
uint16_t qva_cacheCharacterType(ResourceCache* cache, uint16_t id, uint8_t slot);
int32_t qva_cachePinCharacter(ResourceCache* cache, uint16_t id, uint8_t slot, uint16_t flag);
void qva_cacheSetAttachment(ResourceCache* cache, uint16_t id, uint8_t slot, uint16_t handle,
                            int32_t which);
uint16_t qva_cacheGetAttachment(ResourceCache* cache, uint16_t id, uint8_t slot, int32_t which);
uint16_t qva_cacheFreeRuntimeId(ResourceCache* cache, uint8_t slot);
// The header of a definition's data pointer (as handed out by the operations above).
DefinitionHeader* qva_cacheDefinitionHeader(void* data);
// Frees a definition record (closing a sprite's stream); the entry is the caller's.
void qva_cacheFreeRecord(ResourceCache* cache, DefinitionHeader* header);
// 1 when the id is one a file may define (1..0xBFFF); handlers reject others with -40.
int32_t qva_cacheIsFileId(uint32_t id);

// Frame labels.
uint8_t qva_cacheLabelState(ResourceCache* cache, uint16_t id, uint8_t slot);
void qva_cacheCompleteLabels(ResourceCache* cache, uint16_t id, uint8_t slot);
int32_t qva_cacheAddLabel(ResourceCache* cache, uint16_t id, uint8_t slot, FrameLabelNode* node);
int32_t qva_cacheFindLabel(ResourceCache* cache, uint16_t id, uint8_t slot, const char* name);
// A node with room for textLength bytes and a terminator (zeroed), or null.
FrameLabelNode* qva_cacheNewLabelNode(ResourceCache* cache, uint32_t textLength);
char* qva_cacheLabelText(FrameLabelNode* node);
// Frees a label list and its nodes (null: nothing).
void qva_cacheFreeLabelList(ResourceCache* cache, FrameLabelList* list);

// Handles.
uint16_t qva_cacheAllocHandle(ResourceCache* cache, uint32_t size);
void qva_cacheFreeHandle(ResourceCache* cache, uint16_t handle);
uint32_t qva_cacheHandleSize(ResourceCache* cache, uint16_t handle);
void* qva_cacheHandleData(ResourceCache* cache, uint16_t handle);

// Slots.
MovieSlot* qva_cacheGetSlot(ResourceCache* cache, uint32_t slot);
ByteStream* qva_cacheSlotStream(ResourceCache* cache, uint32_t slot);
uint8_t qva_cacheSlotVersion(ResourceCache* cache, uint32_t slot);
const char* qva_cacheSlotPath(ResourceCache* cache, uint32_t slot);
int32_t qva_cacheSetJpegTables(ResourceCache* cache, uint8_t slot, uint16_t handle, uint16_t length);
int32_t qva_cacheGetJpegTables(ResourceCache* cache, uint8_t slot, uint16_t* handle, uint16_t* length);

// Exports, fonts, init actions.
uint16_t qva_cacheFindExport(ResourceCache* cache, const char* name, uint8_t slot);
const char* qva_cacheExportName(ResourceCache* cache, uint16_t id, uint8_t slot);
void qva_cacheAppendExportEntry(ResourceCache* cache, ExportBlock* block, ExportEntry* entry);
void qva_cacheAddExportBlock(ResourceCache* cache, ExportBlock* block, uint8_t slot);
void qva_cacheFreeExportBlocks(ResourceCache* cache, ExportBlock* first);
char* qva_cacheExportEntryName(ExportEntry* entry);
int32_t qva_cacheAddFont(ResourceCache* cache, uint16_t id, uint8_t slot);
uint16_t qva_cacheFindFontByName(ResourceCache* cache, const char* name, uint8_t slot);
InitActionNode* qva_cacheFindInitAction(ResourceCache* cache, uint8_t slot, uint16_t spriteId);
InitActionNode* qva_cacheAddInitAction(ResourceCache* cache, uint8_t slot, uint16_t spriteId);

// Purge. The mark keeps the unpinned records of the display list (QVA_KEEP_SHOWN) for the purge
// that follows, which takes the mark off again.
void qva_cacheMarkUsed(ResourceCache* cache);
void qva_cachePurge(ResourceCache* cache);
// The allocator's purge step (KnlPurgeFn): qva_cachePurge on a cache given as void*.
void qva_cachePurgeHook(void* cache);

// Movie probe and loading (qva_cacheMovie.cpp).
struct MovieProbe {
    uint32_t sourceKind;
    uint32_t kind;
    uint8_t version;
    uint32_t fileLength;        // header FileLength (SWF) or file size (pictures)
    uint32_t firstTagOffset;
    uint16_t frameRate;
    uint16_t frameCount;
    uint32_t fileAttributes;
    uint8_t* memoryBuffer;      // inflated CWS body, owned by the caller
    uint32_t dataLength;        // bytes of the inflated body actually produced (CWS)
};
int32_t qva_cacheProbeFile(ResourceCache* cache, const char* path, uint32_t* sourceKind,
                           uint32_t* kind, uint8_t* version, uint32_t* fileLength,
                           uint32_t* firstTagOffset, uint16_t* frameRate, uint16_t* frameCount,
                           uint32_t* fileAttributes, uint8_t** memoryBuffer);
// The same filling one record (and the produced length of an inflated body).
int32_t qva_cacheProbe(ResourceCache* cache, const char* path, MovieProbe* out);
int32_t qva_cacheLoadMovie(ResourceCache* cache, const char* path, const char* url);
// The size of an inflated slot's movie data, as its byte counts report it: the length recorded
// for the inflated file (the header's, or the buffer it grew to), which may exceed the bytes its
// streams can read. -1 for a slot read straight from its file or bytes (or no such slot).
int64_t qva_cacheInflatedLength(ResourceCache* cache, uint32_t slot);
int32_t qva_cacheFindSlot(ResourceCache* cache, const char* path, const char* url);
int32_t qva_cacheReplaceMain(ResourceCache* cache, const char* path, const char* url);
int32_t qva_cacheQueueRelease(ResourceCache* cache, uint8_t slot);
void qva_cacheReleaseQueued(ResourceCache* cache);
void qva_cacheReleaseSlot(ResourceCache* cache, uint8_t slot);
void qva_cacheUnloadSlot(ResourceCache* cache, MovieSlot* slot);
