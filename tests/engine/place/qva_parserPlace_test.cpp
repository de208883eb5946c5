// Placement tags and clip-action blocks over a real actors pool.
#include <gtest/gtest.h>

#include <cstring>

#include "as_assembler.h"
#include "place_fixture.h"
#include "qva_parserPlace.h"

using namespace swftest;
using place::square;

namespace {

// Reads a 32-bit table field by memcpy, which works at any offset (unaligned included) and uses
// the host's byte order.
uint32_t get32(const uint8_t* table, uint32_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, table + offset, sizeof v);
    return v;
}

}  // namespace

TEST_F(PlaceTest, PlaceObjectReadsCxformOnlyWhenBytesRemain)
{
    Movie m;
    m.add(square(1));
    m.add(placeObject(1, 1, Matrix::translate(40, 0)));
    m.add(placeObject(1, 2, Matrix::identity(), Cxform::offset(16, 0, 0)));
    m.add(showFrame());
    load(m);
    ASSERT_EQ(1, rootFrame());
    Actor* plain = rootAt(1);
    Actor* tinted = rootAt(2);
    ASSERT_NE(nullptr, plain);
    ASSERT_NE(nullptr, tinted);
    // The low flag byte differs between the two actors only by 0x08, which is set only for the
    // placement whose tag has colour-transform bytes.
    EXPECT_EQ(0x06u, plain->flags & 0xFF);
    EXPECT_EQ(32, plain->matrix.tx);  // 40 twips in 1/16 pixel
    EXPECT_EQ(0x0Eu, tinted->flags & 0xFF);
    EXPECT_EQ(16, tinted->cxform.rAdd);
    // An offset-only colour transform keeps the multiplier at 256, which is 1.0 in 8.8 fixed
    // point.
    EXPECT_EQ(256, tinted->cxform.rMul);
}

TEST_F(PlaceTest, PlaceObject2FlagsIdentityCxformAndMoveOnly)
{
    Movie m;
    m.add(square(1));
    Place p = Place::character(1, 3);
    m.add(placeObject2(p));
    Place named = Place::character(1, 4);
    named.name = "box";
    named.cxform = Cxform::multiply(128, 256, 256);
    m.add(placeObject2(named));
    m.add(showFrame());
    Place move;
    move.move = true;
    move.depth = 3;
    m.add(placeObject2(move));  // move only: no matrix, no colour transform
    m.add(showFrame());
    load(m);
    ASSERT_EQ(1, rootFrame());
    Actor* a = rootAt(3);
    ASSERT_NE(nullptr, a);
    // The tag has no colour transform, yet the flags and rMul 256 show that an identity transform
    // was filled in.
    EXPECT_EQ(0x0Eu, a->flags & 0xFF);
    EXPECT_EQ(256, a->cxform.rMul);
    // 0x10000 is 1.0 in 16.16 fixed point.
    EXPECT_EQ(0x10000, a->matrix.a);
    Actor* n = rootAt(4);
    ASSERT_NE(nullptr, n);
    // The name is kept behind a cache handle, not in the actor.
    EXPECT_STREQ("box", static_cast<const char*>(qva_cacheHandleData(cache, n->nameHandle)));
    EXPECT_EQ(128, n->cxform.rMul);

    // The second frame holds only the move at depth 3.
    ASSERT_EQ(1, rootFrame());
    EXPECT_EQ(a, rootAt(3));
    // After the move-only tag, the actor's character flag is clear.
    EXPECT_EQ(0u, a->flags & QVA_ACTOR_HAS_CHARACTER);
    EXPECT_EQ(0x10000, a->matrix.a);   // the empty matrix became identity
    EXPECT_EQ(256, a->cxform.rMul);    // the move left the colour transform
}

TEST_F(PlaceTest, PlaceObject3ReadsPastClassNameAndStopsAtTagEnd)
{
    Movie m;
    m.add(square(1));
    Place p = Place::character(1, 1, Matrix::translate(20, 40));
    p.className = "Widget";
    m.add(placeObject3(p));
    // Filter list and blend mode end the tag: neither cache-as-bitmap nor clip actions are read,
    // although the clip-action flag is set.
    Bytes body = {0x86, 0x03, 2, 0, 1, 0};
    body.push_back(0x00);  // MATRIX with no fields
    body.push_back(0x00);  // filter count 0
    body.push_back(0x01);  // blend mode
    m.add(rawTag(tag::PlaceObject3, body));
    m.add(showFrame());
    load(m);
    ASSERT_EQ(1, rootFrame());
    Actor* a = rootAt(1);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, a->characterId);
    // translate(20, 40) in twips gives 16 and 32 in 1/16 pixel.
    EXPECT_EQ(16, a->matrix.tx);
    EXPECT_EQ(32, a->matrix.ty);
    Actor* b = rootAt(2);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, b->clipActions);
}

// CLIPACTIONS bytes as the writer makes them for a version.
Bytes clipActionBytes(const std::vector<ClipAction>& actions, int version)
{
    BitWriter w;
    writeClipActions(w, actions, version);
    return w.take();
}

class ClipActionTest : public PlaceTest, public ::testing::WithParamInterface<int> {};

TEST_P(ClipActionTest, TableLayoutAndEventWidth)
{
    int version = GetParam();
    Movie m;
    m.version = static_cast<uint8_t>(version);
    load(m);
    std::vector<ClipAction> actions = {
        {clipevent::Load, 0, {0x07, 0x00}},
        {clipevent::EnterFrame | clipevent::DragOut, 0, {0x06, 0x06, 0x00}},
        {clipevent::MouseDown, 0, {0x00}},
    };
    Bytes data = clipActionBytes(actions, version);
    ByteStream* s = qva_streamOpenMemory(heap(), data.data(), static_cast<uint32_t>(data.size()), 0);
    ASSERT_NE(nullptr, s);
    // With origin 1000, each offset stored in the table is 1000 plus the position of the action
    // bytes in the list.
    s->fileOrigin = 1000;
    // Returns a heap table that the caller frees with qv_knlFree.
    uint8_t* t = qva_parserReadClipActions(context, s);
    ASSERT_NE(nullptr, t);
    // Reading must stop exactly at the end of the list.
    EXPECT_EQ(static_cast<int32_t>(data.size()), qva_streamTell(s));
    EXPECT_EQ(3, t[0]);
    // Layout for three records: entries at 24, flags at 24 + 12 = 36, lengths at 48, and the
    // 8-byte entry pairs from 60.
    EXPECT_EQ(24u, get32(t, QVA_CLIP_BLOCK_ENTRIES_FIELD));
    EXPECT_EQ(36u, get32(t, QVA_CLIP_BLOCK_FLAGS_FIELD));
    EXPECT_EQ(48u, get32(t, QVA_CLIP_BLOCK_LENGTHS_FIELD));
    // Below version 6 event flags are 16 bits, so the high half is masked off.
    uint32_t mask = version < 6 ? 0xFFFFu : 0xFFFFFFFFu;
    uint32_t eventBytes = version < 6 ? 2 : 4;
    uint32_t position = 2 + eventBytes;  // reserved, AllEventFlags
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(60 + 8 * i, get32(t, 24 + 4 * i));
        EXPECT_EQ(actions[i].events & mask, get32(t, 36 + 4 * i));
        EXPECT_EQ(actions[i].actions.size(), get32(t, 48 + 4 * i));
        // Each record has its event flags and a 4-byte length before its actions. At version 6,
        // record 0 gives 2 + 4 + 8 = 14, so the stored offset is 1014.
        position += eventBytes + 4;
        EXPECT_EQ(1000 + position, get32(t, 60 + 8 * i));
        EXPECT_EQ(0u, get32(t, 64 + 8 * i));
        position += static_cast<uint32_t>(actions[i].actions.size());
    }
    // The union field is the OR of all the records' events.
    EXPECT_EQ((clipevent::Load | clipevent::EnterFrame | clipevent::DragOut | clipevent::MouseDown) & mask,
              get32(t, QVA_CLIP_BLOCK_UNION_FIELD));
    qv_knlFree(heap(), t);
    qva_streamClose(s);
}

// Version 5 writes 2-byte event flags and version 6 writes 4-byte ones.
INSTANTIATE_TEST_SUITE_P(Versions, ClipActionTest, ::testing::Values(5, 6));

TEST_F(PlaceTest, LongClipActionListsKeepAnUnsignedCountAndStayInsideTheData)
{
    Movie m;
    m.version = 6;
    load(m);
    // 200 records fit the one-byte count; 300 keep their first 255.
    for (uint32_t count : {200u, 300u}) {
        SCOPED_TRACE(count);
        std::vector<ClipAction> actions(count, ClipAction{clipevent::Load, 0, {0x00}});
        Bytes data = clipActionBytes(actions, 6);
        ByteStream* s = qva_streamOpenMemory(heap(), data.data(), static_cast<uint32_t>(data.size()), 0);
        uint8_t* t = qva_parserReadClipActions(context, s);
        ASSERT_NE(nullptr, t);
        // The count is kept in a single byte, so no more than 255 records are kept.
        uint32_t kept = count > 255 ? 255 : count;
        EXPECT_EQ(kept, t[0]);
        // With k records the lengths start at 24 + 8k and the pairs at 24 + 12k; for 255 records
        // that is 2064 and 3084.
        EXPECT_EQ(24 + 8 * kept, get32(t, QVA_CLIP_BLOCK_LENGTHS_FIELD));
        EXPECT_EQ(24 + 12 * kept, get32(t, 24 + 4 * 0));
        qv_knlFree(heap(), t);
        qva_streamClose(s);
    }
    // A record whose length runs past the data ends the list.
    Bytes data = clipActionBytes({ClipAction{clipevent::Load, 0, {0x00}}, ClipAction{clipevent::Unload, 0, {0x00}}}, 6);
    // The second record's length field starts at 2 + 4 + 4 + 4 + 1 + 4 = 19; bytes 19 and 22 make
    // it far larger than the data.
    data[2 + 4 + 4 + 4 + 1 + 4] = 0xFF;  // second record's length
    data[2 + 4 + 4 + 4 + 1 + 4 + 3] = 0x7F;
    ByteStream* s = qva_streamOpenMemory(heap(), data.data(), static_cast<uint32_t>(data.size()), 0);
    uint8_t* t = qva_parserReadClipActions(context, s);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, t[0]);
    qv_knlFree(heap(), t);
    qva_streamClose(s);
}

TEST_F(PlaceTest, TruncatedPlacementsFailWithoutLeaks)
{
    Movie m;
    m.add(square(1));
    Place p = Place::character(1, 1, Matrix::scale(2, 2, 100, 100));
    p.name = "clip";
    p.ratio = 3;
    p.clipActions = {ClipAction{clipevent::Load, 0, {0x07, 0x00}}};
    // Each prefix of this full body is fed to the parser as a PlaceObject2 tag of its own.
    Tag full = placeObject2(p);
    load(m);
    ASSERT_EQ(0, rootFrame());
    // Every prefix of the body: the tag is refused or placed, never read past its end.
    for (size_t n = 1; n < full.body.size(); ++n) {
        SCOPED_TRACE(n);
        Bytes body(full.body.begin(), full.body.begin() + static_cast<std::ptrdiff_t>(n));
        Bytes tagBytes = encodeTag(rawTag(tag::PlaceObject2, body));
        ByteStream* s = qva_streamOpenMemory(heap(), tagBytes.data(), static_cast<uint32_t>(tagBytes.size()), 0);
        ASSERT_NE(nullptr, s);
        int32_t r = qva_parserParseTag(context, s);
        // A prefix may be parsed (the tag code comes back) or refused (a negative result), but
        // nothing else is accepted.
        EXPECT_TRUE(r == tag::PlaceObject2 || r < 0) << r;
        qva_streamClose(s);
    }
}

// Only sprites run clip actions, yet a damaged movie can give a shape a table: the actor owns it
// whichever way it leaves the display list (the fixture checks for leaks).
TEST_F(PlaceTest, ShapesGivenClipActionsFreeThemWhenRemovedOrDestroyed)
{
    Movie m;
    m.add(square(1));
    for (uint16_t depth : {1, 2}) {
        Place p = Place::character(1, depth);
        p.clipActions = {ClipAction{clipevent::Load, 0, {0x07, 0x00}}};
        m.add(placeObject2(p));
    }
    m.add(showFrame());
    m.add(removeObject2(1));
    m.add(showFrame());
    load(m);
    ASSERT_EQ(1, rootFrame());
    ASSERT_NE(nullptr, rootAt(1));
    // The shape at depth 1 kept the clip-action table it was given.
    EXPECT_NE(nullptr, rootAt(1)->clipActions);
    ASSERT_EQ(1, rootFrame());
    EXPECT_EQ(nullptr, rootAt(1));
    // The removed actor is freed first, then the rest of the tree; the fixture checks that nothing
    // leaks.
    qva_actorsPoolFreeRemoved(pool);
    qva_actorsPoolDestroyTree(pool, pool->rootFirst);
    EXPECT_EQ(nullptr, pool->rootFirst);
}

TEST_F(PlaceTest, NestedTimelinePlacementsStopAtTheBoundAndDropTheRefusedTag)
{
    // Sprite k places sprite k + 1 on its first frame, the last one places its own id; every
    // placement carries a name and clip actions, which a refused one must free.
    Assembler trace;
    trace.push("x").op(Action::Trace);
    const ClipAction onLoad{clipevent::Load, 0, trace.finish()};
    // Two chain lengths, one sprite apart; both must end at QVA_MAX_PLACE_NESTING.
    for (uint16_t length : {uint16_t{64}, uint16_t{65}}) {
        SCOPED_TRACE(length);
        Movie m;
        m.version = 8;
        const uint16_t first = 10;
        const uint16_t last = static_cast<uint16_t>(first + length - 1);
        // Defined from last down to first; the last sprite places its own id, so the chain never
        // ends by itself.
        for (uint16_t id = last; id >= first; --id) {
            Place p = Place::character(id < last ? static_cast<uint16_t>(id + 1) : last, 1);
            p.name = "c";
            p.clipActions = {onLoad};
            m.add(defineSprite(id, {placeObject2(p, 8), showFrame()}));
        }
        m.add(placeObject2(Place::character(first, 1), 8));
        m.add(showFrame());
        load(m);
        ASSERT_EQ(1, rootFrame());
        uint32_t depth = 0;
        // Counts the levels by following each actor's first child.
        for (Actor* c = rootAt(1); c != nullptr; c = c->firstChild) {
            ++depth;
        }
        EXPECT_EQ(QVA_MAX_PLACE_NESTING, depth);
        // The nesting counter returns to 0 after the frame, whether or not a placement was
        // refused.
        EXPECT_EQ(0u, pool->placeNesting);
        unload();
    }
}
