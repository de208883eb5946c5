// IDEA (Lai-Massey): 8.5 rounds over 16-bit words, multiplication modulo
// 65537 with 0 standing for 65536. Blocks and keys are big-endian words.
// The schedule keeps the 52 subkeys of each direction as 9 rows of 6.
#include "csp.h"
#include "csp_internal.h"

namespace {

inline uint32_t mul(uint32_t a, uint32_t b) {
    // Multiplication modulo 65537, with 0 meaning 65536. A zero operand gives 65536*b, which is
    // -b, so 65537 - b; two zeros give 1. Otherwise 2^16 is -1, so low minus high: e.g. 0x8000*4 =
    // 0x20000 gives 0 - 2 + 1 = 0xffff, and 131072 mod 65537 = 65535.
    a &= 0xffff;
    b &= 0xffff;
    if (a == 0) return (0x10001 - b) & 0xffff;
    if (b == 0) return (0x10001 - a) & 0xffff;
    uint32_t p = a * b;
    uint32_t lo = p & 0xffff, hi = p >> 16;
    return (lo - hi + (lo < hi ? 1 : 0)) & 0xffff;
}

// Rows 0 to 7 hold each round's six subkeys and row 8 the four of the output transform. The same
// routine encrypts or decrypts, depending on which rows are passed.
void crypt(uint8_t b[8], const uint32_t (*z)[6]) {
    uint32_t x1 = uint32_t(b[0]) << 8 | b[1], x2 = uint32_t(b[2]) << 8 | b[3];
    uint32_t x3 = uint32_t(b[4]) << 8 | b[5], x4 = uint32_t(b[6]) << 8 | b[7];
    for (int r = 0; r < 8; r++) {
        const uint32_t *k = z[r];
        uint32_t a = mul(x1, k[0]);
        uint32_t bb = (x2 + k[1]) & 0xffff;
        uint32_t c = (x3 + k[2]) & 0xffff;
        uint32_t d = mul(x4, k[3]);
        // The multiply-add structure mixes the XORs of the word pairs through e and f.
        uint32_t e = mul(a ^ c, k[4]);
        uint32_t f = mul((e + (bb ^ d)) & 0xffff, k[5]);
        e = (e + f) & 0xffff;
        x1 = a ^ f;
        x4 = d ^ e;
        x2 = c ^ f;  // middle words swap every round
        x3 = bb ^ e;
    }
    const uint32_t *k = z[8];
    // The output transform takes x3 before x2, which undoes the last round's middle swap.
    uint32_t y1 = mul(x1, k[0]), y2 = (x3 + k[1]) & 0xffff, y3 = (x2 + k[2]) & 0xffff, y4 = mul(x4, k[3]);
    b[0] = uint8_t(y1 >> 8); b[1] = uint8_t(y1);
    b[2] = uint8_t(y2 >> 8); b[3] = uint8_t(y2);
    b[4] = uint8_t(y3 >> 8); b[5] = uint8_t(y3);
    b[6] = uint8_t(y4 >> 8); b[7] = uint8_t(y4);
}

inline void enc_b(uint8_t *b, const S_IDEA_KEY_SCHEDULE *ks) { crypt(b, ks->ek); }
inline void dec_b(uint8_t *b, const S_IDEA_KEY_SCHEDULE *ks) { crypt(b, ks->dk); }

// Additive inverse modulo 65536.
inline uint32_t neg(uint32_t x) { return (0x10000 - x) & 0xffff; }

}  // namespace

extern "C" {

uint32_t S_IDEA_Inv(uint32_t x) {
    x &= 0xffff;
    // 0 and 1 are their own inverses.
    if (x <= 1) return x;  // 0 stands for 65536, its own inverse
    // Extended Euclid over 65537.
    int64_t t0 = 0, t1 = 1, r0 = 0x10001, r1 = x;
    while (r1 != 0) {
        int64_t q = r0 / r1;
        int64_t tmp = r0 - q * r1;
        r0 = r1;
        r1 = tmp;
        tmp = t0 - q * t1;
        t0 = t1;
        t1 = tmp;
    }
    // The coefficient can come out negative; adding 65537 brings it into range. E.g. x = 2 ends
    // with t0 = -32768, giving 32769, since 2*32769 = 65538, which is 1 mod 65537.
    if (t0 < 0) t0 += 0x10001;
    return uint32_t(t0) & 0xffff;
}

void S_IDEA_KeyScheduleEnc(S_IDEA_KEY_SCHEDULE *ks, const uint8_t key[16]) {
    uint32_t z[52];
    // 128-bit key as eight words; each further group of eight comes from the
    // key rotated left by 25 bits.
    uint8_t k[16];
    std::memcpy(k, key, 16);
    for (int i = 0; i < 52; i++) {
        int j = i % 8;
        if (i > 0 && j == 0) {
            uint8_t r[16];
            for (int n = 0; n < 16; n++) {
                int s = n + 3;  // 25 bits = 3 bytes + 1 bit
                // Each new byte is the low seven bits of byte n+3 moved up, plus the top bit of
                // byte n+4.
                r[n] = uint8_t(k[s % 16] << 1 | k[(s + 1) % 16] >> 7);
            }
            std::memcpy(k, r, 16);
        }
        z[i] = uint32_t(k[2 * j]) << 8 | k[2 * j + 1];
    }
    // The 52 subkeys fill rows 0 to 7 and four slots of row 8; the two unused slots are zeroed.
    for (int i = 0; i < 52; i++) ks->ek[i / 6][i % 6] = z[i];
    ks->ek[8][4] = ks->ek[8][5] = 0;
    csp::secure_zero(k, sizeof k);
}

void S_IDEA_KeyScheduleDec(S_IDEA_KEY_SCHEDULE *ks) {
    const uint32_t (*e)[6] = ks->ek;
    uint32_t (*d)[6] = ks->dk;
    // The decryption rows are the encryption rows in reverse order: multiplicative inverses for
    // multiplied keys, negatives for added keys, and the multiply-add keys from the row before.
    d[0][0] = S_IDEA_Inv(e[8][0]);
    d[0][1] = neg(e[8][1]);
    d[0][2] = neg(e[8][2]);
    d[0][3] = S_IDEA_Inv(e[8][3]);
    d[0][4] = e[7][4];
    d[0][5] = e[7][5];
    for (int r = 1; r < 8; r++) {
        d[r][0] = S_IDEA_Inv(e[8 - r][0]);
        d[r][1] = neg(e[8 - r][2]);  // the round's middle swap
        d[r][2] = neg(e[8 - r][1]);
        d[r][3] = S_IDEA_Inv(e[8 - r][3]);
        d[r][4] = e[7 - r][4];
        d[r][5] = e[7 - r][5];
    }
    // Like row 0, the last row inverts its source row without swapping the middle keys.
    d[8][0] = S_IDEA_Inv(e[0][0]);
    d[8][1] = neg(e[0][1]);
    d[8][2] = neg(e[0][2]);
    d[8][3] = S_IDEA_Inv(e[0][3]);
    d[8][4] = d[8][5] = 0;
}

void S_IDEA_KeySchedule(S_IDEA_KEY_SCHEDULE *ks, const uint8_t key[16]) {
    // The decryption schedule is derived from ek, so the encryption schedule must be built first.
    S_IDEA_KeyScheduleEnc(ks, key);
    S_IDEA_KeyScheduleDec(ks);
}

void S_IDEA_Encrypt(uint8_t block[8], const S_IDEA_KEY_SCHEDULE *ks) { crypt(block, ks->ek); }
void S_IDEA_Decrypt(uint8_t block[8], const S_IDEA_KEY_SCHEDULE *ks) { crypt(block, ks->dk); }

}  // extern "C"

CSP_DEFINE_MODES(S_IDEA, S_IDEA_KEY_SCHEDULE, 8, enc_b, dec_b)
