/*
 * Encrypts a buffer with RC5 through libtomcrypt, as a reference to compare other output against.
 * Each call registers the cipher, looks it up by name, starts one context for the chosen mode with
 * a 16-byte key and 12 rounds, and runs the whole buffer through a single encrypt call.
 */
#include "csp_ref_tomcrypt.h"

#include <tomcrypt.h>

namespace csptest {

bool tomcrypt_rc5_encrypt(TomMode mode, const uint8_t *key, const uint8_t *iv, const uint8_t *in, uint8_t *out,
                          size_t len) {
    if (register_cipher(&rc5_desc) == -1) return false;
    int idx = find_cipher("rc5");
    if (idx < 0) return false;
    const int rounds = 12;
    unsigned long n = len;
    int err;
    switch (mode) {
    case TomMode::Ecb: {
        symmetric_ECB s;
        err = ecb_start(idx, key, 16, rounds, &s);
        // A zero length skips the encrypt call, so empty input succeeds once the context has
        // started and leaves out untouched.
        if (err == CRYPT_OK && n) err = ecb_encrypt(in, out, n, &s);
        break;
    }
    case TomMode::Cbc: {
        symmetric_CBC s;
        err = cbc_start(idx, iv, key, 16, rounds, &s);
        if (err == CRYPT_OK && n) err = cbc_encrypt(in, out, n, &s);
        break;
    }
    case TomMode::Cfb: {
        symmetric_CFB s;
        err = cfb_start(idx, iv, key, 16, rounds, &s);
        if (err == CRYPT_OK && n) err = cfb_encrypt(in, out, n, &s);
        break;
    }
    // Ofb takes this branch, and so does any value outside the three modes named above.
    default: {
        symmetric_OFB s;
        err = ofb_start(idx, iv, key, 16, rounds, &s);
        if (err == CRYPT_OK && n) err = ofb_encrypt(in, out, n, &s);
        break;
    }
    }
    return err == CRYPT_OK;
}

}  // namespace csptest
