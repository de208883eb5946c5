// KS X 1001 tables of the character-set module (generated data in charset_tables.cpp).
#ifndef HOST_CHARSET_TABLES_H
#define HOST_CHARSET_TABLES_H

#include <cstdint>

// Hangul syllables U+AC00-U+D7A3: the KS X 1001 code of each, 0 when KS X 1001 lacks it.
constexpr uint16_t kKsHangulFirst = 0xAC00;
constexpr int32_t kKsHangulCount = 11172;
extern const uint16_t kKsHangulTable[kKsHangulCount];

// Every other character of the symbol rows, sorted by Unicode value.
struct KsPair {
    uint16_t unicode;
    uint16_t ks;
};
constexpr int32_t kKsPairCount = 988;
extern const KsPair kKsPairTable[kKsPairCount];

// Rows by lead byte 0xA1-0xC8, indexed by lead - 0xA1: Unicode values by trail - 0xA1, up to the row's
// last valid trail; 0 marks an unassigned place. Rows 0xAD-0xAF have no table (null).
struct KsRow {
    const uint16_t* values;
    uint8_t lastTrail;
};
constexpr uint8_t kKsFirstLead = 0xA1;
constexpr uint8_t kKsLastLead = 0xC8;
constexpr uint8_t kKsFirstTrail = 0xA1;
constexpr int32_t kKsRowCount = kKsLastLead - kKsFirstLead + 1;
extern const KsRow kKsRows[kKsRowCount];

#endif
