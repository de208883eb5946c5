// RC4 stream cipher: the standard key scheduling (key cycled, i and j from 0)
// and keystream generation; encryption and decryption are the same call.
#include "csp.h"

extern "C" {

void S_RC4_KeySchedule(S_RC4_KEY *ks, const uint8_t *key, uint32_t len) {
    for (uint32_t i = 0; i < 256; i++) ks->data[i] = i;
    ks->x = 0;
    ks->y = 0;
    if (len == 0) return;  // nothing to cycle: keep the identity permutation
    uint32_t j = 0;
    for (uint32_t i = 0; i < 256; i++) {
        j = (j + ks->data[i] + key[i % len]) & 0xff;
        uint32_t t = ks->data[i];
        ks->data[i] = ks->data[j];
        ks->data[j] = t;
    }
}

void S_RC4_Encrypt(const uint8_t *in, uint8_t *out, S_RC4_KEY *ks, uint32_t len) {
    uint32_t x = ks->x & 0xff, y = ks->y & 0xff;
    uint32_t *d = ks->data;
    for (uint32_t n = 0; n < len; n++) {
        x = (x + 1) & 0xff;
        uint32_t tx = d[x] & 0xff;
        y = (y + tx) & 0xff;
        uint32_t ty = d[y] & 0xff;
        d[x] = ty;
        d[y] = tx;
        out[n] = uint8_t(in[n] ^ d[(tx + ty) & 0xff]);
    }
    ks->x = x;
    ks->y = y;
}

void S_RC4_Decrypt(const uint8_t *in, uint8_t *out, S_RC4_KEY *ks, uint32_t len) { S_RC4_Encrypt(in, out, ks, len); }

}  // extern "C"
