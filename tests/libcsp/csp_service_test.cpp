// The CSP_ service layer and what lies under it: id, name and length tables,
// output allocation and release, HMAC and CBC-MAC calls, PKCS#12 derivation
// and the random generators.
#include <gtest/gtest.h>

#include "csp.h"
#include "csp_internal.h"
#include "csp_test_util.h"

using namespace csptest;

namespace {

// Wraps the vector without copying: the buffer points at the vector's storage. The vector must
// outlive the buffer and must not be resized while the buffer is in use.
CspBuffer buf(Bytes &b) { return CspBuffer{int32_t(b.size()), b.data()}; }

}  // namespace

TEST(CspService, NameTables) {
    // Each row gives a lookup function, a name, the expected return code and the expected id.
    // Accepted spellings sit next to rejected ones for the same name: "DES" and "des" give 202,
    // while "Des" fails.
    struct Row {
        int (*fn)(const char *, int *);
        const char *name;
        int rc, id;
    } rows[] = {
        {CSP_GetBlockIDByChar, "DES", 0, 202},           {CSP_GetBlockIDByChar, "des", 0, 202},
        {CSP_GetBlockIDByChar, "Des", int(0xf1d0d001), -7}, {CSP_GetBlockIDByChar, "AES_128_OFB", int(0xf1d0d001), -7},
        {CSP_GetBlockIDByChar, "aes_256_ctr", 0, 1314},  {CSP_GetBlockIDByChar, "RC4_40", 0, 652},
        {CSP_GetBlockIDByChar, "rc2_128", 0, 634},       {CSP_GetBlockIDByChar, "Seed", int(0xf1d0d001), -7},
        {CSP_GetHashIDByChar, "SHA2", 0, 105},           {CSP_GetHashIDByChar, "ripemd160", 0, 104},
        {CSP_GetHashIDByChar, "Sha1", int(0xf1d0c001), -7}, {CSP_GetPkeyIDByChar, "kcdsa", 0, 803},
        {CSP_GetPkeyIDByChar, "Rsa", int(0xf1d0b001), -7},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // -7 is a sentinel: the failing rows expect it to come back unchanged.
        int id = -7;
        EXPECT_EQ(r.rc, r.fn(r.name, &id));
        EXPECT_EQ(r.id, id);  // written only on success
    }
}

TEST(CspService, SignatureAndLengthTables) {
    int id = -7;
    // CSP_GetHashID and CSP_GetPkeyID map one id to another: 909 gives the hash id 105, and 903
    // gives the key id 803.
    EXPECT_EQ(0, CSP_GetHashID(909, &id));
    EXPECT_EQ(105, id);
    EXPECT_EQ(0, CSP_GetPkeyID(903, &id));
    EXPECT_EQ(803, id);
    // Reset to the sentinel, so the three failing lookups that follow can be shown to leave it
    // unwritten.
    id = -7;
    EXPECT_EQ(int(0xf1d0a001), CSP_GetHashID(908, &id));
    EXPECT_EQ(int(0xf1d09001), CSP_GetPkeyID(908, &id));
    EXPECT_EQ(int(0xf1d0a001), CSP_GetHashID(910, &id));
    EXPECT_EQ(-7, id);
    // Each row gives an id and its expected key and IV lengths. 9999 is expected to succeed with 8
    // and 8, the same as 632.
    struct Row {
        int id, key, iv;
    } rows[] = {{632, 8, 8}, {652, 8, 0}, {635, 16, 8}, {9999, 8, 8}, {201, 8, 0}, {1305, 32, 16}, {701, 16, 0}};
    for (const auto &r : rows) {
        int k = 0, v = 0;
        EXPECT_EQ(0, CSP_GetKeyLen(r.id, &k));
        EXPECT_EQ(0, CSP_GetIVLen(r.id, &v));
        EXPECT_EQ(r.key, k) << r.id;
        EXPECT_EQ(r.iv, v) << r.id;
    }
}

TEST(CspService, BlockEncryptionSizesAndFailures) {
    Bytes key(24, 1), iv(16, 2);
    struct Row {
        int id;
        size_t in, out;
    } rows[] = {{202, 16, 24}, {202, 13, 16}, {651, 13, 13}, {1303, 0, 16}, {1312, 5, 5}};
    for (const auto &r : rows) {
        Bytes msg(r.in, 0x41);
        // out starts empty, the call allocates out.data, and CSP_FreeBuf releases it.
        CspBuffer in = buf(msg), out = {0, nullptr};
        int rc = CSP_BlockEncryption(r.id, key.data(), iv.data(), &in, &out);
        if (r.in == 0 && r.id == 1303) {
            EXPECT_EQ(int(0xf0222037), rc);  // empty input: nothing handed out
            EXPECT_EQ(nullptr, out.data);
            continue;
        }
        ASSERT_EQ(0, rc) << r.id;
        EXPECT_EQ(int32_t(r.out), out.length) << r.id;
        CSP_FreeBuf(out.data);
    }
    Bytes msg(8, 1);
    // out starts non-empty and points at the vector object itself, not at byte storage. For both
    // ids the calls are expected only to return an error code.
    CspBuffer in = buf(msg), out = {5, reinterpret_cast<uint8_t *>(&msg)};
    EXPECT_EQ(int(0xf1d32053), CSP_BlockEncryption(205, key.data(), iv.data(), &in, &out));
    EXPECT_EQ(int(0xf1d33053), CSP_BlockDecryption(700, key.data(), iv.data(), &in, &out));
    // Wrong key: the padding check fails and nothing is handed out.
    CspBuffer ct = {0, nullptr}, pt = {0, nullptr};
    // ct is allocated here and is released only at the end of the test. By the 202 rule, 8 bytes
    // of input give 16 bytes out.
    ASSERT_EQ(0, CSP_BlockEncryption(202, key.data(), iv.data(), &in, &ct));
    Bytes other(8, 9);
    int rc = CSP_BlockDecryption(202, other.data(), iv.data(), &ct, &pt);
    if (rc != 0) {
        EXPECT_EQ(int(0xf022802e), rc);
        EXPECT_EQ(nullptr, pt.data);
    } else {
        CSP_FreeBuf(pt.data);  // one chance in 256 that a wrong key pads well
    }
    // A negative length is refused by both directions, with a different code for each.
    CspBuffer bad = {-1, msg.data()};
    EXPECT_EQ(int(0xf022802d), CSP_BlockDecryption(202, key.data(), iv.data(), &bad, &pt));
    EXPECT_EQ(int(0xf0222037), CSP_BlockEncryption(202, key.data(), iv.data(), &bad, &pt));
    Bytes seven(7, 1);
    // Seven bytes are not a whole block, so decryption fails with the same code as a bad padding
    // and hands out nothing.
    CspBuffer partial = buf(seven);
    EXPECT_EQ(int(0xf022802e), CSP_BlockDecryption(202, key.data(), iv.data(), &partial, &pt));
    EXPECT_EQ(nullptr, pt.data);
    CSP_FreeBuf(ct.data);
}

TEST(CspService, HashAndHmac) {
    Bytes abc = text("abc"), key = text("Jefe"), what = text("what do ya want for nothing?");
    CspBuffer in = buf(abc), out = {0, nullptr};
    ASSERT_EQ(0, CSP_Hash(105, &in, &out));
    // Hash id 105 is the one the name table gives for "SHA2". The expected value is the SHA-256
    // digest of "abc".
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", to_hex(out.data, size_t(out.length)));
    CSP_FreeBuf(out.data);
    // 1101 is refused by CSP_Hash but accepted by CSP_GenHmac just below.
    EXPECT_EQ(int(0xf1d31052), CSP_Hash(1101, &in, &out));

    CspBuffer k = buf(key), m = buf(what), a = {0, nullptr}, b = {0, nullptr};
    ASSERT_EQ(0, CSP_GenHmac(1101, &k, &m, &a));
    ASSERT_EQ(0, CSP_GenHmac(101, &k, &m, &b));
    EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", to_hex(a.data, size_t(a.length)));
    // Ids 1101 and 101 are expected to give the same 20-byte tag.
    EXPECT_EQ(to_hex(a.data, 20), to_hex(b.data, 20));
    EXPECT_EQ(0, CSP_VerifyHmac(101, &k, &m, &a));
    // A tag one byte short fails with the same code as a wrong tag. The length is checked, so a
    // matching prefix is not enough.
    CspBuffer shorter = {a.length - 1, a.data};
    EXPECT_EQ(int(0xf1d3405a), CSP_VerifyHmac(101, &k, &m, &shorter));
    // Flips the lowest bit of the last byte of the tag.
    a.data[19] ^= 1;
    EXPECT_EQ(int(0xf1d3405a), CSP_VerifyHmac(101, &k, &m, &a));
    EXPECT_EQ(int(0xf1d34052), CSP_GenHmac(106, &k, &m, &b));
    CSP_FreeBuf(a.data);
    CSP_FreeBuf(b.data);

    // SCRT_HMAC without an output still reports the length.
    uint32_t n = 0;
    // A null output with a length pointer still succeeds and reports 16, the length of an MD5 tag.
    EXPECT_EQ(0, SCRT_HMAC(SCRT_md5(), key.data(), 4, what.data(), int(what.size()), nullptr, &n));
    EXPECT_EQ(16u, n);
}

TEST(CspService, CbcMac) {
    Bytes key = hex("0123456789abcdef"), iv = hex("1234567890abcdef"), msg(16);
    for (size_t i = 0; i < 16; i++) msg[i] = uint8_t(i);
    CspBuffer m = buf(msg), k = buf(key), v = buf(iv), mac = {0, nullptr};
    ASSERT_EQ(0, CSP_CBC_Gen_MAC(202, &m, &k, &v, &mac));
    ASSERT_EQ(8, mac.length);
    // The MAC of 16 bytes is the third block of the CBC encryption of the
    // message followed by eight zero bytes.
    Bytes ext = msg, ct(24), ivc = iv;
    // Pads the copy with zeros to 24 bytes, so the reference CBC pass gives three blocks.
    ext.resize(24, 0);
    S_DES_KEY_SCHEDULE ks;
    // Builds an independent reference from the DES primitives. Using a copy of the IV keeps iv as
    // given, whatever the primitive does to its IV argument.
    S_DES_KeySchedule(&ks, key.data());
    S_DES_CBC_Encrypt(ext.data(), ct.data(), &ks, 24, ivc.data());
    EXPECT_EQ(to_hex(ct.data() + 16, 8), to_hex(mac.data, 8));
    EXPECT_EQ(0, CSP_CBC_Verify_MAC(202, &m, &k, &v, &mac));
    // A seven-byte MAC is refused, and the lower-level SCRT_Verify_DES_MAC returns the same code.
    CspBuffer seven = {7, mac.data};
    EXPECT_EQ(int(0xf044203b), CSP_CBC_Verify_MAC(202, &m, &k, &v, &seven));
    EXPECT_EQ(int(0xf044203b), SCRT_Verify_DES_MAC(msg.data(), 16, key.data(), iv.data(), mac.data, 7));
    CSP_FreeBuf(mac.data);

    CspBuffer none = {0, nullptr};
    // Id 203 is refused by generation and by verification with distinct codes, and nothing is
    // allocated.
    EXPECT_EQ(int(0xf1d36053), CSP_CBC_Gen_MAC(203, &m, &k, &v, &none));
    EXPECT_EQ(nullptr, none.data);
    EXPECT_EQ(int(0xf1d37053), CSP_CBC_Verify_MAC(203, &m, &k, &v, &none));
    // An empty message is refused even though its pointer is not null.
    CspBuffer empty = {0, msg.data()};
    EXPECT_EQ(int(0xf0222037), CSP_CBC_Gen_MAC(202, &empty, &k, &v, &none));
    EXPECT_EQ(nullptr, none.data);
    // The key and IV lengths are honoured.
    CspBuffer short_key = {7, key.data()};
    EXPECT_EQ(int(0xf0441028), CSP_CBC_Gen_MAC(202, &m, &short_key, &v, &none));
    EXPECT_EQ(int(0xf0443028), CSP_CBC_Gen_MAC(702, &m, &k, &v, &none));  // SEED needs 16 bytes

    // With a 16-byte key and IV, id 702 gives a 16-byte MAC.
    Bytes k16(16, 4), iv16(16, 5);
    CspBuffer sk = buf(k16), sv = buf(iv16), smac = {0, nullptr};
    ASSERT_EQ(0, CSP_CBC_Gen_MAC(702, &m, &sk, &sv, &smac));
    EXPECT_EQ(16, smac.length);
    EXPECT_EQ(0, CSP_CBC_Verify_MAC(702, &m, &sk, &sv, &smac));
    // Flipping the top bit of the first byte must fail with this id's own verification code.
    smac.data[0] ^= 0x80;
    EXPECT_EQ(int(0xf044403b), CSP_CBC_Verify_MAC(702, &m, &sk, &sv, &smac));
    CSP_FreeBuf(smac.data);
}

TEST(CspService, Pkcs12Vectors) {
    struct Row {
        // Each row gives a password, a hex salt, a PKCS#12 purpose id (1 key, 2 IV, 3 MAC key), an
        // iteration count, an output length and the expected output.
        const char *pass, *salt;
        int id, iter, n;
        const char *out;
    } rows[] = {
        {"smeg", "0a58cf64530d823f", 1, 1, 24, "8aaae6297b6cb04642ab5b077851284eb7128f1a2a7fbca3"},
        {"smeg", "0a58cf64530d823f", 2, 1, 8, "79993dfe048d3b76"},
        {"smeg", "3d83c0e4546ac140", 3, 1, 20, "8d967d88f6caa9d714800ab3d48051d63f73a312"},
        {"queeg", "1682c0fc5b3f7ec5", 1, 1000, 24, "483dd6e919d7de2e8e648ba8f862f3fbfbdc2bcb2c02957f"},
        {"queeg", "1682c0fc5b3f7ec5", 2, 1000, 8, "9d461d1b00355c50"},
        {"queeg", "263216fcc2fab31c", 3, 1000, 20, "5ec4c7a80df652294c3925b6489a7ab857c83476"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.pass << " id " << r.id);
        Bytes salt = hex(r.salt), out(size_t(r.n));
        // The password is passed with length 0 here. The service call below gets its explicit text
        // length, and both must give the same bytes.
        EXPECT_EQ(0, SCRT_PKCS12_KDF_ASC(r.pass, 0, salt.data(), int(salt.size()), r.id, r.iter, r.n, out.data(),
                                         SCRT_sha1()));
        EXPECT_EQ(r.out, to_hex(out));
        // The service call takes the password with its length.
        Bytes pw = text(r.pass), o2(out.size());
        CspBuffer p = buf(pw), s = buf(salt), o = buf(o2);
        // Hash id 101 must match the SCRT_sha1 result above.
        EXPECT_EQ(0, CSP_KDF(101, &p, &s, r.id, r.iter, &o));
        EXPECT_EQ(r.out, to_hex(o2));
    }
    // Derive reports its own completion code.
    uint8_t *uni = nullptr;
    int unilen = 0;
    // "smeg" becomes two bytes per character plus a two-byte terminator: 4 × 2 + 2 = 10.
    ASSERT_NE(nullptr, SCRT_PKCS12_AscToUni("smeg", &uni, &unilen));
    EXPECT_EQ(10, unilen);
    Bytes salt = hex("0a58cf64530d823f"), out(8);
    // The output matches the id 2 row, so this nonzero code comes back even when the derivation
    // succeeds.
    EXPECT_EQ(int(0xf022a03a), SCRT_PKCS12_Derive(uni, unilen, salt.data(), 8, 2, 1, 8, out.data(), SCRT_sha1()));
    EXPECT_EQ("79993dfe048d3b76", to_hex(out));
    char *asc = SCRT_PKCS12_UniToAsc(uni, unilen);
    EXPECT_STREQ("smeg", asc);
    // Both conversions hand back storage the caller releases with free.
    free(asc);
    free(uni);

    // A password with a NUL inside is taken whole by the service call; a null
    // password and an empty one differ.
    Bytes withnul = {'a', 0, 'b'}, o1(16), o2(16), o3(16);
    CspBuffer p1 = buf(withnul), s = buf(salt), b1 = buf(o1);
    // Hash id 105 over all three bytes must differ from the same derivation over "a" alone.
    ASSERT_EQ(0, CSP_KDF(105, &p1, &s, 1, 2, &b1));
    EXPECT_EQ(0, SCRT_PKCS12_KDF_ASC("a", 0, salt.data(), 8, 1, 2, 16, o2.data(), SCRT_sha256()));
    EXPECT_NE(o1, o2);
    EXPECT_EQ(0, SCRT_PKCS12_KDF_ASC(nullptr, 0, salt.data(), 8, 1, 1, 16, o2.data(), SCRT_md5()));
    EXPECT_EQ(0, SCRT_PKCS12_KDF_ASC("", 0, salt.data(), 8, 1, 1, 16, o3.data(), SCRT_md5()));
    EXPECT_NE(o2, o3);
    // 104, which the name table gives for "ripemd160", is refused by CSP_KDF.
    EXPECT_EQ(int(0xf1d0f001), CSP_KDF(104, &p1, &s, 1, 1, &b1));
}

TEST(CspService, Pkcs12AgainstOpensslAndCarries) {
    // Salt bytes of ff drive the I_j + B + 1 addition through every word.
    struct Row {
        const SCRT_MD *md;
        const char *name;
        const char *salt;
        int id, iter, n;
    } rows[] = {
        {SCRT_sha1(), "SHA1", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 1, 3, 70},
        {SCRT_sha256(), "SHA256", "00ff00ff", 2, 2, 65},
        {SCRT_md5(), "MD5", "0102030405060708090a", 3, 1, 33},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        Bytes salt = hex(r.salt), out(size_t(r.n));
        // The byte e9 in the password must be taken as the two-byte character 00e9, as the hexpass
        // argument below spells out, with a 0000 terminator at the end.
        ASSERT_EQ(0, SCRT_PKCS12_KDF_ASC("pass\xe9word", 0, salt.data(), int(salt.size()), r.id, r.iter, r.n,
                                         out.data(), r.md));
        int rc = 0;
        std::string ref = run(std::string("openssl kdf -keylen ") + std::to_string(r.n) + " -kdfopt digest:" + r.name +
                                  " -kdfopt hexpass:0070006100730073" "00e90077006f007200640000 -kdfopt hexsalt:" +
                                  r.salt + " -kdfopt iter:" + std::to_string(r.iter) + " -kdfopt id:" +
                                  std::to_string(r.id) + " PKCS12KDF",
                              &rc);
        // rc is the status from pclose, so any nonzero value means the openssl command failed.
        ASSERT_EQ(0, rc) << ref;
        // hex skips the separators and newline in the printed result and accepts upper-case
        // digits. to_hex then brings both sides to the same lowercase form.
        EXPECT_EQ(to_hex(hex(ref)), to_hex(out));
    }
}

TEST(CspService, RandomGenerators) {
    const uint8_t seed[] = "fixed seed for the generators";
    // sizeof counts the terminating NUL, so 30 bytes seed the generator.
    csp::random_set_test_seed(seed, sizeof seed);
    Bytes whole(16), a(10), b(6);
    S_GenerateRandom_MD5(whole.data(), 16);
    csp::random_set_test_seed(seed, sizeof seed);
    S_GenerateRandom_MD5(a.data(), 10);
    S_GenerateRandom_MD5(b.data(), 6);
    EXPECT_EQ(to_hex(whole.data(), 10), to_hex(a));
    // The first 10 bytes match but the last 6 do not. Two draws of 10 and 6 bytes are not the same
    // as one draw of 16.
    EXPECT_NE(to_hex(whole.data() + 10, 6), to_hex(b));

    // The DES generator: 8-byte steps continue one stream.
    csp::random_set_test_seed(seed, sizeof seed);
    Bytes d1(24), d2(24);
    S_GenerateRandom_DES(d1.data(), 24);
    csp::random_set_test_seed(seed, sizeof seed);
    S_GenerateRandom_DES(d2.data(), 17);
    // The first 16 bytes, two whole 8-byte steps, must match. The 17-byte draw needs a third step
    // and uses one byte of it.
    EXPECT_EQ(to_hex(d1.data(), 16), to_hex(d2.data(), 16));

    // Through the service call, with the id checked first.
    uint8_t *p = nullptr;
    // Id 103 is refused before anything is allocated.
    EXPECT_EQ(int(0xf1d35001), CSP_RandomString(103, 8, &p));
    EXPECT_EQ(nullptr, p);
    ASSERT_EQ(0, CSP_RandomString(200, 40, &p));
    CSP_FreeBuf(p);
    // A length of 4 with id 101 is refused. A zero length with a null buffer succeeds for id 102.
    EXPECT_EQ(int(0xf0351036), SCRT_GenerateRandom(4, 101, whole.data()));
    EXPECT_EQ(0, SCRT_GenerateRandom(0, 102, nullptr));

    // The pool generator mixes and draws without reading its output buffer.
    csp::random_set_test_seed(seed, sizeof seed);
    Bytes r1(100, 0xaa), r2(100, 0x55);
    S_GenerateRandom_RSA(r1.data(), 100);
    csp::random_set_test_seed(seed, sizeof seed);
    S_GenerateRandom_RSA(r2.data(), 100);
    // Equal results from buffers first filled with 0xaa and 0x55 are what show this.
    EXPECT_EQ(r1, r2);
    Bytes big(2000, 0x33);
    S_GenerateSeed_RSA(big.data(), 2000);  // wraps the pool index
    S_GenerateRandom_RSA(big.data(), 1500);

    // Back to the operating system: two fresh draws differ.
    csp::random_set_test_seed(nullptr, 0);
    Bytes x(16), y(16);
    S_GenerateRandom_MD5(x.data(), 16);
    S_GenerateRandom_MD5(y.data(), 16);
    EXPECT_NE(x, y);
}

// Declared with C linkage. It is expected to return 20 and fill all 20 bytes of out.
extern "C" int csp_c_header_check(unsigned char out[20]);

TEST(CspService, HeaderWorksFromC) {
    unsigned char out[20];
    EXPECT_EQ(20, csp_c_header_check(out));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", to_hex(out, 20));
}
