// Definition-reader tests: a writer-made movie loaded as the player does (parser fixture of
// the loader tests) with the dispatcher's real tag table, and small readers of record fields.
#pragma once

#include <cstring>
#include <vector>

#include "../loader/parser_fixture.h"
#include "qva_parserShape.h"

class DefsTest : public ParserTest {
protected:
    void loadMovie(const swftest::Movie& m)
    {
        load(m, false);
        table.assign(qva_parserTagTable(), qva_parserTagTable() + QVA_PARSER_TAG_ROWS);
    }
    // Registers every definition (timeline walk in normal play, which parses the deferrable
    // ones at once), then returns the record of `id` (parsed on first use when needed).
    uint8_t* get(uint16_t id)
    {
        return static_cast<uint8_t*>(qva_cacheGetCharacter(cache, id, 0, context));
    }
    std::vector<int32_t> walkAll(uint8_t mode = QVA_PARSE_NORMAL) { return walk(timeline, mode); }
    uint32_t definitionSize(uint8_t* data)
    {
        return qva_cacheDefinitionHeader(data)->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader));
    }
};

template <typename T> T at(const uint8_t* base, uint64_t offset)
{
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}
