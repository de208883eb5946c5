// Engine entry points: instance creation inside the host's block, initialisation, start, stop,
// destroy, and the thin forwards into the player's operation table.
#include "qvwi_engine.h"

#include <cmath>
#include <cstring>

#include "qv_fileio.h"
#include "qv_font.h"
#include "qv_idx_list.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "qva_parserResource.h"

const char QVWI_MSG_FRAME_INFO[] =
    "qvwa_disGetFrameInfo\xb9\xdd\xc8\xaf\xb0\xaa \xbb\xec\xc6\xec\xba\xb8\xbd\xca\xbd\xc3\xbf\xc0.";

namespace {

// The small-block heap takes a tenth of the host block, split over three classes.
constexpr uint32_t kSmallShare = 10;
// The small-block heap is sized from n = heapSize / 10. For a 4,400,000-byte heap, n = 440,000
// gives 10,000 blocks of the first class, 5 * 440,000 / 132 = 16,666 of the second and 3,333 of
// the third.
constexpr uint32_t kClass1Divisor = 44;
constexpr uint32_t kClass2Factor = 5;
constexpr uint32_t kClass23Divisor = 132;
// Multiplying by 65536 turns a double into 16.16 fixed point. For example, 1.5 becomes 98,304 and
// 2.0 becomes 131,072.
constexpr double kFixedOne = 65536.0;

// Truncates toward zero rather than rounding, so -0.75 gives -49,152. NaN fails the
// self-comparison and yields 0. Values past the int32 range, including infinities, clamp to
// INT32_MAX or INT32_MIN. For example, 40,000.0 scales to 2,621,440,000 and clamps to INT32_MAX.
int32_t toFixed(double value)
{
    double scaled = std::trunc(value * kFixedOne);
    if (!(scaled == scaled)) {
        return 0;
    }
    if (scaled >= 2147483647.0) {
        return INT32_MAX;
    }
    if (scaled <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(scaled);
}

// A null text is copied as an empty string. The result is a new heap block, or null when
// allocation fails. The caller owns it and releases it with qv_knlFree.
char* copyText(EngineHandle* handle, const char* text)
{
    const char* source = text != nullptr ? text : "";
    size_t length = std::strlen(source);
    auto* copy = static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(length + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, source, length + 1);
    }
    return copy;
}

// The static heap's blocks are only 4-byte aligned (as on the console); the two instance
// records hold addresses, so on a 64-bit build they are placed on the next 8-byte boundary
// inside a block 4 bytes larger.
constexpr uintptr_t kRecordAlign = alignof(EngineHandle) > alignof(EngineContext) ? alignof(EngineHandle)
                                                                                  : alignof(EngineContext);
// The static heap is assumed to hand out blocks at 4-byte steps. allocRecord and freeRecord both
// rely on this step to find a block's start.
constexpr uint32_t kBlockAlign = 4;

// Asks for kRecordAlign - 4 extra bytes and returns the first aligned address inside the block.
// With kRecordAlign 8, slack is 4: a block at an address ending in 4 has misalign 4, so the record
// starts 4 bytes in and still fits. When kRecordAlign is not above 4, no slack is taken and
// misalign is always 0.
void* allocRecord(StaticMemRegion* root, uint32_t size)
{
    uint32_t slack = kRecordAlign > kBlockAlign ? static_cast<uint32_t>(kRecordAlign - kBlockAlign) : 0;
    auto* block = static_cast<uint8_t*>(qv_staticMemAlloc(root, size + slack));
    if (block == nullptr) {
        return nullptr;
    }
    uintptr_t misalign = reinterpret_cast<uintptr_t>(block) % kRecordAlign;
    return misalign == 0 ? block : block + (kRecordAlign - misalign);
}

// Undoes allocRecord's shift by probing the record's address and then 4, 8, and so on bytes before
// it. The first address the static heap reports a size for is freed. With kRecordAlign 8, only the
// record itself and record - 4 are tried. Null is ignored.
void freeRecord(StaticMemRegion* root, void* record)
{
    if (record == nullptr) {
        return;
    }
    // The block starts at the record or at most kRecordAlign - 4 bytes before it.
    auto* p = static_cast<uint8_t*>(record);
    for (uintptr_t back = 0; back < kRecordAlign; back += kBlockAlign) {
        if (qv_staticMemBlockSize(root, p - back) != 0) {
            qv_staticMemFree(root, p - back);
            return;
        }
    }
}

// Cleanup for a create that failed partway. Each part is freed only if it was made. The two
// records are freed before qv_staticMemRelease because they live inside the region it releases.
void freeKernel(EngineHandle* handle, EngineContext* context, StaticMemRegion* root)
{
    if (context->deferredEvents != nullptr) {
        qv_knlListDestroy(context->deferredEvents);
    }
    if (context->timers != nullptr) {
        qv_knlListDestroy(context->timers);
    }
    if (handle->displayFrame != nullptr) {
        qv_displayFrameFree(handle->displayFrame);
    }
    if (context->smallBlocks != nullptr) {
        qv_knlSmallBlockRelease(context);
    }
    freeRecord(root, context);
    freeRecord(root, handle);
    qv_staticMemRelease(root);
}

// Builds a whole instance inside the host's block in a fixed order: static region, the two linked
// records, small-block heap, event and timer lists, socket layer, display frame, and finally the
// player. Every failure after the context exists goes through freeKernel, so nothing made so far
// is left behind.
EngineHandle* create(QvHostContext host, const void* source, uint32_t sourceKind, uint32_t byteCount,
                     void* heap, uint32_t heapSize)
{
    if (heap == nullptr) {
        return nullptr;
    }
    // Only a movie held in memory gets the host block zeroed before the static region is set up.
    if (sourceKind == SWF_SOURCE_MEMORY) {
        std::memset(heap, 0, heapSize);
    }
    if (qv_staticMemInit(heap, heapSize, host) == 0) {
        return nullptr;
    }
    auto* root = static_cast<StaticMemRegion*>(heap);
    auto* handle = static_cast<EngineHandle*>(allocRecord(root, sizeof(EngineHandle)));
    if (handle == nullptr) {
        return nullptr;
    }
    auto* context = static_cast<EngineContext*>(allocRecord(root, sizeof(EngineContext)));
    if (context == nullptr) {
        freeRecord(root, handle);
        return nullptr;
    }
    std::memset(handle, 0, sizeof *handle);
    std::memset(context, 0, sizeof *context);
    handle->kind = QV_KNL_KIND_HANDLE;
    handle->context = context;
    context->kind = QV_KNL_KIND_CONTEXT;
    context->handle = handle;
    context->hostContext = host;
    context->heapSize = heapSize;
    context->heapSize2 = heapSize;
    context->staticHeap = root;
    context->volume = QV_KNL_VOLUME_MAX;
    context->pan = 0;

    // A heap too small for one block of every class is refused. count3 is 0 whenever n < 132, that
    // is for any heapSize below 1,320.
    uint32_t n = heapSize / kSmallShare;
    uint32_t count1 = n / kClass1Divisor;
    // The multiply is done in 64 bits because 5 * n no longer fits 32 bits once n passes
    // 858,993,459.
    uint32_t count2 = static_cast<uint32_t>(static_cast<uint64_t>(kClass2Factor) * n / kClass23Divisor);
    uint32_t count3 = n / kClass23Divisor;
    if (n == 0 || count1 == 0 || count2 == 0 || count3 == 0) {
        freeKernel(handle, context, root);
        return nullptr;
    }
    context->smallBlocks = qv_knlSmallBlockInit(context, QV_SMALL_BLOCK_SIZE1, QV_SMALL_BLOCK_SIZE2,
                                                QV_SMALL_BLOCK_SIZE3, count1, count2, count3);
    if (context->smallBlocks == nullptr) {
        freeKernel(handle, context, root);
        return nullptr;
    }
    context->deferredEvents = qv_knlListCreate(handle);
    // The timer list is made only when the event list was made. One null check on timers therefore
    // covers both failures.
    context->timers = context->deferredEvents != nullptr ? qv_knlListCreate(handle) : nullptr;
    if (context->timers == nullptr) {
        freeKernel(handle, context, root);
        return nullptr;
    }
    qv_httpInitSockets(context);
    handle->operations = &handle->opsTable;
    context->httpRequests = nullptr;
    context->soundMap = nullptr;
    handle->displayFrame = qv_displayFrameCreate(context);
    if (handle->displayFrame == nullptr) {
        freeKernel(handle, context, root);
        return nullptr;
    }
    // Only media the file layer recognises as SWF gets a player, which is given half the heap
    // size. Any other type leaves player null from the memset, and creation fails.
    int32_t type = qv_fileGetMediaType(handle, source, static_cast<int32_t>(sourceKind), byteCount);
    if (type == QV_MEDIA_SWF) {
        handle->player = swf_PlayerCreate(handle, source, sourceKind, handle->operations, byteCount,
                                          heapSize / 2);
    }
    if (handle->player == nullptr) {
        freeKernel(handle, context, root);
        return nullptr;
    }
    return handle;
}

// Destroy after the stop, without the timer cancel and the host notice (shared with
// qvwi_getMovieInfo).
void teardown(EngineHandle* handle)
{
    // The player is destroyed before the display frame and text cache. The small-block heap is
    // released before the records and the static region that hold it are freed.
    EngineContext* context = handle->context;
    if (context->deferredEvents != nullptr) {
        qv_knlListDestroy(context->deferredEvents);
        context->deferredEvents = nullptr;
    }
    if (context->timers != nullptr) {
        qv_knlListDestroy(context->timers);
        context->timers = nullptr;
    }
    if (handle->player != nullptr) {
        swf_PlayerOp<SwfVoidOp>(handle, SWF_OP_DESTROY)(handle->player);
        handle->player = nullptr;
    }
    qv_displayFrameFree(handle->displayFrame);
    handle->displayFrame = nullptr;
    if (context->textCache != nullptr) {
        qv_fontCacheFree(handle, context->textCache);
        qv_knlFree(handle, context->textCache);
        context->textCache = nullptr;
    }
    qv_knlFree(handle, handle->initText1);
    qv_knlFree(handle, handle->initText2);
    handle->initText1 = nullptr;
    handle->initText2 = nullptr;
    StaticMemRegion* root = context->staticHeap;
    qv_knlSmallBlockRelease(context);
    freeRecord(root, context);
    freeRecord(root, handle);
    qv_staticMemRelease(root);
}

constexpr uint32_t kEditTextType = QVA_CHAR_EDIT_TEXT;
// A flag bit set on edit-text actors by qvwi_resetTextLayout.
constexpr uint32_t kLayoutChanged = 0x4;

// Every view and loop setting goes through the player's single control operation. The player's
// return value is passed back as is.
int32_t control(EngineHandle* handle, uint32_t operation, int32_t v1, int32_t v2, int32_t v3)
{
    return swf_PlayerOp<SwfControlOp>(handle, SWF_OP_CONTROL)(handle->player, operation, v1, v2, v3);
}

}  // namespace

EngineHandle* qvwi_createFromMemory(QvHostContext host, const uint8_t* bytes, uint32_t byteCount,
                                    void* heap, uint32_t heapSize)
{
    return create(host, bytes, SWF_SOURCE_MEMORY, byteCount, heap, heapSize);
}

EngineHandle* qvwi_createFromFile(QvHostContext host, const char* path, void* heap, uint32_t heapSize)
{
    // A file source is named by its path, so the byte count passed on is 0.
    return create(host, path, SWF_SOURCE_FILE, 0, heap, heapSize);
}

// Both texts are copied before anything else and replace earlier copies. A null text is stored as
// an empty one. Each later failure returns 0 and releases initText1.
int32_t qvwi_intialize(EngineHandle* handle, const char* first, const char* second)
{
    char* firstCopy = copyText(handle, first);
    if (firstCopy == nullptr) {
        return 0;
    }
    qv_knlFree(handle, handle->initText1);
    handle->initText1 = firstCopy;
    char* secondCopy = copyText(handle, second);
    if (secondCopy == nullptr) {
        return 0;
    }
    qv_knlFree(handle, handle->initText2);
    handle->initText2 = secondCopy;

    EngineContext* context = handle->context;
    // The frame info is zeroed before the display layer fills it. A call that reports success must
    // still supply pixels.
    std::memset(&context->frameInfo, 0, sizeof context->frameInfo);
    int32_t got = qv_displayGetFrameInfo(handle, &context->frameInfo);
    if (got == 0 || context->frameInfo.pixels == nullptr) {
        qv_knlReportError(handle, QVWI_CODE_FRAME_INFO, QVWI_MSG_FRAME_INFO);
        qv_knlFree(handle, handle->initText1);
        handle->initText1 = nullptr;
        return 0;
    }
    // The display frame gets the info before the player starts.
    handle->displayFrame->info = context->frameInfo;
    if (swf_PlayerOp<SwfStartOp>(handle, SWF_OP_START)(handle->player) == 0) {
        qv_knlFree(handle, handle->initText1);
        handle->initText1 = nullptr;
        return 0;
    }
    // The first call allocates the text cache. Later calls empty the existing one before it is set
    // up again.
    if (context->textCache == nullptr) {
        context->textCache = static_cast<TextCache*>(qv_knlMalloc(handle, sizeof(TextCache)));
    } else {
        qv_fontCacheFree(handle, context->textCache);
    }
    if (qv_fontCacheInit(context->textCache) == 0) {
        qv_knlFree(handle, handle->initText1);
        handle->initText1 = nullptr;
        return 0;
    }
    return 1;
}

// The four numeric arguments are ignored. Each call runs one frame step and reports 1.
int32_t qvwi_start(EngineHandle* handle, int32_t, int32_t, int32_t, int32_t)
{
    // The frame step itself refuses a player that never started.
    qv_knlFrameTick(handle);
    return 1;
}

// The maps are cleared after their entries are freed. This lets stop run again, from qvwi_destroy
// or qvwi_getMovieInfo, without touching freed memory. Sockets are closed before the request list
// is freed.
void qvwi_stop(EngineHandle* handle)
{
    if (handle->player != nullptr) {
        swf_PlayerOp<SwfVoidOp>(handle, SWF_OP_STOP)(handle->player);
    }
    EngineContext* context = handle->context;
    qv_knlSoundIdFreeAll(handle, context->soundMap);
    qv_httpCloseAllSockets(handle, context->httpSockets, context->hostContext);
    qv_httpFreeAllRequests(handle, context->httpRequests);
    qv_knlStreamIdFreeAll(handle, context->streamMap);
    context->soundMap = nullptr;
    context->httpRequests = nullptr;
    context->streamMap = nullptr;
}

void qvwi_destroy(EngineHandle* handle)
{
    if (handle == nullptr) {
        return;
    }
    // The host context is read first because teardown frees the context record that holds it.
    QvHostContext host = handle->context->hostContext;
    qvwi_stop(handle);
    qvwa_knlCancelTimer(host);
    teardown(handle);
    qvwa_knlDestroyNotify(host);
}

int32_t qvwi_getPreferredSize(EngineHandle* handle, Rect16* out)
{
    return swf_PlayerOp<SwfFrameRectOp>(handle, SWF_OP_FRAME_RECT)(handle->player, out);
}

int32_t qvwi_setVariable(EngineHandle* handle, const char* name, const char* value, const char* target)
{
    return swf_PlayerOp<SwfSetVariableOp>(handle, SWF_OP_SET_VARIABLE)(handle->player, name, value, target);
}

// Returns -2 for a null handle, name or value. The player operation takes its arguments in a
// different order: name, value, separator, target, flag.
int32_t qvwi_setVariableSplit(EngineHandle* handle, const char* target, const char* name,
                              const char* value, const char* separator, uint8_t flag)
{
    if (handle == nullptr || name == nullptr || value == nullptr) {
        return -2;
    }
    return swf_PlayerOp<SwfSetVariableSplitOp>(handle, SWF_OP_SET_VARIABLE_SPLIT)(
        handle->player, name, value, separator, target, flag);
}

// Events are dropped, returning 0, when there is no player or the player is stopped. Timer events
// run a frame step directly. Socket events 50 to 54 go to the HTTP layer. Unknown types return 1
// and never reach the player.
int32_t qvwi_sendEvent(EngineHandle* handle, uint32_t type, uintptr_t p1, uintptr_t p2, uintptr_t p3)
{
    if (handle == nullptr || handle->player == nullptr || handle->player->playState == SWF_STATE_STOPPED) {
        return 0;
    }
    EngineEvent event{};
    event.type = type;
    switch (type) {
    case SWF_EVENT_TIMER:
        qv_knlFrameTick(handle);
        return 1;
    case SWF_EVENT_KEY_DOWN:
    case SWF_EVENT_KEY_UP:
        event.value = p2;
        event.code = static_cast<uint32_t>(p1);
        break;
    case SWF_EVENT_POINTER:
        event.value = swf_eventPackPoint(static_cast<int32_t>(p2), static_cast<int32_t>(p3));
        event.code = static_cast<uint32_t>(p1);
        break;
    // Only the low 16 bits of p1 carry the host's sound id. It is mapped to the engine id before
    // the mapping is removed, because the lookup needs the entry.
    case SWF_EVENT_SOUND_DONE: {
        uint16_t hostId = static_cast<uint16_t>(p1 & 0xFFFF);
        event.value = qv_knlSoundIdFromHost(handle, hostId);
        qv_knlSoundIdRemove(handle, hostId);
        break;
    }
    case SWF_EVENT_STREAM_DONE:
        event.value = qv_knlStreamIdFromHost(handle, static_cast<uint16_t>(p1 & 0xFFFF));
        break;
    case SWF_EVENT_FOCUS:
        event.value = p2;
        event.code = static_cast<uint32_t>(p1);
        break;
    case SWF_EVENT_VALUE:
        event.value = p1;
        break;
    default:
        if (type >= SWF_EVENT_SOCKET_FIRST && type <= SWF_EVENT_SOCKET_LAST) {
            qv_httpOnSocketEvent(handle, type, p1, p2, p3);
        }
        return 1;
    }
    swf_PlayerOp<SwfEventOp>(handle, SWF_OP_EVENT)(handle->player, &event);
    return 1;
}

uint8_t qvwi_callFrame(EngineHandle* handle, const char* target, const char* label, uint16_t frame,
                       uint8_t useLabel)
{
    return static_cast<uint8_t>(
        swf_PlayerOp<SwfCallFrameOp>(handle, SWF_OP_CALL_FRAME)(handle->player, target, label, frame, useLabel));
}

// Refuses a zero count, a null argument array or a null first argument. The player operation's
// other two parameters are passed as null and 0.
uint8_t qvwi_sendExtendedEvent(EngineHandle* handle, uint16_t count, const char* const* arguments)
{
    if (handle == nullptr || count == 0 || arguments == nullptr || arguments[0] == nullptr) {
        return 0;
    }
    return static_cast<uint8_t>(swf_PlayerOp<SwfExtendedEventOp>(handle, SWF_OP_EXTENDED_EVENT)(
        handle->player, nullptr, count, arguments, 0));
}

// The context's frame info is restored when the display layer fails or supplies no pixels. The
// display frame's own copy is put back when the player refuses the change.
int32_t qvwi_displayChanged(EngineHandle* handle)
{
    EngineContext* context = handle->context;
    FrameInfo kept = context->frameInfo;
    if (qv_displayGetFrameInfo(handle, &context->frameInfo) == 0 || context->frameInfo.pixels == nullptr) {
        context->frameInfo = kept;
        return 0;
    }
    FrameInfo previous = handle->displayFrame->info;
    handle->displayFrame->info = context->frameInfo;
    if (swf_PlayerOp<SwfDisplayChangedOp>(handle, SWF_OP_DISPLAY_CHANGED)(handle->player,
                                                                         &context->frameInfo) != 0) {
        return 1;
    }
    handle->displayFrame->info = previous;
    return 0;
}

int32_t qvwi_refresh(EngineHandle* handle)
{
    return swf_PlayerOp<SwfIntOp>(handle, SWF_OP_REFRESH)(handle->player);
}

int32_t qvwi_setLoop(EngineHandle* handle, int32_t flag)
{
    // The flag is narrowed to 16 bits before it is widened again. For example, 65,537 reaches the
    // player as 1.
    return control(handle, SWF_CONTROL_LOOP, static_cast<int16_t>(flag), 0, 0);
}

int32_t qvwi_setBackgroundColor(EngineHandle* handle, uint8_t r, uint8_t g, uint8_t b)
{
    return control(handle, SWF_CONTROL_BACKGROUND, r, g, b);
}

int32_t qvwi_sendControl8(EngineHandle* handle)
{
    // The player's answer is not used, and the call always returns 0.
    control(handle, SWF_CONTROL_8, 0, 0, 0);
    return 0;
}

int32_t qvwi_rotate(EngineHandle* handle, double degrees)
{
    return control(handle, SWF_CONTROL_ROTATE, toFixed(degrees), 0, 0);
}

int32_t qvwi_zoom(EngineHandle* handle, double xScale, double yScale)
{
    // Scales pass as 16.16 fixed point, so 2.0 and 0.5 reach the player as 131,072 and 32,768.
    return control(handle, SWF_CONTROL_ZOOM, toFixed(xScale), toFixed(yScale), 0);
}

int32_t qvwi_scroll(EngineHandle* handle, double dx, double dy)
{
    return control(handle, SWF_CONTROL_SCROLL, toFixed(dx), toFixed(dy), 0);
}

int32_t qvwi_resetView(EngineHandle* handle)
{
    return control(handle, SWF_CONTROL_RESET_VIEW, 0, 0, 0);
}

void qvwi_pause(EngineHandle* handle)
{
    swf_PlayerOp<SwfVoidOp>(handle, SWF_OP_PAUSE)(handle->player);
}

void qvwi_resume(EngineHandle* handle)
{
    swf_PlayerOp<SwfVoidOp>(handle, SWF_OP_RESUME)(handle->player);
}

uint8_t qvwi_callFunction(EngineHandle* handle, const char* name, const ExternalValue* arguments,
                          int32_t count, ExternalValue** result)
{
    return static_cast<uint8_t>(swf_PlayerOp<SwfCallFunctionOp>(handle, SWF_OP_CALL_FUNCTION)(
        handle->player, name, arguments, count, result));
}

void qvwi_freeExternalValues(EngineHandle* handle, ExternalValue* values)
{
    swf_PlayerOp<SwfFreeExternalOp>(handle, SWF_OP_FREE_EXTERNAL)(handle->player, values);
}

void qvwi_setBackgroundAlpha(EngineHandle* handle, uint32_t alpha)
{
    // Only the low byte of alpha is used. For example, 0x1FF becomes 0xFF.
    swf_PlayerOp<SwfBackgroundAlphaOp>(handle, SWF_OP_BACKGROUND_ALPHA)(handle->player,
                                                                       static_cast<uint8_t>(alpha & 0xFF));
}

// Builds a complete temporary instance in the given heap just to read the movie header, then stops
// and tears it down. The timer is not cancelled and the host is not notified. The output stays all
// zero when the source is null or creation fails.
void qvwi_getMovieInfo(QvHostContext host, const MovieSource* source, void* heap, uint32_t heapSize,
                       MovieInfo* out)
{
    std::memset(out, 0, sizeof *out);
    if (source == nullptr) {
        return;
    }
    EngineHandle* handle = source->kind == SWF_SOURCE_FILE
                               ? create(host, source->source, SWF_SOURCE_FILE, 0, heap, heapSize)
                               : create(host, source->source, SWF_SOURCE_MEMORY, source->byteCount, heap, heapSize);
    if (handle == nullptr) {
        return;
    }
    PlayerComponent* player = handle->player;
    ByteStream* stream = player->stream;
    int32_t position = qva_streamTell(stream);
    uint32_t base = stream->baseOffset;
    // The stream's base and position are saved and restored around the header read. Reading starts
    // at 0 for an inflated movie and after SWF_HEADER_SIZE otherwise.
    qva_streamSetBase(stream, 0);
    qva_streamSeek(stream, player->inflated != 0 ? 0 : static_cast<int32_t>(SWF_HEADER_SIZE), QVWA_SEEK_SET);
    Rect16 rect{};
    qva_parserReadRect(stream, &rect);
    // The frame rate follows the rectangle as two bytes, fraction first. The 16-bit frame count
    // comes after them.
    uint8_t fraction = qva_streamReadByte(stream);
    uint8_t integer = qva_streamReadByte(stream);
    uint16_t frames = qva_streamReadU16(stream);
    qva_streamSetBase(stream, base);
    qva_streamSeek(stream, position, QVWA_SEEK_SET);
    out->kind = QVWI_MOVIE_INFO_KIND;
    out->version = qva_cacheSlotVersion(player->cache, 0);
    // The stage size is the rectangle's right and bottom edges exactly as the parser read them.
    out->stageWidth = rect.x2;
    out->stageHeight = rect.y2;
    out->frameCount = frames;
    MovieSlot* slot = qva_cacheGetSlot(player->cache, 0);
    out->movieLength = slot != nullptr ? slot->fileLength : 0;
    out->frameInterval = static_cast<int32_t>(swf_FrameInterval(fraction, integer));
    qvwi_stop(handle);
    teardown(handle);
}

// Empties and re-initialises the font cache. It then marks every leaf edit-text actor for new
// layout and frees the cached text handle it holds.
void qvwi_resetTextLayout(EngineHandle* handle)
{
    if (handle == nullptr || handle->player == nullptr || handle->player->pool == nullptr) {
        return;
    }
    ActorsPool* pool = handle->player->pool;
    if (handle->context->textCache != nullptr) {
        qv_fontCacheFree(handle, handle->context->textCache);
        qv_fontCacheInit(handle->context->textCache);
    }
    // Depth first: down to first children, on to the next sibling or up to a parent's next.
    Actor* actor = pool->rootFirst;
    // An actor with children is passed through on the way down without a check. Only actors
    // without children are examined.
    while (actor != nullptr) {
        if (actor->firstChild != nullptr) {
            actor = actor->firstChild;
            continue;
        }
        if (actor->characterType == kEditTextType) {
            actor->flags |= kLayoutChanged;
            if (actor->textHandle != 0) {
                qva_cacheFreeHandle(handle->player->cache, actor->textHandle);
                actor->textHandle = 0;
            }
        }
        // Climbs while there is no next sibling, landing on a parent that has one. That parent was
        // already passed, so the walk moves on to its sibling and never revisits it. For example,
        // root A with children B and C visits B, then C, climbs to A, and ends when A has no
        // sibling and no parent.
        while (actor != nullptr && actor->next == nullptr) {
            actor = actor->parent;
        }
        if (actor != nullptr) {
            actor = actor->next;
        }
    }
}
