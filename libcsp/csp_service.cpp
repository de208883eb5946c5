// The CSP_ service calls: algorithm ids and names, key and IV lengths, and
// the one-shot digest, encryption, HMAC, CBC-MAC, random and key-derivation
// calls over CspBuffers. Each call checks its id first, works on contexts of
// its own and hands out nothing when it fails.
#include <cstdlib>

#include "csp.h"
#include "csp_internal.h"

namespace {

// Error codes returned by the CBC-MAC and KDF calls below. The DES or SEED variant is picked by
// the algorithm id, and each one goes out through code().
constexpr uint32_t kErrDesMacInit = 0xf0441028;
constexpr uint32_t kErrSeedMacInit = 0xf0443028;
constexpr uint32_t kErrKdfMem = 0xf022a001;
constexpr uint32_t kErrDesMacMem = 0xf0441001;
constexpr uint32_t kErrSeedMacMem = 0xf0443001;

// Length reported by CSP_GetKeyLen and CSP_GetIVLen for an id with no row in kCiphers, so an
// unknown id yields 8 rather than an error.
constexpr int kDefaultLen = 8;

// Converts a code to the int return type. These codes have the top bit set, so on two's-complement
// targets they come out negative.
inline int code(uint32_t c) { return int(c); }

// One row per supported cipher id: the getter for its cipher descriptor plus the key and IV byte
// lengths. An IV length of 0 marks the ECB and RC4 ids.
struct CipherRow {
    int id;
    const SCRT_CIPHER *(*get)();
    int key_len, iv_len;  // as the service layer reports them
};

const CipherRow kCiphers[] = {
    {CSP_DES_ECB, SCRT_des_ecb, 8, 0},
    {CSP_DES_CBC, SCRT_des_cbc, 8, 8},
    {CSP_DES_CFB, SCRT_des_cfb, 8, 8},
    {CSP_DES_OFB, SCRT_des_ofb, 8, 8},
    {CSP_T2DES_ECB, SCRT_t2des_ecb, 16, 0},
    {CSP_T2DES_CBC, SCRT_t2des_cbc, 16, 8},
    {CSP_T2DES_CFB, SCRT_t2des_cfb, 16, 8},
    {CSP_T2DES_OFB, SCRT_t2des_ofb, 16, 8},
    {CSP_T3DES_ECB, SCRT_t3des_ecb, 24, 0},
    {CSP_T3DES_CBC, SCRT_t3des_cbc, 24, 8},
    {CSP_T3DES_CFB, SCRT_t3des_cfb, 24, 8},
    {CSP_T3DES_OFB, SCRT_t3des_ofb, 24, 8},
    {CSP_IDEA_ECB, SCRT_idea_ecb, 16, 0},
    {CSP_IDEA_CBC, SCRT_idea_cbc, 16, 8},
    {CSP_IDEA_CFB, SCRT_idea_cfb, 16, 8},
    {CSP_IDEA_OFB, SCRT_idea_ofb, 16, 8},
    {CSP_RC5_ECB, SCRT_rc5_ecb, 16, 0},
    {CSP_RC5_CBC, SCRT_rc5_cbc, 16, 8},
    {CSP_RC5_CFB, SCRT_rc5_cfb, 16, 8},
    {CSP_RC5_OFB, SCRT_rc5_ofb, 16, 8},
    {CSP_RC2_ECB, SCRT_rc2_ecb, 8, 0},
    {CSP_RC2_40_CBC, SCRT_rc2_40_cbc, 8, 8},
    {CSP_RC2_64_CBC, SCRT_rc2_64_cbc, 8, 8},
    {CSP_RC2_128_CBC, SCRT_rc2_128_cbc, 16, 8},
    {CSP_RC2_CFB, SCRT_rc2_cfb, 16, 8},
    {CSP_RC2_OFB, SCRT_rc2_ofb, 8, 8},
    {CSP_RC4_128, SCRT_rc4, 16, 0},
    {CSP_RC4_40, SCRT_rc4_40, 8, 0},
    {CSP_SEED_ECB, SCRT_seed_ecb, 16, 0},
    {CSP_SEED_CBC, SCRT_seed_cbc, 16, 16},
    {CSP_SEED_CFB, SCRT_seed_cfb, 16, 16},
    {CSP_SEED_OFB, SCRT_seed_ofb, 16, 16},
    {CSP_AES_128_ECB, SCRT_aes_128_ecb, 16, 0},
    {CSP_AES_192_ECB, SCRT_aes_192_ecb, 24, 0},
    {CSP_AES_256_ECB, SCRT_aes_256_ecb, 32, 0},
    {CSP_AES_128_CBC, SCRT_aes_128_cbc, 16, 16},
    {CSP_AES_192_CBC, SCRT_aes_192_cbc, 24, 16},
    {CSP_AES_256_CBC, SCRT_aes_256_cbc, 32, 16},
    {CSP_AES_128_CFB, SCRT_aes_128_cfb, 16, 16},
    {CSP_AES_192_CFB, SCRT_aes_192_cfb, 24, 16},
    {CSP_AES_256_CFB, SCRT_aes_256_cfb, 32, 16},
    {CSP_AES_128_OFB, SCRT_aes_128_ofb, 16, 16},
    {CSP_AES_192_OFB, SCRT_aes_192_ofb, 24, 16},
    {CSP_AES_256_OFB, SCRT_aes_256_ofb, 32, 16},
    {CSP_AES_128_CTR, SCRT_aes_128_ctr, 16, 16},
    {CSP_AES_192_CTR, SCRT_aes_192_ctr, 24, 16},
    {CSP_AES_256_CTR, SCRT_aes_256_ctr, 32, 16},
};
// Checks the table size at compile time, so adding or dropping an id without updating the count
// fails the build.
static_assert(sizeof kCiphers / sizeof kCiphers[0] == 47, "47 cipher ids");

// Linear search in which the first row with a matching id wins. A nullptr result means the id is
// unsupported; cipher_by_id, CSP_GetKeyLen and CSP_GetIVLen each handle that case in their own
// way.
const CipherRow *cipher_row(int id) {
    for (const auto &r : kCiphers)
        if (r.id == id) return &r;
    return nullptr;
}

// A name accepted in exactly two spellings, all upper case or all lower case, mapped to one id.
struct NameRow {
    const char *upper, *lower;
    int id;
};

// Plain algorithm names resolve to their CBC id, so "des" gives CSP_DES_CBC. The AES names carry
// the mode explicitly.
const NameRow kBlockNames[] = {
    {"DES", "des", CSP_DES_CBC},
    {"T2DES", "t2des", CSP_T2DES_CBC},
    {"T3DES", "t3des", CSP_T3DES_CBC},
    {"SEED", "seed", CSP_SEED_CBC},
    {"RC5", "rc5", CSP_RC5_CBC},
    {"IDEA", "idea", CSP_IDEA_CBC},
    {"RC2_40", "rc2_40", CSP_RC2_40_CBC},
    {"RC2_64", "rc2_64", CSP_RC2_64_CBC},
    {"RC2_128", "rc2_128", CSP_RC2_128_CBC},
    {"RC4_40", "rc4_40", CSP_RC4_40},
    {"RC4_128", "rc4_128", CSP_RC4_128},
    {"AES_128_CBC", "aes_128_cbc", CSP_AES_128_CBC},
    {"AES_192_CBC", "aes_192_cbc", CSP_AES_192_CBC},
    {"AES_256_CBC", "aes_256_cbc", CSP_AES_256_CBC},
    {"AES_128_CTR", "aes_128_ctr", CSP_AES_128_CTR},
    {"AES_192_CTR", "aes_192_ctr", CSP_AES_192_CTR},
    {"AES_256_CTR", "aes_256_ctr", CSP_AES_256_CTR},
};
// "SHA2" is an alias, so both it and "SHA256" give CSP_HASH_SHA256.
const NameRow kHashNames[] = {
    {"SHA1", "sha1", CSP_HASH_SHA1},       {"HAS160", "has160", CSP_HASH_HAS160},
    {"MD5", "md5", CSP_HASH_MD5},          {"RIPEMD160", "ripemd160", CSP_HASH_RIPEMD160},
    {"SHA256", "sha256", CSP_HASH_SHA256}, {"SHA2", "sha2", CSP_HASH_SHA256},
};
const NameRow kPkeyNames[] = {
    {"RSA", "rsa", CSP_PKEY_RSA}, {"DSA", "dsa", CSP_PKEY_DSA}, {"KCDSA", "kcdsa", CSP_PKEY_KCDSA}};

// Matches name against both spellings of each row, so mixed case such as "Sha1" matches nothing. A
// null or unknown name returns err and leaves *id untouched; *id is written only on success.
template <size_t N>
int by_name(const NameRow (&rows)[N], const char *name, int *id, int err) {
    if (!name) return err;
    for (const auto &r : rows) {
        if (std::strcmp(name, r.upper) == 0 || std::strcmp(name, r.lower) == 0) {
            *id = r.id;
            return 0;
        }
    }
    return err;
}

// Signature id -> public-key id and digest id (0 where there is none).
struct SigRow {
    int sig, pkey, hash;
};
// CSP_SIG_RIPEMD160 has 0 in both columns, so CSP_GetPkeyID and CSP_GetHashID report it as having
// neither a public-key id nor a digest id.
const SigRow kSigs[] = {
    {CSP_SIG_RSA_HAS160, CSP_PKEY_RSA, CSP_HASH_HAS160},
    {CSP_SIG_DSA_HAS160, CSP_PKEY_DSA, CSP_HASH_HAS160},
    {CSP_SIG_KCDSA_HAS160, CSP_PKEY_KCDSA, CSP_HASH_HAS160},
    {CSP_SIG_RSA_SHA1, CSP_PKEY_RSA, CSP_HASH_SHA1},
    {CSP_SIG_DSA_SHA1, CSP_PKEY_DSA, CSP_HASH_SHA1},
    {CSP_SIG_KCDSA_SHA1, CSP_PKEY_KCDSA, CSP_HASH_SHA1},
    {CSP_SIG_RSA_MD5, CSP_PKEY_RSA, CSP_HASH_MD5},
    {CSP_SIG_RIPEMD160, 0, 0},
    {CSP_SIG_RSA_SHA256, CSP_PKEY_RSA, CSP_HASH_SHA256},
};

// Frees the output and resets it to the empty state {0, nullptr}. After a failure the caller
// therefore sees neither a pointer to freed memory nor a length for it.
void release(CspBuffer *out) {
    std::free(out->data);
    out->data = nullptr;
    out->length = 0;
}

// A buffer is usable if it is non-null with a non-negative length. Data may be null only when the
// length is 0, so {0, nullptr} counts as valid empty input.
bool valid(const CspBuffer *b) { return b && b->length >= 0 && (b->length == 0 || b->data); }

}  // namespace

namespace csp {

const SCRT_CIPHER *cipher_by_id(int id) {
    const CipherRow *r = cipher_row(id);
    return r ? r->get() : nullptr;
}

// Digest lookup by id. CSP_HASH_SHA1_HMAC is not listed here, so CSP_GenHmac maps it to SHA1
// before calling.
const SCRT_MD *digest_by_id(int id) {
    switch (id) {
    case CSP_HASH_SHA1: return SCRT_sha1();
    case CSP_HASH_MD5: return SCRT_md5();
    case CSP_HASH_HAS160: return SCRT_has160();
    case CSP_HASH_RIPEMD160: return SCRT_ripemd160();
    case CSP_HASH_SHA256: return SCRT_sha256();
    default: return nullptr;
    }
}

}  // namespace csp

extern "C" {

// The digest goes into a fresh md_size-byte buffer that the caller frees with CSP_FreeBuf. The
// length stays 0 until the digest is done, and a bad id and a failed allocation both return
// CSP_ERR_HASH_ALG.
int CSP_Hash(int alg, const CspBuffer *in, CspBuffer *out) {
    const SCRT_MD *md = csp::digest_by_id(alg);
    if (!md || !valid(in)) return CSP_ERR_HASH_ALG;
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(md->md_size), 1));
    out->length = 0;
    if (!out->data) return CSP_ERR_HASH_ALG;
    SCRT_MD_CTX ctx;
    ctx.digest = md;
    uint32_t n = 0;
    SCRT_Digest(&ctx, in->data, uint32_t(in->length), out->data, &n);
    out->length = int32_t(n);
    return 0;
}

// Output is cleared only after the id check, so a bad id leaves out exactly as the caller passed
// it.
int CSP_BlockEncryption(int alg, const uint8_t *key, const uint8_t *iv, const CspBuffer *in, CspBuffer *out) {
    const SCRT_CIPHER *c = csp::cipher_by_id(alg);
    if (!c) return CSP_ERR_ENCRYPT_ALG;
    out->data = nullptr;
    out->length = 0;
    if (!valid(in)) return CSP_ERR_ENCRYPT_EMPTY;
    int64_t bs = c->block_size;
    // Leaves room for padding: a block cipher always gets at least one extra block. With bs 8, 13
    // bytes give 8*((13+8)/8)=16 and 16 bytes give 24. Block size 1 keeps the input length. 64-bit
    // arithmetic keeps the sum from wrapping before the INT32_MAX check.
    int64_t size = bs == 1 ? in->length : bs * ((int64_t(in->length) + bs) / bs);
    if (size > INT32_MAX) return CSP_ERR_ENCRYPT_NOMEM;
    // A size of zero still allocates one byte, so a null result means only allocation failure.
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(size ? size : 1), 1));
    if (!out->data) return CSP_ERR_ENCRYPT_NOMEM;
    SCRT_CIPHER_CTX ctx;
    SCRT_CIPHER_CTX_init(&ctx);
    ctx.cipher = c;
    int n = 0;
    int rc = SCRT_Block_Encrypt(&ctx, in->data, in->length, key, iv, out->data, &n);
    // The context is wiped on both the success and the failure path before returning.
    csp::secure_zero(&ctx, sizeof ctx);
    if (rc != 0) {
        release(out);
        return rc;
    }
    out->length = n;
    return 0;
}

int CSP_BlockDecryption(int alg, const uint8_t *key, const uint8_t *iv, const CspBuffer *in, CspBuffer *out) {
    const SCRT_CIPHER *c = csp::cipher_by_id(alg);
    if (!c) return CSP_ERR_DECRYPT_ALG;
    out->data = nullptr;
    out->length = 0;
    if (!valid(in)) return CSP_ERR_DECRYPT_EMPTY;
    // The plaintext buffer is allocated at the input length, with one byte for empty input so that
    // null means out of memory.
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(in->length ? in->length : 1), 1));
    if (!out->data) return CSP_ERR_DECRYPT_NOMEM;
    SCRT_CIPHER_CTX ctx;
    SCRT_CIPHER_CTX_init(&ctx);
    ctx.cipher = c;
    int n = 0;
    int rc = SCRT_Block_Decrypt(&ctx, in->data, in->length, key, iv, out->data, &n);
    csp::secure_zero(&ctx, sizeof ctx);
    if (rc != 0) {
        // On failure the buffer may hold partly decrypted data, so it is zeroed before release.
        csp::secure_zero(out->data, size_t(in->length));
        release(out);
        return rc;
    }
    out->length = n;
    return 0;
}

// CSP_HASH_SHA1_HMAC is treated as SHA1; every other id must already be a digest id. An invalid
// key, an invalid message and a failed allocation all return CSP_ERR_HMAC_ALG with out left empty.
int CSP_GenHmac(int alg, const CspBuffer *key, const CspBuffer *msg, CspBuffer *out) {
    const SCRT_MD *md = csp::digest_by_id(alg == CSP_HASH_SHA1_HMAC ? CSP_HASH_SHA1 : alg);
    if (!md) return CSP_ERR_HMAC_ALG;
    out->data = nullptr;
    out->length = 0;
    if (!valid(key) || !valid(msg)) return CSP_ERR_HMAC_ALG;
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(md->md_size), 1));
    if (!out->data) return CSP_ERR_HMAC_ALG;
    uint32_t n = 0;
    SCRT_HMAC(md, key->data, key->length, msg->data, msg->length, out->data, &n);
    out->length = int32_t(n);
    return 0;
}

int CSP_VerifyHmac(int alg, const CspBuffer *key, const CspBuffer *msg, const CspBuffer *mac) {
    // Recomputes the MAC through CSP_GenHmac and compares it with the one given.
    CspBuffer calc = {0, nullptr};
    int rc = CSP_GenHmac(alg, key, msg, &calc);
    if (rc != 0) return rc;
    // Length first, then every byte compared whatever the data.
    bool ok = mac && mac->length == calc.length && mac->data;
    uint8_t diff = ok ? 0 : 1;
    if (ok)
        for (int32_t i = 0; i < calc.length; i++) diff |= uint8_t(calc.data[i] ^ mac->data[i]);
    // The computed MAC is wiped before its buffer is freed.
    csp::secure_zero(calc.data, size_t(calc.length));
    CSP_FreeBuf(calc.data);
    return diff ? CSP_ERR_HMAC_MISMATCH : 0;
}

int CSP_CBC_Gen_MAC(int alg, const CspBuffer *msg, const CspBuffer *key, const CspBuffer *iv, CspBuffer *out) {
    // Only the DES-CBC and SEED-CBC ids are accepted. bs is their block size and also the MAC
    // length.
    if (alg != CSP_DES_CBC && alg != CSP_SEED_CBC) return CSP_ERR_CBC_MAC_GEN_ALG;
    out->data = nullptr;
    out->length = 0;
    int bs = alg == CSP_DES_CBC ? 8 : 16;
    uint32_t init_err = alg == CSP_DES_CBC ? kErrDesMacInit : kErrSeedMacInit;
    // The key and IV buffers must hold what the cipher reads.
    if (!key || !iv || !key->data || !iv->data || key->length < bs || iv->length < bs) return code(init_err);
    // The message is checked after the key and IV, so a SEED call with an 8-byte key returns the
    // SEED init code even when the message is also bad.
    if (!valid(msg)) return CSP_ERR_ENCRYPT_EMPTY;
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(bs), 1));
    // Allocation failure returns the DES or SEED memory code that matches alg.
    if (!out->data) return code(alg == CSP_DES_CBC ? kErrDesMacMem : kErrSeedMacMem);
    int n = 0;
    int rc = alg == CSP_DES_CBC
                 ? SCRT_Gen_DES_MAC(msg->data, msg->length, key->data, iv->data, out->data, &n)
                 : SCRT_Gen_SEED_MAC(msg->data, msg->length, key->data, iv->data, out->data, &n);
    if (rc != 0) {
        release(out);
        return rc;
    }
    out->length = n;
    return 0;
}

// Makes the same checks as CSP_CBC_Gen_MAC in the same order, without any output buffer.
int CSP_CBC_Verify_MAC(int alg, const CspBuffer *msg, const CspBuffer *key, const CspBuffer *iv,
                       const CspBuffer *mac) {
    if (alg != CSP_DES_CBC && alg != CSP_SEED_CBC) return CSP_ERR_CBC_MAC_VERIFY_ALG;
    int bs = alg == CSP_DES_CBC ? 8 : 16;
    uint32_t init_err = alg == CSP_DES_CBC ? kErrDesMacInit : kErrSeedMacInit;
    if (!key || !iv || !key->data || !iv->data || key->length < bs || iv->length < bs) return code(init_err);
    if (!valid(msg)) return CSP_ERR_ENCRYPT_EMPTY;
    // A null mac is passed on as a null pointer with length -1, for the verifier to reject.
    const uint8_t *m = mac ? mac->data : nullptr;
    int mlen = mac ? mac->length : -1;
    return alg == CSP_DES_CBC ? SCRT_Verify_DES_MAC(msg->data, msg->length, key->data, iv->data, m, mlen)
                              : SCRT_Verify_SEED_MAC(msg->data, msg->length, key->data, iv->data, m, mlen);
}

// A bad id leaves *out untouched. Every later failure sets *out to null, and *out gets the buffer
// only on success; the caller frees it with CSP_FreeBuf.
int CSP_RandomString(int id, int size, uint8_t **out) {
    if (id != CSP_RANDOM_MD5 && id != CSP_RANDOM_DES) return CSP_ERR_RANDOM_ID;
    *out = nullptr;
    if (size < 0) return CSP_ERR_RANDOM_ID;
    // Size 0 still allocates one byte, so a null return means only allocation failure.
    uint8_t *p = static_cast<uint8_t *>(csp::mem_calloc(size_t(size ? size : 1), 1));
    if (!p) return CSP_ERR_RANDOM_ID;
    int rc = SCRT_GenerateRandom(size, id, p);
    if (rc != 0) {
        std::free(p);
        return rc;
    }
    *out = p;
    return 0;
}

int CSP_KDF(int alg, const CspBuffer *pass, const CspBuffer *salt, int id, int iter, CspBuffer *out) {
    // RIPEMD160 is refused here even though digest_by_id knows it.
    if (alg == CSP_HASH_RIPEMD160) return CSP_ERR_KDF_ALG;
    const SCRT_MD *md = csp::digest_by_id(alg);
    if (!md) return CSP_ERR_KDF_ALG;
    // The KDF writes into the caller's out buffer and allocates nothing. out->length is the number
    // of bytes requested, and out->data must hold that many.
    if (!out || out->length < 0 || (out->length && !out->data)) return code(kErrKdfMem);
    // The salt is optional; a null salt is passed on as a null pointer with length 0.
    if (salt && !valid(salt)) return code(kErrKdfMem);
    // The password is taken with its stated length (not read to a NUL).
    const char *pw = nullptr;
    size_t pwlen = 0;
    // A null pass or null data gives an empty password, whatever length it states.
    if (pass && pass->data) {
        if (pass->length < 0) return code(kErrKdfMem);
        pw = reinterpret_cast<const char *>(pass->data);
        pwlen = size_t(pass->length);
    }
    return csp::pkcs12_kdf_ascii(pw, pwlen, salt ? salt->data : nullptr, salt ? salt->length : 0, id, iter,
                                 out->length, out->data, md);
}

int CSP_GetBlockIDByChar(const char *name, int *id) {
    return by_name(kBlockNames, name, id, CSP_ERR_BLOCK_NAME);
}
int CSP_GetHashIDByChar(const char *name, int *id) {
    return by_name(kHashNames, name, id, CSP_ERR_HASH_NAME);
}
int CSP_GetPkeyIDByChar(const char *name, int *id) {
    return by_name(kPkeyNames, name, id, CSP_ERR_PKEY_NAME);
}

// The first row for sig with a nonzero public-key id wins. An unknown sig, or CSP_SIG_RIPEMD160,
// returns CSP_ERR_SIG_NO_PKEY with *id untouched.
int CSP_GetPkeyID(int sig, int *id) {
    for (const auto &r : kSigs)
        if (r.sig == sig && r.pkey) {
            *id = r.pkey;
            return 0;
        }
    return CSP_ERR_SIG_NO_PKEY;
}

// Same lookup over the digest column, failing with CSP_ERR_SIG_NO_HASH.
int CSP_GetHashID(int sig, int *id) {
    for (const auto &r : kSigs)
        if (r.sig == sig && r.hash) {
            *id = r.hash;
            return 0;
        }
    return CSP_ERR_SIG_NO_HASH;
}

// Always returns 0. For example, CSP_AES_256_CBC gives 32, CSP_RC2_128_CBC gives 16 and an unknown
// id gives kDefaultLen.
int CSP_GetKeyLen(int alg, int *len) {
    const CipherRow *r = cipher_row(alg);
    *len = r ? r->key_len : kDefaultLen;
    return 0;
}

// Always returns 0. For example, CSP_DES_CBC gives 8, CSP_AES_128_CTR gives 16, CSP_AES_128_ECB
// gives 0 and an unknown id gives kDefaultLen.
int CSP_GetIVLen(int alg, int *len) {
    const CipherRow *r = cipher_row(alg);
    *len = r ? r->iv_len : kDefaultLen;
    return 0;
}

// Releases a buffer handed out by these calls. A null pointer is accepted, since std::free ignores
// it.
int CSP_FreeBuf(void *p) {
    std::free(p);
    return 0;
}

}  // extern "C"
