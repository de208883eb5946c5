// MD5 (RFC 1321) and the MD5-MAC building blocks: the same compression with
// a keyed chaining value (K0) and keyed step constants (K1).
#include "csp.h"
#include "csp_internal.h"

namespace {

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts per round, repeating every four steps.
constexpr uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The padding block of the final: 0x80 then zeros.
constexpr uint8_t kPad[64] = {0x80};

// Compression; add[r] is added to every step constant of round r.
inline void compress(uint32_t st[4], const uint8_t *block, const uint32_t add[4]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = csp::load_le32(block + 4 * i);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; i++) {
        int r = i / 16;
        uint32_t f;
        int g;
        switch (r) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        // The message word order differs per round; e.g. step 17 in round 1 reads word (5*17 + 1)
        // % 16 = 6.
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        // add[r] is zero for plain MD5 and a K1 word for MD5-MAC.
        uint32_t t = a + f + x[g] + kT[i] + add[r];
        a = d;
        d = c;
        c = b;
        b = b + csp::rotl32(t, kShift[r][i % 4]);
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

// Plain MD5 adds nothing to the step constants.
constexpr uint32_t kNoAdd[4] = {0, 0, 0, 0};

template <class Compress>
void update(S_MD5_CTX *ctx, const uint8_t *data, uint32_t len, Compress comp) {
    // md_update_bits is given the count and buffer, and it runs comp on ctx->state for each block
    // it hands over.
    csp::md_update_bits(ctx->count, ctx->buffer, data, len, [ctx, &comp](const uint8_t *b) { comp(ctx->state, b); });
}

void write_state(const S_MD5_CTX *ctx, uint8_t out[16]) {
    for (int i = 0; i < 4; i++) csp::store_le32(out + 4 * i, ctx->state[i]);
}

// K1 as four little-endian words, one per round.
void k1_words(const uint8_t k1[16], uint32_t add[4]) {
    for (int i = 0; i < 4; i++) add[i] = csp::load_le32(k1 + 4 * i);
}

}  // namespace

extern "C" {

void S_MD5_Init(S_MD5_CTX *ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void S_MD5_Round(uint32_t state[4], const uint8_t block[64]) { compress(state, block, kNoAdd); }

void S_MD5_Update(S_MD5_CTX *ctx, const uint8_t *data, uint32_t len) {
    update(ctx, data, len, [](uint32_t *st, const uint8_t *b) { compress(st, b, kNoAdd); });
}

void S_MD5_Final(S_MD5_CTX *ctx, uint8_t out[16]) {
    uint8_t bits[8];
    csp::store_le32(bits, ctx->count[0]);
    csp::store_le32(bits + 4, ctx->count[1]);
    // Bytes buffered mod 64. Padding reaches 56 so that the 8-byte length ends a block; e.g. 0
    // buffered bytes need 56 pad bytes and 56 need 64.
    uint32_t have = (ctx->count[0] >> 3) & 63;
    uint32_t padlen = have < 56 ? 56 - have : 120 - have;
    S_MD5_Update(ctx, kPad, padlen);
    S_MD5_Update(ctx, bits, 8);
    write_state(ctx, out);
}

void S_MD5(uint8_t out[16], const uint8_t *data, uint32_t len) {
    S_MD5_CTX ctx;
    S_MD5_Init(&ctx);
    S_MD5_Update(&ctx, data, len);
    S_MD5_Final(&ctx, out);
    csp::secure_zero(&ctx, sizeof ctx);
}

void S_MD5_MAC_Init(S_MD5_CTX *ctx, const uint8_t k0[16]) {
    ctx->count[0] = ctx->count[1] = 0;
    // K0 replaces the standard initial state as the chaining value.
    for (int i = 0; i < 4; i++) ctx->state[i] = csp::load_le32(k0 + 4 * i);
}

void S_MD5_MAC_Round(uint32_t state[4], const uint8_t block[64], const uint8_t k1[16]) {
    uint32_t add[4];
    k1_words(k1, add);
    compress(state, block, add);
}

void S_MD5_MAC_Update(S_MD5_CTX *ctx, const uint8_t *data, uint32_t len, const uint8_t k1[16]) {
    uint32_t add[4];
    k1_words(k1, add);
    update(ctx, data, len, [&add](uint32_t *st, const uint8_t *b) { compress(st, b, add); });
}

// The padding comes from the caller instead of kPad and is compressed with K1 like the message.
void S_MD5_MAC_Final(S_MD5_CTX *ctx, uint8_t out[16], const uint8_t *pad, const uint8_t k1[16]) {
    uint8_t bits[8];
    csp::store_le32(bits, ctx->count[0]);
    csp::store_le32(bits + 4, ctx->count[1]);
    uint32_t have = (ctx->count[0] >> 3) & 63;
    uint32_t padlen = have < 56 ? 56 - have : 120 - have;
    S_MD5_MAC_Update(ctx, pad, padlen, k1);
    // 56 bytes are buffered now; the last block carries the count taken
    // before the padding.
    std::memcpy(ctx->buffer + 56, bits, 8);
    // The last block is compressed directly from the buffer, so the count is not advanced by these
    // 8 bytes.
    S_MD5_MAC_Round(ctx->state, ctx->buffer, k1);
    write_state(ctx, out);
}

// Reads out the state as it stands, with no padding or length block, so bytes still buffered are
// not included.
void S_MD5_NoPad_Final(S_MD5_CTX *ctx, uint8_t out[16]) { write_state(ctx, out); }

}  // extern "C"
