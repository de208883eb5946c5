// Published known-answer vectors of the block and stream ciphers, typed in
// from their standards, and the mode behaviours the library settles itself
// (zero-completed partial blocks, carried positions, counter wrap).
#include <gtest/gtest.h>

#include <functional>

#include "csp.h"
#include "csp_test_util.h"

using namespace csptest;

namespace {

// One block cipher under one key: encrypt and decrypt a buffer in ECB.
struct EcbCase {
    // Label shown by SCOPED_TRACE when a case fails.
    const char *name;
    // Hex strings for the key, plaintext and ciphertext; plaintext and ciphertext must decode to
    // the same length.
    std::string key, pt, ct;
    // Adapter that runs one cipher over len bytes; enc picks encryption, otherwise decryption.
    std::function<void(const Bytes &key, const uint8_t *in, uint8_t *out, uint32_t len, bool enc)> run;
};

// Each adapter builds a fresh key schedule from the key bytes on every call, so no state is shared
// between cases.
auto des_ecb = [](const Bytes &k, const uint8_t *in, uint8_t *out, uint32_t len, bool enc) {
    S_DES_KEY_SCHEDULE ks;
    S_DES_KeySchedule(&ks, k.data());
    enc ? S_DES_ECB_Encrypt(in, out, &ks, len) : S_DES_ECB_Decrypt(in, out, &ks, len);
};
auto t2des_ecb = [](const Bytes &k, const uint8_t *in, uint8_t *out, uint32_t len, bool enc) {
    S_T2DES_KEY_SCHEDULE ks;
    S_T2DES_KeySchedule(&ks, k.data());
    enc ? S_T2DES_ECB_Encrypt(in, out, &ks, len) : S_T2DES_ECB_Decrypt(in, out, &ks, len);
};
auto t3des_ecb = [](const Bytes &k, const uint8_t *in, uint8_t *out, uint32_t len, bool enc) {
    S_T3DES_KEY_SCHEDULE ks;
    S_T3DES_KeySchedule(&ks, k.data());
    enc ? S_T3DES_ECB_Encrypt(in, out, &ks, len) : S_T3DES_ECB_Decrypt(in, out, &ks, len);
};
auto idea_ecb = [](const Bytes &k, const uint8_t *in, uint8_t *out, uint32_t len, bool enc) {
    S_IDEA_KEY_SCHEDULE ks;
    S_IDEA_KeySchedule(&ks, k.data());
    enc ? S_IDEA_ECB_Encrypt(in, out, &ks, len) : S_IDEA_ECB_Decrypt(in, out, &ks, len);
};
auto rc5_ecb = [](const Bytes &k, const uint8_t *in, uint8_t *out, uint32_t len, bool enc) {
    S_RC5_KEY_SCHEDULE ks;
    // RC5 takes its key length from the key's size and runs 12 rounds, matching the RC5-32/12/16
    // vectors.
    S_RC5_KeySchedule(&ks, k.data(), uint32_t(k.size()), 12);
    enc ? S_RC5_ECB_Encrypt(in, out, &ks, len) : S_RC5_ECB_Decrypt(in, out, &ks, len);
};
auto seed_ecb = [](const Bytes &k, const uint8_t *in, uint8_t *out, uint32_t len, bool enc) {
    S_SEED_KEY_SCHEDULE ks;
    S_SEED_KeySchedule(&ks, k.data());
    enc ? S_SEED_ECB_Encrypt(in, out, &ks, len) : S_SEED_ECB_Decrypt(in, out, &ks, len);
};
auto aes_ecb = [](const Bytes &k, const uint8_t *in, uint8_t *out, uint32_t len, bool enc) {
    S_AES_KEY ks;
    // The key size selects the variant: 16, 24 or 32 bytes give 128, 192 or 256 bits.
    int bits = int(k.size() * 8);
    // AES decryption uses its own decrypt schedule. An ASSERT failure here returns from the lambda
    // only, not from the test.
    ASSERT_EQ(0, enc ? S_AES_SET_Encrypt_Key(k.data(), bits, &ks) : S_AES_SET_Decrypt_Key(k.data(), bits, &ks));
    // The AES ECB call handles one 16-byte block, so the loop steps through len, which must be a
    // whole number of blocks.
    for (uint32_t i = 0; i < len; i += 16)
        enc ? S_AES_ECB_Encrypt(in + i, out + i, &ks) : S_AES_ECB_Decrypt(in + i, out + i, &ks);
};
// Returns an adapter with a fixed RC2 effective key length, separate from the key's byte length:
// the 1-byte key case still uses 64 effective bits.
auto rc2_ecb_bits = [](int bits) {
    return [bits](const Bytes &k, const uint8_t *in, uint8_t *out, uint32_t len, bool enc) {
        S_RC2_KEY_SCHEDULE ks;
        S_RC2_KeySchedule(&ks, k.data(), uint32_t(k.size()), bits);
        enc ? S_RC2_ECB_Encrypt(in, out, &ks, len) : S_RC2_ECB_Decrypt(in, out, &ks, len);
    };
};

// Three 8-byte blocks, shared by the FIPS 81 mode test and the equal-key triple DES test.
const std::string kNowIs = "4e6f772069732074 68652074696d6520 666f7220616c6c20";  // "Now is the time for all "

std::vector<EcbCase> ecb_cases() {
    return {
        // FIPS 81 ECB example and the classic worked example.
        {"DES FIPS 81 ECB", "0123456789abcdef", kNowIs, "3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53", des_ecb},
        {"DES worked example", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405", des_ecb},
        // SP 800-20 variable plaintext, first entries (K1 = K2 = K3 = 0101...).
        {"T3DES SP 800-20 VPT 1", "010101010101010101010101010101010101010101010101", "8000000000000000",
         "95f8a5e5dd31d900", t3des_ecb},
        {"T3DES SP 800-20 VPT 2", "010101010101010101010101010101010101010101010101", "4000000000000000",
         "dd7f121ca5015619", t3des_ecb},
        {"T2DES SP 800-20 VPT 1", "01010101010101010101010101010101", "8000000000000000", "95f8a5e5dd31d900",
         t2des_ecb},
        // SP 800-67 example (keys K1, K2, K3; the plaintext's typo is the standard's).
        {"T3DES SP 800-67", "0123456789abcdef 23456789abcdef01 456789abcdef0123",
         "5468652071756663 6b2062726f776e20 666f78206a756d70", "a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900",
         t3des_ecb},
        // IDEA designers' vector.
        {"IDEA", "00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5", idea_ecb},
        // RC5-32/12/16 designer's vectors (each ciphertext is the next plaintext).
        {"RC5 1", "00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d", rc5_ecb},
        {"RC5 2", "915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952", rc5_ecb},
        {"RC5 3", "783348e75aeb0f2fd7b169bb8dc16787", "f7c013ac5b2b8952", "2f42b3b70369fc92", rc5_ecb},
        {"RC5 4", "dc49db1375a5584f6485b413b5f12baf", "2f42b3b70369fc92", "65c178b284d197cc", rc5_ecb},
        {"RC5 5", "5269f149d41ba0152497574d7f153125", "65c178b284d197cc", "eb44e415da319824", rc5_ecb},
        // RFC 2268 (RC2 with effective key bits).
        {"RC2 63 bits", "0000000000000000", "0000000000000000", "ebb773f993278eff", rc2_ecb_bits(63)},
        {"RC2 64 bits ff", "ffffffffffffffff", "ffffffffffffffff", "278b27e42e2f0d49", rc2_ecb_bits(64)},
        {"RC2 64 bits 30", "3000000000000000", "1000000000000001", "30649edf9be7d2c2", rc2_ecb_bits(64)},
        {"RC2 1-byte key", "88", "0000000000000000", "61a8a244adacccf0", rc2_ecb_bits(64)},
        {"RC2 7-byte key", "88bca90e90875a", "0000000000000000", "6ccf4308974c267f", rc2_ecb_bits(64)},
        {"RC2 16-byte key 64", "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "1a807d272bbe5db1",
         rc2_ecb_bits(64)},
        {"RC2 16-byte key 128", "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "2269552ab0f85ca6",
         rc2_ecb_bits(128)},
        {"RC2 33-byte key 129", "88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e",
         "0000000000000000", "5b78d3a43dfff1f1", rc2_ecb_bits(129)},
        // RFC 4269 SEED.
        {"SEED 1", "00000000000000000000000000000000", "000102030405060708090a0b0c0d0e0f",
         "5ebac6e0054e166819aff1cc6d346cdb", seed_ecb},
        {"SEED 2", "000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
         "c11f22f20140505084483597e4370f43", seed_ecb},
        {"SEED 3", "4706480851e61be85d74bfb3fd956185", "83a2f8a288641fb9a4e9a5cc2f131c7d",
         "ee54d13ebcae706d226bc3142cd40d4a", seed_ecb},
        {"SEED 4", "28dbc3bc49ffd87dcfa509b11d422be7", "b41e6be2eba84a148e2eed84593c5ec7",
         "9b9b7bfcd1813cb95d0b3618f40f5122", seed_ecb},
        // FIPS-197 appendix C.
        {"AES-128 FIPS-197", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a", aes_ecb},
        {"AES-192 FIPS-197", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191", aes_ecb},
        {"AES-256 FIPS-197", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089", aes_ecb},
    };
}

}  // namespace

// Each case is checked both ways. Decryption starts from the expected ciphertext, not from this
// run's output, so an encryption fault cannot hide a decryption fault.
TEST(CspCipherVectors, EcbKnownAnswers) {
    for (const auto &c : ecb_cases()) {
        SCOPED_TRACE(c.name);
        Bytes key = hex(c.key), pt = hex(c.pt), ct = hex(c.ct);
        ASSERT_EQ(pt.size(), ct.size());
        Bytes out(pt.size());
        c.run(key, pt.data(), out.data(), uint32_t(pt.size()), true);
        EXPECT_EQ(to_hex(ct), to_hex(out));
        c.run(key, ct.data(), out.data(), uint32_t(ct.size()), false);
        EXPECT_EQ(to_hex(pt), to_hex(out));
    }
}

// All three modes use the FIPS 81 IV 1234567890abcdef. CFB-64 and OFB-64 share their first block
// because both XOR it with E(IV); they part from the second block on.
TEST(CspCipherVectors, DesFips81Modes) {
    Bytes key = hex("0123456789abcdef"), pt = hex(kNowIs);
    S_DES_KEY_SCHEDULE ks;
    ASSERT_EQ(1, S_DES_KeySchedule(&ks, key.data()));
    struct Row {
        const char *name;
        const char *ct;
        int mode;  // 0 CBC, 1 CFB-64, 2 OFB-64
    } rows[] = {
        {"CBC", "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6", 0},
        {"CFB-64", "f3096249c7f46e51 a69e839b1a92f784 03467133898ea622", 1},
        {"OFB-64", "f3096249c7f46e51 35f24a242eeb3d3f 3d6d5be3255af8c3", 2},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        Bytes out(pt.size()), back(pt.size());
        // The encryption and decryption calls each get their own IV copy, because the mode
        // functions advance the IV they are given.
        Bytes iv = hex("1234567890abcdef"), iv2 = iv;
        // num holds the position within the current 8-byte block for CFB and OFB; each direction
        // needs its own counter starting at 0.
        uint32_t num = 0, num2 = 0;
        switch (r.mode) {
        case 0:
            S_DES_CBC_Encrypt(pt.data(), out.data(), &ks, uint32_t(pt.size()), iv.data());
            S_DES_CBC_Decrypt(out.data(), back.data(), &ks, uint32_t(out.size()), iv2.data());
            break;
        case 1:
            S_DES_CFB_Encrypt(pt.data(), out.data(), &ks, &num, uint32_t(pt.size()), iv.data());
            S_DES_CFB_Decrypt(out.data(), back.data(), &ks, &num2, uint32_t(out.size()), iv2.data());
            break;
        default:
            S_DES_OFB_Encrypt(pt.data(), out.data(), &ks, &num, uint32_t(pt.size()), iv.data());
            S_DES_OFB_Decrypt(out.data(), back.data(), &ks, &num2, uint32_t(out.size()), iv2.data());
            break;
        }
        EXPECT_EQ(to_hex(hex(r.ct)), to_hex(out));
        EXPECT_EQ(to_hex(pt), to_hex(back));
    }
}

// Flipping the low bit of every key byte (the parity bit) must give a schedule identical byte for
// byte.
TEST(CspCipherVectors, DesParityBitsDoNotMatter) {
    Bytes key = hex("0123456789abcdef"), flipped = key;
    for (auto &b : flipped) b ^= 1;
    S_DES_KEY_SCHEDULE a, b;
    S_DES_KeySchedule(&a, key.data());
    S_DES_KeySchedule(&b, flipped.data());
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
}

// The block function takes two 32-bit halves read little-endian: bytes 01 23 45 67 become
// 0x67452301. The result 0x5413e885, 0x05b40a0f is the bytes 85 e8 13 54 0f 0a b4 05, the worked
// example's ciphertext.
TEST(CspCipherVectors, DesBlockFunctionTakesLittleEndianHalves) {
    S_DES_KEY_SCHEDULE ks;
    Bytes key = hex("133457799bbcdff1");
    S_DES_KeySchedule(&ks, key.data());
    uint32_t d[2] = {0x67452301, 0xefcdab89};  // bytes 01 23 45 67 89 ab cd ef
    S_DES_Encrypt(d, &ks);
    EXPECT_EQ(0x5413e885u, d[0]);
    EXPECT_EQ(0x05b40a0fu, d[1]);
    S_DES_Decrypt(d, &ks);
    EXPECT_EQ(0x67452301u, d[0]);
}

// With K1 = K2 = K3 the encrypt-decrypt-encrypt chain collapses to a single DES encryption, so
// two-key and three-key output must equal plain DES.
TEST(CspCipherVectors, TripleDesWithEqualKeysIsDes) {
    Bytes k = hex("0123456789abcdef"), k2 = hex("0123456789abcdef0123456789abcdef");
    Bytes k3 = hex("0123456789abcdef0123456789abcdef0123456789abcdef"), pt = hex(kNowIs);
    Bytes a(24), b(24), c(24);
    des_ecb(k, pt.data(), a.data(), 24, true);
    t2des_ecb(k2, pt.data(), b.data(), 24, true);
    t3des_ecb(k3, pt.data(), c.data(), 24, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

TEST(CspCipherVectors, WeakKeysAndParity) {
    // Every one of the 16 entries of WeakKeys must be reported weak.
    for (int i = 0; i < 16; i++) EXPECT_EQ(1, S_IsWeakKey(WeakKeys[i])) << i;
    // Standard semi-weak keys whose last four bytes differ from the table's entries.
    Bytes std1 = hex("1fe01fe00ef10ef1"), std2 = hex("e01fe01ff10ef10e");
    EXPECT_EQ(1, S_IsWeakKey(std1.data()));
    EXPECT_EQ(1, S_IsWeakKey(std2.data()));
    // A key whose first four bytes equal those of 0101010101010101 is expected to be reported weak
    // too; 0123456789abcdef is not.
    Bytes sharer = hex("0101010112345678"), none = hex("0123456789abcdef");
    EXPECT_EQ(1, S_IsWeakKey(sharer.data()));
    EXPECT_EQ(0, S_IsWeakKey(none.data()));

    // OddParity maps a byte to its odd-parity form: 0x00 becomes 0x01 and 0xff becomes 0xfe.
    EXPECT_EQ(0x01, OddParity[0x00]);
    EXPECT_EQ(0xfe, OddParity[0xff]);
    // Bytes such as 0x00 and 0x03 have an even number of set bits, so the check fails until
    // S_SetOddParity fixes each byte.
    uint8_t key[8] = {0, 1, 2, 3, 0x80, 0xfe, 0x7f, 0x55};
    EXPECT_EQ(0, S_CheckParity(key));
    S_SetOddParity(key);
    EXPECT_EQ(1, S_CheckParity(key));
    for (uint8_t b : key) EXPECT_EQ(1, __builtin_popcount(b) & 1);
}

// Compares the first entries of the exported tables with fixed values; the two- and three-key DES
// tables must match the DES one exactly.
TEST(CspCipherVectors, ExportedTablesStartAsPublished) {
    EXPECT_EQ(0x00820200u, des_SPtrans[0][0]);
    EXPECT_EQ(0x00020000u, des_SPtrans[0][1]);
    EXPECT_EQ(0x80800000u, des_SPtrans[0][2]);
    EXPECT_EQ(0x80820200u, des_SPtrans[0][3]);
    EXPECT_EQ(0u, des_skb[0][0]);
    EXPECT_EQ(0x10u, des_skb[0][1]);
    EXPECT_EQ(0x20000000u, des_skb[0][2]);
    EXPECT_EQ(0x20000010u, des_skb[0][3]);
    EXPECT_EQ(0, memcmp(des_SPtrans, t2des_SPtrans, sizeof des_SPtrans));
    EXPECT_EQ(0, memcmp(des_SPtrans, t3des_SPtrans, sizeof des_SPtrans));
    EXPECT_EQ(0xd9, key_table[0]);
    EXPECT_EQ(0x9e3779b9u, KC[0]);
    EXPECT_EQ(0x2989a1a8u, SS0[0]);
    // PITABLE is a permutation.
    bool seen[256] = {};
    for (uint8_t v : key_table) seen[v] = true;
    for (bool s : seen) EXPECT_TRUE(s);
}

// Encrypting zeros yields the bare keystream; offset 16 selects keystream bytes 16 to 31.
TEST(CspCipherVectors, Rc4Rfc6229AndClassic) {
    struct Row {
        const char *key;
        size_t offset;
        const char *stream;
    } rows[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.key);
        Bytes key = hex(r.key);
        S_RC4_KEY ks;
        S_RC4_KeySchedule(&ks, key.data(), uint32_t(key.size()));
        Bytes zeros(r.offset + 16, 0), out(zeros.size());
        S_RC4_Encrypt(zeros.data(), out.data(), &ks, uint32_t(zeros.size()));
        EXPECT_EQ(r.stream, to_hex(out.data() + r.offset, 16));
    }
    Bytes key = text("Key"), pt = text("Plaintext"), out(pt.size());
    S_RC4_KEY ks;
    S_RC4_KeySchedule(&ks, key.data(), 3);
    S_RC4_Encrypt(pt.data(), out.data(), &ks, uint32_t(pt.size()));
    EXPECT_EQ("bbf316e8d940af0ad3", to_hex(out));
    // The key is scheduled again before decrypting because encryption advanced the RC4 state;
    // decryption then runs in place.
    S_RC4_KeySchedule(&ks, key.data(), 3);
    S_RC4_Decrypt(out.data(), out.data(), &ks, uint32_t(out.size()));
    EXPECT_EQ(pt, out);
}

namespace {

// SP 800-38A F.1-F.5: the four plaintext blocks and each key size.
const char *kSp38aPt = "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                       "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
// Indexed 0 to 2 by each row's key field: 128, 192 and 256-bit keys.
const char *kSp38aKey[3] = {"2b7e151628aed2a6abf7158809cf4f3c",
                            "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
                            "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"};

enum class AesMode { Ecb, Cbc, Cfb, Ofb, Ctr };

// Runs one mode over in, in chunks of the given sizes. Chunks must add up to in.size(). The IV,
// num and ecount live across chunks, so a split run must match a single pass. Only ECB and CBC
// decryption use the decrypt schedule; CFB, OFB and CTR use the forward cipher both ways.
Bytes aes_mode(AesMode m, const Bytes &key, const Bytes &in, bool enc, std::vector<uint32_t> splits = {}) {
    S_AES_KEY ks;
    int bits = int(key.size() * 8);
    if (!enc && (m == AesMode::Ecb || m == AesMode::Cbc)) S_AES_SET_Decrypt_Key(key.data(), bits, &ks);
    else S_AES_SET_Encrypt_Key(key.data(), bits, &ks);
    // CTR starts from the SP 800-38A initial counter; every other mode uses the IV 000102...0f.
    Bytes iv = hex(m == AesMode::Ctr ? "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff" : "000102030405060708090a0b0c0d0e0f");
    Bytes out(in.size());
    uint8_t ecount[16] = {};
    uint32_t num = 0;
    // No splits means a single chunk covering the whole input.
    if (splits.empty()) splits = {uint32_t(in.size())};
    uint32_t pos = 0;
    for (uint32_t n : splits) {
        const uint8_t *i = in.data() + pos;
        uint8_t *o = out.data() + pos;
        switch (m) {
        case AesMode::Ecb:
            // ECB works block by block, so a chunk here must be a multiple of 16 bytes.
            for (uint32_t k = 0; k < n; k += 16) enc ? S_AES_ECB_Encrypt(i + k, o + k, &ks) : S_AES_ECB_Decrypt(i + k, o + k, &ks);
            break;
        case AesMode::Cbc:
            enc ? S_AES_CBC_Encrypt(i, o, n, &ks, iv.data()) : S_AES_CBC_Decrypt(i, o, n, &ks, iv.data());
            break;
        case AesMode::Cfb:
            enc ? S_AES_CFB128_Encrypt(i, o, n, &ks, iv.data(), &num) : S_AES_CFB128_Decrypt(i, o, n, &ks, iv.data(), &num);
            break;
        case AesMode::Ofb:
            enc ? S_AES_OFB128_Encrypt(i, o, n, &ks, iv.data(), &num) : S_AES_OFB128_Decrypt(i, o, n, &ks, iv.data(), &num);
            break;
        case AesMode::Ctr:
            enc ? S_AES_CTR128_Encrypt(i, o, n, &ks, iv.data(), ecount, &num)
                : S_AES_CTR128_Decrypt(i, o, n, &ks, iv.data(), ecount, &num);
            break;
        }
        pos += n;
    }
    return out;
}

}  // namespace

// Each row is checked by encrypting the shared plaintext and by decrypting the expected
// ciphertext; CFB and OFB agree on their first block, as both XOR it with E(IV).
TEST(CspCipherVectors, AesSp800_38aAllModesAndKeySizes) {
    struct Row {
        AesMode mode;
        int key;
        const char *ct;
    } rows[] = {
        {AesMode::Ecb, 0, "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf 43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
        {AesMode::Ecb, 1, "bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef ef7afd2270e2e60adce0ba2face6444e 9a4b41ba738d6c72fb16691603c18e0e"},
        {AesMode::Ecb, 2, "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870 b6ed21b99ca6f4f9f153e7b1beafed1d 23304b7a39f9f3ff067d8d8f9e24ecc7"},
        {AesMode::Cbc, 0, "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2 73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
        {AesMode::Cbc, 1, "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a 571b242012fb7ae07fa9baac3df102e0 08b0e27988598881d920a9e64f5615cd"},
        {AesMode::Cbc, 2, "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d 39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {AesMode::Cfb, 0, "3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b 26751f67a3cbb140b1808cf187a4f4df c04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {AesMode::Cfb, 1, "cdc80d6fddf18cab34c25909c99a4174 67ce7f7f81173621961a2b70171d3d7a 2e1e8a1dd59b88b1c8e60fed1efac4c9 c05f9f9ca9834fa042ae8fba584b09ff"},
        {AesMode::Cfb, 2, "dc7e84bfda79164b7ecd8486985d3860 39ffed143b28b1c832113c6331e5407b df10132415e54b92a13ed0a8267ae2f9 75a385741ab9cef82031623d55b1e471"},
        {AesMode::Ofb, 0, "3b3fd92eb72dad20333449f8e83cfb4a 7789508d16918f03f53c52dac54ed825 9740051e9c5fecf64344f7a82260edcc 304c6528f659c77866a510d9c1d6ae5e"},
        {AesMode::Ofb, 1, "cdc80d6fddf18cab34c25909c99a4174 fcc28b8d4c63837c09e81700c1100401 8d9a9aeac0f6596f559c6d4daf59a5f2 6d9f200857ca6c3e9cac524bd9acc92a"},
        {AesMode::Ofb, 2, "dc7e84bfda79164b7ecd8486985d3860 4febdc6740d20b3ac88f6ad82a4fb08d 71ab47a086e86eedf39d1c5bba97c408 0126141d67f37be8538f5a8be740e484"},
        {AesMode::Ctr, 0, "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff 5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee"},
        {AesMode::Ctr, 1, "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94 1e36b26bd1ebc670d1bd1d665620abf7 4f78a7f6d29809585a97daec58c6b050"},
        {AesMode::Ctr, 2, "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5 2b0930daa23de94ce87017ba2d84988d dfc9c58db67aada613c2dd08457941a6"},
    };
    Bytes pt = hex(kSp38aPt);
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << int(r.mode) << " key " << r.key);
        Bytes key = hex(kSp38aKey[r.key]), ct = hex(r.ct);
        EXPECT_EQ(to_hex(ct), to_hex(aes_mode(r.mode, key, pt, true)));
        EXPECT_EQ(to_hex(pt), to_hex(aes_mode(r.mode, key, ct, false)));
    }
}

// CFB-1 counts its length in bits, so 16 means two bytes. The IV is reset before each call because
// every call advances it.
TEST(CspCipherVectors, AesCfb1AndCfb8Sp800_38a) {
    Bytes key = hex(kSp38aKey[0]);
    S_AES_KEY ks;
    S_AES_SET_Encrypt_Key(key.data(), 128, &ks);
    // F.3.1: 16 bits 0110 1011 1100 0001 -> 0110 1000 1011 0011.
    Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
    uint8_t buf[2] = {0x6b, 0xc1};
    S_AES_CFB1_Encrypt(buf, buf, 16, &ks, iv.data());  // in place
    EXPECT_EQ("68b3", to_hex(buf, 2));
    iv = hex("000102030405060708090a0b0c0d0e0f");
    S_AES_CFB1_Decrypt(buf, buf, 16, &ks, iv.data());
    EXPECT_EQ("6bc1", to_hex(buf, 2));
    // A partial last byte keeps zeros in the bits not processed.
    iv = hex("000102030405060708090a0b0c0d0e0f");
    // Five bits of 0x6b (01101) encrypt to the same five bits that begin 68b3 (01101), and the
    // three unprocessed low bits stay zero, giving 0x68.
    uint8_t part = 0x6b;
    S_AES_CFB1_Encrypt(&part, &part, 5, &ks, iv.data());
    EXPECT_EQ(0x68, part);

    // F.3.7 CFB-8.
    Bytes pt = hex("6bc1bee22e409f96e93d7e117393172aae2d"), out(pt.size());
    iv = hex("000102030405060708090a0b0c0d0e0f");
    S_AES_CFB8_Encrypt(pt.data(), out.data(), uint32_t(pt.size()), &ks, iv.data());
    EXPECT_EQ("3b79424c9c0dd436bace9e0ed4586a4f32b9", to_hex(out));
    iv = hex("000102030405060708090a0b0c0d0e0f");
    S_AES_CFB8_Decrypt(out.data(), out.data(), uint32_t(out.size()), &ks, iv.data());
    EXPECT_EQ(pt, out);

    // Bit counts outside 1-128 do nothing.
    Bytes before = iv;
    // The output starts zeroed, so o[0] still being 0 shows neither call wrote anything.
    uint8_t o[17] = {}, i[17] = {1};
    S_AES_CFBR_Encrypt_Block(i, o, 0, &ks, iv.data());
    S_AES_CFBR_Encrypt_Block(i, o, 129, &ks, iv.data());
    EXPECT_EQ(before, iv);
    EXPECT_EQ(0, o[0]);
}

TEST(CspCipherVectors, StreamModesContinueAcrossSplits) {
    Bytes key = hex(kSp38aKey[0]), pt = hex(kSp38aPt);
    // Twenty bytes split as 3, 10 and 7 make a chunk cross the 16-byte boundary and the data end
    // mid-block.
    pt.resize(20);
    for (AesMode m : {AesMode::Cfb, AesMode::Ofb, AesMode::Ctr}) {
        SCOPED_TRACE(int(m));
        Bytes whole = aes_mode(m, key, pt, true);
        EXPECT_EQ(whole, aes_mode(m, key, pt, true, {3, 10, 7}));
        EXPECT_EQ(pt, aes_mode(m, key, whole, false, {3, 10, 7}));
    }
    // The 8-byte families carry their position the same way.
    Bytes dkey = hex("0123456789abcdef");
    S_DES_KEY_SCHEDULE ks;
    S_DES_KeySchedule(&ks, dkey.data());
    Bytes one(20), split(20);
    Bytes iv1 = hex("1234567890abcdef"), iv2 = iv1;
    uint32_t n1 = 0, n2 = 0;
    S_DES_CFB_Encrypt(pt.data(), one.data(), &ks, &n1, 20, iv1.data());
    uint32_t pos = 0;
    for (uint32_t n : {3u, 10u, 7u}) {
        S_DES_CFB_Encrypt(pt.data() + pos, split.data() + pos, &ks, &n2, n, iv2.data());
        pos += n;
    }
    // After the split run the block position and the IV must also match the single call, not just
    // the output.
    EXPECT_EQ(one, split);
    EXPECT_EQ(n1, n2);
    EXPECT_EQ(iv1, iv2);
}

// An all-ones counter block wraps across all 128 bits to zero: the first block uses ff...ff, the
// second uses 0, and after two blocks the counter reads 1. num ends at 0 because 32 bytes is
// exactly two blocks.
TEST(CspCipherVectors, AesCtrCounterWrapsToZero) {
    Bytes key = hex(kSp38aKey[0]);
    S_AES_KEY ks;
    S_AES_SET_Encrypt_Key(key.data(), 128, &ks);
    Bytes ctr = hex("ffffffffffffffffffffffffffffffff"), zero(16, 0);
    uint8_t ecount[16], out[32], in[32] = {};
    uint32_t num = 0;
    S_AES_CTR128_Encrypt(in, out, 32, &ks, ctr.data(), ecount, &num);
    EXPECT_EQ(to_hex(hex("00000000000000000000000000000001")), to_hex(ctr));
    // The second block's keystream is the encryption of the wrapped counter.
    uint8_t k2[16];
    S_AES_Encrypt(zero.data(), k2, &ks);
    EXPECT_EQ(to_hex(k2, 16), to_hex(out + 16, 16));
    EXPECT_EQ(0u, num);
}

// The 0xa5 fill shows that an unsupported length of 160 bits returns -2 and leaves the schedule
// untouched; a null key or schedule returns -1.
TEST(CspCipherVectors, AesKeySetupResults) {
    Bytes key(32, 7);
    S_AES_KEY ks;
    memset(&ks, 0xa5, sizeof ks);
    S_AES_KEY before = ks;
    EXPECT_EQ(-2, S_AES_SET_Encrypt_Key(key.data(), 160, &ks));
    EXPECT_EQ(-2, S_AES_SET_Decrypt_Key(key.data(), 160, &ks));
    EXPECT_EQ(0, memcmp(&before, &ks, sizeof ks));
    EXPECT_EQ(-1, S_AES_SET_Encrypt_Key(nullptr, 128, &ks));
    EXPECT_EQ(-1, S_AES_SET_Encrypt_Key(key.data(), 128, nullptr));
    for (int bits : {128, 192, 256}) {
        EXPECT_EQ(0, S_AES_SET_Encrypt_Key(key.data(), bits, &ks));
        // Rounds are bits / 32 + 6: 10 for 128, 12 for 192, 14 for 256.
        EXPECT_EQ(bits / 32 + 6, ks.rounds);
    }
}

// Twelve bytes make one full block and a partial one; the output buffer is 16 bytes because a
// whole last block is written.
TEST(CspCipherVectors, EcbAndCbcZeroCompleteATrailingPartialBlock) {
    Bytes key = hex("0123456789abcdef"), pt = hex("000102030405060708090a0b");
    S_DES_KEY_SCHEDULE ks;
    S_DES_KeySchedule(&ks, key.data());
    Bytes out(16), iv = hex("1234567890abcdef");
    S_DES_CBC_Encrypt(pt.data(), out.data(), &ks, 12, iv.data());
    // Last block = E(last 4 bytes + four zeros XOR first ciphertext block).
    uint8_t blk[8];
    for (int i = 0; i < 8; i++) blk[i] = uint8_t((i < 4 ? pt[8 + i] : 0) ^ out[i]);
    uint8_t expect[8];
    S_DES_ECB_Encrypt(blk, expect, &ks, 8);
    EXPECT_EQ(to_hex(expect, 8), to_hex(out.data() + 8, 8));
    // The IV is left holding the last ciphertext block, ready to chain a following call.
    EXPECT_EQ(to_hex(out.data() + 8, 8), to_hex(iv));

    // ECB over 12 bytes must equal ECB over the same bytes zero-padded to 16.
    Bytes ecb(16), padded = pt;
    padded.resize(16, 0);
    Bytes ecb_full(16);
    S_DES_ECB_Encrypt(pt.data(), ecb.data(), &ks, 12);
    S_DES_ECB_Encrypt(padded.data(), ecb_full.data(), &ks, 16);
    EXPECT_EQ(ecb_full, ecb);
}

// Effective bit counts of 0 and 2000 give the same schedule as 1024, so values outside the range
// end up treated as 1024.
TEST(CspCipherVectors, Rc2AndRc5ParameterLimits) {
    Bytes key = hex("88bca90e90875a7f0f79c384627bafb2");
    S_RC2_KEY_SCHEDULE a, b;
    S_RC2_KeySchedule(&a, key.data(), 16, 0);
    S_RC2_KeySchedule(&b, key.data(), 16, 1024);
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
    S_RC2_KeySchedule(&a, key.data(), 16, 2000);
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));

    // A request for 20 rounds is held at 16: the rounds field reads 16, and the ciphertext matches
    // a schedule asked for 16 rounds.
    S_RC5_KEY_SCHEDULE r20, r16;
    S_RC5_KeySchedule(&r20, key.data(), 16, 20);
    S_RC5_KeySchedule(&r16, key.data(), 16, 16);
    EXPECT_EQ(16u, r20.rounds);
    uint8_t x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, y[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    S_RC5_Encrypt(x, &r20);
    S_RC5_Encrypt(y, &r16);
    EXPECT_EQ(to_hex(x, 8), to_hex(y, 8));
    S_RC5_Decrypt(x, &r20);
    EXPECT_EQ("0102030405060708", to_hex(x, 8));
}

// 0 and 1 map to themselves; every other tested value times its inverse is 1 modulo 65537.
TEST(CspCipherVectors, IdeaInverse) {
    EXPECT_EQ(0u, S_IDEA_Inv(0));
    EXPECT_EQ(1u, S_IDEA_Inv(1));
    for (uint32_t x : {2u, 3u, 0x1234u, 0xffffu}) {
        uint64_t p = uint64_t(x) * S_IDEA_Inv(x) % 65537;
        EXPECT_EQ(1u, p) << x;
    }
}
