// Cipher descriptors and contexts: chunking of updates, the held-back block
// of decryption, padding and its errors, zero-padded MAC finals, and the
// padded one-shots compared with `openssl enc`.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>

#include "csp.h"
#include "csp_test_util.h"

using namespace csptest;

namespace {

struct Desc {
    const SCRT_CIPHER *(*get)();
    int id, bs, key, iv;
    size_t ks;  // bytes of the cipher's schedule
};

const Desc kDescs[] = {
    {SCRT_des_ecb, 201, 8, 8, 0, sizeof(S_DES_KEY_SCHEDULE)},        {SCRT_des_cbc, 202, 8, 8, 8, sizeof(S_DES_KEY_SCHEDULE)},
    {SCRT_des_cfb, 203, 1, 8, 8, sizeof(S_DES_KEY_SCHEDULE)},        {SCRT_des_ofb, 204, 1, 8, 8, sizeof(S_DES_KEY_SCHEDULE)},
    {SCRT_t2des_ecb, 301, 8, 16, 0, sizeof(S_T2DES_KEY_SCHEDULE)},   {SCRT_t2des_cbc, 302, 8, 16, 8, sizeof(S_T2DES_KEY_SCHEDULE)},
    {SCRT_t2des_cfb, 303, 1, 16, 8, sizeof(S_T2DES_KEY_SCHEDULE)},   {SCRT_t2des_ofb, 304, 1, 16, 8, sizeof(S_T2DES_KEY_SCHEDULE)},
    {SCRT_t3des_ecb, 401, 8, 24, 0, sizeof(S_T3DES_KEY_SCHEDULE)},   {SCRT_t3des_cbc, 402, 8, 24, 8, sizeof(S_T3DES_KEY_SCHEDULE)},
    {SCRT_t3des_cfb, 403, 1, 24, 8, sizeof(S_T3DES_KEY_SCHEDULE)},   {SCRT_t3des_ofb, 404, 1, 24, 8, sizeof(S_T3DES_KEY_SCHEDULE)},
    {SCRT_idea_ecb, 501, 8, 16, 0, sizeof(S_IDEA_KEY_SCHEDULE)},     {SCRT_idea_cbc, 502, 8, 16, 8, sizeof(S_IDEA_KEY_SCHEDULE)},
    {SCRT_idea_cfb, 503, 1, 16, 8, sizeof(S_IDEA_KEY_SCHEDULE)},     {SCRT_idea_ofb, 504, 1, 16, 8, sizeof(S_IDEA_KEY_SCHEDULE)},
    {SCRT_rc5_ecb, 601, 8, 16, 0, sizeof(S_RC5_KEY_SCHEDULE)},       {SCRT_rc5_cbc, 602, 8, 16, 8, sizeof(S_RC5_KEY_SCHEDULE)},
    {SCRT_rc5_cfb, 603, 1, 16, 8, sizeof(S_RC5_KEY_SCHEDULE)},       {SCRT_rc5_ofb, 604, 1, 16, 8, sizeof(S_RC5_KEY_SCHEDULE)},
    {SCRT_rc2_ecb, 631, 8, 8, 0, sizeof(S_RC2_KEY_SCHEDULE)},        {SCRT_rc2_40_cbc, 632, 8, 5, 8, sizeof(S_RC2_KEY_SCHEDULE)},
    {SCRT_rc2_64_cbc, 633, 8, 8, 8, sizeof(S_RC2_KEY_SCHEDULE)},     {SCRT_rc2_128_cbc, 634, 8, 16, 8, sizeof(S_RC2_KEY_SCHEDULE)},
    {SCRT_rc2_cfb, 635, 1, 16, 8, sizeof(S_RC2_KEY_SCHEDULE)},       {SCRT_rc2_ofb, 636, 1, 8, 8, sizeof(S_RC2_KEY_SCHEDULE)},
    {SCRT_rc4, 651, 1, 16, 0, sizeof(S_RC4_KEY)},                    {SCRT_rc4_40, 652, 1, 5, 0, sizeof(S_RC4_KEY)},
    {SCRT_seed_ecb, 701, 16, 16, 0, sizeof(S_SEED_KEY_SCHEDULE)},    {SCRT_seed_cbc, 702, 16, 16, 16, sizeof(S_SEED_KEY_SCHEDULE)},
    {SCRT_seed_cfb, 703, 1, 16, 16, sizeof(S_SEED_KEY_SCHEDULE)},    {SCRT_seed_ofb, 704, 1, 16, 16, sizeof(S_SEED_KEY_SCHEDULE)},
    {SCRT_aes_128_ecb, 1300, 16, 16, 0, sizeof(S_AES_KEY)},  {SCRT_aes_192_ecb, 1301, 16, 24, 0, sizeof(S_AES_KEY)},
    {SCRT_aes_256_ecb, 1302, 16, 32, 0, sizeof(S_AES_KEY)},  {SCRT_aes_128_cbc, 1303, 16, 16, 16, sizeof(S_AES_KEY)},
    {SCRT_aes_192_cbc, 1304, 16, 24, 16, sizeof(S_AES_KEY)}, {SCRT_aes_256_cbc, 1305, 16, 32, 16, sizeof(S_AES_KEY)},
    {SCRT_aes_128_cfb, 1306, 1, 16, 16, sizeof(S_AES_KEY)},  {SCRT_aes_192_cfb, 1307, 1, 24, 16, sizeof(S_AES_KEY)},
    {SCRT_aes_256_cfb, 1308, 1, 32, 16, sizeof(S_AES_KEY)},  {SCRT_aes_128_ofb, 1309, 1, 16, 16, sizeof(S_AES_KEY)},
    {SCRT_aes_192_ofb, 1310, 1, 24, 16, sizeof(S_AES_KEY)},  {SCRT_aes_256_ofb, 1311, 1, 32, 16, sizeof(S_AES_KEY)},
    {SCRT_aes_128_ctr, 1312, 1, 16, 16, sizeof(S_AES_KEY)},  {SCRT_aes_192_ctr, 1313, 1, 24, 16, sizeof(S_AES_KEY)},
    {SCRT_aes_256_ctr, 1314, 1, 32, 16, sizeof(S_AES_KEY)},
};

// Feeds `in` to the context in pieces of the sizes in `splits`, appends each piece's output after
// the last, then calls the matching Final and trims the buffer to the bytes produced. The sizes in
// `splits` must add up to `in.size()`. The 32 spare bytes cover up to two 16-byte blocks, the
// held-back block plus a padding block. Return codes are not looked at; only the byte counts shape
// the result.
Bytes update_all(SCRT_CIPHER_CTX *ctx, const Bytes &in, std::vector<int> splits, bool dec = false) {
    Bytes out(in.size() + 32);
    int total = 0, pos = 0;
    // The `pos` and `total` values move independently because decryption can emit fewer bytes than
    // it takes in, and padding can make encryption emit more.
    for (int n : splits) {
        int got = 0;
        dec ? SCRT_DecryptUpdate(ctx, out.data() + total, &got, in.data() + pos, n)
            : SCRT_EncryptUpdate(ctx, out.data() + total, &got, in.data() + pos, n);
        total += got;
        pos += n;
    }
    int got = 0;
    dec ? SCRT_DecryptFinal(ctx, out.data() + total, &got) : SCRT_EncryptFinal(ctx, out.data() + total, &got);
    out.resize(size_t(total + got));
    return out;
}

}  // namespace

// Checks every row of kDescs against the live descriptor. `ctx_size` must be exactly the offset of
// `ks` plus that cipher's schedule, and must fit inside SCRT_CIPHER_CTX, so the context's schedule
// area holds the largest schedule in the table.
TEST(CspContext, DescriptorTable) {
    // The table holds 47 rows, so adding a cipher to kDescs also means changing this count.
    ASSERT_EQ(47u, sizeof kDescs / sizeof kDescs[0]);
    for (const auto &d : kDescs) {
        // The nid is traced so that a failure names the cipher it belongs to.
        SCOPED_TRACE(d.id);
        const SCRT_CIPHER *c = d.get();
        EXPECT_EQ(d.id, c->nid);
        EXPECT_EQ(d.bs, c->block_size);
        EXPECT_EQ(d.key, c->key_len);
        EXPECT_EQ(d.iv, c->iv_len);
        EXPECT_EQ(nullptr, c->cleanup);
        EXPECT_EQ(offsetof(SCRT_CIPHER_CTX, ks) + d.ks, size_t(c->ctx_size));
        EXPECT_LE(size_t(c->ctx_size), sizeof(SCRT_CIPHER_CTX));
    }
}

// DES-CBC is fed 3+3+2 bytes, so nothing is output until the eighth byte completes a block. Final
// then adds a whole padding block because the input ended on a block boundary.
TEST(CspContext, UpdateChunking) {
    Bytes key = hex("0123456789abcdef"), iv = hex("1234567890abcdef"), msg = text("abcdefgh");
    SCRT_CIPHER_CTX ctx;
    SCRT_CIPHER_CTX_init(&ctx);
    ASSERT_EQ(0, SCRT_EncryptInit(&ctx, SCRT_des_cbc(), key.data(), iv.data()));
    uint8_t out[32];
    int n = -1;
    EXPECT_EQ(0, SCRT_EncryptUpdate(&ctx, out, &n, msg.data(), 3));
    EXPECT_EQ(0, n);
    // The test requires this nonzero code from the second partial update, and still expects no
    // output from it.
    EXPECT_EQ(int(0xf0222038), SCRT_EncryptUpdate(&ctx, out, &n, msg.data() + 3, 3));
    EXPECT_EQ(0, n);
    // 3+3+2 = 8 bytes complete one block, so exactly 8 bytes come out.
    EXPECT_EQ(0, SCRT_EncryptUpdate(&ctx, out, &n, msg.data() + 6, 2));
    EXPECT_EQ(8, n);
    EXPECT_EQ(0, SCRT_EncryptFinal(&ctx, out + 8, &n));
    EXPECT_EQ(8, n);
    // Same as the one-shot: 8 bytes give 16, the second block being the
    // encryption of eight bytes of value 8.
    SCRT_CIPHER_CTX one;
    // The one-shot takes its cipher from the context's `cipher` field, which is set by hand here
    // instead of through EncryptInit.
    SCRT_CIPHER_CTX_init(&one);
    one.cipher = SCRT_des_cbc();
    uint8_t ref[32];
    int rn = 0;
    ASSERT_EQ(0, SCRT_Block_Encrypt(&one, msg.data(), 8, key.data(), iv.data(), ref, &rn));
    EXPECT_EQ(16, rn);
    EXPECT_EQ(to_hex(ref, 16), to_hex(out, 16));
    // This rebuilds the padding block without the library's context code: DES-CBC over eight 0x08
    // bytes, chained from the first ciphertext block.
    S_DES_KEY_SCHEDULE ks;
    S_DES_KeySchedule(&ks, key.data());
    uint8_t pad[8], ivc[8];
    // In CBC the second block chains from the first ciphertext block, so that block stands in as
    // the IV here.
    memcpy(ivc, ref, 8);
    memset(pad, 8, 8);
    S_DES_CBC_Encrypt(pad, pad, &ks, 8, ivc);
    EXPECT_EQ(to_hex(pad, 8), to_hex(ref + 8, 8));
    // A zero-length input to the one-shot must fail with this code rather than produce a lone
    // padding block.
    EXPECT_EQ(int(0xf0222037), SCRT_Block_Encrypt(&one, msg.data(), 0, key.data(), iv.data(), ref, &rn));

    // Byte modes never keep input.
    Bytes k16(16, 3), iv16(16, 4), forty(40);
    // Forty bytes is not a multiple of 16, so a buffering error would show up as a short or
    // shifted output.
    for (size_t i = 0; i < forty.size(); i++) forty[i] = uint8_t(i);
    for (auto get : {SCRT_aes_128_ctr, SCRT_aes_128_cfb, SCRT_aes_128_ofb}) {
        SCOPED_TRACE(get()->nid);
        SCRT_CIPHER_CTX a, b;
        SCRT_EncryptInit(&a, get(), k16.data(), iv16.data());
        SCRT_EncryptInit(&b, get(), k16.data(), iv16.data());
        // The pieces 7+20+13 add up to 40. Both runs must return exactly 40 bytes with no padding,
        // and must match byte for byte.
        Bytes whole = update_all(&a, forty, {40}), split = update_all(&b, forty, {7, 20, 13});
        EXPECT_EQ(40u, whole.size());
        EXPECT_EQ(whole, split);
        // Context `a` is reused for decryption with a different split, 13+27, to show that the
        // byte modes also release every byte at once when decrypting.
        SCRT_DecryptInit(&a, get(), k16.data(), iv16.data());
        EXPECT_EQ(forty, update_all(&a, whole, {13, 27}, true));
    }
}

// CBC decryption keeps back the last full block until Final, because that block may be the padding
// to strip. These cases trace when blocks are released and which totals Final rejects.
TEST(CspContext, DecryptionHoldsBackTheLastBlock) {
    Bytes key(16, 9), iv(16, 1), msg = text("sixteen byte msg");
    SCRT_CIPHER_CTX ctx;
    SCRT_EncryptInit(&ctx, SCRT_aes_128_cbc(), key.data(), iv.data());
    // A 16-byte message gives 32 bytes: the data block plus a full block of padding.
    Bytes ct = update_all(&ctx, msg, {16});
    ASSERT_EQ(32u, ct.size());
    SCRT_DecryptInit(&ctx, SCRT_aes_128_cbc(), key.data(), iv.data());
    uint8_t out[64];
    int n = -1;
    // The only block seen so far could be the padding, so nothing is released yet.
    EXPECT_EQ(0, SCRT_DecryptUpdate(&ctx, out, &n, ct.data(), 16));
    EXPECT_EQ(0, n);  // one block: held back
    // A second block arriving proves the first was data, so the first block comes out and the new
    // one is kept back.
    EXPECT_EQ(0, SCRT_DecryptUpdate(&ctx, out, &n, ct.data() + 16, 16));
    EXPECT_EQ(16, n);
    int m = 0;
    // The held block decrypts to sixteen bytes of value 16, all of it padding, so Final writes
    // nothing.
    EXPECT_EQ(0, SCRT_DecryptFinal(&ctx, out + n, &m));
    EXPECT_EQ(0, m);  // a whole block of padding
    EXPECT_EQ(to_hex(msg), to_hex(out, 16));

    // A partial held block completed by a short update is kept.
    SCRT_DecryptInit(&ctx, SCRT_aes_128_cbc(), key.data(), iv.data());
    // An update of zero bytes must return this code.
    EXPECT_EQ(int(0xf0225033), SCRT_DecryptUpdate(&ctx, out, &n, ct.data(), 0));
    EXPECT_EQ(0, SCRT_DecryptUpdate(&ctx, out, &n, ct.data(), 5));
    EXPECT_EQ(0, n);
    // 5+16 = 21 bytes give one full block and 5 spare. The full block is released and the 5 bytes
    // are held.
    EXPECT_EQ(0, SCRT_DecryptUpdate(&ctx, out, &n, ct.data() + 5, 16));
    EXPECT_EQ(16, n);
    // These 11 bytes bring the total to 32. The test expects this code here, and Final afterwards
    // still succeeds with the message intact.
    EXPECT_EQ(int(0xf0225034), SCRT_DecryptUpdate(&ctx, out + 16, &n, ct.data() + 21, 11));
    EXPECT_EQ(0, SCRT_DecryptFinal(&ctx, out + 16, &m));
    EXPECT_EQ(to_hex(msg), to_hex(out, 16));

    // Totals that are not whole blocks, and no input at all.
    SCRT_DecryptInit(&ctx, SCRT_aes_128_cbc(), key.data(), iv.data());
    // Twenty bytes are not a whole number of 16-byte blocks, so Final must reject them.
    SCRT_DecryptUpdate(&ctx, out, &n, ct.data(), 20);
    EXPECT_EQ(int(0xf022602f), SCRT_DecryptFinal(&ctx, out, &m));
    SCRT_DecryptInit(&ctx, SCRT_aes_128_cbc(), key.data(), iv.data());
    // Final with no input at all must return the same code as a partial block.
    EXPECT_EQ(int(0xf022602f), SCRT_DecryptFinal(&ctx, out, &m));
}

// For each row, one chosen plaintext block is encrypted raw under AES-ECB, then decrypted through
// the context. Final's padding check is the thing under test. Rows one and two end in a pad byte
// of 0 and of 0x11 (more than the 16-byte block) and expect one code. Rows three and four each
// have a pad byte that disagrees with the last byte and expect another code. Row five ends in a
// valid 03 03 03.
TEST(CspContext, PaddingErrors) {
    Bytes key(16, 5);
    struct Row {
        const char *last_block;
        uint32_t code;
    } rows[] = {
        {"000102030405060708090a0b0c0d0e00", 0xf0226031},
        {"000102030405060708090a0b0c0d0e11", 0xf0226031},
        {"000102030405060708090a0b0c030302", 0xf0226030 + 2},
        {"000102030405060708090a0b0c020303", 0xf0226032},
        {"000102030405060708090a0b0c030303", 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.last_block);
        Bytes plain = hex(r.last_block), ct(16);
        SCRT_CIPHER_CTX ctx;
        // ECB takes no IV, so null is passed.
        SCRT_EncryptInit(&ctx, SCRT_aes_128_ecb(), key.data(), nullptr);
        int n = 0;
        SCRT_EncryptUpdate(&ctx, ct.data(), &n, plain.data(), 16);  // no final: the block is raw
        ASSERT_EQ(16, n);
        SCRT_DecryptInit(&ctx, SCRT_aes_128_ecb(), key.data(), nullptr);
        uint8_t out[32];
        EXPECT_EQ(0, SCRT_DecryptUpdate(&ctx, out, &n, ct.data(), 16));
        EXPECT_EQ(int(r.code), SCRT_DecryptFinal(&ctx, out, &n));
        if (r.code == 0) {
            // Valid padding of three bytes leaves 16 - 3 = 13 plaintext bytes.
            EXPECT_EQ(13, n);
        }
    }
}

// SEED-CBC over one whole block, then the MAC-style Final. Even though the input was
// block-aligned, that Final must add a block of zero bytes, not a PKCS block. The result is
// checked against raw SEED-CBC over the message followed by 16 zeros.
TEST(CspContext, ZeroPaddedMacFinal) {
    Bytes key(16, 7), iv(16, 8), msg(16, 0x61);
    SCRT_CIPHER_CTX ctx;
    SCRT_EncryptInit(&ctx, SCRT_seed_cbc(), key.data(), iv.data());
    uint8_t out[48];
    int n = 0, m = 0;
    SCRT_EncryptUpdate(&ctx, out, &n, msg.data(), 16);
    ASSERT_EQ(0, SCRT_EncryptFinal_MAC(&ctx, out + n, &m));
    // A block-aligned input still gets one extra 16-byte block.
    EXPECT_EQ(16, m);
    Bytes with_zeros = msg;
    with_zeros.resize(32, 0);
    S_SEED_KEY_SCHEDULE ks;
    S_SEED_KeySchedule(&ks, key.data());
    Bytes ivc = iv, ref(32);
    S_SEED_CBC_Encrypt(with_zeros.data(), ref.data(), &ks, 32, ivc.data());
    EXPECT_EQ(to_hex(ref), to_hex(out, 32));
}

// For every listed id and for lengths 1 and 37, the output of CSP_BlockEncryption must equal
// `openssl enc` byte for byte, and CSP_BlockDecryption must return the original message. Keys, IVs
// and messages come from a fixed-seed generator, so failures can be repeated.
TEST(CspContext, OneShotsMatchOpensslEnc) {
    struct Row {
        int id;
        const char *name;
    } rows[] = {
        {201, "des-ecb"},        {202, "des-cbc"},         {203, "des-cfb"},        {204, "des-ofb"},
        {301, "des-ede"},        {302, "des-ede-cbc"},     {303, "des-ede-cfb"},    {304, "des-ede-ofb"},
        {401, "des-ede3"},       {402, "des-ede3-cbc"},    {403, "des-ede3-cfb"},   {404, "des-ede3-ofb"},
        {632, "rc2-40-cbc"},     {633, "rc2-64-cbc"},      {634, "rc2-cbc"},        {635, "rc2-cfb"},
        {651, "rc4"},            {652, "rc4-40"},          {701, "seed-ecb"},       {702, "seed-cbc"},
        {703, "seed-cfb"},       {704, "seed-ofb"},        {1300, "aes-128-ecb"},   {1301, "aes-192-ecb"},
        {1302, "aes-256-ecb"},   {1303, "aes-128-cbc"},    {1304, "aes-192-cbc"},   {1305, "aes-256-cbc"},
        {1306, "aes-128-cfb"},   {1307, "aes-192-cfb"},    {1308, "aes-256-cfb"},   {1309, "aes-128-ofb"},
        {1310, "aes-192-ofb"},   {1311, "aes-256-ofb"},    {1312, "aes-128-ctr"},   {1313, "aes-192-ctr"},
        {1314, "aes-256-ctr"},
    };
    // mkdtemp replaces the X's to make a new private directory. A null return fails the test
    // before any file is written.
    char dir[] = "/tmp/csp_ctx_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string in_path = std::string(dir) + "/in", out_path = std::string(dir) + "/out";
    std::mt19937 rng(702);
    for (const auto &r : rows) {
        for (int len : {1, 37}) {
            SCOPED_TRACE(testing::Message() << r.name << " " << len);
            const SCRT_CIPHER *c = nullptr;
            // Cipher parameters are looked up in kDescs by id. An id missing from the table leaves
            // `c` null, which the next assertion catches.
            for (const auto &d : kDescs)
                if (d.id == r.id) c = d.get();
            ASSERT_NE(nullptr, c);
            // The IV buffer is always 16 bytes, enough for the longest `iv_len`. Only the first
            // `iv_len` bytes are given to openssl.
            Bytes key(size_t(c->key_len)), iv(16), msg(static_cast<size_t>(len));
            for (auto *b : {&key, &iv, &msg})
                for (auto &x : *b) x = uint8_t(rng());
            ASSERT_TRUE(write_file(in_path, msg));
            int rc = 0;
            // The legacy provider is loaded for the older ciphers, and the default provider
            // alongside it. `-iv` is passed only when the cipher has an IV. stderr goes into `log`
            // so a failing command explains itself.
            std::string log = run("openssl enc -e -" + std::string(r.name) + " -K " + to_hex(key) +
                                      (c->iv_len ? " -iv " + to_hex(iv.data(), size_t(c->iv_len)) : "") +
                                      " -provider legacy -provider default -in " + in_path + " -out " + out_path +
                                      " 2>&1",
                                  &rc);
            ASSERT_EQ(0, rc) << log;
            Bytes theirs = read_file(out_path);
            // CspBuffer is initialised as {length, data}. `out` starts empty and is filled by the
            // library, and its data is released later with CSP_FreeBuf.
            CspBuffer in = {int32_t(msg.size()), msg.data()}, out = {0, nullptr};
            ASSERT_EQ(0, CSP_BlockEncryption(r.id, key.data(), iv.data(), &in, &out));
            EXPECT_EQ(to_hex(theirs), to_hex(out.data, size_t(out.length)));
            CspBuffer back = {0, nullptr};
            ASSERT_EQ(0, CSP_BlockDecryption(r.id, key.data(), iv.data(), &out, &back));
            EXPECT_EQ(to_hex(msg), to_hex(back.data, size_t(back.length)));
            CSP_FreeBuf(out.data);
            CSP_FreeBuf(back.data);
        }
    }
    // The scratch directory and its two files are removed once all rows have run.
    run("rm -rf " + std::string(dir));
}
