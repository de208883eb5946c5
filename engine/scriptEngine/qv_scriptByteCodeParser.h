// Bytecode reader of the interpreter (one per engine, inside the engine context).
// Multi-byte values are little-endian; reads past the end of the data give zeros.
#pragma once

#include <cstdint>

#include "qv_scriptProcess.h"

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
