// The CSP_ service calls: algorithm ids and names, key and IV lengths, and
// the one-shot digest, encryption, HMAC, CBC-MAC, random and key-derivation
// calls over CspBuffers. Each call checks its id first, works on contexts of
// its own and hands out nothing when it fails.
#include <cstdlib>

#include "csp.h"
#include "csp_internal.h"

namespace {

constexpr uint32_t kErrHashId = 0xf1d31052;
constexpr uint32_t kErrEncId = 0xf1d32053;
constexpr uint32_t kErrDecId = 0xf1d33053;
constexpr uint32_t kErrHmacId = 0xf1d34052;
constexpr uint32_t kErrHmacMismatch = 0xf1d3405a;
constexpr uint32_t kErrRandomId = 0xf1d35001;
constexpr uint32_t kErrMacGenId = 0xf1d36053;
constexpr uint32_t kErrMacVerifyId = 0xf1d37053;
constexpr uint32_t kErrPkeyOfSig = 0xf1d09001;
constexpr uint32_t kErrHashOfSig = 0xf1d0a001;
constexpr uint32_t kErrPkeyName = 0xf1d0b001;
constexpr uint32_t kErrHashName = 0xf1d0c001;
constexpr uint32_t kErrBlockName = 0xf1d0d001;
constexpr uint32_t kErrKdfId = 0xf1d0f001;
constexpr uint32_t kErrEncEmpty = 0xf0222037;
constexpr uint32_t kErrEncMem = 0xf0227001;
constexpr uint32_t kErrDecUpdate = 0xf022802d;
constexpr uint32_t kErrDecMem = 0xf0228001;
constexpr uint32_t kErrDesMacInit = 0xf0441028;
constexpr uint32_t kErrSeedMacInit = 0xf0443028;
constexpr uint32_t kErrKdfMem = 0xf022a001;

constexpr int kHashSha1Hmac = 1101;
constexpr int kDefaultLen = 8;

inline int code(uint32_t c) { return int(c); }

struct CipherRow {
    int id;
    const SCRT_CIPHER *(*get)();
    int key_len, iv_len;  // as the service layer reports them
};

const CipherRow kCiphers[] = {
    {201, SCRT_des_ecb, 8, 0},       {202, SCRT_des_cbc, 8, 8},       {203, SCRT_des_cfb, 8, 8},
    {204, SCRT_des_ofb, 8, 8},       {301, SCRT_t2des_ecb, 16, 0},    {302, SCRT_t2des_cbc, 16, 8},
    {303, SCRT_t2des_cfb, 16, 8},    {304, SCRT_t2des_ofb, 16, 8},    {401, SCRT_t3des_ecb, 24, 0},
    {402, SCRT_t3des_cbc, 24, 8},    {403, SCRT_t3des_cfb, 24, 8},    {404, SCRT_t3des_ofb, 24, 8},
    {501, SCRT_idea_ecb, 16, 0},     {502, SCRT_idea_cbc, 16, 8},     {503, SCRT_idea_cfb, 16, 8},
    {504, SCRT_idea_ofb, 16, 8},     {601, SCRT_rc5_ecb, 16, 0},      {602, SCRT_rc5_cbc, 16, 8},
    {603, SCRT_rc5_cfb, 16, 8},      {604, SCRT_rc5_ofb, 16, 8},      {631, SCRT_rc2_ecb, 8, 0},
    {632, SCRT_rc2_40_cbc, 8, 8},    {633, SCRT_rc2_64_cbc, 8, 8},    {634, SCRT_rc2_128_cbc, 16, 8},
    {635, SCRT_rc2_cfb, 16, 8},      {636, SCRT_rc2_ofb, 8, 8},       {651, SCRT_rc4, 16, 0},
    {652, SCRT_rc4_40, 8, 0},        {701, SCRT_seed_ecb, 16, 0},     {702, SCRT_seed_cbc, 16, 16},
    {703, SCRT_seed_cfb, 16, 16},    {704, SCRT_seed_ofb, 16, 16},    {1300, SCRT_aes_128_ecb, 16, 0},
    {1301, SCRT_aes_192_ecb, 24, 0}, {1302, SCRT_aes_256_ecb, 32, 0}, {1303, SCRT_aes_128_cbc, 16, 16},
    {1304, SCRT_aes_192_cbc, 24, 16}, {1305, SCRT_aes_256_cbc, 32, 16}, {1306, SCRT_aes_128_cfb, 16, 16},
    {1307, SCRT_aes_192_cfb, 24, 16}, {1308, SCRT_aes_256_cfb, 32, 16}, {1309, SCRT_aes_128_ofb, 16, 16},
    {1310, SCRT_aes_192_ofb, 24, 16}, {1311, SCRT_aes_256_ofb, 32, 16}, {1312, SCRT_aes_128_ctr, 16, 16},
    {1313, SCRT_aes_192_ctr, 24, 16}, {1314, SCRT_aes_256_ctr, 32, 16},
};
static_assert(sizeof kCiphers / sizeof kCiphers[0] == 47, "47 cipher ids");

const CipherRow *cipher_row(int id) {
    for (const auto &r : kCiphers)
        if (r.id == id) return &r;
    return nullptr;
}

struct NameRow {
    const char *upper, *lower;
    int id;
};

const NameRow kBlockNames[] = {
    {"DES", "des", 202},           {"T2DES", "t2des", 302},       {"T3DES", "t3des", 402},
    {"SEED", "seed", 702},         {"RC5", "rc5", 602},           {"IDEA", "idea", 502},
    {"RC2_40", "rc2_40", 632},     {"RC2_64", "rc2_64", 633},     {"RC2_128", "rc2_128", 634},
    {"RC4_40", "rc4_40", 652},     {"RC4_128", "rc4_128", 651},   {"AES_128_CBC", "aes_128_cbc", 1303},
    {"AES_192_CBC", "aes_192_cbc", 1304}, {"AES_256_CBC", "aes_256_cbc", 1305},
    {"AES_128_CTR", "aes_128_ctr", 1312}, {"AES_192_CTR", "aes_192_ctr", 1313},
    {"AES_256_CTR", "aes_256_ctr", 1314},
};
const NameRow kHashNames[] = {
    {"SHA1", "sha1", 101},     {"HAS160", "has160", 103}, {"MD5", "md5", 102}, {"RIPEMD160", "ripemd160", 104},
    {"SHA256", "sha256", 105}, {"SHA2", "sha2", 105},
};
const NameRow kPkeyNames[] = {{"RSA", "rsa", 801}, {"DSA", "dsa", 802}, {"KCDSA", "kcdsa", 803}};

template <size_t N>
int by_name(const NameRow (&rows)[N], const char *name, int *id, uint32_t err) {
    if (!name) return code(err);
    for (const auto &r : rows) {
        if (std::strcmp(name, r.upper) == 0 || std::strcmp(name, r.lower) == 0) {
            *id = r.id;
            return 0;
        }
    }
    return code(err);
}

// Signature id -> public-key id and digest id (0 where there is none).
struct SigRow {
    int sig, pkey, hash;
};
const SigRow kSigs[] = {{901, 801, 103}, {902, 802, 103}, {903, 803, 103}, {904, 801, 101}, {905, 802, 101},
                        {906, 803, 101}, {907, 801, 102}, {908, 0, 0},     {909, 801, 105}};

void release(CspBuffer *out) {
    std::free(out->data);
    out->data = nullptr;
    out->length = 0;
}

bool valid(const CspBuffer *b) { return b && b->length >= 0 && (b->length == 0 || b->data); }

}  // namespace

namespace csp {

const SCRT_CIPHER *cipher_by_id(int id) {
    const CipherRow *r = cipher_row(id);
    return r ? r->get() : nullptr;
}

const SCRT_MD *digest_by_id(int id) {
    switch (id) {
    case 101: return SCRT_sha1();
    case 102: return SCRT_md5();
    case 103: return SCRT_has160();
    case 104: return SCRT_ripemd160();
    case 105: return SCRT_sha256();
    default: return nullptr;
    }
}

}  // namespace csp

extern "C" {

int CSP_Hash(int alg, const CspBuffer *in, CspBuffer *out) {
    const SCRT_MD *md = csp::digest_by_id(alg);
    if (!md || !valid(in)) return code(kErrHashId);
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(md->md_size), 1));
    out->length = 0;
    if (!out->data) return code(kErrHashId);
    SCRT_MD_CTX ctx;
    ctx.digest = md;
    uint32_t n = 0;
    SCRT_Digest(&ctx, in->data, uint32_t(in->length), out->data, &n);
    out->length = int32_t(n);
    return 0;
}

int CSP_BlockEncryption(int alg, const uint8_t *key, const uint8_t *iv, const CspBuffer *in, CspBuffer *out) {
    const SCRT_CIPHER *c = csp::cipher_by_id(alg);
    if (!c) return code(kErrEncId);
    out->data = nullptr;
    out->length = 0;
    if (!valid(in)) return code(kErrEncEmpty);
    int64_t bs = c->block_size;
    int64_t size = bs == 1 ? in->length : bs * ((int64_t(in->length) + bs) / bs);
    if (size > INT32_MAX) return code(kErrEncMem);
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(size ? size : 1), 1));
    if (!out->data) return code(kErrEncMem);
    SCRT_CIPHER_CTX ctx;
    SCRT_CIPHER_CTX_init(&ctx);
    ctx.cipher = c;
    int n = 0;
    int rc = SCRT_Block_Encrypt(&ctx, in->data, in->length, key, iv, out->data, &n);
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
    if (!c) return code(kErrDecId);
    out->data = nullptr;
    out->length = 0;
    if (!valid(in)) return code(kErrDecUpdate);
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(in->length ? in->length : 1), 1));
    if (!out->data) return code(kErrDecMem);
    SCRT_CIPHER_CTX ctx;
    SCRT_CIPHER_CTX_init(&ctx);
    ctx.cipher = c;
    int n = 0;
    int rc = SCRT_Block_Decrypt(&ctx, in->data, in->length, key, iv, out->data, &n);
    csp::secure_zero(&ctx, sizeof ctx);
    if (rc != 0) {
        csp::secure_zero(out->data, size_t(in->length));
        release(out);
        return rc;
    }
    out->length = n;
    return 0;
}

int CSP_GenHmac(int alg, const CspBuffer *key, const CspBuffer *msg, CspBuffer *out) {
    const SCRT_MD *md = csp::digest_by_id(alg == kHashSha1Hmac ? 101 : alg);
    if (!md) return code(kErrHmacId);
    out->data = nullptr;
    out->length = 0;
    if (!valid(key) || !valid(msg)) return code(kErrHmacId);
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(md->md_size), 1));
    if (!out->data) return code(kErrHmacId);
    uint32_t n = 0;
    SCRT_HMAC(md, key->data, key->length, msg->data, msg->length, out->data, &n);
    out->length = int32_t(n);
    return 0;
}

int CSP_VerifyHmac(int alg, const CspBuffer *key, const CspBuffer *msg, const CspBuffer *mac) {
    CspBuffer calc = {0, nullptr};
    int rc = CSP_GenHmac(alg, key, msg, &calc);
    if (rc != 0) return rc;
    // Length first, then every byte compared whatever the data.
    bool ok = mac && mac->length == calc.length && mac->data;
    uint8_t diff = ok ? 0 : 1;
    if (ok)
        for (int32_t i = 0; i < calc.length; i++) diff |= uint8_t(calc.data[i] ^ mac->data[i]);
    csp::secure_zero(calc.data, size_t(calc.length));
    CSP_FreeBuf(calc.data);
    return diff ? code(kErrHmacMismatch) : 0;
}

int CSP_CBC_Gen_MAC(int alg, const CspBuffer *msg, const CspBuffer *key, const CspBuffer *iv, CspBuffer *out) {
    if (alg != 202 && alg != 702) return code(kErrMacGenId);
    out->data = nullptr;
    out->length = 0;
    int bs = alg == 202 ? 8 : 16;
    uint32_t init_err = alg == 202 ? kErrDesMacInit : kErrSeedMacInit;
    // The key and IV buffers must hold what the cipher reads.
    if (!key || !iv || !key->data || !iv->data || key->length < bs || iv->length < bs) return code(init_err);
    if (!valid(msg)) return code(kErrEncEmpty);
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(bs), 1));
    if (!out->data) return code(alg == 202 ? 0xf0441001 : 0xf0443001);
    int n = 0;
    int rc = alg == 202 ? SCRT_Gen_DES_MAC(msg->data, msg->length, key->data, iv->data, out->data, &n)
                        : SCRT_Gen_SEED_MAC(msg->data, msg->length, key->data, iv->data, out->data, &n);
    if (rc != 0) {
        release(out);
        return rc;
    }
    out->length = n;
    return 0;
}

int CSP_CBC_Verify_MAC(int alg, const CspBuffer *msg, const CspBuffer *key, const CspBuffer *iv,
                       const CspBuffer *mac) {
    if (alg != 202 && alg != 702) return code(kErrMacVerifyId);
    int bs = alg == 202 ? 8 : 16;
    uint32_t init_err = alg == 202 ? kErrDesMacInit : kErrSeedMacInit;
    if (!key || !iv || !key->data || !iv->data || key->length < bs || iv->length < bs) return code(init_err);
    if (!valid(msg)) return code(kErrEncEmpty);
    const uint8_t *m = mac ? mac->data : nullptr;
    int mlen = mac ? mac->length : -1;
    return alg == 202 ? SCRT_Verify_DES_MAC(msg->data, msg->length, key->data, iv->data, m, mlen)
                      : SCRT_Verify_SEED_MAC(msg->data, msg->length, key->data, iv->data, m, mlen);
}

int CSP_RandomString(int id, int size, uint8_t **out) {
    if (id != 102 && id != 200) return code(kErrRandomId);
    *out = nullptr;
    if (size < 0) return code(kErrRandomId);
    uint8_t *p = static_cast<uint8_t *>(csp::mem_calloc(size_t(size ? size : 1), 1));
    if (!p) return code(kErrRandomId);
    int rc = SCRT_GenerateRandom(size, id, p);
    if (rc != 0) {
        std::free(p);
        return rc;
    }
    *out = p;
    return 0;
}

int CSP_KDF(int alg, const CspBuffer *pass, const CspBuffer *salt, int id, int iter, CspBuffer *out) {
    if (alg == 104) return code(kErrKdfId);
    const SCRT_MD *md = csp::digest_by_id(alg);
    if (!md) return code(kErrKdfId);
    if (!out || out->length < 0 || (out->length && !out->data)) return code(kErrKdfMem);
    if (salt && !valid(salt)) return code(kErrKdfMem);
    // The password is taken with its stated length (not read to a NUL).
    const char *pw = nullptr;
    size_t pwlen = 0;
    if (pass && pass->data) {
        if (pass->length < 0) return code(kErrKdfMem);
        pw = reinterpret_cast<const char *>(pass->data);
        pwlen = size_t(pass->length);
    }
    return csp::pkcs12_kdf_ascii(pw, pwlen, salt ? salt->data : nullptr, salt ? salt->length : 0, id, iter,
                                 out->length, out->data, md);
}

int CSP_GetBlockIDByChar(const char *name, int *id) { return by_name(kBlockNames, name, id, kErrBlockName); }
int CSP_GetHashIDByChar(const char *name, int *id) { return by_name(kHashNames, name, id, kErrHashName); }
int CSP_GetPkeyIDByChar(const char *name, int *id) { return by_name(kPkeyNames, name, id, kErrPkeyName); }

int CSP_GetPkeyID(int sig, int *id) {
    for (const auto &r : kSigs)
        if (r.sig == sig && r.pkey) {
            *id = r.pkey;
            return 0;
        }
    return code(kErrPkeyOfSig);
}

int CSP_GetHashID(int sig, int *id) {
    for (const auto &r : kSigs)
        if (r.sig == sig && r.hash) {
            *id = r.hash;
            return 0;
        }
    return code(kErrHashOfSig);
}

int CSP_GetKeyLen(int alg, int *len) {
    const CipherRow *r = cipher_row(alg);
    *len = r ? r->key_len : kDefaultLen;
    return 0;
}

int CSP_GetIVLen(int alg, int *len) {
    const CipherRow *r = cipher_row(alg);
    *len = r ? r->iv_len : kDefaultLen;
    return 0;
}

int CSP_FreeBuf(void *p) {
    std::free(p);
    return 0;
}

}  // extern "C"
