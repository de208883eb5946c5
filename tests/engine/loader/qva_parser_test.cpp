// Tag parser and dispatcher over movies in slot 0: parse modes, tag headers, handlers that
// read too much or too little, definitions parsed on first use and after a purge, the
// background colour, RemoveObject2's look-ahead and the frame-label scan.
#include <gtest/gtest.h>

#include "parser_fixture.h"

namespace {

using swftest::Bytes;
using swftest::Movie;

Movie threeFrames()
{
    Movie m;
    m.add(swftest::setBackgroundColor({0xFF, 0x80, 0x10}));
    m.add(swftest::defineShape(1, swftest::pixelRect(0, 0, 10, 10), swftest::Shape{}));
    m.add(swftest::doAction({0x07, 0x00}));
    m.add(swftest::showFrame());
    m.add(swftest::rawTag(150, Bytes(10, 7)));
    m.add(swftest::defineShape(2, swftest::pixelRect(0, 0, 20, 20), swftest::Shape{}));
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    return m;
}

class ParserModes : public ParserTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ParserModes, ThreeFramesInEveryParseMode)
{
    load(threeFrames(), GetParam());
    EXPECT_EQ(3, probe.frameCount);
    const std::vector<int32_t> tags = {9, 2, 12, 1, 150, 2, 1, 1, 0};
    // Skipping and actions-only parses register nothing.
    EXPECT_EQ(tags, walk(timeline, QVA_PARSE_SKIP));
    EXPECT_EQ(tags, walk(timeline, QVA_PARSE_ACTIONS));
    EXPECT_EQ(0u, qva_cacheCharacterType(cache, 1, 0));
    EXPECT_EQ(0, pool->backgroundDrawn);
    // DoAction has no handler yet: in normal play it is read past like any tag without one.
    EXPECT_EQ(tags, walk(timeline, QVA_PARSE_NORMAL));
    EXPECT_EQ(0xFC02, pool->backgroundDrawn);  // no alpha plane: the colour as it is
    // Shapes are registered when the timeline reaches them, parsed on first use.
    EXPECT_EQ(QVA_CHAR_SHAPE, qva_cacheCharacterType(cache, 2, 0));
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 1, 0));

    pool->backgroundDrawn = 0;
    EXPECT_EQ(tags, walk(timeline, QVA_PARSE_SEEK));
    EXPECT_EQ(0xFC02, pool->backgroundDrawn);
    // Outside normal play DoAction only leaves its place.
    EXPECT_NE(0u, context->lastActionLength);

    pool->backgroundDrawn = 0;
    EXPECT_EQ(tags, walk(timeline, QVA_PARSE_SKIP));
    EXPECT_EQ(tags, walk(timeline, QVA_PARSE_ACTIONS));
    EXPECT_EQ(0, pool->backgroundDrawn);  // read past in both
    EXPECT_EQ(tags, walk(timeline, QVA_PARSE_SEEK | QVA_PARSE_REWOUND));
    EXPECT_EQ(0xFC02, pool->backgroundDrawn);
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, ParserModes, ::testing::Values(false, true));

TEST_F(ParserTest, DefinitionsAreParsedOnFirstUseAndAgainAfterAPurge)
{
    Movie m = threeFrames();
    load(m, false);
    walk(timeline, QVA_PARSE_NORMAL);
    int32_t before = qva_streamTell(timeline);
    auto* one = static_cast<uint8_t*>(qva_cacheGetCharacter(cache, 1, 0, context));
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(before, qva_streamTell(timeline));  // the timeline's position is kept
    EXPECT_EQ(0, context->parseNow);
    uint16_t length = 0;
    std::memcpy(&length, one + 2, 2);
    Bytes first(one + 4, one + 4 + length);
    EXPECT_EQ(m.tags[1].body.size() - 2, first.size());
    EXPECT_EQ(Bytes(m.tags[1].body.begin() + 2, m.tags[1].body.end()), first);
    EXPECT_EQ(one, qva_cacheGetCharacter(cache, 1, 0, context));  // loaded: no second parse
    ASSERT_NE(nullptr, qva_cacheGetCharacter(cache, 2, 0, context));
    ASSERT_EQ(1, qva_cachePinCharacter(cache, 2, 0, 1));

    qva_cachePurge(cache);
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 1, 0));
    EXPECT_EQ(1, qva_cacheIsLoaded(cache, 2, 0));  // pinned
    auto* again = static_cast<uint8_t*>(qva_cacheGetCharacter(cache, 1, 0, context));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(first, Bytes(again + 4, again + 4 + length));

    // A font is never evicted; the first purge marks it kept.
    ASSERT_NE(nullptr, qva_cacheNewDefinition(cache, 7, 0, QVA_CHAR_FONT2, 16, 0));
    qva_cachePurge(cache);
    ASSERT_EQ(1, qva_cacheIsLoaded(cache, 7, 0));
    EXPECT_EQ(1, qva_cacheDefinitionHeader(qva_cacheGetCharacter(cache, 7, 0, context))->keepMark);
}

TEST_F(ParserTest, ButtonsAndFontsGetTheirAttachmentsWhenParsed)
{
    Movie m;
    m.add(swftest::rawTag(34, Bytes{5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    load(m, false);
    // The button row stores a 12-byte record of type 289 when parsed on demand.
    table[34].handler = [](ParseContext* c, ByteStream* s, const TagCall* t) -> int32_t {
        uint16_t id = qva_streamReadU16(s);
        if (c->parseNow == 0) {
            return qva_cacheRegisterCharacter(c->cache, id, c->currentSlot, QVA_CHAR_BUTTON2, t->offset) < 0 ? -11 : id;
        }
        auto* d = static_cast<uint8_t*>(qva_cacheNewDefinition(c->cache, id, c->currentSlot, QVA_CHAR_BUTTON2, 12, t->offset));
        std::memset(d, 0, 12);
        uint16_t type = QVA_CHAR_BUTTON2;
        std::memcpy(d, &type, 2);
        return id;
    };
    walk(timeline, QVA_PARSE_NORMAL);
    qva_cacheSetAttachment(cache, 5, 0, 21, 1);
    qva_cacheSetAttachment(cache, 5, 0, 22, 0);
    auto* d = static_cast<uint8_t*>(qva_cacheGetCharacter(cache, 5, 0, context));
    ASSERT_NE(nullptr, d);
    uint16_t cx = 0;
    uint16_t sound = 0;
    std::memcpy(&cx, d + QVA_BUTTON_CXFORM_FIELD, 2);
    std::memcpy(&sound, d + QVA_BUTTON_SOUND_FIELD, 2);
    EXPECT_EQ(21, cx);
    EXPECT_EQ(22, sound);
    // Evicted and parsed again, the button keeps both handles.
    qva_cachePurge(cache);
    d = static_cast<uint8_t*>(qva_cacheGetCharacter(cache, 5, 0, context));
    std::memcpy(&cx, d + QVA_BUTTON_CXFORM_FIELD, 2);
    EXPECT_EQ(21, cx);
}

TEST_F(ParserTest, HeadersLengthsAndHandlersThatMisread)
{
    Movie m;
    m.add(swftest::Tag{9, Bytes{1, 2, 3}, true, std::nullopt});  // long form, short length
    m.add(swftest::rawTag(150, Bytes(10, 7)));
    m.add(swftest::rawTag(100, Bytes(6, 1)));   // over-reading handler
    m.add(swftest::rawTag(101, Bytes(6, 1)));   // under-reading handler
    m.add(swftest::rawTag(102, Bytes(6, 1)));   // failing handler
    m.add(swftest::showFrame());
    m.add(swftest::Tag{150, Bytes(4, 0), false, 5000u});  // longer than the movie
    load(m, false);
    table[100].handler = [](ParseContext*, ByteStream* s, const TagCall* t) -> int32_t {
        qva_streamSeek(s, static_cast<int32_t>(t->length + 1), QVWA_SEEK_CUR);
        return 0;
    };
    table[101].handler = [](ParseContext*, ByteStream* s, const TagCall*) -> int32_t {
        qva_streamReadBits(s, 3);
        return 0;
    };
    table[102].handler = [](ParseContext*, ByteStream*, const TagCall*) -> int32_t { return -40; };
    EXPECT_EQ(9, qva_parserParseTag(context, timeline));
    EXPECT_EQ(150, qva_parserParseTag(context, timeline));
    int32_t tagEnd = qva_streamTell(timeline) + 2 + 6;
    EXPECT_EQ(-1, qva_parserParseTag(context, timeline));
    EXPECT_EQ(tagEnd + 1, qva_streamTell(timeline));  // left where the handler left it
    qva_streamSeek(timeline, tagEnd, QVWA_SEEK_SET);
    EXPECT_EQ(101, qva_parserParseTag(context, timeline));
    EXPECT_EQ(tagEnd + 8, qva_streamTell(timeline));  // put at the tag's end
    EXPECT_EQ(0, timeline->bitCount);
    EXPECT_EQ(-40, qva_parserParseTag(context, timeline));
    EXPECT_EQ(tagEnd + 16, qva_streamTell(timeline));
    EXPECT_EQ(1, qva_parserParseTag(context, timeline));
    EXPECT_EQ(-40, qva_parserParseTag(context, timeline));
    // At the end of the data the parser reports an End.
    qva_streamSeek(timeline, static_cast<int32_t>(bytes.size()), QVWA_SEEK_SET);
    EXPECT_EQ(0, qva_parserParseTag(context, timeline));
    // The private-copy variant parses one tag the same way.
    qva_streamSeek(timeline, 0, QVWA_SEEK_SET);
    EXPECT_EQ(9, qva_parserParseTagCopy(context, timeline));
}

TEST_F(ParserTest, BackgroundColourWithAnAlphaPlaneAndInLoadedMovies)
{
    Movie m;
    m.add(swftest::setBackgroundColor({0xFF, 0xFF, 0xFF}));
    load(m, false);
    uint8_t plane[4] = {};
    canvas.alphaPlane = plane;
    pool->backgroundAlpha = 255;
    walk(timeline, QVA_PARSE_NORMAL);
    EXPECT_EQ(0xFFFF, pool->backgroundColor);
    EXPECT_EQ(0xFFFF, pool->backgroundDrawn);
    pool->backgroundAlpha = 128;
    walk(timeline, QVA_PARSE_NORMAL);
    EXPECT_EQ(0xFFFF, pool->backgroundColor);
    uint32_t green = ((128u * 0x7E0u) >> 8) & ~31u;
    uint32_t redBlue = (((128u >> 2) * 0xF81Fu) >> 6) & ~0x7E0u;
    EXPECT_EQ(green | redBlue, pool->backgroundDrawn);
    // A movie loaded into slot 1 keeps the main movie's background.
    std::string other = "other.swf";
    Movie o;
    o.add(swftest::setBackgroundColor({0, 0, 0}));
    testhost_writeFile(host, "other.swf", swftest::buildMovie(o));
    ASSERT_EQ(1, qva_cacheLoadMovie(cache, other.c_str(), "other.swf"));
    context->currentSlot = 1;
    EXPECT_EQ(9, qva_parserParseTag(context, qva_cacheSlotStream(cache, 1)));
    EXPECT_EQ(0xFFFF, pool->backgroundColor);
    context->currentSlot = 0;
}

TEST_F(ParserTest, LabelsAreScannedZeroBased)
{
    // Frames 1 and 3 (counted from 1) carry start and end: stored as frame indices 0 and 2,
    // the index a go-to-label hands to go-to-frame.
    Movie m;
    m.add(swftest::frameLabel("start"));
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    m.add(swftest::frameLabel("end"));
    m.add(swftest::frameLabel("END"));
    m.add(swftest::showFrame());
    load(m, false);
    EXPECT_EQ(0, qva_parserScanLabels(context, timeline, 0xC000, 0, 0));
    EXPECT_EQ(0, qva_streamTell(timeline));
    EXPECT_EQ(QVA_LABELS_COMPLETE, qva_cacheLabelState(cache, 0xC000, 0));
    EXPECT_EQ(0, qva_cacheFindLabel(cache, 0xC000, 0, "start"));
    EXPECT_EQ(2, qva_cacheFindLabel(cache, 0xC000, 0, "end"));
    MovieSlot* s = qva_cacheGetSlot(cache, 0);
    EXPECT_EQ(2u, s->rootLabels->count);
}

Actor* rootActor(ParserTest* t, ActorsPool* pool, ResourceCache* cache, int32_t depth, uint16_t id, uint16_t ratio,
                 const char* name)
{
    (void)t;
    Actor* a = qva_cacheNewActor(cache);
    a->depth = depth;
    a->characterId = id;
    a->ratio = ratio;
    a->characterType = QVA_CHAR_SPRITE;
    if (name != nullptr) {
        a->nameHandle = qva_cacheAllocHandle(cache, static_cast<uint32_t>(std::strlen(name) + 1));
        std::strcpy(static_cast<char*>(qva_cacheHandleData(cache, a->nameHandle)), name);
    }
    a->next = pool->rootFirst;
    pool->rootFirst = a;
    return a;
}

TEST_F(ParserTest, RemoveObject2KeepsANamedActorThatIsPlacedAgain)
{
    swftest::Place again = swftest::Place::character(3, 5);
    again.ratio = 2;
    again.name = "ball";
    Movie m;
    m.add(swftest::removeObject2(5));
    m.add(swftest::rawTag(150, Bytes(3, 0)));
    m.add(swftest::placeObject2(again));
    m.add(swftest::showFrame());
    load(m, false);
    Actor* ball = rootActor(this, pool, cache, 5, 3, 1, "ball");
    EXPECT_EQ(28, qva_parserParseTag(context, timeline));
    EXPECT_EQ(2, qva_streamTell(timeline) - 2);  // behind the depth, nothing else read
    EXPECT_EQ(ball, pool->rootFirst);
    ASSERT_NE(nullptr, timeline->pending);
    // The PlaceObject2 handler takes the kept actor back by its body position.
    uint32_t body = static_cast<uint32_t>(qva_streamTell(timeline)) + 2 + 3 + 2;
    EXPECT_EQ(nullptr, qva_parserTakeKeptActor(context, timeline, body + 1));
    EXPECT_EQ(ball, qva_parserTakeKeptActor(context, timeline, body));
    EXPECT_EQ(nullptr, timeline->pending);
    pool->rootFirst = nullptr;
    qva_cacheFreeHandle(cache, ball->nameHandle);
    qva_cacheFreeActor(cache, ball);
    EXPECT_EQ(0u, cache->liveActors);
}

TEST_F(ParserTest, RemoveObject2LooksAheadOnlyWithinTheFrame)
{
    struct Case {
        const char* name;
        bool ratio;
        bool showFrameFirst;
        uint16_t id;
    } cases[] = {
        {"ball", false, false, 3},  // no ratio in the new placement
        {"Ball", true, false, 3},   // names compare byte for byte
        {"ball", true, true, 3},    // the placement is in the next frame
        {"ball", true, false, 4},   // another character
    };
    for (const Case& c : cases) {
        swftest::Place again = swftest::Place::character(c.id, 5);
        if (c.ratio) {
            again.ratio = 2;
        }
        again.name = c.name;
        Movie m;
        m.add(swftest::removeObject2(5));
        if (c.showFrameFirst) {
            m.add(swftest::showFrame());
        }
        m.add(swftest::placeObject2(again));
        m.add(swftest::showFrame());
        load(m, false);
        Actor* ball = rootActor(this, pool, cache, 5, 3, 1, "ball");
        int32_t r = qva_parserParseTag(context, timeline);
        EXPECT_EQ(28, r) << c.name;
        EXPECT_EQ(nullptr, timeline->pending) << c.name;
        // The real removal moved it off the root list (or the pool left it when it refused).
        pool->rootFirst = nullptr;
        pool->removedFirst = nullptr;
        pool->removedLast = nullptr;
        qva_cacheFreeHandle(cache, ball->nameHandle);
        qva_cacheFreeActor(cache, ball);
        TearDownLoad();
    }
}

}  // namespace

namespace {

// A shape record with one style set whose only fill is bitmap `bitmap`, laid out as the shape
// reader writes it (the fields the purge reads).
void writeShapeUsing(ResourceCache* cache, uint16_t id, uint16_t bitmap)
{
    constexpr uint32_t kSet = 20;
    constexpr uint32_t kFillTable = 44;  // from the set
    constexpr uint32_t kFill = 48;       // from the set
    constexpr uint32_t kSize = kSet + kFill + QVA_FILL_BITMAP_ID_FIELD + 2;
    auto* d = static_cast<uint8_t*>(qva_cacheNewDefinition(cache, id, 0, QVA_CHAR_SHAPE, kSize, 0));
    std::memset(d, 0, kSize);
    auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(d + at, &v, 2); };
    auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(d + at, &v, 4); };
    put16(0, QVA_CHAR_SHAPE);
    put16(QVA_SHAPE_SET_COUNT_FIELD, 1);
    put32(QVA_SHAPE_SET_TABLE_FIELD, 16);
    put32(16, kSet);
    put32(kSet, 1);
    put32(kSet + QVA_STYLESET_FILL_TABLE_FIELD, kFillTable);
    put32(kSet + kFillTable, kFill);
    put32(kSet + kFill + QVA_FILL_KIND_FIELD, QVA_FILL_KIND_BITMAP);
    put16(kSet + kFill + QVA_FILL_BITMAP_ID_FIELD, bitmap);
}

TEST_F(ParserTest, APurgeKeepsWhatTheDisplayListShowsWithItsBitmaps)
{
    load(swftest::Movie{}, false);
    for (uint16_t bitmap : {11, 12}) {
        ASSERT_NE(nullptr, qva_cacheNewDefinition(cache, bitmap, 0, QVA_CHAR_LOSSLESS, 8, 0));
    }
    writeShapeUsing(cache, 10, 11);
    writeShapeUsing(cache, 13, 12);
    // Shape 10 is shown, as the child of a sprite on the root list; shape 13 is not.
    auto* sprite20 = static_cast<SpriteDefinition*>(
        qva_cacheNewDefinition(cache, 20, 0, QVA_CHAR_SPRITE, sizeof(SpriteDefinition), 0));
    ASSERT_NE(nullptr, sprite20);
    *sprite20 = SpriteDefinition{QVA_CHAR_SPRITE, nullptr, 1};
    Actor* sprite = qva_cacheNewActor(cache);
    sprite->characterId = 20;
    Actor* shape = qva_cacheNewActor(cache);
    shape->characterId = 10;
    shape->parent = sprite;
    sprite->firstChild = shape;
    pool->rootFirst = sprite;
    qva_cachePurge(cache);
    EXPECT_EQ(1, qva_cacheIsLoaded(cache, 10, 0));
    EXPECT_EQ(1, qva_cacheIsLoaded(cache, 11, 0));
    EXPECT_EQ(1, qva_cacheIsLoaded(cache, 20, 0));
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 12, 0));
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 13, 0));
    // Kept for being shown, not for good: once off the display list they go at the next purge.
    pool->rootFirst = nullptr;
    qva_cachePurge(cache);
    for (uint16_t id : {10, 11, 20}) {
        EXPECT_EQ(0, qva_cacheIsLoaded(cache, id, 0)) << id;
    }
    qva_cacheFreeActor(cache, shape);
    qva_cacheFreeActor(cache, sprite);
}

}  // namespace

namespace {

// A definition whose reading asks for itself (a button showing itself, say) ends at the
// nesting bound instead of recursing without end.
TEST_F(ParserTest, DefinitionsThatNeedThemselvesEndAtTheNestingBound)
{
    swftest::Movie m;
    m.add(swftest::rawTag(2, Bytes{4, 0, 9, 9}));
    load(m, false);
    table[2].handler = [](ParseContext* c, ByteStream* s, const TagCall* t) -> int32_t {
        uint16_t id = qva_streamReadU16(s);
        if (c->parseNow == 0) {
            qva_cacheRegisterCharacter(c->cache, id, c->currentSlot, QVA_CHAR_SHAPE, t->offset);
            return id;
        }
        return qva_cacheGetCharacter(c->cache, id, c->currentSlot, c) == nullptr ? -40 : id;
    };
    walk(timeline, QVA_PARSE_NORMAL);
    EXPECT_EQ(nullptr, qva_cacheGetCharacter(cache, 4, 0, context));
    EXPECT_EQ(0, context->parseDepth);
    EXPECT_EQ(0, context->parseNow);
    EXPECT_EQ(0, context->currentSlot);
}

}  // namespace
