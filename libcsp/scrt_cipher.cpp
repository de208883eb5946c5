// Cipher descriptors and contexts of the SCRT_ layer: one static descriptor
// per cipher id over the primitives, partial-block buffering, PKCS#5 and
// zero padding, the held-back last block of decryption and its padding
// check, and the padded one-shots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "csp.h"
#include "csp_internal.h"

namespace {

// Error constants; code() turns each into the nonzero int the public calls return.
constexpr uint32_t kErrEncInitNull = 0xf0221024;
constexpr uint32_t kErrDecInitNull = 0xf0224024;
constexpr uint32_t kErrEncKept = 0xf0222038;
constexpr uint32_t kErrDecEmpty = 0xf0225033;
constexpr uint32_t kErrDecKept = 0xf0225034;
constexpr uint32_t kErrFinalNoBlock = 0xf022602f;
constexpr uint32_t kErrFinalShort = 0xf0226030;
constexpr uint32_t kErrPadValue = 0xf0226031;
constexpr uint32_t kErrPadBytes = 0xf0226032;
constexpr uint32_t kErrBlkEncInit = 0xf0227028;
constexpr uint32_t kErrBlkEncFinal = 0xf022702a;
constexpr uint32_t kErrBlkDecInit = 0xf022802c;

inline int code(uint32_t c) { return int(c); }

// Chosen at compile time: selects which mode function fam_do calls and what fam_init resets.
enum class Kind { Ecb, Cbc, Cfb, Ofb };

// The 8- and 16-byte families: schedule setup and the eight mode functions.
#define CSP_FAMILY(NAME, PFX, MEMBER, SETUP)                                                              \
    struct NAME {                                                                                         \
        using KS = decltype(SCRT_CIPHER_KS::MEMBER);                                                      \
        static KS *ks(SCRT_CIPHER_CTX *c) { return &c->ks.MEMBER; }                                       \
        static void setup(SCRT_CIPHER_CTX *c, const uint8_t *key) { SETUP; }                              \
        static constexpr auto ecb_e = PFX##_ECB_Encrypt, ecb_d = PFX##_ECB_Decrypt;                       \
        static constexpr auto cbc_e = PFX##_CBC_Encrypt, cbc_d = PFX##_CBC_Decrypt;                       \
        static constexpr auto cfb_e = PFX##_CFB_Encrypt, cfb_d = PFX##_CFB_Decrypt;                       \
        static constexpr auto ofb_e = PFX##_OFB_Encrypt;                                                  \
    };

// Each line defines one family whose setup fills the matching schedule member. RC5 fixes a 16-byte
// key and 12 rounds. RC2 gets the descriptor's key_len and 8*key_len effective bits, for example
// 40 for the 5-byte RC2-40 descriptor.
CSP_FAMILY(DesFam, S_DES, des, S_DES_KeySchedule(&c->ks.des, key))
CSP_FAMILY(T2Fam, S_T2DES, t2des, S_T2DES_KeySchedule(&c->ks.t2des, key))
CSP_FAMILY(T3Fam, S_T3DES, t3des, S_T3DES_KeySchedule(&c->ks.t3des, key))
CSP_FAMILY(IdeaFam, S_IDEA, idea, S_IDEA_KeySchedule(&c->ks.idea, key))
CSP_FAMILY(Rc5Fam, S_RC5, rc5, S_RC5_KeySchedule(&c->ks.rc5, key, 16, 12))
CSP_FAMILY(Rc2Fam, S_RC2, rc2,
           S_RC2_KeySchedule(&c->ks.rc2, key, uint32_t(c->cipher->key_len), 8 * c->cipher->key_len))
CSP_FAMILY(SeedFam, S_SEED, seed, S_SEED_KeySchedule(&c->ks.seed, key))

void take_iv(SCRT_CIPHER_CTX *c, const uint8_t *iv) {
    // Copies at most iv_len bytes, clamped to the size of oiv. With a null iv the stored oiv is
    // kept, so iv restarts from the previous value. A zero iv_len copies nothing.
    size_t n = size_t(c->cipher->iv_len);
    if (n > sizeof c->oiv) n = sizeof c->oiv;
    if (iv) std::memcpy(c->oiv, iv, n);
    std::memcpy(c->iv, c->oiv, n);
}

template <class F, Kind K>
int fam_init(SCRT_CIPHER_CTX *c, const uint8_t *key, const uint8_t *iv, int) {
    // ECB has no chaining value, so its IV is not taken.
    if (K != Kind::Ecb) take_iv(c, iv);
    // num is the offset into the current feedback block for CFB and OFB; resetting it makes the
    // next byte start a fresh block. CBC never reads num.
    if (K == Kind::Cfb || K == Kind::Ofb) c->num = 0;
    // A null key keeps the existing schedule, so only the IV and offset restart.
    if (key) F::setup(c, key);
    return 0;
}

template <class F, Kind K>
int fam_do(SCRT_CIPHER_CTX *c, uint8_t *out, const uint8_t *in, uint32_t len) {
    // K is a template constant, so each instantiation keeps a single case of the switch.
    auto *ks = F::ks(c);
    switch (K) {
    case Kind::Ecb: (c->encrypt ? F::ecb_e : F::ecb_d)(in, out, ks, len); break;
    case Kind::Cbc: (c->encrypt ? F::cbc_e : F::cbc_d)(in, out, ks, len, c->iv); break;
    case Kind::Cfb: (c->encrypt ? F::cfb_e : F::cfb_d)(in, out, ks, &c->num, len, c->iv); break;
    // OFB XORs a keystream that does not depend on the data, so one function serves both
    // directions.
    case Kind::Ofb: F::ofb_e(in, out, ks, &c->num, len, c->iv); break;
    }
    return 0;
}

enum class AesKind { Ecb, Cbc, Cfb, Ofb, Ctr };

template <AesKind K>
int aes_init(SCRT_CIPHER_CTX *c, const uint8_t *key, const uint8_t *iv, int enc) {
    if (K != AesKind::Ecb) take_iv(c, iv);
    // CFB, OFB and CTR track a byte offset in num, which restarts at 0; ECB and CBC do not use it.
    if (K != AesKind::Ecb && K != AesKind::Cbc) c->num = 0;
    if (!key) return 0;
    int bits = 8 * c->cipher->key_len;
    // Only ECB and CBC run the AES block function backwards when decrypting. CFB, OFB and CTR
    // always encrypt the feedback or counter block, so they need the encryption schedule in both
    // directions.
    bool dec_schedule = !enc && (K == AesKind::Ecb || K == AesKind::Cbc);
    return dec_schedule ? S_AES_SET_Decrypt_Key(key, bits, &c->ks.aes) : S_AES_SET_Encrypt_Key(key, bits, &c->ks.aes);
}

template <AesKind K>
int aes_do(SCRT_CIPHER_CTX *c, uint8_t *out, const uint8_t *in, uint32_t len) {
    const S_AES_KEY *ks = &c->ks.aes;
    switch (K) {
    case AesKind::Ecb:
        // Only whole 16-byte blocks are processed, and bytes past the last whole block are not
        // written. Update passes whole multiples of 16 for these descriptors.
        for (uint32_t i = 0; i + 16 <= len; i += 16)
            c->encrypt ? S_AES_ECB_Encrypt(in + i, out + i, ks) : S_AES_ECB_Decrypt(in + i, out + i, ks);
        break;
    case AesKind::Cbc: (c->encrypt ? S_AES_CBC_Encrypt : S_AES_CBC_Decrypt)(in, out, len, ks, c->iv); break;
    case AesKind::Cfb:
        (c->encrypt ? S_AES_CFB128_Encrypt : S_AES_CFB128_Decrypt)(in, out, len, ks, c->iv, &c->num);
        break;
    case AesKind::Ofb: S_AES_OFB128_Encrypt(in, out, len, ks, c->iv, &c->num); break;
    // CTR keeps its keystream block in c->buf. With block size 1, update never buffers input
    // there, so the two uses do not meet.
    case AesKind::Ctr: S_AES_CTR128_Encrypt(in, out, len, ks, c->iv, c->buf, &c->num); break;
    }
    return 0;
}

int rc4_init(SCRT_CIPHER_CTX *c, const uint8_t *key, const uint8_t *iv, int) {
    take_iv(c, iv);  // plays no part
    // The key length comes from the descriptor: 16 bytes, or 5 for the 40-bit variant.
    if (key) S_RC4_KeySchedule(&c->ks.rc4, key, uint32_t(c->cipher->key_len));
    return 0;
}

int rc4_do(SCRT_CIPHER_CTX *c, uint8_t *out, const uint8_t *in, uint32_t len) {
    // Encryption and decryption are the same keystream XOR, so the direction flag is not read.
    S_RC4_Encrypt(in, out, &c->ks.rc4, len);
    return 0;
}

template <class KS>
constexpr int32_t ctx_size() {
    // Counts the context bytes from its start through the end of the chosen schedule member. For
    // example, the DES descriptors stop after the DES schedule.
    return int32_t(offsetof(SCRT_CIPHER_CTX, ks) + sizeof(KS));
}

// Descriptor fields in order: id, block size, key bytes, IV bytes, init, cipher call, a null slot,
// context size.
#define FAM_DESC(VAR, NID, BS, KEY, IV, F, K) \
    const SCRT_CIPHER VAR = {NID, BS, KEY, IV, fam_init<F, K>, fam_do<F, K>, nullptr, ctx_size<F::KS>()};
#define AES_DESC(VAR, NID, BS, KEY, IV, K) \
    const SCRT_CIPHER VAR = {NID, BS, KEY, IV, aes_init<K>, aes_do<K>, nullptr, ctx_size<S_AES_KEY>()};

// CFB and OFB descriptors declare block size 1. Update then never buffers and the finals return
// with no output, so these modes add no padding.
FAM_DESC(kDesEcb, CSP_DES_ECB, 8, 8, 0, DesFam, Kind::Ecb)
FAM_DESC(kDesCbc, CSP_DES_CBC, 8, 8, 8, DesFam, Kind::Cbc)
FAM_DESC(kDesCfb, CSP_DES_CFB, 1, 8, 8, DesFam, Kind::Cfb)
FAM_DESC(kDesOfb, CSP_DES_OFB, 1, 8, 8, DesFam, Kind::Ofb)
FAM_DESC(kT2Ecb, CSP_T2DES_ECB, 8, 16, 0, T2Fam, Kind::Ecb)
FAM_DESC(kT2Cbc, CSP_T2DES_CBC, 8, 16, 8, T2Fam, Kind::Cbc)
FAM_DESC(kT2Cfb, CSP_T2DES_CFB, 1, 16, 8, T2Fam, Kind::Cfb)
FAM_DESC(kT2Ofb, CSP_T2DES_OFB, 1, 16, 8, T2Fam, Kind::Ofb)
FAM_DESC(kT3Ecb, CSP_T3DES_ECB, 8, 24, 0, T3Fam, Kind::Ecb)
FAM_DESC(kT3Cbc, CSP_T3DES_CBC, 8, 24, 8, T3Fam, Kind::Cbc)
FAM_DESC(kT3Cfb, CSP_T3DES_CFB, 1, 24, 8, T3Fam, Kind::Cfb)
FAM_DESC(kT3Ofb, CSP_T3DES_OFB, 1, 24, 8, T3Fam, Kind::Ofb)
FAM_DESC(kIdeaEcb, CSP_IDEA_ECB, 8, 16, 0, IdeaFam, Kind::Ecb)
FAM_DESC(kIdeaCbc, CSP_IDEA_CBC, 8, 16, 8, IdeaFam, Kind::Cbc)
FAM_DESC(kIdeaCfb, CSP_IDEA_CFB, 1, 16, 8, IdeaFam, Kind::Cfb)
FAM_DESC(kIdeaOfb, CSP_IDEA_OFB, 1, 16, 8, IdeaFam, Kind::Ofb)
FAM_DESC(kRc5Ecb, CSP_RC5_ECB, 8, 16, 0, Rc5Fam, Kind::Ecb)
FAM_DESC(kRc5Cbc, CSP_RC5_CBC, 8, 16, 8, Rc5Fam, Kind::Cbc)
FAM_DESC(kRc5Cfb, CSP_RC5_CFB, 1, 16, 8, Rc5Fam, Kind::Cfb)
FAM_DESC(kRc5Ofb, CSP_RC5_OFB, 1, 16, 8, Rc5Fam, Kind::Ofb)
FAM_DESC(kRc2Ecb, CSP_RC2_ECB, 8, 8, 0, Rc2Fam, Kind::Ecb)
FAM_DESC(kRc2_40Cbc, CSP_RC2_40_CBC, 8, 5, 8, Rc2Fam, Kind::Cbc)
FAM_DESC(kRc2_64Cbc, CSP_RC2_64_CBC, 8, 8, 8, Rc2Fam, Kind::Cbc)
FAM_DESC(kRc2_128Cbc, CSP_RC2_128_CBC, 8, 16, 8, Rc2Fam, Kind::Cbc)
FAM_DESC(kRc2Cfb, CSP_RC2_CFB, 1, 16, 8, Rc2Fam, Kind::Cfb)
FAM_DESC(kRc2Ofb, CSP_RC2_OFB, 1, 8, 8, Rc2Fam, Kind::Ofb)
const SCRT_CIPHER kRc4 = {CSP_RC4_128, 1, 16, 0, rc4_init, rc4_do, nullptr, ctx_size<S_RC4_KEY>()};
// Differs from the 128-bit descriptor only in the 5-byte key passed to the RC4 schedule.
const SCRT_CIPHER kRc4_40 = {CSP_RC4_40, 1, 5, 0, rc4_init, rc4_do, nullptr, ctx_size<S_RC4_KEY>()};
// SEED uses 16-byte blocks and IVs, so its ECB and CBC modes pad to 16 bytes.
FAM_DESC(kSeedEcb, CSP_SEED_ECB, 16, 16, 0, SeedFam, Kind::Ecb)
FAM_DESC(kSeedCbc, CSP_SEED_CBC, 16, 16, 16, SeedFam, Kind::Cbc)
FAM_DESC(kSeedCfb, CSP_SEED_CFB, 1, 16, 16, SeedFam, Kind::Cfb)
FAM_DESC(kSeedOfb, CSP_SEED_OFB, 1, 16, 16, SeedFam, Kind::Ofb)
AES_DESC(kAes128Ecb, CSP_AES_128_ECB, 16, 16, 0, AesKind::Ecb)
AES_DESC(kAes192Ecb, CSP_AES_192_ECB, 16, 24, 0, AesKind::Ecb)
AES_DESC(kAes256Ecb, CSP_AES_256_ECB, 16, 32, 0, AesKind::Ecb)
AES_DESC(kAes128Cbc, CSP_AES_128_CBC, 16, 16, 16, AesKind::Cbc)
AES_DESC(kAes192Cbc, CSP_AES_192_CBC, 16, 24, 16, AesKind::Cbc)
AES_DESC(kAes256Cbc, CSP_AES_256_CBC, 16, 32, 16, AesKind::Cbc)
AES_DESC(kAes128Cfb, CSP_AES_128_CFB, 1, 16, 16, AesKind::Cfb)
AES_DESC(kAes192Cfb, CSP_AES_192_CFB, 1, 24, 16, AesKind::Cfb)
AES_DESC(kAes256Cfb, CSP_AES_256_CFB, 1, 32, 16, AesKind::Cfb)
AES_DESC(kAes128Ofb, CSP_AES_128_OFB, 1, 16, 16, AesKind::Ofb)
AES_DESC(kAes192Ofb, CSP_AES_192_OFB, 1, 24, 16, AesKind::Ofb)
AES_DESC(kAes256Ofb, CSP_AES_256_OFB, 1, 32, 16, AesKind::Ofb)
AES_DESC(kAes128Ctr, CSP_AES_128_CTR, 1, 16, 16, AesKind::Ctr)
AES_DESC(kAes192Ctr, CSP_AES_192_CTR, 1, 24, 16, AesKind::Ctr)
AES_DESC(kAes256Ctr, CSP_AES_256_CTR, 1, 32, 16, AesKind::Ctr)

int init(SCRT_CIPHER_CTX *c, const SCRT_CIPHER *cipher, const uint8_t *key, const uint8_t *iv, int enc) {
    c->cipher = cipher;
    c->encrypt = enc;  // set first: the AES schedule depends on the direction
    cipher->init(c, key, iv, enc);
    c->encrypt = enc;
    // Dropping buf_len discards any partial or held-back block from an earlier stream on this
    // context.
    c->buf_len = 0;
    return 0;
}

// Size of the padded output for n input bytes, or -1 when it does not fit an int.
int64_t padded_size(int64_t n, int64_t bs) {
    // Block ciphers always add 1 to bs bytes: with bs = 16, n = 15 gives 16 and n = 16 gives 32.
    // int64 keeps n + bs from overflowing near INT32_MAX.
    int64_t s = bs == 1 ? n : bs * ((n + bs) / bs);
    return s > INT32_MAX ? -1 : s;
}

}  // namespace

extern "C" {

// Each accessor returns the address of a static constant descriptor that callers share and never
// free.
const SCRT_CIPHER *SCRT_des_ecb(void) { return &kDesEcb; }
const SCRT_CIPHER *SCRT_des_cbc(void) { return &kDesCbc; }
const SCRT_CIPHER *SCRT_des_cfb(void) { return &kDesCfb; }
const SCRT_CIPHER *SCRT_des_ofb(void) { return &kDesOfb; }
const SCRT_CIPHER *SCRT_t2des_ecb(void) { return &kT2Ecb; }
const SCRT_CIPHER *SCRT_t2des_cbc(void) { return &kT2Cbc; }
const SCRT_CIPHER *SCRT_t2des_cfb(void) { return &kT2Cfb; }
const SCRT_CIPHER *SCRT_t2des_ofb(void) { return &kT2Ofb; }
const SCRT_CIPHER *SCRT_t3des_ecb(void) { return &kT3Ecb; }
const SCRT_CIPHER *SCRT_t3des_cbc(void) { return &kT3Cbc; }
const SCRT_CIPHER *SCRT_t3des_cfb(void) { return &kT3Cfb; }
const SCRT_CIPHER *SCRT_t3des_ofb(void) { return &kT3Ofb; }
const SCRT_CIPHER *SCRT_idea_ecb(void) { return &kIdeaEcb; }
const SCRT_CIPHER *SCRT_idea_cbc(void) { return &kIdeaCbc; }
const SCRT_CIPHER *SCRT_idea_cfb(void) { return &kIdeaCfb; }
const SCRT_CIPHER *SCRT_idea_ofb(void) { return &kIdeaOfb; }
const SCRT_CIPHER *SCRT_rc5_ecb(void) { return &kRc5Ecb; }
const SCRT_CIPHER *SCRT_rc5_cbc(void) { return &kRc5Cbc; }
const SCRT_CIPHER *SCRT_rc5_cfb(void) { return &kRc5Cfb; }
const SCRT_CIPHER *SCRT_rc5_ofb(void) { return &kRc5Ofb; }
const SCRT_CIPHER *SCRT_rc2_ecb(void) { return &kRc2Ecb; }
const SCRT_CIPHER *SCRT_rc2_40_cbc(void) { return &kRc2_40Cbc; }
const SCRT_CIPHER *SCRT_rc2_64_cbc(void) { return &kRc2_64Cbc; }
const SCRT_CIPHER *SCRT_rc2_128_cbc(void) { return &kRc2_128Cbc; }
const SCRT_CIPHER *SCRT_rc2_cfb(void) { return &kRc2Cfb; }
const SCRT_CIPHER *SCRT_rc2_ofb(void) { return &kRc2Ofb; }
const SCRT_CIPHER *SCRT_rc4(void) { return &kRc4; }
const SCRT_CIPHER *SCRT_rc4_40(void) { return &kRc4_40; }
const SCRT_CIPHER *SCRT_seed_ecb(void) { return &kSeedEcb; }
const SCRT_CIPHER *SCRT_seed_cbc(void) { return &kSeedCbc; }
const SCRT_CIPHER *SCRT_seed_cfb(void) { return &kSeedCfb; }
const SCRT_CIPHER *SCRT_seed_ofb(void) { return &kSeedOfb; }
const SCRT_CIPHER *SCRT_aes_128_ecb(void) { return &kAes128Ecb; }
const SCRT_CIPHER *SCRT_aes_192_ecb(void) { return &kAes192Ecb; }
const SCRT_CIPHER *SCRT_aes_256_ecb(void) { return &kAes256Ecb; }
const SCRT_CIPHER *SCRT_aes_128_cbc(void) { return &kAes128Cbc; }
const SCRT_CIPHER *SCRT_aes_192_cbc(void) { return &kAes192Cbc; }
const SCRT_CIPHER *SCRT_aes_256_cbc(void) { return &kAes256Cbc; }
const SCRT_CIPHER *SCRT_aes_128_cfb(void) { return &kAes128Cfb; }
const SCRT_CIPHER *SCRT_aes_192_cfb(void) { return &kAes192Cfb; }
const SCRT_CIPHER *SCRT_aes_256_cfb(void) { return &kAes256Cfb; }
const SCRT_CIPHER *SCRT_aes_128_ofb(void) { return &kAes128Ofb; }
const SCRT_CIPHER *SCRT_aes_192_ofb(void) { return &kAes192Ofb; }
const SCRT_CIPHER *SCRT_aes_256_ofb(void) { return &kAes256Ofb; }
const SCRT_CIPHER *SCRT_aes_128_ctr(void) { return &kAes128Ctr; }
const SCRT_CIPHER *SCRT_aes_192_ctr(void) { return &kAes192Ctr; }
const SCRT_CIPHER *SCRT_aes_256_ctr(void) { return &kAes256Ctr; }

// Also clears the cipher pointer, so the Block_ calls report their init errors until an Init sets
// a cipher.
void SCRT_CIPHER_CTX_init(SCRT_CIPHER_CTX *ctx) { csp::secure_zero(ctx, sizeof *ctx); }

int SCRT_EncryptInit(SCRT_CIPHER_CTX *ctx, const SCRT_CIPHER *cipher, const uint8_t *key, const uint8_t *iv) {
    // Only the cipher is checked; ctx must point to a context.
    if (!cipher) return code(kErrEncInitNull);
    return init(ctx, cipher, key, iv, 1);
}

int SCRT_DecryptInit(SCRT_CIPHER_CTX *ctx, const SCRT_CIPHER *cipher, const uint8_t *key, const uint8_t *iv) {
    if (!cipher) return code(kErrDecInitNull);
    return init(ctx, cipher, key, iv, 0);
}

int SCRT_EncryptUpdate(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl, const uint8_t *in, int inl) {
    *outl = 0;
    // block_size is read before any check, so an Init must have set the cipher.
    int bs = ctx->cipher->block_size;
    int n = ctx->buf_len;
    if (inl < 0) return CSP_ERR_ENCRYPT_EMPTY;
    // Zero input is refused unless exactly one full block is buffered. DecryptFinal relies on that
    // case to decrypt its held-back block.
    if (inl == 0 && n != bs) return CSP_ERR_ENCRYPT_EMPTY;
    if (n > 0) {
        // Input too short to complete the buffered block is appended, and the call returns
        // kErrEncKept even though nothing failed.
        if (n + inl < bs) {
            std::memcpy(ctx->buf + n, in, size_t(inl));
            ctx->buf_len = n + inl;
            return code(kErrEncKept);
        }
        // fill is 0 when the buffer is already full, and the block is processed as it is. For
        // example, with bs = 8, n = 5 and inl = 10, fill is 3, one block goes out and 7 bytes
        // remain.
        int fill = bs - n;
        if (fill) std::memcpy(ctx->buf + n, in, size_t(fill));
        ctx->cipher->do_cipher(ctx, out, ctx->buf, uint32_t(bs));
        out += bs;
        *outl += bs;
        in += fill;
        inl -= fill;
    }
    // With bs = 1, r is always 0, so stream modes never buffer.
    int r = inl % bs;
    int whole = inl - r;
    if (whole > 0) {
        // Whole blocks go straight from in to out without passing through the buffer.
        ctx->cipher->do_cipher(ctx, out, in, uint32_t(whole));
        *outl += whole;
    }
    if (r) std::memcpy(ctx->buf, in + whole, size_t(r));
    // buf_len always leaves this path between 0 and bs - 1.
    ctx->buf_len = r;
    return 0;
}

int SCRT_EncryptFinal(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl) {
    *outl = 0;
    int bs = ctx->cipher->block_size;
    // Stream modes have nothing pending and no padding.
    if (bs == 1) return 0;
    int n = ctx->buf_len;
    // PKCS#5 padding: each pad byte holds the pad length. With n = 5 and bs = 8 it adds three 0x03
    // bytes; with n = 0 it adds a whole block of 0x08. One block is always emitted.
    std::memset(ctx->buf + n, bs - n, size_t(bs - n));
    ctx->cipher->do_cipher(ctx, out, ctx->buf, uint32_t(bs));
    ctx->buf_len = 0;
    *outl = bs;
    return 0;
}

int SCRT_EncryptFinal_MAC(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl) {
    *outl = 0;
    int bs = ctx->cipher->block_size;
    if (bs == 1) return 0;
    int n = ctx->buf_len;
    // Zero padding: when n = 0, a whole zero block is still encrypted and emitted.
    std::memset(ctx->buf + n, 0, size_t(bs - n));
    ctx->cipher->do_cipher(ctx, out, ctx->buf, uint32_t(bs));
    ctx->buf_len = 0;
    *outl = bs;
    return 0;
}

int SCRT_DecryptUpdate(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl, const uint8_t *in, int inl) {
    *outl = 0;
    // Empty or negative input is refused.
    if (inl <= 0) return code(kErrDecEmpty);
    int bs = ctx->cipher->block_size;
    // When the input ends on a block boundary, the last block is held back. Otherwise trailing
    // bytes stay buffered until later input completes them.
    if (bs > 1 && (inl + ctx->buf_len) % bs == 0) {
        // Hold back the last whole block for the padding check of the final.
        if (inl >= bs) {
            // The pass bytes go through EncryptUpdate, which decrypts because encrypt is 0. For
            // example, with bs = 8, buf_len = 3 and inl = 13, the 5 pass bytes complete the
            // buffered block and the last 8 are held. With pass 0 and a block already held, the
            // zero-length call decrypts the held block.
            int pass = inl - bs;
            if (pass > 0 || ctx->buf_len == bs) {
                int rc = SCRT_EncryptUpdate(ctx, out, outl, in, pass);
                if (rc != 0) return rc;
            }
            // The new last block replaces the buffer contents and becomes the held block.
            std::memcpy(ctx->buf, in + pass, size_t(bs));
            ctx->buf_len = bs;
            return 0;
        }
        // Here inl is less than bs and exactly completes the buffered block. That block is kept
        // undecrypted, and the call returns the nonzero kErrDecKept.
        std::memcpy(ctx->buf + ctx->buf_len, in, size_t(inl));
        ctx->buf_len = bs;
        return code(kErrDecKept);
    }
    int rc = SCRT_EncryptUpdate(ctx, out, outl, in, inl);
    // Buffering a partial block is not reported as an error while decrypting.
    return rc == code(kErrEncKept) ? 0 : rc;
}

int SCRT_DecryptFinal(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl) {
    *outl = 0;
    int bs = ctx->cipher->block_size;
    if (bs == 1) return 0;
    // Final requires a held-back block, since that block carries the padding.
    if (ctx->buf_len != bs) return code(kErrFinalNoBlock);
    int n = 0;
    SCRT_EncryptUpdate(ctx, ctx->buf, &n, nullptr, 0);  // the held block, in place
    if (n < bs) return code(kErrFinalShort);
    // Padding check in constant time over the whole block.
    uint32_t p = ctx->buf[bs - 1];
    // p - 1 wraps to set the top bit when p is 0, and bs - p does so when p exceeds bs. For
    // example, p = 9 with bs = 8 gives 0xffffffff, so bad_value is 1.
    uint32_t bad_value = ((p - 1) >> 31) | ((uint32_t(bs) - p) >> 31);  // p == 0 or p > bs
    uint32_t diff = 0;
    for (int i = 0; i < bs; i++) {
        // in_pad is 1 when bs - 1 - i is below p. With bs = 8 and p = 3, only bytes 5, 6 and 7 are
        // compared with 3.
        uint32_t in_pad = (uint32_t(bs - 1 - i) - p) >> 31;  // i >= bs - p
        diff |= in_pad & ((ctx->buf[i] ^ p) != 0 ? 1u : 0u);
    }
    // Both flags are computed over the whole block before either return, so the loop's timing does
    // not depend on where a mismatch lies.
    if (bad_value) return code(kErrPadValue);
    if (diff) return code(kErrPadBytes);
    // keep ranges from 0 to bs - 1, and a block that is all padding yields no output.
    int keep = bs - int(p);
    std::memcpy(out, ctx->buf, size_t(keep));
    *outl = keep;
    return 0;
}

int SCRT_Block_Encrypt(SCRT_CIPHER_CTX *ctx, const uint8_t *in, int inl, const uint8_t *key, const uint8_t *iv,
                       uint8_t *out, int *outl) {
    // Reuses the cipher set by an earlier Init; the key and iv run init again, and a null key
    // keeps the existing schedule.
    if (!ctx->cipher) return code(kErrBlkEncInit);
    if (inl < 0) return CSP_ERR_ENCRYPT_EMPTY;
    int bs = ctx->cipher->block_size;
    // For bs > 1, update writes inl - r bytes and final writes bs, which sum to this padded size;
    // for bs = 1 the total is inl.
    int64_t size = padded_size(inl, bs);
    if (size < 0) return CSP_ERR_ENCRYPT_NOMEM;
    // Output is staged in scratch buffers and copied afterwards, so out is written only after both
    // steps succeed.
    csp::Scratch body{size_t(size)}, last{size_t(bs)};
    if (!body.p || !last.p) return CSP_ERR_ENCRYPT_NOMEM;
    if (SCRT_EncryptInit(ctx, ctx->cipher, key, iv) != 0) return code(kErrBlkEncInit);
    int n1 = 0, n2 = 0;
    int rc = SCRT_EncryptUpdate(ctx, body.p, &n1, in, inl);
    if (rc != 0) return rc;
    if (SCRT_EncryptFinal(ctx, last.p, &n2) != 0) return code(kErrBlkEncFinal);
    // out must have room for n1 + n2 bytes, which is the padded size.
    std::memcpy(out, body.p, size_t(n1));
    std::memcpy(out + n1, last.p, size_t(n2));
    *outl = n1 + n2;
    return 0;
}

int SCRT_Block_Decrypt(SCRT_CIPHER_CTX *ctx, const uint8_t *in, int inl, const uint8_t *key, const uint8_t *iv,
                       uint8_t *out, int *outl) {
    if (!ctx->cipher) return code(kErrBlkDecInit);
    if (inl < 0) return CSP_ERR_DECRYPT_EMPTY;
    int bs = ctx->cipher->block_size;
    // Decryption yields at most inl bytes, so the padded size is enough room for body.
    int64_t size = padded_size(inl, bs);
    if (size < 0) return CSP_ERR_DECRYPT_NOMEM;
    csp::Scratch body{size_t(size)}, last{size_t(bs)};
    if (!body.p || !last.p) return CSP_ERR_DECRYPT_NOMEM;
    if (SCRT_DecryptInit(ctx, ctx->cipher, key, iv) != 0) return code(kErrBlkDecInit);
    int n1 = 0, n2 = 0;
    // Any update failure is reported as DECRYPT_EMPTY, and any final failure, including bad
    // padding, as DECRYPT_DATA.
    if (SCRT_DecryptUpdate(ctx, body.p, &n1, in, inl) != 0) return CSP_ERR_DECRYPT_EMPTY;
    if (SCRT_DecryptFinal(ctx, last.p, &n2) != 0) return CSP_ERR_DECRYPT_DATA;
    std::memcpy(out, body.p, size_t(n1));
    std::memcpy(out + n1, last.p, size_t(n2));
    *outl = n1 + n2;
    return 0;
}

}  // extern "C"
