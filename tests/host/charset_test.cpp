// The character-set module: known answers, the KS X 1001 tables against the C library's converter,
// and malformed or truncated input in exact-size heap buffers (so a read past the terminator shows
// under the address sanitizer).
#include "charset.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A NUL-terminated copy of the bytes in a heap block of exactly that size.
struct HeapText {
    // The block is exactly size + 1 bytes, so the address sanitizer reports a read one byte past
    // the terminator; memcpy is skipped for empty input, where data() may be null.
    explicit HeapText(const Bytes& b) : p(static_cast<uint8_t*>(std::malloc(b.size() + 1))) {
        if (!b.empty()) {
            std::memcpy(p, b.data(), b.size());
        }
        p[b.size()] = 0;
    }
    ~HeapText() { std::free(p); }
    // Copying is deleted so that each block is freed only once, by its own destructor.
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    uint8_t* p;
};

// Each int is narrowed to a byte, so the byte literals can be written as plain hex.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) {
        b.push_back(static_cast<uint8_t>(x));
    }
    return b;
}

// One conversion through the C library's iconv; empty when it fails.
Bytes Iconv(const char* from, const char* to, const Bytes& in) {
    // iconv_open takes the target first, the reverse of this helper's parameter order; a failed
    // open returns (iconv_t)-1.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
        return {};
    }
    // The input is copied because iconv needs a non-const char pointer to advance.
    Bytes src = in;
    char out[16];
    char* ip = reinterpret_cast<char*>(src.data());
    size_t il = src.size();
    char* op = out;
    size_t ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // A conversion counts as failed when iconv reports an error or leaves input unread; the empty
    // result then makes callers treat the code as unmapped.
    if (r == static_cast<size_t>(-1) || il != 0) {
        return {};
    }
    // iconv advances op past the bytes it wrote, so out to op is the converted text.
    return Bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(op));
}

// Leads 0xA1 to 0xAC run from trail 0xA1 to their kLastTrail entry, for example 0xA2 stops at
// 0xE7, so A2 E8 is outside; leads 0xB0 to 0xC8 take every trail 0xA1 to 0xFE, 25 rows of 94 or
// 2350 codes.
bool InKsRows(int lead, int trail) {
    static const int kLastTrail[] = {0xFE, 0xE7, 0xFE, 0xFE, 0xF8, 0xE4, 0xFE, 0xFE, 0xFE, 0xF3, 0xF6, 0xF1};
    if (lead >= 0xA1 && lead <= 0xAC) {
        return trail >= 0xA1 && trail <= kLastTrail[lead - 0xA1];
    }
    return lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1 && trail <= 0xFE;
}

TEST(Charset, Utf8EncodeAndDecodeKnownAnswers) {
    uint8_t out[4] = {};
    EXPECT_EQ(Utf8EncodeChar(out, 0x41), 1);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(Utf8EncodeChar(out, 0xE9), 2);
    EXPECT_EQ(Bytes(out, out + 2), B({0xC3, 0xA9}));
    EXPECT_EQ(Utf8EncodeChar(out, 0xAC00), 3);
    EXPECT_EQ(Bytes(out, out + 3), B({0xEA, 0xB0, 0x80}));

    uint16_t code = 0;
    HeapText ga(B({0xEA, 0xB0, 0x80}));
    EXPECT_EQ(Utf8DecodeChar(&code, ga.p), 3);
    EXPECT_EQ(code, 0xAC00);
    // A 4-byte sequence is read as a 3-byte one: the fourth byte is left for the next call.
    HeapText smile(B({0xF0, 0x9F, 0x98, 0x80}));
    EXPECT_EQ(Utf8DecodeChar(&code, smile.p), 3);
    // The lead's own bits are taken as if it led a 3-byte sequence: 0x10 << 12 = 0x10000, plus
    // 0x1F << 6 = 0x7C0 and 0x18 gives 0x107D8, which the 16-bit code keeps as 0x07D8.
    EXPECT_EQ(code, static_cast<uint16_t>(((0xF0 - 0xE0) << 12) + ((0x9F - 0x80) << 6) + (0x98 - 0x80)));
    // A NUL inside a sequence stops it: the character is dropped and the NUL is next.
    HeapText cut2(B({0xC3}));
    // The count covers only the bytes before the NUL, so a caller's pointer stops on the
    // terminator.
    EXPECT_EQ(Utf8DecodeChar(&code, cut2.p), 1);
    EXPECT_EQ(code, 0);
    HeapText cut3(B({0xEA, 0xB0}));
    EXPECT_EQ(Utf8DecodeChar(&code, cut3.p), 2);
    EXPECT_EQ(code, 0);
}

TEST(Charset, Cp949AndUtf8KnownAnswers) {
    struct Case {
        Bytes cp949;
        Bytes utf8;
    };
    const Case both[] = {
        {B({0xB0, 0xA1}), B({0xEA, 0xB0, 0x80})},                     // U+AC00
        {B({0xA2, 0xE6}), B({0xE2, 0x82, 0xAC})},                     // euro sign
        {B({0xA2, 0xE7}), B({0xC2, 0xAE})},                           // registered sign
        {B({'a', 0xC7, 0xD1, 'b'}), B({'a', 0xED, 0x95, 0x9C, 'b'})}, // U+D55C
        {B({}), B({})},
    };
    for (const Case& c : both) {
        HeapText cp(c.cp949);
        // Three output bytes per input byte plus a terminator, filled with 0xEE so that
        // out[utf8.size()] == 0 proves a terminator was written; the return counts it, for example
        // 2 CP949 bytes give 3 + 1 = 4.
        std::vector<uint8_t> out(c.cp949.size() * 3 + 1, 0xEE);
        EXPECT_EQ(Cp949ToUtf8(out.data(), cp.p), static_cast<int32_t>(c.utf8.size() + 1));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.utf8.size())), c.utf8);
        EXPECT_EQ(out[c.utf8.size()], 0);

        HeapText u8(c.utf8);
        std::vector<uint8_t> back(c.utf8.size() + 1, 0xEE);
        EXPECT_EQ(Utf8ToCp949(back.data(), u8.p), static_cast<int32_t>(c.cp949.size() + 1));
        EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<long>(c.cp949.size())), c.cp949);
    }
    // A lead byte without its trail is dropped.
    HeapText tail(B({0x41, 0xB0}));
    uint8_t out[8];
    // Two is 'A' plus the terminator: the lone 0xB0 adds nothing.
    EXPECT_EQ(Cp949ToUtf8(out, tail.p), 2);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(out[1], 0);

    EXPECT_EQ(KsToUnicode(0xA2, 0xE6), 0x20AC);
    EXPECT_EQ(KsToUnicode(0xA2, 0xE7), 0x00AE);
    EXPECT_EQ(KsToUnicode(0xA2, 0xE8), '?');
    EXPECT_EQ(KsToUnicode(0xCA, 0xA1), '?'); // Hanja are not mapped
    EXPECT_EQ(KsToUnicode(0xC9, 0xA1), '?');
    EXPECT_EQ(KsToUnicode(0xB0, 0xA0), '?');
    EXPECT_EQ(KsToUnicode(0xA7, 0xF0), '?'); // row 0xA7 ends at 0xEF: no NUL from the table
    // An unmapped syllable gives 0, while any other code outside the table, such as 'A', gives
    // 0x3F3F, two '?' bytes.
    EXPECT_EQ(UnicodeToKs(0xAC02), 0);       // a syllable KS X 1001 lacks
    EXPECT_EQ(UnicodeToKs(0x0041), 0x3F3F);
}

TEST(Charset, SyllableOutsideKsX1001BecomesQuestionMarksNotANul) {
    // U+AC02 between two letters: the text goes on after it.
    HeapText in(B({'x', 0xEA, 0xB0, 0x82, 'y'}));
    uint8_t out[8];
    // The 0 for U+AC02 is not written as a byte; two '?' bytes stand for it instead, so 'x', '?',
    // '?', 'y' and the terminator give 5.
    EXPECT_EQ(Utf8ToCp949(out, in.p), 5);
    EXPECT_EQ(Bytes(out, out + 5), B({'x', '?', '?', 'y', 0}));
}

// All 94 * 94 = 8836 pairs are checked: inside InKsRows and mapped by iconv they must match it,
// and every other pair must give '?'.
TEST(Charset, KsTablesAgreeWithTheCLibraryOverEveryCode) {
    int mapped = 0;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const uint16_t got = KsToUnicode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
            const Bytes ref = Iconv("CP949", "UCS-2LE", B({lead, trail}));
            if (InKsRows(lead, trail) && ref.size() == 2) {
                // UCS-2LE puts the low byte first.
                const uint16_t want = static_cast<uint16_t>(ref[0] | (ref[1] << 8));
                ASSERT_EQ(got, want) << std::hex << lead << " " << trail;
                ++mapped;
            } else {
                ASSERT_EQ(got, '?') << std::hex << lead << " " << trail;
            }
        }
    }
    EXPECT_EQ(mapped, 988 + 2350);
}

TEST(Charset, UnicodeToKsAgreesWithTheCLibraryOverEveryCodePoint) {
    int symbols = 0;
    int syllables = 0;
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        // Surrogate code points are skipped.
        if (u >= 0xD800 && u <= 0xDFFF) {
            continue; // not characters: iconv refuses them, the table has none
        }
        const Bytes ref =
            Iconv("UCS-2LE", "CP949", B({static_cast<int>(u & 0xFF), static_cast<int>(u >> 8)}));
        // A code counts as in the table only if iconv gives a two-byte pair inside InKsRows; any
        // other result must be 0 for a Hangul syllable and 0x3F3F for anything else.
        const bool inKs = ref.size() == 2 && InKsRows(ref[0], ref[1]);
        const uint16_t got = UnicodeToKs(static_cast<uint16_t>(u));
        const bool hangul = u >= 0xAC00 && u <= 0xD7A3;
        if (inKs) {
            // The expected pair has the lead in the high byte.
            ASSERT_EQ(got, static_cast<uint16_t>((ref[0] << 8) | ref[1])) << std::hex << u;
            ++(hangul ? syllables : symbols);
        } else {
            ASSERT_EQ(got, hangul ? 0 : 0x3F3F) << std::hex << u;
        }
    }
    EXPECT_EQ(symbols, 988);
    EXPECT_EQ(syllables, 2350);
}

TEST(Charset, EveryKsCharacterRoundTripsThroughUtf8) {
    // Only rows 0xA1 to 0xC8 are walked, and pairs that give '?' are skipped, so each pair left
    // must come back unchanged.
    for (int lead = 0xA1; lead <= 0xC8; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const uint16_t u = KsToUnicode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
            if (u == '?') {
                continue;
            }
            HeapText cp(B({lead, trail}));
            uint8_t utf8[8];
            const int32_t n = Cp949ToUtf8(utf8, cp.p);
            EXPECT_EQ(n, Cp949Utf8SizeExact(cp.p));
            // Cp949Utf8Size is a bound that gives 4 for this two-byte text, while
            // Cp949Utf8SizeExact must equal the bytes actually written.
            EXPECT_EQ(Cp949Utf8Size(cp.p), 4);
            uint8_t back[8];
            // Three is the two-byte pair plus the terminator.
            ASSERT_EQ(Utf8ToCp949(back, utf8), 3);
            ASSERT_EQ(Bytes(back, back + 2), B({lead, trail}));
        }
    }
}

// Every prefix of texts with multi-byte characters, and malformed bytes, through every decoder, each
// in an exact-size buffer: no read past the terminator, no NUL inside an output.
TEST(Charset, TruncatedAndMalformedInputStaysInsideTheText) {
    // The samples hold mixed UTF-8 with a 4-byte character, CP949 with an unmapped Hanja and FF
    // FE, stray and invalid lead bytes, and a BOM followed by an overlong and a surrogate-encoding
    // sequence.
    const Bytes samples[] = {
        B({'A', 0xEA, 0xB0, 0x80, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 'z'}),
        B({0xB0, 0xA1, 0xA2, 0xE6, 'q', 0xCA, 0xA1, 0xFF, 0xFE}),
        B({0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF}),
        B({0xEF, 0xBB, 0xBF, 0xE0, 0x80, 0x80, 0xED, 0xA0, 0x80}),
    };
    for (const Bytes& sample : samples) {
        // Every prefix is tried, from empty to whole, so each multi-byte sequence is also cut at
        // every byte.
        for (size_t len = 0; len <= sample.size(); ++len) {
            const Bytes prefix(sample.begin(), sample.begin() + static_cast<long>(len));
            SCOPED_TRACE(len);
            HeapText t(prefix);
            std::vector<uint8_t> out(len * 3 + 1);
            const int32_t n1 = Cp949ToUtf8(out.data(), t.p);
            // The count must equal strlen + 1, so no NUL appears before the end of the output.
            EXPECT_EQ(std::strlen(reinterpret_cast<char*>(out.data())) + 1, static_cast<size_t>(n1));
            EXPECT_LE(n1, Cp949Utf8Size(t.p));
            std::vector<uint8_t> cp(len + 1);
            const int32_t n2 = Utf8ToCp949(cp.data(), t.p);
            EXPECT_EQ(std::strlen(reinterpret_cast<char*>(cp.data())) + 1, static_cast<size_t>(n2));
            std::vector<uint16_t> units(len + 1);
            // These two results are not checked; only the sanitizer judges their reads.
            Utf8ToUcs2(units.data(), t.p);
            Utf8IsWellFormed(t.p);
            for (const char* enc : {static_cast<const char*>(nullptr), "UTF-8", "CP949"}) {
                std::vector<uint16_t> ucs(len + 2);
                // The size is passed in bytes, twice the number of units, and the terminator must
                // sit at the returned index.
                const int32_t n3 = ConvertToUcs2(ucs.data(), t.p, static_cast<int32_t>(ucs.size() * 2), enc);
                EXPECT_EQ(ucs[static_cast<size_t>(n3)], 0);
            }
            const uint8_t* p = t.p;
            // A return of 0 on a non-NUL byte would make this loop run forever, so the test also
            // needs Utf8DecodeChar to advance on every byte.
            while (*p != 0) {
                uint16_t c = 0;
                p += Utf8DecodeChar(&c, p);
            }
            p = t.p;
            while (*p != 0) {
                uint32_t c = 0;
                const int32_t used = Utf8DecodeCharChecked(&c, p);
                ASSERT_GT(used, 0);
                p += used;
            }
        }
    }
}

TEST(Charset, StrictDecoderReplacesMalformedSequences) {
    struct Case {
        Bytes in;
        uint32_t code;
        int32_t used;
    };
    // Each malformed input gives U+FFFD and uses one byte: an overlong C0 80, a surrogate encoding
    // ED A0 80, F4 90 past U+10FFFF, a cut E2 82 and a stray 9F; the empty text gives code 0 and
    // uses 0.
    const Case cases[] = {
        {B({0xF0, 0x9F, 0x98, 0x80}), 0x1F600, 4},
        {B({0xC3, 0xA9}), 0xE9, 2},
        {B({0xC0, 0x80}), 0xFFFD, 1},
        {B({0xED, 0xA0, 0x80}), 0xFFFD, 1},
        {B({0xF4, 0x90, 0x80, 0x80}), 0xFFFD, 1},
        {B({0xE2, 0x82}), 0xFFFD, 1},
        {B({0x9F}), 0xFFFD, 1},
        {B({}), 0, 0},
    };
    for (const Case& c : cases) {
        HeapText t(c.in);
        uint32_t code = 1;
        EXPECT_EQ(Utf8DecodeCharChecked(&code, t.p), c.used);
        EXPECT_EQ(code, c.code);
    }
}

std::vector<uint16_t> Ucs2(const Bytes& in, const char* enc, int32_t size = 64) {
    HeapText t(in);
    // The size is in bytes, so there are size / 2 + 1 units, filled with 0xEEEE so the terminator
    // check sees a written 0; the units before the returned index are returned.
    std::vector<uint16_t> out(static_cast<size_t>(size / 2 + 1), 0xEEEE);
    const int32_t n = ConvertToUcs2(out.data(), t.p, size, enc);
    EXPECT_EQ(out[static_cast<size_t>(n)], 0);
    return std::vector<uint16_t>(out.begin(), out.begin() + n);
}

TEST(Charset, ConvertToUcs2ChoosesTheEncoding) {
    // The part after the dot is the character set used when a text is not UTF-8 and the encoding
    // is null or "SYSTEM".
    Charset_SetLanguage("ko_KR.eucKR");
    using U = std::vector<uint16_t>;
    // With no encoding named, a UTF-8 BOM is dropped and the rest is decoded as UTF-8.
    EXPECT_EQ(Ucs2(B({0xEF, 0xBB, 0xBF, 0x41}), nullptr), U({0x41}));
    EXPECT_EQ(Ucs2(B({0xEA, 0xB0, 0x80, 'a'}), ""), U({0xAC00, 'a'}));
    // Not UTF-8: the language setting's character set, through iconv.
    EXPECT_EQ(Ucs2(B({0xB0, 0xA1, 'a'}), nullptr), U({0xAC00, 'a'}));
    EXPECT_EQ(Ucs2(B({0xB0, 0xA1}), "SYSTEM"), U({0xAC00}));
    EXPECT_EQ(Ucs2(B({0xB0, 0xA1}), "CP949"), U({0xAC00}));
    EXPECT_EQ(Ucs2(B({0xE9}), "ISO-8859-1"), U({0xE9}));
    EXPECT_EQ(Ucs2(B({'a', 'b'}), "no-such-charset"), U({}));
    // The built-in decoder: named u8/UTF-8 in any case; 4-byte leads lose their own bits; BOMs dropped.
    EXPECT_EQ(Ucs2(B({0xF0, 0x9F, 0x98, 0x80}), "u8"),
              U({static_cast<uint16_t>((0x1F << 12) | (0x18 << 6))}));
    EXPECT_EQ(Ucs2(B({'a', 0xEF, 0xBB, 0xBF, 'b'}), "utf-8"), U({'a', 'b'}));
    EXPECT_EQ(Ucs2(B({0x9F, 'b'}), "UTF-8"), U({0x9F, 'b'})); // a stray continuation byte is itself
    // At most size / 2 - 1 units, both ways.
    EXPECT_EQ(Ucs2(B({'a', 'b', 'c', 'd'}), "UTF-8", 6), U({'a', 'b'}));
    EXPECT_EQ(Ucs2(B({'a', 'b', 'c', 'd'}), "ASCII", 6), U({'a', 'b'}));
    EXPECT_EQ(Ucs2(B({'a'}), "UTF-8", 2), U({}));
    // A language setting without a character-set part is used whole.
    Charset_SetLanguage("en_US.utf8");
    EXPECT_STREQ(Charset_GetLanguage(), "en_US.utf8");
    EXPECT_EQ(Ucs2(B({0xC3, 0xA9}), "system"), U({0xE9}));
    // The setting is cut to 127 characters; with no dot, the whole name is used as a character set
    // that iconv cannot open, so the text converts to nothing.
    Charset_SetLanguage(std::string(300, 'x').c_str());
    EXPECT_EQ(std::strlen(Charset_GetLanguage()), 127u);
    EXPECT_EQ(Ucs2(B({0xB0, 0xA1}), nullptr), U({}));
    // After a null setting, the language reads back as en_US.utf8, not the cut name.
    Charset_SetLanguage(nullptr);
    EXPECT_STREQ(Charset_GetLanguage(), "en_US.utf8");
}

TEST(Charset, WellFormedTestFollowsTheUtf8Rules) {
    struct Case {
        Bytes in;
        bool ok;
    };
    Bytes longRun;
    for (int i = 0; i < 50; ++i) { // 50 four-byte sequences add 100: judged well-formed there
        for (int b : {0xF0, 0x9F, 0x98, 0x80}) {
            longRun.push_back(static_cast<uint8_t>(b));
        }
    }
    // The 0xFF comes after the 200 bytes of the run, so the expected true shows that checking has
    // stopped before reaching it.
    Bytes afterBudget = longRun;
    afterBudget.push_back(0xFF);
    const Case cases[] = {
        {B({'a', 0xC3, 0xA9}), true},
        {B({0xC0, 0x80}), false},
        {B({0xC3}), false},
        {B({0xF5, 0x80, 0x80, 0x80}), false},
        {B({0x80}), false},
        {B({0xB0, 0xA1}), false},
        {longRun, true},
        {afterBudget, true},
    };
    for (const Case& c : cases) {
        HeapText t(c.in);
        EXPECT_EQ(Utf8IsWellFormed(t.p), c.ok);
    }
}

TEST(Charset, FurtherConversions) {
    const uint16_t units[] = {'A', 0xAC00, 0xE9, 0x4E00, 0xAC02, 0x20AC, 0};
    uint8_t cp[32];
    // 0xE9 (unmapped, up to 0xFF) as one byte; 0x4E00 (a Hanja) and U+AC02 as "??".
    EXPECT_EQ(Ucs2ToCp949(cp, units), 11);
    EXPECT_EQ(Bytes(cp, cp + 11), B({'A', 0xB0, 0xA1, 0xE9, '?', '?', '?', '?', 0xA2, 0xE6, 0}));
    uint8_t u8[32];
    // The sum is 'A', the terminator, then 3, 2, 3, 3 and 3 bytes for the other five units, 16 in
    // all.
    EXPECT_EQ(Ucs2ToUtf8(u8, units), 1 + 1 + 3 + 2 + 3 + 3 + 3);
    uint16_t back[16];
    // The count of 6 leaves out the terminator, but back[6] must hold it, since seven units are
    // compared.
    EXPECT_EQ(Utf8ToUcs2(back, u8), 6);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 7), std::vector<uint16_t>(units, units + 7));

    HeapText k(B({0xB0, 0xA1, 'x', 0xCA, 0xA1}));
    // The copy is heap-allocated and released with free, and the Hanja CA A1 becomes '?'.
    uint8_t* dup = Cp949ToUtf8Dup(k.p);
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(dup), "\xEA\xB0\x80x?");
    std::free(dup);
    EXPECT_EQ(Cp949ToUtf8Dup(nullptr), nullptr);

    Charset_SetLanguage("ko_KR.eucKR");
    uint8_t utf[16];
    // iconv maps the Hanja that the built-in tables leave out.
    EXPECT_EQ(LanguageToUtf8(utf, k.p, sizeof utf), 7);
    EXPECT_STREQ(reinterpret_cast<char*>(utf), "\xEA\xB0\x80x\xE4\xBC\xBD");
    uint8_t local[16];
    EXPECT_EQ(Utf8ToLanguage(local, reinterpret_cast<const uint8_t*>("\xEA\xB0\x80"), sizeof local), 2);
    EXPECT_EQ(Bytes(local, local + 3), B({0xB0, 0xA1, 0}));
    uint16_t wide[8];
    EXPECT_EQ(LanguageToUcs2(wide, local, sizeof wide), 1);
    EXPECT_EQ(wide[0], 0xAC00);
    EXPECT_EQ(Ucs2ToLanguage(local, wide, sizeof local), 2);
    Charset_SetLanguage("xx_XX.nosuch");
    // For a character set that iconv cannot open, the result is -1 and the output starts with a
    // terminator.
    EXPECT_EQ(LanguageToUtf8(utf, k.p, sizeof utf), -1);
    EXPECT_EQ(utf[0], 0);
    Charset_SetLanguage(nullptr);
}

} // namespace
