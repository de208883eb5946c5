// The player component: the running movie of one engine instance. It owns the movie's byte
// stream, the resource cache, the actors pool, the tag parser, the script engine, the input
// queue, the frame-timer bookkeeping and the view matrices, and shows itself only through its
// table of operations (PlayerOps), whose slots every qvwi_* entry point calls with the player
// first. The frame step is in swf_ActiveComponent.
#pragma once

#include <cstdint>

#include "basic_types.h"
#include "qv_knl_object.h"
#include "qva_stream.h"
#include "swf_events.h"
#include "swf_neighbours.h"

// Play states.
enum : uint32_t {
    SWF_STATE_STOPPED = 0,
    SWF_STATE_PLAYING = 1,
    SWF_STATE_PAUSED = 2,
};

// Source kinds of swf_PlayerCreate.
enum : uint32_t {
    SWF_SOURCE_FILE = 0,
    SWF_SOURCE_MEMORY = 1,
};

// PlayerOps slots.
enum : uint32_t {
    SWF_OP_START = 1,
    SWF_OP_STOP = 2,
    SWF_OP_FRAME_RECT = 3,
    SWF_OP_SET_VARIABLE = 4,
    SWF_OP_RETURN_ZERO = 5,
    SWF_OP_DESTROY = 6,
    SWF_OP_PAUSE = 7,
    SWF_OP_RESUME = 8,
    SWF_OP_IDENTITY = 9,
    SWF_OP_EVENT = 10,
    SWF_OP_CALL_FRAME = 11,
    SWF_OP_DISPLAY_CHANGED = 12,
    SWF_OP_EXTENDED_EVENT = 13,
    SWF_OP_CONTROL = 14,
    SWF_OP_REFRESH = 15,
    SWF_OP_CALL_FUNCTION = 16,
    SWF_OP_FREE_EXTERNAL = 17,
    SWF_OP_BACKGROUND_ALPHA = 18,
    SWF_OP_SET_VARIABLE_SPLIT = 19,
};

// Control operations of slot 14.
enum : uint32_t {
    SWF_CONTROL_LOOP = 3,
    SWF_CONTROL_BACKGROUND = 4,
    SWF_CONTROL_8 = 8,
    SWF_CONTROL_ROTATE = 9,
    SWF_CONTROL_ZOOM = 16,
    SWF_CONTROL_SCROLL = 17,
    SWF_CONTROL_RESET_VIEW = 18,
};

// The typed value of calls between the host and scripts. The text of kinds 8 and 10 is an
// engine-heap copy owned by the array (pointer-sized on this build).
struct ExternalValue {
    uint32_t kind;     // 1 true .. 7 -Infinity, 8 object text, 9 number, 10 string
    union {
        char* text;
        double number;
    };
};

enum : uint32_t {
    SWF_EXTERNAL_TRUE = 1,
    SWF_EXTERNAL_NEG_INFINITY = 7,
    SWF_EXTERNAL_OBJECT = 8,
    SWF_EXTERNAL_NUMBER = 9,
    SWF_EXTERNAL_STRING = 10,
};

// The SWF header: signature, version, uncompressed length.
constexpr uint32_t SWF_HEADER_SIZE = 8;
// The folder for downloads when the host gives none.
constexpr char SWF_DEFAULT_TEMP_DIR[] = "swf_temp/";

struct PlayerComponent {
    EngineHandle* handle;
    ByteStream* stream;
    uint8_t loop;
    uint32_t playState;
    ResourceCache* cache;
    ActorsPool* pool;
    ParseContext* parser;
    ScriptEngineContext* script;
    VgI* vgi;                     // the player's VG interface record (freed by the script engine)
    uint32_t frameInterval;       // milliseconds
    EventQueue queue;
    uint32_t timerId;
    uint8_t inflated;
    uint8_t* inflatedBuffer;
    uint32_t inflatedLength;      // bytes the inflater really produced
    uint8_t clipsChanged;
    uint32_t lastArmTick;         // 0 = never armed
    uint32_t currentDelay;
    char* tempDir;
    Matrix16 view;
    Matrix16 inverseView;
};

// Creates the player over a file path (kind 0) or bytes (kind 1); null on any failure.
PlayerComponent* swf_PlayerCreate(EngineHandle* handle, const void* source, uint32_t sourceKind,
                                  PlayerOps* ops, uint32_t byteCount, uint32_t cacheSize);
// Inflates a compressed body into a buffer that grows from *outSize (bounded by the heap).
// 1 with *out / *outSize holding the buffer (caller owns it) and the bytes produced, and
// *bufferSize (when given) the length of the inflated file as the header gives it: the length
// asked for, doubled until the body fits; 0 on failure (nothing left allocated).
int32_t swf_PlayerInflateBody(EngineHandle* handle, const uint8_t* input, uint32_t inputLength,
                              uint8_t** out, uint32_t* outSize, uint32_t* bufferSize = nullptr);
// The frame interval for the header's two rate bytes (1 when both are 0).
uint32_t swf_FrameInterval(uint8_t fraction, uint8_t integer);

// Slot operations.
int32_t swf_StartPlayer(PlayerComponent* player);
void swf_PlayerStop(PlayerComponent* player);
int32_t swf_PlayerGetFrameRect(PlayerComponent* player, Rect16* out);
int32_t swf_PlayerSetVariable(PlayerComponent* player, const char* name, const char* value,
                              const char* target);
int32_t swf_PlayerReturnZero(PlayerComponent* player);
void swf_PlayerDestroy(PlayerComponent* player);
void swf_PlayerPause(PlayerComponent* player);
void swf_PlayerResume(PlayerComponent* player);
PlayerComponent* swf_PlayerIdentity(PlayerComponent* player);
int32_t swf_PlayerCallFrame(PlayerComponent* player, const char* target, const char* label,
                            uint16_t frame, uint8_t useLabel);
int32_t swf_PlayerDisplayChanged(PlayerComponent* player, const FrameInfo* info);
int32_t swf_PlayerSendExtendedEvent(PlayerComponent* player, Actor* target, uint16_t count,
                                    const char* const* arguments, uint8_t flag);
int32_t swf_PlayerControl(PlayerComponent* player, uint32_t operation, int32_t v1, int32_t v2,
                          int32_t v3);
int32_t swf_PlayerRefresh(PlayerComponent* player);
int32_t swf_PlayerCallFunction(PlayerComponent* player, const char* name,
                               const ExternalValue* arguments, int32_t count,
                               ExternalValue** result);
void swf_PlayerFreeExternalValues(PlayerComponent* player, ExternalValue* values);
void swf_PlayerSetBackgroundAlpha(PlayerComponent* player, uint8_t alpha);
int32_t swf_PlayerSetVariableSplit(PlayerComponent* player, const char* name, const char* value,
                                   const char* separator, const char* target, uint8_t flag);

// The frame step (swf_ActiveComponent.cpp).
void swf_PlayFrame(PlayerComponent* player, uint32_t a, uint32_t b);

// Slot types, for the entry points that call through the table.
typedef int32_t (*SwfStartOp)(PlayerComponent*);
typedef void (*SwfVoidOp)(PlayerComponent*);
typedef int32_t (*SwfIntOp)(PlayerComponent*);
typedef int32_t (*SwfFrameRectOp)(PlayerComponent*, Rect16*);
typedef int32_t (*SwfSetVariableOp)(PlayerComponent*, const char*, const char*, const char*);
typedef PlayerComponent* (*SwfIdentityOp)(PlayerComponent*);
typedef int32_t (*SwfEventOp)(PlayerComponent*, const EngineEvent*);
typedef int32_t (*SwfCallFrameOp)(PlayerComponent*, const char*, const char*, uint16_t, uint8_t);
typedef int32_t (*SwfDisplayChangedOp)(PlayerComponent*, const FrameInfo*);
typedef int32_t (*SwfExtendedEventOp)(PlayerComponent*, Actor*, uint16_t, const char* const*,
                                      uint8_t);
typedef int32_t (*SwfControlOp)(PlayerComponent*, uint32_t, int32_t, int32_t, int32_t);
typedef int32_t (*SwfCallFunctionOp)(PlayerComponent*, const char*, const ExternalValue*, int32_t,
                                     ExternalValue**);
typedef void (*SwfFreeExternalOp)(PlayerComponent*, ExternalValue*);
typedef void (*SwfBackgroundAlphaOp)(PlayerComponent*, uint8_t);
typedef int32_t (*SwfSetVariableSplitOp)(PlayerComponent*, const char*, const char*, const char*,
                                         const char*, uint8_t);

// A slot of the handle's table as its own type.
template <typename Op>
Op swf_PlayerOp(const EngineHandle* handle, uint32_t slot)
{
    return reinterpret_cast<Op>(handle->operations->slot[slot]);
}

// Hands an event to the handle's event operation (slot 10); 0 without a player.
int32_t swf_PlayerHandleEventSlot(EngineHandle* handle, const EngineEvent* event);
