// Tag parser and dispatcher: reads one SWF tag at a time from a timeline stream and hands it
// to its handler, by the actors pool's parse mode (normal play, replay while seeking, skip,
// actions only). One ParseContext per player; every tag handler receives it.
//
// The dispatch table (qva_parser.cpp) has one row per tag code below 128: {name, handler,
// gate}. A row whose handler is null is read past by its length; a module that brings a
// handler fills its row (one line, through the adapters below when its signature differs).
#pragma once

#include <cstdint>

#include "qva_cache.h"
#include "qva_stream.h"

struct ActorsPool;
struct Actor;

// Parse modes (low four bits of the pool's parse-mode byte) and the rewound mark.
enum : uint8_t {
    QVA_PARSE_NORMAL = 0,
    QVA_PARSE_SEEK = 1,
    QVA_PARSE_SKIP = 2,
    QVA_PARSE_ACTIONS = 3,
    QVA_PARSE_MODE_MASK = 0x0F,
    QVA_PARSE_REWOUND = 0x10,
};

struct ParseContext {
    EngineHandle* heap;
    ResourceCache* cache;
    ActorsPool* pool;
    void* script;                 // script engine context, set after creation
    // JPEG work state (the JPEG front owns its contents).
    void* jpegDecompress;
    void* jpegArena;
    void* jpegQuant0;
    void* jpegQuant1;
    uint32_t jpegArenaSize;
    uint8_t currentSlot;          // slot whose tags are being parsed
    uint8_t skipActions;          // the silent byte: DoAction, DoInitAction and StartSound are
                                  // passed over while it is set
    uint8_t parseNow;             // set while the cache parses a definition on first use
    uint16_t idOverride;          // sprite, button and import binding readers
    uint8_t parseDepth;           // nesting of on-demand parses (bounded by the cache)
    uint8_t importBinding;        // set while imported definitions get run-time ids
    uint32_t lastActionOffset;    // DoAction seen outside normal play: body position
    uint32_t lastActionLength;    //   and length
    const struct TagRow* tagTable;  // QVA_PARSER_TAG_ROWS rows; the dispatcher's own by default
    struct VisCanvas* canvas;     // the pool's canvas, stored when the pool binds the parser
};

// What a handler is told of its tag.
struct TagCall {
    uint32_t code;
    uint32_t length;
    uint32_t offset;              // stream position of the tag header (the tag offset)
};
typedef int32_t (*TagHandler)(ParseContext* context, ByteStream* stream, const TagCall* tag);

enum : uint8_t {
    QVA_TAG_GATE_NONE = 0,
    // Runs only when the whole parse-mode byte is 0 and the skip flag is clear; otherwise the
    // tag is read past.
    QVA_TAG_GATE_PLAYING = 1,
};
struct TagRow {
    const char* name;
    TagHandler handler;           // null: read past by the length
    uint8_t gate;
};
constexpr uint32_t QVA_PARSER_TAG_ROWS = 128;
// The dispatcher's table (QVA_PARSER_TAG_ROWS rows indexed by tag code).
const TagRow* qva_parserTagTable();

// Adapters from the handlers' own signatures to TagHandler.
template <int32_t (*F)(ParseContext*, ByteStream*, uint32_t)>
int32_t qva_tagWithLength(ParseContext* c, ByteStream* s, const TagCall* t)
{
    return F(c, s, t->length);
}
template <int32_t (*F)(ParseContext*, ByteStream*, uint32_t, uint32_t)>
int32_t qva_tagWithLengthOffset(ParseContext* c, ByteStream* s, const TagCall* t)
{
    return F(c, s, t->length, t->offset);
}
template <int32_t (*F)(ParseContext*, ByteStream*, uint32_t, uint32_t, uint32_t)>
int32_t qva_tagWithLengthOffsetCode(ParseContext* c, ByteStream* s, const TagCall* t)
{
    return F(c, s, t->length, t->offset, t->code);
}

ParseContext* qva_cacheCreateParseContext(EngineHandle* heap, ResourceCache* cache, ActorsPool* pool);
void qva_cacheSetParseScript(ParseContext* context, void* script);
void qva_cacheDestroyParseContext(ParseContext* context);

// The code of the tag parsed, 0 at an End tag (or the end of the data), or a negative code.
int32_t qva_parserParseTag(ParseContext* context, ByteStream* stream);
// Runs the handler of a tag whose body the stream stands at. The code, or a negative code.
int32_t qva_parserDispatchTag(ParseContext* context, ByteStream* stream, uint32_t code,
                              uint32_t length, uint32_t tagOffset);
// Parses one tag from a private copy of its body (not used by the player).
int32_t qva_parserParseTagCopy(ParseContext* context, ByteStream* stream);
// Completes a sprite's (or the root's, 0xC000) frame-label list from the stream's position to
// the End tag; frames are numbered from `frame` (0-based: the frames already passed).
int32_t qva_parserScanLabels(ParseContext* context, ByteStream* stream, uint16_t spriteId,
                             uint8_t slot, uint32_t frame);

// The parse-mode byte of the context's pool (0 without a pool).
uint8_t qva_parserParseMode(ParseContext* context);
// Bytes from the stream's position to the end of its data.
uint32_t qva_parserBytesLeft(ByteStream* stream);

// RemoveObject2 look-ahead: an actor kept for the PlaceObject2 whose body starts at
// `bodyPosition`. The stream's pending list carries {body position, depth + 1} (its values are
// 32 bits, too small for an address); the PlaceObject2 handler takes the actor back with this.
Actor* qva_parserTakeKeptActor(ParseContext* context, ByteStream* stream, uint32_t bodyPosition);

// Handlers of this module.
int32_t qva_parserRemoveObject(ParseContext* context, ByteStream* stream, const TagCall* tag);
int32_t qva_parserRemoveObject2(ParseContext* context, ByteStream* stream, const TagCall* tag);
int32_t qva_parserSetBackgroundColor(ParseContext* context, ByteStream* stream, const TagCall* tag);
int32_t qva_parserSoundStreamBlock(ParseContext* context, ByteStream* stream, const TagCall* tag);
