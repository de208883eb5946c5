// Small big numbers: byte conversion, carries and borrows across words,
// signed addition and comparison.
#include <gtest/gtest.h>

#include <memory>

#include "csp.h"
#include "csp_test_util.h"

using namespace csptest;

namespace {

// Deleter for the unique_ptr alias below, so each number is released with S_BN_Destroy even when
// an ASSERT leaves a test early.
struct BnFree {
    void operator()(S_BN *a) const { S_BN_Destroy(a); }
};
using Bn = std::unique_ptr<S_BN, BnFree>;

// Stores the words least significant first, so make({1, 1}) is 2^32 + 1. It allocates the larger
// of the word count and capacity, sets words to the count and sets sign, where 1 means negative in
// these tests.
Bn make(std::initializer_list<uint32_t> words, int sign = 0, int capacity = 0) {
    int n = int(words.size());
    Bn a(S_BN_Create(n > capacity ? n : capacity));
    int i = 0;
    for (uint32_t w : words) a->d[i++] = w;
    a->words = n;
    a->sign = sign;
    return a;
}

}  // namespace

// Bytes are read big-endian and leading zero bytes are dropped: 00 00 00 01 02 becomes one word
// 0x102, and writing it back gives only the two bytes 01 02.
TEST(CspBn, ByteConversion) {
    Bn a(S_BN_Create(2));
    Bytes in = hex("0000000102");
    S_BN_U8ToBN(a.get(), in.data(), int32_t(in.size()));
    EXPECT_EQ(1, a->words);
    EXPECT_EQ(0x102u, a->d[0]);
    uint8_t out[16];
    EXPECT_EQ(2, S_BN_BNToU8(out, a.get()));
    EXPECT_EQ("0102", to_hex(out, 2));

    // Nine bytes need three words: the low eight bytes fill d[0] and d[1], and 0x01 alone sits in
    // d[2], so the filled bit count is 64 + 1 = 65.
    Bytes nine = hex("010203040506070809");
    Bn b(S_BN_Create(3));
    S_BN_U8ToBN(b.get(), nine.data(), 9);
    EXPECT_EQ(3, b->words);
    EXPECT_EQ(0x06070809u, b->d[0]);
    EXPECT_EQ(0x01u, b->d[2]);
    EXPECT_EQ(65, S_BN_GetFilledBitNum(b.get()));
    EXPECT_EQ(9, S_BN_BNToU8(out, b.get()));
    EXPECT_EQ("010203040506070809", to_hex(out, 9));

    // A zero length leaves the number with no words at all, not a single zero word.
    S_BN_U8ToBN(b.get(), nine.data(), 0);
    EXPECT_EQ(0, b->words);
    EXPECT_EQ(0, S_BN_GetFilledBitNum(b.get()));

    // A record from S_BN_New gets its words on the first write.
    Bn c(S_BN_New());
    S_BN_U32ToBN(c.get(), 0);
    EXPECT_EQ(1, c->words);
    // Zero stored as one word still counts 0 filled bits.
    EXPECT_EQ(0, S_BN_GetFilledBitNum(c.get()));
}

// 0xffffffff + 1 = 2^32 carries into a second word [0, 1]; subtracting 1 again shrinks the result
// back to one word, so a zero top word is not kept.
TEST(CspBn, CarryIntoANewWordAndBorrowOutOfOne) {
    Bn a = make({0xffffffff}, 0, 2);
    Bn r(S_BN_Create(2));
    S_BN_AddU32(r.get(), a.get(), 1);
    EXPECT_EQ(2, r->words);
    EXPECT_EQ(0u, r->d[0]);
    EXPECT_EQ(1u, r->d[1]);

    Bn s(S_BN_Create(2));
    S_BN_SubU32(s.get(), r.get(), 1);
    EXPECT_EQ(1, s->words);
    EXPECT_EQ(0xffffffffu, s->d[0]);

    // A two-number addition carrying out of the longer operand's top word.
    Bn x = make({0xffffffff, 0xffffffff}, 0, 3), y = make({1});
    Bn sum(S_BN_Create(3));
    S_Add(sum.get(), x.get(), y.get());
    EXPECT_EQ(3, sum->words);
    EXPECT_EQ(0u, sum->d[0]);
    EXPECT_EQ(0u, sum->d[1]);
    EXPECT_EQ(1u, sum->d[2]);
    Bn back(S_BN_Create(3));
    S_Sub(back.get(), sum.get(), y.get());
    EXPECT_EQ(0, S_BN_UComp(back.get(), x.get()));
}

// 5 + (-5) must come out as zero with no words and sign 0, not a negative zero.
TEST(CspBn, SignedArithmeticAndComparison) {
    Bn p5 = make({5}), m5 = make({5}, 1), m2 = make({2}, 1), m3 = make({3}, 1), p3 = make({3});
    Bn r(S_BN_Create(4));
    S_BN_Add(r.get(), p5.get(), m5.get());
    EXPECT_EQ(0, r->words);
    EXPECT_EQ(0, r->sign);

    // S_BN_Comp orders by signed value (-2 > -3, 3 > -5); S_BN_UComp below compares magnitudes
    // only.
    EXPECT_EQ(1, S_BN_Comp(m2.get(), m3.get()));
    EXPECT_EQ(-1, S_BN_Comp(m3.get(), m2.get()));
    EXPECT_EQ(1, S_BN_Comp(p3.get(), m5.get()));
    EXPECT_EQ(0, S_BN_Comp(p5.get(), p5.get()));

    S_BN_Add(r.get(), m2.get(), p5.get());  // -2 + 5 = 3
    EXPECT_EQ(0, S_BN_Comp(r.get(), p3.get()));
    S_BN_Sub(r.get(), p3.get(), p5.get());  // 3 - 5 = -2
    EXPECT_EQ(0, S_BN_Comp(r.get(), m2.get()));
    S_BN_Sub(r.get(), m5.get(), m2.get());  // -5 - -2 = -3
    EXPECT_EQ(0, S_BN_Comp(r.get(), m3.get()));
    S_BN_Sub(r.get(), p3.get(), m2.get());  // 3 - -2 = 5
    EXPECT_EQ(0, S_BN_Comp(r.get(), p5.get()));

    // Two words beat one word: 2^32 + 1 is larger than 5 in magnitude.
    Bn two = make({1, 1});
    EXPECT_GT(S_BN_UComp(two.get(), p5.get()), 0);
    EXPECT_LT(S_BN_UComp(p5.get(), two.get()), 0);
}

// The low word has bits 0 and 31 set and the high word 0x3 has bits 32 and 33, so the top bit is
// 33 and 34 bits are filled; indexes -1 and 64 lie outside and read as 0.
TEST(CspBn, BitsMasksCopiesAndExpansion) {
    Bn a = make({0x80000001, 0x3});
    EXPECT_EQ(34, S_BN_GetFilledBitNum(a.get()));
    EXPECT_EQ(1, S_BN_IsBitSet(a.get(), 0));
    EXPECT_EQ(1, S_BN_IsBitSet(a.get(), 31));
    EXPECT_EQ(1, S_BN_IsBitSet(a.get(), 33));
    EXPECT_EQ(0, S_BN_IsBitSet(a.get(), 34));
    EXPECT_EQ(0, S_BN_IsBitSet(a.get(), -1));
    EXPECT_EQ(0, S_BN_IsBitSet(a.get(), 64));

    Bn c(S_BN_Clone(a.get()));
    EXPECT_EQ(0, S_BN_Comp(a.get(), c.get()));
    EXPECT_EQ(0, S_BN_MaskBit(c.get(), 64));  // no word at index 2: unchanged
    EXPECT_EQ(2, c->words);
    // Masking at bit n keeps only the bits below n and returns 1 when the number changed: at 33,
    // 0x3 becomes 0x1; at 32 the high word is gone and words drops to 1; at 0 nothing is left and
    // words drops to 0.
    EXPECT_EQ(1, S_BN_MaskBit(c.get(), 33));
    EXPECT_EQ(0x1u, c->d[1]);
    EXPECT_EQ(1, S_BN_MaskBit(c.get(), 32));
    EXPECT_EQ(1, c->words);
    EXPECT_EQ(1, S_BN_MaskBit(c.get(), 0));
    EXPECT_EQ(0, c->words);

    Bn d(S_BN_Create(2));
    S_BN_Copy(d.get(), a.get());
    EXPECT_EQ(0, S_BN_Comp(a.get(), d.get()));

    // A stack record set up by S_BN_Init has no word storage; S_BN_Expand adds four zeroed words
    // without changing words. Only d is heap memory, so it is released with free rather than
    // S_BN_Destroy.
    S_BN e;
    S_BN_Init(&e);
    EXPECT_EQ(0, e.words);
    EXPECT_EQ(nullptr, e.d);
    ASSERT_EQ(&e, S_BN_Expand(&e, 4));
    EXPECT_EQ(0, e.words);
    for (int i = 0; i < 4; i++) EXPECT_EQ(0u, e.d[i]);
    free(e.d);
}
