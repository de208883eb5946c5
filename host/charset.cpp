// Character-set conversion: UTF-8, UCS-2 and CP949 (its KS X 1001 part). Contracts in charset.h.
//
// Every loop here reads one byte at a time and looks at each byte of a sequence only after the bytes
// before it turned out not to be the terminator, so no input, however malformed, is read past its NUL.
#include "charset.h"
#include "charset_tables.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <iconv.h>

namespace {

constexpr uint16_t kQuestion = 0x3F;     // '?': a KS X 1001 code without a Unicode value
constexpr uint16_t kKsUnmapped = 0x3F3F; // "??": a character without a KS X 1001 code
constexpr uint16_t kByteOrderMark = 0xFEFF;
constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint8_t kAsciiEnd = 0x80;
constexpr uint8_t kLead3 = 0xE0; // first lead byte of a 3-byte sequence
constexpr uint8_t kLead2 = 0xC0; // first lead byte of a 2-byte sequence (as decoded)
constexpr uint8_t kLead4 = 0xF0;
constexpr uint16_t kHangulLast = 0xD7A3;
// The well-formedness test stops, answering "well-formed", once sequences of four or more bytes have
// added this much (each adds its length less 2): long texts are judged by their beginning.
constexpr int32_t kLongSequenceBudget = 100;
constexpr size_t kLanguageSize = 128;
const char* const kDefaultLanguage = "en_US.utf8";
const char* const kUcs2Name = "UNICODELITTLE";

char g_language[kLanguageSize] = "en_US.utf8";

bool IsContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

bool EqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
        if (x == 0) {
            return true;
        }
    }
}

// The character-set part of a locale name: "ko_KR.eucKR@x" gives "eucKR"; a name without '.' is
// used whole.
void LanguageCharset(char* out, size_t outSize) {
    const char* dot = std::strchr(g_language, '.');
    const char* start = dot != nullptr ? dot + 1 : g_language;
    size_t len = std::strcspn(start, "@");
    if (len >= outSize) {
        len = outSize - 1;
    }
    std::memcpy(out, start, len);
    out[len] = '\0';
}

// The built-in decoder of ConvertToUcs2: at most maxUnits units, stopping at a NUL, also one inside a
// sequence (the incomplete character is dropped).
int32_t DecodeUtf8Units(uint16_t* dst, const uint8_t* src, int32_t maxUnits) {
    int32_t n = 0;
    const uint8_t* p = src;
    while (n < maxUnits && *p != 0) {
        const uint8_t lead = *p;
        int32_t extra = 0;
        uint32_t code = lead;
        if (lead >= kLead4) {
            extra = 3;
            code = 0; // the lead's own bits are dropped
        } else if (lead >= kLead3) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= kLead2) {
            extra = 1;
            code = lead & 0x1F;
        }
        ++p;
        bool truncated = false;
        for (int32_t i = 0; i < extra; ++i) {
            if (*p == 0) {
                truncated = true;
                break;
            }
            code = (code << 6) | (*p & 0x3F);
            ++p;
        }
        if (truncated) {
            break;
        }
        const uint16_t unit = static_cast<uint16_t>(code);
        if (unit != kByteOrderMark) {
            dst[n++] = unit;
        }
    }
    return n;
}

int32_t IconvToUcs2(uint16_t* dst, const uint8_t* src, int32_t dstSize, const char* charset) {
    // The output bytes are little-endian UCS-2 written into dst's storage, then turned into units
    // in place (a unit is only formed from bytes at or after its own position).
    uint8_t* bytes = reinterpret_cast<uint8_t*>(dst);
    const int32_t written =
        Charset_Iconv(charset, kUcs2Name, src, std::strlen(reinterpret_cast<const char*>(src)), bytes,
                      static_cast<size_t>(dstSize - 2));
    if (written < 0) {
        dst[0] = 0;
        return 0;
    }
    const int32_t units = written / 2;
    for (int32_t i = 0; i < units; ++i) {
        const uint8_t lo = bytes[2 * i];
        const uint8_t hi = bytes[2 * i + 1];
        dst[i] = static_cast<uint16_t>(lo | (hi << 8));
    }
    dst[units] = 0;
    return units;
}

} // namespace

int32_t Utf8EncodeChar(uint8_t* dst, uint16_t code) {
    if (code < 0x80) {
        dst[0] = static_cast<uint8_t>(code);
        return 1;
    }
    if (code < 0x800) {
        dst[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
        dst[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        return 2;
    }
    dst[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
    dst[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    dst[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 3;
}

int32_t Utf8DecodeChar(uint16_t* code, const uint8_t* src) {
    const uint8_t lead = src[0];
    if (lead < kAsciiEnd) {
        *code = lead;
        return 1;
    }
    if (src[1] == 0) {
        *code = 0;
        return 1;
    }
    if (lead < kLead3) {
        // 0x80-0xBF are read as 2-byte leads too; the arithmetic is taken modulo 65536.
        *code = static_cast<uint16_t>(((lead - 0xC0) << 6) + (src[1] - 0x80));
        return 2;
    }
    if (src[2] == 0) {
        *code = 0;
        return 2;
    }
    *code = static_cast<uint16_t>(((lead - 0xE0) << 12) + ((src[1] - 0x80) << 6) + (src[2] - 0x80));
    return 3;
}

int32_t Cp949ToUtf8(uint8_t* dst, const uint8_t* src) {
    int32_t n = 0;
    const uint8_t* p = src;
    while (*p != 0) {
        if (*p < kAsciiEnd) {
            dst[n++] = *p++;
            continue;
        }
        if (p[1] == 0) {
            break; // a lead byte without its trail is dropped
        }
        n += Utf8EncodeChar(dst + n, KsToUnicode(p[0], p[1]));
        p += 2;
    }
    dst[n] = 0;
    return n + 1;
}

int32_t Utf8ToCp949(uint8_t* dst, const uint8_t* src) {
    int32_t n = 0;
    const uint8_t* p = src;
    while (*p != 0) {
        if (*p < kAsciiEnd) {
            dst[n++] = *p++;
            continue;
        }
        if (p[1] == 0 || (p[0] >= kLead3 && p[2] == 0)) {
            break; // a sequence cut short by the terminator ends the text
        }
        uint16_t code = 0;
        p += Utf8DecodeChar(&code, p);
        uint16_t ks = UnicodeToKs(code);
        if (ks == 0) {
            ks = kKsUnmapped; // a Hangul syllable outside KS X 1001: no NUL inside the text
        }
        dst[n++] = static_cast<uint8_t>(ks >> 8);
        dst[n++] = static_cast<uint8_t>(ks & 0xFF);
    }
    dst[n] = 0;
    return n + 1;
}

uint16_t UnicodeToKs(uint16_t code) {
    if (code >= kKsHangulFirst && code <= kHangulLast) {
        return kKsHangulTable[code - kKsHangulFirst];
    }
    int32_t lo = 0;
    int32_t hi = kKsPairCount - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint16_t u = kKsPairTable[mid].unicode;
        if (u == code) {
            return kKsPairTable[mid].ks;
        }
        if (u < code) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return kKsUnmapped;
}

uint16_t KsToUnicode(uint8_t lead, uint8_t trail) {
    if (lead < kKsFirstLead || lead > kKsLastLead) {
        return kQuestion;
    }
    const KsRow& row = kKsRows[lead - kKsFirstLead];
    if (row.values == nullptr || trail < kKsFirstTrail || trail > row.lastTrail) {
        return kQuestion;
    }
    const uint16_t u = row.values[trail - kKsFirstTrail];
    return u != 0 ? u : kQuestion;
}

int32_t ConvertToUcs2(uint16_t* dst, const uint8_t* src, int32_t dstSize, const char* encoding) {
    if (dst == nullptr || dstSize < 2) {
        return 0;
    }
    if (src == nullptr) {
        dst[0] = 0;
        return 0;
    }
    char charset[kLanguageSize];
    const char* name = encoding;
    if (encoding == nullptr || encoding[0] == '\0') {
        const bool bom = src[0] == 0xEF && src[1] == 0xBB && src[2] == 0xBF;
        if (bom || Utf8IsWellFormed(src)) {
            name = "UTF-8";
        } else {
            LanguageCharset(charset, sizeof charset);
            name = charset;
        }
    } else if (EqualNoCase(encoding, "system")) {
        LanguageCharset(charset, sizeof charset);
        name = charset;
    }
    if (EqualNoCase(name, "u8") || EqualNoCase(name, "UTF-8")) {
        const int32_t units = DecodeUtf8Units(dst, src, dstSize / 2 - 1);
        dst[units] = 0;
        return units;
    }
    return IconvToUcs2(dst, src, dstSize, name);
}

void Charset_SetLanguage(const char* localeName) {
    const char* name = localeName != nullptr ? localeName : kDefaultLanguage;
    std::strncpy(g_language, name, kLanguageSize - 1);
    g_language[kLanguageSize - 1] = '\0';
}

const char* Charset_GetLanguage() {
    return g_language;
}

int32_t Ucs2ToCp949(uint8_t* dst, const uint16_t* src) {
    int32_t n = 0;
    for (const uint16_t* p = src; *p != 0; ++p) {
        const uint16_t code = *p;
        if (code < kAsciiEnd) {
            dst[n++] = static_cast<uint8_t>(code);
            continue;
        }
        const uint16_t ks = UnicodeToKs(code);
        if (ks != 0 && ks != kKsUnmapped) {
            dst[n++] = static_cast<uint8_t>(ks >> 8);
            dst[n++] = static_cast<uint8_t>(ks & 0xFF);
        } else if (code <= 0xFF) {
            dst[n++] = static_cast<uint8_t>(code);
        } else {
            dst[n++] = '?';
            dst[n++] = '?';
        }
    }
    dst[n] = 0;
    return n + 1;
}

int32_t Ucs2ToUtf8(uint8_t* dst, const uint16_t* src) {
    int32_t n = 0;
    for (const uint16_t* p = src; *p != 0; ++p) {
        n += Utf8EncodeChar(dst + n, *p);
    }
    dst[n] = 0;
    return n + 1;
}

int32_t Utf8ToUcs2(uint16_t* dst, const uint8_t* src) {
    int32_t n = 0;
    const uint8_t* p = src;
    while (*p != 0) {
        uint16_t code = 0;
        p += Utf8DecodeChar(&code, p);
        if (code == 0) {
            break; // a sequence cut short by the terminator
        }
        dst[n++] = code;
    }
    dst[n] = 0;
    return n;
}

int32_t Cp949Utf8Size(const uint8_t* src) {
    int32_t n = 0;
    const uint8_t* p = src;
    while (*p != 0) {
        if (*p < kAsciiEnd) {
            ++n;
            ++p;
        } else if (p[1] == 0) {
            break;
        } else {
            n += 3;
            p += 2;
        }
    }
    return n + 1;
}

int32_t Cp949Utf8SizeExact(const uint8_t* src) {
    int32_t n = 0;
    uint8_t scratch[3];
    const uint8_t* p = src;
    while (*p != 0) {
        if (*p < kAsciiEnd) {
            ++n;
            ++p;
        } else if (p[1] == 0) {
            break;
        } else {
            n += Utf8EncodeChar(scratch, KsToUnicode(p[0], p[1]));
            p += 2;
        }
    }
    return n + 1;
}

uint8_t* Cp949ToUtf8Dup(const uint8_t* src) {
    if (src == nullptr) {
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(Cp949Utf8SizeExact(src))));
    if (out != nullptr) {
        Cp949ToUtf8(out, src);
    }
    return out;
}

bool Utf8IsWellFormed(const uint8_t* src) {
    int32_t longBudget = 0;
    const uint8_t* p = src;
    while (*p != 0) {
        const uint8_t lead = *p;
        int32_t extra = 0;
        if (lead < kAsciiEnd) {
            extra = 0;
        } else if (lead == 0xC0 || lead == 0xC1 || lead > 0xF4) {
            return false;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
        } else {
            return false; // a continuation byte where a lead belongs
        }
        ++p;
        for (int32_t i = 0; i < extra; ++i, ++p) {
            if (!IsContinuation(*p)) {
                return false; // also the NUL: the sequence is cut short
            }
        }
        if (extra >= 3) {
            longBudget += extra + 1 - 2;
            if (longBudget >= kLongSequenceBudget) {
                return true;
            }
        }
    }
    return true;
}

int32_t Utf8DecodeCharChecked(uint32_t* code, const uint8_t* src) {
    const uint8_t lead = src[0];
    if (lead == 0) {
        *code = 0;
        return 0;
    }
    if (lead < kAsciiEnd) {
        *code = lead;
        return 1;
    }
    int32_t extra = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        *code = kReplacement;
        return 1;
    }
    for (int32_t i = 1; i <= extra; ++i) {
        if (!IsContinuation(src[i])) { // the NUL is not a continuation: never read past it
            *code = kReplacement;
            return 1;
        }
        value = (value << 6) | (src[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *code = kReplacement;
        return 1;
    }
    *code = value;
    return extra + 1;
}

int32_t Charset_Iconv(const char* fromCode, const char* toCode, const uint8_t* src, size_t srcLen,
                      uint8_t* dst, size_t dstSize) {
    if (fromCode == nullptr || toCode == nullptr || src == nullptr || dst == nullptr) {
        return -1;
    }
    iconv_t cd = iconv_open(toCode, fromCode);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return -1;
    }
    // iconv's interface takes non-const input; it does not write to it.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(src));
    size_t inLeft = srcLen;
    char* out = reinterpret_cast<char*>(dst);
    size_t outLeft = dstSize;
    iconv(cd, &in, &inLeft, &out, &outLeft); // stops at the first bad or unfitting character
    // Finish any shift state when room remains.
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    iconv_close(cd);
    return static_cast<int32_t>(dstSize - outLeft);
}

namespace {

// Converts a NUL-terminated text between two character sets, leaving room for a terminator of
// termBytes bytes; returns the bytes written or -1.
int32_t IconvText(const char* from, const char* to, const uint8_t* src, size_t srcLen, uint8_t* dst,
                  size_t dstSize, size_t termBytes) {
    if (dst == nullptr || dstSize < termBytes) {
        return -1;
    }
    const int32_t n = Charset_Iconv(from, to, src, srcLen, dst, dstSize - termBytes);
    const int32_t end = n < 0 ? 0 : n;
    std::memset(dst + end, 0, termBytes);
    return n;
}

size_t Ucs2Length(const uint16_t* s) {
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

} // namespace

int32_t LanguageToUtf8(uint8_t* dst, const uint8_t* src, size_t dstSize) {
    if (src == nullptr) {
        return -1;
    }
    char charset[kLanguageSize];
    LanguageCharset(charset, sizeof charset);
    return IconvText(charset, "UTF-8", src, std::strlen(reinterpret_cast<const char*>(src)), dst, dstSize, 1);
}

int32_t Utf8ToLanguage(uint8_t* dst, const uint8_t* src, size_t dstSize) {
    if (src == nullptr) {
        return -1;
    }
    char charset[kLanguageSize];
    LanguageCharset(charset, sizeof charset);
    return IconvText("UTF-8", charset, src, std::strlen(reinterpret_cast<const char*>(src)), dst, dstSize, 1);
}

int32_t LanguageToUcs2(uint16_t* dst, const uint8_t* src, size_t dstSize) {
    if (src == nullptr || dst == nullptr || dstSize < 2 || dstSize > INT32_MAX) {
        return -1;
    }
    char charset[kLanguageSize];
    LanguageCharset(charset, sizeof charset);
    const int32_t units =
        IconvToUcs2(dst, src, static_cast<int32_t>(dstSize & ~static_cast<size_t>(1)), charset);
    return units;
}

int32_t Ucs2ToLanguage(uint8_t* dst, const uint16_t* src, size_t dstSize) {
    if (src == nullptr) {
        return -1;
    }
    const size_t units = Ucs2Length(src);
    // iconv reads little-endian bytes: lay the units out so whatever the host's byte order.
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(units * 2 + 1));
    if (bytes == nullptr) {
        return -1;
    }
    for (size_t i = 0; i < units; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(src[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
    }
    char charset[kLanguageSize];
    LanguageCharset(charset, sizeof charset);
    const int32_t n = IconvText(kUcs2Name, charset, bytes, units * 2, dst, dstSize, 1);
    std::free(bytes);
    return n;
}
