// Character-set conversion: UTF-8, UCS-2 and CP949 (its KS X 1001 part).
//
// The engine keeps text as bytes in UTF-8 (SWF 6 and later) or in the Korean double-byte code of older
// movies and of the clipboard (CP949); the font engine takes UCS-2. These functions convert between
// them. They are plain, take no lock and keep no state, except the language setting that
// ConvertToUcs2 falls back on, which the host sets once at start-up.
//
// Buffers are sized by the caller: no conversion here takes an output size except ConvertToUcs2 and
// the iconv helpers. Worst cases: Cp949ToUtf8 writes at most 3 bytes for every 2 input bytes (and 1
// for 1), so 3 * strlen(src) / 2 + 2 bytes always suffice; Utf8ToCp949 never writes more bytes than it
// reads, so strlen(src) + 1 suffices.
//
// Every decoder stops at a NUL, also one inside a multi-byte sequence: it never reads past the
// terminator. A character without a mapping becomes '?' (CP949 to Unicode) or "??" (Unicode to
// CP949); no conversion writes a NUL in the middle of its output.
//
// KS X 1001 codes are 16-bit: lead byte high, trail byte low (both 0xA1-0xFE). Only the symbol rows
// 0xA1-0xAC and the Hangul rows 0xB0-0xC8 are mapped; the Hanja rows are not.
#ifndef HOST_CHARSET_H
#define HOST_CHARSET_H

#include <cstddef>
#include <cstdint>

// ---- Called by the engine ----

// Writes code as 1, 2 or 3 UTF-8 bytes (no terminator) and returns the count.
int32_t Utf8EncodeChar(uint8_t* dst, uint16_t code);

// Decodes one character at src into *code and returns the bytes used (1, 2 or 3). A lead byte below
// 0x80 is itself; 0x80-0xDF starts a 2-byte sequence, 0xE0 and above a 3-byte one (4-byte leads read as
// 3-byte ones; continuation bytes are not checked; the result is taken modulo 65536). When a NUL comes
// before the sequence is complete, the character is dropped: *code = 0 and the return value counts the
// bytes before that NUL, so the next call sees the terminator.
int32_t Utf8DecodeChar(uint16_t* code, const uint8_t* src);

// CP949 to UTF-8. Bytes below 0x80 are copied; a byte of 0x80 or more takes the next byte as its trail
// and the pair is converted through KsToUnicode ('?' when unmapped). A lead byte followed by the NUL
// is dropped. Writes the terminator; returns the bytes written plus 1 (1 for an empty source).
int32_t Cp949ToUtf8(uint8_t* dst, const uint8_t* src);

// UTF-8 to CP949. Bytes below 0x80 are copied; a sequence cut short by the NUL is dropped and ends the
// conversion; other sequences become two bytes through UnicodeToKs ("??" when unmapped, also for a
// Hangul syllable outside KS X 1001). Writes the terminator; returns the bytes written plus 1.
int32_t Utf8ToCp949(uint8_t* dst, const uint8_t* src);

// Unicode to KS X 1001: a Hangul syllable (U+AC00-U+D7A3) by direct table access, 0 for the syllables
// KS X 1001 lacks; any other code by binary search of the symbol rows, 0x3F3F ("??") when absent.
uint16_t UnicodeToKs(uint16_t code);

// KS X 1001 to Unicode: the row table's value for a mapped code, '?' (0x3F) for anything else (Hanja
// rows, lead 0xC9, trail bytes outside the row, unassigned places inside a row).
uint16_t KsToUnicode(uint8_t lead, uint8_t trail);

// ---- Used by the host's text drawer ----

// Decodes the NUL-terminated text src into UCS-2 units (host byte order) in dst, dstSize bytes long,
// and returns the units written before the terminating 0 unit (at most dstSize / 2 - 1; nothing is
// written when dstSize < 2). Encoding: null or "" picks UTF-8 when the text begins with the byte-order
// mark EF BB BF or is well-formed UTF-8, else the language setting; "system" (any case) picks the
// language setting; any other name is used as it is. "u8" and "UTF-8" (any case) use the built-in
// decoder (a decoded U+FEFF is dropped); other names go through iconv to UCS-2, and a name iconv does
// not know gives the empty text. The language setting is a locale name such as "ko_KR.utf8": its
// character-set part (after the '.', before any '@') is the name used, or the whole name when it has
// no '.'.
int32_t ConvertToUcs2(uint16_t* dst, const uint8_t* src, int32_t dstSize, const char* encoding);

// The language setting ([main] language of the settings file); "en_US.utf8" until set. A name of 128
// bytes or more is cut to 127. Set once at start-up, before any text is drawn.
void Charset_SetLanguage(const char* localeName);
const char* Charset_GetLanguage();

// ---- Further conversions (nothing in the player calls them) ----

// UCS-2 (0-terminated) to CP949: units below 0x80 as one byte; mapped units as two; an unmapped unit
// up to 0xFF as one byte, above it as "??". Writes the terminator; returns bytes written plus 1.
int32_t Ucs2ToCp949(uint8_t* dst, const uint16_t* src);
// UCS-2 (0-terminated) to UTF-8 through Utf8EncodeChar; returns bytes written plus 1.
int32_t Ucs2ToUtf8(uint8_t* dst, const uint16_t* src);
// UTF-8 to UCS-2 through Utf8DecodeChar; writes a 0 unit; returns the units written (without it).
int32_t Utf8ToUcs2(uint16_t* dst, const uint8_t* src);
// Bytes needed for the UTF-8 form of a CP949 text counting 3 for every double-byte character, plus 1.
int32_t Cp949Utf8Size(const uint8_t* src);
// The exact count, through KsToUnicode, plus 1 (what Cp949ToUtf8 returns).
int32_t Cp949Utf8SizeExact(const uint8_t* src);
// A malloc'd UTF-8 copy of a CP949 text (free with free()); null for null or when memory runs out.
uint8_t* Cp949ToUtf8Dup(const uint8_t* src);
// Whether the text is well-formed UTF-8 in the sense ConvertToUcs2 uses (see there).
bool Utf8IsWellFormed(const uint8_t* src);
// Strict decoder: decodes one character (up to U+10FFFF) into *code and returns the bytes used;
// malformed, overlong, surrogate or truncated input gives U+FFFD and consumes one byte. 0 at the NUL.
int32_t Utf8DecodeCharChecked(uint32_t* code, const uint8_t* src);

// Converts srcLen bytes with iconv from one character set to another into dst (dstSize bytes).
// Returns the bytes written (the output stops at the first character that cannot be converted or
// does not fit), or -1 when iconv does not know the pair. Writes no terminator.
int32_t Charset_Iconv(const char* fromCode, const char* toCode, const uint8_t* src, size_t srcLen,
                      uint8_t* dst, size_t dstSize);
// The language setting's character set (see ConvertToUcs2) to and from UTF-8 and UCS-2 (host order).
// NUL-terminated in and out; return the bytes (UTF-8, CP) or units (UCS-2) written before the
// terminator, or -1 when iconv does not know the character set. dstSize is in bytes.
int32_t LanguageToUtf8(uint8_t* dst, const uint8_t* src, size_t dstSize);
int32_t Utf8ToLanguage(uint8_t* dst, const uint8_t* src, size_t dstSize);
int32_t LanguageToUcs2(uint16_t* dst, const uint8_t* src, size_t dstSize);
int32_t Ucs2ToLanguage(uint8_t* dst, const uint16_t* src, size_t dstSize);

// Overloads for callers that hold text as char.
inline int32_t Utf8EncodeChar(char* dst, uint16_t code) {
    return Utf8EncodeChar(reinterpret_cast<uint8_t*>(dst), code);
}
inline int32_t Utf8DecodeChar(uint16_t* code, const char* src) {
    return Utf8DecodeChar(code, reinterpret_cast<const uint8_t*>(src));
}
inline int32_t Cp949ToUtf8(char* dst, const char* src) {
    return Cp949ToUtf8(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src));
}
inline int32_t Utf8ToCp949(char* dst, const char* src) {
    return Utf8ToCp949(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src));
}
inline int32_t ConvertToUcs2(uint16_t* dst, const char* src, int32_t dstSize, const char* encoding) {
    return ConvertToUcs2(dst, reinterpret_cast<const uint8_t*>(src), dstSize, encoding);
}

#endif
