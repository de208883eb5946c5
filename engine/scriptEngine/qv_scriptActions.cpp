// Action dispatch: the action-code table, the actions done in place, Push and the operators.
// Every popped value that is not pushed again is released.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qv_scriptActions.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "typed_list.h"
#include "qv_scriptByteCodeParser.h"
#include "qv_scriptEngine.h"
#include "qv_scriptLoads.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_stream.h"

namespace {

// The table's first and last codes. A code is looked up at index code - 0x04, so 0x04 is entry 0
// and 0x9F is the last entry.
constexpr uint8_t kFirstTableCode = 0x04;
constexpr uint8_t kLastTableCode = 0x9F;
// Loose equality treats two finite numbers as equal when they differ by less than this. For
// example, 1 and 1.0005 compare equal.
constexpr double kLooseTolerance = 0.001;
// Replaces any constant-pool entry whose first bytes look like the tagged head of a non-text
// value, so no pooled text can be read as such a value.
constexpr const char* kNotSupportedString = "Not supported string";
// Pushed by a constant-pool operand of Push when the running block has defined no pool.
constexpr const char* kNoConstantPool = "constant_pool bad!!!";
// Counts read from the stack keep their low 16 bits.
constexpr uint32_t kCountMask = 0xFFFF;

using Handler = int (*)(ScriptEngineContext*, uint32_t, ActionContext*);

uint8_t version(const ActionContext* c)
{
    return c->swfVersion;
}

ScriptValue pop(ScriptEngineContext* e)
{
    return qv_scriptStackPop(e);
}

void rel(ScriptEngineContext* e, ScriptValue v)
{
    qv_scriptReleaseValueQuick(e, v);
}

ValueType typeOf(ScriptEngineContext* e, ScriptValue v)
{
    return qv_scriptValueType(e, v);
}

// NaN and the two infinities are pushed as the engine's own values through the uncounted push.
// Only finite numbers go through Stack_PushNumber.
int pushNumber(ScriptEngineContext* e, double d)
{
    if (std::isnan(d)) {
        return qv_scriptStackPushUncounted(e, qv_scriptNaN());
    }
    if (std::isinf(d)) {
        return qv_scriptStackPushUncounted(e, d > 0 ? qv_scriptInfinity() : qv_scriptNegInfinity());
    }
    return Stack_PushNumber(e, d);
}

// pushNumber into a popped operand's number record when one of the two is a record (the caller
// owns its operands, so the record is reused instead of freed and a new one made). The record
// taken is cleared from its operand, whose release then does nothing.
int pushNumberReusing(ScriptEngineContext* e, double d, ScriptValue* first, ScriptValue* second)
{
    // Only finite results can reuse a record. NaN and infinities always go to pushNumber. The
    // first operand's record is preferred over the second's.
    if (!std::isnan(d) && !std::isinf(d)) {
        ScriptValue* spare = nullptr;
        if (typeOf(e, *first) == VT_NUMBER) {
            spare = first;
        } else if (second != nullptr && typeOf(e, *second) == VT_NUMBER) {
            spare = second;
        }
        if (spare != nullptr) {
            // Only the double at kScriptNumberValueOffset is rewritten. The rest of the record's
            // head stays as the popped number left it.
            auto* record = static_cast<uint8_t*>(*spare);
            std::memcpy(record + kScriptNumberValueOffset, &d, sizeof d);
            *spare = nullptr;
            // The operand's own slot was just freed by its pop: the push cannot fail.
            return qv_scriptStackPushUncounted(e, record);
        }
    }
    return pushNumber(e, d);
}

// Booleans go through the uncounted push of qv_scriptBool's value, so no allocation is made.
int pushBool(ScriptEngineContext* e, bool b)
{
    return qv_scriptStackPushUncounted(e, qv_scriptBool(b));
}

// Takes the text over.
int pushOwnedText(ScriptEngineContext* e, char* text)
{
    // A null text means an earlier allocation failed, so 0 is returned without pushing. When the
    // push fails the text is freed, so the caller never owns it after this call.
    if (text == nullptr) {
        return 0;
    }
    if (!qv_scriptStackPushUncounted(e, text)) {
        qv_knlFree(e->allocCtx, text);
        return 0;
    }
    return 1;
}

void freeText(ScriptEngineContext* e, char* text)
{
    qv_knlFree(e->allocCtx, text);
}

// The text of a popped operand, which the caller then owns: a text operand is taken over as it
// is (the operand is cleared, so its release does nothing), anything else is converted. Null
// when memory runs out.
char* takeText(ScriptEngineContext* e, ScriptValue* v)
{
    if (typeOf(e, *v) == VT_TEXT) {
        auto* text = static_cast<char*>(*v);
        *v = nullptr;
        return text;
    }
    return qv_scriptToString(e, *v);
}

bool isNumeric(ValueType t)
{
    return t == VT_NUMBER || t == VT_NAN || t == VT_INFINITY || t == VT_NEG_INFINITY;
}

double numberOf(ScriptEngineContext* e, ScriptValue v)
{
    return qv_scriptToNumber(e, v);
}

// Allocates la + lb + 1 bytes and copies b with its terminator. It charges la + lb bytes to the
// engine's text accounting. For "ab" and "c", 4 bytes are allocated and 3 are charged.
char* concat(ScriptEngineContext* e, const char* a, const char* b)
{
    size_t la = std::strlen(a);
    size_t lb = std::strlen(b);
    auto* out = static_cast<char*>(qv_knlMalloc(e->allocCtx, static_cast<uint32_t>(la + lb + 1)));
    if (out == nullptr) {
        return nullptr;
    }
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb + 1);
    qv_scriptChargeText(e, la + lb);
    return out;
}

// Pushes left followed by right (both converted to text). A text operand is read in place, so
// two texts make the result in one allocation.
int pushConcat(ScriptEngineContext* e, ScriptValue left, ScriptValue right)
{
    // Only the operands that are not text are converted. Their temporary copies are freed after
    // concatenation. If either conversion or the allocation fails, both is null, and pushOwnedText
    // returns 0 without pushing.
    const bool leftText = typeOf(e, left) == VT_TEXT;
    const bool rightText = typeOf(e, right) == VT_TEXT;
    char* lOwned = leftText ? nullptr : qv_scriptToString(e, left);
    char* rOwned = rightText ? nullptr : qv_scriptToString(e, right);
    const char* l = leftText ? static_cast<const char*>(left) : lOwned;
    const char* r = rightText ? static_cast<const char*>(right) : rOwned;
    char* both = l != nullptr && r != nullptr ? concat(e, l, r) : nullptr;
    if (lOwned != nullptr) {
        freeText(e, lOwned);
    }
    if (rOwned != nullptr) {
        freeText(e, rOwned);
    }
    return pushOwnedText(e, both);
}

int32_t toInt32(double d)
{
    // This is the integer conversion of the bit operators. 4294967297.9 truncates to 4294967297
    // and reduces to 1. -1 gives fmod -1, which becomes 4294967295 after adding 2^32, and casts
    // back to -1.
    d = qv_scriptFiniteOrZero(d);
    // Truncated toward zero and taken modulo 2^32.
    double t = std::trunc(d);
    double m = std::fmod(t, 4294967296.0);
    if (m < 0) {
        m += 4294967296.0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}


// Declared ahead because defineFunction stores named functions on the target object before
// targetObject is defined below.
ScriptObject* targetObject(ScriptEngineContext* e);

// The scope record of a running call, made on first need from a copy of its locals, with the
// running function's own record as parent; the function shares it. 1, or 0 when memory ran out.
int captureScope(ScriptEngineContext* e, ActionContext* c, ScriptFunction* f)
{
    // The record is made once per call context and reused for every later function defined in that
    // call. On any failure it is removed from the engine's list, its table is cleared and it is
    // freed, so nothing is left half-linked.
    ScopeRecord* s = c->capturedScope;
    if (s == nullptr) {
        s = static_cast<ScopeRecord*>(qv_knlMalloc(e->allocCtx, sizeof(ScopeRecord)));
        if (s == nullptr) {
            return 0;
        }
        std::memset(s, 0, sizeof *s);
        if (!vhashtable_Init(e->allocCtx, &s->locals)) {
            qv_knlFree(e->allocCtx, s);
            return 0;
        }
        s->locals.swfVersion = c->swfVersion;
        // The count starts at 1 for the call context's own hold. The increment below adds one for
        // each function that shares the record, so the first capture ends with count 2.
        s->count = 1;
        int ok = typed_list_append(&e->scopeRecords, s);
        if (ok && c->localsMade) {
            vhashtable_IterReset(&c->locals);
            for (PropertySlot* p = vhashtable_IterNext(&c->locals); ok && p != nullptr;
                 p = vhashtable_IterNext(&c->locals)) {
                ScriptValue copy = qv_scriptCopyValue(e, p->value);
                ok = copy != nullptr && qv_scriptSetTableProperty(e, &s->locals, p->name, copy);
                if (!ok && copy != nullptr) {
                    rel(e, copy);
                }
            }
        }
        if (!ok) {
            typed_list_removeItem(&e->scopeRecords, s);
            vhashtable_Clear(e, &s->locals);
            qv_knlFree(e->allocCtx, s);
            return 0;
        }
        // The parent link is made only after the copy succeeded, so a failed capture never raises
        // the parent's count.
        if (c->function != nullptr && c->function->scope != nullptr) {
            s->parent = c->function->scope;
            s->parent->count += 1;
        }
        c->capturedScope = s;
    }
    s->count += 1;
    f->scope = s;
    return 1;
}

// DefineFunction and DefineFunction2: the body is copied (with an end action appended) and
// read through its own memory stream; the defining block passes over it.
int defineFunction(ScriptEngineContext* e, ActionContext* c, bool two)
{
    ByteCodeReader* r = &e->reader;
    // A new function object gets an extra reference for this action. That reference is dropped at
    // the end by the unref and release pair, whether or not the function was stored.
    ScriptFunction* f = qv_scriptNewFunction(e);
    if (f == nullptr) {
        return 0;
    }
    // Held by this action until it is stored or pushed.
    f->refCount = static_cast<uint32_t>(f->refCount + 1);
    int ok = 1;
    f->name = qv_byteCodeReadString(r);
    uint16_t params = qv_byteCodeReadU16(r);
    f->registerCount = kFunctionDefaultRegisters;
    if (two) {
        uint8_t regs = qv_byteCodeReadU8(r);
        // A register count of 0 in the data selects the default count.
        f->registerCount = regs == 0 ? kFunctionDefaultRegisters : regs;
        // The flags are read bit by bit from a fresh bit position, in the order shown. Seven
        // reserved bits lie between preloadThis and preloadGlobal.
        qv_byteCodeResetBits(r);
        f->preloadParent = static_cast<uint8_t>(qv_byteCodeReadBits(r, 1));
        f->preloadRoot = static_cast<uint8_t>(qv_byteCodeReadBits(r, 1));
        f->suppressSuper = static_cast<uint8_t>(qv_byteCodeReadBits(r, 1));
        f->preloadSuper = static_cast<uint8_t>(qv_byteCodeReadBits(r, 1));
        f->suppressArguments = static_cast<uint8_t>(qv_byteCodeReadBits(r, 1));
        f->preloadArguments = static_cast<uint8_t>(qv_byteCodeReadBits(r, 1));
        f->suppressThis = static_cast<uint8_t>(qv_byteCodeReadBits(r, 1));
        f->preloadThis = static_cast<uint8_t>(qv_byteCodeReadBits(r, 1));
        qv_byteCodeReadBits(r, 7);
        f->preloadGlobal = static_cast<uint8_t>(qv_byteCodeReadBits(r, 1));
    }
    // A parameter takes at least its terminator: a count the action cannot hold is cut.
    uint32_t room = c->length > c->pc ? c->length : 0;
    // Caps the parameter count by the block length, or 0 once the pc is past it. A corrupt count
    // then cannot drive a huge allocation.
    if (params > room) {
        params = static_cast<uint16_t>(room);
    }
    if (f->name == nullptr) {
        ok = 0;
    }
    if (ok && params > 0) {
        // Both arrays are zeroed before reading, and paramCount grows with each name read. A
        // failure partway therefore leaves exactly paramCount names and null entries beyond them.
        f->paramNames = static_cast<char**>(qv_knlMalloc(e->allocCtx, params * static_cast<uint32_t>(sizeof(char*))));
        f->paramRegisters = static_cast<uint8_t*>(qv_knlMalloc(e->allocCtx, params));
        if (f->paramNames == nullptr || f->paramRegisters == nullptr) {
            ok = 0;
        } else {
            std::memset(f->paramNames, 0, params * sizeof(char*));
            std::memset(f->paramRegisters, 0, params);
        }
        for (uint16_t i = 0; ok && i < params; ++i) {
            f->paramRegisters[i] = two ? qv_byteCodeReadU8(r) : 0;
            f->paramNames[i] = qv_byteCodeReadString(r);
            f->paramCount = static_cast<uint16_t>(i + 1);
            if (f->paramNames[i] == nullptr) {
                ok = 0;
            }
        }
    }
    // The body size is read only when every earlier read succeeded, so a failed definition reads
    // no further data.
    uint16_t size = ok ? qv_byteCodeReadU16(r) : 0;
    if (ok) {
        // The body must lie inside the defining block.
        if (c->pc + size > c->length) {
            // The size is cut to the bytes left in the defining block. With pc 100, length 150 and
            // a declared size of 80, the body gets 50 bytes.
            size = static_cast<uint16_t>(c->length > c->pc ? c->length - c->pc : 0);
        }
        f->codePosition = c->blockStart + c->pc;
        // The extra byte is the appended end action, set to 0 below. bodySize counts it, and the
        // pc moves past the body so the defining block resumes after it.
        f->body = static_cast<uint8_t*>(qv_knlMalloc(e->allocCtx, size + 1u));
        if (f->body == nullptr) {
            ok = 0;
        } else {
            qv_byteCodeReadBytes(r, size, f->body);
            f->body[size] = 0;
            f->bodySize = static_cast<uint16_t>(size + 1);
            c->pc += size;
            f->bodyStream = qva_streamOpenMemory(e->heap, f->body, f->bodySize, 0);
            if (f->bodyStream == nullptr) {
                ok = 0;
            }
        }
    }
    if (ok) {
        // Each function gets a fresh prototype whose __constructor__ points back at it.
        // definitionPrototype marks it, so InstanceOf never treats it as an instance.
        ScriptObject* proto = qv_scriptNewObject(e, CLASS_OBJECT);
        ok = proto != nullptr && qv_scriptSetTableProperty(e, &f->props, "prototype", proto);
        if (ok) {
            ok = qv_scriptSetProperty(e, proto, "__constructor__", f);
            proto->proxyFlag = 0;
            proto->definitionPrototype = 1;
        }
    }
    // The function shares the defining block's pool. It raises the reference word that sits 8
    // bytes before the entries, which dropPool lowers again.
    if (ok && c->constantPool != nullptr) {
        f->constantPool = c->constantPool;
        f->constantCount = c->constantPoolCount;
        reinterpret_cast<uint32_t*>(c->constantPool)[-2] += 1;
    }
    if (ok) {
        // The clip current at the definition, and its path, are recorded on the function.
        f->targetClip = e->currentTarget;
        f->targetPath = qv_scriptClipTargetPath(e, e->currentTarget);
    }
    // A function defined inside a call sees that call's variables after it ended.
    if (ok && c->kind != kActionKindBlock) {
        // Inside a running call (any kind but a plain block), the function gets that call's
        // captured scope. A failure here fails the whole definition.
        ok = captureScope(e, c, f);
    }
    // The with scopes open at the definition stay visible to a DefineFunction body.
    if (ok && !two && c->withStack != nullptr) {
        // Only object scopes are kept. Each is referenced, and no more than kFunctionMaxWith are
        // recorded, whatever the with depth.
        for (int32_t i = 0; i < c->withDepth && f->withCount < static_cast<int32_t>(kFunctionMaxWith); ++i) {
            ScriptValue w = c->withStack[i].scope;
            if (typeOf(e, w) == VT_OBJECT) {
                auto* o = static_cast<ScriptObject*>(w);
                qv_scriptObjectRef(e, o);
                f->withObjects[f->withCount++] = o;
            }
        }
    }
    if (ok) {
        // An anonymous function is pushed as a value. A named one is stored: in the call's locals
        // and captured scope when inside a call with locals, else on the current clip or the
        // target object.
        if (f->name[0] == '\0') {
            ok = qv_scriptStackPush(e, f);
        } else if (c->kind != kActionKindBlock && c->localsMade) {
            ok = qv_scriptSetTableProperty(e, &c->locals, f->name, f);
            if (ok && c->capturedScope != nullptr) {
                ok = qv_scriptSetTableProperty(e, &c->capturedScope->locals, f->name, f);
            }
        } else {
            ok = e->currentTarget != nullptr ? qv_scriptSetClipObjectProperty(e, e->currentTarget, f->name, f)
                                             : qv_scriptSetProperty(e, targetObject(e), f->name, f);
        }
    }
    qv_scriptValueUnref(e, f);
    qv_scriptReleaseValue(e, f);
    return ok;
}

// DefineFunction and DefineFunction2 share one reader, and the flag selects the DefineFunction2
// fields.
int actDefineFunction(ScriptEngineContext* e, uint32_t, ActionContext* c) { return defineFunction(e, c, false); }
int actDefineFunction2(ScriptEngineContext* e, uint32_t, ActionContext* c) { return defineFunction(e, c, true); }

// Pops a count (truncated to its low 16 bits) and that many values (the first popped first),
// never more than the stack holds.
ScriptValue* popArgs(ScriptEngineContext* e, uint32_t* count)
{
    ScriptValue nv = pop(e);
    double nd = numberOf(e, nv);
    rel(e, nv);
    // The count goes through int64 before masking. 70000 keeps its low 16 bits, 4464, and the
    // result is then capped at the stack depth.
    uint32_t n = static_cast<uint32_t>(qv_scriptDoubleToInt64(qv_scriptFiniteOrZero(nd))) & kCountMask;
    if (n > e->stackCount) {
        n = e->stackCount;
    }
    *count = n;
    if (n == 0) {
        return nullptr;
    }
    auto* args = static_cast<ScriptValue*>(qv_knlMalloc(e->allocCtx, n * static_cast<uint32_t>(sizeof(ScriptValue))));
    // Every counted value is popped even when the array allocation failed, so the stack stays
    // balanced. Those values are released and the count is reported as 0.
    for (uint32_t i = 0; i < n; ++i) {
        ScriptValue v = pop(e);
        if (args != nullptr) {
            args[i] = v;
        } else {
            rel(e, v);
        }
    }
    if (args == nullptr) {
        *count = 0;
    }
    return args;
}

int actInitArray(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    uint32_t n = 0;
    ScriptValue* values = popArgs(e, &n);
    ScriptObject* array = qv_scriptNewObject(e, CLASS_ARRAY);
    int ok = array != nullptr;
    for (uint32_t i = 0; ok && i < n; ++i) {
        // The first value popped becomes element 0. Each key is a freshly made decimal text, freed
        // after use whether or not the store succeeded.
        char* key = qv_scriptIntToString(e, static_cast<int32_t>(i));
        ok = key != nullptr && qv_scriptSetProperty(e, array, key, values[i]);
        if (ok) {
            values[i] = nullptr;  // the array holds it now
        }
        freeText(e, key);
    }
    if (ok) {
        // The array's length is set to the count only when all elements were stored. Values not
        // taken by the array are released in the loop below.
        array->value = n;
        ok = qv_scriptStackPush(e, array);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (values[i] != nullptr) {
            rel(e, values[i]);
        }
    }
    qv_knlFree(e->allocCtx, values);
    return ok;
}

int actInitObject(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue nv = pop(e);
    double nd = numberOf(e, nv);
    rel(e, nv);
    // Only positive finite counts are used, capped at 65535. NaN, negatives and zero make an empty
    // object.
    uint32_t n = nd > 0 && std::isfinite(nd) ? static_cast<uint32_t>(std::fmin(nd, 65535.0)) : 0;
    // Each pair takes two stack entries: a count beyond the stack is cut.
    if (n > e->stackCount / 2) {
        n = e->stackCount / 2;
    }
    ScriptObject* object = qv_scriptNewObject(e, CLASS_OBJECT);
    int ok = object != nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        // Each pair is popped value first, then name. After a failure, later pairs are still
        // popped and released but no longer converted, so the stack is left as if every pair had
        // been read.
        ScriptValue value = pop(e);
        ScriptValue nameValue = pop(e);
        char* key = ok ? takeText(e, &nameValue) : nullptr;
        rel(e, nameValue);
        if (key != nullptr && qv_scriptSetProperty(e, object, key, value)) {
            value = nullptr;
        } else {
            ok = 0;
        }
        if (value != nullptr) {
            rel(e, value);
        }
        freeText(e, key);
    }
    return ok && qv_scriptStackPush(e, object);
}

// Try: opens a try block at the pc; an enclosing one stays below it on the context's stack.
int actTry(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ByteCodeReader* r = &e->reader;
    qv_byteCodeResetBits(r);
    // The flags byte is read as 5 reserved bits, the catch-in-register bit, then 2 reserved bits.
    qv_byteCodeReadBits(r, 5);
    uint32_t inRegister = qv_byteCodeReadBits(r, 1);
    qv_byteCodeReadBits(r, 2);
    uint16_t trySize = qv_byteCodeReadU16(r);
    uint16_t catchSize = qv_byteCodeReadU16(r);
    uint16_t finallySize = qv_byteCodeReadU16(r);
    char* name = nullptr;
    uint8_t reg = 0;
    if (inRegister) {
        reg = qv_byteCodeReadU8(r);
    } else {
        name = qv_byteCodeReadString(r);
        if (name == nullptr) {
            return 0;
        }
    }
    // An idle record (state 0) of the context is reused, and its old catch name is freed. A
    // running one stays below a new record linked through outer.
    TryRecord* t = c->tryRecord;
    if (t == nullptr || t->state != 0) {
        t = static_cast<TryRecord*>(qv_knlMalloc(e->allocCtx, sizeof(TryRecord)));
        if (t == nullptr) {
            freeText(e, name);
            return 0;
        }
        std::memset(t, 0, sizeof *t);
        t->outer = c->tryRecord;
        c->tryRecord = t;
    } else {
        freeText(e, t->catchName);
    }
    t->catchName = name;
    t->catchInRegister = static_cast<uint8_t>(inRegister);
    t->catchRegister = reg;
    t->trySize = trySize;
    t->catchSize = catchSize;
    t->finallySize = finallySize;
    t->state = 1;
    // The offsets are taken from the pc after the header. With pc 40 and sizes 10, 6 and 4, catch
    // starts at 50, finally at 56, and the end is 60.
    t->tryStart = c->pc;
    t->catchStart = t->tryStart + trySize;
    t->finallyStart = t->catchStart + catchSize;
    t->finallyEnd = t->finallyStart + finallySize;
    return 1;
}

// Unknown and unhandled actions skip their operand bytes so the reader stays on the next action's
// code.
int actDefault(ScriptEngineContext* e, uint32_t length, ActionContext*)
{
    if (length > 0) {
        qv_byteCodeSkip(&e->reader, length);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Arithmetic of the SWF 4 set
// ---------------------------------------------------------------------------

enum ArithOp { kAdd, kSub, kMul, kDiv };

// Text operands must parse strictly as a whole number, or they become NaN. Other types use the
// general conversion.
double strictNumber(ScriptEngineContext* e, ScriptValue v)
{
    if (typeOf(e, v) == VT_TEXT) {
        double d = 0;
        if (!qv_scriptParseNumberStrict(static_cast<const char*>(v), &d)) {
            return NAN;
        }
        return d;
    }
    return numberOf(e, v);
}

// Returns 1 for positive, 2 for negative and 0 for zero. Products in Multiply are 1 or 4 for
// positive, 2 for negative and 0 for NaN.
int signClass(ScriptEngineContext* e, ScriptValue v, ValueType t)
{
    if (t == VT_INFINITY) {
        return 1;
    }
    if (t == VT_NEG_INFINITY) {
        return 2;
    }
    double d = numberOf(e, v);
    return d > 0 ? 1 : (d < 0 ? 2 : 0);
}

int arith(ScriptEngineContext* e, ActionContext* c, ArithOp op)
{
    // a is the top of the stack (the right operand) and b the one below (the left operand). Every
    // operation computes b op a.
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    ValueType ta = typeOf(e, a);
    ValueType tb = typeOf(e, b);
    double result = 0;
    bool isErrorText = false;
    bool aInf = ta == VT_INFINITY || ta == VT_NEG_INFINITY;
    bool bInf = tb == VT_INFINITY || tb == VT_NEG_INFINITY;
    // NaN in either operand gives NaN. From version 7, undefined does too, and so does null in
    // every operation except Add.
    if (ta == VT_NAN || tb == VT_NAN) {
        result = NAN;
    } else if (version(c) >= 7 && (ta == VT_UNDEFINED || tb == VT_UNDEFINED ||
                                   (op != kAdd && (ta == VT_NULL || tb == VT_NULL)))) {
        result = NAN;
    } else if (aInf || bInf) {
        double inf = INFINITY;
        switch (op) {
            case kAdd:
                // The sum of opposite infinities is NaN. Otherwise the result is the infinity of
                // whichever operand is infinite.
                if (aInf && bInf && ta != tb) {
                    result = NAN;
                } else {
                    result = (aInf ? ta : tb) == VT_INFINITY ? inf : -inf;
                }
                break;
            case kSub:
                // This computes b - a. inf - inf and -inf - -inf are NaN. A finite b minus +inf
                // gives -inf, and minus -inf gives +inf.
                if (tb == VT_INFINITY) {
                    result = ta == VT_INFINITY ? NAN : inf;
                } else if (tb == VT_NEG_INFINITY) {
                    result = ta == VT_NEG_INFINITY ? NAN : -inf;
                } else {
                    result = ta == VT_INFINITY ? -inf : inf;
                }
                break;
            case kMul: {
                int p = signClass(e, a, ta) * signClass(e, b, tb);
                result = p == 0 ? NAN : (p == 2 ? -inf : inf);
                break;
            }
            case kDiv:
                // An infinite divisor gives 0 for a finite dividend and NaN for an infinite one.
                // An infinite dividend takes its sign from the divisor's sign.
                if (aInf) {
                    result = bInf ? NAN : 0;
                } else if (tb == VT_INFINITY) {
                    result = numberOf(e, a) >= 0 ? inf : -inf;
                } else {
                    result = numberOf(e, a) < 0 ? inf : -inf;
                }
                break;
        }
    } else {
        // Subtract converts text operands strictly. The other three operations use the general
        // conversion, so their text rules follow qv_scriptToNumber.
        double x = op == kSub ? strictNumber(e, b) : numberOf(e, b);
        double y = op == kSub ? strictNumber(e, a) : numberOf(e, a);
        switch (op) {
            case kAdd: result = x + y; break;
            case kSub: result = x - y; break;
            case kMul: result = x * y; break;
            case kDiv:
                // Division by zero: 0/0 and NaN/0 give NaN. Before version 5 the result is the
                // text "#ERROR#". From version 5 on it is an infinity with the dividend's sign.
                if (y == 0) {
                    if (x == 0 || std::isnan(x)) {
                        result = NAN;
                    } else if (version(c) < 5) {
                        isErrorText = true;
                    } else {
                        result = x > 0 ? INFINITY : -INFINITY;
                    }
                } else {
                    result = x / y;
                }
                break;
        }
    }
    if (isErrorText) {
        rel(e, a);
        rel(e, b);
        return Stack_PushString(e, "#ERROR#");
    }
    // The numeric result may take over a's or b's number record. Releasing a taken operand
    // afterwards does nothing, since takeover clears it.
    int ok = pushNumberReusing(e, result, &a, &b);
    rel(e, a);
    rel(e, b);
    return ok;
}

int actAdd(ScriptEngineContext* e, uint32_t, ActionContext* c) { return arith(e, c, kAdd); }
int actSubtract(ScriptEngineContext* e, uint32_t, ActionContext* c) { return arith(e, c, kSub); }
int actMultiply(ScriptEngineContext* e, uint32_t, ActionContext* c) { return arith(e, c, kMul); }
int actDivide(ScriptEngineContext* e, uint32_t, ActionContext* c) { return arith(e, c, kDiv); }

// Both operands are converted to numbers, so NaN is never equal to anything here.
int actEquals(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    double x = numberOf(e, a);
    double y = numberOf(e, b);
    rel(e, a);
    rel(e, b);
    return pushBool(e, x == y);
}

int actLess(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    double x = numberOf(e, a);
    double y = numberOf(e, b);
    rel(e, a);
    rel(e, b);
    // b was pushed first, so the result is b < a, the left operand less than the right.
    return pushBool(e, y < x);
}

int actAnd(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    // Both operands are popped and released even when the first test decides the result.
    bool r = qv_scriptIsTrue(e, a, version(c)) && qv_scriptIsTrue(e, b, version(c));
    rel(e, a);
    rel(e, b);
    return pushBool(e, r);
}

int actOr(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    bool r = qv_scriptIsTrue(e, a, version(c)) || qv_scriptIsTrue(e, b, version(c));
    rel(e, a);
    rel(e, b);
    return pushBool(e, r);
}

int actNot(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ScriptValue a = pop(e);
    bool r = !qv_scriptIsTrue(e, a, version(c));
    rel(e, a);
    return pushBool(e, r);
}

// Pops b then a as texts; 0 when a conversion ran out of memory.
int popTwoTexts(ScriptEngineContext* e, char** a, char** b)
{
    // b is the top of the stack, so the comparison reads a against b in push order. Both texts are
    // freed if either conversion failed.
    ScriptValue vb = pop(e);
    ScriptValue va = pop(e);
    *a = takeText(e, &va);
    *b = takeText(e, &vb);
    rel(e, va);
    rel(e, vb);
    if (*a == nullptr || *b == nullptr) {
        freeText(e, *a);
        freeText(e, *b);
        return 0;
    }
    return 1;
}

int actStringEquals(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    char* a = nullptr;
    char* b = nullptr;
    if (!popTwoTexts(e, &a, &b)) {
        return 0;
    }
    bool eq = std::strcmp(a, b) == 0;
    freeText(e, a);
    freeText(e, b);
    // StringEquals pushes the number 1 or 0, while StringLess below pushes a boolean.
    return Stack_PushNumber(e, eq ? 1 : 0);
}

int actStringLess(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    char* a = nullptr;
    char* b = nullptr;
    if (!popTwoTexts(e, &a, &b)) {
        return 0;
    }
    bool lt = std::strcmp(a, b) < 0;
    freeText(e, a);
    freeText(e, b);
    return pushBool(e, lt);
}

int actPop(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    rel(e, pop(e));
    return 1;
}

int actToInteger(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue v = pop(e);
    double d = numberOf(e, v);
    rel(e, v);
    // The integer is found on a finite-or-zero value, so NaN and infinities become 0.
    return Stack_PushNumber(e, static_cast<double>(qv_scriptDoubleToInt32(qv_scriptFiniteOrZero(d))));
}

int actStringAdd(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    // a is the top, so the pushed text is b followed by a.
    int ok = pushConcat(e, b, a);
    rel(e, a);
    rel(e, b);
    return ok;
}

// The trace text goes to the host as one line; for UTF-8 movies as CP949. A text that does not convert
// is traced as it is rather than ending the run.
int actTrace(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue v = pop(e);
    // Undefined is traced as the text "undefined" rather than through the general conversion.
    char* text = typeOf(e, v) == VT_UNDEFINED ? qv_scriptStrDup(e->allocCtx, "undefined") : takeText(e, &v);
    rel(e, v);
    if (text == nullptr) {
        return 0;
    }
    if (e->utf8) {
        char* converted = nullptr;
        // The converted text comes from e->heap. On failure the original is kept and the partial
        // result is freed from the heap.
        int32_t r = qv_strUtf8ToCp949(e->heap, text, &converted);
        if (r == 0 && converted != nullptr) {
            freeText(e, text);
            text = converted;
        } else {
            qv_knlFree(e->heap, converted);
        }
    }
    // Each trace is one line with its own line end, so a text that already ends with one
    // leaves an empty line after it.
    size_t length = std::strlen(text);
    auto* line = static_cast<char*>(qv_knlMalloc(e->allocCtx, static_cast<uint32_t>(length + 2)));
    if (line == nullptr) {
        freeText(e, text);
        return 0;
    }
    std::memcpy(line, text, length);
    line[length] = '\n';
    line[length + 1] = '\0';
    freeText(e, text);
    qv_knlTrace(e->heap, line);
    qv_knlFree(e->allocCtx, line);
    return 1;
}

int actThrow(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue v = pop(e);
    // The first throw stores the value with its own reference and clears caught. The value is not
    // released here, since the pending exception now holds it.
    if (!e->thrown) {
        // The pending exception holds its value (a catch variable that took it up may go first).
        qv_scriptValueRef(e, v);
        e->thrownValue = v;
        e->thrown = 1;
        e->caught = 0;
        return 1;
    }
    // While an exception is pending, another throw only clears caught when its value loosely
    // equals the pending one. The new value is then released.
    if (qv_scriptLooseEquals(e, v, e->thrownValue)) {
        e->caught = 0;
    }
    rel(e, v);
    return 1;
}

int actRandom(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue v = pop(e);
    double n = numberOf(e, v);
    rel(e, v);
    // The bound is truncated, so 5.7 gives 0 to 4. Bounds of 4294967295 or more use the largest
    // 32-bit value. Bounds below 1, NaN and infinities push 0.
    if (std::isfinite(n) && n >= 1) {
        uint32_t m = n >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
        return Stack_PushNumber(e, static_cast<double>(qv_scriptRandom(e) % m));
    }
    return Stack_PushNumber(e, 0);
}

int actAsciiToChar(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue v = pop(e);
    int32_t code = qv_scriptDoubleToInt32(numberOf(e, v));
    rel(e, v);
    // Only the low byte of the code is kept, and code 0 pushes an empty text.
    char text[2] = {static_cast<char>(code & 0xFF), 0};
    return Stack_PushString(e, text);
}

int actGetTime(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    uint32_t paused = e->vgi != nullptr && e->vgi->pool != nullptr ? e->vgi->pool->pausedTime : 0;
    // The tick difference is unsigned, so milliseconds since the engine's start minus the pool's
    // paused time wrap rather than going negative.
    uint32_t ms = qv_knlGetTickCount(e->heap) - e->startTime - paused;
    return Stack_PushNumber(e, static_cast<double>(ms));
}

int actDelete(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    // The property name is on top and the object below it. Only text or numeric names on objects
    // or functions are looked up.
    ScriptValue name = pop(e);
    ScriptValue obj = pop(e);
    bool found = false;
    ValueType tn = typeOf(e, name);
    vhashtable* table = nullptr;
    if (typeOf(e, obj) == VT_OBJECT) {
        table = &static_cast<ScriptObject*>(obj)->props;
    } else if (typeOf(e, obj) == VT_FUNCTION) {
        table = &static_cast<ScriptFunction*>(obj)->props;
    }
    if (table != nullptr && (tn == VT_TEXT || isNumeric(tn))) {
        char* key = takeText(e, &name);
        if (key == nullptr) {
            rel(e, name);
            rel(e, obj);
            return 0;
        }
        PropertySlot* slot = table->buckets != nullptr ? vhashtable_Lookup(table, key) : nullptr;
        if (slot != nullptr) {
            found = true;
            // A slot holding a movie clip object that still has its native actor is not removed,
            // but the result still reports it found.
            bool keep = typeOf(e, slot->value) == VT_OBJECT &&
                        static_cast<ScriptObject*>(slot->value)->classId == CLASS_MOVIECLIP &&
                        static_cast<ScriptObject*>(slot->value)->native != nullptr;
            if (!keep) {
                qv_scriptRemoveSlot(e, table, slot);
            }
        }
        freeText(e, key);
    }
    rel(e, name);
    rel(e, obj);
    return pushBool(e, found);
}

ScriptObject* targetObject(ScriptEngineContext* e)
{
    // Returns the current clip's object, or the root when there is no current clip or it has no
    // object.
    ScriptObject* o = e->currentTarget != nullptr ? qv_scriptGetClipObject(e, e->currentTarget) : nullptr;
    return o != nullptr ? o : e->root;
}

int actDefineLocal(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ScriptValue value = pop(e);
    ScriptValue name = pop(e);
    char* key = takeText(e, &name);
    rel(e, name);
    if (key == nullptr) {
        rel(e, value);
        return 0;
    }
    int ok = 1;
    // Inside a function, the captured scope gets its own copy of the value and the locals keep the
    // popped one, so both stay defined. The copy's failure still fails the action.
    if (c->function != nullptr) {
        if (c->capturedScope != nullptr) {
            ok = qv_scriptSetTableProperty(e, &c->capturedScope->locals, key, qv_scriptCopyValue(e, value));
        }
        ok = qv_scriptSetTableProperty(e, &c->locals, key, value) && ok;
    } else {
        ok = qv_scriptSetProperty(e, targetObject(e), key, value);
    }
    freeText(e, key);
    return ok;
}

int actDefineLocal2(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ScriptValue name = pop(e);
    char* key = takeText(e, &name);
    rel(e, name);
    if (key == nullptr) {
        return 0;
    }
    int ok = 1;
    if (c->function != nullptr) {
        // Only a name not yet declared gets undefined. An existing local or member keeps its
        // value, and only the locals are checked, not the captured scope.
        if (vhashtable_Lookup(&c->locals, key) == nullptr) {
            ok = qv_scriptSetTableProperty(e, &c->locals, key, qv_scriptUndefined());
            if (ok && c->capturedScope != nullptr) {
                ok = qv_scriptSetTableProperty(e, &c->capturedScope->locals, key, qv_scriptUndefined());
            }
        }
    } else {
        ScriptObject* t = targetObject(e);
        if (qv_scriptFindMember(e, t, key) == nullptr) {
            ok = qv_scriptSetProperty(e, t, key, qv_scriptUndefined());
        }
    }
    freeText(e, key);
    return ok;
}

int actReturn(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    // Only raises the engine's return flag; this handler pops nothing.
    e->returnFlag = 1;
    return 1;
}

int actModulo(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    double x = numberOf(e, a);
    double y = numberOf(e, b);
    // Computes b mod a with fmod, so the sign follows the dividend: -7 mod 3 is -1. A zero divisor
    // gives NaN.
    int ok = pushNumberReusing(e, x == 0 ? NAN : std::fmod(y, x), &a, &b);
    rel(e, a);
    rel(e, b);
    return ok;
}

int actTypeOf(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue v = pop(e);
    // "string" is the default, covering texts and any type not listed below.
    const char* name = "string";
    switch (typeOf(e, v)) {
        case VT_TRUE:
        case VT_FALSE: name = "boolean"; break;
        case VT_NULL: name = "null"; break;
        case VT_UNDEFINED:
        case VT_EMPTY: name = "undefined"; break;
        case VT_NUMBER:
        case VT_NAN:
        case VT_INFINITY:
        case VT_NEG_INFINITY: name = "number"; break;
        case VT_OBJECT:
            name = static_cast<ScriptObject*>(v)->classId == CLASS_MOVIECLIP ? "movieclip" : "object";
            break;
        case VT_FUNCTION: name = "function"; break;
        default: break;
    }
    rel(e, v);
    return Stack_PushString(e, name);
}

int actToNumber(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ScriptValue v = pop(e);
    ValueType t = typeOf(e, v);
    if (isNumeric(t)) {
        // Numeric values go back on the stack unchanged and are released only if that push fails.
        return qv_scriptStackPush(e, v) || (rel(e, v), 0);
    }
    double d = 0;
    switch (t) {
        case VT_TRUE: d = 1; break;
        case VT_UNDEFINED: d = version(c) >= 7 ? NAN : 0; break;
        // Text converts strictly, so "12abc" gives NaN. False, null, objects and functions all
        // give 0.
        case VT_TEXT: d = strictNumber(e, v); break;
        default: d = 0; break;
    }
    rel(e, v);
    return pushNumber(e, d);
}

int actToString(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ScriptValue v = pop(e);
    char* text = nullptr;
    if (typeOf(e, v) == VT_UNDEFINED) {
        // Undefined becomes "undefined" from version 7 and an empty text before it.
        text = qv_scriptStrDup(e->allocCtx, version(c) >= 7 ? "undefined" : "");
    } else {
        text = takeText(e, &v);
    }
    rel(e, v);
    return pushOwnedText(e, text);
}

int actPushDuplicate(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    // Both pushes copy: the popped text or number is freed below, so the stack must not
    // keep that very block.
    ScriptValue v = pop(e);
    int ok = qv_scriptStackPushCopy(e, v) && qv_scriptStackPushCopy(e, v);
    rel(e, v);
    return ok;
}

int actStackSwap(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    // a was on top and is pushed first, so b ends on top. Both are copies, because the popped
    // operands are released after.
    int ok = qv_scriptStackPushCopy(e, a) && qv_scriptStackPushCopy(e, b);
    rel(e, a);
    rel(e, b);
    return ok;
}

int incDec(ScriptEngineContext* e, ActionContext* c, double step)
{
    ScriptValue v = pop(e);
    ValueType t = typeOf(e, v);
    // From version 7, undefined and NaN stay NaN. Otherwise the converted value is stepped, so a
    // text "4" increments to 5.
    double d = version(c) >= 7 && (t == VT_UNDEFINED || t == VT_NAN) ? NAN : numberOf(e, v) + step;
    int ok = pushNumberReusing(e, d, &v, nullptr);
    rel(e, v);
    return ok;
}

int actIncrement(ScriptEngineContext* e, uint32_t, ActionContext* c) { return incDec(e, c, 1); }
int actDecrement(ScriptEngineContext* e, uint32_t, ActionContext* c) { return incDec(e, c, -1); }

int actInstanceOf(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue ctor = pop(e);
    ScriptValue obj = pop(e);
    bool result = false;
    if (typeOf(e, ctor) == VT_FUNCTION && typeOf(e, obj) == VT_OBJECT) {
        // The constructor links of the object and of its __proto__ chain: the function that
        // constructed each (its __constructor__, written by construction and by Extends). An
        // object without a link of its own (a plain object, a definition's prototype) is no
        // instance of any function.
        auto linkOf = [e](ScriptObject* x) -> ScriptValue {
            if (x->definitionPrototype != 0) return nullptr;
            ScriptValue v = qv_scriptGetOwnProperty(e, x, "__constructor__");
            return typeOf(e, v) == VT_FUNCTION ? v : nullptr;
        };
        auto* o = static_cast<ScriptObject*>(obj);
        // An object without a constructor link of its own is no instance, even if its prototypes
        // have links. The chain walk is capped at kScriptMaxProtoChain steps.
        if (linkOf(o) == nullptr) o = nullptr;
        for (uint32_t i = 0; o != nullptr && i < kScriptMaxProtoChain && !result; ++i) {
            result = linkOf(o) == ctor;
            ScriptValue next = qv_scriptGetOwnProperty(e, o, "__proto__");
            o = typeOf(e, next) == VT_OBJECT ? static_cast<ScriptObject*>(next) : nullptr;
        }
    } else if (typeOf(e, ctor) == VT_OBJECT && typeOf(e, obj) == VT_OBJECT) {
        int32_t k = static_cast<ScriptObject*>(obj)->classId;
        int32_t m = static_cast<ScriptObject*>(ctor)->classId;
        // For built-in classes, a constructor object matches when its class id is the object's
        // plus CLASS_CONSTRUCTOR_OFFSET. The Object constructor matches any nonzero class, and XML
        // has one fixed pairing.
        if (k <= CLASS_CONSTRUCTOR_OFFSET && m >= CLASS_CONSTRUCTOR_OFFSET) {
            result = m == k + CLASS_CONSTRUCTOR_OFFSET || (m == CLASS_OBJECT_CONSTRUCTOR && k != 0) ||
                     (k == CLASS_XML && m == 130);
        }
    }
    rel(e, ctor);
    rel(e, obj);
    return pushBool(e, result);
}

int bitOp(ScriptEngineContext* e, uint8_t code)
{
    ScriptValue va = pop(e);
    ScriptValue vb = pop(e);
    int32_t a = toInt32(numberOf(e, va));
    int32_t b = toInt32(numberOf(e, vb));
    rel(e, va);
    rel(e, vb);
    uint32_t ub = static_cast<uint32_t>(b);
    // a (the top) is the shift count and b the value. Only the low 5 bits of the count are used,
    // so b = 1 and a = 33 shift by 1 and give 2.
    uint32_t shift = static_cast<uint32_t>(a) & 31;
    uint32_t r = 0;
    switch (code) {
        case 0x60: r = ub & static_cast<uint32_t>(a); break;
        case 0x61: r = ub | static_cast<uint32_t>(a); break;
        case 0x62: r = ub ^ static_cast<uint32_t>(a); break;
        case 0x63: r = ub << shift; break;
        // Code 0x64 shifts the signed value (arithmetic shift), and the default case shifts the
        // unsigned one.
        case 0x64: r = static_cast<uint32_t>(b >> shift); break;
        default: r = ub >> shift; break;
    }
    // Every result is pushed as a signed 32-bit number. A logical shift of -1 by 0 gives
    // 0xFFFFFFFF, which is pushed as -1.
    return Stack_PushNumber(e, static_cast<double>(static_cast<int32_t>(r)));
}

int actBitAnd(ScriptEngineContext* e, uint32_t, ActionContext*) { return bitOp(e, 0x60); }
int actBitOr(ScriptEngineContext* e, uint32_t, ActionContext*) { return bitOp(e, 0x61); }
int actBitXor(ScriptEngineContext* e, uint32_t, ActionContext*) { return bitOp(e, 0x62); }
int actBitLShift(ScriptEngineContext* e, uint32_t, ActionContext*) { return bitOp(e, 0x63); }
int actBitRShift(ScriptEngineContext* e, uint32_t, ActionContext*) { return bitOp(e, 0x64); }
int actBitURShift(ScriptEngineContext* e, uint32_t, ActionContext*) { return bitOp(e, 0x65); }

int actStrictEquals(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue b = pop(e);
    ScriptValue a = pop(e);
    ValueType ta = typeOf(e, a);
    ValueType tb = typeOf(e, b);
    bool r = false;
    // Values of different types are never equal. Objects and functions compare by identity,
    // numbers by value, and texts by bytes. For any other type, matching types are enough.
    if (ta == tb) {
        switch (ta) {
            case VT_OBJECT:
            case VT_FUNCTION: r = a == b; break;
            case VT_NUMBER: r = qv_scriptNumberOf(a) == qv_scriptNumberOf(b); break;
            case VT_TEXT: r = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0; break;
            default: r = true; break;
        }
    }
    rel(e, a);
    rel(e, b);
    return pushBool(e, r);
}

// GetURL: an FS command for the host, a movie load or unload of a level, or a browser
// window.
int actGetURL(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    char* url = qv_byteCodeReadString(&e->reader);
    char* target = url != nullptr ? qv_byteCodeReadString(&e->reader) : nullptr;
    if (target == nullptr) {
        freeText(e, url);
        return 0;
    }
    constexpr size_t kFsCommandPrefixLength = 10;  // "FSCommand:"
    int32_t level = 0;
    int32_t r = 1;
    // For an FS command, the host gets the text after the "FSCommand:" prefix and the target.
    if (qv_scriptIsFSCommand(url)) {
        r = qv_vgiFsCommand(e->vgi, url + kFsCommandPrefixLength, target);
    } else if (qv_scriptIsLevelName(target, &level)) {
        // A level target with an empty URL unloads that level. Otherwise the URL loads into it.
        r = url[0] == '\0' ? qv_vgiUnloadLevel(e->vgi, level) : qv_vgiLoadNum(e->vgi, url, level, nullptr, 0);
    } else {
        r = qv_vgiGetUrl(e->vgi, url, target, 0);
    }
    freeText(e, url);
    freeText(e, target);
    return r != 0 ? 1 : 0;
}

int actStoreRegister(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    uint8_t n = qv_byteCodeReadU8(&e->reader);
    // StoreRegister leaves the stack as it is. An empty stack or a register number past the count
    // is ignored without failing.
    if (e->stackCount == 0) {
        return 1;
    }
    ScriptValue* regs = e->globalRegisters;
    uint32_t count = kScriptGlobalRegisters;
    // Registers belong to the call when the context is a call with its own registers. Otherwise
    // the global set is used.
    if (c->kind >= kActionKindCall && c->registers != nullptr) {
        regs = c->registers;
        count = c->registerCount;
    }
    if (n >= count) {
        return 1;
    }
    // The register gets a copy, so the value left on the stack stays separate from it.
    ScriptValue copy = qv_scriptCopyValue(e, e->stackValues[e->stackCount - 1]);
    if (copy == nullptr) {
        return 0;
    }
    return qv_scriptSetRegister(e, regs, copy, n, count);
}

void dropPool(ScriptEngineContext* e, ActionContext* c)
{
    if (c->constantPool == nullptr) {
        return;
    }
    uint32_t* word = reinterpret_cast<uint32_t*>(c->constantPool) - 2;
    // The word counts holders beyond the first, so 0 means this context is the last. The texts and
    // the block are then freed; otherwise only the count drops.
    if (*word == 0) {
        for (uint16_t i = 0; i < c->constantPoolCount; ++i) {
            freeText(e, c->constantPool[i]);
        }
        qv_knlFree(e->allocCtx, word);
    } else {
        *word -= 1;
    }
    c->constantPool = nullptr;
    c->constantPoolCount = 0;
}

int actConstantPool(ScriptEngineContext* e, uint32_t length, ActionContext* c)
{
    // A second ConstantPool in a block replaces the first, which is dropped before the new one is
    // read.
    dropPool(e, c);
    uint16_t count = qv_byteCodeReadU16(&e->reader);
    // Each entry takes at least its terminator: a count the action cannot hold is cut.
    uint32_t room = length >= 2 ? length - 2 : 0;
    // The two count bytes are taken from the length. Each entry needs at least one byte, so with
    // length 10 no more than 8 entries are read.
    if (count > room) {
        count = static_cast<uint16_t>(room);
    }
    // The reference word sits in the 8 bytes before the entries (kept 8-aligned).
    auto* block = static_cast<uint8_t*>(qv_knlMalloc(e->allocCtx, 8 + static_cast<uint32_t>(count) * sizeof(char*)));
    if (block == nullptr) {
        return 0;
    }
    std::memset(block, 0, 8 + static_cast<size_t>(count) * sizeof(char*));
    // The entries start 8 bytes into the block, and the zeroed reference word sits before them.
    auto** entries = reinterpret_cast<char**>(block + 8);
    c->constantPool = entries;
    // The count grows with each entry read, so a read failure leaves a pool of the entries read so
    // far, which dropPool can free.
    c->constantPoolCount = 0;
    for (uint16_t i = 0; i < count; ++i) {
        char* s = qv_byteCodeReadString(&e->reader);
        if (s == nullptr) {
            return 0;
        }
        auto* u = reinterpret_cast<const uint8_t*>(s);
        // The tag check looks only at the first four bytes, and the fourth must be nonzero and
        // below VT_TEXT. Any other text is kept as read.
        if (u[0] == kScriptTag0 && u[1] == kScriptTag1 && u[2] == kScriptTag2 && u[3] != 0 && u[3] < VT_TEXT) {
            freeText(e, s);
            s = qv_scriptStrDup(e->allocCtx, kNotSupportedString);
            if (s == nullptr) {
                return 0;
            }
        }
        entries[i] = s;
        c->constantPoolCount = static_cast<uint16_t>(i + 1);
    }
    return 1;
}

int actWaitForFrame(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    // The frame number and skip count are read and ignored, so the following actions always run.
    qv_byteCodeReadU16(&e->reader);
    qv_byteCodeReadU8(&e->reader);
    return 1;
}

int actWaitForFrame2(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    // The skip count is read and the frame value popped and released, and nothing else is done.
    qv_byteCodeReadU8(&e->reader);
    rel(e, pop(e));
    return 1;
}

void jumpBy(ScriptEngineContext* e, ActionContext* c, int16_t offset)
{
    int64_t to = static_cast<int64_t>(c->pc) + offset;
    // Offsets are relative to the pc after the jump's operand. A target beyond the block puts the
    // pc one past its length, which ends the block.
    if (to < 0 || to > static_cast<int64_t>(c->length)) {
        // Outside the block: the block ends rather than running other data as code.
        c->pc = c->length + 1;
        return;
    }
    c->pc = static_cast<uint32_t>(to);
    // The reader moves by the same offset as the pc, back or forward, so both stay in step.
    if (offset < 0) {
        qv_byteCodeJumpBack(&e->reader, static_cast<uint32_t>(-offset));
    } else if (offset > 0) {
        qv_byteCodeSkip(&e->reader, static_cast<uint32_t>(offset));
    }
}

int actJump(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    auto offset = static_cast<int16_t>(qv_byteCodeReadU16(&e->reader));
    jumpBy(e, c, offset);
    return 1;
}

int actIf(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ScriptValue v = pop(e);
    bool cond = qv_scriptIsTrue(e, v, version(c)) != 0;
    rel(e, v);
    // The offset is read even when the condition is false, so the reader passes over it.
    auto offset = static_cast<int16_t>(qv_byteCodeReadU16(&e->reader));
    if (cond) {
        jumpBy(e, c, offset);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Timeline actions of the SWF 3 set. They do nothing while the target is invalid (after a
// SetTarget that found no clip); the data of GotoFrame and GoToLabel is read first.
// ---------------------------------------------------------------------------

// A timeline action may unload the clip the block runs in: the block then ends.
void endIfTargetGone(ActionContext* c)
{
    Actor* t = c->target;
    if (t == nullptr) {
        return;
    }
    // Setting the pc to the length ends the block when the target is no longer current, has no
    // script object, or its object was marked removed.
    if (!qv_scriptIsClipCurrent(t) || t->scriptObject == nullptr || t->scriptObject->classId == CLASS_REMOVED_CLIP) {
        c->pc = c->length;
    }
}

int actNextFrame(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    if (e->targetInvalid) {
        return 1;
    }
    int32_t r = qv_scriptVgiNextFrame(e->vgi, e->currentTarget);
    endIfTargetGone(c);
    return r != 0 ? 1 : 0;
}

int actPreviousFrame(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    if (e->targetInvalid) {
        return 1;
    }
    int32_t r = qv_scriptVgiPrevFrame(e->vgi, e->currentTarget);
    endIfTargetGone(c);
    return r != 0 ? 1 : 0;
}

int actPlay(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    if (e->targetInvalid) {
        return 1;
    }
    return qv_scriptVgiPlay(e->vgi, e->currentTarget) != 0 ? 1 : 0;
}

int actStop(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    if (e->targetInvalid) {
        return 1;
    }
    return qv_scriptVgiStop(e->vgi, e->currentTarget) != 0 ? 1 : 0;
}

int actToggleQuality(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    return qv_vgiToggleQuality(e->vgi) != 0 ? 1 : 0;
}

int actStopSounds(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    return qv_vgiStopSounds(e->vgi) != 0 ? 1 : 0;
}

int actEndDrag(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    qv_vgiStopDrag(e->vgi);
    return 1;
}

int actGotoFrame(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    // The frame is read before the invalid check, so an ignored GotoFrame still passes over its
    // operand.
    uint16_t frame = qv_byteCodeReadU16(&e->reader);
    if (e->targetInvalid) {
        return 1;
    }
    int32_t r = qv_scriptVgiGotoFrame(e->vgi, e->currentTarget, frame);
    endIfTargetGone(c);
    return r != 0 ? 1 : 0;
}

int actGoToLabel(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    char* label = qv_byteCodeReadString(&e->reader);
    if (label == nullptr) {
        return 0;
    }
    if (e->targetInvalid) {
        freeText(e, label);
        return 1;
    }
    int32_t r = qv_scriptVgiGotoLabel(e->vgi, e->currentTarget, label);
    freeText(e, label);
    endIfTargetGone(c);
    return r != 0 ? 1 : 0;
}

int actGotoFrame2(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    int r = qv_actionGotoFrame2(e);
    endIfTargetGone(c);
    return r;
}

int actGetURL2H(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionGetURL2(e); }
int actCloneSpriteH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionCloneSprite(e); }
int actRemoveSpriteH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionRemoveSprite(e); }
int actStartDragH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionStartDrag(e); }
int actFSCommand2H(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionFSCommand2(e); }
int actCallFrameH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionCallFrame(e); }

// Both SetTarget forms: back to the saved target, then to the named clip ("" stays there).
void switchTargetByName(ScriptEngineContext* e, const char* name)
{
    // An earlier SetTarget is undone first, so each name resolves from the original target and
    // does not stack on the previous one.
    if (e->targetChanged) {
        e->currentTarget = e->savedTarget;
        e->targetChanged = 0;
        e->targetInvalid = 0;
    }
    // An empty name only restores the original target, and leaves targetChanged clear.
    if (name[0] != '\0') {
        Actor* clip = nullptr;
        // The target being replaced is saved so the next SetTarget can restore it.
        e->savedTarget = e->currentTarget;
        if (qv_scriptResolveTargetClip(e, name, &clip)) {
            e->currentTarget = clip;  // no clip: the root was named
        } else {
            // An unresolved name marks the target invalid, so timeline actions do nothing until
            // the next SetTarget.
            e->targetInvalid = 1;
        }
        e->targetChanged = 1;
    }
}

// The running context remembers the target state, so a resumed block keeps it.
void keepTargetIn(ScriptEngineContext* e, ActionContext* c)
{
    c->target = e->currentTarget;
    c->savedTarget = e->savedTarget;
    c->targetChanged = e->targetChanged;
    c->targetInvalid = e->targetInvalid;
}

int actSetTarget(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    char* name = qv_byteCodeReadString(&e->reader);
    if (name == nullptr) {
        return 0;
    }
    switchTargetByName(e, name);
    freeText(e, name);
    keepTargetIn(e, c);
    return 1;
}

int actSetTarget2(ScriptEngineContext* e, uint32_t, ActionContext* c)
{
    ScriptValue v = pop(e);
    ValueType t = typeOf(e, v);
    if (t == VT_TEXT || t == VT_NUMBER) {
        char* name = takeText(e, &v);
        rel(e, v);
        if (name == nullptr) {
            return 0;
        }
        switchTargetByName(e, name);
        freeText(e, name);
    } else {
        // The saved target is taken only on the first change, so a later SetTarget can still get
        // back to the original.
        if (!e->targetChanged) {
            e->savedTarget = e->currentTarget;
        }
        // Before version 7, undefined leaves the current target as it is but still counts as a
        // change.
        if (t == VT_UNDEFINED && version(c) < 7) {
            // keeps the target
        } else if (t == VT_OBJECT && static_cast<ScriptObject*>(v)->classId == CLASS_MOVIECLIP) {
            // The clip becomes the target (the root's object stands for the root, no clip).
            auto* o = static_cast<ScriptObject*>(v);
            e->currentTarget = o == e->root ? nullptr : static_cast<Actor*>(o->native);
        } else {
            // Any other value, including undefined from version 7, marks the target invalid.
            e->targetInvalid = 1;
        }
        e->targetChanged = 1;
        rel(e, v);
    }
    keepTargetIn(e, c);
    return 1;
}

int actImplementsOp(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue f = pop(e);
    ScriptValue nv = pop(e);
    double nd = numberOf(e, nv);
    rel(e, nv);
    // The constructor, the count and that many interface values are popped and discarded. The
    // count is capped at the stack depth, and nothing is recorded.
    uint32_t n = nd > 0 ? static_cast<uint32_t>(std::fmin(nd, 4294967295.0)) : 0;
    // The count comes from the data: never more than the stack holds.
    if (n > e->stackCount) {
        n = e->stackCount;
    }
    for (uint32_t i = 0; i < n; ++i) {
        rel(e, pop(e));
    }
    rel(e, f);
    return 1;
}

int actStringLengthH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionStringLength(e); }
int actStringExtractH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionStringExtract(e); }
int actMBStringExtractH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionMBStringExtract(e); }
int actCharToAsciiH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionCharToAscii(e); }
int actMBCharToAsciiH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionMBCharToAscii(e); }
int actMBAsciiToCharH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionMBAsciiToChar(e); }
int actCastOpH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionCastOp(e); }
int actAdd2H(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionAdd2(e); }
int actLess2H(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionLess2(e); }
int actEquals2H(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionEquals2(e); }
int actGreaterH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionGreater(e); }
int actStringGreaterH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionStringGreater(e); }
int actGetVariableH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionGetVariable(e); }
int actSetVariableH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionSetVariable(e); }
int actGetMemberH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionGetMember(e); }
int actSetMemberH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionSetMember(e); }
int actGetPropertyH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionGetProperty(e); }
int actSetPropertyH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionSetProperty(e); }
int actWithH(ScriptEngineContext* e, uint32_t, ActionContext* c) { return qv_actionWith(e, c); }
int actEnumerateH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionEnumerate(e); }
int actEnumerate2H(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionEnumerate2(e); }
int actTargetPathH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionTargetPath(e); }
int actCallFunctionH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionCallFunction(e); }
int actCallMethodH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionCallMethod(e); }
int actNewObjectH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionNewObject(e); }
int actNewMethodH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionNewMethod(e); }
int actExtendsH(ScriptEngineContext* e, uint32_t, ActionContext*) { return qv_actionExtends(e); }

int actDelete2(ScriptEngineContext* e, uint32_t, ActionContext*)
{
    ScriptValue v = pop(e);
    char* name = takeText(e, &v);
    rel(e, v);
    if (name == nullptr) {
        return 0;
    }
    // The variable name is resolved from the popped value's text. The result is true only when a
    // variable was removed.
    int removed = qv_scriptDeleteVariable(e, name);
    freeText(e, name);
    return pushBool(e, removed != 0);
}

// One table row: the action's name for qv_scriptActionName, and its handler.
struct Entry {
    const char* name;
    Handler handler;
};

// Codes 0x04 to 0x9F; a null name is the default.
constexpr Entry kTable[kActionTableSize] = {
    /*04*/ {"NextFrame", actNextFrame}, {"PreviousFrame", actPreviousFrame}, {"Play", actPlay}, {"Stop", actStop},
    /*08*/ {"ToggleQuality", actToggleQuality}, {"StopSounds", actStopSounds}, {"Add", actAdd}, {"Subtract", actSubtract},
    /*0C*/ {"Multiply", actMultiply}, {"Divide", actDivide}, {"Equals", actEquals}, {"Less", actLess},
    /*10*/ {"And", actAnd}, {"Or", actOr}, {"Not", actNot}, {"StringEquals", actStringEquals},
    /*14*/ {"StringLength", actStringLengthH}, {"StringExtract", actStringExtractH}, {nullptr, actDefault},
    /*17*/ {"Pop", actPop},
    /*18*/ {"ToInteger", actToInteger}, {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault},
    /*1C*/ {"GetVariable", actGetVariableH}, {"SetVariable", actSetVariableH}, {nullptr, actDefault}, {nullptr, actDefault},
    /*20*/ {"SetTarget2", actSetTarget2}, {"StringAdd", actStringAdd}, {"GetProperty", actGetPropertyH},
    /*23*/ {"SetProperty", actSetPropertyH},
    /*24*/ {"CloneSprite", actCloneSpriteH}, {"RemoveSprite", actRemoveSpriteH}, {"Trace", actTrace}, {"StartDrag", actStartDragH},
    /*28*/ {"EndDrag", actEndDrag}, {"StringLess", actStringLess}, {"Throw", actThrow}, {"CastOp", actCastOpH},
    /*2C*/ {"ImplementsOp", actImplementsOp}, {"FSCommand2", actFSCommand2H}, {nullptr, actDefault},
    /*2F*/ {nullptr, actDefault},
    /*30*/ {"RandomNumber", actRandom}, {"MBStringLength", actStringLengthH}, {"CharToAscii", actCharToAsciiH},
    /*33*/ {"AsciiToChar", actAsciiToChar},
    /*34*/ {"GetTime", actGetTime}, {"MBStringExtract", actMBStringExtractH}, {"MBCharToAscii", actMBCharToAsciiH},
    /*37*/ {"MBAsciiToChar", actMBAsciiToCharH},
    /*38*/ {nullptr, actDefault}, {nullptr, actDefault}, {"Delete", actDelete}, {"Delete2", actDelete2},
    /*3C*/ {"DefineLocal", actDefineLocal}, {"CallFunction", actCallFunctionH}, {"Return", actReturn},
    /*3F*/ {"Modulo", actModulo},
    /*40*/ {"NewObject", actNewObjectH}, {"DefineLocal2", actDefineLocal2}, {"InitArray", actInitArray},
    /*43*/ {"InitObject", actInitObject},
    /*44*/ {"TypeOf", actTypeOf}, {"TargetPath", actTargetPathH}, {"Enumerate", actEnumerateH}, {"Add2", actAdd2H},
    /*48*/ {"Less2", actLess2H}, {"Equals2", actEquals2H}, {"ToNumber", actToNumber}, {"ToString", actToString},
    /*4C*/ {"PushDuplicate", actPushDuplicate}, {"StackSwap", actStackSwap}, {"GetMember", actGetMemberH},
    /*4F*/ {"SetMember", actSetMemberH},
    /*50*/ {"Increment", actIncrement}, {"Decrement", actDecrement}, {"CallMethod", actCallMethodH},
    /*53*/ {"NewMethod", actNewMethodH},
    /*54*/ {"InstanceOf", actInstanceOf}, {"Enumerate2", actEnumerate2H}, {nullptr, actDefault}, {nullptr, actDefault},
    /*58*/ {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault},
    /*5C*/ {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault},
    /*60*/ {"BitAnd", actBitAnd}, {"BitOr", actBitOr}, {"BitXor", actBitXor}, {"BitLShift", actBitLShift},
    /*64*/ {"BitRShift", actBitRShift}, {"BitURShift", actBitURShift}, {"StrictEquals", actStrictEquals},
    /*67*/ {"Greater", actGreaterH},
    /*68*/ {"StringGreater", actStringGreaterH}, {"Extends", actExtendsH}, {nullptr, actDefault}, {nullptr, actDefault},
    /*6C*/ {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault},
    /*70*/ {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault},
    /*74*/ {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault},
    /*78*/ {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault},
    /*7C*/ {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault},
    /*80*/ {nullptr, actDefault}, {"GotoFrame", actGotoFrame}, {nullptr, actDefault}, {"GetURL", actGetURL},
    /*84*/ {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault}, {"StoreRegister", actStoreRegister},
    /*88*/ {"ConstantPool", actConstantPool}, {nullptr, actDefault}, {"WaitForFrame", actWaitForFrame},
    /*8B*/ {"SetTarget", actSetTarget},
    /*8C*/ {"GoToLabel", actGoToLabel}, {"WaitForFrame2", actWaitForFrame2}, {"DefineFunction2", actDefineFunction2},
    /*8F*/ {"Try", actTry},
    /*90*/ {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault}, {nullptr, actDefault},
    /*94*/ {"With", actWithH}, {nullptr, actDefault}, {"Push", qv_actionPush}, {nullptr, actDefault},
    /*98*/ {nullptr, actDefault}, {"Jump", actJump}, {"GetURL2", actGetURL2H}, {"DefineFunction", actDefineFunction},
    /*9C*/ {nullptr, actDefault}, {"If", actIf}, {"Call", actCallFrameH}, {"GotoFrame2", actGotoFrame2},
};

}  // namespace

int qv_actionDefineFunction(ScriptEngineContext* engine, ActionContext* context)
{
    return defineFunction(engine, context, false);
}

int qv_actionDefineFunction2(ScriptEngineContext* engine, ActionContext* context)
{
    return defineFunction(engine, context, true);
}

int qv_actionInitArray(ScriptEngineContext* engine)
{
    return actInitArray(engine, 0, engine->currentContext);
}

int qv_actionInitObject(ScriptEngineContext* engine)
{
    return actInitObject(engine, 0, engine->currentContext);
}

int qv_actionTry(ScriptEngineContext* engine)
{
    // Try outside any running context does nothing and succeeds.
    return engine->currentContext != nullptr ? actTry(engine, 0, engine->currentContext) : 1;
}

const char* qv_scriptActionName(uint8_t code)
{
    // Codes outside 0x04 to 0x9F have no name. Inside that range, a default entry's name is null.
    if (code < kFirstTableCode || code > kLastTableCode) {
        return nullptr;
    }
    return kTable[code - kFirstTableCode].name;
}

int qv_scriptProcessDoAction(ScriptEngineContext* engine, uint8_t code, uint32_t length, ActionContext* context)
{
    int ok = 1;
    // The operands an action pops may be one unheld object twice: none is freed before the
    // action is done with all of them.
    const uint8_t outer = engine->holdReleases;
    // The outer value is saved, so in a nested dispatch only the outermost call releases the held
    // objects and functions.
    engine->holdReleases = 1;
    // Push, the commonest action by far, is called directly; the rest go through the table.
    if (code == 0x96) {
        ok = qv_actionPush(engine, length, context);
    } else if (code < kFirstTableCode || code > kLastTableCode) {
        ok = actDefault(engine, length, context);
    } else {
        ok = kTable[code - kFirstTableCode].handler(engine, length, context);
    }
    engine->holdReleases = outer;
    if (outer == 0 && (engine->heldObjects != nullptr || engine->heldFunctions != nullptr)) {
        qv_scriptReleaseHeld(engine);
    }
    // Cleared after every action, whichever path handled it.
    engine->nestedFrameActions = 0;
    return ok;
}

// ---------------------------------------------------------------------------
// Push
// ---------------------------------------------------------------------------

namespace {

// The constant-pool entry of a Push: undefined for an index beyond the pool.
int pushConstant(ScriptEngineContext* engine, const ActionContext* c, uint32_t index)
{
    // A pool is needed before any constant operand. An index past the pool or a null entry pushes
    // undefined.
    if (c->constantPool == nullptr) {
        return Stack_PushString(engine, kNoConstantPool);
    }
    if (index < c->constantPoolCount && c->constantPool[index] != nullptr) {
        return Stack_PushString(engine, c->constantPool[index]);
    }
    return qv_scriptStackPushUncounted(engine, qv_scriptUndefined());
}

// The register entry of a Push: a copy of the register (undefined when unset).
int pushRegister(ScriptEngineContext* engine, const ActionContext* c, uint8_t n)
{
    ScriptValue* regs = engine->globalRegisters;
    uint32_t count = kScriptGlobalRegisters;
    if (c->kind >= kActionKindCall && c->registers != nullptr) {
        regs = c->registers;
        count = c->registerCount;
    }
    // An unset register reads as null and is pushed as undefined. A set register is pushed as a
    // copy, so the register keeps its own value.
    ScriptValue v = qv_scriptRegisterAt(engine, regs, n, count);
    return qv_scriptStackPushCopy(engine, v != nullptr ? v : qv_scriptUndefined());
}

// Push over a block in memory: the operands are read through a cursor of its own, with the
// reads' rules (bytes past the data read as 0 and leave the position where it is; a text that
// runs to the end of the data ends there), and the position is stored back at the end.
int pushDirect(ScriptEngineContext* engine, uint32_t length, ActionContext* c, const ByteCodeView& view)
{
    // Names this long or shorter are copied by a plain loop rather than a library call.
    constexpr uint32_t kShortText = 16;
    MemStream* m = view.memory;
    const uint8_t* data = m->data;
    const uint32_t size = data != nullptr ? m->size : 0;
    uint32_t pos = m->position;
    // Reads n bytes little-endian, low byte first. Near the end of the data only the bytes present
    // are used, so 34 12 with n 2 gives 0x1234 and a single 34 gives 0x34.
    auto field = [&](uint32_t n) -> uint32_t {
        uint32_t left = pos < size ? size - pos : 0;
        uint32_t value = 0;
        if (n == 1) {
            if (left > 0) {
                value = data[pos++];
            }
            return value;
        }
        uint32_t k = n < left ? n : left;
        for (uint32_t i = k; i > 0; --i) {
            value = (value << 8) | data[pos + i - 1];
        }
        pos += k;
        return value;
    };
    if (length > 0) {
        // The bit reader's state is cleared before any operand is read.
        view.stream->bitCount = 0;
    }
    // remaining is signed so that a text longer than the declared length drives it below 0 and
    // ends the loop.
    int64_t remaining = length;
    int ok = 1;
    while (ok && remaining > 0) {
        uint32_t type = field(1);
        remaining -= 1;
        if (type == 0) {
            // A text, the commonest operand: a pooled copy of its bytes.
            uint32_t left = pos < size ? size - pos : 0;
            // With no bytes left, at points at the data's start but n stays 0, so an empty text is
            // pushed.
            const uint8_t* at = data + (left > 0 ? pos : 0);
            uint32_t n = 0;
            // Pushed texts are mostly short names: a plain scan beats a library call.
            while (n < left && at[n] != 0) {
                ++n;
            }
            // The scan length is capped at INT32_MAX before allocating.
            if (n > static_cast<uint32_t>(INT32_MAX)) {
                n = INT32_MAX;
            }
            auto* text = static_cast<char*>(qv_knlMalloc(engine->allocCtx, n + 1));
            if (text == nullptr) {
                ok = 0;
                break;
            }
            // Both branches copy the same n bytes; the loop serves the short texts.
            if (n <= kShortText) {
                for (uint32_t i = 0; i < n; ++i) {
                    text[i] = static_cast<char>(at[i]);
                }
            } else {
                std::memcpy(text, at, n);
            }
            text[n] = '\0';
            // Past the text and its terminator when the data holds it.
            pos += n + 1 < left ? n + 1 : left;
            // The declared length drops by the text and its terminator even when the data ended
            // first.
            remaining -= static_cast<int64_t>(n) + 1;
            if (!qv_scriptStackPushUncounted(engine, text)) {
                qv_knlFree(engine->allocCtx, text);
                ok = 0;
            }
            continue;
        }
        switch (type) {
            case 1: {
                uint32_t bits = field(4);
                remaining -= 4;
                float f;
                std::memcpy(&f, &bits, sizeof f);
                ok = pushNumber(engine, static_cast<double>(f));
                break;
            }
            case 4: {
                auto n = static_cast<uint8_t>(field(1));
                remaining -= 1;
                ok = pushRegister(engine, c, n);
                break;
            }
            case 5:
                remaining -= 1;
                ok = pushBool(engine, field(1) != 0);
                break;
            case 6: {
                // A double is stored as two 32-bit little-endian words, high word first. They are
                // joined back into the 64-bit pattern before the bit copy.
                uint32_t hi = field(4);
                uint32_t lo = field(4);
                remaining -= 8;
                uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                ok = pushNumber(engine, d);
                break;
            }
            case 7: {
                auto v = static_cast<int32_t>(field(4));
                remaining -= 4;
                ok = Stack_PushNumber(engine, static_cast<double>(v));
                break;
            }
            case 8:
                remaining -= 1;
                ok = pushConstant(engine, c, field(1));
                break;
            case 9:
                remaining -= 2;
                ok = pushConstant(engine, c, field(2));
                break;
            case 2:
                ok = qv_scriptStackPushUncounted(engine, qv_scriptNull());
                break;
            default:  // 3, and unknown types (only their type byte is read)
                ok = qv_scriptStackPushUncounted(engine, qv_scriptUndefined());
                break;
        }
    }
    // Only here is the stream's position written back. Reads inside the loop move only the local
    // cursor.
    m->position = pos;
    return ok;
}

}  // namespace

int qv_actionPush(ScriptEngineContext* engine, uint32_t length, ActionContext* c)
{
    ByteCodeReader* r = &engine->reader;
    // The operands are read in place when the block is in memory (the common case).
    ByteCodeView view{nullptr, nullptr};
    // When no in-memory view is available, the operands are read through the reader's own calls
    // below.
    if (qv_byteCodeViewOf(r->stream, engine->currentContext, &view)) {
        return pushDirect(engine, length, c, view);
    }
    int64_t remaining = length;
    while (remaining > 0) {
        // Each operand starts with a type byte, and its data follows as the switch reads it.
        uint8_t type = qv_byteCodeReadU8(r);
        remaining -= 1;
        int ok = 1;
        switch (type) {
            case 0: {
                char* s = qv_byteCodeReadString(r);
                if (s == nullptr) {
                    return 0;
                }
                // A text's length and terminator are taken off what is left of the action.
                remaining -= static_cast<int64_t>(std::strlen(s)) + 1;
                ok = pushOwnedText(engine, s);
                break;
            }
            case 1: {
                uint32_t bits = qv_byteCodeReadU32(r);
                remaining -= 4;
                float f;
                std::memcpy(&f, &bits, sizeof f);
                ok = pushNumber(engine, static_cast<double>(f));
                break;
            }
            case 2: ok = qv_scriptStackPushUncounted(engine, qv_scriptNull()); break;
            case 4: {
                uint8_t n = qv_byteCodeReadU8(r);
                remaining -= 1;
                ok = pushRegister(engine, c, n);
                break;
            }
            case 5: {
                uint8_t b = qv_byteCodeReadU8(r);
                remaining -= 1;
                ok = pushBool(engine, b != 0);
                break;
            }
            case 6: {
                uint32_t hi = qv_byteCodeReadU32(r);
                uint32_t lo = qv_byteCodeReadU32(r);
                remaining -= 8;
                uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                ok = pushNumber(engine, d);
                break;
            }
            case 7: {
                auto v = static_cast<int32_t>(qv_byteCodeReadU32(r));
                remaining -= 4;
                ok = Stack_PushNumber(engine, static_cast<double>(v));
                break;
            }
            case 8: {
                uint32_t index = qv_byteCodeReadU8(r);
                remaining -= 1;
                ok = pushConstant(engine, c, index);
                break;
            }
            case 9: {
                uint32_t index = qv_byteCodeReadU16(r);
                remaining -= 2;
                ok = pushConstant(engine, c, index);
                break;
            }
            default:  // 3, and unknown types (only their type byte is read)
                ok = qv_scriptStackPushUncounted(engine, qv_scriptUndefined());
                break;
        }
        if (!ok) {
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Operators
// ---------------------------------------------------------------------------

int qv_actionAdd2(ScriptEngineContext* e)
{
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    uint8_t v = qv_scriptRunningVersion(e);
    ValueType ta = typeOf(e, a);
    ValueType tb = typeOf(e, b);
    int ok = 1;
    // Text on either side concatenates b then a, before any NaN test, so "a" + NaN gives text.
    if (ta == VT_TEXT || tb == VT_TEXT) {
        ok = pushConcat(e, b, a);
    } else if ((v >= 7 && (ta == VT_UNDEFINED || ta == VT_NULL || tb == VT_UNDEFINED || tb == VT_NULL)) ||
               ta == VT_NAN || tb == VT_NAN) {
        ok = qv_scriptStackPushUncounted(e, qv_scriptNaN());
    } else if (isNumeric(ta) && tb == VT_OBJECT) {
        ok = pushConcat(e, b, a);
    } else {
        // The sum is b + a, and b's number record is tried first for reuse.
        ok = pushNumberReusing(e, numberOf(e, b) + numberOf(e, a), &b, &a);
    }
    rel(e, a);
    rel(e, b);
    return ok;
}

namespace {

// Less2 result: 1 true, 0 false, -1 undefined.
int lessThan(ScriptEngineContext* e, ScriptValue x, ScriptValue y)
{
    // Two texts compare by bytes. A text against a non-text is converted strictly, so "5x" makes
    // the result undefined.
    if (typeOf(e, x) == VT_TEXT && typeOf(e, y) == VT_TEXT) {
        return std::strcmp(static_cast<const char*>(x), static_cast<const char*>(y)) < 0 ? 1 : 0;
    }
    // From version 7, undefined on either side gives undefined, and so does a NaN after
    // conversion.
    if (qv_scriptRunningVersion(e) >= 7 && (typeOf(e, x) == VT_UNDEFINED || typeOf(e, y) == VT_UNDEFINED)) {
        return -1;
    }
    double a = numberOf(e, x);
    double b = numberOf(e, y);
    if (typeOf(e, x) == VT_TEXT) {
        a = strictNumber(e, x);
    }
    if (typeOf(e, y) == VT_TEXT) {
        b = strictNumber(e, y);
    }
    if (std::isnan(a) || std::isnan(b)) {
        return -1;
    }
    return a < b ? 1 : 0;
}

int pushTri(ScriptEngineContext* e, int r)
{
    // Undefined and the boolean are pushed through the counted push.
    return qv_scriptStackPush(e, r < 0 ? qv_scriptUndefined() : qv_scriptBool(r == 1));
}

}  // namespace

int qv_actionLess2(ScriptEngineContext* e)
{
    ScriptValue b = pop(e);
    ScriptValue a = pop(e);
    // a was pushed first, so Less2 tests a < b in push order.
    int r = lessThan(e, a, b);
    rel(e, a);
    rel(e, b);
    return pushTri(e, r);
}

int qv_actionGreater(ScriptEngineContext* e)
{
    ScriptValue b = pop(e);
    ScriptValue a = pop(e);
    bool r = false;
    // Two texts compare by bytes. Otherwise both are converted, so NaN on either side gives false.
    if (typeOf(e, a) == VT_TEXT && typeOf(e, b) == VT_TEXT) {
        r = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) > 0;
    } else {
        double x = numberOf(e, a);
        double y = numberOf(e, b);
        r = x > y;
    }
    rel(e, a);
    rel(e, b);
    return pushBool(e, r);
}

int qv_actionStringGreater(ScriptEngineContext* e)
{
    char* a = nullptr;
    char* b = nullptr;
    if (!popTwoTexts(e, &a, &b)) {
        return 0;
    }
    bool r = std::strcmp(a, b) > 0;
    freeText(e, a);
    freeText(e, b);
    return pushBool(e, r);
}

int qv_actionEquals2(ScriptEngineContext* e)
{
    ScriptValue a = pop(e);
    ScriptValue b = pop(e);
    // qv_scriptLooseEquals decides, and both operands are released afterwards.
    bool r = qv_scriptLooseEquals(e, a, b) != 0;
    rel(e, a);
    rel(e, b);
    return pushBool(e, r);
}

namespace {

int compareClass(ValueType t)
{
    // Groups types for loose equality: 0 text, 1 boolean, 2 null, 3 undefined or empty, 4 object,
    // 5 function, and 6 for the numeric types and any other type.
    switch (t) {
        case VT_TEXT: return 0;
        case VT_TRUE:
        case VT_FALSE: return 1;
        case VT_NULL: return 2;
        case VT_UNDEFINED:
        case VT_EMPTY: return 3;
        case VT_OBJECT: return 4;
        case VT_FUNCTION: return 5;
        default: return 6;
    }
}

// The count a text stands for against a boolean: 0 only for a text that reads as zero.
double boolTextCount(const char* text)
{
    // An empty text counts as 2. 2 matches neither false (0) nor true (1), so only a text read as
    // zero by both parsers equals false, and no text equals true.
    if (text[0] == '\0') {
        return 2;
    }
    double d = 0;
    Script_StringToNumber(text, &d);
    char* end = nullptr;
    double s = std::strtod(text, &end);
    if ((d == 0 || d == 1) && end != text && s == 0) {
        return 0;
    }
    return 2;
}

}  // namespace

int qv_scriptLooseEquals(ScriptEngineContext* e, ScriptValue x, ScriptValue y)
{
    ValueType tx = typeOf(e, x);
    ValueType ty = typeOf(e, y);
    int cx = compareClass(tx);
    int cy = compareClass(ty);
    // Within a class: texts by bytes, booleans by type, null and undefined always, objects and
    // functions by identity. Numbers match within the tolerance, with NaN never equal.
    if (cx == cy) {
        switch (cx) {
            case 0: return std::strcmp(static_cast<const char*>(x), static_cast<const char*>(y)) == 0;
            case 1: return tx == ty;
            case 2:
            case 3: return 1;
            case 4:
            case 5: return x == y;
            default:
                if (tx == VT_NAN || ty == VT_NAN) {
                    return 0;
                }
                if (tx == VT_NUMBER && ty == VT_NUMBER) {
                    double a = qv_scriptNumberOf(x);
                    double b = qv_scriptNumberOf(y);
                    // The band is open on both sides, so 0.1 + 0.2 equals 0.3, while 1 and 1.001
                    // fall on the edge and stay unequal.
                    return b - kLooseTolerance < a && a < b + kLooseTolerance;
                }
                return tx == ty;
        }
    }
    // Null and undefined equal each other.
    if ((cx == 2 && cy == 3) || (cx == 3 && cy == 2)) {
        return 1;
    }
    // The text is converted to a number value. Two finite numbers compare exactly, with no
    // tolerance. A NaN number never matches, and infinities match a text converting to the same
    // infinity.
    if ((cx == 6 && cy == 0) || (cx == 0 && cy == 6)) {
        ScriptValue num = cx == 6 ? x : y;
        ScriptValue text = cx == 6 ? y : x;
        ScriptValue conv = qv_scriptToNumberValue(e, text);
        ValueType tc = typeOf(e, conv);
        ValueType tn = typeOf(e, num);
        int r = 0;
        if (tn == VT_NUMBER && tc == VT_NUMBER) {
            r = qv_scriptNumberOf(num) == qv_scriptNumberOf(conv);
        } else if (tn != VT_NUMBER && tn != VT_NAN) {
            r = tn == tc;
        }
        rel(e, conv);
        return r;
    }
    // A boolean equals a number only when the number is finite and exactly 1 for true or 0 for
    // false.
    if ((cx == 1 && cy == 6) || (cx == 6 && cy == 1)) {
        ScriptValue b = cx == 1 ? x : y;
        ScriptValue n = cx == 1 ? y : x;
        double bv = typeOf(e, b) == VT_TRUE ? 1 : 0;
        return typeOf(e, n) == VT_NUMBER && qv_scriptNumberOf(n) == bv;
    }
    if ((cx == 1 && cy == 0) || (cx == 0 && cy == 1)) {
        ScriptValue b = cx == 1 ? x : y;
        ScriptValue t = cx == 1 ? y : x;
        double bv = typeOf(e, b) == VT_TRUE ? 1 : 0;
        return boolTextCount(static_cast<const char*>(t)) == bv;
    }
    if ((cx == 1 && cy == 4) || (cx == 4 && cy == 1)) {
        ScriptValue b = cx == 1 ? x : y;
        auto* o = static_cast<ScriptObject*>(cx == 4 ? x : y);
        // A boolean equals an object only when the object is a Boolean wrapper whose value
        // matches. Other objects are never equal to booleans.
        if (o->classId == CLASS_BOOLEAN) {
            double bv = typeOf(e, b) == VT_TRUE ? 1 : 0;
            return o->value == bv;
        }
    }
    return 0;
}

int qv_actionCastOp(ScriptEngineContext* e)
{
    ScriptValue obj = pop(e);
    ScriptValue cls = pop(e);
    ValueType to = typeOf(e, obj);
    ValueType tc = typeOf(e, cls);
    bool keep = false;
    if (tc == VT_OBJECT) {
        int32_t m = static_cast<ScriptObject*>(cls)->classId;
        // obj is on top and cls below. A text or a numeric value is kept only for the two fixed
        // class ids tested here.
        if ((to == VT_TEXT && m == 124) || (isNumeric(to) && m == 121)) {
            keep = true;
        } else if (to == VT_OBJECT) {
            int32_t k = static_cast<ScriptObject*>(obj)->classId;
            // Objects are kept for the same class, or for a pair whose class ids differ by
            // CLASS_CONSTRUCTOR_OFFSET in either direction. Otherwise null is pushed.
            keep = k == m || k - m == CLASS_CONSTRUCTOR_OFFSET || m - k == CLASS_CONSTRUCTOR_OFFSET;
        }
    }
    int ok = keep ? qv_scriptStackPushCopy(e, obj) : qv_scriptStackPushUncounted(e, qv_scriptNull());
    rel(e, obj);
    rel(e, cls);
    return ok;
}

namespace {

uint32_t charCount(ScriptEngineContext* e, const char* text)
{
    // Without UTF-8 the length is in bytes. With it, each step of qv_scriptCharSkip counts one
    // character.
    if (!e->utf8) {
        return static_cast<uint32_t>(std::strlen(text));
    }
    uint32_t n = 0;
    const char* p = text;
    while (*p != '\0') {
        p = qv_scriptCharSkip(p, 1, 1);
        ++n;
    }
    return n;
}

}  // namespace

int qv_actionStringLength(ScriptEngineContext* e)
{
    ScriptValue v = pop(e);
    char* text = takeText(e, &v);
    rel(e, v);
    if (text == nullptr) {
        return 0;
    }
    uint32_t n = charCount(e, text);
    freeText(e, text);
    return Stack_PushNumber(e, n);
}

namespace {

// Pops count, index and the text. 0 on memory failure.
int popExtract(ScriptEngineContext* e, int32_t* count, int32_t* index, ScriptValue* value)
{
    ScriptValue vc = pop(e);
    ScriptValue vi = pop(e);
    *value = pop(e);
    *count = qv_scriptDoubleToInt32(numberOf(e, vc));
    *index = qv_scriptDoubleToInt32(numberOf(e, vi));
    *index = *index == INT32_MIN ? INT32_MIN : *index - 1;
    // The count is on top, then the index, then the text. The 1-based index becomes 0-based, with
    // INT32_MIN kept as it is so the subtraction cannot overflow.
    rel(e, vc);
    rel(e, vi);
    return 1;
}

const char* walk(const char* p, int32_t n, int utf8)
{
    // Stops early at the terminator, so walking past the end returns the end of the text.
    while (n-- > 0 && *p != '\0') {
        p = utf8 ? qv_scriptCharSkip(p, 1, 1) : p + 1;
    }
    return p;
}

}  // namespace

int qv_actionStringExtract(ScriptEngineContext* e)
{
    int32_t count = 0;
    int32_t index = 0;
    ScriptValue v = nullptr;
    popExtract(e, &count, &index, &v);
    char* text = takeText(e, &v);
    rel(e, v);
    if (text == nullptr) {
        return 0;
    }
    // An index of 0 or below starts at the first character. For "hello" with index 2 and count 3,
    // start is "llo" and the result is "ell".
    const char* start = walk(text, index > 0 ? index : 0, e->utf8);
    // A negative count takes the rest of the text. An empty result pushes undefined rather than an
    // empty text.
    const char* end = count < 0 ? start + std::strlen(start) : walk(start, count, e->utf8);
    int ok = 1;
    if (end <= start) {
        ok = qv_scriptStackPushUncounted(e, qv_scriptUndefined());
    } else {
        ok = pushOwnedText(e, qv_scriptStrNDup(e, start, static_cast<int32_t>(end - start)));
    }
    freeText(e, text);
    return ok;
}

int qv_actionMBStringExtract(ScriptEngineContext* e)
{
    int32_t count = 0;
    int32_t index = 0;
    ScriptValue v = nullptr;
    popExtract(e, &count, &index, &v);
    // A count below 1 or an undefined text pushes an empty text, unlike StringExtract.
    if (count < 1 || typeOf(e, v) == VT_UNDEFINED) {
        rel(e, v);
        return Stack_PushString(e, "");
    }
    char* text = takeText(e, &v);
    rel(e, v);
    if (text == nullptr) {
        return 0;
    }
    const char* start = walk(text, index > 0 ? index : 0, e->utf8);
    // There is no negative-count case here; the count is at least 1 by the test above.
    const char* end = walk(start, count, e->utf8);
    int ok = pushOwnedText(e, qv_scriptStrNDup(e, start, static_cast<int32_t>(end - start)));
    freeText(e, text);
    return ok;
}

int qv_actionCharToAscii(ScriptEngineContext* e)
{
    ScriptValue v = pop(e);
    if (typeOf(e, v) != VT_TEXT) {
        rel(e, v);
        return qv_scriptStackPushUncounted(e, qv_scriptUndefined());
    }
    const auto* t = static_cast<const char*>(v);
    double code = 0;
    if (e->utf8) {
        uint16_t u = 0;
        // Under UTF-8 the first character's UCS-2 code is pushed, and an empty text gives 0.
        // Otherwise the first byte is pushed.
        if (t[0] != '\0') {
            qv_charUtf8ToUcs2(&u, t);
        }
        code = u;
    } else {
        code = static_cast<uint8_t>(t[0]);
    }
    rel(e, v);
    return Stack_PushNumber(e, code);
}

int qv_actionMBCharToAscii(ScriptEngineContext* e)
{
    if (e->utf8) {
        return qv_actionCharToAscii(e);
    }
    ScriptValue v = pop(e);
    if (typeOf(e, v) != VT_TEXT) {
        rel(e, v);
        return qv_scriptStackPushUncounted(e, qv_scriptUndefined());
    }
    const auto* t = static_cast<const uint8_t*>(v);
    double code = t[0];
    // Without UTF-8, a lead byte above 0x7F with a following byte forms a two-byte code: 0xB0 0xA1
    // gives 45217.
    if (t[0] > 0x7F && t[1] != 0) {
        code = t[0] * 256.0 + t[1];
    }
    rel(e, v);
    return Stack_PushNumber(e, code);
}

int qv_actionMBAsciiToChar(ScriptEngineContext* e)
{
    ScriptValue v = pop(e);
    // The code is cut to 16 bits before encoding.
    auto c = static_cast<uint16_t>(qv_scriptDoubleToInt32(numberOf(e, v)));
    rel(e, v);
    char out[8] = {0};
    if (e->utf8) {
        qv_charUcs2ToUtf8(out, c);
    } else if (c > 0xFF) {
        out[0] = static_cast<char>(c >> 8);
        out[1] = static_cast<char>(c & 0xFF);
    } else {
        out[0] = static_cast<char>(c);
    }
    return Stack_PushString(e, out);
}
