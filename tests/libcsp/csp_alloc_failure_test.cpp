// Every allocation a service call makes is failed in turn: the call returns
// an error and hands out nothing (the sanitizer flavour also reports any
// leak), until the call succeeds with all its allocations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "csp.h"
#include "csp_internal.h"
#include "csp_test_util.h"

using namespace csptest;

namespace {

// Each case pairs a trace label with a call wrapped so that every case reports the same way: a
// status, and whether anything was handed out.
struct Case {
    const char *name;
    // Runs the call; on success releases what it handed out. Returns the
    // status and whether the outputs were left empty.
    std::function<int(bool &outputs_empty)> call;
};

}  // namespace

TEST(CspAllocFailure, EveryFailureHandsOutNothing) {
    Bytes key(32, 1), iv(16, 2), msg = text("a message of some length for the calls"), salt(8, 3);
    Bytes der(49, 0x30);
    char dir[] = "/tmp/csp_alloc_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string file = std::string(dir) + "/f", hdr = std::string(dir) + "/h";
    ASSERT_TRUE(write_file(file, msg));
    ASSERT_TRUE(write_file(hdr, text("Encryption-Algorithm-NID: 1303\nEncrypted-KeyIV: QUJD\n")));
    CspBuffer m = {int32_t(msg.size()), msg.data()}, k = {16, key.data()}, v = {16, iv.data()};
    CspBuffer s = {8, salt.data()}, d = {49, der.data()};
    CspBuffer ct = {0, nullptr};
    // The ciphertext is made before any failure is injected, so the BlockDecryption case always
    // decrypts real input; it stays shared by all iterations and is freed at the end.
    ASSERT_EQ(0, CSP_BlockEncryption(202, key.data(), iv.data(), &m, &ct));

    // The output's emptiness is judged from its data pointer whatever the status, so a failing
    // call that still handed out memory shows up as not empty; the output is freed only on
    // success.
    auto buffer_case = [](std::function<int(CspBuffer *)> fn) {
        return [fn](bool &empty) {
            CspBuffer out = {0, nullptr};
            int rc = fn(&out);
            empty = out.data == nullptr;
            if (rc == 0) CSP_FreeBuf(out.data);
            return rc;
        };
    };
    auto string_case = [](std::function<int(char **)> fn) {
        return [fn](bool &empty) {
            char *out = nullptr;
            int rc = fn(&out);
            empty = out == nullptr;
            if (rc == 0) CSP_FreeBuf(out);
            return rc;
        };
    };
    std::vector<Case> cases = {
        {"Hash", buffer_case([&](CspBuffer *o) { return CSP_Hash(105, &m, o); })},
        {"BlockEncryption", buffer_case([&](CspBuffer *o) { return CSP_BlockEncryption(1303, key.data(), iv.data(), &m, o); })},
        {"BlockDecryption", buffer_case([&](CspBuffer *o) { return CSP_BlockDecryption(202, key.data(), iv.data(), &ct, o); })},
        {"GenHmac", buffer_case([&](CspBuffer *o) { return CSP_GenHmac(101, &k, &m, o); })},
        {"CBC_Gen_MAC", buffer_case([&](CspBuffer *o) { return CSP_CBC_Gen_MAC(702, &m, &k, &v, o); })},
        {"VerifyHmac", [&](bool &empty) {
             // The verify call hands out nothing, so empty is always true; only the one return
             // value compared here counts as success, and any other result is folded into 1.
             empty = true;
             return CSP_VerifyHmac(101, &k, &m, &m) == int(0xf1d3405a) ? 0 : 1;
         }},
        {"RandomString", [&](bool &empty) {
             uint8_t *p = nullptr;
             int rc = CSP_RandomString(102, 20, &p);
             empty = p == nullptr;
             if (rc == 0) CSP_FreeBuf(p);
             return rc;
         }},
        {"KDF", [&](bool &empty) {
             // The key is derived into a caller-owned stack buffer, so there is nothing to check
             // or free.
             uint8_t out[40];
             CspBuffer o = {40, out};
             empty = true;
             return CSP_KDF(101, &m, &s, 1, 2, &o);
         }},
        {"Base64Encode", string_case([&](char **o) { return CSP_Base64Encode(&m, o); })},
        {"Base64Decode", buffer_case([&](CspBuffer *o) { return CSP_Base64Decode("YWJjZGVm", o); })},
        {"DER2PEM", string_case([&](char **o) { return CSP_DER2PEM(&d, 1, o); })},
        {"DER2PEMToFile", string_case([&](char **o) { return CSP_DER2PEMToFile(&d, 9, o); })},
        {"PEM2DER", buffer_case([&](CspBuffer *o) { return CSP_PEM2DER("-----BEGIN CRL-----|YWJj|-----END CRL-----", o); })},
        {"HashFile", buffer_case([&](CspBuffer *o) { return CSP_HashFile(103, file.c_str(), o); })},
        {"FileBlockEncryptUpdate", buffer_case([&](CspBuffer *o) {
             uint8_t ivbuf[16];
             // The returned IV goes into a caller-owned stack buffer of 16 bytes; only the
             // encrypted output is checked for emptiness.
             CspBuffer riv = {0, ivbuf};
             return CSP_FileBlockEncryptUpdate(1312, key.data(), iv.data(), &m, o, &riv);
         })},
        {"GetKEYIVFromEncFile", string_case([&](char **o) { return CSP_GetKEYIVFromEncFile(hdr.c_str(), o); })},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int failures = 0;
        bool done = false;
        // The injected failure moves one allocation later on each pass, up to 64 passes, stopping
        // at the first success; a call making three allocations fails for n = 0, 1 and 2 and
        // succeeds at n = 3, giving three failures.
        for (long n = 0; n < 64 && !done; n++) {
            bool empty = false;
            csp::mem_fail_after(n);
            int rc = c.call(empty);
            // Injection is turned off again right after the call, so the assertions and the next
            // pass allocate normally.
            csp::mem_fail_after(-1);
            if (rc == 0) {
                done = true;
            } else {
                failures++;
                EXPECT_TRUE(empty) << "allocation " << n;
            }
        }
        // Success within 64 passes shows the call needs no more allocations than that; a failure
        // count above zero shows the call allocates at all, so some failure path was exercised.
        EXPECT_TRUE(done);
        EXPECT_GT(failures, 0);
    }
    CSP_FreeBuf(ct.data);
    // The temporary folder holding the message file and the header file is removed through the
    // shell.
    run(std::string("rm -rf ") + dir);
}
