// AES (FIPS-197), table-driven: four combined round tables per direction,
// built at compile time from the S-box; decryption uses the equivalent
// inverse cipher (reversed round keys with the inner ones passed through the
// inverse column mix). Modes: ECB, CBC, CFB-128, OFB-128, CTR, CFB-1, CFB-8.
#include <array>

#include "csp.h"
#include "csp_internal.h"

namespace {

// Multiplies in GF(2^8) modulo x^8+x^4+x^3+x+1 by shift-and-add. Whenever a's top bit is shifted
// out, the result is reduced by XOR with 0x1b. For example, gmul(0x57, 0x83) = 0xc1.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return r;
}

// 8-bit rotate left; the callers pass n from 1 to 4.
constexpr uint8_t rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

// s and si are the S-box and its inverse. Each te[k] is te[0] rotated right by 8k bits, and each
// td[k] is td[0] rotated the same way.
struct Tables {
    uint8_t s[256];
    uint8_t si[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
};

// Runs in constant evaluation to fill kT.
constexpr Tables make_tables() {
    Tables t{};
    for (int x = 0; x < 256; x++) {
        // Inverse in GF(2^8) as x^254 (0 maps to 0).
        uint8_t inv = 1, base = uint8_t(x);
        // Square-and-multiply over the bits of 254. Since x^255 = 1 for any nonzero x, x^254 is
        // its inverse.
        for (int e = 254; e; e >>= 1) {
            if (e & 1) inv = gmul(inv, base);
            base = gmul(base, base);
        }
        if (x == 0) inv = 0;
        // Affine step of the S-box. For x = 0 the inverse is 0, so the result is 0x63.
        uint8_t s = uint8_t(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
        t.s[x] = s;
        t.si[s] = uint8_t(x);
    }
    for (int x = 0; x < 256; x++) {
        uint8_t s = t.s[x];
        // te[0][x] packs S(x) times the MixColumns column (2, 1, 1, 3) into one big-endian word,
        // so one lookup does SubBytes and MixColumns for one byte.
        uint32_t e = uint32_t(gmul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | gmul(s, 3);
        uint8_t si = t.si[x];
        // td[0][x] does the same with the inverse S-box and the inverse column (14, 9, 13, 11).
        uint32_t d = uint32_t(gmul(si, 14)) << 24 | uint32_t(gmul(si, 9)) << 16 | uint32_t(gmul(si, 13)) << 8 |
                     gmul(si, 11);
        for (int k = 0; k < 4; k++) {
            t.te[k][x] = k ? (e >> (8 * k)) | (e << (32 - 8 * k)) : e;
            t.td[k][x] = k ? (d >> (8 * k)) | (d << (32 - 8 * k)) : d;
        }
    }
    return t;
}

// Because it is constexpr, the tables are built at compile time and nothing has to run before the
// first key set-up.
constexpr Tables kT = make_tables();

// Round constants sit in the top byte. Doubling past 0x80 wraps through the reduction to 0x1b, and
// then to 0x36.
constexpr uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

// Applies the S-box to each of the four bytes of w.
inline uint32_t sub_word(uint32_t w) {
    return uint32_t(kT.s[w >> 24]) << 24 | uint32_t(kT.s[(w >> 16) & 0xff]) << 16 |
           uint32_t(kT.s[(w >> 8) & 0xff]) << 8 | kT.s[w & 0xff];
}

// In-place single-block helpers, passed to the mode templates as the block function.
inline void enc_b(uint8_t *b, const S_AES_KEY *ks) { S_AES_Encrypt(b, b, ks); }
inline void dec_b(uint8_t *b, const S_AES_KEY *ks) { S_AES_Decrypt(b, b, ks); }

}  // namespace

extern "C" {

// Returns -1 for a null key or schedule and -2 for a key size other than 128, 192 or 256 bits. nk
// is 4, 6 or 8 key words, giving 10, 12 or 14 rounds and 44, 52 or 60 schedule words.
int S_AES_SET_Encrypt_Key(const uint8_t *key, int32_t bits, S_AES_KEY *ks) {
    if (!key || !ks) return -1;
    if (bits != 128 && bits != 192 && bits != 256) return -2;
    int nk = bits / 32;
    int rounds = nk + 6;
    uint32_t *w = ks->rd_key;
    int total = 4 * (rounds + 1);
    for (int i = 0; i < nk; i++) w[i] = csp::load_be32(key + 4 * i);
    for (int i = nk; i < total; i++) {
        uint32_t t = w[i - 1];
        // Every nk-th word gets RotWord, SubWord and the next round constant. For 256-bit keys,
        // the word at i % 8 == 4 gets SubWord only.
        if (i % nk == 0) t = sub_word(csp::rotl32(t, 8)) ^ kRcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4) t = sub_word(t);
        w[i] = w[i - nk] ^ t;
    }
    // Unused words up to 60 are zeroed, so a 128-bit schedule has words 44 to 59 set to 0.
    for (int i = total; i < 60; i++) w[i] = 0;
    ks->rounds = rounds;
    return 0;
}

// Builds the schedule that S_AES_Decrypt expects; that schedule does not work with S_AES_Encrypt.
int S_AES_SET_Decrypt_Key(const uint8_t *key, int32_t bits, S_AES_KEY *ks) {
    int r = S_AES_SET_Encrypt_Key(key, bits, ks);
    if (r != 0) return r;
    uint32_t *w = ks->rd_key;
    int rounds = ks->rounds;
    // Reverses the order of the round keys four words at a time, so round 0 swaps with round
    // `rounds`.
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
        for (int k = 0; k < 4; k++) {
            uint32_t t = w[i + k];
            w[i + k] = w[j + k];
            w[j + k] = t;
        }
    // Inner round keys go through the inverse column mix. td entries are built from si, and
    // si[s[b]] is b, so td[k][s[b]] leaves just the column mix of b. The first and last round keys
    // are left as they are.
    for (int i = 4; i < 4 * rounds; i++) {
        uint32_t v = w[i];
        w[i] = kT.td[0][kT.s[v >> 24]] ^ kT.td[1][kT.s[(v >> 16) & 0xff]] ^ kT.td[2][kT.s[(v >> 8) & 0xff]] ^
               kT.td[3][kT.s[v & 0xff]];
    }
    return 0;
}

// Adds the first round key, runs rounds-1 table rounds, then a last round without column mix.
void S_AES_Encrypt(const uint8_t in[16], uint8_t out[16], const S_AES_KEY *ks) {
    const uint32_t *rk = ks->rd_key;
    const auto &te = kT.te;
    uint32_t s0 = csp::load_be32(in) ^ rk[0], s1 = csp::load_be32(in + 4) ^ rk[1];
    uint32_t s2 = csp::load_be32(in + 8) ^ rk[2], s3 = csp::load_be32(in + 12) ^ rk[3];
    int rounds = ks->rounds;
    for (int r = 1; r < rounds; r++) {
        rk += 4;
        // Column i takes its top byte from s_i, the next byte from s_{i+1}, and so on. This choice
        // of source words performs the row shift.
        uint32_t t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xff] ^ te[2][(s2 >> 8) & 0xff] ^ te[3][s3 & 0xff] ^ rk[0];
        uint32_t t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xff] ^ te[2][(s3 >> 8) & 0xff] ^ te[3][s0 & 0xff] ^ rk[1];
        uint32_t t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xff] ^ te[2][(s0 >> 8) & 0xff] ^ te[3][s1 & 0xff] ^ rk[2];
        uint32_t t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xff] ^ te[2][(s1 >> 8) & 0xff] ^ te[3][s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t *s = kT.s;
    // The last round uses plain S-box bytes with no column mix.
    auto last = [s](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (uint32_t(s[a >> 24]) << 24 | uint32_t(s[(b >> 16) & 0xff]) << 16 | uint32_t(s[(c >> 8) & 0xff]) << 8 |
                s[d & 0xff]) ^
               k;
    };
    uint32_t o0 = last(s0, s1, s2, s3, rk[0]), o1 = last(s1, s2, s3, s0, rk[1]);
    uint32_t o2 = last(s2, s3, s0, s1, rk[2]), o3 = last(s3, s0, s1, s2, rk[3]);
    csp::store_be32(out, o0);
    csp::store_be32(out + 4, o1);
    csp::store_be32(out + 8, o2);
    csp::store_be32(out + 12, o3);
}

// Needs a schedule from S_AES_SET_Decrypt_Key. It has the same structure as encryption, using td
// and si.
void S_AES_Decrypt(const uint8_t in[16], uint8_t out[16], const S_AES_KEY *ks) {
    const uint32_t *rk = ks->rd_key;
    const auto &td = kT.td;
    uint32_t s0 = csp::load_be32(in) ^ rk[0], s1 = csp::load_be32(in + 4) ^ rk[1];
    uint32_t s2 = csp::load_be32(in + 8) ^ rk[2], s3 = csp::load_be32(in + 12) ^ rk[3];
    int rounds = ks->rounds;
    for (int r = 1; r < rounds; r++) {
        rk += 4;
        // Inverse row shift: the second byte now comes from the previous word (s3 for column 0)
        // rather than the next.
        uint32_t t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xff] ^ td[2][(s2 >> 8) & 0xff] ^ td[3][s1 & 0xff] ^ rk[0];
        uint32_t t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xff] ^ td[2][(s3 >> 8) & 0xff] ^ td[3][s2 & 0xff] ^ rk[1];
        uint32_t t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xff] ^ td[2][(s0 >> 8) & 0xff] ^ td[3][s3 & 0xff] ^ rk[2];
        uint32_t t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xff] ^ td[2][(s1 >> 8) & 0xff] ^ td[3][s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t *si = kT.si;
    auto last = [si](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (uint32_t(si[a >> 24]) << 24 | uint32_t(si[(b >> 16) & 0xff]) << 16 |
                uint32_t(si[(c >> 8) & 0xff]) << 8 | si[d & 0xff]) ^
               k;
    };
    uint32_t o0 = last(s0, s3, s2, s1, rk[0]), o1 = last(s1, s0, s3, s2, rk[1]);
    uint32_t o2 = last(s2, s1, s0, s3, rk[2]), o3 = last(s3, s2, s1, s0, rk[3]);
    csp::store_be32(out, o0);
    csp::store_be32(out + 4, o1);
    csp::store_be32(out + 8, o2);
    csp::store_be32(out + 12, o3);
}

void S_AES_ECB_Encrypt(const uint8_t in[16], uint8_t out[16], const S_AES_KEY *ks) { S_AES_Encrypt(in, out, ks); }
void S_AES_ECB_Decrypt(const uint8_t in[16], uint8_t out[16], const S_AES_KEY *ks) { S_AES_Decrypt(in, out, ks); }

void S_AES_CBC_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16]) {
    // CBC is handled by the shared mode template with this file's block function.
    csp::mode_cbc_enc<16>(in, out, len, iv, [ks](uint8_t *b) { enc_b(b, ks); });
}

void S_AES_CBC_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16]) {
    csp::mode_cbc_dec<16>(in, out, len, iv, [ks](uint8_t *b) { dec_b(b, ks); });
}

void S_AES_CFB128_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16],
                          uint32_t *num) {
    csp::mode_cfb<16>(in, out, len, iv, num, true, [ks](uint8_t *b) { enc_b(b, ks); });
}

void S_AES_CFB128_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16],
                          uint32_t *num) {
    // CFB decryption also runs the forward cipher, since only the register is ever encrypted.
    csp::mode_cfb<16>(in, out, len, iv, num, false, [ks](uint8_t *b) { enc_b(b, ks); });
}

void S_AES_OFB128_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16],
                          uint32_t *num) {
    csp::mode_ofb<16>(in, out, len, iv, num, [ks](uint8_t *b) { enc_b(b, ks); });
}

void S_AES_OFB128_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16],
                          uint32_t *num) {
    // OFB decryption is the same operation as encryption.
    csp::mode_ofb<16>(in, out, len, iv, num, [ks](uint8_t *b) { enc_b(b, ks); });
}

void S_AES_CTR128_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t counter[16],
                          uint8_t ecount[16], uint32_t *num) {
    // *num is the position within the current keystream block in ecount, and a new block is made
    // only when it reaches 0. counter, ecount and *num must therefore be kept together between
    // calls to continue one stream.
    uint32_t n = *num % 16;
    for (uint32_t i = 0; i < len; i++) {
        if (n == 0) {
            // Encrypts the counter into ecount, then advances the counter. For example, last bytes
            // 00 ff become 01 00.
            S_AES_Encrypt(counter, ecount, ks);
            for (int k = 15; k >= 0; k--)  // 128-bit big-endian increment, wrapping
                if (++counter[k] != 0) break;
        }
        out[i] = uint8_t(in[i] ^ ecount[n]);
        n = (n + 1) % 16;
    }
    *num = n;
}

void S_AES_CTR128_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t counter[16],
                          uint8_t ecount[16], uint32_t *num) {
    // CTR is symmetric, so decryption is the same call.
    S_AES_CTR128_Encrypt(in, out, len, ks, counter, ecount, num);
}

}  // extern "C"

namespace {

// CFB with n-bit feedback: encrypt a copy of the register, combine the first
// ceil(n/8) bytes, shift the register left by n bits taking in the
// ciphertext bits.
void cfbr(const uint8_t *in, uint8_t *out, int32_t nbits, const S_AES_KEY *ks, uint8_t iv[16], bool enc) {
    // An out-of-range bit count returns with out and iv untouched.
    if (nbits < 1 || nbits > 128) return;
    // ovec holds the old register (16 bytes) followed by the new ciphertext bytes. The shift reads
    // at most index 31.
    uint8_t ovec[33] = {};
    std::memcpy(ovec, iv, 16);
    uint8_t ks_block[16];
    S_AES_Encrypt(iv, ks_block, ks);
    int nbytes = (nbits + 7) / 8;
    for (int n = 0; n < nbytes; n++) {
        uint8_t c_in = in[n];
        // The bits fed back are ciphertext: the output when encrypting and the input when
        // decrypting.
        uint8_t c = enc ? uint8_t(c_in ^ ks_block[n]) : c_in;
        ovec[16 + n] = c;
        out[n] = uint8_t(c_in ^ ks_block[n]);
    }
    // With nbits 8, whole is 1 and rem is 0, so iv becomes ovec[1..16]: one byte is dropped and
    // the ciphertext byte is taken in. With nbits 1, whole is 0 and rem is 1, so each byte shifts
    // left one bit and takes the top bit of the next, ending with the ciphertext bit from
    // ovec[16].
    int whole = nbits / 8, rem = nbits % 8;
    if (rem == 0) {
        std::memcpy(iv, ovec + whole, 16);
    } else {
        for (int n = 0; n < 16; n++) iv[n] = uint8_t(ovec[n + whole] << rem | ovec[n + whole + 1] >> (8 - rem));
    }
}

void cfb1(const uint8_t *in, uint8_t *out, uint32_t bits, const S_AES_KEY *ks, uint8_t iv[16], bool enc) {
    // Each output byte is assembled in a temporary so that in-place calls
    // read every input bit before its byte is written.
    for (uint32_t base = 0; base < bits; base += 8) {
        // src is read before out[base/8] is written.
        uint8_t src = in[base / 8];
        uint8_t acc = 0;
        for (uint32_t k = 0; k < 8 && base + k < bits; k++) {
            // Each bit goes in as the top bit of a one-byte block, and only the top bit of the
            // result is kept.
            uint8_t c = (src & (0x80 >> k)) ? 0x80 : 0;
            uint8_t d;
            cfbr(&c, &d, 1, ks, iv, enc);
            acc = uint8_t(acc | ((d & 0x80) >> k));
        }
        // In a partial last byte, the bits past `bits` are written as 0. For example, bits 10
        // leaves the low six bits of the second byte clear.
        out[base / 8] = acc;
    }
}

}  // namespace

extern "C" {

void S_AES_CFBR_Encrypt_Block(const uint8_t *in, uint8_t *out, int32_t nbits, const S_AES_KEY *ks, uint8_t iv[16]) {
    cfbr(in, out, nbits, ks, iv, true);
}

void S_AES_CFBR_Decrypt_Block(const uint8_t *in, uint8_t *out, int32_t nbits, const S_AES_KEY *ks, uint8_t iv[16]) {
    cfbr(in, out, nbits, ks, iv, false);
}

void S_AES_CFB1_Encrypt(const uint8_t *in, uint8_t *out, uint32_t bits, const S_AES_KEY *ks, uint8_t iv[16]) {
    cfb1(in, out, bits, ks, iv, true);
}

void S_AES_CFB1_Decrypt(const uint8_t *in, uint8_t *out, uint32_t bits, const S_AES_KEY *ks, uint8_t iv[16]) {
    cfb1(in, out, bits, ks, iv, false);
}

void S_AES_CFB8_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16]) {
    // One block encryption per byte, each shifting the register by 8 bits.
    for (uint32_t n = 0; n < len; n++) cfbr(in + n, out + n, 8, ks, iv, true);
}

void S_AES_CFB8_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16]) {
    for (uint32_t n = 0; n < len; n++) cfbr(in + n, out + n, 8, ks, iv, false);
}

}  // extern "C"
