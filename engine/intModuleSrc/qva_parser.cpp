// Tag parser and dispatcher.
//
// Tag header (little-endian): u16 code << 6 | length; a length of 63 means a u32 length
// follows. Every length is checked against the bytes left in the stream before any handler
// runs; after the handler the stream is put at the tag's end (a handler that read past it
// fails the tag with -1).
#include "qva_parser.h"

#include <array>
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_parserAction.h"
#include "qva_parserImage.h"
#include "qva_parserPlace.h"
#include "qva_parserResource.h"
#include "qva_parserShape.h"
#include "qva_parserSprite.h"
#include "qva_parserText.h"
#include "qva_parserFont.h"
#include "qva_parserButton.h"
#include "qva_parserSound.h"
#include "qva_parserMorph.h"
#include "vis_types.h"

namespace {

// Passed with `__LINE__` to QV_ASSERT so that a failed check in this module reports its module
// path and line.
constexpr const char* kModule = "intModuleSrc/qva_parser";
// Six-bit short length field with all bits set: the header's length does not fit in six bits, and
// a u32 length follows the u16.
constexpr uint32_t kLongLength = 63;
// Bytes of the u16 header. readHeader demands them before it reads, so a stream with 0 or 1 bytes
// left reads as the end of the data.
constexpr uint32_t kHeaderBytes = 2;
constexpr uint32_t kLongHeaderBytes = 4;

enum : uint32_t {
    kEnd = 0,
    kShowFrame = 1,
    kRemoveObject = 5,
    kSetBackgroundColor = 9,
    kDoAction = 12,
    kStartSound = 15,
    kSoundStreamBlock = 19,
    kPlaceObject2 = 26,
    kRemoveObject2 = 28,
    kFrameLabel = 43,
};

// PlaceObject2 flag bits read by the RemoveObject2 look-ahead, and the actor flag of a
// clipping layer (actor flags are the placement flag byte).
enum : uint8_t {
    kPlaceHasCharacter = 0x02,
    kPlaceHasMatrix = 0x04,
    kPlaceHasCxform = 0x08,
    kPlaceHasRatio = 0x10,
    kPlaceHasName = 0x20,
    kActorClipDepth = 0x40,
};

// Handlers of other modules that the dispatcher calls outside the table: the actions-only
// DoAction, the sound-stream blocks and picture movies. Null until their module lands.
constexpr TagHandler kDoActionOnly = qva_parserDoActionOnly;
constexpr TagHandler kSoundStreamFirstBlocks = qva_tagWithLength<qva_parserSoundStreamBlockFirst>;
constexpr TagHandler kSoundStreamBlockHandler = qva_tagWithLength<qva_parserSoundStreamBlockNext>;
typedef int32_t (*ImageMovieFn)(ParseContext* context, ByteStream* stream, uint32_t kind);
constexpr ImageMovieFn kImageMovie = qva_parserDecodeImageMovie;

// Row builder for makeTagTable: a bare name gives a row with no handler and no gate, so the
// dispatcher reads that tag past.
constexpr TagRow row(const char* name, TagHandler handler = nullptr, uint8_t gate = QVA_TAG_GATE_NONE)
{
    return TagRow{name, handler, gate};
}

// One row per tag code; codes without a row (and rows without a handler) are read past by
// their length. A module that brings a handler fills its row here.
constexpr std::array<TagRow, QVA_PARSER_TAG_ROWS> makeTagTable()
{
    // Value-initialised, so every code without an assignment below keeps a null name, a null
    // handler and gate 0. The dispatcher reads such tags past by their length.
    std::array<TagRow, QVA_PARSER_TAG_ROWS> t{};
    t[0] = row("End");
    t[1] = row("ShowFrame");
    t[2] = row("DefineShape", qva_tagWithLengthOffset<qva_parserDefineShape>);
    t[4] = row("PlaceObject", qva_tagWithLength<qva_parserPlaceObject>);
    t[5] = row("RemoveObject", qva_parserRemoveObject);
    t[6] = row("DefineBits", qva_tagWithLengthOffset<qva_parserImageDefineBits>);
    t[7] = row("DefineButton", qva_tagWithLengthOffset<qva_parserDefineButton>);
    t[8] = row("JPEGTables", qva_tagWithLength<qva_parserJpegTables>);
    t[9] = row("SetBackgroundColor", qva_parserSetBackgroundColor);
    t[10] = row("DefineFont", qva_parserDefineFontTag);
    t[11] = row("DefineText", qva_tagWithLengthOffset<qva_parserDefineText1>);
    // DoAction is gated: its handler runs only in normal play. Outside it, the dispatcher records
    // the body offset and length in the context instead.
    t[12] = row("DoAction", qva_parserDoAction, QVA_TAG_GATE_PLAYING);
    t[13] = row("DefineFontInfo", qva_parserDefineFontInfoTag);
    t[14] = row("DefineSound", qva_tagWithLengthOffset<qva_parserDefineSound>);
    t[15] = row("StartSound", qva_tagWithLength<qva_parserStartSound>, QVA_TAG_GATE_PLAYING);
    t[17] = row("DefineButtonSound", qva_tagWithLength<qva_parserDefineButtonSound>);
    t[18] = row("SoundStreamHead", qva_tagWithLength<qva_parserSoundStreamHead>);
    t[19] = row("SoundStreamBlock", qva_parserSoundStreamBlock);
    t[20] = row("DefineBitsLossless", qva_tagWithLengthOffset<qva_parserImageDefineBitsLossless>);
    t[21] = row("DefineBitsJPEG2", qva_tagWithLengthOffset<qva_parserImageDefineBitsJpeg2>);
    t[22] = row("DefineShape2", qva_tagWithLengthOffset<qva_parserDefineShape2>);
    t[23] = row("DefineButtonCxform", qva_tagWithLength<qva_parserDefineButtonCxform>);
    t[24] = row("Protect");
    t[26] = row("PlaceObject2", qva_tagWithLength<qva_parserPlaceObject2>);
    t[28] = row("RemoveObject2", qva_parserRemoveObject2);
    t[32] = row("DefineShape3", qva_tagWithLengthOffset<qva_parserDefineShape3>);
    t[33] = row("DefineText2", qva_tagWithLengthOffset<qva_parserDefineText2>);
    t[34] = row("DefineButton2", qva_tagWithLengthOffset<qva_parserDefineButton2>);
    t[35] = row("DefineBitsJPEG3", qva_tagWithLengthOffset<qva_parserImageDefineBitsJpeg3>);
    t[36] = row("DefineBitsLossless2", qva_tagWithLengthOffset<qva_parserImageDefineBitsLossless2>);
    t[37] = row("DefineEditText", qva_tagWithLengthOffset<qva_parserDefineEditText>);
    t[39] = row("DefineSprite", qva_tagWithLengthOffset<qva_parserDefineSprite>);
    t[43] = row("FrameLabel", qva_tagWithLength<qva_parserFrameLabel>);
    // SoundStreamHead2 shares the SoundStreamHead handler, and ImportAssets2 shares ImportAssets
    // further down. The handler tells them apart only through the length, offset or code that its
    // adapter passes.
    t[45] = row("SoundStreamHead2", qva_tagWithLength<qva_parserSoundStreamHead>);
    t[46] = row("DefineMorphShape", qva_tagWithLengthOffset<qva_parserDefineMorphShape>);
    t[48] = row("DefineFont2", qva_parserDefineFont2Tag);
    t[56] = row("ExportAssets", qva_tagWithLength<qva_parserExportAssets>);
    t[57] = row("ImportAssets", qva_tagWithLengthOffsetCode<qva_parserImportAssets>);
    t[58] = row("EnableDebugger");
    t[59] = row("DoInitAction", qva_parserDoInitAction);
    t[60] = row("DefineVideoStream", qva_tagWithLengthOffset<qva_parserDefineVideoStream>);
    t[61] = row("VideoFrame", qva_tagWithLength<qva_parserVideoFrame>);
    t[62] = row("DefineFontInfo2", qva_parserDefineFontInfo2Tag);
    t[64] = row("EnableDebugger2");
    t[65] = row("ScriptLimits");
    t[66] = row("SetTabIndex");
    t[69] = row("FileAttributes");
    t[70] = row("PlaceObject3", qva_tagWithLength<qva_parserPlaceObject3>);
    t[71] = row("ImportAssets2", qva_tagWithLengthOffsetCode<qva_parserImportAssets>);
    t[73] = row("DefineFontAlignZones");
    t[74] = row("CSMTextSettings");
    t[75] = row("DefineFont3", qva_parserDefineFont3Tag);
    t[76] = row("SymbolClass");
    t[77] = row("Metadata");
    t[78] = row("DefineScalingGrid");
    t[82] = row("DoABC");
    t[83] = row("DefineShape4", qva_tagWithLengthOffset<qva_parserDefineShape4>);
    t[84] = row("DefineMorphShape2", qva_tagWithLengthOffset<qva_parserDefineMorphShape2>);
    t[86] = row("DefineSceneAndFrameLabelData");
    t[88] = row("DefineFontName");
    return t;
}
// Built at compile time into static storage, so the pointer handed to every context stays valid
// for the program's life.
constexpr std::array<TagRow, QVA_PARSER_TAG_ROWS> kTagTableArray = makeTagTable();
constexpr const TagRow* kTagTable = kTagTableArray.data();

static_assert(kTagTableArray.size() == QVA_PARSER_TAG_ROWS);

// Positions are 32-bit signed. Tag ends are therefore computed in 64 bits and clamped by seekTo.
int32_t tell(ByteStream* s)
{
    return qva_streamTell(s);
}

// Clamps a 64-bit target into [0, INT32_MAX] before the 32-bit seek, so a body start plus a large
// length cannot wrap to a negative position.
void seekTo(ByteStream* s, int64_t position)
{
    if (position < 0) {
        position = 0;
    }
    if (position > INT32_MAX) {
        position = INT32_MAX;
    }
    qva_streamSeek(s, static_cast<int32_t>(position), QVWA_SEEK_SET);
}

// The first child of the timeline being parsed (the current clip, or the root list).
Actor* currentChildren(ParseContext* c)
{
    ActorsPool* pool = c->pool;
    if (pool == nullptr) {
        return nullptr;
    }
    // While a clip's timeline is parsed, the pool's currentParent is set and its children are
    // searched; otherwise the root list is searched.
    return pool->currentParent != nullptr ? pool->currentParent->firstChild : pool->rootFirst;
}

Actor* childAtDepth(ParseContext* c, uint32_t depth)
{
    for (Actor* a = currentChildren(c); a != nullptr; a = a->next) {
        // Returns the first match in list order. An unsigned depth above INT32_MAX becomes
        // negative through the cast, and so can only match an actor with a negative depth.
        if (a->depth == static_cast<int32_t>(depth)) {
            return a;
        }
    }
    return nullptr;
}

bool isMaskable(uint16_t type)
{
    // Only the four shape kinds and sprites count. A clip-depth actor of any other type does not
    // mark its parent's mask as removed.
    return type == QVA_CHAR_SHAPE || type == QVA_CHAR_SHAPE2 || type == QVA_CHAR_SHAPE3 ||
           type == QVA_CHAR_SHAPE4 || type == QVA_CHAR_SPRITE;
}

// Reads a tag header when at least its bytes remain. False at the end of the data.
bool readHeader(ByteStream* s, uint32_t* code, uint32_t* length)
{
    if (qva_parserBytesLeft(s) < kHeaderBytes) {
        return false;
    }
    uint32_t shortLength = 0;
    *code = qva_parserReadTagHeader(s, &shortLength);
    if (shortLength == kLongLength) {
        if (qva_parserBytesLeft(s) < kLongHeaderBytes) {
            return false;
        }
        shortLength = qva_streamReadU32(s);
    }
    *length = shortLength;
    return true;
}

// RemoveObject2 look-ahead (steps 3-5): 1 kept, 0 not kept, negative on failure. The stream
// is put back behind the depth in every case.
int32_t lookAhead(ParseContext* c, ByteStream* s, Actor* actor, uint32_t depth)
{
    // Saved so that the stream can be put back behind the RemoveObject2 depth whatever the scan
    // does. The dispatcher's end check then sees only that u16 as consumed.
    int32_t back = tell(s);
    int32_t result = 0;
    for (;;) {
        uint32_t code = 0;
        uint32_t length = 0;
        // The search stays inside the current frame: End, ShowFrame or too few header bytes end it
        // with result 0, so a placement in a later frame never keeps the actor.
        if (!readHeader(s, &code, &length) || code == kEnd || code == kShowFrame) {
            break;
        }
        int32_t body = tell(s);
        // A tag claiming more bytes than remain ends the scan with 0 rather than an error.
        if (length > qva_parserBytesLeft(s)) {
            break;
        }
        int64_t end = static_cast<int64_t>(body) + length;
        if (code != kPlaceObject2) {
            seekTo(s, end);
            continue;
        }
        uint8_t flags = qva_streamReadByte(s);
        uint16_t placeDepth = qva_streamReadU16(s);
        // A PlaceObject2 at another depth is skipped. The first one at this depth decides the
        // result, because every path below reaches the break.
        if (placeDepth != depth) {
            seekTo(s, end);
            continue;
        }
        // Only a placement carrying a character, a ratio and a name can keep the actor. The
        // character id is read whenever its flag is set, so the stream stays aligned with the
        // PlaceObject2 field order: flags, depth, id, matrix, cxform, ratio, name.
        bool keep = (flags & kPlaceHasCharacter) != 0 && (flags & kPlaceHasRatio) != 0 && (flags & kPlaceHasName) != 0;
        uint16_t id = (flags & kPlaceHasCharacter) != 0 ? qva_streamReadU16(s) : 0;
        keep = keep && id == actor->characterId;
        if (keep) {
            // The matrix and colour transform are read only to step over them, so that the stream
            // reaches the ratio and then the name.
            if ((flags & kPlaceHasMatrix) != 0) {
                qva_parserSkipMatrix(s);
            }
            if ((flags & kPlaceHasCxform) != 0) {
                ColorXform unused;
                qva_parserReadCxformAlpha(s, &unused);
            }
            qva_streamReadU16(s);  // ratio
            int32_t nameLength = qva_streamStringLength(s);
            // The name and its terminator must end before the tag's end. For example, with tell
            // 100, nameLength 5 and end 105, the terminator would sit at 105, outside the tag, so
            // the actor is not kept.
            if (nameLength < 0 || tell(s) + static_cast<int64_t>(nameLength) >= end) {
                keep = false;  // no terminated name inside the tag
            } else {
                // Room for the name and its terminator. The read below takes nameLength + 1 bytes,
                // the terminator included.
                auto* name = static_cast<char*>(qv_knlMalloc(c->heap, static_cast<uint32_t>(nameLength) + 1));
                if (name == nullptr) {
                    result = QVA_ERR_MEMORY;
                    break;
                }
                qva_streamRead(s, name, static_cast<uint32_t>(nameLength) + 1);
                name[nameLength] = '\0';
                const char* actorName =
                    static_cast<const char*>(qva_cacheHandleData(c->cache, actor->nameHandle));
                uint32_t actorNameSize = qva_cacheHandleSize(c->cache, actor->nameHandle);
                if (actorName == nullptr) {
                    qv_knlFree(c->heap, name);
                    result = QVA_ERR_OTHER;
                    break;
                }
                // The actor's cached name counts only if a terminator lies inside its handle's
                // size, so strcmp never runs past the cached data.
                keep = std::memchr(actorName, 0, actorNameSize) != nullptr && std::strcmp(actorName, name) == 0;
                qv_knlFree(c->heap, name);
            }
        }
        if (keep) {
            // Pushes {body, depth + 1}. The + 1 keeps a mark of 0 free to mean "nothing kept" for
            // qva_parserTakeKeptActor, so depth 0 is stored as 1.
            if (qva_streamPendingPush(s, c->heap, static_cast<uint32_t>(body), depth + 1) == 0) {
                result = QVA_ERR_MEMORY;
            } else {
                result = 1;
            }
        }
        break;
    }
    // Every exit of the loop, the memory and missing-name failures included, passes here, so the
    // stream is always restored to just behind the depth.
    seekTo(s, back);
    return result;
}

}  // namespace

const TagRow* qva_parserTagTable()
{
    return kTagTable;
}

// ---------------------------------------------------------------------------------------------
// Context
// ---------------------------------------------------------------------------------------------

ParseContext* qva_cacheCreateParseContext(EngineHandle* heap, ResourceCache* cache, ActorsPool* pool)
{
    // All fields start zeroed by the memset: script, the JPEG state, the override and nesting
    // bytes, and the last-action record begin null or 0.
    auto* c = static_cast<ParseContext*>(qv_knlMalloc(heap, sizeof(ParseContext)));
    if (c == nullptr) {
        return nullptr;
    }
    std::memset(c, 0, sizeof *c);
    c->heap = heap;
    c->cache = cache;
    c->pool = pool;
    c->tagTable = kTagTable;
    // The canvas is copied before binding so the context carries it even if binding reads it.
    if (pool != nullptr) {
        c->canvas = pool->canvas;
        // A canvas that cannot be attached means memory ran out: the player gives up.
        if (qva_actorsPoolBindParser(pool, c) == 0) {
            // Clears the pool's parser pointer before the context is freed, so that the pool keeps
            // no reference to freed memory after a failed bind.
            pool->parser = nullptr;
            qv_knlFree(heap, c);
            return nullptr;
        }
    }
    // The cache is linked only after the pool bind has succeeded, so a failed create leaves the
    // cache untouched.
    if (cache != nullptr) {
        cache->parser = c;
    }
    return c;
}

void qva_cacheSetParseScript(ParseContext* context, void* script)
{
    if (context != nullptr) {
        context->script = script;
    }
}

void qva_cacheDestroyParseContext(ParseContext* context)
{
    if (context == nullptr) {
        return;
    }
    // The four JPEG buffers are released here, whoever allocated them, and the arena size is reset
    // with them.
    qv_knlFree(context->heap, context->jpegQuant0);
    qv_knlFree(context->heap, context->jpegQuant1);
    qv_knlFree(context->heap, context->jpegArena);
    qv_knlFree(context->heap, context->jpegDecompress);
    context->jpegArenaSize = 0;
    // The cache must not keep a context that is gone (its purge walks the pool through it).
    if (context->cache != nullptr && context->cache->parser == context) {
        context->cache->parser = nullptr;
    }
    qv_knlFree(context->heap, context);
}

uint8_t qva_parserParseMode(ParseContext* context)
{
    // A null context or a context without a pool reads as mode 0, which is normal play for the
    // dispatcher's gate.
    return context == nullptr || context->pool == nullptr ? 0 : context->pool->parseMode;
}

uint32_t qva_parserBytesLeft(ByteStream* stream)
{
    // A null stream, a stream flagged as null, or a stream without a backend counts as empty, so
    // readHeader reports the end of the data.
    if (stream == nullptr || stream->nullStream != 0 || stream->backend == nullptr) {
        return 0;
    }
    uint32_t size = 0;
    uint32_t position = 0;
    if (stream->backendType == QVA_STREAM_BACKEND_MEMORY) {
        auto* m = static_cast<MemStream*>(stream->backend);
        size = m->size;
        position = m->position;
    } else {
        auto* f = static_cast<FileRecord*>(stream->backend);
        size = f->fileSize;
        position = static_cast<uint32_t>(qv_fileTell(f));
    }
    // Returns 0 rather than wrapping when the position is at or past the size.
    return position >= size ? 0 : size - position;
}

// ---------------------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------------------

int32_t qva_parserParseTag(ParseContext* context, ByteStream* stream)
{
    if (context == nullptr || stream == nullptr) {
        return QVA_ERR_OTHER;
    }
    // Taken before the header is read, so handlers receive the offset of the tag header, not of
    // its body.
    int32_t position = tell(stream);
    MovieSlot* slot = qva_cacheGetSlot(context->cache, context->currentSlot);
    uint32_t kind = slot != nullptr ? slot->kind : 0;
    // Image-file slots are not tag streams: the whole call goes to the picture-movie decoder with
    // the slot kind.
    if (kind == QVA_SLOT_JPEG || kind == QVA_SLOT_PNG || kind == QVA_SLOT_GIF) {
        return kImageMovie(context, stream, kind);
    }
    // An unknown slot kind asserts and then returns 0, which reads to the caller like an End tag.
    if (kind != QVA_SLOT_SWF) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    uint32_t code = 0;
    uint32_t length = 0;
    if (!readHeader(stream, &code, &length) || code == kEnd) {
        return 0;  // the End tag, or the end of the data: the caller decides what follows
    }
    // The body must lie within the data before any mode is applied, so skipping a tag cannot seek
    // past the end.
    if (length > qva_parserBytesLeft(stream)) {
        return QVA_ERR_DATA;
    }
    // Only the low four bits choose the path; a rewound mark in the high bits does not change it.
    // The dispatcher's own gate, however, tests the whole byte.
    uint8_t mode = qva_parserParseMode(context) & QVA_PARSE_MODE_MASK;
    if (mode == QVA_PARSE_NORMAL || mode == QVA_PARSE_SEEK) {
        return qva_parserDispatchTag(context, stream, code, length, static_cast<uint32_t>(position));
    }
    // In skip and actions modes no table handler runs: the stream is put at the tag's end however
    // far any reading went.
    int64_t end = static_cast<int64_t>(tell(stream)) + length;
    // In actions-only mode DoAction bodies still run, through the actions-only handler. Its
    // failure is returned only after the stream reaches the tag's end.
    if (mode == QVA_PARSE_ACTIONS && code == kDoAction) {
        TagCall call = {code, length, static_cast<uint32_t>(position)};
        int32_t r = kDoActionOnly(context, stream, &call);
        seekTo(stream, end);
        return r < 0 ? r : static_cast<int32_t>(code);
    }
    // Skipped tags still return their code, so the caller can count ShowFrame (1) and other tags
    // while skipping.
    seekTo(stream, end);
    return static_cast<int32_t>(code);
}

int32_t qva_parserDispatchTag(ParseContext* context, ByteStream* stream, uint32_t code, uint32_t length,
                              uint32_t tagOffset)
{
    if (context == nullptr || stream == nullptr) {
        return QVA_ERR_OTHER;
    }
    int32_t body = tell(stream);
    // Empty tags such as ShowFrame never reach a handler; their code is returned at once, and no
    // DoAction record is made.
    if (length == 0) {
        return static_cast<int32_t>(code);
    }
    if (length > qva_parserBytesLeft(stream)) {
        return QVA_ERR_DATA;
    }
    const TagRow* table = context->tagTable != nullptr ? context->tagTable : kTagTable;
    // Codes from the ten-bit field can reach 1023; codes of 128 and above have no row and are read
    // past.
    const TagRow* r = code < QVA_PARSER_TAG_ROWS ? &table[code] : nullptr;
    int32_t result = 0;
    // Gated rows run only with the whole mode byte at 0, so seek mode or a set rewound bit also
    // passes them over, as does the silent byte.
    bool playing = qva_parserParseMode(context) == 0 && context->skipActions == 0;
    if (r != nullptr && r->handler != nullptr && (r->gate == QVA_TAG_GATE_NONE || playing)) {
        TagCall call = {code, length, tagOffset};
        result = r->handler(context, stream, &call);
    } else if (code == kDoAction && !playing) {
        // Records where the passed-over DoAction body lies. Each such tag overwrites the previous
        // record.
        context->lastActionOffset = static_cast<uint32_t>(body);
        context->lastActionLength = length;
    }
    int64_t end = static_cast<int64_t>(body) + length;
    int64_t now = tell(stream);
    // A handler that read past its tag's end fails the tag with -1. The stream is left where the
    // handler stopped, and any handler error is replaced.
    if (now > end) {
        QV_ASSERT(kModule, __LINE__);
        return QVA_ERR_OTHER;
    }
    if (now < end) {
        seekTo(stream, end);
    }
    // A handler's negative result is returned only after the stream has been set to the tag's end,
    // so the caller can still go on with the next tag.
    if (result < 0) {
        return result;
    }
    qva_streamSeek(stream, 0, QVWA_SEEK_CUR);
    return static_cast<int32_t>(code);
}

int32_t qva_parserParseTagCopy(ParseContext* context, ByteStream* stream)
{
    if (context == nullptr || stream == nullptr) {
        return QVA_ERR_OTHER;
    }
    int32_t position = tell(stream);
    uint32_t code = 0;
    uint32_t length = 0;
    if (!readHeader(stream, &code, &length) || code == kEnd) {
        return 0;
    }
    if (length > qva_parserBytesLeft(stream)) {
        return QVA_ERR_DATA;
    }
    // The copy's size is rounded up to a multiple of 4: a length of 5 allocates 8. A length of 0
    // rounds to 0 and is raised to 4 so that the allocation is never empty.
    uint32_t room = (length + 3u) & ~3u;
    auto* copy = static_cast<uint8_t*>(qv_knlMalloc(context->heap, room == 0 ? 4 : room));
    if (copy == nullptr) {
        return QVA_ERR_MEMORY;
    }
    qva_streamRead(stream, copy, length);
    // The dispatcher sees a stream whose body starts at 0. The tag offset passed is still the
    // header's position in the outer stream.
    ByteStream* s = qva_streamOpenMemory(context->heap, copy, length, 0);
    if (s == nullptr) {
        qv_knlFree(context->heap, copy);
        return QVA_ERR_MEMORY;
    }
    int32_t r = qva_parserDispatchTag(context, s, code, length, static_cast<uint32_t>(position));
    // Closed before the copy is freed, because the memory stream reads from that buffer.
    qva_streamClose(s);
    qv_knlFree(context->heap, copy);
    return r;
}

int32_t qva_parserScanLabels(ParseContext* context, ByteStream* stream, uint16_t spriteId, uint8_t slot,
                             uint32_t frame)
{
    if (context == nullptr || stream == nullptr) {
        return QVA_ERR_OTHER;
    }
    // Labels are only read ahead: no handler runs, and every exit puts the stream back here.
    int32_t back = tell(stream);
    for (;;) {
        uint32_t code = 0;
        uint32_t length = 0;
        // A long length with too few bytes left, or a length beyond the data, ends the scan as if
        // the End tag had been found, and the labels found so far are still completed.
        if (!readHeader(stream, &code, &length) || code == kEnd || length > qva_parserBytesLeft(stream)) {
            break;  // the End tag, or the end of usable data
        }
        int64_t end = static_cast<int64_t>(tell(stream)) + length;
        if (code == kFrameLabel) {
            FrameLabelNode* node = qva_cacheNewLabelNode(context->cache, length);
            if (node == nullptr) {
                seekTo(stream, back);
                return QVA_ERR_MEMORY;
            }
            qva_streamRead(stream, qva_cacheLabelText(node), length);
            // The text is terminated at index length, so a label node holds at least length + 1
            // bytes.
            qva_cacheLabelText(node)[length] = '\0';
            node->frame = frame;
            // A node that the cache does not take is freed here; the scan goes on.
            if (qva_cacheAddLabel(context->cache, spriteId, slot, node) == 0) {
                qv_knlFree(context->heap, node);
            }
        } else if (code == kShowFrame) {
            // Labels are numbered by ShowFrames passed: starting from frame 2, a label before the
            // first ShowFrame gets 2, and one after it gets 3.
            ++frame;
        }
        seekTo(stream, end);
    }
    // The list is completed only when the scan reached its end. A memory failure returns earlier
    // and leaves the list incomplete.
    qva_cacheCompleteLabels(context->cache, spriteId, slot);
    seekTo(stream, back);
    return 0;
}

Actor* qva_parserTakeKeptActor(ParseContext* context, ByteStream* stream, uint32_t bodyPosition)
{
    if (context == nullptr || stream == nullptr) {
        return nullptr;
    }
    uint32_t mark = qva_streamPendingTake(stream, context->heap, bodyPosition);
    // The mark holds depth + 1. For example, mark 4 finds the actor at depth 3 among the current
    // timeline's children, and mark 0 means no actor was kept for this body.
    return mark == 0 ? nullptr : childAtDepth(context, mark - 1);
}

// ---------------------------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------------------------

// RemoveObject: u16 character id (not used), u16 depth.
int32_t qva_parserRemoveObject(ParseContext* context, ByteStream* stream, const TagCall* tag)
{
    qva_streamReadU16(stream);
    uint16_t depth = qva_streamReadU16(stream);
    // A negative result of the pool's removal is passed on; otherwise the tag code is returned.
    int32_t r = qva_actorsPoolRemoveAtDepth(context->pool, depth);
    return r < 0 ? r : static_cast<int32_t>(tag->code);
}

// RemoveObject2: u16 depth. A named actor with a ratio that a PlaceObject2 later in the same
// frame places again (same character, ratio and name) is kept for it rather than removed.
int32_t qva_parserRemoveObject2(ParseContext* context, ByteStream* stream, const TagCall* tag)
{
    uint16_t depth = qva_streamReadU16(stream);
    // Only an actor that has both a name handle and a nonzero ratio can be kept. The first such
    // actor at the depth is the one compared with the later placement.
    Actor* named = nullptr;
    for (Actor* a = currentChildren(context); a != nullptr; a = a->next) {
        if (a->depth == static_cast<int32_t>(depth) && a->nameHandle != 0 && a->ratio != 0) {
            named = a;
            break;
        }
    }
    if (named != nullptr) {
        int32_t kept = lookAhead(context, stream, named, depth);
        if (kept < 0) {
            return kept;
        }
        // A kept actor stays in the list untouched. The PlaceObject2 handler later takes it back
        // through qva_parserTakeKeptActor.
        if (kept == 1) {
            return static_cast<int32_t>(tag->code);
        }
    }
    // This is the first actor at the depth of any kind, not necessarily the named one above. Its
    // parent's mask flag is set before the removal takes it out of the list.
    Actor* actor = childAtDepth(context, depth);
    if (actor != nullptr && (actor->flags & kActorClipDepth) != 0 && isMaskable(static_cast<uint16_t>(actor->characterType)) &&
        actor->parent != nullptr) {
        actor->parent->maskRemoved = 1;
    }
    int32_t r = qva_actorsPoolRemoveAtDepth(context->pool, depth);
    return r < 0 ? r : static_cast<int32_t>(tag->code);
}

// SetBackgroundColor: RGB. Loaded movies keep the main movie's background.
int32_t qva_parserSetBackgroundColor(ParseContext* context, ByteStream* stream, const TagCall* tag)
{
    (void)tag;
    ActorsPool* pool = context->pool;
    // A loaded movie, or a context without a pool, returns without reading the RGB bytes. The
    // dispatcher then seeks past them.
    if (stream->loadedMovieMark != 0 || pool == nullptr) {
        return 0;
    }
    uint8_t r = qva_streamReadByte(stream);
    uint8_t g = qva_streamReadByte(stream);
    uint8_t b = qva_streamReadByte(stream);
    // Packs RGB into 5-6-5 bits. For example, (255, 128, 0) gives red 31 << 11, green 32 << 5 and
    // blue 0, which is 0xFC00.
    uint32_t c = (static_cast<uint32_t>(r >> 3) << 11) | (static_cast<uint32_t>(g >> 2) << 5) | (b >> 3);
    // Without an alpha plane the colour is drawn as it is, and backgroundColor is left unchanged.
    if (pool->canvas != nullptr && pool->canvas->alphaPlane != nullptr) {
        pool->backgroundColor = static_cast<uint16_t>(c);
        uint32_t f = pool->backgroundAlpha;
        if (f >= 255) {
            pool->backgroundDrawn = static_cast<uint16_t>(c);
        } else {
            // Scales the green field by f/256 and drops the bits that fall below it. With f = 128
            // and c = 0xFC00, green 0x400 becomes 0x200.
            uint32_t green = ((f * (c & 0x7E0u)) >> 8) & ~31u;
            // Scales red and blue together in one multiply by (f >> 2)/64, then clears any carry
            // into the green bits. With f = 128, 32 × 0xF800 >> 6 gives 0x7C00, masked to 0x7800,
            // so the result is 0x7A00.
            uint32_t redBlue = (((f >> 2) * (c & 0xF81Fu)) >> 6) & ~0x7E0u;
            pool->backgroundDrawn = static_cast<uint16_t>(green | redBlue);
        }
    } else {
        pool->backgroundDrawn = static_cast<uint16_t>(c);
    }
    // The handler returns 0; the dispatcher turns any non-negative result into the tag code.
    return 0;
}

// SoundStreamBlock: counts the blocks of the stream's timeline; the first two and the later
// ones go to their handlers.
int32_t qva_parserSoundStreamBlock(ParseContext* context, ByteStream* stream, const TagCall* tag)
{
    // The counter lives on the stream, so each timeline stream counts its own blocks.
    // Post-increment sends blocks 0 and 1 to the first-blocks handler and block 2 onward to the
    // next-block handler.
    uint32_t seen = stream->sound.blockDispatchCount++;
    TagHandler handler = seen < 2 ? kSoundStreamFirstBlocks : kSoundStreamBlockHandler;
    // A null handler leaves the body unread, and the dispatcher reads past it by its length.
    return handler == nullptr ? 0 : handler(context, stream, tag);
}
