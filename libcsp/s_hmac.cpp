// HMAC (RFC 2104) over any digest descriptor: the inner and outer padded
// contexts are prepared once per key, so a new message with the same key
// only copies the inner one.
#include "csp.h"
#include "csp_internal.h"

namespace {

constexpr uint8_t kIpad = 0x36;
constexpr uint8_t kOpad = 0x5c;

}  // namespace

extern "C" {

void S_HMAC_Init(SCRT_HMAC_CTX *ctx, const uint8_t *key, uint32_t len, const SCRT_MD *md) {
    if (!key && !md) {  // same key again: restart from the inner pad
        SCRT_MD_CTX_copy(&ctx->md_ctx, &ctx->i_ctx);
        return;
    }
    if (md) ctx->md = md;
    md = ctx->md;
    uint32_t bs = uint32_t(md->block_size);
    if (bs > SCRT_HMAC_MAX_BLOCK) bs = SCRT_HMAC_MAX_BLOCK;
    if (key) {
        if (len > bs) {
            // A long key is replaced by its digest.
            SCRT_DigestInit(&ctx->md_ctx, md);
            SCRT_DigestUpdate(&ctx->md_ctx, key, len);
            SCRT_DigestFinal(&ctx->md_ctx, ctx->key, &ctx->key_length);
        } else {
            std::memcpy(ctx->key, key, len);
            ctx->key_length = len;
        }
        std::memset(ctx->key + ctx->key_length, 0, sizeof ctx->key - ctx->key_length);
    }
    uint8_t pad[SCRT_HMAC_MAX_BLOCK];
    for (uint32_t i = 0; i < bs; i++) pad[i] = uint8_t(ctx->key[i] ^ kIpad);
    SCRT_DigestInit(&ctx->i_ctx, md);
    SCRT_DigestUpdate(&ctx->i_ctx, pad, bs);
    for (uint32_t i = 0; i < bs; i++) pad[i] = uint8_t(ctx->key[i] ^ kOpad);
    SCRT_DigestInit(&ctx->o_ctx, md);
    SCRT_DigestUpdate(&ctx->o_ctx, pad, bs);
    SCRT_MD_CTX_copy(&ctx->md_ctx, &ctx->i_ctx);
    csp::secure_zero(pad, sizeof pad);
}

void S_HMAC_Update(SCRT_HMAC_CTX *ctx, const uint8_t *data, uint32_t len) {
    SCRT_DigestUpdate(&ctx->md_ctx, data, len);
}

void S_HMAC_Final(SCRT_HMAC_CTX *ctx, uint8_t *out, uint32_t *len) {
    uint8_t inner[64];
    uint32_t n = 0;
    SCRT_DigestFinal(&ctx->md_ctx, inner, &n);
    SCRT_MD_CTX_copy(&ctx->md_ctx, &ctx->o_ctx);
    SCRT_DigestUpdate(&ctx->md_ctx, inner, n);
    SCRT_DigestFinal(&ctx->md_ctx, out, len);
    csp::secure_zero(inner, sizeof inner);
}

void S_HMAC_cleanup(SCRT_HMAC_CTX *ctx) { csp::secure_zero(ctx, sizeof *ctx); }

}  // extern "C"
