// Differential tests against independent implementations: the openssl
// command (with its legacy provider for DES, RC2, RC4 and SEED), libgcrypt
// for IDEA, libtomcrypt for RC5 and librhash for HAS-160. Every mode each
// reference offers, random lengths 0-100, byte-equal output both ways.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <rhash.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "csp.h"
#include "csp_ref_tomcrypt.h"
#include "csp_test_util.h"

using namespace csptest;

namespace {

// Cfb1 and Cfb8 are used only by AES, and Stream only by RC4.
enum class Mode { Ecb, Cbc, Cfb, Ofb, Ctr, Cfb1, Cfb8, Stream };

// Our cipher under one key and IV, over a whole buffer.
using CipherFn = std::function<Bytes(const Bytes &key, const Bytes &iv, const Bytes &in, bool enc)>;

// Holds one cipher family's key setup and its eight mode primitives, so family_fn can pick a
// primitive by mode and direction. CFB and OFB take an extra position counter, which is passed in
// fresh each time.
template <class KS>
struct Family {
    std::function<void(KS *, const Bytes &)> setup;
    void (*ecb_e)(const uint8_t *, uint8_t *, const KS *, uint32_t);
    void (*ecb_d)(const uint8_t *, uint8_t *, const KS *, uint32_t);
    void (*cbc_e)(const uint8_t *, uint8_t *, const KS *, uint32_t, uint8_t *);
    void (*cbc_d)(const uint8_t *, uint8_t *, const KS *, uint32_t, uint8_t *);
    void (*cfb_e)(const uint8_t *, uint8_t *, const KS *, uint32_t *, uint32_t, uint8_t *);
    void (*cfb_d)(const uint8_t *, uint8_t *, const KS *, uint32_t *, uint32_t, uint8_t *);
    void (*ofb_e)(const uint8_t *, uint8_t *, const KS *, uint32_t *, uint32_t, uint8_t *);
    void (*ofb_d)(const uint8_t *, uint8_t *, const KS *, uint32_t *, uint32_t, uint8_t *);
};

// Each call builds a new key schedule and works on a copy of the IV with the position counter at
// 0. Repeated calls therefore start from the same state, and the caller's IV is never touched. Any
// mode other than Ecb, Cbc or Cfb goes to the OFB branch.
template <class KS>
CipherFn family_fn(Family<KS> f, Mode m) {
    return [f, m](const Bytes &key, const Bytes &iv0, const Bytes &in, bool enc) {
        KS ks;
        f.setup(&ks, key);
        // The output is the same size as the input because these primitives never pad. Block modes
        // must therefore receive input that is already padded.
        Bytes iv = iv0, out(in.size());
        uint32_t num = 0, n = uint32_t(in.size());
        switch (m) {
        case Mode::Ecb: (enc ? f.ecb_e : f.ecb_d)(in.data(), out.data(), &ks, n); break;
        case Mode::Cbc: (enc ? f.cbc_e : f.cbc_d)(in.data(), out.data(), &ks, n, iv.data()); break;
        case Mode::Cfb: (enc ? f.cfb_e : f.cfb_d)(in.data(), out.data(), &ks, &num, n, iv.data()); break;
        default: (enc ? f.ofb_e : f.ofb_d)(in.data(), out.data(), &ks, &num, n, iv.data()); break;
        }
        return out;
    };
}

// Pastes the prefix onto the eight primitive names, in the field order of Family.
#define FAMILY(PFX, KS, SETUP)                                                                                  \
    Family<KS> {                                                                                                \
        SETUP, PFX##_ECB_Encrypt, PFX##_ECB_Decrypt, PFX##_CBC_Encrypt, PFX##_CBC_Decrypt, PFX##_CFB_Encrypt, \
            PFX##_CFB_Decrypt, PFX##_OFB_Encrypt, PFX##_OFB_Decrypt                                           \
    }

auto des_fam() {
    return FAMILY(S_DES, S_DES_KEY_SCHEDULE, [](S_DES_KEY_SCHEDULE *k, const Bytes &key) { S_DES_KeySchedule(k, key.data()); });
}
auto t2_fam() {
    return FAMILY(S_T2DES, S_T2DES_KEY_SCHEDULE,
                  [](S_T2DES_KEY_SCHEDULE *k, const Bytes &key) { S_T2DES_KeySchedule(k, key.data()); });
}
auto t3_fam() {
    return FAMILY(S_T3DES, S_T3DES_KEY_SCHEDULE,
                  [](S_T3DES_KEY_SCHEDULE *k, const Bytes &key) { S_T3DES_KeySchedule(k, key.data()); });
}
// RC2's effective key bits are set apart from the key length. The cases use 40, 64 and 128.
auto rc2_fam(int bits) {
    return FAMILY(S_RC2, S_RC2_KEY_SCHEDULE, [bits](S_RC2_KEY_SCHEDULE *k, const Bytes &key) {
        S_RC2_KeySchedule(k, key.data(), uint32_t(key.size()), bits);
    });
}
auto seed_fam() {
    return FAMILY(S_SEED, S_SEED_KEY_SCHEDULE, [](S_SEED_KEY_SCHEDULE *k, const Bytes &key) { S_SEED_KeySchedule(k, key.data()); });
}
auto idea_fam() {
    return FAMILY(S_IDEA, S_IDEA_KEY_SCHEDULE, [](S_IDEA_KEY_SCHEDULE *k, const Bytes &key) { S_IDEA_KeySchedule(k, key.data()); });
}
auto rc5_fam() {
    return FAMILY(S_RC5, S_RC5_KEY_SCHEDULE, [](S_RC5_KEY_SCHEDULE *k, const Bytes &key) {
        // RC5 runs with 12 rounds and uses the whole key as given.
        S_RC5_KeySchedule(k, key.data(), uint32_t(key.size()), 12);
    });
}

// Only ECB and CBC decryption need the AES decryption schedule. CFB, OFB, CTR, CFB1 and CFB8 only
// ever run the block cipher forward, so they use the encryption schedule in both directions.
CipherFn aes_fn(Mode m) {
    return [m](const Bytes &key, const Bytes &iv0, const Bytes &in, bool enc) {
        S_AES_KEY ks;
        // The key size in bytes gives the AES bit size, e.g. 24 bytes → 192.
        int bits = int(key.size() * 8);
        if (!enc && (m == Mode::Ecb || m == Mode::Cbc)) S_AES_SET_Decrypt_Key(key.data(), bits, &ks);
        else S_AES_SET_Encrypt_Key(key.data(), bits, &ks);
        Bytes iv = iv0, out(in.size());
        // The CTR keystream block starts zeroed, with the position counter at 0, so each call
        // starts a fresh stream.
        uint8_t ecount[16] = {};
        uint32_t num = 0, n = uint32_t(in.size());
        switch (m) {
        case Mode::Ecb:
            // ECB is done one 16-byte block at a time, so `n` must be a multiple of 16. The PKCS
            // padding done by the caller guarantees this.
            for (uint32_t i = 0; i < n; i += 16)
                enc ? S_AES_ECB_Encrypt(&in[i], &out[i], &ks) : S_AES_ECB_Decrypt(&in[i], &out[i], &ks);
            break;
        case Mode::Cbc: (enc ? S_AES_CBC_Encrypt : S_AES_CBC_Decrypt)(in.data(), out.data(), n, &ks, iv.data()); break;
        case Mode::Cfb:
            (enc ? S_AES_CFB128_Encrypt : S_AES_CFB128_Decrypt)(in.data(), out.data(), n, &ks, iv.data(), &num);
            break;
        case Mode::Ofb:
            (enc ? S_AES_OFB128_Encrypt : S_AES_OFB128_Decrypt)(in.data(), out.data(), n, &ks, iv.data(), &num);
            break;
        case Mode::Ctr:
            (enc ? S_AES_CTR128_Encrypt : S_AES_CTR128_Decrypt)(in.data(), out.data(), n, &ks, iv.data(), ecount, &num);
            break;
        // The CFB1 primitive counts its length in bits, so a byte count of `n` becomes 8·n.
        case Mode::Cfb1: (enc ? S_AES_CFB1_Encrypt : S_AES_CFB1_Decrypt)(in.data(), out.data(), 8 * n, &ks, iv.data()); break;
        default: (enc ? S_AES_CFB8_Encrypt : S_AES_CFB8_Decrypt)(in.data(), out.data(), n, &ks, iv.data()); break;
        }
        return out;
    };
}

// RC4 ignores the IV and the direction, because one keystream XOR both encrypts and decrypts.
CipherFn rc4_fn() {
    return [](const Bytes &key, const Bytes &, const Bytes &in, bool) {
        S_RC4_KEY ks;
        S_RC4_KeySchedule(&ks, key.data(), uint32_t(key.size()));
        Bytes out(in.size());
        S_RC4_Encrypt(in.data(), out.data(), &ks, uint32_t(in.size()));
        return out;
    };
}

struct Case {
    std::string name;  // openssl's name, or the reference's
    // `block` sets the padding size for block modes. An `iv_len` of 0 means `-iv` is left out of
    // the command.
    size_t key_len, iv_len, block;
    Mode mode;
    CipherFn ours;
};

// Always adds between 1 and `bs` bytes, each holding the count added. For example, 5 bytes with bs
// 8 get three 0x03 bytes, 16 bytes get a whole extra block of 0x08, and 0 bytes become one full
// block.
Bytes pkcs_pad(const Bytes &in, size_t bs) {
    Bytes p = in;
    size_t n = bs - in.size() % bs;
    p.insert(p.end(), n, uint8_t(n));
    return p;
}

// Makes a scratch directory when built and deletes it when destroyed, so cleanup also happens when
// an ASSERT leaves the test early. The path stays empty if mkdtemp fails, and callers assert that
// it is not empty.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/csp_diff_XXXXXX";
        char *d = mkdtemp(tmpl);
        path_ = d ? d : "";
    }
    ~TempDir() {
        if (!path_.empty()) csptest::run("rm -rf '" + path_ + "'");
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// The edge lengths 0 and 100 are always included, plus four random lengths from 0 to 100
// inclusive.
std::vector<size_t> lengths(std::mt19937 &rng) {
    std::uniform_int_distribution<size_t> d(0, 100);
    return {0, 100, d(rng), d(rng), d(rng), d(rng)};
}

Bytes random_bytes(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng());
    return b;
}

bool is_block_mode(Mode m) { return m == Mode::Ecb || m == Mode::Cbc; }

}  // namespace

TEST(CspDifferential, CiphersAgainstOpensslEnc) {
    std::vector<Case> cases;
    // The ECB name is passed in separately because it does not always follow the base name plus
    // "-ecb", as "des-ede" shows. The IV length for CBC, CFB and OFB equals the block size.
    auto add4 = [&](const std::string &base, const char *ecb, size_t kl, size_t bs, auto fam) {
        cases.push_back({ecb, kl, 0, bs, Mode::Ecb, family_fn(fam, Mode::Ecb)});
        cases.push_back({base + "-cbc", kl, bs, bs, Mode::Cbc, family_fn(fam, Mode::Cbc)});
        cases.push_back({base + "-cfb", kl, bs, bs, Mode::Cfb, family_fn(fam, Mode::Cfb)});
        cases.push_back({base + "-ofb", kl, bs, bs, Mode::Ofb, family_fn(fam, Mode::Ofb)});
    };
    add4("des", "des-ecb", 8, 8, des_fam());
    add4("des-ede", "des-ede", 16, 8, t2_fam());
    add4("des-ede3", "des-ede3", 24, 8, t3_fam());
    add4("seed", "seed-ecb", 16, 16, seed_fam());
    add4("rc2", "rc2-ecb", 16, 8, rc2_fam(128));
    // The 40-bit and 64-bit RC2 variants are checked only in CBC mode, with key lengths 5 and 8.
    cases.push_back({"rc2-40-cbc", 5, 8, 8, Mode::Cbc, family_fn(rc2_fam(40), Mode::Cbc)});
    cases.push_back({"rc2-64-cbc", 8, 8, 8, Mode::Cbc, family_fn(rc2_fam(64), Mode::Cbc)});
    // For RC4 the block size is 1 and there is no IV, so no padding is done and no `-iv` is
    // passed.
    cases.push_back({"rc4", 16, 0, 1, Mode::Stream, rc4_fn()});
    cases.push_back({"rc4-40", 5, 0, 1, Mode::Stream, rc4_fn()});
    for (int bits : {128, 192, 256}) {
        std::string b = "aes-" + std::to_string(bits) + "-";
        size_t kl = size_t(bits / 8);
        cases.push_back({b + "ecb", kl, 0, 16, Mode::Ecb, aes_fn(Mode::Ecb)});
        cases.push_back({b + "cbc", kl, 16, 16, Mode::Cbc, aes_fn(Mode::Cbc)});
        cases.push_back({b + "cfb", kl, 16, 16, Mode::Cfb, aes_fn(Mode::Cfb)});
        cases.push_back({b + "ofb", kl, 16, 16, Mode::Ofb, aes_fn(Mode::Ofb)});
        cases.push_back({b + "ctr", kl, 16, 16, Mode::Ctr, aes_fn(Mode::Ctr)});
        cases.push_back({b + "cfb1", kl, 16, 16, Mode::Cfb1, aes_fn(Mode::Cfb1)});
        cases.push_back({b + "cfb8", kl, 16, 16, Mode::Cfb8, aes_fn(Mode::Cfb8)});
    }

    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const std::string in_path = tmp.path() + "/in", out_path = tmp.path() + "/out";
    // A fixed seed makes the keys, IVs, messages and random lengths the same on every run.
    std::mt19937 rng(2026);
    for (const auto &c : cases) {
        for (size_t len : lengths(rng)) {
            SCOPED_TRACE(testing::Message() << c.name << " length " << len);
            Bytes key = random_bytes(rng, c.key_len), iv = random_bytes(rng, c.iv_len), msg = random_bytes(rng, len);
            ASSERT_TRUE(write_file(in_path, msg));
            std::string cmd = "openssl enc -e -" + c.name + " -K " + to_hex(key) +
                              (c.iv_len ? " -iv " + to_hex(iv) : std::string()) +
                              " -provider legacy -provider default -in " + in_path + " -out " + out_path + " 2>&1";
            int rc = 0;
            std::string log = run(cmd, &rc);
            ASSERT_EQ(0, rc) << log;
            Bytes theirs = read_file(out_path);
            // Block modes: openssl pads (PKCS#5); the primitive gets the padded input.
            Bytes plain = is_block_mode(c.mode) ? pkcs_pad(msg, c.block) : msg;
            Bytes ours = c.ours(key, iv, plain, true);
            EXPECT_EQ(to_hex(theirs), to_hex(ours));
            // Decrypting openssl's output with our primitive must give back the padded input,
            // because the primitive does not strip padding.
            EXPECT_EQ(to_hex(plain), to_hex(c.ours(key, iv, theirs, false)));
        }
    }
}

// libgcrypt does no padding, so the test pads ECB and CBC input itself. Both sides then work on
// the same bytes with a 16-byte key and an 8-byte IV.
TEST(CspDifferential, IdeaAgainstLibgcrypt) {
    // Called with null, gcry_check_version initialises libgcrypt and returns its version string.
    ASSERT_NE(nullptr, gcry_check_version(nullptr));
    struct Row {
        Mode mode;
        int gmode;
    } rows[] = {{Mode::Ecb, GCRY_CIPHER_MODE_ECB},
                {Mode::Cbc, GCRY_CIPHER_MODE_CBC},
                {Mode::Cfb, GCRY_CIPHER_MODE_CFB},
                {Mode::Ofb, GCRY_CIPHER_MODE_OFB}};
    std::mt19937 rng(501);
    for (const auto &r : rows) {
        for (size_t len : lengths(rng)) {
            SCOPED_TRACE(testing::Message() << "mode " << int(r.mode) << " length " << len);
            Bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 8), msg = random_bytes(rng, len);
            Bytes plain = is_block_mode(r.mode) ? pkcs_pad(msg, 8) : msg;
            gcry_cipher_hd_t h;
            ASSERT_EQ(0u, gcry_cipher_open(&h, GCRY_CIPHER_IDEA, r.gmode, 0));
            ASSERT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
            // ECB takes no IV, so setting one is skipped for that mode.
            if (r.mode != Mode::Ecb) {
                ASSERT_EQ(0u, gcry_cipher_setiv(h, iv.data(), iv.size()));
            }
            Bytes theirs(plain.size());
            ASSERT_EQ(0u, gcry_cipher_encrypt(h, theirs.data(), theirs.size(), plain.data(), plain.size()));
            gcry_cipher_close(h);
            CipherFn ours = family_fn(idea_fam(), r.mode);
            EXPECT_EQ(to_hex(theirs), to_hex(ours(key, iv, plain, true)));
            EXPECT_EQ(to_hex(plain), to_hex(ours(key, iv, theirs, false)));
        }
    }
}

// Mirrors the IDEA test, but the reference is the libtomcrypt wrapper over the same padded input.
TEST(CspDifferential, Rc5AgainstLibtomcrypt) {
    std::mt19937 rng(601);
    struct Row {
        Mode mode;
        TomMode tom;
    } rows[] = {{Mode::Ecb, TomMode::Ecb}, {Mode::Cbc, TomMode::Cbc}, {Mode::Cfb, TomMode::Cfb}, {Mode::Ofb, TomMode::Ofb}};
    for (const auto &r : rows) {
        for (size_t len : lengths(rng)) {
            SCOPED_TRACE(testing::Message() << "mode " << int(r.mode) << " length " << len);
            Bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 8), msg = random_bytes(rng, len);
            Bytes plain = is_block_mode(r.mode) ? pkcs_pad(msg, 8) : msg;
            Bytes theirs(plain.size());
            ASSERT_TRUE(tomcrypt_rc5_encrypt(r.tom, key.data(), iv.data(), plain.data(), theirs.data(), plain.size()));
            CipherFn ours = family_fn(rc5_fam(), r.mode);
            EXPECT_EQ(to_hex(theirs), to_hex(ours(key, iv, plain, true)));
            EXPECT_EQ(to_hex(plain), to_hex(ours(key, iv, theirs, false)));
        }
    }
}

// Each digest is checked against `openssl dgst -r`, and each HMAC, with a random 1–100 byte key,
// against `openssl mac`, on the same random message.
TEST(CspDifferential, DigestsAndHmacAgainstOpenssl) {
    struct Row {
        const SCRT_MD *md;
        const char *name;
    } rows[] = {{SCRT_md5(), "md5"}, {SCRT_sha1(), "sha1"}, {SCRT_sha256(), "sha256"}, {SCRT_ripemd160(), "ripemd160"}};
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const std::string in_path = tmp.path() + "/in";
    std::mt19937 rng(105);
    std::uniform_int_distribution<size_t> keylen(1, 100);
    for (const auto &r : rows) {
        for (size_t len : lengths(rng)) {
            SCOPED_TRACE(testing::Message() << r.name << " length " << len);
            Bytes msg = random_bytes(rng, len), key = random_bytes(rng, keylen(rng));
            ASSERT_TRUE(write_file(in_path, msg));
            int rc = 0;
            std::string d = run(std::string("openssl dgst -") + r.name + " -r " + in_path, &rc);
            ASSERT_EQ(0, rc);
            SCRT_MD_CTX ctx;
            ctx.digest = r.md;
            uint8_t out[32];
            uint32_t n = 0;
            SCRT_Digest(&ctx, msg.data(), uint32_t(len), out, &n);
            // `-r` prints the hex digest followed by a space and the file name, so only the first
            // field is kept.
            EXPECT_EQ(d.substr(0, d.find(' ')), to_hex(out, n));

            std::string m = run(std::string("openssl mac -digest ") + r.name + " -macopt hexkey:" + to_hex(key) +
                                    " -in " + in_path + " HMAC",
                                &rc);
            ASSERT_EQ(0, rc);
            // openssl mac prints uppercase hex, while to_hex produces lowercase.
            for (auto &ch : m) ch = char(tolower(ch));
            SCRT_HMAC_CTX h;
            memset(&h, 0, sizeof h);
            S_HMAC_Init(&h, key.data(), uint32_t(key.size()), r.md);
            S_HMAC_Update(&h, msg.data(), uint32_t(len));
            S_HMAC_Final(&h, out, &n);
            // Only the first 2·n characters are compared, which drops the trailing newline.
            EXPECT_EQ(m.substr(0, 2 * n), to_hex(out, n));
        }
    }
}

// The lengths 55, 56, 63, 64 and 65 sit around the 64-byte block, where padding moves into a
// second block. Each HMAC-HAS160 result is checked against the HMAC construction built by hand
// over librhash.
TEST(CspDifferential, Has160AgainstLibrhash) {
    rhash_library_init();
    std::mt19937 rng(103);
    std::uniform_int_distribution<size_t> keylen(1, 100);
    auto ref = [](const Bytes &m) {
        Bytes out(20);
        EXPECT_EQ(0, rhash_msg(RHASH_HAS160, m.data(), m.size(), out.data()));
        return out;
    };
    for (size_t len : {0, 1, 55, 56, 63, 64, 65, 100, 1000}) {
        SCOPED_TRACE(len);
        Bytes msg = random_bytes(rng, len);
        uint8_t out[20];
        S_HAS160(out, msg.data(), uint32_t(len));
        EXPECT_EQ(to_hex(ref(msg)), to_hex(out, 20));
        // HMAC-HAS160 against the construction over the reference digest.
        Bytes key = random_bytes(rng, keylen(rng));
        // This is the standard HMAC key step: a key over 64 bytes is hashed, and the result is
        // zero-padded to 64. The MAC is then H((k⊕0x5c) ‖ H((k⊕0x36) ‖ msg)).
        Bytes k = key.size() > 64 ? ref(key) : key;
        k.resize(64, 0);
        Bytes inner(64), outer(64);
        for (int i = 0; i < 64; i++) {
            inner[size_t(i)] = k[size_t(i)] ^ 0x36;
            outer[size_t(i)] = k[size_t(i)] ^ 0x5c;
        }
        inner.insert(inner.end(), msg.begin(), msg.end());
        Bytes ih = ref(inner);
        outer.insert(outer.end(), ih.begin(), ih.end());
        SCRT_HMAC_CTX h;
        memset(&h, 0, sizeof h);
        S_HMAC_Init(&h, key.data(), uint32_t(key.size()), SCRT_has160());
        S_HMAC_Update(&h, msg.data(), uint32_t(len));
        uint32_t n;
        S_HMAC_Final(&h, out, &n);
        EXPECT_EQ(to_hex(ref(outer)), to_hex(out, n));
    }
}
