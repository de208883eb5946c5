// PKCS#12 password-based key derivation (RFC 7292 appendix B.2) over a digest
// descriptor: u = md_size, v = block_size. The block arithmetic
// I_j = (I_j + B + 1) mod 2^(8v) runs on the small big numbers, each sized
// for the carry into a further word.
#include <cstdlib>
#include <memory>

#include "csp.h"
#include "csp_internal.h"

namespace {

constexpr uint32_t kErrPassCopy = 0xf0229039;
constexpr uint32_t kErrMem = 0xf022a001;
constexpr uint32_t kDone = 0xf022a03a;

struct BnFree {
    void operator()(S_BN *a) const { S_BN_Destroy(a); }
};
using Bn = std::unique_ptr<S_BN, BnFree>;

// Fills dst with src repeated (nothing for an empty source).
void fill_repeat(uint8_t *dst, size_t n, const uint8_t *src, size_t srclen) {
    for (size_t i = 0; i < n; i++) dst[i] = src[i % srclen];
}

}  // namespace

namespace csp {

// The ASCII derivation over a password of a stated length (the service call
// honours its buffer's length; the exported call reads to the NUL).
int pkcs12_kdf_ascii(const char *pass, size_t passlen, const uint8_t *salt, int saltlen, int id, int iter, int n,
                     uint8_t *out, const SCRT_MD *md) {
    uint8_t *uni = nullptr;
    int unilen = 0;
    if (pass) {
        size_t len = 2 * passlen + 2;
        if (passlen > size_t(INT32_MAX / 2 - 2)) return int(kErrPassCopy);
        uni = static_cast<uint8_t *>(csp::mem_calloc(len, 1));
        if (!uni) return int(kErrPassCopy);
        for (size_t i = 0; i < passlen; i++) uni[2 * i + 1] = uint8_t(pass[i]);
        unilen = int(len);
    }
    int rc = SCRT_PKCS12_Derive(uni, unilen, salt, saltlen, id, iter, n, out, md);
    if (uni) {
        secure_zero(uni, size_t(unilen));
        std::free(uni);
    }
    return rc == int(kDone) ? 0 : rc;
}

}  // namespace csp

extern "C" {

int SCRT_PKCS12_KDF_ASC(const char *pass, int, const uint8_t *salt, int saltlen, int id, int iter, int n,
                        uint8_t *out, const SCRT_MD *md) {
    return csp::pkcs12_kdf_ascii(pass, pass ? std::strlen(pass) : 0, salt, saltlen, id, iter, n, out, md);
}

uint8_t *SCRT_PKCS12_AscToUni(const char *asc, uint8_t **uni, int *unilen) {
    size_t len = std::strlen(asc);
    if (len > size_t(INT32_MAX / 2 - 2)) return nullptr;
    size_t ulen = 2 * len + 2;
    uint8_t *u = static_cast<uint8_t *>(csp::mem_calloc(ulen, 1));
    if (!u) return nullptr;
    for (size_t i = 0; i < len; i++) u[2 * i + 1] = uint8_t(asc[i]);
    if (uni) *uni = u;
    if (unilen) *unilen = int(ulen);
    return u;
}

char *SCRT_PKCS12_UniToAsc(const uint8_t *uni, int unilen) {
    if (unilen < 0) return nullptr;
    size_t asclen = size_t(unilen) / 2;
    if (unilen > 0 && uni[unilen - 1] != 0) asclen++;  // no terminator in the input
    char *a = static_cast<char *>(csp::mem_calloc(asclen + 1, 1));
    if (!a) return nullptr;
    for (size_t i = 0; 2 * i + 1 < size_t(unilen) && i < asclen; i++) a[i] = char(uni[2 * i + 1]);
    a[asclen] = 0;
    return a;
}

int SCRT_PKCS12_Derive(const uint8_t *pass, int passlen, const uint8_t *salt, int saltlen, int id, int iter, int n,
                       uint8_t *out, const SCRT_MD *md) {
    if (passlen < 0 || saltlen < 0 || n < 0) return int(kErrMem);
    const size_t u = size_t(md->md_size), v = size_t(md->block_size);
    const size_t slen = saltlen && salt ? v * ((size_t(saltlen) + v - 1) / v) : 0;
    const size_t plen = passlen && pass ? v * ((size_t(passlen) + v - 1) / v) : 0;
    const size_t ilen = slen + plen;
    const int32_t words = int32_t(v / 4 + 2);  // room for the carries of I_j + B + 1
    csp::Scratch d{v}, ibuf{ilen}, a{u}, b{v}, tmp{size_t(words) * 4};
    Bn ij(S_BN_Create(words)), bb(S_BN_Create(words)), sum(S_BN_Create(words));
    if (!d.p || !ibuf.p || !a.p || !b.p || !tmp.p || !ij || !bb || !sum) return int(kErrMem);

    std::memset(d.p, id, v);
    if (slen) fill_repeat(ibuf.p, slen, salt, size_t(saltlen));
    if (plen) fill_repeat(ibuf.p + slen, plen, pass, size_t(passlen));

    size_t remaining = size_t(n);
    while (remaining) {
        SCRT_MD_CTX ctx;
        SCRT_DigestInit(&ctx, md);
        SCRT_DigestUpdate(&ctx, d.p, uint32_t(v));
        if (ilen) SCRT_DigestUpdate(&ctx, ibuf.p, uint32_t(ilen));
        SCRT_DigestFinal(&ctx, a.p, nullptr);
        for (int k = 1; k < iter; k++) {
            SCRT_DigestInit(&ctx, md);
            SCRT_DigestUpdate(&ctx, a.p, uint32_t(u));
            SCRT_DigestFinal(&ctx, a.p, nullptr);
        }
        size_t take = remaining < u ? remaining : u;
        std::memcpy(out, a.p, take);
        out += take;
        remaining -= take;
        if (!remaining) break;
        // B = A repeated to v bytes; B + 1 once for every block of I.
        fill_repeat(b.p, v, a.p, u);
        S_BN_U8ToBN(bb.get(), b.p, int32_t(v));
        S_BN_AddU32(bb.get(), bb.get(), 1);
        for (size_t j = 0; j < ilen; j += v) {
            S_BN_U8ToBN(ij.get(), ibuf.p + j, int32_t(v));
            S_BN_Add(sum.get(), ij.get(), bb.get());
            int32_t len = S_BN_BNToU8(tmp.p, sum.get());
            // Keep the low v bytes, leading zeros included.
            std::memset(ibuf.p + j, 0, v);
            if (size_t(len) > v) std::memcpy(ibuf.p + j, tmp.p + (size_t(len) - v), v);
            else std::memcpy(ibuf.p + j + (v - size_t(len)), tmp.p, size_t(len));
        }
    }
    for (S_BN *x : {ij.get(), bb.get(), sum.get()}) csp::secure_zero(x->d, size_t(words) * 4);
    return int(kDone);
}

}  // extern "C"
