// Sprite timelines: frames placed, moved, replaced and removed by depth; looping, going to
// frames both ways, calling a frame's actions; DefineSprite storage, exports and labels.
#include <gtest/gtest.h>

#include <algorithm>

#include "place_fixture.h"
#include "qva_parserSprite.h"

using namespace swftest;
using place::square;

namespace {

// The sprite's character id; later tests also use kSprite + 1 as a second sprite and look labels
// and definitions up under kSprite.
constexpr uint16_t kSprite = 10;

// Builds a PlaceObject2 placement carrying a name and ratio 1. The kept-actor test places the same
// id, depth and name twice with only the matrix different, and expects the actor to be updated
// rather than replaced.
Place named(uint16_t id, uint16_t depth, const char* name, const Matrix& m = Matrix::identity())
{
    Place p = Place::character(id, depth, m);
    p.name = name;
    p.ratio = 1;
    return p;
}

// Frame 1: square 1 at depth 1, label "one", action A (3 bytes).
// Frame 2: depth 1 moved, square 2 at depth 2, label "two", action B (4 bytes).
// Frame 3: depth 2 removed, square 1 at depth 3, "ONE" again (ignored).
Movie spriteMovie(uint8_t version = 8)
{
    Movie m;
    m.version = version;
    m.add(square(1));
    m.add(square(2));
    // A move-only placement: it has no character id and only changes the matrix at depth 1.
    // translate(80, 0) is in twips and is checked as tx 64, since 80 * 16 / 20 = 64 in 1/16 pixel.
    Place move;
    move.move = true;
    move.depth = 1;
    move.matrix = Matrix::translate(80, 0);
    std::vector<Tag> frames = {
        placeObject2(Place::character(1, 1)), frameLabel("one"), doAction({0x07, 0x07, 0x00}), showFrame(),
        placeObject2(move), placeObject2(Place::character(2, 2)), frameLabel("two"), doAction({0x06, 0x06, 0x06, 0x00}),
        showFrame(),
        removeObject2(2), placeObject2(Place::character(1, 3)), frameLabel("ONE"), showFrame(),
    };
    m.add(defineSprite(kSprite, frames));
    Place clip = Place::character(kSprite, 1);
    // An EnterFrame clip action whose body is a lone ActionEnd; it gives the placed sprite a
    // clip-action table, which the timeline test requires to be non-null.
    clip.clipActions = {ClipAction{clipevent::EnterFrame, 0, {0x00}}};
    // The movie version is passed on so that the clip-event flags are written at that version's
    // width: 16 bits below version 6 and 32 bits from version 6 on.
    m.add(placeObject2(clip, version));
    m.add(showFrame());
    return m;
}

}  // namespace

// The bool goes to load(); the storage test names it compressed, and there a compressed movie
// keeps the sprite body in the movie's buffer.
class SpriteTimelineTest : public PlaceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SpriteTimelineTest, StepsLoopsAndSeeksWithTheExpectedChildren)
{
    load(spriteMovie(), GetParam());
    ASSERT_EQ(1, rootFrame());
    Actor* clip = rootAt(1);
    ASSERT_NE(nullptr, clip);
    ASSERT_NE(nullptr, clip->clipActions);
    EXPECT_EQ(1u, clip->currentFrame);
    // children() lists each child as depth:character in depth order, so "1:1" means character 1 at
    // depth 1.
    EXPECT_EQ("1:1", children(clip));

    ASSERT_EQ(0, advance(clip));
    EXPECT_EQ(2u, clip->currentFrame);
    EXPECT_EQ("1:1 2:2", children(clip));
    // The frame-2 move of 80 twips shows up as 64 in 1/16 pixel.
    EXPECT_EQ(64, childAt(clip, 1)->matrix.tx);

    ASSERT_EQ(0, advance(clip));
    EXPECT_EQ(3u, clip->currentFrame);
    // Frame 3 removed depth 2 and put character 1 at depth 3, hence "3:1".
    EXPECT_EQ("1:1 3:1", children(clip));
    // The last frame completed the labels; the second "one" (other case) was not added.
    EXPECT_EQ(0, qva_cacheFindLabel(cache, kSprite, 0, "one"));
    EXPECT_EQ(1, qva_cacheFindLabel(cache, kSprite, 0, "TWO"));

    // Advancing from the last of three frames returns to frame 1 and removes the child at depth 3
    // that frame 3 added.
    ASSERT_EQ(0, advance(clip));  // wraps
    EXPECT_EQ(1u, clip->currentFrame);
    EXPECT_EQ("1:1", children(clip));

    // goto frame 3 (index 2) forwards, then back to frame 2 (index 1).
    ASSERT_EQ(0, qv_resMovieClipGotoFrame(pool, clip, 2));
    EXPECT_EQ(3u, clip->currentFrame);
    EXPECT_EQ("1:1 3:1", children(clip));
    // Going backwards must reproduce the full frame-2 state, including the moved matrix (tx 64).
    ASSERT_EQ(0, qv_resMovieClipGotoFrame(pool, clip, 1));
    EXPECT_EQ(2u, clip->currentFrame);
    EXPECT_EQ("1:1 2:2", children(clip));
    EXPECT_EQ(64, childAt(clip, 1)->matrix.tx);
    // A goto in either direction must leave the pool in parse mode 0.
    EXPECT_EQ(0, pool->parseMode);

    // Past the end stops at the last frame; frame 1 again from there.
    ASSERT_EQ(0, qv_resMovieClipGotoFrame(pool, clip, 20));
    EXPECT_EQ(3u, clip->currentFrame);
    ASSERT_EQ(0, qv_resMovieClipGotoFrame(pool, clip, 0));
    EXPECT_EQ(1u, clip->currentFrame);
    EXPECT_EQ("1:1", children(clip));
    // Frame 1 places depth 1 with the identity matrix, so the frame-2 move (tx 64) must be gone.
    EXPECT_EQ(0, childAt(clip, 1)->matrix.tx);
}

// Runs every SpriteTimelineTest twice, once with false and once with true.
INSTANTIATE_TEST_SUITE_P(FileAndMemory, SpriteTimelineTest, ::testing::Bool());

TEST_F(PlaceTest, CallFrameRunsOnlyThatFramesActionsAndRestoresTheClip)
{
    load(spriteMovie());
    ASSERT_EQ(1, rootFrame());
    Actor* clip = rootAt(1);
    ASSERT_NE(nullptr, clip);
    // Two advances bring the clip to frame 3, so the frame called next is not the current one.
    ASSERT_EQ(0, advance(clip));
    ASSERT_EQ(0, advance(clip));
    ASSERT_EQ(3u, clip->currentFrame);
    // The stream position, the child list and the queue length are recorded to show that calling a
    // frame leaves them unchanged.
    uint32_t pos = clip->streamPos;
    std::string before = children(clip);
    size_t queuedBefore = blocks().size();

    // Index 1 is frame 2; exactly one action block must be queued, and it must be that frame's.
    ASSERT_EQ(0, qv_resMovieClipCallFrame(pool, clip, 1));
    std::vector<std::string> queued = blocks();
    ASSERT_EQ(queuedBefore + 1, queued.size());
    EXPECT_EQ(" 4", queued.back().substr(queued.back().find(' ')));  // frame 2's block
    // Only the actions ran: the frame number, the stream position and the children are as before.
    EXPECT_EQ(3u, clip->currentFrame);
    EXPECT_EQ(pos, clip->streamPos);
    EXPECT_EQ(before, children(clip));
    EXPECT_EQ(0, pool->parseMode);

    // A frame the clip does not have runs nothing and ends.
    EXPECT_EQ(0, qv_resMovieClipCallFrame(pool, clip, 7));
    EXPECT_EQ(queuedBefore + 1, blocks().size());
    EXPECT_EQ(3u, clip->currentFrame);

    // Normal play goes on from where it was.
    ASSERT_EQ(0, advance(clip));
    EXPECT_EQ(1u, clip->currentFrame);
}

TEST_F(PlaceTest, KeptActorIsUpdatedInPlaceAndSurvivesTheLoop)
{
    Movie m;
    m.add(square(1));
    // The second frame removes depth 1 and places the same character, name and depth again with a
    // new matrix.
    std::vector<Tag> frames = {
        placeObject2(named(1, 1, "k")), showFrame(),
        removeObject2(1), placeObject2(named(1, 1, "k", Matrix::translate(200, 0))), showFrame(),
    };
    m.add(defineSprite(kSprite, frames));
    m.add(placeObject2(Place::character(kSprite, 1)));
    m.add(showFrame());
    load(m);
    ASSERT_EQ(1, rootFrame());
    Actor* clip = rootAt(1);
    ASSERT_NE(nullptr, clip);
    Actor* kept = childAt(clip, 1);
    ASSERT_NE(nullptr, kept);
    ASSERT_EQ(0, advance(clip));
    // The same Actor pointer must come back: the remove followed by a matching place reuses the
    // actor.
    EXPECT_EQ(kept, childAt(clip, 1));
    // 200 twips give 160 in 1/16 pixel (200 * 16 / 20).
    EXPECT_EQ(160, kept->matrix.tx);
    ASSERT_EQ(0, advance(clip));  // rewind and replay frame 1
    EXPECT_EQ(1u, clip->currentFrame);
    ASSERT_NE(nullptr, childAt(clip, 1));
    EXPECT_EQ("1:1", children(clip));
}

TEST_P(SpriteTimelineTest, DefineSpriteStoresItsBodyByMovieKind)
{
    bool compressed = GetParam();
    load(spriteMovie(), compressed);
    ASSERT_EQ(1, rootFrame());
    // Fetches the sprite's definition from slot 0 of the cache by its id.
    auto* def = static_cast<SpriteDefinition*>(qva_cacheGetCharacter(cache, kSprite, 0, context));
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(QVA_CHAR_SPRITE, def->characterType);
    EXPECT_EQ(3u, def->frameCount);
    ASSERT_NE(nullptr, def->stream);
    // Seeking to 0 first makes bytes-left equal the whole body length.
    qva_streamSeek(def->stream, 0, QVWA_SEEK_SET);
    uint32_t bodyLength = qva_parserBytesLeft(def->stream);
    // The definition's allocation size without its header.
    uint32_t size = qva_cacheDefinitionHeader(def)->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader));
    if (compressed) {
        // A compressed movie's allocation is smaller than the body, so the body was not copied
        // into it.
        EXPECT_LT(size, bodyLength);  // points into the movie's buffer: no copy
    } else {
        // A plain movie's allocation holds the definition struct followed by a copy of the body.
        EXPECT_GE(size, bodyLength + sizeof(SpriteDefinition));
    }
    // The stream's first byte is the first nested tag's header, and its origin is that byte's
    // offset in the movie.
    Bytes first = encodeTag(placeObject2(Place::character(1, 1)));
    EXPECT_EQ(first[0], qva_streamReadByte(def->stream));
    EXPECT_EQ(first[1], qva_streamReadByte(def->stream));
    if (!compressed) {
        // fileOrigin is the body's offset in the movie file; it is checked against the raw file
        // bytes only for the plain movie, whose file bytes are the tag bytes.
        uint32_t origin = def->stream->fileOrigin;
        ASSERT_LT(origin + 1, bytes.size());
        EXPECT_EQ(first[0], bytes[origin]);
        EXPECT_EQ(first[1], bytes[origin + 1]);
    }
}

TEST_F(PlaceTest, DefineSpriteIdOverrideAndBodiesPastTheData)
{
    load(spriteMovie());
    // The body starts with sprite id kSprite and a frame count of 1, both little-endian.
    Bytes body = {kSprite, 0, 1, 0, 0x40, 0x00, 0x00, 0x00};  // ShowFrame, End
    ByteStream* s = qva_streamOpenMemory(heap(), body.data(), static_cast<uint32_t>(body.size()), 0);
    ASSERT_NE(nullptr, s);
    // With idOverride set, the parser stores the definition under 50 and returns 50, not the id
    // written in the body.
    context->idOverride = 50;
    EXPECT_EQ(50, qva_parserDefineSprite(context, s, static_cast<uint32_t>(body.size()), 0));
    // Reset so that later parses use the ids in their own data.
    context->idOverride = 0;
    auto* def = static_cast<SpriteDefinition*>(qva_cacheGetCharacter(cache, 50, 0, context));
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(1u, def->frameCount);
    // A length beyond the data left gives bad data and makes no stream.
    qva_streamSeek(s, 0, QVWA_SEEK_SET);
    // A claimed length of 400 against the 8 bytes present must give QVA_ERR_DATA.
    EXPECT_EQ(QVA_ERR_DATA, qva_parserDefineSprite(context, s, 400, 0));
    EXPECT_EQ(nullptr, qva_cacheGetCharacter(cache, kSprite, 0, context));
    qva_streamClose(s);
}

TEST_F(PlaceTest, ExportsMergeAndSearch)
{
    Movie m;
    m.add(exportAssets({{1, "Box"}, {2, "Ball"}}));
    m.add(exportAssets({}));
    m.add(exportAssets({{3, "Star"}}));
    m.add(showFrame());
    load(m);
    ASSERT_EQ(1, rootFrame());
    MovieSlot* slot = qva_cacheGetSlot(cache, 0);
    ASSERT_NE(nullptr, slot->firstExport);
    EXPECT_EQ(slot->firstExport, slot->lastExport);  // one block
    ExportEntry* first = slot->firstExport->first;
    // The name search ignores case: "STAR" finds id 3.
    EXPECT_EQ(3, qva_parserFindExportByName(first, "STAR")->id);
    EXPECT_STREQ("Ball", qva_cacheExportEntryName(qva_parserFindExportById(first, 2)));
    EXPECT_EQ(nullptr, qva_parserFindExportById(first, 0));
    // Only whole names match, so "Bo" does not find "Box".
    EXPECT_EQ(nullptr, qva_parserFindExportByName(first, "Bo"));
    EXPECT_EQ(1, qva_cacheFindExport(cache, "box", 0));

    // Entries past the bytes are not read: the count claims 5, the bytes hold one.
    Bytes list = {7, 0, 'A', 0, 8, 0, 'B'};
    ByteStream* s = qva_streamOpenMemory(heap(), list.data(), static_cast<uint32_t>(list.size()), 0);
    // The second entry's name has no terminating zero inside the seven bytes, so only id 7 is
    // kept.
    ExportBlock* block = qva_parserReadExportEntries(context, s, 5, static_cast<uint32_t>(list.size()));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(7, block->first->id);
    EXPECT_EQ(block->first, block->last);
    // The caller frees the block it was given.
    qva_cacheFreeExportBlocks(cache, block);
    qva_streamClose(s);
}

TEST_F(PlaceTest, DoInitActionRunsOncePerSpriteAndReplaysQueueNothing)
{
    Movie m;
    // The sprite is defined, so the init action for kSprite has a target; kSprite + 1 is never
    // defined.
    m.add(defineSprite(kSprite, {showFrame()}));
    m.add(doInitAction(kSprite, {0x07, 0x07, 0x07, 0x07, 0x00}));
    m.add(showFrame());
    m.add(doInitAction(kSprite, {0x06, 0x00}));
    m.add(doInitAction(kSprite + 1, {0x06, 0x06, 0x00}));
    m.add(showFrame());
    load(m);
    ASSERT_EQ(1, rootFrame());
    // The first frame queues one block, for kSprite.
    ASSERT_EQ(1u, blocks().size());
    EXPECT_EQ(" 4", blocks()[0].substr(blocks()[0].find(' ')));  // the final ActionEnd excluded
    // In the second frame the repeated block for kSprite is skipped and the one for kSprite + 1 is
    // queued.
    ASSERT_EQ(1, rootFrame());
    std::vector<std::string> queued = blocks();
    ASSERT_EQ(2u, queued.size());  // the second block of the same sprite was not queued
    EXPECT_EQ(" 2", queued[1].substr(queued[1].find(' ')));
}

TEST_F(PlaceTest, AlteredSpriteBytesNeverCrashOrSpin)
{
    Movie m = spriteMovie();
    Bytes good = buildMovie(m);
    // tags[2] is the DefineSprite, after the two squares; its bytes in the built file give the
    // range to alter.
    Bytes sprite = encodeTag(m.tags[2]);
    auto at = std::search(good.begin(), good.end(), sprite.begin(), sprite.end());
    ASSERT_NE(good.end(), at);
    size_t first = static_cast<size_t>(at - good.begin());
    // load() sets up the display; each altered file then gets a cache, pool and context built by
    // hand.
    load(m);  // sets the display up
    for (size_t i = first; i < first + sprite.size(); ++i) {
        // Each byte of the sprite tag is set once to 0x00 and once to 0x7F.
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}}) {
            SCOPED_TRACE(std::to_string(i) + " " + std::to_string(value));
            Bytes bad = good;
            bad[i] = value;
            testhost_writeFile(host, "bad.swf", bad);
            // The previous state is freed before the altered file is loaded.
            unload();
            ResourceCache probeCache = {};
            probeCache.heap = heap();
            // Files that the probe rejects are skipped; only the ones it accepts go on to play.
            if (qva_cacheProbe(&probeCache, "bad.swf", &probe) != 0) {
                continue;
            }
            timeline = qva_streamOpenFile(heap(), "bad.swf", probe.firstTagOffset);
            ASSERT_NE(nullptr, timeline);
            // The origin is set to the first tag's offset so that stream positions match file
            // offsets.
            timeline->fileOrigin = probe.firstTagOffset;
            cache = qva_cacheCreate(heap(), timeline, "bad.swf", QVA_SLOT_SWF, probe.version, probe.fileLength, 0, 0,
                                    "bad.swf", 0);
            ASSERT_NE(nullptr, cache);
            pool = qva_actorsPoolCreate(heap(), cache, timeline, &display);
            ASSERT_NE(nullptr, pool);
            pool->movieRect = {0, 0, 320, 240};
            context = qva_cacheCreateParseContext(heap(), cache, pool);
            // Attaching the script engine to the context lets the frame actions queue.
            script = qv_scriptCreateEngine(heap(), nullptr);
            context->script = script;
            rootFrame();
            // Every root clip is advanced and sent to frames in range and far out of range; the
            // only requirement is that the calls return and the parse mode is back at 0.
            for (Actor* clip = pool->rootFirst; clip != nullptr; clip = clip->next) {
                for (int k = 0; k < 4; ++k) {
                    advance(clip);
                }
                qv_resMovieClipGotoFrame(pool, clip, 1);
                qv_resMovieClipGotoFrame(pool, clip, 0xFFFFFFFFu);
                qv_resMovieClipCallFrame(pool, clip, 0);
                EXPECT_EQ(0, pool->parseMode);
            }
        }
    }
}

// A clip into which a MovieClipLoader loaded a movie is listed for onLoadInit once, at the end of
// the advance that ran its frame: a playing clip and one that stopped on its only frame alike.
TEST_F(PlaceTest, PendingLoadInitIsListedOnceAfterTheClipsAdvance)
{
    Movie m = spriteMovie();
    // Inserts a one-frame sprite after the first DefineSprite, and a placement of it at depth 2
    // before the final ShowFrame.
    m.tags.insert(m.tags.begin() + 3, defineSprite(kSprite + 1, {showFrame()}));
    m.tags.insert(m.tags.end() - 1, placeObject2(Place::character(kSprite + 1, 2)));
    load(m);
    ASSERT_EQ(1, rootFrame());
    Actor* playing = rootAt(1);
    Actor* single = rootAt(2);
    ASSERT_NE(nullptr, playing);
    ASSERT_NE(nullptr, single);
    // Walks the circular list from the sentinel's next node until it reaches the sentinel or null,
    // collecting the actors in list order.
    auto listed = [&]() {
        std::vector<Actor*> out;
        TypedList& l = script->loadInitClips;
        for (TypedListNode* n = l.sentinel != nullptr ? l.sentinel->next : nullptr; n != nullptr && n != l.sentinel;
             n = n->next) {
            out.push_back(static_cast<Actor*>(n->data));
        }
        return out;
    };
    // A clip with a single frame stops after its first advance.
    ASSERT_EQ(0, advance(single));  // its only frame: it stops there
    EXPECT_EQ(1, single->stopped);
    // The pending flags are set by hand on a playing clip and on a stopped clip.
    playing->loadInitPending = 1;
    single->loadInitPending = 1;
    ASSERT_EQ(0, advance(playing));
    ASSERT_EQ(0, advance(single));
    // Both clips are listed in the order they advanced, their own flags are cleared and the
    // script's flag is set.
    EXPECT_EQ((std::vector<Actor*>{playing, single}), listed());
    EXPECT_EQ(1, script->loadInitPending);
    EXPECT_EQ(0, playing->loadInitPending);
    EXPECT_EQ(0, single->loadInitPending);
    // A second round adds nothing, because the flags were cleared.
    ASSERT_EQ(0, advance(playing));
    ASSERT_EQ(0, advance(single));
    EXPECT_EQ(2u, listed().size());
}
