// HMAC in one call and the CBC-MAC over DES or SEED (zero padding; the MAC is
// the last ciphertext block). Verification compares in constant time.
#include "csp.h"
#include "csp_internal.h"

namespace {

// Per-cipher error values returned by cbc_mac and cbc_verify: failed allocation or an oversized
// message, a missing key or IV or failed init, a failed final step, and a MAC that does not match.
struct MacCodes {
    uint32_t mem, init, final, mismatch;
};
constexpr MacCodes kDes = {0xf0441001, 0xf0441028, 0xf044102b, 0xf044203b};
constexpr MacCodes kSeed = {0xf0443001, 0xf0443028, 0xf044302b, 0xf044403b};

// Written by SCRT_HMAC when the caller gives no output.
uint8_t g_hmac_out[64];

int cbc_mac(const SCRT_CIPHER *cipher, const MacCodes &codes, const uint8_t *msg, int len, const uint8_t *key,
            const uint8_t *iv, uint8_t *out, int *outlen) {
    *outlen = 0;
    int bs = cipher->block_size;
    if (len < 0) return CSP_ERR_ENCRYPT_EMPTY;
    // Rounds len up past the next block boundary: len 13 with bs 8 gives 16, len 16 gives 24, and
    // len 0 gives 8. Sizes beyond INT32_MAX are rejected next.
    int64_t size = int64_t(bs) * ((int64_t(len) + bs) / bs);
    if (size > INT32_MAX) return int(codes.mem);
    csp::Scratch body{size_t(size)}, last{size_t(bs)};
    if (!body.p || !last.p) return int(codes.mem);
    SCRT_CIPHER_CTX ctx;
    SCRT_CIPHER_CTX_init(&ctx);
    if (!key || !iv || SCRT_EncryptInit(&ctx, cipher, key, iv) != 0) return int(codes.init);
    int n1 = 0, n2 = 0;
    int rc = SCRT_EncryptUpdate(&ctx, body.p, &n1, msg, len);
    if (rc != 0) {
        csp::secure_zero(&ctx, sizeof ctx);
        return rc;
    }
    // Only the last block from the final step becomes the MAC; the earlier ciphertext in body is
    // thrown away.
    if (SCRT_EncryptFinal_MAC(&ctx, last.p, &n2) != 0) return int(codes.final);
    // out must hold bs bytes, which is 8 for DES and 16 for SEED.
    std::memcpy(out, last.p, size_t(bs));
    *outlen = bs;
    csp::secure_zero(&ctx, sizeof ctx);
    return 0;
}

int cbc_verify(const SCRT_CIPHER *cipher, const MacCodes &codes, const uint8_t *msg, int len, const uint8_t *key,
               const uint8_t *iv, const uint8_t *mac, int maclen) {
    // Sized for the larger block of the two ciphers, SEED's 16 bytes.
    uint8_t calc[16];
    int n = 0;
    int rc = cbc_mac(cipher, codes, msg, len, key, iv, calc, &n);
    if (rc != 0) return rc;
    // A wrong length or a null mac fails before any byte is compared.
    if (maclen != n || !mac) return int(codes.mismatch);
    uint8_t diff = 0;
    // The differences of all bytes are ORed together with no early exit, so the loop takes the
    // same time wherever the first mismatch lies.
    for (int i = 0; i < n; i++) diff |= uint8_t(calc[i] ^ mac[i]);
    csp::secure_zero(calc, sizeof calc);
    return diff ? int(codes.mismatch) : 0;
}

}  // namespace

extern "C" {

int SCRT_HMAC(const SCRT_MD *md, const uint8_t *key, int keylen, const uint8_t *msg, int msglen, uint8_t *out,
              uint32_t *outlen) {
    SCRT_HMAC_CTX ctx;
    std::memset(&ctx, 0, sizeof ctx);
    // With no output buffer, the result goes to one module-wide buffer that the next such call
    // overwrites; the length is still reported.
    if (!out) out = g_hmac_out;
    uint32_t n = 0;
    // Negative key and message lengths are passed on as zero.
    S_HMAC_Init(&ctx, key, keylen > 0 ? uint32_t(keylen) : 0, md);
    S_HMAC_Update(&ctx, msg, msglen > 0 ? uint32_t(msglen) : 0);
    S_HMAC_Final(&ctx, out, &n);
    S_HMAC_cleanup(&ctx);
    if (outlen) *outlen = n;
    // Returns 0 whatever the HMAC steps did.
    return 0;
}

int SCRT_Gen_DES_MAC(const uint8_t *msg, int len, const uint8_t key[8], const uint8_t iv[8], uint8_t out[8],
                     int *outlen) {
    return cbc_mac(SCRT_des_cbc(), kDes, msg, len, key, iv, out, outlen);
}

int SCRT_Verify_DES_MAC(const uint8_t *msg, int len, const uint8_t key[8], const uint8_t iv[8], const uint8_t *mac,
                        int maclen) {
    return cbc_verify(SCRT_des_cbc(), kDes, msg, len, key, iv, mac, maclen);
}

int SCRT_Gen_SEED_MAC(const uint8_t *msg, int len, const uint8_t key[16], const uint8_t iv[16], uint8_t out[16],
                      int *outlen) {
    return cbc_mac(SCRT_seed_cbc(), kSeed, msg, len, key, iv, out, outlen);
}

int SCRT_Verify_SEED_MAC(const uint8_t *msg, int len, const uint8_t key[16], const uint8_t iv[16],
                         const uint8_t *mac, int maclen) {
    return cbc_verify(SCRT_seed_cbc(), kSeed, msg, len, key, iv, mac, maclen);
}

}  // extern "C"
