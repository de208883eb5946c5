// Member lookup and store with native properties, the native method protocol between the
// interpreter and the built-in classes, built-in construction and property enumeration,
// and the class handlers reached through the native dispatch.
#pragma once

#include <cstdint>

#include "qv_scriptEngine.h"

struct ContextLevel;

// What a native method handler answers.
enum NativeCallResult : int32_t {
    NATIVE_FAILED = 0,      // allocation or a callee failed: the action fails
    NATIVE_DONE = 1,        // *out holds the call's value
    NATIVE_QUEUED = 2,      // a script function was queued; its context delivers the value
    NATIVE_NOT_METHOD = 3,  // not a method of this class: the caller tries its fallbacks
};

// The shared signature of the per-class handlers. *out is preset to undefined.
using NativeMethodFn = NativeCallResult (*)(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                            uint32_t argc, ScriptValue* args, ScriptValue* out);

// ---- native method dispatch and version rules ----
NativeCallResult qv_scriptCallNativeMethod(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallMethod(ScriptEngineContext* engine, ScriptObject* object, ScriptValue name,
                                     uint32_t argc, ScriptValue* args, ScriptValue* out);
// Runs a method value made by a member read (a native method's wrapper, or a global
// function's) called as a value of its own, where no method call names it: CallMethod of the
// value itself (self null) and the run loop's queued calls (self = the call's this). The
// native method of the wrapper's name runs on `self`, or, when self is null or its class has
// no such method, on the object the value was read from; 3 when neither has it, or when fn is
// a script function (the caller queues it). A method call through a member never comes here:
// it sends the name it called to the receiver's class.
NativeCallResult qv_scriptCallWrapperFunction(ScriptEngineContext* engine, ScriptFunction* fn, ScriptObject* self,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out);
// True for a method value (a wrapper made by a member read): a function with no body of its own.
bool qv_scriptIsMethodValue(const ScriptFunction* fn);
// 1 when a method value was pushed on the operand stack, else 0 (nothing pushed).
int qv_scriptProcessIsNativeMethod(ScriptEngineContext* engine, ScriptObject* object, const char* name);

// ---- native property reading ----
// The value (the caller's) or null; *handled is 1 when the name is a native property.
ScriptValue qv_scriptGetNativeProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                                       uint8_t* handled);
// Never null; undefined when nothing is found. The value belongs to the caller.
ScriptValue qv_scriptGetOwnOrNativeMember(ScriptEngineContext* engine, ScriptObject* object, const char* name);
ScriptValue qv_scriptGetMember(ScriptEngineContext* engine, ScriptObject* object, const char* name);

// ---- native property writing ----
int qv_scriptSetMember(ScriptEngineContext* engine, ScriptObject* object, const char* name, ScriptValue value);
int qv_scriptSetNativeProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                               ScriptValue value);
// 1 an accessor call was started, 0 there is none, -1 the call could not be made.
int qv_scriptCallSetter(ScriptEngineContext* engine, ScriptValue target, const char* name, ScriptValue value);
int qv_scriptCallGetter(ScriptEngineContext* engine, ScriptValue target, const char* name);
int qv_scriptSetClipObjectProperty(ScriptEngineContext* engine, Actor* clip, const char* name, ScriptValue value);

// ---- built-in constructors and property enumeration ----
// 1 initialised (*out is the object), 0 no built-in initialisation, -1 failure.
int qv_scriptConstructBuiltin(ScriptEngineContext* engine, ScriptObject* object, uint32_t argc, ScriptValue* args,
                              ScriptValue* out);
// Pushes one text per enumerable name of the value. 1, or 0 on failure.
int qv_scriptListNativeProperties(ScriptEngineContext* engine, ScriptValue value);

// ---- neighbouring operations called by the member and constructor modules ----
// Built with their own modules (clip property bridge, TextFormat objects, player services);
// declared here until their modules publish them.
// Applies a script value to a clip property: 1 done or ignored, 0 out of memory. The value
// stays the caller's.
int qv_scriptSetClipProperty(ScriptEngineContext* engine, Actor* clip, int32_t index, ScriptValue value);
// The typed store of a TextFormat member write: 1 handled, 0 not a typed property.
int qv_scriptSetTextFormatProperty(ScriptEngineContext* engine, ScriptObject* object, int32_t index,
                                   ScriptValue value);
// A bitmap of the size filled with the ARGB colour (the BitmapData constructor's buffer), or null.
struct BitmapBuffer;
BitmapBuffer* qv_bitmapCreateFilled(ScriptEngineContext* engine, int32_t width, int32_t height, int32_t transparent,
                                    uint32_t argb);
// Stage alignment (0 T .. 7 BR), scale mode (0 exactFit, 1 showAll, 2 noBorder, 3 noScale),
// showMenu flag and stage size of the player services.
int32_t qv_vgiGetStageAlign(VgI* vgi);
int32_t qv_vgiGetStageScaleMode(VgI* vgi);
int32_t qv_vgiGetShowMenu(VgI* vgi);
int32_t qv_vgiGetStageWidth(VgI* vgi);
int32_t qv_vgiGetStageHeight(VgI* vgi);
int32_t qv_vgiSetStageAlign(VgI* vgi, int32_t code);
int32_t qv_vgiSetStageScaleMode(VgI* vgi, int32_t mode);
int32_t qv_vgiSetShowMenu(VgI* vgi, int32_t flag);

// Stores a new number under the name: 1, or 0 when the number or the store fails.
int qv_scriptStoreNumber(ScriptEngineContext* engine, ScriptObject* object, const char* name, double d);
// A handler's number result: done with the number in *out, or failed when it cannot be made.
NativeCallResult qv_scriptNumberResult(ScriptEngineContext* engine, double d, ScriptValue* out);

// ---- class handlers ----
// The BitmapData rectangle, in whole pixels.
struct PixelRect {
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
};
// Text classes (TextField instances and constructor, TextFormat, TextSnapshot, Selection) and
// BitmapData (instances and constructor).
NativeCallResult qv_scriptCallTextFieldMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallTextFormatMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                               uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallTextSnapshotMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                                 uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallSelectionMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallBitmapDataMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                               uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallRectangleMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallPointMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallMatrixMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallColorTransformMethod(ScriptEngineContext* engine, ScriptObject* self,
                                                   const char* name, uint32_t argc, ScriptValue* args,
                                                   ScriptValue* out);
// 1 and the rectangle filled when the value is a Rectangle object, else 0 (rect untouched).
int qv_scriptRectFromObject(ScriptEngineContext* engine, ScriptValue value, PixelRect* rect);
// Writes x, y, width, height into a Rectangle object: 1, or 0 (not a Rectangle, failed write).
int qv_scriptRectToObject(ScriptEngineContext* engine, ScriptValue value, const PixelRect* rect);
// Color methods on the target clip's colour transform; Sound methods over the sound services.
NativeCallResult qv_scriptCallColorMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallSoundMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out);
// Date methods (isStatic 0, a Date object) and Date.UTC (isStatic 1, the constructor).
NativeCallResult qv_scriptCallDateMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                         uint32_t argc, ScriptValue* args, ScriptValue* out, int32_t isStatic);
// The current local date (month 1..12) and time of day from the host clock and time zone.
void qv_scriptLocalDateNow(int32_t* year, int32_t* month, int32_t* day);
void qv_scriptLocalTimeNow(int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* milliseconds);
// MovieClip methods: `self` is the clip's object, `clip` its actor (null: the root).
NativeCallResult qv_scriptCallMovieClipMethod(ScriptEngineContext* engine, ScriptObject* self, Actor* clip,
                                              const char* name, uint32_t argc, ScriptValue* args,
                                              ScriptValue* out);
NativeCallResult qv_scriptCallButtonMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out);
// Sets __proto__ and __constructor__ of an attached clip's object from its registered class and
// copies the init object's members. 1, or 0 on failure.
int qv_scriptInitAttachedClip(ScriptEngineContext* engine, Actor* clip, ScriptObject* object,
                              ScriptObject* initObject);
NativeCallResult qv_scriptCallKeyMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                        uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallMouseMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallStageMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallExtendedEventsMethod(ScriptEngineContext* engine, ScriptObject* self,
                                                   const char* name, uint32_t argc, ScriptValue* args,
                                                   ScriptValue* out);
NativeCallResult qv_scriptCallXmlNodeMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                            uint32_t argc, ScriptValue* args, ScriptValue* out);
// XMLSocket: close, connect and send.
NativeCallResult qv_scriptCallXmlSocketMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallXmlMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                        uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallArrayMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out);
// Comparison of two numbers for the numeric sort (-1, 0, 1).
int qv_scriptArrayCompareNumbers(double a, double b);
// The String methods on a text (a String object passes its native text).
NativeCallResult qv_scriptCallStringMethod(ScriptEngineContext* engine, const char* text, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallStringStaticMethod(ScriptEngineContext* engine, ScriptObject* constructor,
                                                 const char* name, uint32_t argc, ScriptValue* args,
                                                 ScriptValue* out);
NativeCallResult qv_scriptCallMathMethod(ScriptEngineContext* engine, const char* name, uint32_t argc,
                                         ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallNumberMethod(ScriptEngineContext* engine, ScriptValue value, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out);
// toString with an optional radix: a text value, the undefined record, or null when no text can be made.
ScriptValue qv_scriptValueToStringRadix(ScriptEngineContext* engine, ScriptValue value, uint32_t argc,
                                        ScriptValue* args);
// A script function that the class's constructor object in _global holds under the name, or null:
// String and Number methods a script added to the prototype.
ScriptFunction* qv_scriptPrototypeMethod(ScriptEngineContext* engine, const char* className, const char* name);
// Queues such a method on a temporary wrapper object (taken over; freed when nothing is queued).
NativeCallResult qv_scriptQueueWrapperMethod(ScriptEngineContext* engine, ScriptFunction* fn, ScriptObject* wrapper,
                                             uint32_t argc, ScriptValue* args);
NativeCallResult qv_scriptCallObjectMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out);
