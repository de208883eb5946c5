// Hostile movies: every truncation point and a few thousand random byte flips of a writer-made
// movie (plain and compressed) are loaded into a slot, parsed tag by tag in several modes, and
// every definition is fetched. Nothing may crash, hang or read out of bounds (this runs under
// the sanitizers); every result is a code, never garbage.
#include <gtest/gtest.h>

#include <random>

#include "parser_fixture.h"
#include "qv_knlServices.h"

namespace {

using swftest::Bytes;
using swftest::Movie;

Movie richMovie()
{
    Movie m;
    m.version = 8;
    m.add(swftest::fileAttributes(0x08));
    m.add(swftest::setBackgroundColor({1, 2, 3}));
    for (uint16_t id = 1; id <= 3; ++id) {
        swftest::Shape s;
        s.fills.push_back(swftest::FillStyle::solid({200, 10, 10, 255}));
        s.rectangle(0, 0, 200 * id, 100, 1);
        m.add(swftest::defineShape(id, swftest::pixelRect(0, 0, 10 * id, 5), s, 1));
    }
    m.add(swftest::placeObject2(swftest::Place::character(1, 1)));
    m.add(swftest::frameLabel("one"));
    m.add(swftest::doAction({0x07, 0x00}));
    m.add(swftest::showFrame());
    m.add(swftest::removeObject2(1));
    m.add(swftest::placeObject2(swftest::Place::character(2, 2)));
    m.add(swftest::removeObject(2, 2));
    m.add(swftest::Tag{150, Bytes(20, 0x5A), true, std::nullopt});
    m.add(swftest::soundStreamBlock(Bytes(8, 1)));
    m.add(swftest::soundStreamBlock(Bytes(8, 2)));
    m.add(swftest::soundStreamBlock(Bytes(8, 3)));
    m.add(swftest::defineSprite(9, {swftest::showFrame(), swftest::showFrame()}));
    m.add(swftest::frameLabel("two"));
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    return m;
}

class LoaderFuzz : public ParserTest {
protected:
    // Loads bytes as slot 1 and exercises it; returns the load result.
    int32_t exercise(const Bytes& file)
    {
        testhost_writeFile(host, "f.swf", file);
        std::string p = "f.swf";
        int32_t slot = qva_cacheLoadMovie(cache, p.c_str(), "f.swf");
        if (slot < 0) {
            return slot;
        }
        EXPECT_EQ(1, slot);
        ByteStream* s = qva_cacheSlotStream(cache, static_cast<uint32_t>(slot));
        context->currentSlot = static_cast<uint8_t>(slot);
        for (uint8_t mode : {QVA_PARSE_NORMAL, QVA_PARSE_SEEK, QVA_PARSE_ACTIONS}) {
            pool->parseMode = mode;
            qva_streamSeek(s, 0, QVWA_SEEK_SET);
            int32_t r = 1;
            int guard = 0;
            while (r > 0 && guard++ < 10000) {
                r = qva_parserParseTag(context, s);
                EXPECT_TRUE(r >= 0 || r == -1 || r == -11 || r == -40) << r;
            }
            EXPECT_LT(guard, 10000) << "the walk must reach an end";
        }
        pool->parseMode = 0;
        // Placement tags put actors on the display list and stream blocks start streams; they
        // go before the slot does, as the player stops them.
        qva_actorsPoolDestroyTree(pool, pool->rootFirst);
        qva_actorsPoolFreeRemoved(pool);
        for (SoundInstance* i = pool->streamSounds; i != nullptr; i = i->next) {
            qv_knlStreamStop(heap(), i->instance);
        }
        qva_actorsPoolFreeStreamSounds(pool);
        // Forged stream blocks can number streams no instance stands for; the engine drops
        // their host ids when it stops.
        EngineContext* engineContext = qv_knlGetContext(heap());
        qv_knlStreamIdFreeAll(heap(), engineContext->streamMap);
        engineContext->streamMap = nullptr;
        uint32_t capacity = qva_cacheCharacterCapacity(cache, static_cast<uint8_t>(slot));
        found = 0;
        sawSprite = false;
        for (uint32_t id = 1; id <= capacity; ++id) {
            if (qva_cacheGetCharacter(cache, static_cast<uint16_t>(id), static_cast<uint8_t>(slot), context) !=
                nullptr) {
                ++found;
                sawSprite = sawSprite || id == 9;
            }
        }
        qva_cachePurge(cache);
        qva_cacheGetCharacter(cache, 2, static_cast<uint8_t>(slot), context);
        qva_streamSeek(s, 0, QVWA_SEEK_SET);
        EXPECT_LE(qva_parserScanLabels(context, s, 0xC000, static_cast<uint8_t>(slot), 0), 0);
        context->currentSlot = 0;
        qva_cacheReleaseSlot(cache, static_cast<uint8_t>(slot));
        return slot;
    }
    int found = 0;
    bool sawSprite = false;
};

TEST_F(LoaderFuzz, EveryTruncationAndRandomFlipsOfPlainAndCompressedMovies)
{
    load(Movie{}, false);
    Movie m = richMovie();
    Bytes plain = swftest::buildMovie(m);
    Bytes packed = swftest::buildMovie(m, swftest::MovieOptions{true, std::nullopt});
    // The whole movie loads and parses; its definitions are all found: the three shapes and
    // the sprite 9, whose DefineSprite registers a definition of its own.
    ASSERT_EQ(1, exercise(plain));
    EXPECT_EQ(4, found);
    EXPECT_TRUE(sawSprite);
    ASSERT_EQ(1, exercise(packed));
    EXPECT_EQ(4, found);
    EXPECT_TRUE(sawSprite);

    for (const Bytes* whole : {&plain, &packed}) {
        for (size_t n = 0; n < whole->size(); ++n) {
            exercise(Bytes(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(n)));
        }
    }
    std::mt19937 random(20261217);
    for (int i = 0; i < 2000; ++i) {
        Bytes b = (i % 4 == 3) ? packed : plain;
        int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) {
            size_t at = random() % b.size();
            b[at] = static_cast<uint8_t>(random());
        }
        exercise(b);
    }
    EXPECT_EQ(0u, cache->liveActors);
}

}  // namespace
