// RC5-32/12 through libtomcrypt, kept in its own file: libtomcrypt's header
// declares names (sha256_process) that clash with libcsp's.
#ifndef CSP_REF_TOMCRYPT_H
#define CSP_REF_TOMCRYPT_H

#include <cstddef>
#include <cstdint>

namespace csptest {

enum class TomMode { Ecb, Cbc, Cfb, Ofb };

// Encrypts len bytes (whole blocks for ECB and CBC) with a 16-byte key and
// 8-byte IV; false when libtomcrypt refuses.
bool tomcrypt_rc5_encrypt(TomMode mode, const uint8_t *key, const uint8_t *iv, const uint8_t *in, uint8_t *out,
                          size_t len);

}  // namespace csptest

#endif
