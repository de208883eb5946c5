// Imported movies: an exporter movie (plain and compressed) read from a local file binds its
// exported fonts and sprites into the importing movie's slot.
#include <gtest/gtest.h>

#include <cstring>

#include "place_fixture.h"
#include "qva_parserSprite.h"

using namespace swftest;

namespace {

// Exports sprite 3 as "Clip", font 4 as "Sans" and font 5 as "Mono"; sprite 6 is not exported.
Movie exporter()
{
    Movie m;
    m.version = 8;
    m.add(place::square(1));
    m.add(defineSprite(3, {placeObject2(Place::character(1, 1)), showFrame(), showFrame()}));
    Font sans;
    sans.id = 4;
    sans.name = "Sans";
    Font mono;
    mono.id = 5;
    mono.name = "Mono";
    m.add(defineFont2(sans));
    m.add(defineFont2(mono));
    m.add(defineSprite(6, {showFrame()}));
    m.add(exportAssets({{3, "Clip"}, {4, "Sans"}}));
    m.add(exportAssets({{5, "Mono"}}));
    m.add(showFrame());
    return m;
}

}  // namespace

class ImportTest : public PlaceTest, public ::testing::WithParamInterface<bool> {
protected:
    ExportBlock* importBlock(const char* url, const std::vector<std::pair<uint16_t, std::string>>& names)
    {
        Bytes list;
        for (const auto& [id, name] : names) {
            list.push_back(static_cast<uint8_t>(id));
            list.push_back(static_cast<uint8_t>(id >> 8));
            list.insert(list.end(), name.begin(), name.end());
            list.push_back(0);
        }
        ExportBlock* b = nullptr;
        if (names.empty()) {
            b = static_cast<ExportBlock*>(qv_knlMalloc(heap(), sizeof(ExportBlock)));
            std::memset(static_cast<void*>(b), 0, sizeof *b);
        } else {
            ByteStream* s = qva_streamOpenMemory(heap(), list.data(), static_cast<uint32_t>(list.size()), 0);
            b = qva_parserReadExportEntries(context, s, static_cast<uint32_t>(names.size()),
                                            static_cast<uint32_t>(list.size()));
            qva_streamClose(s);
        }
        b->kind = 1;
        size_t n = std::strlen(url);
        b->url = static_cast<char*>(qv_knlMalloc(heap(), static_cast<uint32_t>(n + 1)));
        std::memcpy(b->url, url, n + 1);
        return b;
    }
};

TEST_P(ImportTest, BindsNamedSpritesAndFontsAndReusesAnEarlierLoad)
{
    Bytes lib = buildMovie(exporter(), MovieOptions{GetParam(), std::nullopt});
    testhost_writeFile(host, "lib.swf", lib);
    Movie m;
    m.add(showFrame());
    load(m);

    ASSERT_EQ(1, qva_parserLoadImportedMovie(context, "lib.swf", importBlock("lib.swf", {{20, "clip"}, {21, "Sans"}})));
    auto* sprite = static_cast<SpriteDefinition*>(qva_cacheGetCharacter(cache, 20, 0, context));
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(QVA_CHAR_SPRITE, sprite->characterType);
    EXPECT_EQ(2u, sprite->frameCount);
    EXPECT_EQ(QVA_CHAR_FONT2, qva_cacheCharacterType(cache, 21, 0));
    // The font not named by the import got a run-time id; the unexported sprite stays out.
    MovieSlot* slot = qva_cacheGetSlot(cache, 0);
    ExportBlock* exports = slot->firstExport;
    ASSERT_NE(nullptr, exports);
    EXPECT_STREQ("lib.swf", exports->url);
    ExportEntry* mono = qva_parserFindExportByName(exports->first, "Mono");
    ASSERT_NE(nullptr, mono);
    EXPECT_GT(mono->id, QVA_ID_ROOT);
    EXPECT_NE(nullptr, qva_cacheGetCharacter(cache, mono->id, 0, context));
    EXPECT_EQ(nullptr, qva_cacheGetCharacter(cache, 6, 0, context));
    // Bound definitions are pinned: their tags lie in the imported data.
    qva_cachePurge(cache);
    EXPECT_EQ(sprite, qva_cacheGetCharacter(cache, 20, 0, context));

    // A second import of the URL binds the run-time font from the first load, reading no file.
    testhost_writeFile(host, "lib.swf", Bytes{'x'});
    ASSERT_EQ(1, qva_parserLoadImportedMovie(context, "lib.swf", importBlock("LIB.swf", {{30, "Mono"}})));
    EXPECT_EQ(QVA_CHAR_FONT2, qva_cacheCharacterType(cache, 30, 0));
    EXPECT_NE(nullptr, qva_cacheGetCharacter(cache, 30, 0, context));
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, ImportTest, ::testing::Bool());

TEST_F(PlaceTest, ImportOfAFileThatIsNotAMovieDoesNothing)
{
    Movie m;
    m.add(showFrame());
    load(m);
    Bytes lib = buildMovie(exporter());
    for (size_t cut : {size_t{0}, size_t{5}, size_t{20}, lib.size() / 2}) {
        SCOPED_TRACE(cut);
        Bytes part(lib.begin(), lib.begin() + static_cast<std::ptrdiff_t>(cut));
        testhost_writeFile(host, "bad.swf", part);
        auto* b = static_cast<ExportBlock*>(qv_knlMalloc(heap(), sizeof(ExportBlock)));
        std::memset(static_cast<void*>(b), 0, sizeof *b);
        b->url = static_cast<char*>(qv_knlMalloc(heap(), 8));
        std::memcpy(b->url, "bad.swf", 8);
        EXPECT_EQ(0, qva_parserLoadImportedMovie(context, "bad.swf", b));  // frees the block
        EXPECT_EQ(nullptr, qva_cacheGetCharacter(cache, 3, 0, context));
    }
}
