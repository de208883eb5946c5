/* The public header is plain C: this file includes it as C99 and drives a
 * digest and a cipher through it, for the C-caller test. */
#include <string.h>

#include "csp.h"

int csp_c_header_check(unsigned char out[20]) {
    SCRT_MD_CTX md;
    SCRT_CIPHER_CTX cipher;
    CspBuffer buf;
    static const uint8_t abc[3] = {'a', 'b', 'c'};
    uint32_t n = 0;
    SCRT_DigestInit(&md, SCRT_sha1());
    SCRT_DigestUpdate(&md, abc, 3);
    SCRT_DigestFinal(&md, out, &n);
    SCRT_CIPHER_CTX_init(&cipher);
    buf.length = 3;
    buf.data = (uint8_t *)abc;
    (void)buf;
    return (int)n + (cipher.cipher == NULL ? 0 : 1000);
}
