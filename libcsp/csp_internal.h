// Shared helpers of the primitives: byte order, rotations and the generic
// block-cipher modes (ECB, CBC, CFB, OFB) over a one-block function.
// Internal to the library; nothing here is exported.
#ifndef CSP_INTERNAL_H
#define CSP_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace csp {

inline uint32_t rotl32(uint32_t x, unsigned n) {
    n &= 31;
    return n ? (x << n) | (x >> (32 - n)) : x;
}
inline uint32_t rotr32(uint32_t x, unsigned n) {
    n &= 31;
    return n ? (x >> n) | (x << (32 - n)) : x;
}

inline uint32_t load_le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t load_be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void store_le32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void store_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Every allocation of the library goes through these, so that a test can
// make the n-th one fail (mem_fail_after, static library only).
void *mem_calloc(size_t n, size_t size);
void *mem_malloc(size_t size);
void *mem_realloc(void *p, size_t size);
// Test hook: the allocation after n further successful ones fails; -1 never.
void mem_fail_after(long n);

// Clears memory the compiler may not drop (key material, digest state).
inline void secure_zero(void *p, size_t n) {
    volatile uint8_t *v = static_cast<volatile uint8_t *>(p);
    while (n--) *v++ = 0;
}

// Zero-filled scratch memory, cleared again before release.
struct Scratch {
    uint8_t *p = nullptr;
    size_t n = 0;
    explicit Scratch(size_t size) : p(static_cast<uint8_t *>(mem_calloc(size ? size : 1, 1))), n(size) {}
    ~Scratch() {
        if (p) {
            secure_zero(p, n);
            std::free(p);
        }
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
};

// Runs the body of an entry point that uses the standard containers; an
// allocation failure becomes the call's error code instead of an exception
// leaving a C interface.
template <class Fn>
int guard(int on_failure, Fn fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return on_failure;
    }
}

// Generic modes. Block is a callable transforming BS bytes in place.

// ECB: a trailing partial block is completed with zero bytes on encryption;
// decryption takes whole blocks only.
template <size_t BS, class Block>
void mode_ecb(const uint8_t *in, uint8_t *out, uint32_t len, bool pad_tail, Block block) {
    uint8_t tmp[BS];
    while (len >= BS) {
        std::memcpy(tmp, in, BS);
        block(tmp);
        std::memcpy(out, tmp, BS);
        in += BS;
        out += BS;
        len -= BS;
    }
    if (len && pad_tail) {
        std::memset(tmp, 0, BS);
        std::memcpy(tmp, in, len);
        block(tmp);
        std::memcpy(out, tmp, BS);
    }
}

// CBC encryption: a trailing partial block is zero-completed before chaining.
template <size_t BS, class Block>
void mode_cbc_enc(const uint8_t *in, uint8_t *out, uint32_t len, uint8_t *iv, Block block) {
    uint8_t tmp[BS];
    while (len) {
        size_t n = len < BS ? len : BS;
        for (size_t i = 0; i < BS; i++) tmp[i] = uint8_t((i < n ? in[i] : 0) ^ iv[i]);
        block(tmp);
        std::memcpy(out, tmp, BS);
        std::memcpy(iv, tmp, BS);
        in += n;
        out += BS;
        len -= uint32_t(n);
    }
}

// CBC decryption over whole blocks; in-place safe.
template <size_t BS, class Block>
void mode_cbc_dec(const uint8_t *in, uint8_t *out, uint32_t len, uint8_t *iv, Block block) {
    uint8_t c[BS], tmp[BS];
    while (len >= BS) {
        std::memcpy(c, in, BS);
        std::memcpy(tmp, c, BS);
        block(tmp);
        for (size_t i = 0; i < BS; i++) out[i] = uint8_t(tmp[i] ^ iv[i]);
        std::memcpy(iv, c, BS);
        in += BS;
        out += BS;
        len -= BS;
    }
}

// CFB with full-block feedback, byte by byte; the position carries across calls.
template <size_t BS, class Block>
void mode_cfb(const uint8_t *in, uint8_t *out, uint32_t len, uint8_t *iv, uint32_t *num, bool enc,
              Block block) {
    uint32_t n = *num % BS;
    for (uint32_t i = 0; i < len; i++) {
        if (n == 0) block(iv);
        uint8_t c;
        if (enc) {
            c = uint8_t(in[i] ^ iv[n]);
            out[i] = c;
        } else {
            c = in[i];
            out[i] = uint8_t(c ^ iv[n]);
        }
        iv[n] = c;
        n = (n + 1) % BS;
    }
    *num = n;
}

// OFB: the register is encrypted in place at each block start.
template <size_t BS, class Block>
void mode_ofb(const uint8_t *in, uint8_t *out, uint32_t len, uint8_t *iv, uint32_t *num, Block block) {
    uint32_t n = *num % BS;
    for (uint32_t i = 0; i < len; i++) {
        if (n == 0) block(iv);
        out[i] = uint8_t(in[i] ^ iv[n]);
        n = (n + 1) % BS;
    }
    *num = n;
}

// Digest update over a 64-byte block buffer with a 64-bit bit count kept as
// two words (low first): fill the partial block, compress whole blocks, keep
// the rest. Returns nothing; the count wraps modulo 2^64 as the standards say.
// Feeds data through a 64-byte block buffer that already holds `have` bytes:
// fill the partial block, compress whole blocks straight from the data, keep the rest.
template <class Compress>
void md_feed_blocks(uint8_t *buf, uint32_t have, const uint8_t *data, uint32_t len, Compress comp) {
    if (have) {
        uint32_t need = 64 - have;
        if (len < need) {
            std::memcpy(buf + have, data, len);
            return;
        }
        std::memcpy(buf + have, data, need);
        comp(buf);
        data += need;
        len -= need;
    }
    while (len >= 64) {
        comp(data);
        data += 64;
        len -= 64;
    }
    std::memcpy(buf, data, len);
}

template <class Compress>
void md_update_bits(uint32_t count[2], uint8_t *buf, const uint8_t *data, uint32_t len, Compress comp) {
    if (len == 0) return;
    uint32_t have = (count[0] >> 3) & 63;
    uint32_t lo = count[0] + (len << 3);
    if (lo < count[0]) count[1]++;
    count[0] = lo;
    count[1] += len >> 29;
    md_feed_blocks(buf, have, data, len, comp);
}

}  // namespace csp

extern "C" {
struct SCRT_CIPHER;
struct SCRT_MD;
}

namespace csp {

// The descriptor of a cipher id (the 47 ids only) or of a digest id (101-105);
// null for any other number.
const SCRT_CIPHER *cipher_by_id(int id);
const SCRT_MD *digest_by_id(int id);

// The PKCS#12 derivation over an ASCII password of a stated length.
int pkcs12_kdf_ascii(const char *pass, size_t passlen, const uint8_t *salt, int saltlen, int id, int iter, int n,
                     uint8_t *out, const SCRT_MD *md);

// Test hook: a non-null seed makes every random generator deterministic.
void random_set_test_seed(const uint8_t *seed, size_t len);

}  // namespace csp

// Declares the eight mode functions of an 8- or 16-byte block family from its
// encrypt and decrypt block lambdas (each transforms uint8_t[BS] in place).
#define CSP_DEFINE_MODES(PFX, KS, BS, ENC, DEC)                                                          \
    extern "C" void PFX##_ECB_Encrypt(const uint8_t *in, uint8_t *out, const KS *ks, uint32_t len) {   \
        csp::mode_ecb<BS>(in, out, len, true, [ks](uint8_t *b) { ENC(b, ks); });                       \
    }                                                                                                  \
    extern "C" void PFX##_ECB_Decrypt(const uint8_t *in, uint8_t *out, const KS *ks, uint32_t len) {   \
        csp::mode_ecb<BS>(in, out, len, false, [ks](uint8_t *b) { DEC(b, ks); });                      \
    }                                                                                                  \
    extern "C" void PFX##_CBC_Encrypt(const uint8_t *in, uint8_t *out, const KS *ks, uint32_t len,     \
                                      uint8_t *iv) {                                                   \
        csp::mode_cbc_enc<BS>(in, out, len, iv, [ks](uint8_t *b) { ENC(b, ks); });                     \
    }                                                                                                  \
    extern "C" void PFX##_CBC_Decrypt(const uint8_t *in, uint8_t *out, const KS *ks, uint32_t len,     \
                                      uint8_t *iv) {                                                   \
        csp::mode_cbc_dec<BS>(in, out, len, iv, [ks](uint8_t *b) { DEC(b, ks); });                     \
    }                                                                                                  \
    extern "C" void PFX##_CFB_Encrypt(const uint8_t *in, uint8_t *out, const KS *ks, uint32_t *num,    \
                                      uint32_t len, uint8_t *iv) {                                     \
        csp::mode_cfb<BS>(in, out, len, iv, num, true, [ks](uint8_t *b) { ENC(b, ks); });              \
    }                                                                                                  \
    extern "C" void PFX##_CFB_Decrypt(const uint8_t *in, uint8_t *out, const KS *ks, uint32_t *num,    \
                                      uint32_t len, uint8_t *iv) {                                     \
        csp::mode_cfb<BS>(in, out, len, iv, num, false, [ks](uint8_t *b) { ENC(b, ks); });             \
    }                                                                                                  \
    extern "C" void PFX##_OFB_Encrypt(const uint8_t *in, uint8_t *out, const KS *ks, uint32_t *num,    \
                                      uint32_t len, uint8_t *iv) {                                     \
        csp::mode_ofb<BS>(in, out, len, iv, num, [ks](uint8_t *b) { ENC(b, ks); });                    \
    }                                                                                                  \
    extern "C" void PFX##_OFB_Decrypt(const uint8_t *in, uint8_t *out, const KS *ks, uint32_t *num,    \
                                      uint32_t len, uint8_t *iv) {                                     \
        csp::mode_ofb<BS>(in, out, len, iv, num, [ks](uint8_t *b) { ENC(b, ks); });                    \
    }

#endif  // CSP_INTERNAL_H
