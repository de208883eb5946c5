// The actors pool: the display list of one player.
//
// The pool holds the tree of Actor records (every placed instance of a shape, text, edit
// text, button, sprite, bitmap or video), the root timeline's own properties (the root acts as
// a parent actor without a record), the stage geometry, the per-frame dirty rectangles, the
// pointer, drag, capture and focus state, and the per-player registries (load requests,
// request headers, sockets, sound instances, drawing-API records, registered classes).
//
// An actor never points into a character definition: definitions may be evicted and parsed
// again at any allocation, so an actor keeps a character id and a movie slot and asks the
// resource cache each time. An actor's private blocks are 16-bit cache handles (0 = none).
//
// Tree walks use no recursion: pre-order with a level counter (first child, next sibling,
// climb to the parent's next sibling); searches for the topmost actor run the mirror order.
// Depths are signed 32-bit: timeline depths as the file gives them, script depths + 16384.
//
// Results: 0 or positive on success, -11 when memory runs out (QVA_POOL_NO_MEMORY).
// Engine thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "basic_types.h"
#include "qv_knl_object.h"
#include "qva_cache.h"
#include "qva_stream.h"
#include "swf_events.h"
#include "typed_list.h"
#include "vis_types.h"

struct ParseContext;
struct VgI;
struct ScriptObject;
struct ScriptFunction;
struct ScriptEngineContext;
struct TextFormatRec;
struct ActionContext;

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr const char* QVA_POOL_MODULE = "intModuleSrc/qva_actorsPool";

enum : int32_t {
    QVA_POOL_OK = 0,
    QVA_POOL_FAILED = -1,        // also has bit 0x80 set: a script queue failure
    QVA_POOL_NO_MEMORY = -11,
};

// ActorFlags.
enum : uint32_t {
    QVA_ACTOR_MOVE = 0x1,              // PlaceObject2 move bit (carried only)
    QVA_ACTOR_HAS_CHARACTER = 0x2,     // image: replace the character
    QVA_ACTOR_MATRIX = 0x4,            // image: carries a matrix; actor: transform changed
    QVA_ACTOR_CXFORM = 0x8,            // image: carries a colour transform; actor: changed
    QVA_ACTOR_RATIO = 0x10,            // image: carries a ratio; actor: force preparation
    QVA_ACTOR_NAME = 0x20,             // image: carries a name
    QVA_ACTOR_CLIP_DEPTH = 0x40,       // image: carries a clip depth; actor: mask mode
    QVA_ACTOR_CLIP_ACTIONS = 0x80,     // image: carries clip actions
    QVA_ACTOR_DESCENDANT_CHANGED = 0x1000,
    QVA_ACTOR_FIRST_FRAME = 0x2000,    // first frame (or a button's state children) pending
    QVA_ACTOR_CXFORM_SET = 0x4000,     // colour transform is not identity
    QVA_ACTOR_KEPT = 0x40000,          // kept across a rewind
    QVA_ACTOR_INTERNAL = 0x80000,      // hit-area temporaries: no script object, no unload
    QVA_ACTOR_SPANS_VALID = 0x100000,
    QVA_ACTOR_PROPAGATED = 0x1000000,
};
// Flags an actor keeps when a placement updates it in place (move, matrix, colour transform,
// ratio, clip depth, first-frame pending, 0x4000 and kept).
constexpr uint32_t QVA_ACTOR_KEEP_ON_UPDATE = 0x4605d;

// Placement modes.
enum : uint8_t {
    QVA_PLACE_TIMELINE = 0,
    QVA_PLACE_SCRIPT = 1,
    QVA_PLACE_STATE_CHILD = 2,         // never replaces: a second actor goes in front
};
// Timeline and state-child placements in progress at once (a sprite's first frame and a
// button's state children are placed while the sprite or button itself is being placed):
// one more is refused.
constexpr uint32_t QVA_MAX_PLACE_NESTING = 64;

// Depths at and above this are script depths (stored with this offset added).
constexpr int32_t QVA_SCRIPT_DEPTH_BASE = 16384;

// Stage scale modes and the centred alignment.
enum : uint32_t {
    QVA_SCALE_EXACT_FIT = 0,
    QVA_SCALE_SHOW_ALL = 1,
    QVA_SCALE_NO_BORDER = 2,
    QVA_SCALE_NO_SCALE = 3,
};
constexpr uint32_t QVA_ALIGN_CENTRED = 8;

// Button states.
enum : uint32_t {
    QVA_BUTTON_UP = 0,
    QVA_BUTTON_OVER = 1,
    QVA_BUTTON_PRESSED_OUTSIDE = 2,
    QVA_BUTTON_DOWN = 3,
};

// Pointer state (mouseState): visibility in the low nibble, cursor in the high nibble.
enum : uint32_t {
    QVA_MOUSE_ARROW = 16,
    QVA_MOUSE_HAND = 32,
    QVA_MOUSE_TEXT = 64,
    QVA_MOUSE_INITIAL = 17,
};

constexpr uint32_t QVA_DIRTY_MAX = 30;
constexpr int16_t QVA_EMPTY_X1 = 32767;     // empty bounds: 32767, 32767, -32768, -32768
constexpr int16_t QVA_EMPTY_X2 = -32768;
// Unset markers of the focus and tab fields.
constexpr uint8_t QVA_UNSET_BYTE = 0xFF;
constexpr uint16_t QVA_UNSET_TAB_INDEX = 0xFFFF;
// The root timeline's character id.
constexpr uint16_t QVA_ROOT_CHARACTER_ID = 0xC000;

// Queued event record types used by the clip events (the PlayerEvent kind word).
enum : uint32_t {
    QVA_EVENT_PRESS = 1,
    QVA_EVENT_RELEASE = 2,
    QVA_EVENT_DRAG = 3,
    QVA_EVENT_MOVE = 4,
    QVA_EVENT_KEY_DOWN = 5,
    QVA_EVENT_KEY_UP = 6,
    QVA_EVENT_LOAD = 7,
    QVA_EVENT_ENTER_FRAME = 8,
    QVA_EVENT_UNLOAD = 9,
    QVA_EVENT_DATA = 13,
};

// Event classes.
enum : uint32_t {
    QVA_EVENT_CLASS_LOAD = 1,
    QVA_EVENT_CLASS_POINTER = 2,
    QVA_EVENT_CLASS_OTHER = 4,
    QVA_EVENT_CLASS_UNLOAD = 8,
};

// Clip-action event flags (SWF CLIPEVENTFLAGS as one little-endian u32).
enum : uint32_t {
    QVA_CLIP_LOAD = 0x1,
    QVA_CLIP_ENTER_FRAME = 0x2,
    QVA_CLIP_UNLOAD = 0x4,
    QVA_CLIP_MOUSE_MOVE = 0x8,
    QVA_CLIP_MOUSE_DOWN = 0x10,
    QVA_CLIP_MOUSE_UP = 0x20,
    QVA_CLIP_KEY_DOWN = 0x40,
    QVA_CLIP_KEY_UP = 0x80,
    QVA_CLIP_DATA = 0x100,
    QVA_CLIP_INITIALIZE = 0x200,
    QVA_CLIP_PRESS = 0x400,
    QVA_CLIP_RELEASE = 0x800,
    QVA_CLIP_RELEASE_OUTSIDE = 0x1000,
    QVA_CLIP_ROLL_OVER = 0x2000,
    QVA_CLIP_ROLL_OUT = 0x4000,
    QVA_CLIP_DRAG_OVER = 0x8000,
    QVA_CLIP_DRAG_OUT = 0x10000,
    QVA_CLIP_KEY_PRESS = 0x20000,
    QVA_CLIP_CONSTRUCT = 0x40000,
};

// Clip-action block (made by the tag parser, owned by the actor's clipActions), byte offsets
// from its start, fields in native byte order:
//   u8 record count, u32 union of all event flags, u32 offset of the entry-offset table,
//   u32 offset of the event-flag array, u32 offset of the action-length array;
//   per record: u32 entry offset, u32 event flags, u32 action length;
//   entry (8 bytes): u32 position of the action bytes in the movie's action stream, u32 slot.
// A KeyPress record's position names its key code byte; its actions follow that byte.
constexpr uint32_t QVA_CLIP_BLOCK_UNION_FIELD = 1;
constexpr uint32_t QVA_CLIP_BLOCK_ENTRIES_FIELD = 5;
constexpr uint32_t QVA_CLIP_BLOCK_FLAGS_FIELD = 9;
constexpr uint32_t QVA_CLIP_BLOCK_LENGTHS_FIELD = 13;
constexpr uint32_t QVA_CLIP_BLOCK_HEAD_SIZE = 17;
constexpr uint32_t QVA_CLIP_BLOCK_ENTRY_SIZE = 8;

// ClipEventKind: indexes of the script runtime's handler-name table.
enum : int32_t {
    QVA_KIND_CONSTRUCTOR = -2,    // runs the registered class constructor
    QVA_KIND_NONE = -1,
    QVA_KIND_ON_DATA = 0,
    QVA_KIND_ON_DRAG_OUT = 1,
    QVA_KIND_ON_DRAG_OVER = 2,
    QVA_KIND_ON_ENTER_FRAME = 3,
    QVA_KIND_ON_KEY_DOWN = 4,
    QVA_KIND_ON_KEY_UP = 5,
    QVA_KIND_ON_KILL_FOCUS = 6,
    QVA_KIND_ON_LOAD = 7,
    QVA_KIND_ON_MOUSE_DOWN = 8,
    QVA_KIND_ON_MOUSE_MOVE = 9,
    QVA_KIND_ON_MOUSE_UP = 10,
    QVA_KIND_ON_PRESS = 11,
    QVA_KIND_ON_RELEASE = 12,
    QVA_KIND_ON_RELEASE_OUTSIDE = 13,
    QVA_KIND_ON_ROLL_OUT = 14,
    QVA_KIND_ON_ROLL_OVER = 15,
    QVA_KIND_ON_SET_FOCUS = 16,
    QVA_KIND_ON_UNLOAD = 17,
    QVA_KIND_ON_CHANGED = 18,
    QVA_KIND_ON_SCROLLER = 19,
};

// Script-action queue modes of clip-action blocks.
enum : int32_t {
    QVA_QUEUE_ORDINARY = 1,
    QVA_QUEUE_INITIALIZE = 3,
    QVA_QUEUE_CONSTRUCT = 5,
};

// LoadKind.
enum : uint32_t {
    QVA_LOAD_MOVIE = 0,
    QVA_LOAD_MOVIE_GET = 1,
    QVA_LOAD_MOVIE_POST = 2,
    QVA_LOAD_VARIABLES = 3,
    QVA_LOAD_VARIABLES_GET = 4,
    QVA_LOAD_VARIABLES_POST = 5,
    QVA_LOAD_VARS_LOAD = 6,
    QVA_LOAD_VARS_SEND = 7,
    QVA_LOAD_VARS_SEND_GET = 8,
    QVA_LOAD_VARS_SEND_POST = 9,
    QVA_LOAD_VARS_SEND_AND_LOAD = 10,
    QVA_LOAD_VARS_SEND_AND_LOAD_GET = 11,
    QVA_LOAD_VARS_SEND_AND_LOAD_POST = 12,
    QVA_LOAD_SOUND = 13,
    QVA_LOAD_XML = 14,
    QVA_LOAD_XML_SEND_AND_LOAD = 15,
    QVA_LOAD_CLIP = 16,
    QVA_LOAD_IMPORT = 19,
};

// Drawing-API command kinds.
enum : uint32_t {
    QVA_DRAW_BEGIN_FILL = 0,
    QVA_DRAW_BEGIN_GRADIENT_FILL = 1,
    QVA_DRAW_LINE_STYLE = 2,
    QVA_DRAW_MOVE_TO = 3,
    QVA_DRAW_LINE_TO = 4,
    QVA_DRAW_CURVE_TO = 5,
    QVA_DRAW_END_FILL = 6,
    QVA_DRAW_BEGIN_BITMAP_FILL = 7,
};

// Definition fields the pool reads (offsets from the definition's first field, native order).
// ButtonDefinition: u16 type, u16 record count, u16 action table offset, u16 colour-transform
// handle, u16 sound handle, u8 ButtonFlags (0x01 track as menu), then the records.
constexpr uint32_t QVA_BUTTON_COUNT_FIELD = 2;
constexpr uint32_t QVA_BUTTON_FLAGS_FIELD = 10;
constexpr uint32_t QVA_BUTTON_RECORDS_FIELD = 12;
constexpr uint8_t QVA_BUTTON_TRACK_AS_MENU = 0x01;
// ButtonRecord.
struct ButtonRecord {
    uint16_t depth;
    uint16_t characterId;
    Matrix16 matrix;
    ColorXform cxform;
    uint8_t stateFlags;     // 0x01 up, 0x02 over, 0x04 down, 0x08 hit test
};
// The state byte bit that shows a record in each button state (up, over, pressed outside, down).
constexpr uint8_t QVA_BUTTON_STATE_MASK[4] = {0x01, 0x02, 0x01, 0x04};

// EditTextDefinition: u16 type, u16 flags, Rect16 bounds, ..., u32 font-class name offset,
// u32 variable name offset, u32 initial text offset (0: none).
constexpr uint32_t QVA_EDIT_FLAGS_FIELD = 2;
constexpr uint32_t QVA_EDIT_BOUNDS_FIELD = 4;
constexpr uint16_t QVA_EDIT_FLAG_USE_OUTLINES = 0x0100;
constexpr uint32_t QVA_EDIT_VARIABLE_FIELD = 36;
constexpr uint32_t QVA_EDIT_TEXT_FIELD = 40;

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// The script-owned transform of an actor (heap block behind propertyHandle) or of the root
// (the pool's rootProperties).
struct PropertyCache {
    Matrix16 matrix;        // used by the drawing while the transform is script-owned
    ColorXform cxform;
    double x;               // _x, _y in pixels
    double y;
    double alpha;           // percent
    double rotation;        // degrees, angle of the x axis
    double xscale;          // 1.0 = 100 %
    double yscale;
    double yRotation;       // angle of the y axis, degrees
    double rotationCopy;
};

// An edit text's selection: character indices, -1, -1 when the field has no caret.
struct EditSelection {
    int32_t start;
    int32_t end;
    uint8_t mode;           // the last selection mode, re-applied after relayout
};

struct HeldBitmap;

struct Actor {
    Actor* next;            // siblings in ascending depth
    Actor* prev;
    Actor* parent;          // null for root actors
    Actor* lastChild;
    Actor* firstChild;
    Actor* clipChildren;    // head of the clip list of this actor's button and sprite children
    Actor* clipNext;        // links in the parent's clip list (or the pool's clipList)
    Actor* clipPrev;
    Actor* removedNext;     // link in the pool's removed list
    // Everything from removedNext on is copied over an actor by a script replacement.
    uint32_t characterType;
    uint32_t currentFrame;  // a sprite's current frame, 1-based (0 before its first frame)
    uint32_t placedFrame;   // 0-based frame of the parent timeline in which it was placed
    uint32_t streamPos;     // a sprite's position in its tag stream
    uint32_t placeSeq;      // placement sequence number (0 once removed)
    uint32_t scriptSeq;     // sequence number the script runtime last registered
    TypedList actionContexts;  // running action blocks that target this actor
    Rect16 worldBounds;     // display pixels, after the fit matrix
    Rect16 bounds;          // in the parent's space
    Rect16 ownBounds;       // in the actor's own space
    uint32_t flags;         // ActorFlags
    uint16_t characterId;   // 0: script-made empty clip, drawn shape, script-made text field
    uint16_t clipDepth;     // non-zero: masks later siblings up to this depth
    Matrix16 worldMatrix;
    Matrix16 matrix;
    ColorXform worldCxform;
    ColorXform cxform;
    uint16_t ratio;
    uint16_t nameHandle;
    uint8_t* clipActions;   // the PlaceObject2 clip-action block, owned
    ScriptObject* scriptObject;
    void* classFunction;    // registered class constructor bound to this clip
    uint16_t renderHandle;
    uint16_t auxHandle;
    uint16_t textHandle;
    uint16_t propertyHandle;
    uint16_t edgeHandle;
    uint16_t edgeCapacity;
    uint8_t scriptTransform;
    uint8_t stopped;
    uint8_t createdByScript;
    uint8_t slot;
    Actor* dropTarget;
    uint16_t drawnShapeHandle;
    uint16_t scriptTextHandle;
    uint8_t hasDrawnShape;
    uint8_t hasScriptText;
    uint8_t noHandCursor;
    uint8_t disabled;
    Actor* hitArea;
    uint8_t hasHitArea;
    uint8_t trackAsMenu;
    uint8_t ownDefinition;
    uint16_t ownDefinitionHandle;
    Actor* parentClip;
    uint8_t hasParentClip;
    uint8_t focusRect;      // 0xFF unset
    uint8_t focusEnabled;
    uint8_t depthSwapped;
    uint8_t hidden;
    int32_t depth;
    Actor* mask;            // the actor that masks this one
    Actor* maskee;          // the actor this one masks
    uint32_t buttonState;
    uint16_t hitMaskHandle;     // valid when 1..0xFFFE
    uint16_t buttonHitHandle;   // valid when 1..0xFFFE
    uint8_t newHitArea;
    void* listeners;        // a text field's listener record (script runtime)
    void* loadInitTarget;   // the MovieClipLoader whose onLoadInit waits for this clip (holds its reference)
    uint8_t loadInitPending;
    uint32_t lastPressTime;
    uint8_t clickPending;
    uint16_t fontNameHandle;
    uint8_t mouseWheel;
    uint16_t restrictHandle;
    uint16_t tabIndex;      // 0xFFFF unset
    uint8_t tabEnabled;     // 0xFF unset
    uint8_t tabChildren;    // 0xFF unset
    Actor* focusNext;
    TypedList textRuns;     // an edit text's formatted runs
    TextFormatRec* textFormat;
    TextFormatRec* newTextFormat;
    TextFormatRec* textFormatAux;
    uint8_t hasOpaqueBackground;
    uint32_t opaqueBackground;
    void* bitmapObject;     // script bitmap object whose pixels this actor shows
    uint8_t alwaysPrepare;
    uint8_t layerSwapped;
    uint8_t lockRoot;
    uint8_t destroyed;
    uint8_t ownsSlot;
    uint8_t ownedSlot;
    uint32_t maskRemoved;
    EditSelection* selection;
    // Fields of the script interface and the text engine.
    uint8_t unloaded;           // the unload event was delivered
    uint8_t hasPrivateCopy;     // an edit text's private definition copy (privateCopyHandle)
    uint8_t fieldLayout;        // an edit text's renderHandle holds a device-font FieldLayout
                                // (0: the glyph records of an embedded-font field, or nothing)
    uint16_t privateCopyHandle;
    uint8_t hasOwnText;         // an edit text's own text (ownTextHandle)
    uint16_t ownTextHandle;
    uint16_t initialTextHandle;
    uint16_t variableNameHandle;    // variable-name override
    void* htmlRuns;             // HTML formatting runs
    int32_t caret;
    HeldBitmap* moreBitmaps;    // a drawing shape's bitmap objects after bitmapObject (one count each)
    void* loaderOwner;          // MovieClipLoader that loads into this clip
    uint8_t loadStarted;
    uint8_t holdsLoadedMovie;
};

// A placement: an Actor record built zeroed on the caller's stack, then filled.
typedef Actor ActorImage;

// Singly linked pool registries.
struct LoadRequest {
    char* url;
    char* localPath;        // owned
    uint16_t requestId;
    uint8_t state;          // 0 pending, 1 failed, 2 done
    uint8_t started;
    uint8_t downloaded;     // fetched into a local file (remote)
    uint32_t kind;          // LoadKind
    TypedList targets;      // target path texts (owned)
    void* owner;            // owning script object; kind 19: an ExportBlock chain
    LoadRequest* next;
};

struct RequestHeaderBlock {
    void* owner;
    char* text;             // "name: value" lines ending in CR LF, owned
    RequestHeaderBlock* next;
};

struct XmlSocketRecord {
    uint16_t socketId;
    void* owner;
    void* connection;
    uint8_t* buffer;        // receive buffer, owned
    uint32_t bufferSize;
    uint32_t bufferUsed;
    XmlSocketRecord* next;
};

struct SoundInstance {
    void* owner;            // null: none
    uint16_t soundId;
    uint16_t instance;
    SoundInstance* next;
};

struct DrawCommand {
    DrawCommand* next;
    void* data;             // owned
    uint32_t kind;          // QVA_DRAW_*
};
// Data of a gradient command: the three blocks it owns, then the rest of the writer's fields.
struct DrawGradientData {
    void* ratios;
    void* colours;
    void* alphas;
};

struct DrawingPath {
    DrawingPath* next;
    DrawCommand* firstCommand;
    uint32_t commandCount;
    DrawCommand* lastCommand;
    uint32_t reserved[8];   // the drawing API's per-path state
};

// A further BitmapData object that a drawing record or a drawing shape holds one count on (the
// first sits in its own field).
struct HeldBitmap {
    void* object;
    HeldBitmap* next;
};

struct DrawingApiRecord {
    DrawingApiRecord* next;
    Actor* owner;           // null: the root
    uint32_t ownerSeq;      // the owner's placeSeq (survives replacement by a copy)
    DrawingPath* firstPath;
    DrawingPath* lastPath;
    Rect16 bounds;
    uint16_t pathCount;
    uint32_t reserved;
    void* pendingBitmap;    // BitmapData object waiting for its shape
    HeldBitmap* pendingMore; // further ones (one count each)
};

struct RegisteredClass {
    char* key;              // exported symbol name, owned
    void* classFunction;    // referenced
    RegisteredClass* next;
};

struct ActorsPool {
    EngineHandle* engine;
    ByteStream* movieStream;
    uint16_t frameCount;
    uint8_t swfVersion;
    uint8_t frameRateFrac;
    uint8_t frameRateInt;
    uint8_t rootStopped;
    uint8_t quality;
    uint8_t rootSlot;
    RegisteredClass* registeredClasses;
    FrameInfo* display;
    ResourceCache* cache;
    ParseContext* parser;
    VgI* vgi;
    uint32_t currentFrame;
    Actor* rootFirst;
    Actor* rootLast;
    Actor* clipList;
    Actor* removedFirst;
    Actor* removedLast;
    uint32_t placeSeq;
    uint32_t instanceCounter;
    Actor* currentParent;
    VisCanvas* canvas;
    uint16_t backgroundDrawn;
    uint16_t backgroundColor;
    uint8_t backgroundAlpha;
    Rect16 movieRect;
    Rect16 viewRect;
    Rect16 dirtyRects[QVA_DIRTY_MAX];
    uint8_t dirtyCount;
    uint8_t fullRedraw;
    uint8_t parseMode;
    uint8_t rootScriptTransform;
    PropertyCache rootProperties;
    Rect16 rootBounds;
    Rect16 rootOwnBounds;
    Rect16 rootWorldBounds;
    uint32_t rootFlags;
    uint32_t rootButtonState;
    uint16_t nextRequestId;
    uint16_t downloadCount;
    LoadRequest* loadRequests;
    RequestHeaderBlock* requestHeaders;
    XmlSocketRecord* sockets;
    uint16_t soundCounter;
    SoundInstance* sounds;
    Matrix16 fitMatrix;
    Actor* dragActor;
    Rect16 dragBounds;
    uint8_t dragConstrained;
    uint8_t dragLockCenter;
    uint8_t dragging;
    uint8_t dragPending;
    int16_t pointerX;
    int16_t pointerY;
    DrawingApiRecord* drawings;
    uint32_t alignment;
    uint32_t scaleMode;
    uint8_t showMenu;
    char* rootName;
    uint16_t rootCharacterId;
    Actor* rootHitArea;
    Actor* captureActor;
    uint8_t rootHasHitArea;
    uint8_t rootEnabled;
    uint8_t rootHandCursor;
    uint8_t rootTrackAsMenu;
    uint8_t cursorSet;
    uint8_t pointerCaptured;
    uint32_t mouseState;
    Actor* rootParentClip;
    uint8_t rootHasParentClip;
    uint8_t drawingsChanged;
    uint8_t rootFocusRect;
    uint8_t rootFocusEnabled;
    uint8_t focusByKey;
    uint8_t rootHidden;
    uint8_t buttonsPending;
    uint16_t rootTabIndex;
    uint8_t rootTabEnabled;
    uint8_t rootTabChildren;
    PlayerEvent lastPointerEvent;   // 40-byte queue entry
    Actor* rootMask;
    Actor* pendingLoadInitTarget;   // a load whose completion the frame step reports
    uint8_t pendingLoadInit;
    Actor* focusActor;
    uint8_t rootMouseWheel;
    SoundInstance* streamSounds;
    uint16_t streamCounter;
    uint8_t streamBlockSeen;        // stream sound started
    uint32_t streamBlockCount;      // stream blocks seen
    uint32_t streamSecondBlock;     // playing state
    uint8_t boundsWithoutLines;
    void* drawTarget;               // actor list of a BitmapData.draw in progress
    uint8_t rootLockRoot;
    // Fields of the player component and the script interface.
    uint8_t streamSoundActive;
    uint8_t fullyParsed;            // the root timeline has been read to its end
    uint16_t fadeLevel;             // 255 = none
    uint32_t pauseTick;             // tick of the last pause
    uint32_t pausedTime;            // accumulated paused milliseconds
    Actor* keyClip;                 // the clip that receives key events
    Rect16 drawClip;                // clipping rectangle of the drawing pass
    uint8_t rootLoadStarted;
    uint8_t rootLoadFailed;
    void* rootLoaderOwner;
    uint32_t placeNesting;          // timeline and state-child placements in progress
    uint8_t freeingRemoved;         // 1 while the removed list is being freed (no unload events)
};

// What one clip event is matched against (on the caller's stack).
constexpr uint32_t QVA_EVENT_KIND_SLOTS = 5;
struct ClipEventContext {
    Actor* target;          // whose handlers run (for the root a temporary record)
    Actor* timeline;        // the clip in whose context queued actions run (null: root)
    uint8_t* actions;       // clip-action block, or a button's condition-action block
    void* definition;       // the button definition, else null
    PlayerEvent* event;
    ActorsPool* pool;
    uint32_t eventClass;
    uint32_t newState;
    uint32_t count;
    uint32_t masks[QVA_EVENT_KIND_SLOTS];
    int32_t kinds[QVA_EVENT_KIND_SLOTS];
    void* keyAction;
    uint8_t trackAsMenu;
    uint8_t runMethods;
};

// ---------------------------------------------------------------------------------------------
// Records and lifetime (qva_actorsPool.cpp)
// ---------------------------------------------------------------------------------------------

// Null when engine or cache is missing (assertion line) or memory runs out.
ActorsPool* qva_actorsPoolCreate(EngineHandle* engine, ResourceCache* cache, ByteStream* movieStream,
                                 FrameInfo* display);
// Stores the ParseContext, constructs and attaches the canvas, fits the stage, sets the root
// matrix and colour transform to identity, stores the canvas in the ParseContext.
// 1, or 0 when the canvas could not be attached (out of memory).
int32_t qva_actorsPoolBindParser(ActorsPool* pool, ParseContext* parser);
int32_t qva_actorsPoolBindCanvas(VisCanvas* canvas, ResourceCache* cache, ParseContext* parser);
// 0 or -11 (*out null).
int32_t qva_actorsPoolNewActor(ActorsPool* pool, Actor** out, ActorImage* image);
void qva_actorsPoolMarkChanged(ActorsPool* pool, Actor* actor);
void qva_actorsPoolFitStage(ActorsPool* pool);
void qva_actorsPoolFreeActorData(ActorsPool* pool, Actor* actor);
void qva_actorsPoolDestroy(ActorsPool* pool);

// ---------------------------------------------------------------------------------------------
// Placement by depth, removal and rewind (qva_actorsPoolPlace.cpp)
// ---------------------------------------------------------------------------------------------

// Null on failure, and for a refused placement (below; nothing is placed then and the image
// keeps what it owns).
Actor* qva_actorsPoolPlaceActor(ActorsPool* pool, ActorImage* image, uint8_t mode);
// 1 when a timeline or state-child placement of the image under `currentParent` is refused:
// its sprite or button definition is already among the new actor's ancestors, or
// QVA_MAX_PLACE_NESTING such placements are in progress. A refused placement is skipped and
// the timeline goes on. Script placements have their own rules and are never refused here.
int32_t qva_actorsPoolPlacementRefused(const ActorsPool* pool, const ActorImage* image, uint8_t mode);
int32_t qva_actorsPoolReplaceAtDepth(ActorsPool* pool, Actor** slot, ActorImage* image, uint8_t mode);
int32_t qva_actorsPoolInitActor(ActorsPool* pool, Actor* actor);
int32_t qva_actorsPoolRemoveAtDepth(ActorsPool* pool, int32_t depth);
int32_t qva_actorsPoolRemoveActor(ActorsPool* pool, Actor* actor);
void qva_actorsPoolDestroyTree(ActorsPool* pool, Actor* first);
int32_t qva_actorsPoolDestroyActor(ActorsPool* pool, Actor* actor);
Actor* qva_actorsPoolReleaseActor(ActorsPool* pool, Actor* actor, uint8_t keepCopy);
void qva_actorsPoolFreeRemoved(ActorsPool* pool);
int32_t qva_actorsPoolClearKeepFlags(ActorsPool* pool, Actor* parent);
int32_t qva_actorsPoolRewind(ActorsPool* pool, Actor* parent, uint32_t frame);
void qva_actorsPoolMoveToTop(ActorsPool* pool, Actor* actor);
Actor* qva_actorsPoolDeepestClip(ActorsPool* pool, Actor* clip);

// ---------------------------------------------------------------------------------------------
// Clip events and movie-clip update (qva_actorsPoolEvents.cpp)
// ---------------------------------------------------------------------------------------------

uint32_t qva_actorsPoolEventClass(uint32_t type);
void qva_actorsPoolFillEventKinds(ClipEventContext* context);
void qva_actorsPoolLoadKinds(ClipEventContext* context);
void qva_actorsPoolPointerKinds(ClipEventContext* context);
void qva_actorsPoolOtherKinds(ClipEventContext* context);
int32_t qva_actorsPoolRunClipActions(ClipEventContext* context, uint32_t mask);
// Clip-action records queued, or -1 when queuing a handler method failed.
int32_t qva_actorsPoolSendClipEvent(Actor* actor, ActorsPool* pool, PlayerEvent* event,
                                    uint8_t runMethods);
// Queues the root's handler methods for an event (the root has no clip actions); a load event
// also queues onData after the load kinds. 0, or -1 (bit 0x80 set) when a handler could not be
// queued. Callers: the input dispatch, the enter-frame update and qva_actorsPoolDispatchClipEvent.
int32_t qva_actorsPoolSendRootEvent(ActorsPool* pool, PlayerEvent* event);
// The frame step's entry to the root's clip event (it passes a lone word holding 7 for the
// first-frame load) and the loaders': a full record is made from the type word and handed to
// qva_actorsPoolSendRootEvent. Its result.
int32_t qva_actorsPoolDispatchClipEvent(ActorsPool* pool, uint32_t* event);
int32_t qva_actorsPoolUpdateMovieClip(ActorsPool* pool, Actor* parent);
int32_t qva_actorsPoolActivateNew(ActorsPool* pool, Actor* parent);
void qva_actorsPoolClearFirstFrame(ClipEventContext* context);

// ---------------------------------------------------------------------------------------------
// Script view of actors (qva_actorsPoolScript.cpp)
// ---------------------------------------------------------------------------------------------

void qva_actorsPoolBuildPropertyCache(ActorsPool* pool, Actor* actor, PropertyCache* out,
                                      const Matrix16* matrix, const ColorXform* cxform);
int32_t qva_actorsPoolGetWorldMatrix(ActorsPool* pool, Actor* actor, Matrix16* out, uint8_t includeSelf);
double qva_actorsPoolGetProperty(ActorsPool* pool, Actor* actor, uint32_t index);
void qva_actorsPoolChildrenBounds(ActorsPool* pool, Actor* actor);
void* qva_actorsPoolFindRegisteredClass(ActorsPool* pool, const char* key);
void qva_actorsPoolFreeRegisteredClasses(ActorsPool* pool);
ActionContext* qva_actorsPoolConstructClip(ActorsPool* pool, Actor* clip, const char* symbol,
                                           void* classFunction, uint8_t setPrototype);

// ---------------------------------------------------------------------------------------------
// Pool registries (qva_actorsPoolRegistry.cpp)
// ---------------------------------------------------------------------------------------------

void qva_actorsPoolAddRequest(ActorsPool* pool, LoadRequest* request);
LoadRequest* qva_actorsPoolFindRequest(ActorsPool* pool, void* owner, const char* url, uint32_t kind);
LoadRequest* qva_actorsPoolFindRequestByObject(ActorsPool* pool, void* object);
LoadRequest* qva_actorsPoolFindRequestByTarget(ActorsPool* pool, Actor* clip);
void qva_actorsPoolRemoveRequest(ActorsPool* pool, LoadRequest* request);
void qva_actorsPoolFreeRequests(ActorsPool* pool);
// Bytes the download file name of a folder needs (folder length + 7, the NUL included).
uint32_t qva_actorsPoolTempFileNameSize(ActorsPool* pool);
// Writes the download file name of a request id into `out` (qva_actorsPoolTempFileNameSize bytes).
void qva_actorsPoolTempFileName(ActorsPool* pool, uint16_t requestId, char* out);

RequestHeaderBlock* qva_actorsPoolFindRequestHeaders(ActorsPool* pool, void* owner);
void qva_actorsPoolAddRequestHeaders(ActorsPool* pool, RequestHeaderBlock* block);
void qva_actorsPoolFreeRequestHeaders(ActorsPool* pool);

XmlSocketRecord* qva_actorsPoolFindSocketByObject(ActorsPool* pool, void* object);
XmlSocketRecord* qva_actorsPoolFindSocketByConnection(ActorsPool* pool, void* connection);
XmlSocketRecord* qva_actorsPoolFindSocketById(ActorsPool* pool, uint16_t id);
void qva_actorsPoolRemoveSocket(ActorsPool* pool, uint16_t id);
void qva_actorsPoolFreeSockets(ActorsPool* pool);

// Instance number, 0 when memory runs out.
uint16_t qva_actorsPoolGetSoundInstance(ActorsPool* pool, uint16_t soundId, void* owner, uint8_t reuse);
SoundInstance* qva_actorsPoolFindSoundByInstance(ActorsPool* pool, uint16_t instance);
SoundInstance* qva_actorsPoolFindSoundByOwner(ActorsPool* pool, void* owner);
SoundInstance* qva_actorsPoolFindSoundById(ActorsPool* pool, uint16_t soundId);
void qva_actorsPoolAddSound(ActorsPool* pool, SoundInstance* sound);
void qva_actorsPoolRemoveSoundInstance(ActorsPool* pool, uint16_t instance);
uint16_t qva_actorsPoolGetStreamInstance(ActorsPool* pool, uint16_t soundId, void* owner, uint8_t reuse);
SoundInstance* qva_actorsPoolFindStreamByInstance(ActorsPool* pool, uint16_t instance);
SoundInstance* qva_actorsPoolFindStreamByOwner(ActorsPool* pool, void* owner);
SoundInstance* qva_actorsPoolFindStreamById(ActorsPool* pool, uint16_t soundId);
void qva_actorsPoolAddStream(ActorsPool* pool, SoundInstance* sound);
void qva_actorsPoolFreeSounds(ActorsPool* pool);
void qva_actorsPoolFreeStreamSounds(ActorsPool* pool);

DrawingApiRecord* qva_actorsPoolGetDrawing(ActorsPool* pool, Actor* actor, DrawingApiRecord** previous,
                                           uint8_t create);
void qva_actorsPoolRemoveDrawing(ActorsPool* pool, Actor* actor);
void qva_actorsPoolFreeDrawings(ActorsPool* pool);

// ---------------------------------------------------------------------------------------------
// Buttons, pointer input, focus and selection (built with their own modules)
// ---------------------------------------------------------------------------------------------

int32_t qv_actorPoolLoadEventButtonActions(ActorsPool* pool, PlayerEvent* lastPointer,
                                           ScriptEngineContext* script);
int32_t qva_actorsPoolHandleInput(ActorsPool* pool, PlayerEvent* event, ScriptEngineContext* script);
void qva_actorsPoolFocusCommand(ActorsPool* pool, int32_t command);
void qva_actorsPoolSetFocus(ActorsPool* pool, Actor* actor);

#include "qva_actorsPoolDrawing.h"
