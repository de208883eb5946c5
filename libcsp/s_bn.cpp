// Small sign-and-magnitude big numbers: 32-bit words, least significant
// first. Enough for the block arithmetic of the PKCS#12 key derivation. The
// record carries no capacity: a caller writing a result provides the words
// (an addition needs one more than its longer operand). A number whose word
// array is still null gets one allocated on its first write.
#include <cstdlib>

#include "csp.h"
#include "csp_internal.h"

namespace {

// Bit length of each byte value.
constexpr uint8_t bit_len8(int v) {
    // Counts right shifts until v is zero; e.g. v = 5 (binary 101) takes three shifts and gives 3,
    // and v = 0 gives 0.
    uint8_t n = 0;
    while (v) {
        n++;
        v >>= 1;
    }
    return n;
}
struct BitLenTable {
    uint8_t v[256];
};
// The table is filled at compile time so that S_BN_GetFilledBitNum needs no bit loop: entry i is
// the bit length of i.
constexpr BitLenTable make_bitlen() {
    BitLenTable t{};
    for (int i = 0; i < 256; i++) t.v[i] = bit_len8(i);
    return t;
}
constexpr BitLenTable kBitLen = make_bitlen();

// Drops zero top words so that words counts only significant words, and a zero value ends with
// words 0; the word-count test in S_BN_UComp depends on this.
void normalise(S_BN *a) {
    while (a->words > 0 && a->d[a->words - 1] == 0) a->words--;
}

// A record made by S_BN_Init or S_BN_New has no array yet.
bool ensure(S_BN *a, int32_t words) {
    // An existing array is kept as it is, with no size check, so a caller writing a result must
    // already have enough words there. Only a null array is allocated, zero-filled and at least
    // one word long, so a zero-word request still gets a usable pointer.
    if (a->d) return true;
    a->d = static_cast<uint32_t *>(csp::mem_calloc(size_t(words > 0 ? words : 1), sizeof(uint32_t)));
    return a->d != nullptr;
}

}  // namespace

extern "C" {

void S_BN_Init(S_BN *a) {
    a->sign = 0;
    a->words = 0;
    a->d = nullptr;
}

S_BN *S_BN_New(void) {
    S_BN *a = static_cast<S_BN *>(csp::mem_malloc(sizeof(S_BN)));
    if (a) S_BN_Init(a);
    return a;
}

S_BN *S_BN_Create(int32_t words) {
    // Negative counts become zero. The array is zero-filled, so the number starts at zero but with
    // words set to the requested count, which is not normalised.
    if (words < 0) words = 0;
    S_BN *a = S_BN_New();
    if (!a) return nullptr;
    a->d = static_cast<uint32_t *>(csp::mem_calloc(size_t(words > 0 ? words : 1), sizeof(uint32_t)));
    if (!a->d) {
        std::free(a);
        return nullptr;
    }
    a->words = words;
    return a;
}

void S_BN_Destroy(S_BN *a) {
    if (!a) return;
    std::free(a->d);
    std::free(a);
}

S_BN *S_BN_Expand(S_BN *a, int32_t words) {
    // A number already holding at least that many words is returned unchanged. If the allocation
    // fails, null is returned and a is not touched.
    if (a->words >= words) return a;
    uint32_t *d = static_cast<uint32_t *>(csp::mem_realloc(a->d, size_t(words) * sizeof(uint32_t)));
    if (!d) return nullptr;
    for (int32_t i = a->words; i < words; i++) d[i] = 0;
    a->d = d;
    return a;
}

S_BN *S_BN_Clone(const S_BN *a) {
    S_BN *r = S_BN_Create(a->words);
    if (!r) return nullptr;
    r->sign = a->sign;
    if (a->words) std::memcpy(r->d, a->d, size_t(a->words) * sizeof(uint32_t));
    return r;
}

void S_BN_Copy(S_BN *dst, const S_BN *src) {
    // When dst and src share one array, the length and sign are still set but the move is skipped.
    if (!ensure(dst, src->words)) return;
    dst->sign = src->sign;
    dst->words = src->words;
    if (src->words && dst->d != src->d) std::memmove(dst->d, src->d, size_t(src->words) * sizeof(uint32_t));
}

int32_t S_BN_UComp(const S_BN *a, const S_BN *b) {
    // Operands are taken as normalised, so a larger word count means a larger magnitude. The
    // difference of the counts is returned, not just its sign. Equal counts compare from the top
    // word down.
    if (a->words != b->words) return a->words - b->words;
    for (int32_t i = a->words - 1; i >= 0; i--) {
        if (a->d[i] != b->d[i]) return a->d[i] > b->d[i] ? 1 : -1;
    }
    return 0;
}

int32_t S_BN_Comp(const S_BN *a, const S_BN *b) {
    // Differing signs decide at once: the operand with a nonzero sign is smaller. Otherwise the
    // magnitude order is reduced to -1, 0 or 1 and flipped when both are negative.
    if (a->sign != b->sign) return a->sign ? -1 : 1;
    int32_t c = S_BN_UComp(a, b);
    int32_t s = c > 0 ? 1 : (c < 0 ? -1 : 0);
    return a->sign ? -s : s;
}

int32_t S_BN_GetFilledBitNum(const S_BN *a) {
    if (a->words <= 0) return 0;
    uint32_t top = a->d[a->words - 1];
    if (top == 0) return 0;
    // The result is 32 bits per lower word plus the top word's bit length, looked up from its
    // highest nonzero byte; e.g. two words with top 0x00010000 give 32 + 16 + 1 = 49.
    int32_t base = 32 * (a->words - 1);
    if (top >> 24) return base + 24 + kBitLen.v[top >> 24];
    if (top >> 16) return base + 16 + kBitLen.v[top >> 16];
    if (top >> 8) return base + 8 + kBitLen.v[top >> 8];
    return base + kBitLen.v[top];
}

void S_BN_U32ToBN(S_BN *a, uint32_t w) {
    if (!ensure(a, 1)) return;
    a->sign = 0;
    a->words = 1;
    a->d[0] = w;
}

int32_t S_BN_BNToU8(uint8_t *out, const S_BN *a) {
    // Big-endian output with no leading zero bytes, so out must hold that many bytes. E.g. 0x0100
    // has 9 bits and gives 2 bytes; zero writes nothing and returns 0.
    int32_t n = (S_BN_GetFilledBitNum(a) + 7) / 8;
    for (int32_t i = 0; i < n; i++) {
        int32_t byte = n - 1 - i;  // significance of output byte i
        out[i] = uint8_t(a->d[byte / 4] >> (8 * (byte % 4)));
    }
    return n;
}

void S_BN_U8ToBN(S_BN *a, const uint8_t *bytes, int32_t len) {
    if (len < 0) len = 0;
    // The word count rounds up; e.g. 5 bytes need 2 words, and the first input byte becomes the
    // low byte of word 1. The clearing loop is needed because the bytes are ORed in.
    int32_t words = (len + 3) / 4;
    if (!ensure(a, words)) return;
    a->sign = 0;
    for (int32_t w = 0; w < words; w++) a->d[w] = 0;
    for (int32_t i = 0; i < len; i++) {
        int32_t byte = len - 1 - i;  // significance of input byte i
        a->d[byte / 4] |= uint32_t(bytes[i]) << (8 * (byte % 4));
    }
    a->words = words;
    // Leading zero input bytes leave zero top words, which normalise drops.
    normalise(a);
}

int32_t S_BN_IsBitSet(const S_BN *a, int32_t i) {
    // Negative indices and bits above the stored words read as 0.
    if (i < 0 || i / 32 >= a->words) return 0;
    return (a->d[i / 32] >> (i % 32)) & 1;
}

int32_t S_BN_MaskBit(S_BN *a, int32_t n) {
    // Keeps bits 0 to n-1. Returns 0 with no change when n is negative or not below 32*words. E.g.
    // n = 40 keeps the low 8 bits of word 1 and sets words to 2; n = 32 just cuts the number to
    // one word.
    if (n < 0 || n / 32 >= a->words) return 0;
    int32_t w = n / 32, b = n % 32;
    if (b == 0) {
        a->words = w;
    } else {
        a->d[w] &= (uint32_t(1) << b) - 1;
        a->words = w + 1;
    }
    normalise(a);
    return 1;
}

void S_BN_AddU32(S_BN *r, const S_BN *a, uint32_t w) {
    // r needs a->words + 1 words. w is added to the magnitude and the sign is copied from a.
    if (!ensure(r, a->words + 1)) return;
    uint32_t carry = w;
    int32_t n = a->words;
    for (int32_t i = 0; i < n; i++) {
        uint32_t s = a->d[i] + carry;
        // An unsigned sum smaller than the carry it added means it wrapped, so the carry is 1.
        carry = s < carry ? 1 : 0;
        r->d[i] = s;
    }
    if (carry) r->d[n++] = carry;
    r->words = n;
    r->sign = a->sign;
}

void S_BN_SubU32(S_BN *r, const S_BN *a, uint32_t w) {
    if (!ensure(r, a->words > 0 ? a->words : 1)) return;
    int32_t sign = a->sign;
    int32_t n = a->words;
    // A magnitude below w can only occur with at most one word; a zero-word a counts as 0.
    if (n <= 1 && (n == 0 ? 0u : a->d[0]) < w) {
        // |a| < w: the magnitude is w - |a| and the sign turns.
        r->d[0] = w - (n == 0 ? 0u : a->d[0]);
        r->words = 1;
        r->sign = sign ? 0 : 1;
        return;
    }
    // borrow starts as w and is 0 or 1 after the first word. E.g. {0, 1} (2^32) minus 1 gives
    // 0xffffffff with borrow 1, then word 1 becomes 0, and normalise leaves one word.
    uint32_t borrow = w;
    for (int32_t i = 0; i < n; i++) {
        uint32_t v = a->d[i];
        r->d[i] = v - borrow;
        borrow = v < borrow ? 1 : 0;
    }
    r->words = n;
    r->sign = sign;
    normalise(r);
    // A zero result is stored as non-negative.
    if (r->words == 0) r->sign = 0;
}

void S_Add(S_BN *r, const S_BN *a, const S_BN *b) {
    // a must have at least as many words as b: the loop runs over a's words and reads b as zero
    // past its end. The sign is left for the caller to set.
    if (!ensure(r, a->words + 1)) return;
    int32_t na = a->words, nb = b->words;
    uint32_t carry = 0;
    for (int32_t i = 0; i < na; i++) {
        // A 64-bit sum of two words plus the carry cannot overflow, and its high half is the next
        // carry, 0 or 1.
        uint64_t s = uint64_t(a->d[i]) + (i < nb ? b->d[i] : 0) + carry;
        r->d[i] = uint32_t(s);
        carry = uint32_t(s >> 32);
    }
    if (carry) r->d[na++] = carry;
    r->words = na;
    r->sign = 0;
}

void S_Sub(S_BN *r, const S_BN *a, const S_BN *b) {
    // Subtracts magnitudes and needs |a| >= |b|. The result starts with a->words words and is then
    // normalised; the caller sets the sign.
    if (!ensure(r, a->words)) return;
    int32_t na = a->words, nb = b->words;
    uint32_t borrow = 0;
    for (int32_t i = 0; i < na; i++) {
        uint64_t sub = uint64_t(i < nb ? b->d[i] : 0) + borrow;
        uint64_t v = a->d[i];
        r->d[i] = uint32_t(v - sub);
        borrow = v < sub ? 1 : 0;
    }
    r->words = na;
    r->sign = 0;
    normalise(r);
}

void S_BN_Add(S_BN *r, const S_BN *a, const S_BN *b) {
    // Same signs: the magnitudes are added, with the longer operand first as S_Add needs, and the
    // common sign is kept.
    if (a->sign == b->sign) {
        int32_t sign = a->sign;
        if (a->words >= b->words) S_Add(r, a, b);
        else S_Add(r, b, a);
        r->sign = r->words ? sign : 0;
        return;
    }
    // Opposite signs: the smaller magnitude is taken from the larger and the result takes the
    // larger one's sign; e.g. -5 + 3 gives magnitude 2 with a's sign, so -2. Equal magnitudes give
    // zero with sign 0.
    int32_t c = S_BN_UComp(a, b);
    if (c >= 0) {
        int32_t sign = a->sign;
        S_Sub(r, a, b);
        r->sign = r->words ? sign : 0;
    } else {
        int32_t sign = b->sign;
        S_Sub(r, b, a);
        r->sign = r->words ? sign : 0;
    }
}

void S_BN_Sub(S_BN *r, const S_BN *a, const S_BN *b) {
    if (a->sign == b->sign) {
        int32_t sign_a = a->sign;
        int32_t c = S_BN_UComp(a, b);
        int32_t sign;
        if (c >= 0) {
            S_Sub(r, a, b);
            sign = sign_a;  // |a| >= |b|: negative only for negative operands
        } else {
            S_Sub(r, b, a);
            // Here |a| < |b|, so the magnitude is |b| - |a| and the sign is the opposite of a's;
            // e.g. 3 - 5 gives magnitude 2 with sign 1.
            sign = sign_a ? 0 : 1;
        }
        r->sign = r->words ? sign : 0;
        return;
    }
    // Opposite signs: the magnitudes add and the result takes a's sign, e.g. -3 - 5 = -(3 + 5).
    int32_t sign = a->sign;
    if (a->words >= b->words) S_Add(r, a, b);
    else S_Add(r, b, a);
    r->sign = r->words ? sign : 0;
}

}  // extern "C"

