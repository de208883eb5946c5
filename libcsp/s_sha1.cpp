// SHA-1 (FIPS 180-2): big-endian words and length.
#include "csp.h"
#include "csp_internal.h"

namespace {

// Padding source: one 0x80 byte followed by zeros. Final takes 1 to 64 bytes of it.
constexpr uint8_t kPad[64] = {0x80};

// The W words double as the 64-byte partial-block buffer between updates.
inline uint8_t *buf_of(S_SHA1_CTX *ctx) { return reinterpret_cast<uint8_t *>(ctx->W); }

}  // namespace

extern "C" {

void S_SHA1_Init(S_SHA1_CTX *ctx) {
    // count holds the length in bits, with count[0] the low word and count[1] the high word, as
    // Final reads them.
    ctx->count[0] = ctx->count[1] = 0;
    ctx->h[0] = 0x67452301;
    ctx->h[1] = 0xefcdab89;
    ctx->h[2] = 0x98badcfe;
    ctx->h[3] = 0x10325476;
    ctx->h[4] = 0xc3d2e1f0;
}

void S_SHA1_Round(uint32_t h[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++) w[i] = csp::load_be32(block + 4 * i);
    // Expands the 16 message words to 80, each the XOR of four earlier words rotated left by 1.
    for (int i = 16; i < 80; i++) w[i] = csp::rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // The 80 steps fall into four groups of 20, each with its own mixing function f and constant
    // k.
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        uint32_t t = csp::rotl32(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = csp::rotl32(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void S_SHA1_Update(S_SHA1_CTX *ctx, const uint8_t *data, uint32_t len) {
    csp::md_update_bits(ctx->count, buf_of(ctx), data, len, [ctx](const uint8_t *b) { S_SHA1_Round(ctx->h, b); });
}

void S_SHA1_Final(S_SHA1_CTX *ctx, uint8_t out[20]) {
    uint8_t bits[8];
    // The length is captured before padding, because the padding updates advance count.
    csp::store_be32(bits, ctx->count[1]);
    csp::store_be32(bits + 4, ctx->count[0]);
    uint32_t have = (ctx->count[0] >> 3) & 63;
    // Pads so the data ends at 56 mod 64. With have = 60 it adds 60 bytes, reaching 120, and the
    // 8-byte length then makes 128.
    S_SHA1_Update(ctx, kPad, have < 56 ? 56 - have : 120 - have);
    S_SHA1_Update(ctx, bits, 8);
    for (int i = 0; i < 5; i++) csp::store_be32(out + 4 * i, ctx->h[i]);
}

void S_SHA1(uint8_t out[20], const uint8_t *data, uint32_t len) {
    S_SHA1_CTX ctx;
    S_SHA1_Init(&ctx);
    S_SHA1_Update(&ctx, data, len);
    S_SHA1_Final(&ctx, out);
    // Wipes the stack context so no message-dependent state stays behind.
    csp::secure_zero(&ctx, sizeof ctx);
}

}  // extern "C"
