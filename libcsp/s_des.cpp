// DES (FIPS 46-3), two- and three-key triple DES (SP 800-67 EDE), parity and
// weak-key helpers.
//
// A block is two 32-bit halves loaded little-endian from bytes 0-3 and 4-7.
// The initial and final permutations run through byte-indexed tables built
// at compile time; between them each half is kept bit-reversed and rotated
// left by one (FIPS bit p at word bit p mod 32), the layout des_SPtrans and
// des_skb are written for. Triple DES permutes once and runs three round
// cores back to back.
#include <array>

#include "csp.h"
#include "csp_internal.h"

namespace {

constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

struct IpTables {
    uint32_t l[8][256];
    uint32_t r[8][256];
};

// Initial permutation: contribution of each byte value at each byte position
// to the two permuted halves.
constexpr IpTables make_ip() {
    IpTables t{};
    int out_of[65] = {};
    for (int o = 1; o <= 64; o++) out_of[kIP[o - 1]] = o;
    for (int bp = 0; bp < 8; bp++) {
        for (int v = 0; v < 256; v++) {
            uint32_t l = 0, r = 0;
            for (int b = 0; b < 8; b++) {
                if (!(v & (0x80 >> b))) continue;
                int o = out_of[bp * 8 + b + 1];
                if (o <= 32) l |= uint32_t(1) << (o % 32);
                else r |= uint32_t(1) << ((o - 32) % 32);
            }
            t.l[bp][v] = l;
            t.r[bp][v] = r;
        }
    }
    return t;
}

// Final permutation (the inverse of IP): contribution of each byte of the
// two halves (positions 0-3 the first half, 4-7 the second) to the output
// block, output byte 0 in the low byte.
constexpr std::array<std::array<uint64_t, 256>, 8> make_fp() {
    std::array<std::array<uint64_t, 256>, 8> t{};
    for (int k = 0; k < 8; k++) {
        for (int v = 0; v < 256; v++) {
            uint64_t out = 0;
            for (int b = 0; b < 8; b++) {
                if (!(v & (1 << b))) continue;
                int w = (k % 4) * 8 + b;          // bit within the half word
                int p = w == 0 ? 32 : w;          // FIPS position within the half
                int q = (k < 4 ? 0 : 32) + p;     // FP input bit
                int o = kIP[q - 1];               // FP maps input q back to position IP[q]
                out |= uint64_t(1) << ((o - 1) / 8 * 8 + 7 - (o - 1) % 8);
            }
            t[k][v] = out;
        }
    }
    return t;
}

constexpr IpTables kIpTab = make_ip();
constexpr auto kFpTab = make_fp();

inline void ip(const uint32_t in[2], uint32_t &l, uint32_t &r) {
    l = 0;
    r = 0;
    for (int bp = 0; bp < 8; bp++) {
        uint32_t v = (in[bp >> 2] >> (8 * (bp & 3))) & 0xff;
        l |= kIpTab.l[bp][v];
        r |= kIpTab.r[bp][v];
    }
}

inline void fp(uint32_t a, uint32_t b, uint32_t out[2]) {
    uint64_t o = 0;
    for (int k = 0; k < 4; k++) o |= kFpTab[k][(a >> (8 * k)) & 0xff];
    for (int k = 0; k < 4; k++) o |= kFpTab[4 + k][(b >> (8 * k)) & 0xff];
    out[0] = uint32_t(o);
    out[1] = uint32_t(o >> 32);
}

#define DES_ROUND(L, R, K0, K1, SP)                                                                    \
    do {                                                                                               \
        uint32_t u_ = (R) ^ (K0);                                                                      \
        uint32_t t_ = csp::rotr32((R) ^ (K1), 4);                                                      \
        (L) ^= SP[0][u_ & 0x3f] ^ SP[2][(u_ >> 8) & 0x3f] ^ SP[4][(u_ >> 16) & 0x3f] ^                 \
               SP[6][(u_ >> 24) & 0x3f] ^ SP[1][t_ & 0x3f] ^ SP[3][(t_ >> 8) & 0x3f] ^                 \
               SP[5][(t_ >> 16) & 0x3f] ^ SP[7][(t_ >> 24) & 0x3f];                                    \
    } while (0)

// 16 rounds on permuted halves; the result comes out swapped.
inline void core(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks, bool enc, const uint32_t (*sp)[64]) {
    uint32_t l = data[0], r = data[1];
    const uint32_t *k = ks->k;
    if (enc) {
        for (int i = 0; i < 32; i += 4) {
            DES_ROUND(l, r, k[i], k[i + 1], sp);
            DES_ROUND(r, l, k[i + 2], k[i + 3], sp);
        }
    } else {
        for (int i = 30; i > 0; i -= 4) {
            DES_ROUND(l, r, k[i], k[i + 1], sp);
            DES_ROUND(r, l, k[i - 2], k[i - 1], sp);
        }
    }
    data[0] = r;
    data[1] = l;
}

// Word view of an 8-byte block for the byte-oriented modes.
template <class Fn>
inline void on_bytes(uint8_t *b, Fn fn) {
    uint32_t d[2] = {csp::load_le32(b), csp::load_le32(b + 4)};
    fn(d);
    csp::store_le32(b, d[0]);
    csp::store_le32(b + 4, d[1]);
}

inline void des_enc_b(uint8_t *b, const S_DES_KEY_SCHEDULE *ks) {
    on_bytes(b, [ks](uint32_t *d) { S_DES_Encrypt(d, ks); });
}
inline void des_dec_b(uint8_t *b, const S_DES_KEY_SCHEDULE *ks) {
    on_bytes(b, [ks](uint32_t *d) { S_DES_Decrypt(d, ks); });
}
inline void t2_enc_b(uint8_t *b, const S_T2DES_KEY_SCHEDULE *ks) {
    on_bytes(b, [ks](uint32_t *d) { S_T2DES_Encrypt(d, ks); });
}
inline void t2_dec_b(uint8_t *b, const S_T2DES_KEY_SCHEDULE *ks) {
    on_bytes(b, [ks](uint32_t *d) { S_T2DES_Decrypt(d, ks); });
}
inline void t3_enc_b(uint8_t *b, const S_T3DES_KEY_SCHEDULE *ks) {
    on_bytes(b, [ks](uint32_t *d) { S_T3DES_Encrypt(d, ks); });
}
inline void t3_dec_b(uint8_t *b, const S_T3DES_KEY_SCHEDULE *ks) {
    on_bytes(b, [ks](uint32_t *d) { S_T3DES_Decrypt(d, ks); });
}

}  // namespace

extern "C" {

int S_DES_KeySchedule(S_DES_KEY_SCHEDULE *ks, const uint8_t key[8]) {
    // PC-1 into C and D, each held bit-reversed (bit i is register bit i+1),
    // so a left rotation of the standard is a right shift here.
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; i++) {
        int q = kPC1[i] - 1;
        if (key[q / 8] & (0x80 >> (q % 8))) c |= uint32_t(1) << i;
        q = kPC1[28 + i] - 1;
        if (key[q / 8] & (0x80 >> (q % 8))) d |= uint32_t(1) << i;
    }
    for (int i = 0; i < 16; i++) {
        unsigned n = kShifts[i];
        c = ((c >> n) | (c << (28 - n))) & 0x0fffffff;
        d = ((d >> n) | (d << (28 - n))) & 0x0fffffff;
        uint32_t s = des_skb[0][c & 0x3f] | des_skb[1][((c >> 6) & 0x03) | ((c >> 7) & 0x3c)] |
                     des_skb[2][((c >> 13) & 0x0f) | ((c >> 14) & 0x30)] |
                     des_skb[3][((c >> 20) & 0x01) | ((c >> 21) & 0x06) | ((c >> 22) & 0x38)];
        uint32_t t = des_skb[4][d & 0x3f] | des_skb[5][((d >> 7) & 0x03) | ((d >> 8) & 0x3c)] |
                     des_skb[6][(d >> 15) & 0x3f] | des_skb[7][((d >> 21) & 0x0f) | ((d >> 22) & 0x30)];
        ks->k[2 * i] = (t << 16) | (s & 0xffff);
        ks->k[2 * i + 1] = csp::rotl32((s >> 16) | (t & 0xffff0000), 4);
    }
    return 1;
}

void S_DES_Encrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks) {
    uint32_t h[2];
    ip(data, h[0], h[1]);
    core(h, ks, true, des_SPtrans);
    fp(h[0], h[1], data);
}

void S_DES_Decrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks) {
    uint32_t h[2];
    ip(data, h[0], h[1]);
    core(h, ks, false, des_SPtrans);
    fp(h[0], h[1], data);
}

void dravik_T2DES_Encrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks) { core(data, ks, true, t2des_SPtrans); }
void dravik_T2DES_Decrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks) { core(data, ks, false, t2des_SPtrans); }
void dravik_T3DES_Encrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks) { core(data, ks, true, t3des_SPtrans); }
void dravik_T3DES_Decrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks) { core(data, ks, false, t3des_SPtrans); }

int S_T2DES_KeySchedule(S_T2DES_KEY_SCHEDULE *ks, const uint8_t key[16]) {
    int r = S_DES_KeySchedule(&ks->ks[0], key);
    if (r != 1) return r;
    return S_DES_KeySchedule(&ks->ks[1], key + 8);
}

int S_T3DES_KeySchedule(S_T3DES_KEY_SCHEDULE *ks, const uint8_t key[24]) {
    for (int i = 0; i < 3; i++) {
        int r = S_DES_KeySchedule(&ks->ks[i], key + 8 * i);
        if (r != 1) return r;
    }
    return 1;
}

void S_T2DES_Encrypt(uint32_t data[2], const S_T2DES_KEY_SCHEDULE *ks) {
    uint32_t h[2];
    ip(data, h[0], h[1]);
    dravik_T2DES_Encrypt(h, &ks->ks[0]);
    dravik_T2DES_Decrypt(h, &ks->ks[1]);
    dravik_T2DES_Encrypt(h, &ks->ks[0]);
    fp(h[0], h[1], data);
}

void S_T2DES_Decrypt(uint32_t data[2], const S_T2DES_KEY_SCHEDULE *ks) {
    uint32_t h[2];
    ip(data, h[0], h[1]);
    dravik_T2DES_Decrypt(h, &ks->ks[0]);
    dravik_T2DES_Encrypt(h, &ks->ks[1]);
    dravik_T2DES_Decrypt(h, &ks->ks[0]);
    fp(h[0], h[1], data);
}

void S_T3DES_Encrypt(uint32_t data[2], const S_T3DES_KEY_SCHEDULE *ks) {
    uint32_t h[2];
    ip(data, h[0], h[1]);
    dravik_T3DES_Encrypt(h, &ks->ks[0]);
    dravik_T3DES_Decrypt(h, &ks->ks[1]);
    dravik_T3DES_Encrypt(h, &ks->ks[2]);
    fp(h[0], h[1], data);
}

void S_T3DES_Decrypt(uint32_t data[2], const S_T3DES_KEY_SCHEDULE *ks) {
    uint32_t h[2];
    ip(data, h[0], h[1]);
    dravik_T3DES_Decrypt(h, &ks->ks[2]);
    dravik_T3DES_Encrypt(h, &ks->ks[1]);
    dravik_T3DES_Decrypt(h, &ks->ks[0]);
    fp(h[0], h[1], data);
}

void S_SetOddParity(uint8_t key[8]) {
    for (int i = 0; i < 8; i++) key[i] = OddParity[key[i]];
}

int S_CheckParity(const uint8_t key[8]) {
    for (int i = 0; i < 8; i++)
        if (key[i] != OddParity[key[i]]) return 0;
    return 1;
}

int S_IsWeakKey(const uint8_t key[8]) {
    // Four leading bytes identify every entry; callers rely on that match.
    for (const auto &w : WeakKeys)
        if (std::memcmp(key, w, 4) == 0) return 1;
    return 0;
}

}  // extern "C"

CSP_DEFINE_MODES(S_DES, S_DES_KEY_SCHEDULE, 8, des_enc_b, des_dec_b)
CSP_DEFINE_MODES(S_T2DES, S_T2DES_KEY_SCHEDULE, 8, t2_enc_b, t2_dec_b)
CSP_DEFINE_MODES(S_T3DES, S_T3DES_KEY_SCHEDULE, 8, t3_enc_b, t3_dec_b)
