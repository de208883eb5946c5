// Bytecode reader of the interpreter (one per engine, inside the engine context).
// Multi-byte values are little-endian; reads past the end of the data give zeros.
#pragma once

#include <cstdint>

#include "qv_fileio.h"
#include "qv_scriptProcess.h"
#include "qva_stream.h"

void qv_byteCodeInitReader(ByteCodeReader* r, ScriptEngineContext* engine);
void qv_byteCodeResetBits(ByteCodeReader* r);
uint8_t qv_byteCodeReadU8(ByteCodeReader* r);
// Next n bits (1..32), most significant first.
uint32_t qv_byteCodeReadBits(ByteCodeReader* r, uint32_t n);
int32_t qv_byteCodeReadSignedBits(ByteCodeReader* r, uint32_t n);
uint16_t qv_byteCodeReadU16(ByteCodeReader* r);
uint32_t qv_byteCodeReadU24(ByteCodeReader* r);
uint32_t qv_byteCodeReadU32(ByteCodeReader* r);
void qv_byteCodeReadBytes(ByteCodeReader* r, uint32_t n, void* buffer);
// A new engine-heap block with the NUL-terminated string ahead, or null.
char* qv_byteCodeReadString(ByteCodeReader* r);
void qv_byteCodeSkip(ByteCodeReader* r, uint32_t n);
void qv_byteCodeJumpBack(ByteCodeReader* r, uint32_t n);
// To byte n of the running block; the with-scopes are not touched.
void qv_byteCodeSeek(ByteCodeReader* r, uint32_t n);
void qv_byteCodeConsume(ByteCodeReader* r, uint32_t n);
void qv_byteCodeUnconsume(ByteCodeReader* r, uint32_t n);
void qv_byteCodePopBlock(ByteCodeReader* r);

// The action loop's direct reads. While the running block comes from a memory stream and no
// with-scope of the running context is open (nothing to count), the loop and the push handler
// read the block's bytes in place through a view, with the reads' own rules: each read clears
// the stream's bits, bytes past the data read as 0 and do not move the position.
struct ByteCodeView {
    ByteStream* stream;
    MemStream* memory;
};
// True (with the view set) when the direct reads may be used now.
bool qv_byteCodeView(ByteCodeReader* r, ByteCodeView* v);
// qv_byteCodeView in line, for callers that hold the running context (the engine's current one).
inline bool qv_byteCodeViewOf(ByteStream* s, const ActionContext* running, ByteCodeView* v) {
    if (s == nullptr || s->backendType != QVA_STREAM_BACKEND_MEMORY || s->nullStream != 0 || s->backend == nullptr) {
        return false;
    }
    if (running != nullptr && running->withStack != nullptr && running->withDepth > 0) {
        return false;  // the with-scope counts every byte read
    }
    v->stream = s;
    v->memory = static_cast<MemStream*>(s->backend);
    return true;
}
// qv_byteCodeSeek to pc, then qv_byteCodeReadU8 (the action code at pc).
uint8_t qv_byteCodeReadCodeAt(ByteCodeReader* r, uint32_t pc);

inline uint8_t qv_byteCodeViewU8(const ByteCodeView& v) {
    v.stream->bitCount = 0;
    MemStream* m = v.memory;
    return m->data != nullptr && m->position < m->size ? m->data[m->position++] : 0;
}
// qv_byteCodeSeek to byte pc of the running block.
inline void qv_byteCodeViewSeek(const ByteCodeView& v, const ByteCodeReader* r, uint32_t pc) {
    ByteStream* s = v.stream;
    MemStream* m = v.memory;
    s->bitCount = 0;
    s->bitBuffer = 0;
    int64_t target = static_cast<int64_t>(static_cast<int32_t>(r->baseOffset + pc)) + s->baseOffset;
    if (target < 0) target = 0;
    if (target > m->size) target = m->size;
    m->position = static_cast<uint32_t>(target);
}
// A little-endian field of n (1 to 4) bytes.
inline uint32_t qv_byteCodeViewField(const ByteCodeView& v, uint32_t n) {
    v.stream->bitCount = 0;
    MemStream* m = v.memory;
    uint32_t left = m->data != nullptr && m->position < m->size ? m->size - m->position : 0;
    if (left >= n) {
        // The whole field is there (the common case): n is a constant at every call.
        const uint8_t* b = m->data + m->position;
        uint32_t value = 0;
        for (uint32_t i = n; i > 0; --i) value = (value << 8) | b[i - 1];
        m->position += n;
        return value;
    }
    uint32_t k = left;
    const uint8_t* b = k > 0 ? m->data + m->position : nullptr;
    uint32_t value = 0;
    for (uint32_t i = k; i > 0; --i) value = (value << 8) | b[i - 1];
    m->position += k;
    return value;
}
