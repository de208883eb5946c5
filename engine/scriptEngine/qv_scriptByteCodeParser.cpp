// Bytecode reader: the one cursor through the running block. Every byte read or skipped is
// counted against the open with-scopes of the running context, so handlers never read the
// stream directly.
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptByteCodeParser.h"
#include "qv_scriptEngine.h"
#include "qv_fileio.h"
#include "qva_stream.h"

namespace {

constexpr const char* kModule = "scriptEngine/qv_scriptByteCodeParser";

ActionContext* running(ByteCodeReader* r)
{
    return r->engine != nullptr ? r->engine->currentContext : nullptr;
}

// The memory block under the reader's stream, or null when the stream reads from a file (or
// reads nothing): fixed-size reads, strings and seeks of a memory stream take the bytes
// straight from the block, with the stream's own bounds and end-of-data rules.
MemStream* memoryOf(ByteStream* s)
{
    if (s == nullptr || s->backendType != QVA_STREAM_BACKEND_MEMORY || s->nullStream != 0 || s->backend == nullptr) {
        return nullptr;
    }
    return static_cast<MemStream*>(s->backend);
}

// Copies up to n bytes at the position into out and advances past them; bytes beyond the
// data read as 0 and do not move the position (a stream read clears the stream's bits).
void memoryRead(ByteStream* s, MemStream* m, uint8_t* out, uint32_t n)
{
    s->bitCount = 0;
    uint32_t k = 0;
    if (m->data != nullptr && m->position < m->size) {
        uint32_t left = m->size - m->position;
        k = n < left ? n : left;
        std::memcpy(out, m->data + m->position, k);
        m->position += k;
    }
    if (k < n) {
        std::memset(out + k, 0, n - k);
    }
}

uint32_t littleEndian(const uint8_t* b, uint32_t n)
{
    uint32_t v = 0;
    for (uint32_t i = n; i > 0; --i) {
        v = (v << 8) | b[i - 1];
    }
    return v;
}

// The stream's seek (from its base offset, or relative), clamped to the data.
void memorySeek(ByteStream* s, MemStream* m, int64_t offset, bool relative)
{
    s->bitCount = 0;
    s->bitBuffer = 0;
    int64_t target = relative ? static_cast<int64_t>(m->position) + offset : offset + s->baseOffset;
    if (target < 0) {
        target = 0;
    }
    if (target > m->size) {
        target = m->size;
    }
    m->position = static_cast<uint32_t>(target);
}

// Nothing to count when the running context has no open with-scope.
inline bool withOpen(ByteCodeReader* r)
{
    ActionContext* c = running(r);
    return c != nullptr && c->withStack != nullptr && c->withDepth > 0;
}

// A little-endian field of N (2 to 4) bytes: straight from a memory block, else through the
// stream layer; counted against an open with-scope either way. The size is a template
// argument so that each read keeps its fixed-size copy (this is the action loop's hot path).
template <uint32_t N>
uint32_t readLittleEndian(ByteCodeReader* r)
{
    static_assert(N >= 2 && N <= 4);
    uint32_t v;
    ByteStream* s = r->stream;
    if (MemStream* m = memoryOf(s)) {
        uint8_t b[N];
        memoryRead(s, m, b, N);
        v = littleEndian(b, N);
    } else if constexpr (N == 2) {
        v = qva_streamReadU16(s);
    } else if constexpr (N == 3) {
        v = qva_streamReadU24(s);
    } else {
        v = qva_streamReadU32(s);
    }
    if (withOpen(r)) {
        qv_byteCodeConsume(r, N);
    }
    return v;
}

}  // namespace

void qv_byteCodeInitReader(ByteCodeReader* r, ScriptEngineContext* engine)
{
    r->engine = engine;
    r->bitBuffer = 0;
    r->bitsLeft = 0;
}

void qv_byteCodeResetBits(ByteCodeReader* r)
{
    r->bitBuffer = 0;
    r->bitsLeft = 0;
}

uint8_t qv_byteCodeReadU8(ByteCodeReader* r)
{
    uint8_t b = 0;
    ByteStream* s = r->stream;
    if (MemStream* m = memoryOf(s)) {
        s->bitCount = 0;
        if (m->data != nullptr && m->position < m->size) {
            b = m->data[m->position++];
        }
    } else {
        b = qva_streamReadByte(s);
    }
    if (withOpen(r)) {
        qv_byteCodeConsume(r, 1);
    }
    return b;
}

uint32_t qv_byteCodeReadBits(ByteCodeReader* r, uint32_t n)
{
    if (n == 0 || n > 32) {
        return 0;
    }
    uint32_t result = 0;
    while (n > r->bitsLeft) {
        n -= r->bitsLeft;
        uint32_t take = r->bitsLeft == 0 ? 0 : (r->bitBuffer & ((1u << r->bitsLeft) - 1));
        result |= n >= 32 ? 0 : take << n;
        r->bitBuffer = qv_byteCodeReadU8(r);
        r->bitsLeft = 8;
    }
    r->bitsLeft = static_cast<uint8_t>(r->bitsLeft - n);
    uint32_t mask = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1);
    result |= (r->bitBuffer >> r->bitsLeft) & mask;
    r->bitBuffer &= r->bitsLeft == 0 ? 0 : ((1u << r->bitsLeft) - 1);
    return result;
}

int32_t qv_byteCodeReadSignedBits(ByteCodeReader* r, uint32_t n)
{
    uint32_t v = qv_byteCodeReadBits(r, n);
    if (n > 0 && n < 32 && (v & (1u << (n - 1))) != 0) {
        v |= ~((1u << n) - 1);
    }
    return static_cast<int32_t>(v);
}

uint16_t qv_byteCodeReadU16(ByteCodeReader* r)
{
    return static_cast<uint16_t>(readLittleEndian<2>(r));
}

uint32_t qv_byteCodeReadU24(ByteCodeReader* r)
{
    return readLittleEndian<3>(r);
}

uint32_t qv_byteCodeReadU32(ByteCodeReader* r)
{
    return readLittleEndian<4>(r);
}

void qv_byteCodeReadBytes(ByteCodeReader* r, uint32_t n, void* buffer)
{
    if (n == 0) {
        return;
    }
    ByteStream* s = r->stream;
    if (MemStream* m = memoryOf(s)) {
        memoryRead(s, m, static_cast<uint8_t*>(buffer), n);
    } else {
        int32_t got = qva_streamRead(s, buffer, n);
        if (got < 0) {
            got = 0;
        }
        if (static_cast<uint32_t>(got) < n) {
            std::memset(static_cast<uint8_t*>(buffer) + got, 0, n - static_cast<uint32_t>(got));
        }
    }
    if (withOpen(r)) {
        qv_byteCodeConsume(r, n);
    }
}

char* qv_byteCodeReadString(ByteCodeReader* r)
{
    int32_t length = 0;
    if (MemStream* m = memoryOf(r->stream)) {
        // Bytes before the next NUL, or to the end of the data.
        if (m->data != nullptr && m->position < m->size) {
            const uint8_t* at = m->data + m->position;
            uint32_t left = m->size - m->position;
            const void* nul = std::memchr(at, 0, left);
            uint32_t n = nul != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - at) : left;
            length = n > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
        }
    } else {
        length = qva_streamStringLength(r->stream);
        if (length < 0) {
            length = 0;
        }
    }
    uint32_t n = static_cast<uint32_t>(length) + 1;
    char* block = static_cast<char*>(qv_knlMalloc(r->engine->allocCtx, n));
    if (block == nullptr) {
        return nullptr;
    }
    qv_byteCodeReadBytes(r, n, block);
    block[n - 1] = '\0';
    return block;
}

void qv_byteCodeSkip(ByteCodeReader* r, uint32_t n)
{
    if (MemStream* m = memoryOf(r->stream)) {
        memorySeek(r->stream, m, static_cast<int32_t>(n), true);
    } else {
        qva_streamSeek(r->stream, static_cast<int32_t>(n), 1);
    }
    if (withOpen(r)) {
        qv_byteCodeConsume(r, n);
    }
}

void qv_byteCodeJumpBack(ByteCodeReader* r, uint32_t n)
{
    n &= 0xFFFF;
    if (MemStream* m = memoryOf(r->stream)) {
        memorySeek(r->stream, m, -static_cast<int32_t>(n), true);
    } else {
        qva_streamSeek(r->stream, -static_cast<int32_t>(n), 1);
    }
    qv_byteCodeUnconsume(r, n);
}

void qv_byteCodeSeek(ByteCodeReader* r, uint32_t n)
{
    auto offset = static_cast<int32_t>(r->baseOffset + n);
    if (MemStream* m = memoryOf(r->stream)) {
        memorySeek(r->stream, m, offset, false);
    } else {
        qva_streamSeek(r->stream, offset, 0);
    }
}

bool qv_byteCodeView(ByteCodeReader* r, ByteCodeView* v)
{
    return qv_byteCodeViewOf(r->stream, running(r), v);
}

uint8_t qv_byteCodeReadCodeAt(ByteCodeReader* r, uint32_t pc)
{
    ByteStream* s = r->stream;
    MemStream* m = memoryOf(s);
    if (m == nullptr) {
        qv_byteCodeSeek(r, pc);
        return qv_byteCodeReadU8(r);
    }
    memorySeek(s, m, static_cast<int32_t>(r->baseOffset + pc), false);
    uint8_t b = 0;
    if (m->data != nullptr && m->position < m->size) {
        b = m->data[m->position++];
    }
    if (withOpen(r)) {
        qv_byteCodeConsume(r, 1);
    }
    return b;
}

void qv_byteCodeConsume(ByteCodeReader* r, uint32_t n)
{
    ActionContext* c = running(r);
    if (c == nullptr || c->withStack == nullptr) {
        return;
    }
    for (int32_t i = c->withDepth - 1; i >= 0; --i) {
        WithEntry* e = &c->withStack[i];
        if (e->bytesLeft == 0) {
            qv_byteCodePopBlock(r);
            if (c->withDepth != i) {
                QV_ASSERT(kModule, 101);
            }
        } else if (e->bytesLeft > 0) {
            e->bytesLeft -= static_cast<int32_t>(n);
            if (e->bytesLeft < 0) {
                QV_ASSERT(kModule, 105);
            }
        } else {
            QV_ASSERT(kModule, 108);
        }
    }
}

void qv_byteCodeUnconsume(ByteCodeReader* r, uint32_t n)
{
    ActionContext* c = running(r);
    if (c == nullptr || c->withStack == nullptr) {
        return;
    }
    for (int32_t i = c->withDepth - 1; i >= 0; --i) {
        WithEntry* e = &c->withStack[i];
        e->bytesLeft += static_cast<int32_t>(n);
        if (e->bytesLeft > e->blockSize) {
            QV_ASSERT(kModule, 136);
        }
    }
}

void qv_byteCodePopBlock(ByteCodeReader* r)
{
    ActionContext* c = running(r);
    if (c == nullptr || c->withStack == nullptr || c->withDepth < 1) {
        QV_ASSERT(kModule, 65);
        return;
    }
    WithEntry* e = &c->withStack[c->withDepth - 1];
    if (qv_scriptIsObject(r->engine, e->scope)) {
        qv_scriptObjectUnref(r->engine, static_cast<ScriptObject*>(e->scope));
        qv_scriptReleaseValue(r->engine, e->scope);
    }
    std::memset(e, 0, sizeof *e);
    c->withDepth = static_cast<int8_t>(c->withDepth - 1);
}
