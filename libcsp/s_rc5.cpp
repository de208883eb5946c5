// RC5-32 (RFC 2040): 32-bit words, 8-byte blocks, 0 to 16 rounds; block words
// are little-endian. The key is mixed from a zero-filled word copy.
#include <cstdlib>

#include "csp.h"
#include "csp_internal.h"

namespace {

// Seed constants of the S table: s[0] starts at kP32 and each later word adds kQ32, wrapping mod
// 2^32.
constexpr uint32_t kP32 = 0xb7e15163;
constexpr uint32_t kQ32 = 0x9e3779b9;
// The key schedule zeroes S up to 34 words, and 16 rounds use exactly 2*16+2 = 34 of them.
constexpr int32_t kMaxRounds = 16;

void enc(uint8_t *b, const S_RC5_KEY_SCHEDULE *ks) {
    const uint32_t *s = ks->S;
    // The round count is capped again here, so s indexes stay at most 33 whatever rounds holds.
    uint32_t r = ks->rounds > uint32_t(kMaxRounds) ? uint32_t(kMaxRounds) : ks->rounds;
    uint32_t a = csp::load_le32(b) + s[0], c = csp::load_le32(b + 4) + s[1];
    for (uint32_t i = 1; i <= r; i++) {
        a = csp::rotl32(a ^ c, c) + s[2 * i];
        c = csp::rotl32(c ^ a, a) + s[2 * i + 1];
    }
    csp::store_le32(b, a);
    csp::store_le32(b + 4, c);
}

void dec(uint8_t *b, const S_RC5_KEY_SCHEDULE *ks) {
    const uint32_t *s = ks->S;
    uint32_t r = ks->rounds > uint32_t(kMaxRounds) ? uint32_t(kMaxRounds) : ks->rounds;
    uint32_t a = csp::load_le32(b), c = csp::load_le32(b + 4);
    // Undoes enc's steps in reverse order, subtracting, rotating right and XORing. With r = 0 the
    // unsigned loop is skipped because i >= 1 fails at once.
    for (uint32_t i = r; i >= 1; i--) {
        c = csp::rotr32(c - s[2 * i + 1], a) ^ a;
        a = csp::rotr32(a - s[2 * i], c) ^ c;
    }
    csp::store_le32(b, a - s[0]);
    csp::store_le32(b + 4, c - s[1]);
}

}  // namespace

extern "C" {

void S_RC5_KeySchedule(S_RC5_KEY_SCHEDULE *ks, const uint8_t *key, uint32_t len, int32_t rounds) {
    // An out-of-range round count is not rejected: it becomes 16.
    if (rounds < 0 || rounds > kMaxRounds) rounds = kMaxRounds;
    uint32_t c = (len + 3) / 4;
    // An empty key still gets one zero word, so l is never zero-sized and j cycles modulo 1.
    if (c == 0) c = 1;
    uint32_t *l = static_cast<uint32_t *>(csp::mem_calloc(c, sizeof(uint32_t)));
    if (!l) {  // no memory for the key copy: leave a cleared schedule
        std::memset(ks, 0, sizeof *ks);
        return;
    }
    // Packs key bytes little-endian into words; byte 5 lands in bits 8..15 of l[1].
    for (uint32_t i = 0; i < len; i++) l[i / 4] |= uint32_t(key[i]) << (8 * (i % 4));
    uint32_t t = 2 * uint32_t(rounds) + 2;
    uint32_t *s = ks->S;
    s[0] = kP32;
    for (uint32_t i = 1; i < t; i++) s[i] = s[i - 1] + kQ32;
    uint32_t a = 0, b = 0, i = 0, j = 0;
    // Mixes 3*max(t, c) times. With 12 rounds and a 16-byte key, t = 26 and c = 4, giving 78
    // steps.
    uint32_t n = 3 * (t > c ? t : c);
    for (uint32_t k = 0; k < n; k++) {
        a = s[i] = csp::rotl32(s[i] + a + b, 3);
        b = l[j] = csp::rotl32(l[j] + a + b, a + b);
        i = (i + 1) % t;
        j = (j + 1) % c;
    }
    // Unused S words are cleared, so a schedule with fewer rounds keeps no words from an earlier,
    // longer one.
    for (uint32_t k = t; k < 34; k++) s[k] = 0;
    ks->rounds = uint32_t(rounds);
    // Wipes the word copy of the key before releasing it.
    csp::secure_zero(l, size_t(c) * sizeof(uint32_t));
    std::free(l);
}

void S_RC5_Encrypt(uint8_t block[8], const S_RC5_KEY_SCHEDULE *ks) { enc(block, ks); }
void S_RC5_Decrypt(uint8_t block[8], const S_RC5_KEY_SCHEDULE *ks) { dec(block, ks); }

}  // extern "C"

CSP_DEFINE_MODES(S_RC5, S_RC5_KEY_SCHEDULE, 8, enc, dec)
