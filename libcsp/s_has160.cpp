// HAS-160 (TTAS.KO-12.0011/R2): 80 steps in four rounds of 20 over sixteen
// little-endian message words and four extra words per round, each the XOR
// of four message words.
#include "csp.h"
#include "csp_internal.h"

namespace {

// Message word of each step (16-19 are the round's extra words).
constexpr uint8_t kL[4][20] = {
    {18, 0, 1, 2, 3, 19, 4, 5, 6, 7, 16, 8, 9, 10, 11, 17, 12, 13, 14, 15},
    {18, 3, 6, 9, 12, 19, 15, 2, 5, 8, 16, 11, 14, 1, 4, 17, 7, 10, 13, 0},
    {18, 12, 5, 14, 7, 19, 0, 9, 2, 11, 16, 4, 13, 6, 15, 17, 8, 1, 10, 3},
    {18, 7, 2, 13, 8, 19, 3, 14, 9, 4, 16, 15, 10, 5, 0, 17, 11, 6, 1, 12},
};
// The four message words XORed into each extra word, per round.
constexpr uint8_t kX[4][4][4] = {
    {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}},
    {{3, 6, 9, 12}, {15, 2, 5, 8}, {11, 14, 1, 4}, {7, 10, 13, 0}},
    {{12, 5, 14, 7}, {0, 9, 2, 11}, {4, 13, 6, 15}, {8, 1, 10, 3}},
    {{7, 2, 13, 8}, {3, 14, 9, 4}, {15, 10, 5, 0}, {11, 6, 1, 12}},
};
// Left rotation of a in each step, indexed by the step within its round.
constexpr uint8_t kS1[20] = {5, 11, 7, 15, 6, 13, 8, 14, 7, 12, 9, 11, 8, 15, 6, 12, 9, 14, 5, 13};
// Rotation applied to b as it moves into c, one amount per round.
constexpr uint8_t kS2[4] = {10, 17, 25, 30};
// One additive constant per round; round 0 adds zero.
constexpr uint32_t kK[4] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc};

// Padding source: 0x80 then zeros. Final feeds only as many bytes as it needs.
constexpr uint8_t kPad[64] = {0x80};

}  // namespace

extern "C" {

void S_HAS160_Init(S_HAS160_CTX *ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->h[0] = 0x67452301;
    ctx->h[1] = 0xefcdab89;
    ctx->h[2] = 0x98badcfe;
    ctx->h[3] = 0x10325476;
    ctx->h[4] = 0xc3d2e1f0;
}

void S_HAS_Round(uint32_t h[5], const uint8_t block[64]) {
    uint32_t x[20];
    // x[16] to x[19] are refilled at the start of each round with that round's extra words.
    for (int i = 0; i < 16; i++) x[i] = csp::load_le32(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int r = 0; r < 4; r++) {
        for (int k = 0; k < 4; k++)
            x[16 + k] = x[kX[r][k][0]] ^ x[kX[r][k][1]] ^ x[kX[r][k][2]] ^ x[kX[r][k][3]];
        for (int j = 0; j < 20; j++) {
            uint32_t f;
            // Rounds 1 and 3 both take the XOR function through default.
            switch (r) {
            case 0: f = (b & c) | (~b & d); break;
            case 2: f = c ^ (b | ~d); break;
            default: f = b ^ c ^ d; break;
            }
            // e.g. round 0, step 0 reads x[18], which is x8 ^ x9 ^ x10 ^ x11.
            uint32_t t = csp::rotl32(a, kS1[j]) + f + e + x[kL[r][j]] + kK[r];
            e = d;
            d = c;
            c = csp::rotl32(b, kS2[r]);
            b = a;
            a = t;
        }
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void S_HAS160_Update(S_HAS160_CTX *ctx, const uint8_t *data, uint32_t len) {
    csp::md_update_bits(ctx->count, ctx->buf, data, len, [ctx](const uint8_t *b) { S_HAS_Round(ctx->h, b); });
}

void S_HAS160_Final(S_HAS160_CTX *ctx, uint8_t out[20]) {
    uint8_t bits[8];
    csp::store_le32(bits, ctx->count[0]);
    csp::store_le32(bits + 4, ctx->count[1]);
    // Bytes buffered mod 64; padding brings this to 56 so that the 8-byte little-endian bit count
    // ends a block. E.g. with 60 buffered bytes, 120 - 60 = 60 pad bytes plus the 8 count bytes
    // give 128, two blocks.
    uint32_t have = (ctx->count[0] >> 3) & 63;
    S_HAS160_Update(ctx, kPad, have < 56 ? 56 - have : 120 - have);
    S_HAS160_Update(ctx, bits, 8);
    for (int i = 0; i < 5; i++) csp::store_le32(out + 4 * i, ctx->h[i]);
}

void S_HAS160(uint8_t out[20], const uint8_t *data, uint32_t len) {
    S_HAS160_CTX ctx;
    S_HAS160_Init(&ctx);
    S_HAS160_Update(&ctx, data, len);
    S_HAS160_Final(&ctx, out);
    // Wipes the stack context, which holds the chaining state and buffered input.
    csp::secure_zero(&ctx, sizeof ctx);
}

}  // extern "C"
