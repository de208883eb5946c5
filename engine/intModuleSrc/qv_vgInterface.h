// The VG interface: the single gateway through which the script runtime acts on the player.
// Every operation takes the VgI record first. The record is allocated by the player when it
// starts, lives as long as the player and is handed to the script engine at its creation.
//
// A clip argument of null means the root movie of the player (the _level0 timeline). Every
// operation here is handed a clip that the script side has already checked (the qv_scriptVgi*
// forwarders below do that check).
#pragma once

#include <cstdint>

struct EngineHandle;
struct ResourceCache;
struct ActorsPool;
struct ParseContext;
struct Actor;
struct Rect16;
struct Matrix16;
struct ColorXform;
struct BitmapBuffer;
struct ScriptObject;
struct ScriptFunction;
struct ScriptEngineContext;
struct EditTextDefinition;

struct VgI {
    EngineHandle* kernel;     // allocator and host calls
    ResourceCache* cache;
    ActorsPool* pool;
    ParseContext* parser;     // its script-engine word leads to the script engine
};

// The value record of the clip property getter and setter: numbers in `number`, texts in
// `text` (a getter's text is a new engine-heap text owned by the caller).
struct PropertyValue {
    double number;
    char* text;
};

// Fills the four words.
void qv_vgiInit(EngineHandle* kernel, VgI* vgi, ResourceCache* cache, ActorsPool* pool,
                ParseContext* parser);

// ---- timeline control ----
int32_t qv_vgiPlay(VgI* vgi, Actor* clip);
int32_t qv_vgiStop(VgI* vgi, Actor* clip);
// Frame index 0-based (negative counts as 0). 1 done, 0 failure. Leaves the timeline stopped.
int32_t qv_vgiGotoFrame(VgI* vgi, Actor* clip, int32_t frameIndex);
int32_t qv_vgiPrevFrame(VgI* vgi, Actor* clip);
int32_t qv_vgiNextFrame(VgI* vgi, Actor* clip);
// The goto's result; 2 when the label is unknown; 0 failure.
int32_t qv_vgiGotoLabel(VgI* vgi, Actor* clip, const char* label);
// Runs a frame's actions without moving the timeline. Frame number 1-based.
int32_t qv_vgiCallFrame(VgI* vgi, Actor* clip, uint32_t frameNumber);
int32_t qv_vgiCallFrameLabel(VgI* vgi, Actor* clip, const char* label);
int32_t qv_vgiSetQuality(VgI* vgi, uint8_t quality);
int32_t qv_vgiToggleQuality(VgI* vgi);
int32_t qv_vgiFsCommand(VgI* vgi, const char* command, const char* arguments);
int32_t qv_vgiFsCommand2(VgI* vgi, const char* command, int32_t count, const char* const* arguments);
// Window null means "_self".
int32_t qv_vgiGetUrl(VgI* vgi, const char* url, const char* window, int32_t method);
int32_t qv_vgiStopSounds(VgI* vgi);

// ---- clip properties (ids are ClipPropertyId) ----
// 1 done, ignored or unchanged; 0 no setter, failed allocation or lookup, failed callback.
int32_t qv_vgiSetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id);
// 1 done; 0 no getter or failure.
int32_t qv_vgiGetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id);

// ---- clip creation, duplication, removal and depths (script depths) ----
Actor* qv_vgiAttachMovie(VgI* vgi, Actor* parent, const char* exportName, const char* newName, int32_t depth);
Actor* qv_vgiCreateEmptyMovieClip(VgI* vgi, Actor* parent, const char* name, int32_t depth);
// The new clip goes into the source's parent.
Actor* qv_vgiDuplicateMovieClip(VgI* vgi, Actor* source, const char* newName, int32_t depth);
// 1, or 0 when its unload event failed.
int32_t qv_vgiRemoveMovieClip(VgI* vgi, Actor* clip);
// The child of a clip (null: the root) whose instance name equals the text exactly, or null;
// its CharacterType goes to *kind.
Actor* qv_vgiFindChildByName(VgI* vgi, Actor* parent, const char* name, uint32_t* kind);
int32_t qv_vgiGetDepth(VgI* vgi, Actor* clip);
// byClip 1: swap with `other` (null: nothing); 0: move to `depth`. 1 done or nothing to do, 0 refused.
int32_t qv_vgiSwapDepths(VgI* vgi, Actor* clip, Actor* other, int32_t depth, int32_t byClip);
// 1 and the child's script object in *out, 0 none.
int32_t qv_vgiGetInstanceAtDepth(VgI* vgi, Actor* parent, int32_t depth, ScriptObject** out);
int32_t qv_vgiGetNextHighestDepth(VgI* vgi, Actor* parent);
int32_t qv_vgiGetSwfVersion(VgI* vgi, Actor* clip);

// ---- drag, target paths, bounds, hit tests and masks ----
int32_t qv_vgiStartDrag(VgI* vgi, Actor* clip, uint8_t lockCentre, const Rect16* constraint);
int32_t qv_vgiUpdateDrag(VgI* vgi);
int32_t qv_vgiStopDrag(VgI* vgi);
// Length of the dotted path of names without the level prefix.
uint32_t qv_vgiTargetPathLength(ActorsPool* pool, Actor* clip);
// Writes the names backwards from the end of the buffer; the number of bytes written.
uint32_t qv_vgiWriteTargetPath(ActorsPool* pool, Actor* clip, char* buffer, uint32_t bufferSize);
// New engine-heap "_level0.a.b" text of a clip (null clip: "_level0"), or null.
char* qv_vgiLevel0Path(VgI* vgi, Actor* clip);
int32_t qv_vgiGetScreenBounds(VgI* vgi, Actor* clip, Rect16* out);
int32_t qv_vgiGetWorldX(VgI* vgi, Actor* clip);
int32_t qv_vgiGetWorldY(VgI* vgi, Actor* clip);
int32_t qv_vgiGetBytesTotal(VgI* vgi, Actor* clip);
int32_t qv_vgiGetBytesLoaded(VgI* vgi, Actor* clip);
int32_t qv_vgiHitTestClip(VgI* vgi, Actor* clip, Actor* other);
// x, y: stage coordinates in 1/16 pixel.
int32_t qv_vgiHitTestPoint(VgI* vgi, Actor* clip, int32_t x, int32_t y, int32_t shapeFlag);
void qv_vgiSetMaskFlag(VgI* vgi, Actor* clip, int32_t flag);
int32_t qv_vgiSetMask(VgI* vgi, Actor* clip, Actor* mask);
int32_t qv_vgiClearMask(VgI* vgi, Actor* clip);

// ---- colour transforms, class registration, clip matrix and bitmaps ----
// The player's quality (1 high, 0 low).
uint8_t qv_vgiGetQuality(VgI* vgi);
int32_t qv_vgiGetDisplaySize(VgI* vgi, int32_t* width, int32_t* height);
EditTextDefinition* qv_vgiGetEditTextCopy(VgI* vgi, Actor* textField);
uint16_t qv_vgiRgbToRgb565(uint32_t rgb);
uint32_t qv_vgiRgb565ToRgb(uint16_t rgb565);
// 1, or 0 on allocation failure. A null constructor withdraws the registration.
int32_t qv_vgiRegisterClass(VgI* vgi, const char* name, ScriptFunction* constructor);
int32_t qv_vgiGetColorTransform(VgI* vgi, Actor* clip, ColorXform* out);
int32_t qv_vgiSetColorTransform(VgI* vgi, Actor* clip, const ColorXform* transform);
int32_t qv_vgiGetClipMatrix(VgI* vgi, Actor* clip, Matrix16* out);
Actor* qv_vgiAttachBitmap(VgI* vgi, Actor* parent, BitmapBuffer* bitmap, int32_t depth);
int32_t qv_vgiDrawClipToBitmap(VgI* vgi, BitmapBuffer* bitmap, Actor* clip, const Matrix16* matrix,
                               const ColorXform* transform, const Rect16* clipRect);
// A new buffer holding the exported bitmap `linkageName` of the clip's movie (the root's for a
// null clip), or null.
BitmapBuffer* qv_vgiLoadBitmap(VgI* vgi, Actor* clip, const char* linkageName);

// ---- text-field services ----
struct TextFormatRec;
// TextFormat.getTextExtent's six values (pixels).
struct TextExtent {
    int32_t ascent;
    int32_t descent;
    int32_t width;
    int32_t height;
    int32_t textFieldWidth;
    int32_t textFieldHeight;
};
// A created field's default EditTextDefinition stored in the image; 1, 0 when out of memory.
int32_t qv_vgiMakeTextFieldDef(VgI* vgi, Actor* image, int32_t width, int32_t height);
// x, y, width, height in pixels; the new field, or null.
Actor* qv_vgiCreateTextField(VgI* vgi, Actor* parent, const char* name, int32_t depth, int32_t x, int32_t y,
                             int32_t width, int32_t height);
int32_t qv_vgiRemoveTextField(VgI* vgi, Actor* actor);
int32_t qv_vgiGetTextExtent(VgI* vgi, const TextFormatRec* format, const char* text, int32_t width, TextExtent* out,
                            int32_t swfVersion);
int32_t qv_vgiGetNewTextFormat(VgI* vgi, Actor* field, TextFormatRec* out);
int32_t qv_vgiGetTextFormat(VgI* vgi, Actor* field, TextFormatRec* out, int32_t begin, int32_t end);
int32_t qv_vgiSetNewTextFormat(VgI* vgi, Actor* field, const TextFormatRec* format);
int32_t qv_vgiSetTextFormat(VgI* vgi, Actor* field, const TextFormatRec* format, int32_t begin, int32_t end);
void qv_vgiFreeTextRuns(EngineHandle* kernel, Actor* actor);
int32_t qv_vgiReplaceSel(VgI* vgi, Actor* field, const char* text);
int32_t qv_vgiReplaceText(VgI* vgi, Actor* field, int32_t begin, int32_t end, const char* text);
// 1 with a pooled array of pooled name copies and the count of child movie clips; 0 for none.
int32_t qv_vgiGetChildClipNames(VgI* vgi, Actor* clip, char*** names, int32_t* count);
const char* qv_vgiGetDefaultFontName(VgI* vgi);
// 1 and the clip's CharacterType (294 for the root).
int32_t qv_vgiGetClipKind(VgI* vgi, Actor* clip, uint32_t* kind);
// 1 and the clip's instance name (the clip's own text, not a copy); 0 for the root or an
// unnamed clip.
int32_t qv_vgiGetClipName(VgI* vgi, Actor* clip, const char** name);
// The first text field bound to the variable `name` whose text equals `value`, or null.
Actor* qv_vgiFindBoundTextField(VgI* vgi, const char* name, const char* value);

// ---- loads (URLs and load requests) ----
// `variables` is the variables text sent with the request (or null); method 0 none, 1 GET, 2 POST.
int32_t qv_vgiLoadMovieUrl(VgI* vgi, Actor* clip, const char* url, const char* variables, int32_t method);
int32_t qv_vgiLoadVariablesUrl(VgI* vgi, Actor* clip, const char* url, const char* variables, int32_t method);
int32_t qv_vgiLoadNum(VgI* vgi, const char* url, int32_t level, const char* variables, int32_t method);
// 1 when the movie (or its absence) is in place, 0 when the file is missing or a reset step fails.
int32_t qv_vgiLoadMovie(VgI* vgi, Actor* clip, const char* localPath, const char* url);
int32_t qv_vgiReleaseLoadedMovie(VgI* vgi, Actor* clip);
int32_t qv_vgiUnloadClip(VgI* vgi, Actor* clip);
int32_t qv_vgiUnloadLevel(VgI* vgi, int32_t level);
int32_t qv_vgiSendLoadedEvent(VgI* vgi, Actor* clip, int32_t dataFlag);
// Pooled "_root..." text, or null.
char* qv_vgiRootPath(VgI* vgi, Actor* clip);
// The file's bytes as a pooled text ending in two NULs, or null.
char* qv_vgiReadFile(EngineHandle* kernel, const char* path);
int32_t qv_vgiLoadImportedMovie(VgI* vgi, void* importBlock, const char* url);

// ---- stage, pointer and host ----
int32_t qv_vgiSetMouseState(VgI* vgi, uint32_t state);
void qv_vgiRedrawAll(VgI* vgi);
void qv_vgiUpdateDisplay(VgI* vgi);

// ---- script-side forwarders ----
// Each checks its clip (live: the root, or a current clip with a live script object;
// current: the root, or a clip whose two script stamps agree) and returns the value noted
// when the check fails, otherwise the operation's result.
int32_t qv_scriptVgiPlay(VgI* vgi, Actor* clip);                                   // live, 1
int32_t qv_scriptVgiStop(VgI* vgi, Actor* clip);                                   // live, 1
int32_t qv_scriptVgiNextFrame(VgI* vgi, Actor* clip);                              // live, 1
int32_t qv_scriptVgiPrevFrame(VgI* vgi, Actor* clip);                              // live, 1
int32_t qv_scriptVgiGotoFrame(VgI* vgi, Actor* clip, int32_t frameIndex);          // live, 1
int32_t qv_scriptVgiGotoLabel(VgI* vgi, Actor* clip, const char* label);           // live, 1
int32_t qv_scriptVgiCallFrame(VgI* vgi, Actor* clip, uint32_t frameNumber);        // current, 1
int32_t qv_scriptVgiCallFrameLabel(VgI* vgi, Actor* clip, const char* label);      // current, 1
int32_t qv_scriptVgiUnloadClip(VgI* vgi, Actor* clip);                             // live, 1
int32_t qv_scriptVgiQueueLoadMovie(VgI* vgi, Actor* clip, const char* url, const char* window,
                                   int32_t method);                               // live, 1
Actor* qv_scriptVgiDuplicateMovieClip(VgI* vgi, Actor* source, const char* newName, int32_t depth);  // live, null
int32_t qv_scriptVgiRemoveMovieClip(VgI* vgi, Actor* clip);                        // live, 1
Actor* qv_scriptVgiFindChildClip(VgI* vgi, Actor* parent, const char* name, uint32_t* kind);  // live, null
int32_t qv_scriptVgiSetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id);     // current, 1
int32_t qv_scriptVgiGetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id);     // current, 1
Actor* qv_scriptVgiAttachMovie(VgI* vgi, Actor* parent, const char* exportName, const char* newName,
                               int32_t depth);                                     // live, null
int32_t qv_scriptVgiGetScreenBounds(VgI* vgi, Actor* clip, Rect16* out);           // current, 1
int32_t qv_scriptVgiGetWorldX(VgI* vgi, Actor* clip);                              // current, 1
int32_t qv_scriptVgiGetWorldY(VgI* vgi, Actor* clip);                              // current, 1
int32_t qv_scriptVgiGetBytesLoaded(VgI* vgi, Actor* clip);                         // current, 0
int32_t qv_scriptVgiGetBytesTotal(VgI* vgi, Actor* clip);                          // current, 0
int32_t qv_scriptVgiGetDepth(VgI* vgi, Actor* clip);                               // current, 0
int32_t qv_scriptVgiSwapDepths(VgI* vgi, Actor* clip, Actor* other, int32_t depth, int32_t byClip);  // live, 1
Actor* qv_scriptVgiCreateEmptyMovieClip(VgI* vgi, Actor* parent, const char* name, int32_t depth);  // live, null
int32_t qv_scriptVgiStartDrag(VgI* vgi, Actor* clip, int32_t lockCentre, const Rect16* constraint);  // live, 1
char* qv_scriptVgiRootPath(VgI* vgi, Actor* clip);                                 // current, null
char* qv_scriptVgiLevel0Path(VgI* vgi, Actor* clip);                               // current, null
int32_t qv_scriptVgiGetColorTransform(VgI* vgi, Actor* clip, ColorXform* out);     // current, 1
int32_t qv_scriptVgiSetColorTransform(VgI* vgi, Actor* clip, const ColorXform* transform);  // current, 1
int32_t qv_scriptVgiGetClipMatrix(VgI* vgi, Actor* clip, Matrix16* out);           // current, 1
int32_t qv_scriptVgiGetInstanceAtDepth(VgI* vgi, Actor* parent, int32_t depth, ScriptObject** out);  // live, 1
int32_t qv_scriptVgiGetNextHighestDepth(VgI* vgi, Actor* parent);                  // live, 0
int32_t qv_scriptVgiGetSwfVersion(VgI* vgi, Actor* clip);                          // current, 1
int32_t qv_scriptVgiHitTestClip(VgI* vgi, Actor* clip, Actor* other);              // live both, 0
int32_t qv_scriptVgiHitTestPoint(VgI* vgi, Actor* clip, int32_t x, int32_t y, int32_t shapeFlag);  // live, 0
int32_t qv_scriptVgiSetMask(VgI* vgi, Actor* clip, Actor* mask);                   // live both, 1
int32_t qv_scriptVgiClearMask(VgI* vgi, Actor* clip);                              // live, 1
int32_t qv_scriptVgiQueueLoadClip(VgI* vgi, Actor* target, ScriptObject* loader, const char* url);  // live, 1
int32_t qv_scriptVgiGetLoadProgress(VgI* vgi, ScriptObject* loader, Actor* target, int32_t* loaded,
                                    int32_t* total);                               // live, 1
int32_t qv_scriptVgiMclUnloadClip(VgI* vgi, ScriptObject* loader, Actor* target);  // live, 1
int32_t qv_scriptVgiGetClipKind(VgI* vgi, Actor* clip, uint32_t* kind);            // current, 1
Actor* qv_scriptVgiCreateTextField(VgI* vgi, Actor* parent, const char* name, int32_t depth, int32_t x, int32_t y,
                                   int32_t width, int32_t height);                 // live, null
int32_t qv_scriptVgiGetChildClipNames(VgI* vgi, Actor* clip, char*** names, int32_t* count);  // live, 1
int32_t qv_scriptVgiRemoveTextField(VgI* vgi, Actor* field);                       // live, 1
int32_t qv_scriptVgiGetNewTextFormat(VgI* vgi, Actor* field, TextFormatRec* out);  // live, 1
int32_t qv_scriptVgiGetTextFormat(VgI* vgi, Actor* field, TextFormatRec* out, int32_t begin, int32_t end);  // live, 1
int32_t qv_scriptVgiSetNewTextFormat(VgI* vgi, Actor* field, const TextFormatRec* format);  // live, 1
int32_t qv_scriptVgiSetTextFormat(VgI* vgi, Actor* field, const TextFormatRec* format, int32_t begin,
                                  int32_t end);                                    // live, 1
int32_t qv_scriptVgiGetTextExtent(VgI* vgi, const TextFormatRec* format, const char* text, int32_t width,
                                  TextExtent* out, int32_t swfVersion);            // no check
const char* qv_scriptVgiGetDefaultFontName(VgI* vgi, Actor* clip);                 // current, null
int32_t qv_scriptVgiReplaceSel(VgI* vgi, Actor* field, const char* text);          // current, 0
int32_t qv_scriptVgiReplaceText(VgI* vgi, Actor* field, int32_t begin, int32_t end, const char* text);  // current, 0
