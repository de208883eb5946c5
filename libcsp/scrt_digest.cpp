// Digest descriptors and the digest context calls of the SCRT_ layer. Each
// descriptor's ctx_size is the bytes of SCRT_MD_CTX its digest really uses
// (descriptor pointer and primitive state), taken from the records
// themselves so that a copy never drops state.
#include <cstddef>

#include "csp.h"
#include "csp_internal.h"

namespace {

// Returned by the copy call when the source or its descriptor is null.
constexpr uint32_t kErrCopyNull = 0xf0135035;

template <class Ctx>
constexpr int32_t ctx_size() {
    // Counts bytes from the start of SCRT_MD_CTX through the end of the primitive context. For
    // SHA-256 that is the offset of state plus sizeof(sha256_context).
    return int32_t(offsetof(SCRT_MD_CTX, state) + sizeof(Ctx));
}

// Adapters from the descriptor's untyped slots to the typed primitives.
template <class Ctx, void (*Init)(Ctx *)>
void init_fn(void *s) {
    // Casts the untyped state back to the primitive's context; the state must belong to the same
    // descriptor's digest.
    Init(static_cast<Ctx *>(s));
}
template <class Ctx, void (*Update)(Ctx *, const uint8_t *, uint32_t)>
void update_fn(void *s, const uint8_t *d, uint32_t n) {
    Update(static_cast<Ctx *>(s), d, n);
}
template <class Ctx, void (*Final)(Ctx *, uint8_t *)>
void final_fn(void *s, uint8_t *out) {
    Final(static_cast<Ctx *>(s), out);
}

// All five digests here process 64-byte blocks.
constexpr int32_t kBlock = 64;

// Descriptor fields in order: hash id, signature id, digest bytes, init, update, final, block
// size, context size.
const SCRT_MD kHas160 = {CSP_HASH_HAS160, CSP_SIG_RSA_HAS160, 20,
                         init_fn<S_HAS160_CTX, S_HAS160_Init>,
                         update_fn<S_HAS160_CTX, S_HAS160_Update>,
                         final_fn<S_HAS160_CTX, S_HAS160_Final>,
                         kBlock, ctx_size<S_HAS160_CTX>()};
const SCRT_MD kMd5 = {CSP_HASH_MD5, CSP_SIG_RSA_MD5, 16,
                      init_fn<S_MD5_CTX, S_MD5_Init>,
                      update_fn<S_MD5_CTX, S_MD5_Update>,
                      final_fn<S_MD5_CTX, S_MD5_Final>,
                      kBlock, ctx_size<S_MD5_CTX>()};
const SCRT_MD kRipemd160 = {CSP_HASH_RIPEMD160, CSP_SIG_RIPEMD160, 20,
                            init_fn<S_RIPEMD160_CTX, S_RIPEMD160_Init>,
                            update_fn<S_RIPEMD160_CTX, S_RIPEMD160_Update>,
                            final_fn<S_RIPEMD160_CTX, S_RIPEMD160_Final>,
                            kBlock, ctx_size<S_RIPEMD160_CTX>()};
const SCRT_MD kSha1 = {CSP_HASH_SHA1, CSP_SIG_RSA_SHA1, 20,
                       init_fn<S_SHA1_CTX, S_SHA1_Init>,
                       update_fn<S_SHA1_CTX, S_SHA1_Update>,
                       final_fn<S_SHA1_CTX, S_SHA1_Final>,
                       kBlock, ctx_size<S_SHA1_CTX>()};
// The SHA-256 functions match the adapter signatures directly, even though their context counts
// bytes rather than bits.
const SCRT_MD kSha256 = {CSP_HASH_SHA256, CSP_SIG_RSA_SHA256, 32,
                         init_fn<sha256_context, sha256_starts>,
                         update_fn<sha256_context, sha256_update>,
                         final_fn<sha256_context, sha256_finish>,
                         kBlock, ctx_size<sha256_context>()};

}  // namespace

extern "C" {

// Each accessor returns a static constant descriptor that callers share and never free.
const SCRT_MD *SCRT_has160(void) { return &kHas160; }
const SCRT_MD *SCRT_md5(void) { return &kMd5; }
const SCRT_MD *SCRT_ripemd160(void) { return &kRipemd160; }
const SCRT_MD *SCRT_sha1(void) { return &kSha1; }
const SCRT_MD *SCRT_sha256(void) { return &kSha256; }

void SCRT_DigestInit(SCRT_MD_CTX *ctx, const SCRT_MD *md) {
    // The descriptor is recorded first, because update and final dispatch through it.
    ctx->digest = md;
    md->init(&ctx->state);
}

void SCRT_DigestUpdate(SCRT_MD_CTX *ctx, const uint8_t *data, uint32_t len) {
    ctx->digest->update(&ctx->state, data, len);
}

void SCRT_DigestFinal(SCRT_MD_CTX *ctx, uint8_t *out, uint32_t *len) {
    ctx->digest->final(&ctx->state, out);
    // len is optional; when given it receives md_size, for example 20 for SHA-1.
    if (len) *len = uint32_t(ctx->digest->md_size);
    // Wipes the primitive state but keeps the descriptor pointer, so SCRT_Digest can reuse the
    // context.
    csp::secure_zero(&ctx->state, sizeof ctx->state);
}

int SCRT_Digest(SCRT_MD_CTX *ctx, const uint8_t *data, uint32_t len, uint8_t *out, uint32_t *outlen) {
    // Uses the descriptor already stored in ctx, so ctx must have been initialised or copied
    // before; any data fed earlier is discarded.
    SCRT_DigestInit(ctx, ctx->digest);
    SCRT_DigestUpdate(ctx, data, len);
    SCRT_DigestFinal(ctx, out, outlen);
    return 0;
}

int SCRT_MD_CTX_copy(SCRT_MD_CTX *dst, const SCRT_MD_CTX *src) {
    if (!src || !src->digest) return int(kErrCopyNull);
    // Copies only ctx_size bytes, clamped to the struct size; dst bytes past that point keep their
    // old contents.
    size_t n = size_t(src->digest->ctx_size);
    if (n > sizeof(SCRT_MD_CTX)) n = sizeof(SCRT_MD_CTX);
    std::memcpy(dst, src, n);
    return 0;
}

}  // extern "C"
