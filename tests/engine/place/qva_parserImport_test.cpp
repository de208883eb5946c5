// Imported movies: an exporter movie (plain and compressed) read from a local file binds its
// exported fonts and sprites into the importing movie's slot.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_log.h"
#include "place_fixture.h"
#include "qv_vgInterface.h"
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

TEST_P(ImportTest, ABoundSpriteStaysPinnedAfterItsFramesRan)
{
    // Its tag lies in the imported data: once purged, it could not be parsed again.
    testhost_writeFile(host, "lib.swf", buildMovie(exporter(), MovieOptions{GetParam(), std::nullopt}));
    Movie m;
    m.add(place::square(1));
    m.add(showFrame());
    load(m);
    ASSERT_EQ(1, qva_parserLoadImportedMovie(context, "lib.swf", importBlock("lib.swf", {{20, "Clip"}})));
    ActorImage image;
    std::memset(static_cast<void*>(&image), 0, sizeof image);
    image.flags = QVA_ACTOR_HAS_CHARACTER | QVA_ACTOR_MATRIX;
    image.characterId = 20;
    image.depth = 1;
    basic_types_matrixIdentity(&image.matrix);
    image.worldBounds = {QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
    image.scriptSeq = 0xFFFFFFFFu;
    Actor* clip = qva_actorsPoolPlaceActor(pool, &image, QVA_PLACE_TIMELINE);
    ASSERT_NE(nullptr, clip);
    ASSERT_EQ(0, advance(clip));
    // Off the stage, nothing else keeps it.
    qva_actorsPoolRemoveActor(pool, clip);
    qva_actorsPoolFreeRemoved(pool);
    qva_cachePurge(cache);
    auto* sprite = static_cast<SpriteDefinition*>(qva_cacheGetCharacter(cache, 20, 0, context));
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(2u, sprite->frameCount);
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

// The ImportAssets tags of a playing movie: the pool's VG interface takes the import (a local
// file loads at once), and the names bind.
class ImportTagTest : public PlaceTest {
protected:
    void bindServices()
    {
        qv_vgiInit(heap(), &vgi, cache, pool, context);
        pool->vgi = &vgi;
        fake_reset();
    }
    VgI vgi = {};
};

TEST_F(ImportTagTest, BothTagFormsHandTheirImportToTheServicesAndBind)
{
    Bytes lib = buildMovie(exporter(), MovieOptions{true, std::nullopt});
    testhost_writeFile(host, "lib.swf", lib);
    Movie m;
    m.version = 8;
    m.add(importAssets("lib.swf", {{20, "Clip"}}));
    m.add(importAssets2("LIB.SWF", {{21, "sans"}, {22, "Missing"}}));
    m.add(importAssets("lib.swf", {}));
    m.add(placeObject2(Place::character(20, 1)));
    m.add(showFrame());
    load(m);
    bindServices();
    ASSERT_EQ(1, rootFrame());
    // The first tag read the file; the second bound from that load (the URL compares without
    // case); a name the exporter lacks binds nothing; the empty import only lists.
    auto* sprite = static_cast<SpriteDefinition*>(qva_cacheGetCharacter(cache, 20, 0, context));
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(2u, sprite->frameCount);
    EXPECT_EQ(QVA_CHAR_FONT2, qva_cacheCharacterType(cache, 21, 0));
    EXPECT_EQ(nullptr, qva_cacheGetCharacter(cache, 22, 0, context));
    // The imported sprite is placed like any other and plays its own frames.
    Actor* clip = rootAt(1);
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(20, clip->characterId);
    EXPECT_EQ("1:1", children(clip));
    ASSERT_EQ(0, advance(clip));
    EXPECT_EQ(2u, clip->currentFrame);
}

TEST_F(ImportTagTest, RefusedOrDamagedImportsFreeTheirBlock)
{
    Movie m;
    m.version = 8;
    m.add(importAssets("", {{20, "Clip"}}));          // the services refuse an empty URL
    m.add(importAssets("nofile.swf", {{21, "Sans"}}));  // taken, but there is no such file
    m.add(showFrame());
    load(m);
    bindServices();
    ASSERT_EQ(1, rootFrame());
    EXPECT_EQ(nullptr, qva_cacheGetSlot(cache, 0)->firstExport);

    // A URL that runs past the tag (no terminator inside it) is refused before anything is
    // made; a count past the bytes reads what is there.
    for (const Bytes& body : {Bytes{'a', 'b', 'c'}, Bytes{'a', 0, 9, 0, 20}, Bytes{'a', 0, 9, 0, 20, 0, 'X', 0}}) {
        Bytes tag = body;
        tag.insert(tag.end(), {0, 0, 0});  // bytes after the tag in the stream
        ByteStream* s = qva_streamOpenMemory(heap(), tag.data(), static_cast<uint32_t>(tag.size()), 0);
        ASSERT_NE(nullptr, s);
        int32_t r = qva_parserImportAssets(context, s, static_cast<uint32_t>(body.size()), 0, 57);
        EXPECT_EQ(body.size() == 3 ? -1 : 1, r);
        qva_streamClose(s);
    }
}
