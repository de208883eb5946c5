// Listeners and input broadcast: the engine-wide listener lists, the Key, Mouse, Stage and
// ExtendedEvents handlers, the key-state table, and the hand-over of queued input to scripts.
//
// Handlers are never run here: each listener's handler is queued as a method call on the base
// level of the current action queue, so every listener sees the event before any handler runs,
// in the order the listeners were added.
#include "qv_scriptListeners.h"

#include <cstring>

#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"
#include "swf_events.h"

namespace {

// Level choice of qv_scriptInvokeFunction: level 0 of the current queue.
constexpr int32_t kBaseLevel = 1;
constexpr uint32_t kKeyCodeShift = 16;
constexpr uint32_t kKeyCharShift = 8;
constexpr uint32_t kByteMask = 0xFF;
// Key code 1 stands for the pointer button.
constexpr uint32_t kPointerButtonCode = 1;
// Pointer visibility requests of Mouse.show / Mouse.hide.
constexpr uint32_t kMouseShow = 1;
constexpr uint32_t kMouseHide = 2;
// Input event kinds (the frame step's queue kinds; 10 wheel and 15 composition have no queue
// constant of their own).
constexpr uint32_t kEventWheel = 10;
constexpr uint32_t kEventComposition = 15;

bool isObject(ScriptEngineContext* engine, ScriptValue v)
{
    return qv_scriptValueType(engine, v) == VT_OBJECT;
}

// The list of a kind, made on first use; null for a bad kind or when it cannot be made.
TypedList* listOf(ScriptEngineContext* engine, int32_t kind)
{
    if (kind < 0 || static_cast<uint32_t>(kind) >= ScriptEngineContext::kListenerKindCount) {
        return nullptr;
    }
    TypedList* list = &engine->listenerLists[kind];
    if (list->sentinel == nullptr && !typed_list_init(engine->allocCtx, list)) {
        return nullptr;
    }
    return list;
}

// Drops a list's reference on an object and releases it.
void dropListener(ScriptEngineContext* engine, ScriptObject* object)
{
    qv_scriptObjectUnref(engine, object);
    qv_scriptReleaseValue(engine, object);
}

NativeCallResult setBool(ScriptValue* out, bool b)
{
    *out = qv_scriptBool(b);
    return NATIVE_DONE;
}

NativeCallResult setNumber(ScriptEngineContext* engine, ScriptValue* out, double d)
{
    ScriptValue n = qv_scriptNewNumber(engine, d);
    if (n == nullptr) {
        return NATIVE_FAILED;
    }
    *out = n;
    return NATIVE_DONE;
}

// addListener of the Key, Mouse and Stage objects: a missing or non-object argument does
// nothing; a failed add fails the call.
NativeCallResult addTo(ScriptEngineContext* engine, int32_t kind, uint32_t argc, ScriptValue* args)
{
    if (argc == 0 || !isObject(engine, args[0])) {
        return NATIVE_DONE;
    }
    return qv_scriptAddListener(engine, static_cast<ScriptObject*>(args[0]), kind) ? NATIVE_DONE : NATIVE_FAILED;
}

bool removeFrom(ScriptEngineContext* engine, int32_t kind, uint32_t argc, ScriptValue* args)
{
    return argc > 0 && isObject(engine, args[0]) &&
           qv_scriptRemoveListener(engine, static_cast<ScriptObject*>(args[0]), kind) == 1;
}

// The list of an ExtendedEvents event object (its native part), made on first use.
TypedList* eventListOf(ScriptEngineContext* engine, ScriptObject* self)
{
    if (self->native != nullptr) {
        return static_cast<TypedList*>(self->native);
    }
    auto* list = static_cast<TypedList*>(qv_knlMalloc(engine->allocCtx, sizeof(TypedList)));
    if (list == nullptr) {
        return nullptr;
    }
    std::memset(list, 0, sizeof *list);
    if (!typed_list_init(engine->allocCtx, list)) {
        qv_knlFree(engine->allocCtx, list);
        return nullptr;
    }
    self->native = list;
    return list;
}

// The handler name and list of an input event kind, or null when no listener receives it.
const char* handlerOf(uint32_t kind, int32_t* listKind)
{
    switch (kind) {
        case SWF_QUEUE_POINTER_DOWN: *listKind = LISTENER_MOUSE; return "onMouseDown";
        case SWF_QUEUE_POINTER_UP: *listKind = LISTENER_MOUSE; return "onMouseUp";
        case SWF_QUEUE_POINTER_DRAG:
        case SWF_QUEUE_POINTER_MOVE: *listKind = LISTENER_MOUSE; return "onMouseMove";
        case SWF_QUEUE_KEY_DOWN: *listKind = LISTENER_KEY; return "onKeyDown";
        case SWF_QUEUE_KEY_UP: *listKind = LISTENER_KEY; return "onKeyUp";
        case kEventWheel: *listKind = LISTENER_MOUSE; return "onMouseWheel";
        case SWF_QUEUE_STAGE_RESIZE: *listKind = LISTENER_STAGE; return "onResize";
        case kEventComposition: *listKind = LISTENER_IME; return "onIMEComposition";
        default: return nullptr;
    }
}

// The event's argument text (engine heap), or null for none. 0 when it could not be made.
int eventArgument(ScriptEngineContext* engine, const PlayerEvent* event, char** out)
{
    *out = nullptr;
    if (event->kind == SWF_QUEUE_KEY_DOWN || event->kind == SWF_QUEUE_KEY_UP) {
        // The queue keeps the text NUL-terminated; the bound guards a record made elsewhere.
        size_t n = strnlen(event->text, SWF_EVENT_TEXT_SIZE);
        if (n == 0) {
            return 1;
        }
        *out = qv_scriptStrNDup(engine, event->text, static_cast<int32_t>(n));
        return *out != nullptr;
    }
    if (event->kind == kEventComposition) {
        char bytes[3] = {static_cast<char>((event->value >> kKeyCharShift) & kByteMask),
                         static_cast<char>(event->value & kByteMask), 0};
        // A single-byte code has no lead byte.
        const char* text = bytes[0] != 0 ? bytes : bytes + 1;
        return qv_strCp949ToUtf8(engine->heap, text, out) == 0 && *out != nullptr;
    }
    return 1;
}

}  // namespace

int qv_scriptAddListener(ScriptEngineContext* engine, ScriptObject* object, int32_t kind)
{
    TypedList* list = engine != nullptr && object != nullptr ? listOf(engine, kind) : nullptr;
    if (list == nullptr) {
        return 0;
    }
    if (typed_list_find(list, object)) {
        return 1;
    }
    if (!typed_list_append(list, object)) {
        return 0;
    }
    qv_scriptObjectRef(engine, object);
    return 1;
}

int qv_scriptRemoveListener(ScriptEngineContext* engine, ScriptObject* object, int32_t kind)
{
    TypedList* list = engine != nullptr && object != nullptr ? listOf(engine, kind) : nullptr;
    if (list == nullptr || typed_list_removeItem(list, object) == nullptr) {
        return 0;
    }
    dropListener(engine, object);
    return 1;
}

int qv_scriptKeyIsDown(ScriptEngineContext* engine, uint32_t keyCode)
{
    if (keyCode == kPointerButtonCode) {
        return engine->pointerDown != 0 ? 1 : 0;
    }
    return engine->keyStates[keyCode & kByteMask] != 0 ? 1 : 0;
}

uint32_t qv_scriptKeyCodeOf(uint32_t keyWord)
{
    return (keyWord >> kKeyCodeShift) & kByteMask;
}

uint32_t qv_scriptKeyAsciiOf(uint32_t keyWord)
{
    return (keyWord >> kKeyCharShift) & kByteMask;
}

NativeCallResult qv_scriptCallKeyMethod(ScriptEngineContext* engine, ScriptObject*, const char* name, uint32_t argc,
                                        ScriptValue* args, ScriptValue* out)
{
    argc &= 0xFFFF;
    if (std::strcmp(name, "getAscii") == 0) {
        return setNumber(engine, out, static_cast<double>(qv_scriptKeyAsciiOf(engine->lastKey)));
    }
    if (std::strcmp(name, "getCode") == 0) {
        return setNumber(engine, out, static_cast<double>(qv_scriptKeyCodeOf(engine->lastKey)));
    }
    if (std::strcmp(name, "isDown") == 0) {
        if (argc == 0) {
            return setBool(out, false);
        }
        uint32_t code = qv_scriptDoubleToUint32(qv_scriptToNumber(engine, args[0])) & kByteMask;
        return setBool(out, qv_scriptKeyIsDown(engine, code) == 1);
    }
    if (std::strcmp(name, "addListener") == 0) {
        return addTo(engine, LISTENER_KEY, argc, args);
    }
    if (std::strcmp(name, "removeListener") == 0) {
        return setBool(out, removeFrom(engine, LISTENER_KEY, argc, args));
    }
    if (std::strcmp(name, "isAccessible") == 0) {
        return setBool(out, true);
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallMouseMethod(ScriptEngineContext* engine, ScriptObject*, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out)
{
    argc &= 0xFFFF;
    bool show = std::strcmp(name, "show") == 0;
    if (show || std::strcmp(name, "hide") == 0) {
        if (engine->vgi != nullptr) {
            qv_vgiSetMouseState(engine->vgi, show ? kMouseShow : kMouseHide);
        }
        return NATIVE_DONE;
    }
    if (std::strcmp(name, "addListener") == 0) {
        return addTo(engine, LISTENER_MOUSE, argc, args);
    }
    if (std::strcmp(name, "removeListener") == 0) {
        return setBool(out, removeFrom(engine, LISTENER_MOUSE, argc, args));
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallStageMethod(ScriptEngineContext* engine, ScriptObject*, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue*)
{
    argc &= 0xFFFF;
    if (std::strcmp(name, "addListener") == 0) {
        return addTo(engine, LISTENER_STAGE, argc, args);
    }
    if (std::strcmp(name, "removeListener") == 0) {
        if (argc == 0 || !isObject(engine, args[0])) {
            return NATIVE_DONE;
        }
        return removeFrom(engine, LISTENER_STAGE, argc, args) ? NATIVE_DONE : NATIVE_FAILED;
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallExtendedEventsMethod(ScriptEngineContext* engine, ScriptObject* self,
                                                   const char* name, uint32_t argc, ScriptValue* args,
                                                   ScriptValue*)
{
    argc &= 0xFFFF;
    bool add = std::strcmp(name, "addListener") == 0;
    if (!add && std::strcmp(name, "removeListener") != 0) {
        return NATIVE_NOT_METHOD;
    }
    if (argc == 0 || !isObject(engine, args[0])) {
        return NATIVE_DONE;
    }
    auto* object = static_cast<ScriptObject*>(args[0]);
    if (add) {
        // An event object may list the same listener more than once.
        TypedList* list = eventListOf(engine, self);
        if (list == nullptr || !typed_list_append(list, object)) {
            return NATIVE_FAILED;
        }
        qv_scriptObjectRef(engine, object);
        return NATIVE_DONE;
    }
    auto* list = static_cast<TypedList*>(self->native);
    if (list != nullptr && typed_list_removeItem(list, object) != nullptr) {
        qv_scriptObjectUnref(engine, object);
    }
    return NATIVE_DONE;
}

void qv_scriptHandleInputEvent(ScriptEngineContext* engine, PlayerEvent* event)
{
    if (engine == nullptr || engine->heap == nullptr || event == nullptr) {
        return;
    }
    if (event->kind == SWF_QUEUE_KEY_DOWN || event->kind == SWF_QUEUE_KEY_UP) {
        engine->lastKey = event->value;
        engine->keyStates[qv_scriptKeyCodeOf(event->value)] = event->kind == SWF_QUEUE_KEY_DOWN ? 1 : 0;
    }
    // A call event (kind 14) carries its call record's address in the event's 32-bit word, which
    // cannot hold an address on a 64-bit build; nothing queues one, and it is not followed.
    qv_scriptBroadcastInputEvent(engine, event);
}

int qv_scriptBroadcastInputEvent(ScriptEngineContext* engine, PlayerEvent* event)
{
    int32_t kind = 0;
    const char* handler = handlerOf(event->kind, &kind);
    TypedList* list = handler != nullptr ? &engine->listenerLists[kind] : nullptr;
    if (list == nullptr || list->sentinel == nullptr || typed_list_isEmpty(list)) {
        return 1;
    }
    char* text = nullptr;
    if (!eventArgument(engine, event, &text)) {
        return 0;
    }
    if (engine->currentQueue == nullptr) {
        engine->currentQueue = &engine->queue2;
    }
    ScriptValue args[1] = {text};
    uint32_t argc = text != nullptr ? 1 : 0;
    int ok = 1;
    // The calls are only queued, so the list cannot change while it is walked.
    uint32_t count = typed_list_count(list);
    for (uint32_t i = 0; ok && i < count; ++i) {
        auto* listener = static_cast<ScriptObject*>(typed_list_getAt(list, static_cast<int32_t>(i)));
        ScriptValue member = qv_scriptGetMember(engine, listener, handler);
        if (qv_scriptValueType(engine, member) != VT_FUNCTION) {
            qv_scriptReleaseValue(engine, member);
            continue;
        }
        Actor* clip = listener->classId == CLASS_MOVIECLIP && listener != engine->root
                          ? static_cast<Actor*>(listener->native)
                          : nullptr;
        ok = qv_scriptInvokeFunction(engine, kBaseLevel, kActionKindMethod, static_cast<ScriptFunction*>(member),
                                     listener, clip, argc, args, 1) != nullptr;
    }
    qv_knlFree(engine->allocCtx, text);
    return ok;
}

void qv_scriptFreeLoaderListeners(ScriptEngineContext* engine, ScriptObject* object)
{
    if (engine == nullptr || object == nullptr || object->classId != CLASS_MOVIECLIPLOADER ||
        object->native == nullptr) {
        return;
    }
    auto* list = static_cast<TypedList*>(object->native);
    while (!typed_list_isEmpty(list)) {
        typed_list_seek(list, TYPED_LIST_HEAD, 0);
        auto* listener = static_cast<ScriptObject*>(typed_list_remove(list));
        dropListener(engine, listener);
    }
}

void qv_scriptFreeListenerLists(ScriptEngineContext* engine)
{
    for (TypedList& list : engine->listenerLists) {
        if (list.sentinel != nullptr) {
            typed_list_destroy(&list);
        }
        std::memset(&list, 0, sizeof list);
    }
}
