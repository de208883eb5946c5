// The PNG decoder's own streaming inflater: zlib format (RFC 1950) and its DEFLATE data
// (RFC 1951), decoded a piece at a time between two byte rings. It stops whenever input runs
// out or output room runs short and resumes exactly where it stopped; the output ring is also
// the back-reference window. The Adler-32 checksum is never read: the caller drops it.
//
// Limits: a table set holds at most 256 tables; an incomplete code fails only when an unused
// bit pattern is met; distances are not checked against the data produced so far (the ring
// buffer is zeroed, and copies stay inside it).
#pragma once

#include <cstdint>

#include "qv_ring.h"

constexpr uint32_t QV_PNG_RING_DEFAULT = 8192;
constexpr uint32_t QV_PNG_HUFF_MAX_TABLES = 256;
constexpr uint32_t QV_PNG_LITLEN_ROOT_BITS = 9;
constexpr uint32_t QV_PNG_MAX_LITLEN = 288;
constexpr uint32_t QV_PNG_MAX_DIST = 32;
constexpr uint32_t QV_PNG_CODELEN_SYMBOLS = 19;

// Entry value bits: a link to a sub-table, or a symbol; neither is an invalid entry.
constexpr uint32_t QV_PNG_HUFF_LINK = 0x80000000u;
constexpr uint32_t QV_PNG_HUFF_SYMBOL = 0x40000000u;
constexpr uint32_t QV_PNG_HUFF_INDEX_MASK = 0x1FFu;

struct PngHuffEntry {
    uint8_t bits;     // bits to drop
    uint32_t value;
};
struct PngHuffTable {
    uint32_t bits;
    PngHuffEntry* entries;   // 2^bits
};
struct PngHuffTableSet {
    PngHuffTable* current;   // the table a paused lookup continues in
    PngHuffTable* root;
    PngHuffTable tables[QV_PNG_HUFF_MAX_TABLES];
    uint32_t count;
};
// {symbol, code length, code} of one symbol while a table set is built.
struct PngCodeEntry {
    uint32_t symbol;
    uint8_t length;
    uint32_t code;
};

// Symbol decoding shared by fixed and dynamic blocks (sub-states 9 to 15).
struct PngSymbolState {
    uint32_t subState;
    uint32_t literal;
    uint32_t length;
    uint32_t lengthExtraBits;
    uint32_t distance;
    uint32_t distanceExtraBits;
};

struct PngStoredBlock {
    ByteRing* input;
    ByteRing* output;
    uint32_t state;          // 0 header, 1 copying, 2 done
    uint32_t remaining;
    EngineHandle* heap;
};

struct PngFixedBlock {
    ByteRing* input;
    ByteRing* output;
    uint32_t state;          // 0 symbol machine running, 6 error, 7 done
    PngSymbolState symbols;
    PngHuffTableSet distanceSet;  // 32 five-bit codes (30 and 31 decode to errors)
    PngHuffTableSet literalSet;   // one 9-bit table
    EngineHandle* heap;
};

struct PngDynamicBlock {
    ByteRing* input;
    ByteRing* output;
    uint32_t state;          // 0..6 (see qv_pngDynamicStep)
    uint32_t lengthSubState; // 7 read a symbol, 8 read repeat bits
    PngSymbolState symbols;
    uint32_t repeatSymbol;
    uint32_t hclen;
    uint32_t hlitCount;      // HLIT + 257
    uint32_t hdistCount;     // HDIST + 1
    uint32_t litRead;
    PngCodeEntry litEntries[QV_PNG_MAX_LITLEN];
    uint32_t distRead;
    PngCodeEntry distEntries[QV_PNG_MAX_DIST];
    PngHuffTableSet codeLengthSet;
    PngHuffTableSet literalSet;
    PngHuffTableSet distanceSet;
    EngineHandle* heap;
};

struct PngInflater {
    ByteRing* input;
    ByteRing* output;
    uint32_t state;          // 0 zlib header, 1 dictionary id, 2 block header, 3 stored,
                             // 4 fixed, 5 dynamic, 6 block finished, 8 finished, 9 error
    uint8_t compressionMethod;
    uint32_t windowSize;
    uint8_t fdict, flevel, bfinal, btype;
    PngStoredBlock* stored;
    PngFixedBlock* fixed;
    PngDynamicBlock* dynamic;
    uint8_t inputGiven, outputGiven;
    EngineHandle* heap;
};

enum : int32_t {
    QV_PNG_INFLATE_NEED_INPUT = 2,
    QV_PNG_INFLATE_BLOCK_DONE = 3,
    QV_PNG_INFLATE_OUTPUT_FULL = 4,
    QV_PNG_INFLATE_FINISHED = 5,
    QV_PNG_INFLATE_ERROR = -1,
};

// Rings not given are made with 8192 bytes; the three block decoders are made here.
PngInflater* qv_pngInflateCreate(EngineHandle* heap, ByteRing* input, ByteRing* output);
int32_t qv_pngInflateStep(PngInflater* inflater);
int32_t qv_pngInflateDone(const PngInflater* inflater);
void qv_pngInflateDestroy(PngInflater* inflater);

// Table sets (also used by the tests): qsort comparator by length, then symbol, 0 last.
int qv_pngHuffCompare(const void* a, const void* b);
// Sorts the entries and gives them canonical codes, bit-reversed; returns the longest length.
uint32_t qv_pngHuffAssignCodes(PngCodeEntry* entries, uint32_t n);
// Builds a set from entries (root of min(longest, rootLimit) bits; rootLimit 0: the longest).
// 1, or 0 when memory runs out or more than 256 tables would be needed.
int32_t qv_pngHuffBuild(EngineHandle* heap, PngHuffTableSet* set, PngCodeEntry* entries,
                        uint32_t n, uint32_t rootLimit);
void qv_pngHuffFree(EngineHandle* heap, PngHuffTableSet* set);
// One symbol: 1 found, 0 more bits needed (the lookup resumes), -1 invalid entry.
int32_t qv_pngHuffDecode(ByteRing* ring, PngHuffTableSet* set, uint32_t* symbol);

// Block decoders: results below.
enum : int32_t {
    QV_PNG_BLOCK_NEED_INPUT = 0,
    QV_PNG_BLOCK_DONE = 1,
    QV_PNG_BLOCK_OUTPUT_FULL = 2,
    QV_PNG_BLOCK_ERROR = -1,
};
int32_t qv_pngStoredStep(PngStoredBlock* block);
int32_t qv_pngFixedStep(PngFixedBlock* block);
int32_t qv_pngDynamicStep(PngDynamicBlock* block);
