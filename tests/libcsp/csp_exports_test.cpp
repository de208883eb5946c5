// The shared library exports exactly the documented names: every function
// and table of every family, and nothing else (short data names such as KC must not drag others along).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "csp_test_util.h"

namespace {

std::set<std::string> expected() {
    std::set<std::string> s = {
        // Exported constant tables.
        "des_SPtrans", "des_skb", "t2des_SPtrans", "t3des_SPtrans", "OddParity", "WeakKeys", "key_table", "SS0",
        "SS1", "SS2", "SS3", "KC",
        // Key schedules and block functions.
        "S_DES_KeySchedule", "S_T2DES_KeySchedule", "S_T3DES_KeySchedule", "S_IDEA_KeySchedule",
        "S_IDEA_KeyScheduleEnc", "S_IDEA_KeyScheduleDec", "S_IDEA_Inv", "S_RC2_KeySchedule", "S_RC5_KeySchedule",
        "S_SEED_KeySchedule", "S_AES_SET_Encrypt_Key", "S_AES_SET_Decrypt_Key", "S_RC4_KeySchedule",
        "S_DES_Encrypt", "S_DES_Decrypt", "S_T2DES_Encrypt", "S_T2DES_Decrypt", "S_T3DES_Encrypt",
        "S_T3DES_Decrypt", "S_IDEA_Encrypt", "S_IDEA_Decrypt", "S_RC2_Encrypt", "S_RC2_Decrypt", "S_RC5_Encrypt",
        "S_RC5_Decrypt", "S_SEED_Encrypt", "S_SEED_Decrypt", "S_AES_Encrypt", "S_AES_Decrypt",
        "dravik_T2DES_Encrypt", "dravik_T2DES_Decrypt", "dravik_T3DES_Encrypt", "dravik_T3DES_Decrypt",
        // AES modes, helpers, RC4.
        "S_AES_CFBR_Encrypt_Block", "S_AES_CFBR_Decrypt_Block", "S_SetOddParity", "S_CheckParity", "S_IsWeakKey",
        "S_RC4_Encrypt", "S_RC4_Decrypt",
        // Digests, MD5-MAC, HMAC.
        "S_HAS160_Init", "S_MD5_Init", "S_RIPEMD160_Init", "S_SHA1_Init", "sha256_starts", "S_HAS160_Update",
        "S_MD5_Update", "S_RIPEMD160_Update", "S_SHA1_Update", "sha256_update", "S_HAS160_Final", "S_MD5_Final",
        "S_RIPEMD160_Final", "S_SHA1_Final", "sha256_finish", "S_HAS_Round", "S_MD5_Round", "S_RMD_Round",
        "S_SHA1_Round", "sha256_process", "S_HAS160", "S_MD5", "S_RIPEMD160", "S_SHA1", "S_SHA256",
        "S_MD5_MAC_Init", "S_MD5_MAC_Update", "S_MD5_MAC_Round", "S_MD5_MAC_Final", "S_MD5_NoPad_Final",
        "S_HMAC_Init", "S_HMAC_Update", "S_HMAC_Final", "S_HMAC_cleanup",
        // Small big numbers.
        "S_BN_Init", "S_BN_New", "S_BN_Create", "S_BN_Destroy", "S_BN_Expand", "S_BN_Clone", "S_BN_Copy",
        "S_BN_UComp", "S_BN_Comp", "S_BN_GetFilledBitNum", "S_BN_U32ToBN", "S_BN_BNToU8", "S_BN_U8ToBN",
        "S_BN_IsBitSet", "S_BN_MaskBit", "S_BN_AddU32", "S_BN_SubU32", "S_Add", "S_Sub", "S_BN_Add", "S_BN_Sub",
        // Digest descriptors and contexts.
        "SCRT_has160", "SCRT_md5", "SCRT_ripemd160", "SCRT_sha1", "SCRT_sha256", "SCRT_DigestInit",
        "SCRT_DigestUpdate", "SCRT_DigestFinal", "SCRT_Digest", "SCRT_MD_CTX_copy",
        // Cipher descriptors and contexts.
        "SCRT_rc2_ecb", "SCRT_rc2_40_cbc", "SCRT_rc2_64_cbc", "SCRT_rc2_128_cbc", "SCRT_rc2_cfb", "SCRT_rc2_ofb",
        "SCRT_rc4", "SCRT_rc4_40", "SCRT_CIPHER_CTX_init", "SCRT_EncryptInit", "SCRT_DecryptInit",
        "SCRT_EncryptUpdate", "SCRT_EncryptFinal", "SCRT_EncryptFinal_MAC", "SCRT_DecryptUpdate",
        "SCRT_DecryptFinal", "SCRT_Block_Encrypt", "SCRT_Block_Decrypt",
        // MACs, key derivation, random generators.
        "SCRT_HMAC", "SCRT_Gen_DES_MAC", "SCRT_Verify_DES_MAC", "SCRT_Gen_SEED_MAC", "SCRT_Verify_SEED_MAC",
        "SCRT_PKCS12_KDF_ASC", "SCRT_PKCS12_AscToUni", "SCRT_PKCS12_UniToAsc", "SCRT_PKCS12_Derive",
        "SCRT_GenerateRandom", "S_GenerateRandom_MD5", "S_GenerateSeed_MD5", "dravik_GenerateRandom_MD5",
        "S_GenerateRandom_DES", "S_GenerateSeed_DES", "dravik_GenerateRandom_DES", "S_GenerateSeed_RSA",
        "S_GenerateRandom_RSA",
        // Service layer.
        "CSP_Hash", "CSP_BlockEncryption", "CSP_BlockDecryption", "CSP_GenHmac", "CSP_VerifyHmac",
        "CSP_CBC_Gen_MAC", "CSP_CBC_Verify_MAC", "CSP_RandomString", "CSP_KDF", "CSP_GetBlockIDByChar",
        "CSP_GetHashIDByChar", "CSP_GetPkeyIDByChar", "CSP_GetPkeyID", "CSP_GetHashID", "CSP_GetKeyLen",
        "CSP_GetIVLen", "CSP_FreeBuf",
        // Base64 and PEM.
        "CSP_Base64Encode", "CSP_Base64Decode", "CSP_DER2PEM", "CSP_DER2PEMToFile", "CSP_PEM2DER",
        "S_PEM2DERFromFile", "S_PEM2DERFromReg", "S_PEM2DERKSign", "S_PemPipe2Enter", "CSP_Pipe2Enter",
        // Files and portions.
        "CSP_BlockEncryptionFile_KEYIV", "CSP_BlockDecryptionFile_KEYIV", "CSP_BlockEncryptionFile_B64KEYIV",
        "CSP_BlockDecryptionFile_B64KEYIV", "CSP_FileBlockEncryptInit", "CSP_FileBlockEncryptUpdate",
        "CSP_FileBlockEncryptFianl", "CSP_GetAlgoNIDFromEncFile", "CSP_GetKEYIVFromEncFile", "CSP_HashFile",
    };
    for (const char *f : {"DES", "T2DES", "T3DES", "IDEA", "RC2", "RC5", "SEED"})
        for (const char *m : {"ECB", "CBC", "CFB", "OFB"})
            for (const char *d : {"Encrypt", "Decrypt"}) s.insert(std::string("S_") + f + "_" + m + "_" + d);
    for (const char *f : {"des", "t2des", "t3des", "idea", "rc5", "seed"})
        for (const char *m : {"ecb", "cbc", "cfb", "ofb"}) s.insert(std::string("SCRT_") + f + "_" + m);
    for (const char *b : {"128", "192", "256"})
        for (const char *m : {"ecb", "cbc", "cfb", "ofb", "ctr"}) s.insert(std::string("SCRT_aes_") + b + "_" + m);
    for (const char *m : {"ECB", "CBC", "CFB128", "OFB128", "CTR128", "CFB1", "CFB8"})
        for (const char *d : {"Encrypt", "Decrypt"}) s.insert(std::string("S_AES_") + m + "_" + d);
    return s;
}

}  // namespace

TEST(CspExports, SharedLibraryExportsExactlyTheDocumentedNames) {
    int rc = 0;
    std::string out = csptest::run(std::string("nm -D --defined-only '") + CSP_SHARED_LIBRARY + "'", &rc);
    ASSERT_EQ(0, rc) << out;
    std::set<std::string> got;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string addr, type, name;
        f >> addr >> type >> name;
        if (name.empty() || type == "A") continue;  // the version node
        got.insert(name.substr(0, name.find('@')));
    }
    std::set<std::string> want = expected();
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "missing: " << testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "extra: " << testing::PrintToString(extra);
}
