// Streaming inflater of the PNG decoder (see qv_pngInflate.h).
#include "qv_pngInflate.h"

#include <cstdlib>
#include <cstring>

#include "qv_knl_memory.h"

namespace {

// Code lengths above this are clamped to it in qv_pngHuffAssignCodes, and the per-length counting
// arrays are sized from it.
constexpr uint32_t kMaxCodeLength = 15;
constexpr uint32_t kZlibMethodDeflate = 8;
constexpr uint32_t kZlibMaxCinfo = 7;
// A zlib header is valid only when CMF * 256 + FLG is a multiple of this divisor.
constexpr uint32_t kZlibCheckDivisor = 31;
constexpr uint32_t kEndOfBlock = 256;
constexpr uint32_t kMaxLengthSymbol = 285;
constexpr uint32_t kMaxDistanceSymbol = 29;
constexpr uint32_t kMaxHlit = 286;
constexpr uint32_t kFixedDistanceBits = 5;

// Indexed by length symbol minus 257: symbol 265 gives index 8, base 11 with 1 extra bit, so
// lengths 11 or 12; symbol 285 gives exactly 258.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol: symbol 4 gives base 5 with 1 extra bit, so distances 5 or 6.
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The HCLEN 3-bit lengths arrive in this order, so the i-th length read belongs to the symbol
// kCodeLengthOrder[i].
constexpr uint8_t kCodeLengthOrder[QV_PNG_CODELEN_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads n (<= 24) bits when available.
bool takeBits(ByteRing* ring, uint32_t n, uint32_t* out)
{
    // Nothing is consumed when the bits are not all there, so a caller that returns for more input
    // sees the same bits on its next try.
    if (!qv_ringPeekBits(ring, out, n)) {
        return false;
    }
    qv_ringDropBits(ring, n);
    return true;
}

// Literal/length and distance symbols until the end of the block.
int32_t runSymbols(ByteRing* in, ByteRing* out, PngSymbolState* s, PngHuffTableSet* lit,
                   PngHuffTableSet* dist)
{
    // subState records where the current symbol stands, so every early return (need input, output
    // full) resumes exactly here on the next call with nothing lost or repeated.
    for (;;) {
        uint32_t v = 0;
        int32_t r = 0;
        switch (s->subState) {
        case 9:
        case 10:
            // Set before decoding so a call that ran out of input mid-code re-enters the decode;
            // the table set keeps its current subtable across that return.
            s->subState = 10;
            r = qv_pngHuffDecode(in, lit, &v);
            if (r == 0) {
                return QV_PNG_BLOCK_NEED_INPUT;
            }
            if (r < 0) {
                return QV_PNG_BLOCK_ERROR;
            }
            if (v < kEndOfBlock) {
                s->literal = v;
                s->subState = 11;
            } else if (v == kEndOfBlock) {
                s->subState = 9;
                return QV_PNG_BLOCK_DONE;
            } else if (v <= kMaxLengthSymbol) {
                // Example: v = 266 gives index 9, base 13 and 1 extra bit, so 13 or 14 after state
                // 12.
                s->length = kLengthBase[v - 257];
                s->lengthExtraBits = kLengthExtra[v - 257];
                s->subState = 12;
            } else {
                // Symbols 286 and 287 have no length and end the block with an error.
                return QV_PNG_BLOCK_ERROR;
            }
            break;
        case 11: {
            uint8_t b = static_cast<uint8_t>(s->literal);
            // The literal stays in s->literal while the output ring is full, so the same byte is
            // written once room appears.
            if (!qv_ringPut(out, &b, 1)) {
                return QV_PNG_BLOCK_OUTPUT_FULL;
            }
            s->subState = 9;
            break;
        }
        case 12:
            if (!takeBits(in, s->lengthExtraBits, &v)) {
                return QV_PNG_BLOCK_NEED_INPUT;
            }
            s->length += v;
            s->subState = 13;
            break;
        case 13:
            r = qv_pngHuffDecode(in, dist, &v);
            if (r == 0) {
                return QV_PNG_BLOCK_NEED_INPUT;
            }
            // Distance symbols 30 and 31 are rejected, as is any invalid code.
            if (r < 0 || v > kMaxDistanceSymbol) {
                return QV_PNG_BLOCK_ERROR;
            }
            s->distance = kDistBase[v];
            s->distanceExtraBits = kDistExtra[v];
            s->subState = 14;
            break;
        case 14:
            if (!takeBits(in, s->distanceExtraBits, &v)) {
                return QV_PNG_BLOCK_NEED_INPUT;
            }
            s->distance += v;
            s->subState = 15;
            break;
        case 15:
            // Length and distance stay in s when the copy cannot be made, so the next call retries
            // the same copy.
            if (!qv_ringCopyBack(out, s->length, s->distance)) {
                return QV_PNG_BLOCK_OUTPUT_FULL;
            }
            s->subState = 9;
            break;
        default:
            return QV_PNG_BLOCK_ERROR;
        }
    }
}

// Frees the three block states and their Huffman tables, nulling each pointer so a later call
// (from the finished state and then from qv_pngInflateDestroy) skips what is gone.
void freeBlocks(PngInflater* f)
{
    if (f->stored != nullptr) {
        qv_knlFree(f->heap, f->stored);
        f->stored = nullptr;
    }
    if (f->fixed != nullptr) {
        qv_pngHuffFree(f->heap, &f->fixed->literalSet);
        qv_pngHuffFree(f->heap, &f->fixed->distanceSet);
        qv_knlFree(f->heap, f->fixed);
        f->fixed = nullptr;
    }
    if (f->dynamic != nullptr) {
        qv_pngHuffFree(f->heap, &f->dynamic->codeLengthSet);
        qv_pngHuffFree(f->heap, &f->dynamic->literalSet);
        qv_pngHuffFree(f->heap, &f->dynamic->distanceSet);
        qv_knlFree(f->heap, f->dynamic);
        f->dynamic = nullptr;
    }
}

// Code lengths of one run (literal/length or distance); 1 when the run is complete.
int32_t readLengths(PngDynamicBlock* b, PngCodeEntry* entries, uint32_t* read, uint32_t total)
{
    // lengthSubState 7 means a code-length symbol is expected next; 8 means a repeat symbol (16,
    // 17 or 18) was decoded and its extra bits are still to be read.
    while (*read < total) {
        uint32_t v = 0;
        if (b->lengthSubState == 7) {
            int32_t r = qv_pngHuffDecode(b->input, &b->codeLengthSet, &v);
            if (r == 0) {
                return QV_PNG_BLOCK_NEED_INPUT;
            }
            // Symbols 0..15 are literal lengths; anything past 18 cannot come from a valid
            // code-length code.
            if (r < 0 || v > 18) {
                return QV_PNG_BLOCK_ERROR;
            }
            if (v < 16) {
                entries[*read].symbol = *read;
                entries[*read].length = static_cast<uint8_t>(v);
                ++*read;
                continue;
            }
            if (v == 16 && *read == 0) {
                return QV_PNG_BLOCK_ERROR;   // nothing to repeat in this run
            }
            b->repeatSymbol = v;
            b->lengthSubState = 8;
        }
        // Symbol 16 takes 2 extra bits (3 to 6 copies), 17 takes 3 (3 to 10 zeros), 18 takes 7 (11
        // to 138 zeros).
        uint32_t extraBits = b->repeatSymbol == 16 ? 2 : (b->repeatSymbol == 17 ? 3 : 7);
        if (!takeBits(b->input, extraBits, &v)) {
            return QV_PNG_BLOCK_NEED_INPUT;
        }
        // Example: symbol 18 with extra bits 127 gives 127 + 11 = 138 zero lengths.
        uint32_t count = v + (b->repeatSymbol == 18 ? 11 : 3);
        // Only 16 repeats the previous length of this run; 17 and 18 write zeros.
        uint8_t length = b->repeatSymbol == 16 ? entries[*read - 1].length : 0;
        if (count > total - *read) {
            return QV_PNG_BLOCK_ERROR;       // a repeat never runs past its run
        }
        for (uint32_t i = 0; i < count; ++i) {
            entries[*read].symbol = *read;
            entries[*read].length = length;
            ++*read;
        }
        b->lengthSubState = 7;
    }
    return QV_PNG_BLOCK_DONE;
}

} // namespace

// Orders by code length with unused symbols (length 0) last, then by symbol, which is the
// canonical assignment order and lets later loops stop at the first length 0.
int qv_pngHuffCompare(const void* a, const void* b)
{
    const PngCodeEntry* x = static_cast<const PngCodeEntry*>(a);
    const PngCodeEntry* y = static_cast<const PngCodeEntry*>(b);
    uint32_t lx = x->length == 0 ? 0x100u : x->length;
    uint32_t ly = y->length == 0 ? 0x100u : y->length;
    if (lx != ly) {
        return lx < ly ? -1 : 1;
    }
    return x->symbol < y->symbol ? -1 : (x->symbol > y->symbol ? 1 : 0);
}

// Sorts in place, counts lengths, derives the first code of each length and hands out consecutive
// codes in sorted order; returns the longest length, 0 when every length is 0.
uint32_t qv_pngHuffAssignCodes(PngCodeEntry* entries, uint32_t n)
{
    std::qsort(entries, n, sizeof(PngCodeEntry), qv_pngHuffCompare);
    uint32_t count[kMaxCodeLength + 1] = {};
    uint32_t longest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t l = entries[i].length;
        if (l > kMaxCodeLength) {
            l = kMaxCodeLength;
            entries[i].length = static_cast<uint8_t>(l);
        }
        count[l] += 1;
        if (l > longest) {
            longest = l;
        }
    }
    // Unused symbols must not shift the first codes of the real lengths.
    count[0] = 0;
    uint32_t next[kMaxCodeLength + 2] = {};
    for (uint32_t l = 1; l <= kMaxCodeLength; ++l) {
        // Example: lengths 1, 2, 3, 3 give next[1] = 0, next[2] = (0 + 1) << 1 = 2, next[3] = (2 +
        // 1) << 1 = 6, so the codes are 0, 10, 110 and 111.
        next[l] = (next[l - 1] + count[l - 1]) << 1;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t l = entries[i].length;
        if (l != 0) {
            // Reversed over l bits because bits come off the ring least significant first, so the
            // reversed code equals the table index formed by the peeked bits.
            entries[i].code = qv_bitReverse(next[l], l);
            next[l] += 1;
        } else {
            entries[i].code = 0;
        }
    }
    return longest;
}

// Resets count, root and current as well, so the set reads as empty and can be rebuilt;
// qv_pngHuffBuild calls this first for that reason.
void qv_pngHuffFree(EngineHandle* heap, PngHuffTableSet* set)
{
    for (uint32_t i = 0; i < set->count; ++i) {
        qv_knlFree(heap, set->tables[i].entries);
        set->tables[i].entries = nullptr;
    }
    set->count = 0;
    set->root = nullptr;
    set->current = nullptr;
}

// Returns null at the table limit or when allocation fails; both make qv_pngHuffBuild fail.
static PngHuffTable* addTable(EngineHandle* heap, PngHuffTableSet* set, uint32_t bits)
{
    if (set->count >= QV_PNG_HUFF_MAX_TABLES) {
        return nullptr;
    }
    // 1 << bits entries, one for every value of the bits peeked for this table.
    uint32_t size = (1u << bits) * static_cast<uint32_t>(sizeof(PngHuffEntry));
    PngHuffEntry* e = static_cast<PngHuffEntry*>(qv_knlMalloc(heap, size));
    if (e == nullptr) {
        return nullptr;
    }
    std::memset(e, 0, size);   // all invalid
    PngHuffTable* t = &set->tables[set->count++];
    t->bits = bits;
    t->entries = e;
    return t;
}

// A code fills every index whose low length bits equal it: with a 9-bit table and a 7-bit code c,
// indexes c, c+128, c+256 and c+384.
static void fillEntries(PngHuffTable* t, uint32_t code, uint32_t length, uint32_t value)
{
    for (uint32_t idx = code; idx < (1u << t->bits); idx += (1u << length)) {
        t->entries[idx].bits = static_cast<uint8_t>(length);
        t->entries[idx].value = value;
    }
}

// Builds a root table of p bits plus one subtable per group of longer codes sharing the same low p
// bits; returns 1, or 0 when a table cannot be added.
int32_t qv_pngHuffBuild(EngineHandle* heap, PngHuffTableSet* set, PngCodeEntry* entries,
                        uint32_t n, uint32_t rootLimit)
{
    qv_pngHuffFree(heap, set);
    uint32_t longest = qv_pngHuffAssignCodes(entries, n);
    // rootLimit 0 means no limit, so the root covers the longest code and no subtables are made.
    uint32_t p = (rootLimit == 0 || longest < rootLimit) ? longest : rootLimit;
    PngHuffTable* root = addTable(heap, set, p);
    if (root == nullptr) {
        return 0;
    }
    uint32_t i = 0;
    // Sorted order puts every code of length up to p first, so this loop stops at the first longer
    // or unused one.
    for (; i < n && entries[i].length != 0 && entries[i].length <= p; ++i) {
        fillEntries(root, entries[i].code, entries[i].length,
                    (entries[i].symbol & QV_PNG_HUFF_INDEX_MASK) | QV_PNG_HUFF_SYMBOL);
    }
    // Longer codes, grouped by their low p bits (consecutive in sorted order).
    while (i < n && entries[i].length != 0) {
        uint32_t low = entries[i].code & ((1u << p) - 1);
        uint32_t j = i;
        uint32_t groupLongest = 0;
        while (j < n && entries[j].length != 0 && (entries[j].code & ((1u << p) - 1)) == low) {
            if (entries[j].length > groupLongest) {
                groupLongest = entries[j].length;
            }
            ++j;
        }
        // Taken before addTable, which increments count, so it is the new subtable's index.
        uint32_t index = set->count;
        // The subtable is indexed by the bits left after the root's p bits, so it needs only the
        // group's longest length minus p.
        PngHuffTable* sub = addTable(heap, set, groupLongest - p);
        if (sub == nullptr) {
            return 0;
        }
        for (uint32_t k = i; k < j; ++k) {
            fillEntries(sub, entries[k].code >> p, entries[k].length - p,
                        (entries[k].symbol & QV_PNG_HUFF_INDEX_MASK) | QV_PNG_HUFF_SYMBOL);
        }
        // The root entry drops the p root bits and then links to the subtable; a short code
        // already there at this index would be overwritten.
        set->tables[0].entries[low].bits = static_cast<uint8_t>(p);
        set->tables[0].entries[low].value = index | QV_PNG_HUFF_LINK;
        i = j;
    }
    set->root = &set->tables[0];
    set->current = set->root;
    return 1;
}

// Returns 1 with a symbol, 0 when too few bits are buffered, or -1 for an unbuilt set or an
// invalid code.
int32_t qv_pngHuffDecode(ByteRing* ring, PngHuffTableSet* set, uint32_t* symbol)
{
    if (set->root == nullptr) {
        return -1;
    }
    for (;;) {
        PngHuffTable* t = set->current;
        uint32_t bits = 0;
        // Peeks the table's full width even when the code is shorter; on 0 the current table is
        // kept, so a code already past its root bits resumes in its subtable.
        if (!qv_ringPeekBits(ring, &bits, t->bits)) {
            return 0;
        }
        const PngHuffEntry& e = t->entries[bits];
        if (e.value & QV_PNG_HUFF_LINK) {
            uint32_t index = e.value & QV_PNG_HUFF_INDEX_MASK;
            if (index >= set->count) {
                return -1;
            }
            qv_ringDropBits(ring, e.bits);
            set->current = &set->tables[index];
            continue;
        }
        // A zeroed entry belongs to no code; the root is restored before reporting the error.
        if (!(e.value & QV_PNG_HUFF_SYMBOL)) {
            set->current = set->root;
            return -1;
        }
        qv_ringDropBits(ring, e.bits);
        *symbol = e.value & QV_PNG_HUFF_INDEX_MASK;
        set->current = set->root;
        return 1;
    }
}

// state 0 reads LEN and NLEN, state 1 copies the bytes, state 2 means done; remaining persists
// across calls.
int32_t qv_pngStoredStep(PngStoredBlock* b)
{
    ByteRing* in = b->input;
    if (b->state == 0) {
        // LEN and NLEN, least significant byte first; the caller aligned to a byte.
        if (qv_ringBitsAvailable(in) < 32) {
            return QV_PNG_BLOCK_NEED_INPUT;
        }
        uint32_t len = 0;
        uint32_t nlen = 0;
        takeBits(in, 16, &len);
        takeBits(in, 16, &nlen);
        // NLEN must be the one's complement of LEN: LEN 0x0005 needs NLEN 0xFFFA.
        if (len != (~nlen & 0xFFFFu)) {
            return QV_PNG_BLOCK_ERROR;
        }
        b->remaining = len;
        b->state = 1;
    }
    if (b->state == 1) {
        // Whole bytes still in the bit buffer come first (they precede the ring's bytes).
        while (b->remaining > 0 && in->bitCount >= 8) {
            uint8_t byte = static_cast<uint8_t>(in->bitBuffer & 0xFF);
            if (!qv_ringPut(b->output, &byte, 1)) {
                return QV_PNG_BLOCK_OUTPUT_FULL;
            }
            qv_ringDropBits(in, 8);
            b->remaining -= 1;
        }
        while (b->remaining > 0) {
            // Moves the largest run that fits all three limits; n is 0 when the input ring is
            // empty or the output ring is full.
            uint32_t n = qv_min3(b->remaining, in->count, qv_ringRoom(b->output));
            if (n == 0) {
                return in->count == 0 ? QV_PNG_BLOCK_NEED_INPUT : QV_PNG_BLOCK_OUTPUT_FULL;
            }
            qv_ringMove(b->output, in, n);
            b->remaining -= n;
        }
        b->state = 2;
    }
    return QV_PNG_BLOCK_DONE;
}

int32_t qv_pngFixedStep(PngFixedBlock* b)
{
    // State 7 (done) and state 6 (error) stay set until qv_pngInflateStep resets the block for a
    // new one.
    if (b->state == 7) {
        return QV_PNG_BLOCK_DONE;
    }
    if (b->state == 6) {
        return QV_PNG_BLOCK_ERROR;
    }
    int32_t r = runSymbols(b->input, b->output, &b->symbols, &b->literalSet, &b->distanceSet);
    if (r == QV_PNG_BLOCK_DONE) {
        b->state = 7;
    } else if (r == QV_PNG_BLOCK_ERROR) {
        b->state = 6;
    }
    return r;
}

// State 0 reads the counts, 1 the code-length code, 2 and 3 the literal/length and distance
// lengths, 4 decodes symbols, 5 is a lasting error and 6 frees the tables and reports done.
int32_t qv_pngDynamicStep(PngDynamicBlock* b)
{
    for (;;) {
        uint32_t v = 0;
        int32_t r = 0;
        switch (b->state) {
        case 0:
            // 14 bits: HLIT in bits 0-4, HDIST in bits 5-9, HCLEN in bits 10-13.
            if (!takeBits(b->input, 14, &v)) {
                return QV_PNG_BLOCK_NEED_INPUT;
            }
            b->hlitCount = (v & 0x1F) + 257;
            b->hdistCount = ((v >> 5) & 0x1F) + 1;
            b->hclen = ((v >> 10) & 0xF) + 4;
            // HLIT values 30 and 31 would give 287 or 288 codes, more than exist.
            if (b->hlitCount > kMaxHlit) {
                b->state = 5;
                return QV_PNG_BLOCK_ERROR;
            }
            b->litRead = 0;
            b->distRead = 0;
            b->lengthSubState = 7;
            b->state = 1;
            break;
        case 1: {
            // Waiting for every 3-bit length lets the loop below read them without checking
            // takeBits.
            if (qv_ringBitsAvailable(b->input) < uint64_t(b->hclen) * 3) {
                return QV_PNG_BLOCK_NEED_INPUT;
            }
            PngCodeEntry cl[QV_PNG_CODELEN_SYMBOLS];
            for (uint32_t i = 0; i < QV_PNG_CODELEN_SYMBOLS; ++i) {
                cl[i] = PngCodeEntry{kCodeLengthOrder[i], 0, 0};
            }
            for (uint32_t i = 0; i < b->hclen; ++i) {
                takeBits(b->input, 3, &v);
                cl[i].length = static_cast<uint8_t>(v);
            }
            if (!qv_pngHuffBuild(b->heap, &b->codeLengthSet, cl, QV_PNG_CODELEN_SYMBOLS, 0)) {
                b->state = 5;
                return QV_PNG_BLOCK_ERROR;
            }
            b->state = 2;
            break;
        }
        case 2:
        case 3: {
            bool lit = b->state == 2;
            r = lit ? readLengths(b, b->litEntries, &b->litRead, b->hlitCount)
                    : readLengths(b, b->distEntries, &b->distRead, b->hdistCount);
            if (r == QV_PNG_BLOCK_NEED_INPUT) {
                return r;
            }
            // A readLengths error (any result other than done) skips the build and so ends in the
            // error state.
            int32_t built = r == QV_PNG_BLOCK_DONE
                                ? (lit ? qv_pngHuffBuild(b->heap, &b->literalSet, b->litEntries,
                                                         b->hlitCount, QV_PNG_LITLEN_ROOT_BITS)
                                       : qv_pngHuffBuild(b->heap, &b->distanceSet, b->distEntries,
                                                         b->hdistCount, 0))
                                : 0;
            if (!built) {
                b->state = 5;
                return QV_PNG_BLOCK_ERROR;
            }
            b->lengthSubState = 7;
            b->state = lit ? 3 : 4;
            if (!lit) {
                // The symbol state starts fresh for every dynamic block, after the distance code
                // is ready.
                b->symbols = PngSymbolState{9, 0, 0, 0, 0, 0};
            }
            break;
        }
        case 4:
            r = runSymbols(b->input, b->output, &b->symbols, &b->literalSet, &b->distanceSet);
            if (r == QV_PNG_BLOCK_ERROR) {
                b->state = 5;
                return r;
            }
            // Need-input and output-full pass up unchanged; the block stays in state 4 and resumes
            // there.
            if (r != QV_PNG_BLOCK_DONE) {
                return r;
            }
            b->state = 6;
            break;
        case 5:
            return QV_PNG_BLOCK_ERROR;
        case 6:
            // The tables are freed as soon as the block ends; state 6 stays, so a further call
            // frees nothing and again reports done.
            qv_pngHuffFree(b->heap, &b->codeLengthSet);
            qv_pngHuffFree(b->heap, &b->literalSet);
            qv_pngHuffFree(b->heap, &b->distanceSet);
            return QV_PNG_BLOCK_DONE;
        default:
            return QV_PNG_BLOCK_ERROR;
        }
    }
}

// Rings not given are created here and marked as owned, so qv_pngInflateDestroy frees only those.
PngInflater* qv_pngInflateCreate(EngineHandle* heap, ByteRing* input, ByteRing* output)
{
    PngInflater* f = static_cast<PngInflater*>(qv_knlMalloc(heap, sizeof(PngInflater)));
    if (f == nullptr) {
        return nullptr;
    }
    std::memset(f, 0, sizeof(*f));
    f->heap = heap;
    f->inputGiven = input != nullptr;
    f->outputGiven = output != nullptr;
    f->input = input != nullptr ? input : qv_ringCreate(heap, QV_PNG_RING_DEFAULT);
    f->output = output != nullptr ? output : qv_ringCreate(heap, QV_PNG_RING_DEFAULT);
    f->stored = static_cast<PngStoredBlock*>(qv_knlMalloc(heap, sizeof(PngStoredBlock)));
    f->fixed = static_cast<PngFixedBlock*>(qv_knlMalloc(heap, sizeof(PngFixedBlock)));
    f->dynamic = static_cast<PngDynamicBlock*>(qv_knlMalloc(heap, sizeof(PngDynamicBlock)));
    if (f->input == nullptr || f->output == nullptr || f->stored == nullptr ||
        f->fixed == nullptr || f->dynamic == nullptr) {
        // Zeroing makes the tables' counts 0, so freeBlocks in qv_pngInflateDestroy frees no table
        // pointers from uninitialised memory.
        if (f->fixed != nullptr) {
            std::memset(f->fixed, 0, sizeof(*f->fixed));
        }
        if (f->dynamic != nullptr) {
            std::memset(f->dynamic, 0, sizeof(*f->dynamic));
        }
        qv_pngInflateDestroy(f);
        return nullptr;
    }
    std::memset(f->stored, 0, sizeof(*f->stored));
    std::memset(f->fixed, 0, sizeof(*f->fixed));
    std::memset(f->dynamic, 0, sizeof(*f->dynamic));
    // All three block states share the inflater's heap and rings, so bits one block leaves
    // buffered are seen by the next.
    f->stored->heap = f->fixed->heap = f->dynamic->heap = heap;
    f->stored->input = f->fixed->input = f->dynamic->input = f->input;
    f->stored->output = f->fixed->output = f->dynamic->output = f->output;
    // The fixed code of RFC 1951 3.2.6, built once.
    PngCodeEntry lit[QV_PNG_MAX_LITLEN];
    for (uint32_t s = 0; s < QV_PNG_MAX_LITLEN; ++s) {
        // Fixed literal/length lengths: 0-143 take 8 bits, 144-255 take 9, 256-279 take 7 and the
        // rest take 8.
        uint8_t l = s < 144 ? 8 : (s < 256 ? 9 : (s < 280 ? 7 : 8));
        lit[s] = PngCodeEntry{s, l, 0};
    }
    PngCodeEntry dist[QV_PNG_MAX_DIST];
    for (uint32_t s = 0; s < QV_PNG_MAX_DIST; ++s) {
        // Every fixed distance code is 5 bits long.
        dist[s] = PngCodeEntry{s, kFixedDistanceBits, 0};
    }
    // On failure qv_pngInflateDestroy frees any table already built along with everything else.
    if (!qv_pngHuffBuild(heap, &f->fixed->literalSet, lit, QV_PNG_MAX_LITLEN,
                         QV_PNG_LITLEN_ROOT_BITS) ||
        !qv_pngHuffBuild(heap, &f->fixed->distanceSet, dist, QV_PNG_MAX_DIST, 0)) {
        qv_pngInflateDestroy(f);
        return nullptr;
    }
    return f;
}

// Runs until it needs input, the output ring is full, a block ends, the stream ends or an error
// occurs; state 9 is a lasting error.
int32_t qv_pngInflateStep(PngInflater* f)
{
    for (;;) {
        uint32_t v = 0;
        int32_t r = 0;
        switch (f->state) {
        case 0: {
            if (!qv_ringPeekBits(f->input, &v, 16)) {
                return QV_PNG_INFLATE_NEED_INPUT;
            }
            qv_ringDropBits(f->input, 16);
            // Bits arrive least significant first, so the low byte is the first stream byte (CMF)
            // and the high byte FLG.
            uint32_t cmf = v & 0xFF;
            uint32_t flg = v >> 8;
            if ((cmf & 0x0F) != kZlibMethodDeflate || (cmf >> 4) > kZlibMaxCinfo ||
                (cmf * 256 + flg) % kZlibCheckDivisor != 0) {
                f->state = 9;
                break;
            }
            f->compressionMethod = static_cast<uint8_t>(cmf & 0x0F);
            f->windowSize = 1u << ((cmf >> 4) + 8);
            f->flevel = static_cast<uint8_t>(flg >> 6);
            f->fdict = static_cast<uint8_t>((flg >> 5) & 1);
            // FDICT set means four dictionary-id bytes follow before the first block.
            f->state = f->fdict ? 1 : 2;
            break;
        }
        case 1:
            // The dictionary id: read and ignored (no preset dictionary is applied).
            if (qv_ringBitsAvailable(f->input) < 32) {
                return QV_PNG_INFLATE_NEED_INPUT;
            }
            takeBits(f->input, 16, &v);
            takeBits(f->input, 16, &v);
            f->state = 2;
            break;
        case 2:
            if (!takeBits(f->input, 3, &v)) {
                return QV_PNG_INFLATE_NEED_INPUT;
            }
            // Bit 0 is BFINAL and bits 1-2 are BTYPE; BTYPE 3 has no block type and ends in the
            // error state.
            if (v & 1) {
                f->bfinal = 1;
            }
            f->btype = static_cast<uint8_t>(v >> 1);
            if (f->btype == 0) {
                // A stored block starts at the next byte boundary.
                qv_ringDropBits(f->input, f->input->bitCount % 8);
                f->stored->state = 0;
                f->stored->remaining = 0;
                f->state = 3;
            } else if (f->btype == 1) {
                f->fixed->state = 0;
                f->fixed->symbols = PngSymbolState{9, 0, 0, 0, 0, 0};
                f->state = 4;
            } else if (f->btype == 2) {
                PngDynamicBlock* d = f->dynamic;
                // The previous dynamic block's tables, if any, are released before new ones are
                // built.
                qv_pngHuffFree(f->heap, &d->codeLengthSet);
                qv_pngHuffFree(f->heap, &d->literalSet);
                qv_pngHuffFree(f->heap, &d->distanceSet);
                d->state = 0;
                d->lengthSubState = 7;
                f->state = 5;
            } else {
                f->state = 9;
            }
            break;
        case 3:
        case 4:
        case 5:
            r = f->state == 3 ? qv_pngStoredStep(f->stored)
                              : (f->state == 4 ? qv_pngFixedStep(f->fixed)
                                               : qv_pngDynamicStep(f->dynamic));
            if (r == QV_PNG_BLOCK_NEED_INPUT) {
                return QV_PNG_INFLATE_NEED_INPUT;
            }
            if (r == QV_PNG_BLOCK_OUTPUT_FULL) {
                return QV_PNG_INFLATE_OUTPUT_FULL;
            }
            // Any block result other than done (the error) goes to state 9.
            f->state = r == QV_PNG_BLOCK_DONE ? 6 : 9;
            break;
        case 6:
            // Each finished block is reported, then the next call reads another block header or,
            // after the final block, reports the end.
            f->state = f->bfinal ? 8 : 2;
            return QV_PNG_INFLATE_BLOCK_DONE;
        case 8:
            // The blocks are freed, and repeated calls keep returning finished because freeBlocks
            // skips what is gone.
            freeBlocks(f);
            return QV_PNG_INFLATE_FINISHED;
        default:
            // Any other state, including a failed header or block, lands in the lasting error
            // state 9.
            f->state = 9;
            freeBlocks(f);
            return QV_PNG_INFLATE_ERROR;
        }
    }
}

int32_t qv_pngInflateDone(const PngInflater* inflater) { return inflater->state == 8; }

// Accepts null; the rings are freed only when this inflater created them.
void qv_pngInflateDestroy(PngInflater* f)
{
    if (f == nullptr) {
        return;
    }
    freeBlocks(f);
    if (!f->inputGiven) {
        qv_ringFree(f->heap, f->input);
    }
    if (!f->outputGiven) {
        qv_ringFree(f->heap, f->output);
    }
    qv_knlFree(f->heap, f);
}
