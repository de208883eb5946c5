// File encryption and decryption against `openssl enc`, portion-wise
// encryption, file digests and the encrypted-file header readers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "csp.h"
#include "csp_test_util.h"

using namespace csptest;

namespace {

class CspFile : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/csp_file_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { run("rm -rf '" + dir + "'"); }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    bool exists(const std::string &name) const { return access(path(name).c_str(), F_OK) == 0; }
    std::string dir;
};

Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 131 + 7);
    return b;
}

}  // namespace

TEST_F(CspFile, EncryptionMatchesOpensslAndDecryptsBack) {
    struct Cipher {
        int id;
        const char *name;
        size_t key, iv, bs;
    } ciphers[] = {{202, "des-cbc", 8, 8, 8}, {1303, "aes-128-cbc", 16, 16, 16}, {651, "rc4", 16, 0, 1},
                   {1312, "aes-128-ctr", 16, 16, 1}, {702, "seed-cbc", 16, 16, 16}};
    for (const auto &c : ciphers) {
        for (size_t size : {0, 1, 1001, 1024, 1025, 2048}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << size);
            Bytes key = pattern(c.key), iv = pattern(16), data = pattern(size);
            for (auto &k : key) k ^= 0x5a;
            ASSERT_TRUE(write_file(path("plain"), data));
            ASSERT_EQ(0, CSP_BlockEncryptionFile_KEYIV(c.id, key.data(), iv.data(), path("plain").c_str(),
                                                       path("ours").c_str()));
            int rc = 0;
            std::string log = run("openssl enc -e -" + std::string(c.name) + " -K " + to_hex(key) +
                                      (c.iv ? " -iv " + to_hex(iv.data(), c.iv) : "") +
                                      " -provider legacy -provider default -in " + path("plain") + " -out " +
                                      path("theirs") + " 2>&1",
                                  &rc);
            ASSERT_EQ(0, rc) << log;
            Bytes ours = read_file(path("ours"));
            EXPECT_EQ(to_hex(read_file(path("theirs"))), to_hex(ours));
            size_t expect = c.bs == 1 ? size : (size / c.bs + 1) * c.bs;
            EXPECT_EQ(expect, ours.size());
            ASSERT_EQ(0, CSP_BlockDecryptionFile_KEYIV(c.id, key.data(), iv.data(), path("ours").c_str(),
                                                       path("back").c_str()));
            EXPECT_EQ(data, read_file(path("back")));
        }
    }
    // The empty file under DES-CBC is one block of eight 8s.
    Bytes key(8, 1), iv(8, 2), pad(8, 8), out(8);
    ASSERT_TRUE(write_file(path("empty"), {}));
    ASSERT_EQ(0, CSP_BlockEncryptionFile_KEYIV(202, key.data(), iv.data(), path("empty").c_str(), path("e").c_str()));
    S_DES_KEY_SCHEDULE ks;
    S_DES_KeySchedule(&ks, key.data());
    S_DES_CBC_Encrypt(pad.data(), out.data(), &ks, 8, iv.data());
    EXPECT_EQ(to_hex(out), to_hex(read_file(path("e"))));
}

TEST_F(CspFile, FailuresLeaveNoPartialOutput) {
    Bytes key(8, 1), iv(8, 2), data = pattern(1001);
    ASSERT_TRUE(write_file(path("p1001"), data));
    EXPECT_EQ(int(0xf003b05c), CSP_BlockDecryptionFile_KEYIV(202, key.data(), iv.data(), path("p1001").c_str(),
                                                            path("out").c_str()));
    EXPECT_FALSE(exists("out"));

    // A wrong key fails the padding check: no output, the input unharmed.
    Bytes big = pattern(3000);
    ASSERT_TRUE(write_file(path("p"), big));
    ASSERT_EQ(0, CSP_BlockEncryptionFile_KEYIV(202, key.data(), iv.data(), path("p").c_str(), path("c").c_str()));
    Bytes cipher = read_file(path("c"));
    Bytes wrong(8, 9);
    int rc = CSP_BlockDecryptionFile_KEYIV(202, wrong.data(), iv.data(), path("c").c_str(), path("w").c_str());
    if (rc != 0) {
        EXPECT_TRUE(rc == int(0xf0226031) || rc == int(0xf0226032)) << std::hex << rc;
        EXPECT_FALSE(exists("w"));
    }
    EXPECT_EQ(cipher, read_file(path("c")));

    // An empty input under a block mode has no whole block to check.
    ASSERT_TRUE(write_file(path("empty"), {}));
    EXPECT_EQ(int(0xf022602f), CSP_BlockDecryptionFile_KEYIV(202, key.data(), iv.data(), path("empty").c_str(),
                                                            path("eo").c_str()));
    EXPECT_FALSE(exists("eo"));

    // The output may not be the input, by any name.
    ASSERT_EQ(0, symlink(path("p").c_str(), path("alias").c_str()));
    EXPECT_EQ(int(0xf0000000),
              CSP_BlockEncryptionFile_KEYIV(202, key.data(), iv.data(), path("p").c_str(), path("alias").c_str()));
    EXPECT_EQ(int(0xf003b05d),
              CSP_BlockDecryptionFile_KEYIV(202, key.data(), iv.data(), path("c").c_str(), path("c").c_str()));
    EXPECT_EQ(big, read_file(path("p")));
    EXPECT_EQ(cipher, read_file(path("c")));

    EXPECT_EQ(int(0xf0000000), CSP_BlockEncryptionFile_KEYIV(202, key.data(), iv.data(), path("none").c_str(),
                                                            path("x").c_str()));
    EXPECT_EQ(int(0xf003a053), CSP_BlockEncryptionFile_KEYIV(205, key.data(), iv.data(), path("p").c_str(),
                                                            path("x").c_str()));
    EXPECT_EQ(int(0xf003b053), CSP_BlockDecryptionFile_KEYIV(205, key.data(), iv.data(), path("c").c_str(),
                                                            path("x").c_str()));
    EXPECT_EQ(int(0xf0000000), CSP_BlockEncryptionFile_KEYIV(202, key.data(), iv.data(), path("p").c_str(),
                                                            path("nodir/x").c_str()));
}

TEST_F(CspFile, Base64KeyAndIv) {
    Bytes kv(32, 0x11);  // 24 key bytes + 8 IV bytes for three-key triple DES
    CspBuffer b = {32, kv.data()};
    char *text = nullptr;
    ASSERT_EQ(0, CSP_Base64Encode(&b, &text));
    ASSERT_TRUE(write_file(path("p"), pattern(100)));
    EXPECT_EQ(0, CSP_BlockEncryptionFile_B64KEYIV(402, text, path("p").c_str(), path("c").c_str()));
    EXPECT_EQ(0, CSP_BlockDecryptionFile_B64KEYIV(402, text, path("c").c_str(), path("back").c_str()));
    EXPECT_EQ(pattern(100), read_file(path("back")));
    // The same text is the wrong length for another cipher.
    EXPECT_EQ(int(0xf1d3a053), CSP_BlockEncryptionFile_B64KEYIV(202, text, path("p").c_str(), path("x").c_str()));
    EXPECT_EQ(int(0xf1d3b053), CSP_BlockDecryptionFile_B64KEYIV(202, text, path("c").c_str(), path("x").c_str()));
    EXPECT_EQ(-1, CSP_BlockEncryptionFile_B64KEYIV(402, "not base64!", path("p").c_str(), path("x").c_str()));
    CSP_FreeBuf(text);
}

TEST_F(CspFile, PortionsChainThroughTheIv) {
    Bytes key(16, 3), iv(16, 4), data = pattern(69);
    ASSERT_EQ(0, CSP_FileBlockEncryptInit(1303, key.data(), iv.data()));
    EXPECT_EQ(int(0xf1d47053), CSP_FileBlockEncryptInit(1399, key.data(), iv.data()));
    Bytes joined, running = iv;
    uint8_t ivbuf[16];
    for (int part = 0; part < 2; part++) {
        CspBuffer in = {32, data.data() + 32 * part}, out = {0, nullptr}, riv = {0, ivbuf};
        ASSERT_EQ(0, CSP_FileBlockEncryptUpdate(1303, key.data(), running.data(), &in, &out, &riv));
        EXPECT_EQ(32, out.length);
        EXPECT_EQ(16, riv.length);
        joined.insert(joined.end(), out.data, out.data + out.length);
        running.assign(ivbuf, ivbuf + 16);
        CSP_FreeBuf(out.data);
    }
    CspBuffer last = {5, data.data() + 64}, out = {0, nullptr};
    ASSERT_EQ(0, CSP_FileBlockEncryptFianl(1303, key.data(), running.data(), &last, &out));
    joined.insert(joined.end(), out.data, out.data + out.length);
    CSP_FreeBuf(out.data);
    CspBuffer all = {69, data.data()}, one = {0, nullptr};
    ASSERT_EQ(0, CSP_BlockEncryption(1303, key.data(), iv.data(), &all, &one));
    EXPECT_EQ(80u, joined.size());
    EXPECT_EQ(to_hex(one.data, size_t(one.length)), to_hex(joined));
    CSP_FreeBuf(one.data);
    EXPECT_EQ(int(0xf1d48053), CSP_FileBlockEncryptFianl(1399, key.data(), iv.data(), &last, &out));
    CspBuffer riv = {0, ivbuf};
    EXPECT_EQ(int(0xf1d48053), CSP_FileBlockEncryptUpdate(1399, key.data(), iv.data(), &last, &out, &riv));
}

TEST_F(CspFile, FileDigests) {
    for (size_t size : {0, 1, 1024, 1025, 5000}) {
        Bytes data = pattern(size);
        ASSERT_TRUE(write_file(path("f"), data));
        for (int id : {101, 102, 103, 104, 105}) {
            CspBuffer out = {0, nullptr}, ref = {0, nullptr}, in = {int32_t(size), data.data()};
            ASSERT_EQ(0, CSP_HashFile(id, path("f").c_str(), &out));
            ASSERT_EQ(0, CSP_Hash(id, &in, &ref));
            EXPECT_EQ(to_hex(ref.data, size_t(ref.length)), to_hex(out.data, size_t(out.length))) << id << " " << size;
            CSP_FreeBuf(out.data);
            CSP_FreeBuf(ref.data);
        }
    }
    ASSERT_TRUE(write_file(path("empty"), {}));
    CspBuffer out = {0, nullptr};
    ASSERT_EQ(0, CSP_HashFile(101, path("empty").c_str(), &out));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", to_hex(out.data, 20));
    CSP_FreeBuf(out.data);
    EXPECT_EQ(int(0xf1d4a052), CSP_HashFile(1101, path("empty").c_str(), &out));
    EXPECT_EQ(int(0xf0000000), CSP_HashFile(101, path("none").c_str(), &out));
    EXPECT_EQ(nullptr, out.data);
}

TEST_F(CspFile, HeaderReaders) {
    struct Row {
        std::string content;
        int nid_rc, nid;
        int keyiv_rc;
        std::string token;
    } rows[] = {
        {"Encryption-Algorithm-NID: 1303\nEncrypted-KeyIV: QUJDRA==\nbody", 0, 1303, 0, "QUJDRA=="},
        {"Encryption-Algorithm-NID:\t702\r\nEncrypted-KeyIV:   tok\r\n", 0, 702, 0, "tok"},
        {"Encryption-Algorithm-NID: x\nOther-Label: tok\n", -1, 0, -1, ""},
        {"Encryption-Algorithm-NID:\nEncrypted-KeyIV: " + std::string(179, 'a') + "\n", -1, 0, 0, std::string(179, 'a')},
        {"Encryption-Algorithm-NID: 5\nEncrypted-KeyIV: " + std::string(500, 'a') + "\n", 0, 5, -1, ""},
        {"Wrong-Label: 5\nEncrypted-KeyIV:\n", -1, 0, -1, ""},
        {std::string(3000, 'L') + " 5\n", -1, 0, -1, ""},
        {"", -1, 0, -1, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.content.substr(0, 60));
        ASSERT_TRUE(write_file(path("h"), text(r.content)));
        int nid = 0;
        EXPECT_EQ(r.nid_rc, CSP_GetAlgoNIDFromEncFile(path("h").c_str(), &nid));
        EXPECT_EQ(r.nid, nid);
        char *tok = nullptr;
        EXPECT_EQ(r.keyiv_rc, CSP_GetKEYIVFromEncFile(path("h").c_str(), &tok));
        if (r.keyiv_rc == 0) {
            ASSERT_NE(nullptr, tok);
            EXPECT_EQ(r.token, std::string(tok));
        } else {
            EXPECT_EQ(nullptr, tok);
        }
        CSP_FreeBuf(tok);
    }
    int nid = 0;
    char *tok = nullptr;
    EXPECT_EQ(int(0xf0000000), CSP_GetAlgoNIDFromEncFile(path("missing").c_str(), &nid));
    EXPECT_EQ(int(0xf0000000), CSP_GetKEYIVFromEncFile(path("missing").c_str(), &tok));
}
