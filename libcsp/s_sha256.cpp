// SHA-256 (FIPS 180-2): big-endian words; the context counts bytes and the
// final converts the count to bits.
#include "csp.h"
#include "csp_internal.h"

namespace {

// Per-step constants: kK[i] is added in step i of the compression.
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint8_t kPad[64] = {0x80};

}  // namespace

extern "C" {

void sha256_starts(sha256_context *ctx) {
    // total counts bytes, not bits. total[0] is the low word, and total[1] takes the carry when
    // total[0] wraps.
    ctx->total[0] = ctx->total[1] = 0;
    ctx->state[0] = 0x6a09e667;
    ctx->state[1] = 0xbb67ae85;
    ctx->state[2] = 0x3c6ef372;
    ctx->state[3] = 0xa54ff53a;
    ctx->state[4] = 0x510e527f;
    ctx->state[5] = 0x9b05688c;
    ctx->state[6] = 0x1f83d9ab;
    ctx->state[7] = 0x5be0cd19;
}

void sha256_process(uint32_t state[8], const uint8_t block[64]) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++) w[i] = csp::load_be32(block + 4 * i);
    // Expands the 16 message words to 64 using the two rotate-and-shift mixes of earlier words.
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = csp::rotr32(w[i - 15], 7) ^ csp::rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = csp::rotr32(w[i - 2], 17) ^ csp::rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each step computes new values for a and e only; the other six words shift down one place.
    for (int i = 0; i < 64; i++) {
        uint32_t s1 = csp::rotr32(e, 6) ^ csp::rotr32(e, 11) ^ csp::rotr32(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + ch + kK[i] + w[i];
        uint32_t s0 = csp::rotr32(a, 2) ^ csp::rotr32(a, 13) ^ csp::rotr32(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void sha256_update(sha256_context *ctx, const uint8_t *data, uint32_t len) {
    // Zero length returns before touching total or the buffer.
    if (len == 0) return;
    // Read before len is added, so have is where the new data starts in the partial block.
    uint32_t have = ctx->total[0] & 63;
    uint32_t lo = ctx->total[0] + len;
    // An unsigned sum below the old value means the low word wrapped, so the carry goes into
    // total[1].
    if (lo < ctx->total[0]) ctx->total[1]++;
    ctx->total[0] = lo;
    csp::md_feed_blocks(ctx->buffer, have, data, len, [ctx](const uint8_t *b) { sha256_process(ctx->state, b); });
}

void sha256_finish(sha256_context *ctx, uint8_t out[32]) {
    // Converts bytes to bits by shifting the two-word count left 3. For example, total[0] =
    // 0x20000001 gives hi = 1 and lo = 8.
    uint32_t hi = (ctx->total[0] >> 29) | (ctx->total[1] << 3);
    uint32_t lo = ctx->total[0] << 3;
    uint8_t bits[8];
    csp::store_be32(bits, hi);
    csp::store_be32(bits + 4, lo);
    // Pads so the data ends at 56 mod 64: have = 0 adds 56 bytes and have = 56 adds 64.
    uint32_t have = ctx->total[0] & 63;
    sha256_update(ctx, kPad, have < 56 ? 56 - have : 120 - have);
    sha256_update(ctx, bits, 8);
    // The digest is the eight state words written big-endian, 32 bytes in all.
    for (int i = 0; i < 8; i++) csp::store_be32(out + 4 * i, ctx->state[i]);
}

void S_SHA256(uint8_t out[32], const uint8_t *data, uint32_t len) {
    sha256_context ctx;
    sha256_starts(&ctx);
    sha256_update(&ctx, data, len);
    sha256_finish(&ctx, out);
    csp::secure_zero(&ctx, sizeof ctx);
}

}  // extern "C"
