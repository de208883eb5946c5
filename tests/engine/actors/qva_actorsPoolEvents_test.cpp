// Clip events: the (mask, kind) entries of every event type, clip-action blocks matched by
// their flags (key press by key code), the load order of handlers, the root's load event and
// the completion of actors placed while frames were replayed.
#include "actors_fixture.h"

#include <array>
#include <cstring>

namespace {

// Checks how the actors pool turns player events into queued script work. It covers the event
// class and the (mask, kind) pairs each event type maps to, and which clip-action records an event
// picks and with which queue mode. It also checks the order of constructor, block and onLoad on a
// load, and the deferred first frame of actors placed while parseMode is 1. Each test compares two
// views: the wrappers' log, which is in call order, and queued(), which is sorted, so the two can
// list the same work in different orders.
struct KindsCase {
    uint32_t type;
    // masks and kinds are parallel arrays: entry i pairs masks[i] with kinds[i]. Both are compared
    // against the first count entries the fill produced.
    std::vector<uint32_t> masks;
    std::vector<int32_t> kinds;
    // Whether filling this type prints the pool's assertion message to stdout.
    bool asserts;
};

// Types 10 and 11 yield no entries and no assertion, while 12 and 40 yield none and assert. Type 7
// is the only one with several pairs, four of them.
const KindsCase kKinds[] = {
    {1, {0x10}, {8}, false},
    {2, {0x20}, {10}, false},
    {3, {0x8}, {9}, false},
    {4, {0x8}, {9}, false},
    {5, {0x40}, {4}, false},
    {6, {0x80}, {5}, false},
    {7, {0x200, 0x40000, 0, 0x1}, {-1, -1, -2, 7}, false},
    {8, {0x2}, {3}, false},
    {9, {0x4}, {17}, false},
    {13, {0x100}, {0}, false},
    {10, {}, {}, false},
    {11, {}, {}, false},
    {12, {}, {}, true},
    {40, {}, {}, true},
};

// Builds clip-action blocks in memory and places sprites of definition 2 at depth 1 that carry
// them.
class EventsTest : public ActorsTest {
protected:
    // A clip-action block of records {flags, position, length} in the layout the parser makes.
    uint8_t* block(const std::vector<std::array<uint32_t, 3>>& records)
    {
        // Layout: head, then n entry offsets, n flags, n lengths, then n data entries. For two
        // records with head size H, flags start at H + 8, lengths at H + 16 and data at H + 24.
        uint32_t n = static_cast<uint32_t>(records.size());
        uint32_t entriesAt = QVA_CLIP_BLOCK_HEAD_SIZE;
        uint32_t flagsAt = entriesAt + 4 * n;
        uint32_t lengthsAt = flagsAt + 4 * n;
        uint32_t dataAt = lengthsAt + 4 * n;
        uint32_t size = dataAt + QVA_CLIP_BLOCK_ENTRY_SIZE * n;
        // The block lives on the engine heap, so the leak check in TearDown counts it unless
        // something releases it.
        auto* b = static_cast<uint8_t*>(qv_knlMalloc(heap(), size));
        std::memset(b, 0, size);
        // Only the low byte of n is stored as the record count.
        b[0] = static_cast<uint8_t>(n);
        auto put = [&](uint32_t at, uint32_t v) { std::memcpy(b + at, &v, 4); };
        put(QVA_CLIP_BLOCK_ENTRIES_FIELD, entriesAt);
        put(QVA_CLIP_BLOCK_FLAGS_FIELD, flagsAt);
        put(QVA_CLIP_BLOCK_LENGTHS_FIELD, lengthsAt);
        for (uint32_t i = 0; i < n; ++i) {
            put(entriesAt + 4 * i, dataAt + QVA_CLIP_BLOCK_ENTRY_SIZE * i);
            put(flagsAt + 4 * i, records[i][0]);
            put(lengthsAt + 4 * i, records[i][2]);
            // Each data entry begins with the record's action position. The flags and length of
            // the same record sit at the same index in their own tables.
            put(dataAt + QVA_CLIP_BLOCK_ENTRY_SIZE * i, records[i][1]);
        }
        return b;
    }
    Actor* spriteWith(uint8_t* actions)
    {
        define(2, QVA_CHAR_SPRITE);
        ActorImage i = image(2, 1, QVA_ACTOR_HAS_CHARACTER | QVA_ACTOR_MATRIX | QVA_ACTOR_CLIP_ACTIONS);
        i.clipActions = actions;
        pool->parseMode = 1;   // no first frame: only the events under test are queued
        Actor* a = qva_actorsPoolPlaceActor(pool, &i, QVA_PLACE_TIMELINE);
        pool->parseMode = 0;
        // Whatever the placement itself logged is dropped, so each test's log starts with the call
        // under test.
        actors_fake().log.clear();
        return a;
    }
};

// Each type is run on a zeroed context through the class lookup and the fill. stdout is captured
// because the assertion can only be detected from its printed message.
TEST_F(EventsTest, KindsOfEveryEventType)
{
    for (const KindsCase& k : kKinds) {
        PlayerEvent e;
        std::memset(&e, 0, sizeof e);
        e.kind = k.type;
        ClipEventContext c;
        std::memset(&c, 0, sizeof c);
        c.event = &e;
        c.eventClass = qva_actorsPoolEventClass(k.type);
        testing::internal::CaptureStdout();
        qva_actorsPoolFillEventKinds(&c);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(k.asserts, out.find("QV_ASSERT(intModuleSrc/qva_actorsPool,6162)") != std::string::npos)
            << "type " << k.type;
        // Only the first count slots are compared, so unused slots beyond count do not matter.
        EXPECT_EQ(k.masks, std::vector<uint32_t>(c.masks, c.masks + c.count)) << "type " << k.type;
        EXPECT_EQ(k.kinds, std::vector<int32_t>(c.kinds, c.kinds + c.count)) << "type " << k.type;
    }
    EXPECT_EQ(1u, qva_actorsPoolEventClass(7));
    EXPECT_EQ(2u, qva_actorsPoolEventClass(3));
    EXPECT_EQ(8u, qva_actorsPoolEventClass(9));
    EXPECT_EQ(4u, qva_actorsPoolEventClass(13));
}

TEST_F(EventsTest, LoadQueuesTheBlockAndTheConstructorBeforeOnLoad)
{
    Actor* a = spriteWith(block({{QVA_CLIP_LOAD, 4, 3}, {QVA_CLIP_ENTER_FRAME, 8, 2}}));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(0u, a->flags & QVA_ACTOR_FIRST_FRAME);
    PlayerEvent e;
    std::memset(&e, 0, sizeof e);
    e.kind = QVA_EVENT_LOAD;
    // runMethods is 1, so the constructor and onLoad handlers are queued around the one matching
    // block. The enter-frame record does not match a load. In the log the constructor (-2) comes
    // first, while queued() sorts the block ahead of it.
    EXPECT_EQ(1, qva_actorsPoolSendClipEvent(a, pool, &e, 1));
    EXPECT_EQ((std::vector<std::string>{"event -2 clip", "block 4 3 mode 1 unload 0", "event 7 clip"}),
              actors_fake().log);
    EXPECT_EQ((std::vector<std::string>{"block 4 3 unload 0", "event -2", "event 7"}), queued());
    EXPECT_EQ(0u, a->flags & QVA_ACTOR_FIRST_FRAME) << "the load delivers the first frame";
}

TEST_F(EventsTest, InitializeAndConstructBlocksUseTheirQueueModes)
{
    Actor* a = spriteWith(block({{QVA_CLIP_CONSTRUCT, 20, 1}, {QVA_CLIP_INITIALIZE, 10, 1}}));
    PlayerEvent e;
    std::memset(&e, 0, sizeof e);
    e.kind = QVA_EVENT_LOAD;
    // With runMethods 0, no handlers are queued. The initialize block goes with mode 3 and the
    // construct block with mode 5, and initialize is queued first even though it is the second
    // record.
    EXPECT_EQ(2, qva_actorsPoolSendClipEvent(a, pool, &e, 0));
    EXPECT_EQ((std::vector<std::string>{"block 10 1 mode 3 unload 0", "block 20 1 mode 5 unload 0"}),
              actors_fake().log) << "no handler methods without runMethods";
    EXPECT_EQ((std::vector<std::string>{"block 10 1 unload 0", "block 20 1 unload 0"}), queued());
}

TEST_F(EventsTest, UnloadBlocksAreMarkedToRunWhenTheClipIsGone)
{
    Actor* a = spriteWith(block({{QVA_CLIP_UNLOAD, 30, 2}}));
    PlayerEvent e;
    std::memset(&e, 0, sizeof e);
    e.kind = QVA_EVENT_UNLOAD;
    // The unload block is queued with unload 1, which queued() shows through runWhenClipGone. The
    // handler of kind 17 follows it.
    EXPECT_EQ(1, qva_actorsPoolSendClipEvent(a, pool, &e, 1));
    EXPECT_EQ((std::vector<std::string>{"block 30 2 mode 1 unload 1", "event 17 clip"}), actors_fake().log);
    EXPECT_EQ((std::vector<std::string>{"block 30 2 unload 1", "event 17"}), queued());
}

TEST_F(EventsTest, KeyPressRecordReactsOnlyToItsKeyCode)
{
    movie[10] = 0x41;   // the record's key code, first byte at its action position
    Actor* a = spriteWith(block({{QVA_CLIP_KEY_DOWN | QVA_CLIP_KEY_PRESS, 10, 4}}));
    PlayerEvent e;
    std::memset(&e, 0, sizeof e);
    e.kind = QVA_EVENT_KEY_DOWN;
    // 0x142 does not match the record's key, so nothing is queued and the result is 0. With 0x141
    // the record matches.
    e.value = 0x142;
    EXPECT_EQ(0, qva_actorsPoolSendClipEvent(a, pool, &e, 0));
    e.value = 0x141;
    EXPECT_EQ(1, qva_actorsPoolSendClipEvent(a, pool, &e, 0));
    // A key-press block starts one byte later and is one byte shorter, skipping its key code:
    // position 10 with length 4 is queued as 11 with length 3.
    EXPECT_EQ((std::vector<std::string>{"block 11 3 mode 1 unload 0"}), actors_fake().log);
    EXPECT_EQ((std::vector<std::string>{"block 11 3 unload 0"}), queued());
}

TEST_F(EventsTest, FailedHandlerQueueReportsFailure)
{
    // With no action block, only handler events are queued, so call index 1 is the onLoad that
    // follows the constructor.
    Actor* a = spriteWith(nullptr);
    actors_fake().failQueueEventAt = 1;   // the onLoad after the constructor
    PlayerEvent e;
    std::memset(&e, 0, sizeof e);
    e.kind = QVA_EVENT_LOAD;
    int32_t r = qva_actorsPoolSendClipEvent(a, pool, &e, 1);
    EXPECT_EQ(-1, r);
    // -1 has every bit set, so the 0x80 test applied to the root dispatch result below also
    // detects this failure.
    EXPECT_NE(0, r & 0x80);
}

TEST_F(EventsTest, RootLoadQueuesConstructorOnLoadAndOnDataInOrder)
{
    ASSERT_NE(0u, pool->rootFlags & QVA_ACTOR_FIRST_FRAME);
    uint32_t load = QVA_EVENT_LOAD;
    // For the root, success is 0, unlike the clip sender's non-negative counts above. Kind 0
    // follows onLoad in the log but sorts first in queued().
    EXPECT_EQ(0, qva_actorsPoolDispatchClipEvent(pool, &load));
    EXPECT_EQ((std::vector<std::string>{"event -2 root", "event 7 root", "event 0 root"}), actors_fake().log);
    EXPECT_EQ((std::vector<std::string>{"event -2", "event 0", "event 7"}), queued());
    EXPECT_EQ(0u, pool->rootFlags & QVA_ACTOR_FIRST_FRAME);
    actors_fake().log.clear();
    // Failing the very next queue call makes the enter-frame dispatch report failure through bit
    // 0x80 of its result.
    actors_fake().failQueueEventAt = actors_fake().queueEventCalls;
    uint32_t enter = QVA_EVENT_ENTER_FRAME;
    EXPECT_NE(0, qva_actorsPoolDispatchClipEvent(pool, &enter) & 0x80);
}

// The root's sender works on the caller's own record (the input dispatch hands it the event it
// got): the type it borrows for the data kind is given back.
TEST_F(EventsTest, RootEventLeavesTheCallersRecordAsItWas)
{
    PlayerEvent e;
    std::memset(&e, 0, sizeof e);
    e.kind = QVA_EVENT_LOAD;
    EXPECT_EQ(0, qva_actorsPoolSendRootEvent(pool, &e));
    EXPECT_EQ(QVA_EVENT_LOAD, e.kind);
    // These are the same three calls, in the same order, as dispatching a load to the root.
    EXPECT_EQ((std::vector<std::string>{"event -2 root", "event 7 root", "event 0 root"}), actors_fake().log);
}

TEST_F(EventsTest, ButtonPlacedDuringReplayShowsItsUpStateWhenCompleted)
{
    define(1, QVA_CHAR_SHAPE);
    // The definition holds a count at QVA_BUTTON_COUNT_FIELD and records from
    // QVA_BUTTON_RECORDS_FIELD onward, so its size covers exactly two records.
    uint8_t* def = define(10, QVA_CHAR_BUTTON, QVA_BUTTON_RECORDS_FIELD + 2 * sizeof(ButtonRecord));
    uint16_t count = 2;
    std::memcpy(def + QVA_BUTTON_COUNT_FIELD, &count, sizeof count);
    ButtonRecord records[2];
    std::memset(records, 0, sizeof records);
    for (int i = 0; i < 2; ++i) {
        records[i].depth = static_cast<uint16_t>(i + 1);
        records[i].characterId = 1;
        basic_types_matrixIdentity(&records[i].matrix);
        basic_types_cxformIdentity(&records[i].cxform);
    }
    records[0].stateFlags = 0x01;   // up
    records[1].stateFlags = 0x04;   // down
    std::memcpy(def + QVA_BUTTON_RECORDS_FIELD, records, sizeof records);
    // Placed with parseMode 1, the button keeps its first-frame flag and gets no children until
    // qva_actorsPoolActivateNew completes it.
    pool->parseMode = 1;
    Actor* button = place(10, 1);
    pool->parseMode = 0;
    ASSERT_NE(nullptr, button);
    EXPECT_NE(0u, button->flags & QVA_ACTOR_FIRST_FRAME);
    EXPECT_EQ(nullptr, button->firstChild);
    // The state is set to down before completion, yet completion still builds the up record's
    // child at depth 1.
    button->buttonState = QVA_BUTTON_DOWN;
    EXPECT_EQ(0, qva_actorsPoolActivateNew(pool, nullptr));
    EXPECT_EQ(std::vector<int32_t>{1}, depths(button));
    EXPECT_EQ(0u, button->flags & QVA_ACTOR_FIRST_FRAME);
    // Placed in normal play, a button shows the children of its state at once.
    Actor* direct = place(10, 2);
    EXPECT_EQ(std::vector<int32_t>{1}, depths(direct));
}

TEST_F(EventsTest, SpritePlacedDuringReplayRunsItsFirstFrameWhenCompleted)
{
    define(2, QVA_CHAR_SPRITE);
    pool->parseMode = 1;
    Actor* sprite = place(2, 1);
    pool->parseMode = 0;
    actors_fake().log.clear();
    // Completion steps the sprite once, and that step delivers the load handlers. The first-frame
    // flag is cleared, so a second call finds nothing to complete.
    EXPECT_EQ(0, qva_actorsPoolActivateNew(pool, nullptr));
    // The first step delivers the clip's load: constructor, then onLoad.
    EXPECT_EQ((std::vector<std::string>{"advance 1", "event -2 clip", "event 7 clip"}), actors_fake().log);
    EXPECT_EQ(0u, sprite->flags & QVA_ACTOR_FIRST_FRAME);
    actors_fake().log.clear();
    qva_actorsPoolActivateNew(pool, nullptr);
    EXPECT_TRUE(actors_fake().log.empty()) << "completed once";
}

}  // namespace
