// Base64 acceptance rules and the three PEM forms, with PEM text written by
// openssl read back and ours read by openssl.
#include <gtest/gtest.h>

#include <cstdlib>

#include "csp.h"
#include "csp_test_util.h"

using namespace csptest;

namespace {

std::string encode(Bytes b) {
    CspBuffer in = {int32_t(b.size()), b.data()};
    char *s = nullptr;
    EXPECT_EQ(0, CSP_Base64Encode(&in, &s));
    std::string r = s ? s : "";
    CSP_FreeBuf(s);
    return r;
}

// Decoded bytes as hex, or "rejected".
std::string decode(const std::string &t) {
    CspBuffer out = {7, reinterpret_cast<uint8_t *>(1)};
    int rc = CSP_Base64Decode(t.c_str(), &out);
    if (rc != 0) {
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(nullptr, out.data);
        return "rejected";
    }
    std::string r = to_hex(out.data, size_t(out.length));
    CSP_FreeBuf(out.data);
    return r;
}

std::string pem2der(const std::string &pem, int *rc_out = nullptr) {
    CspBuffer out = {0, nullptr};
    int rc = CSP_PEM2DER(pem.c_str(), &out);
    if (rc_out) *rc_out = rc;
    if (rc != 0) {
        EXPECT_EQ(nullptr, out.data);
        return "";
    }
    std::string r = to_hex(out.data, size_t(out.length));
    CSP_FreeBuf(out.data);
    return r;
}

}  // namespace

TEST(CspEncoding, Base64Tables) {
    EXPECT_EQ("YWJj", encode(text("abc")));
    EXPECT_EQ("/w==", encode({0xff}));
    EXPECT_EQ("YWI=", encode(text("ab")));
    EXPECT_EQ("", encode({}));

    struct Row {
        std::string text, result;
    } rows[] = {
        {"YWJj", "616263"},
        {"YQ==", "61"},
        {"YWI=", "6162"},
        {"YQ=", "rejected"},        // length 3
        {"Y===", "rejected"},       // three characters from the first "="
        {"YW.j", "rejected"},       // a period
        {"YW J", "rejected"},       // a blank inside
        {"YW\nJ", "rejected"},      // a line end inside
        {"", "rejected"},
        {"    YWJj", "616263"},     // leading blanks skipped
        {"YWJj    ", "616263"},     // trailing blanks dropped
        {"\xc1\xc1\xc1\xc1", "000000"},  // low 7 bits: "A"
        {"  YWJjYQ==", "rejected"}, // length 10
        {"  YWJjYQ", "rejected"},   // a group cut short after the blanks
    };
    for (const auto &r : rows) EXPECT_EQ(r.result, decode(r.text)) << r.text;

    // Round trip of every length up to 70.
    Bytes b;
    for (int n = 0; n <= 70; n++) {
        if (n) {
            EXPECT_EQ(to_hex(b), decode(encode(b))) << n;
        }
        b.push_back(uint8_t(n * 37));
    }
}

TEST(CspEncoding, PemBarAndFileForms) {
    Bytes der48(48, 0x30), der49(49, 0x30);
    CspBuffer d48 = {48, der48.data()}, d49 = {49, der49.data()};
    char *pem = nullptr;
    ASSERT_EQ(0, CSP_DER2PEM(&d48, 1, &pem));
    std::string line64 = encode(der48);
    ASSERT_EQ(64u, line64.size());
    EXPECT_EQ("-----BEGIN CERTIFICATE-----|" + line64 + "|-----END CERTIFICATE-----", std::string(pem));
    EXPECT_EQ(to_hex(der48), pem2der(pem));
    CSP_FreeBuf(pem);

    ASSERT_EQ(0, CSP_DER2PEM(&d49, 2, &pem));
    std::string b49 = encode(der49);
    EXPECT_EQ("-----BEGIN RSA PRIVATE KEY-----|" + b49.substr(0, 64) + "|" + b49.substr(64) + "|-----END RSA PRIVATE KEY-----",
              std::string(pem));
    EXPECT_EQ(4u, b49.size() - 64);
    EXPECT_EQ(to_hex(der49), pem2der(pem));
    std::string bar = pem;
    CSP_FreeBuf(pem);

    ASSERT_EQ(0, CSP_DER2PEMToFile(&d49, 2, &pem));
    EXPECT_EQ("-----BEGIN RSA PRIVATE KEY-----\r\n" + b49.substr(0, 64) + "\r\n" + b49.substr(64) +
                  "\r\n-----END RSA PRIVATE KEY-----",
              std::string(pem));
    EXPECT_EQ(to_hex(der49), pem2der(pem));
    CSP_FreeBuf(pem);

    std::vector<char> piped(bar.size() * 2 + 1);
    EXPECT_EQ(0, CSP_Pipe2Enter(bar.c_str(), piped.data()));
    EXPECT_EQ(std::string::npos, std::string(piped.data()).find('|'));
    EXPECT_EQ(to_hex(der49), pem2der(piped.data()));

    // One-line form for types 1 and 2 only.
    std::string one = "-----BEGIN RSA PRIVATE KEY-----" + b49 + "-----END RSA PRIVATE KEY-----";
    EXPECT_EQ(to_hex(der49), pem2der(one));
    CspBuffer out = {0, nullptr};
    EXPECT_EQ(int(0xf1d46059), S_PEM2DERKSign("-----BEGIN PKCS7-----YWJj-----END PKCS7-----", &out));
    int rc = 0;
    pem2der("-----BEGIN PKCS7-----YWJj-----END PKCS7-----", &rc);
    EXPECT_EQ(int(0xf1d46059), rc);

    EXPECT_EQ(int(0xf1d41058), CSP_DER2PEM(&d48, 10, &pem));
    EXPECT_EQ(nullptr, pem);
    EXPECT_EQ(int(0xf1d41058), CSP_DER2PEMToFile(&d48, 0, &pem));
}

TEST(CspEncoding, PemRejections) {
    struct Row {
        std::string text;
        int rc;
    } rows[] = {
        {"", -1},
        {"-----BEGIN CERTIFICATE-----|YWJj|", -1},  // no footer
        {"YWJj|-----END X-----", -1},               // no header
        {"-----BEGIN CERTIFICATE-----                    |YWJj|-----END CERTIFICATE-----", int(0xf1d43059)},
        {"-----BEGIN A VERY LONG LABEL INDEED-----   \r\nYWJj\r\n-----END A-----", int(0xf1d43059)},
        {"x-----BEGIN C-----\nYWJj\n-----END C-----", int(0xf1d44059)},  // does not begin with a header
        {"-----BEGIN C-----\nYWJj", -1},                                  // no footer anywhere
        {"-----BEGIN C-----\nYWJj\nYWJj-----END C-----", int(0xf1d44059)},  // body line without an end
        {"x-----BEGIN C-----|YWJj|-----END C-----", int(0xf1d45059)},
        {"-----BEGIN C-----|YW.j|-----END C-----", -1},  // the decoder's answer
    };
    for (const auto &r : rows) {
        int rc = 0;
        pem2der(r.text, &rc);
        EXPECT_EQ(r.rc, rc) << r.text;
    }
}

TEST(CspEncoding, PemWithOpenssl) {
    char dir[] = "/tmp/csp_pem_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string d = dir;
    int rc = 0;
    run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + d + "/k.pem 2>/dev/null", &rc);
    ASSERT_EQ(0, rc);
    run("openssl rsa -in " + d + "/k.pem -traditional -out " + d + "/rsa.pem 2>/dev/null", &rc);
    ASSERT_EQ(0, rc);
    run("openssl rsa -in " + d + "/k.pem -traditional -outform DER -out " + d + "/rsa.der 2>/dev/null", &rc);
    ASSERT_EQ(0, rc);
    Bytes pem_bytes = read_file(d + "/rsa.pem"), der = read_file(d + "/rsa.der");
    std::string pem(pem_bytes.begin(), pem_bytes.end());
    ASSERT_EQ(0u, pem.find("-----BEGIN RSA PRIVATE KEY-----"));
    EXPECT_EQ(to_hex(der), pem2der(pem));

    // Ours, in file form, read by openssl.
    CspBuffer in = {int32_t(der.size()), der.data()};
    char *ours = nullptr;
    ASSERT_EQ(0, CSP_DER2PEMToFile(&in, 2, &ours));
    ASSERT_TRUE(write_file(d + "/ours.pem", text(std::string(ours) + "\r\n")));
    CSP_FreeBuf(ours);
    run("openssl rsa -in " + d + "/ours.pem -traditional -outform DER -out " + d + "/back.der 2>/dev/null", &rc);
    ASSERT_EQ(0, rc);
    EXPECT_EQ(der, read_file(d + "/back.der"));
    run("rm -rf " + d);
}
