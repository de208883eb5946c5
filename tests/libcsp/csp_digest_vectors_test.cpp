// Published digest and HMAC vectors, split updates, the digest descriptors
// and contexts, and the MD5-MAC blocks.
#include <gtest/gtest.h>

#include <cstddef>

#include "csp.h"
#include "csp_test_util.h"

using namespace csptest;

namespace {

// Digests `msg` in one update, or in pieces whose sizes must add up to the message length. It also
// checks that Final reports `md_size`. The 32-byte buffer fits the largest output, SHA-256.
std::string digest_of(const SCRT_MD *md, const Bytes &msg, std::vector<uint32_t> splits = {}) {
    SCRT_MD_CTX ctx;
    SCRT_DigestInit(&ctx, md);
    if (splits.empty()) {
        SCRT_DigestUpdate(&ctx, msg.data(), uint32_t(msg.size()));
    } else {
        uint32_t pos = 0;
        for (uint32_t n : splits) {
            SCRT_DigestUpdate(&ctx, msg.data() + pos, n);
            pos += n;
        }
    }
    uint8_t out[32];
    uint32_t len = 0;
    SCRT_DigestFinal(&ctx, out, &len);
    EXPECT_EQ(uint32_t(md->md_size), len);
    return to_hex(out, len);
}

const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 56 characters, that is 448 bits, which is exactly one byte too long for the padding to fit in a
// single 64-byte block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// Builds the 80-character message of eight "1234567890" repeats.
std::string eight_1234567890() {
    std::string s;
    for (int i = 0; i < 8; i++) s += "1234567890";
    return s;
}

}  // namespace

TEST(CspDigestVectors, PublishedValues) {
    struct Row {
        const SCRT_MD *(*md)();
        std::string msg;
        const char *digest;
    } rows[] = {
        // RFC 1321.
        {SCRT_md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {SCRT_md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {SCRT_md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {SCRT_md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {SCRT_md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {SCRT_md5, kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {SCRT_md5, eight_1234567890(), "57edf4a22be3c955ac49da2e2107b67a"},
        // FIPS 180-2.
        {SCRT_sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {SCRT_sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {SCRT_sha1, k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {SCRT_sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {SCRT_sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {SCRT_sha256, k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // The RIPEMD-160 list.
        {SCRT_ripemd160, "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {SCRT_ripemd160, "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {SCRT_ripemd160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {SCRT_ripemd160, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {SCRT_ripemd160, "abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {SCRT_ripemd160, k448, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {SCRT_ripemd160, kAlnum, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {SCRT_ripemd160, eight_1234567890(), "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        // TTAS.KO-12.0011/R2.
        {SCRT_has160, "", "307964ef34151d37c8047adec7ab50f4ff89762d"},
        {SCRT_has160, "a", "4872bcbc4cd0f0a9dc7c2f7045e5b43b6c830db8"},
        {SCRT_has160, "abc", "975e810488cf2a3d49838478124afce4b1c78804"},
        {SCRT_has160, "message digest", "2338dbc8638d31225f73086246ba529f96710bc6"},
        {SCRT_has160, "abcdefghijklmnopqrstuvwxyz", "596185c9ab6703d0d0dbb98702bc0f5729cd1d3c"},
        {SCRT_has160, kAlnum, "cb5d7efbca2f02e0fb7167cabb123af5795764e5"},
        {SCRT_has160, eight_1234567890(), "07f05c8c0773c55ca3a5a695ce6aca4c438911b5"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.md()->nid << " '" << r.msg << "'");
        EXPECT_EQ(r.digest, digest_of(r.md(), text(r.msg)));
    }
}

// A million 'a' bytes run through many blocks in one update.
TEST(CspDigestVectors, MillionA) {
    Bytes a(1000000, 'a');
    EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", digest_of(SCRT_sha1(), a));
    EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", digest_of(SCRT_sha256(), a));
    EXPECT_EQ("52783243c1697bdbe16d37f97f68f08325dc1528", digest_of(SCRT_ripemd160(), a));
    EXPECT_EQ("d6ad6f0608b878da9b87999c2525cc84f4c9f18d", digest_of(SCRT_has160(), a));
    EXPECT_EQ("7707d6ae4e027c70eea2a935c2296f21", digest_of(SCRT_md5(), a));
}

// The pieces 3+61+36 cross a block boundary mid-update. The pieces 0+64+0+36 add zero-length
// updates and one exactly block-sized update.
TEST(CspDigestVectors, SplitUpdatesEqualOneCall) {
    Bytes msg(100);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i * 7 + 3);
    for (auto md : {SCRT_has160, SCRT_md5, SCRT_ripemd160, SCRT_sha1, SCRT_sha256}) {
        SCOPED_TRACE(md()->nid);
        EXPECT_EQ(digest_of(md(), msg), digest_of(md(), msg, {3, 61, 36}));
        EXPECT_EQ(digest_of(md(), msg), digest_of(md(), msg, {0, 64, 0, 36}));
    }
}

TEST(CspDigestVectors, OneShotsMatchContexts) {
    Bytes msg = text("The quick brown fox jumps over the lazy dog");
    uint8_t out[32];
    S_MD5(out, msg.data(), uint32_t(msg.size()));
    EXPECT_EQ(digest_of(SCRT_md5(), msg), to_hex(out, 16));
    S_SHA1(out, msg.data(), uint32_t(msg.size()));
    EXPECT_EQ(digest_of(SCRT_sha1(), msg), to_hex(out, 20));
    S_SHA256(out, msg.data(), uint32_t(msg.size()));
    EXPECT_EQ(digest_of(SCRT_sha256(), msg), to_hex(out, 32));
    S_RIPEMD160(out, msg.data(), uint32_t(msg.size()));
    EXPECT_EQ(digest_of(SCRT_ripemd160(), msg), to_hex(out, 20));
    S_HAS160(out, msg.data(), uint32_t(msg.size()));
    EXPECT_EQ(digest_of(SCRT_has160(), msg), to_hex(out, 20));
}

// Hashes two full 64-byte blocks from an aligned buffer with three one-shots, then requires the
// input bytes to be unchanged.
TEST(CspDigestVectors, InputIsNeverModified) {
    alignas(64) uint8_t block[128];
    for (int i = 0; i < 128; i++) block[i] = uint8_t(i);
    uint8_t copy[128];
    memcpy(copy, block, sizeof block);
    uint8_t out[32];
    S_RIPEMD160(out, block, 128);
    S_HAS160(out, block, 128);
    S_SHA1(out, block, 128);
    EXPECT_EQ(0, memcmp(copy, block, sizeof block));
}

// For each digest, `ctx_size` must equal the offset of `state` plus that digest's own state size,
// and must fit in SCRT_MD_CTX. All five digests use a 64-byte block.
TEST(CspDigestVectors, DescriptorsAndContextSizes) {
    struct Row {
        const SCRT_MD *md;
        int nid, sig, size;
        size_t state;
    } rows[] = {
        {SCRT_has160(), 103, 901, 20, sizeof(S_HAS160_CTX)},
        {SCRT_md5(), 102, 907, 16, sizeof(S_MD5_CTX)},
        {SCRT_ripemd160(), 104, 908, 20, sizeof(S_RIPEMD160_CTX)},
        {SCRT_sha1(), 101, 904, 20, sizeof(S_SHA1_CTX)},
        {SCRT_sha256(), 105, 909, 32, sizeof(sha256_context)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.nid);
        EXPECT_EQ(r.nid, r.md->nid);
        EXPECT_EQ(r.sig, r.md->sig_nid);
        EXPECT_EQ(r.size, r.md->md_size);
        EXPECT_EQ(64, r.md->block_size);
        EXPECT_EQ(offsetof(SCRT_MD_CTX, state) + r.state, size_t(r.md->ctx_size));
        EXPECT_LE(size_t(r.md->ctx_size), sizeof(SCRT_MD_CTX));
    }
}

// The copy is taken after 37 bytes, part way through a block. The destination is first filled with
// 0xee, so any field the copy fails to write would change the result.
TEST(CspDigestVectors, ContextCopyMidMessageAndFinal) {
    Bytes msg = text("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789");
    for (auto md : {SCRT_has160, SCRT_md5, SCRT_ripemd160, SCRT_sha1, SCRT_sha256}) {
        SCOPED_TRACE(md()->nid);
        SCRT_MD_CTX a, b;
        memset(&b, 0xee, sizeof b);
        SCRT_DigestInit(&a, md());
        SCRT_DigestUpdate(&a, msg.data(), 37);
        ASSERT_EQ(0, SCRT_MD_CTX_copy(&b, &a));
        SCRT_DigestUpdate(&a, msg.data() + 37, uint32_t(msg.size() - 37));
        SCRT_DigestUpdate(&b, msg.data() + 37, uint32_t(msg.size() - 37));
        uint8_t da[32], db[32];
        SCRT_DigestFinal(&a, da, nullptr);  // a null length pointer still writes
        SCRT_DigestFinal(&b, db, nullptr);
        EXPECT_EQ(digest_of(md(), msg), to_hex(da, size_t(md()->md_size)));
        EXPECT_EQ(to_hex(da, size_t(md()->md_size)), to_hex(db, size_t(md()->md_size)));
        // The final clears the state.
        SCRT_MD_STATE zero;
        memset(&zero, 0, sizeof zero);
        EXPECT_EQ(0, memcmp(&zero, &a.state, sizeof zero));
    }
    // Copying from a null source, or from a context with no digest, must fail with this code.
    SCRT_MD_CTX a, none;
    none.digest = nullptr;
    EXPECT_EQ(int(0xf0135035), SCRT_MD_CTX_copy(&a, nullptr));
    EXPECT_EQ(int(0xf0135035), SCRT_MD_CTX_copy(&a, &none));

    SCRT_MD_CTX c;
    c.digest = SCRT_sha1();
    uint8_t out[20];
    uint32_t len = 0;
    // The one-shot uses the digest already set in the context and needs no DigestInit.
    EXPECT_EQ(0, SCRT_Digest(&c, reinterpret_cast<const uint8_t *>("abc"), 3, out, &len));
    EXPECT_EQ(20u, len);
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", to_hex(out, 20));
}

// K0 holds MD5's standard initial chaining value as little-endian bytes, and K1 is all zero. With
// these keys the MAC must equal plain MD5 at every length, including lengths around the 56- and
// 64-byte padding points. `pad` is MD5's usual 0x80 followed by zeros.
TEST(CspDigestVectors, Md5MacWithMd5KeysIsMd5) {
    Bytes k0 = hex("0123456789abcdeffedcba9876543210"), k1(16, 0);
    uint8_t pad[64] = {0x80};
    for (size_t len : {0u, 3u, 55u, 56u, 63u, 64u, 100u}) {
        SCOPED_TRACE(len);
        Bytes msg(len);
        for (size_t i = 0; i < len; i++) msg[i] = uint8_t(i + 1);
        S_MD5_CTX ctx;
        S_MD5_MAC_Init(&ctx, k0.data());
        S_MD5_MAC_Update(&ctx, msg.data(), uint32_t(len), k1.data());
        uint8_t out[16];
        S_MD5_MAC_Final(&ctx, out, pad, k1.data());
        EXPECT_EQ(digest_of(SCRT_md5(), msg), to_hex(out, 16));
    }
    // A keyed K1 changes the result; no padding writes the chaining words.
    Bytes k1b(16, 1);
    S_MD5_CTX ctx;
    S_MD5_MAC_Init(&ctx, k0.data());
    uint8_t out[16];
    // With no data and no padding, Final writes back the chaining words, which here are still K0.
    S_MD5_NoPad_Final(&ctx, out);
    EXPECT_EQ(to_hex(k0), to_hex(out, 16));
    S_MD5_MAC_Update(&ctx, pad, 64, k1b.data());
    uint32_t st[4];
    // Loads K0 as four little-endian words, which is the chaining state a plain MD5 round would
    // start from.
    for (int i = 0; i < 4; i++) st[i] = uint32_t(k0[4 * i]) | k0[4 * i + 1] << 8 | k0[4 * i + 2] << 16 | uint32_t(k0[4 * i + 3]) << 24;
    S_MD5_Round(st, pad);
    // A plain MD5 round over the same block must differ from the MAC update under a nonzero K1,
    // which shows that K1 takes part in the compression.
    EXPECT_NE(st[0], ctx.state[0]);
}

namespace {

// Runs one whole HMAC, checks that the reported length equals `md_size`, and cleans the context up
// before returning the hex.
std::string hmac(const SCRT_MD *md, const Bytes &key, const Bytes &msg) {
    SCRT_HMAC_CTX ctx;
    memset(&ctx, 0, sizeof ctx);
    S_HMAC_Init(&ctx, key.data(), uint32_t(key.size()), md);
    S_HMAC_Update(&ctx, msg.data(), uint32_t(msg.size()));
    uint8_t out[32];
    uint32_t len = 0;
    S_HMAC_Final(&ctx, out, &len);
    EXPECT_EQ(uint32_t(md->md_size), len);
    S_HMAC_cleanup(&ctx);
    return to_hex(out, len);
}

// A 25-byte key made of the bytes 0x01 up to 0x19.
Bytes seq_key() { return hex("0102030405060708090a0b0c0d0e0f10111213141516171819"); }

}  // namespace

// The 80-byte and 131-byte keys are longer than the 64-byte block, so these rows exercise hashing
// the key first.
TEST(CspDigestVectors, HmacRfc2202_4231_2286) {
    const Bytes hi = text("Hi There"), jefe = text("Jefe"), what = text("what do ya want for nothing?");
    const Bytes trunc = text("Test With Truncation");
    const Bytes big1 = text("Test Using Larger Than Block-Size Key - Hash Key First");
    const Bytes big2 = text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data");
    const Bytes big3 = text("This is a test using a larger than block-size key and a larger than block-size data. "
                            "The key needs to be hashed before being used by the HMAC algorithm.");
    struct Row {
        const char *name;
        const SCRT_MD *md;
        Bytes key, msg;
        const char *mac;
    } rows[] = {
        {"md5 1", SCRT_md5(), repeat(0x0b, 16), hi, "9294727a3638bb1c13f48ef8158bfc9d"},
        {"md5 2", SCRT_md5(), jefe, what, "750c783e6ab0b503eaa86e310a5db738"},
        {"md5 3", SCRT_md5(), repeat(0xaa, 16), repeat(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
        {"md5 4", SCRT_md5(), seq_key(), repeat(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
        {"md5 5", SCRT_md5(), repeat(0x0c, 16), trunc, "56461ef2342edc00f9bab995690efd4c"},
        {"md5 6", SCRT_md5(), repeat(0xaa, 80), big1, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"md5 7", SCRT_md5(), repeat(0xaa, 80), big2, "6f630fad67cda0ee1fb1f562db3aa53e"},
        {"sha1 1", SCRT_sha1(), repeat(0x0b, 20), hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"sha1 2", SCRT_sha1(), jefe, what, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"sha1 3", SCRT_sha1(), repeat(0xaa, 20), repeat(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"sha1 4", SCRT_sha1(), seq_key(), repeat(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"sha1 5", SCRT_sha1(), repeat(0x0c, 20), trunc, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {"sha1 6", SCRT_sha1(), repeat(0xaa, 80), big1, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"sha1 7", SCRT_sha1(), repeat(0xaa, 80), big2, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {"sha256 1", SCRT_sha256(), repeat(0x0b, 20), hi, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha256 2", SCRT_sha256(), jefe, what, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"sha256 3", SCRT_sha256(), repeat(0xaa, 20), repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"sha256 4", SCRT_sha256(), seq_key(), repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"sha256 6", SCRT_sha256(), repeat(0xaa, 131), big1, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"sha256 7", SCRT_sha256(), repeat(0xaa, 131), big3, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"rmd160 1", SCRT_ripemd160(), repeat(0x0b, 20), hi, "24cb4bd67d20fc1a5d2ed7732dcc39377f0a5668"},
        {"rmd160 2", SCRT_ripemd160(), jefe, what, "dda6c0213a485a9e24f4742064a7f033b43c4069"},
        {"rmd160 3", SCRT_ripemd160(), repeat(0xaa, 20), repeat(0xdd, 50), "b0b105360de759960ab4f35298e116e295d8e7c1"},
        {"rmd160 4", SCRT_ripemd160(), seq_key(), repeat(0xcd, 50), "d5ca862f4d21d5e610e18b4cf1beb97a4365ecf4"},
        {"rmd160 5", SCRT_ripemd160(), repeat(0x0c, 20), trunc, "7619693978f91d90539ae786500ff3d8e0518e39"},
        {"rmd160 6", SCRT_ripemd160(), repeat(0xaa, 80), big1, "6466ca07ac5eac29e1bd523e5ada7605b791fd8b"},
        {"rmd160 7", SCRT_ripemd160(), repeat(0xaa, 80), big2, "69ea60798d71616cce5fd0871e23754cd75d5a0a"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.mac, hmac(r.md, r.key, r.msg));
    }
}

TEST(CspDigestVectors, HmacKeyHandlingAndReuse) {
    // A key longer than the block becomes its digest.
    Bytes longkey(100);
    for (size_t i = 0; i < longkey.size(); i++) longkey[i] = uint8_t(i);
    Bytes msg = text("message");
    for (auto md : {SCRT_has160, SCRT_md5, SCRT_ripemd160, SCRT_sha1, SCRT_sha256}) {
        SCOPED_TRACE(md()->nid);
        uint8_t d[32];
        SCRT_MD_CTX c;
        c.digest = md();
        SCRT_Digest(&c, longkey.data(), uint32_t(longkey.size()), d, nullptr);
        // HMAC with the 100-byte key must equal HMAC keyed with that key's digest.
        EXPECT_EQ(hmac(md(), Bytes(d, d + md()->md_size), msg), hmac(md(), longkey, msg));
        // A 64-byte key is used as is; zero padding to the block gives the same MAC.
        Bytes k64(64, 0x11), k20(20, 0x11), k20pad = k20;
        k20pad.resize(64, 0);
        // A 20-byte key and the same key zero-padded to 64 bytes must give the same MAC.
        EXPECT_EQ(hmac(md(), k20, msg), hmac(md(), k20pad, msg));
    }
    // Reuse with neither key nor descriptor restarts with the same key.
    SCRT_HMAC_CTX ctx;
    memset(&ctx, 0, sizeof ctx);
    Bytes key = text("Jefe"), what = text("what do ya want for nothing?");
    S_HMAC_Init(&ctx, key.data(), uint32_t(key.size()), SCRT_sha1());
    S_HMAC_Update(&ctx, msg.data(), uint32_t(msg.size()));
    uint8_t out[20];
    uint32_t len;
    S_HMAC_Final(&ctx, out, &len);
    // Init with a null key and a null descriptor restarts with the previous key and SHA-1. The
    // result therefore matches the "Jefe" vector, even though an earlier message went through.
    S_HMAC_Init(&ctx, nullptr, 0, nullptr);
    S_HMAC_Update(&ctx, what.data(), uint32_t(what.size()));
    S_HMAC_Final(&ctx, out, &len);
    EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", to_hex(out, 20));
    // After cleanup every byte of the context must be zero.
    S_HMAC_cleanup(&ctx);
    SCRT_HMAC_CTX zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(0, memcmp(&zero, &ctx, sizeof ctx));
}
