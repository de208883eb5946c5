// Engine instance, player component, frame step and input queue, over the test host with the
// recording fakes of the subsystems not built yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_log.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qvwi_engine.h"
#include "swf_ActiveComponent.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"
#include "typed_list.h"

namespace {

// Size of each instance's heap, for the fixture and for the probe in stageIsFake alike: 0xA00000
// is 10 × 1,048,576 = 10,485,760 bytes. The small-block counts checked at creation hold for this
// size only.
constexpr uint32_t kTenMegabytes = 0xA00000;

// Two ShowFrame tags after a background colour make a two-frame movie at 12 frames per second,
// which the frame-interval rule turns into the 83 ms several tests expect. The options go
// unchanged to buildMovie; the compressed-movie test uses them to ask for a packed body and a
// forged length.
swftest::Bytes twoFrameMovie(const swftest::MovieOptions& opt = {})
{
    swftest::Movie m;
    m.frameRate = 12.0;
    m.add(swftest::setBackgroundColor({0, 0, 255, 255}));
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    return swftest::buildMovie(m, opt);
}

swftest::Tag squareShape()
{
    // The 200-unit rectangle fills the 10-pixel bounds at 20 units per pixel, the same scale the
    // placements use when they multiply pixel offsets by 20. It is defined as character 1, the id
    // every placement refers to.
    swftest::Shape s;
    s.fills.push_back(swftest::FillStyle::solid({255, 0, 0, 255}));
    s.rectangle(0, 0, 200, 200, 1);
    return swftest::defineShape(1, swftest::pixelRect(0, 0, 10, 10), s, 1);
}

// Five 10-pixel squares apart from each other in frame 1, all removed in frame 2, then a frame
// without changes.
swftest::Bytes fiveSquaresMovie()
{
    swftest::Movie m;
    m.frameRate = 12.0;
    m.add(swftest::setBackgroundColor({0, 0, 255, 255}));
    m.add(squareShape());
    // Offsets in pixels. Squares 10 pixels wide at 40-pixel steps never touch, so the removal
    // yields five separate rectangles, and the square at (100, 100) puts the union's far corner at
    // 110.
    const int32_t at[5][2] = {{0, 0}, {40, 0}, {80, 0}, {0, 40}, {100, 100}};
    for (uint16_t i = 0; i < 5; ++i) {
        // Depth i + 1 gives each copy its own depth 1..5, the depths frame 2 removes.
        m.add(swftest::placeObject2(swftest::Place::character(
            1, static_cast<uint16_t>(i + 1), swftest::Matrix::translate(at[i][0] * 20, at[i][1] * 20))));
    }
    m.add(swftest::showFrame());
    for (uint16_t i = 0; i < 5; ++i) {
        m.add(swftest::removeObject2(static_cast<uint16_t>(i + 1)));
    }
    m.add(swftest::showFrame());
    // The empty third frame is the step that must hand the host no update.
    m.add(swftest::showFrame());
    return swftest::buildMovie(m);
}

// A square that moves in every frame (and back again when the movie loops).
swftest::Bytes changingMovie()
{
    swftest::Movie m;
    m.frameRate = 12.0;
    m.add(swftest::setBackgroundColor({0, 0, 255, 255}));
    m.add(squareShape());
    // Placed at depth 1 with no matrix in frame 1. Each later frame moves it 400 units (20 pixels)
    // further, so no two consecutive frames look alike and every step has something to redraw.
    m.add(swftest::placeObject2(swftest::Place::character(1, 1)));
    m.add(swftest::showFrame());
    for (int32_t step = 1; step <= 3; ++step) {
        m.add(swftest::placeObject2(swftest::Place::moveTo(1, swftest::Matrix::translate(step * 400, 0))));
        m.add(swftest::showFrame());
    }
    return swftest::buildMovie(m);
}

// The fakes record only the stages they still stand in for; as real modules land their
// entries vanish from the log. The log must keep the expected relative order.
bool inOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    // Checks that actual is a subsequence of expected. The cursor walks expected forward to each
    // logged call and then passes it, so entries of expected may be skipped, but every logged call
    // must appear after the previous match. Each expected entry matches once, so listing
    // "freeTimerList" twice admits two such calls. Example: {a, c} against {a, b, c} holds; {c, a}
    // fails because the cursor is already past a when a comes. An empty log always passes.
    size_t at = 0;
    for (const std::string& call : actual) {
        while (at < expected.size() && expected[at] != call) {
            ++at;
        }
        if (at == expected.size()) {
            return false;
        }
        ++at;
    }
    return true;
}

// Each test gets a fresh fake log, test host and heap. A test that destroys its own instance sets
// handle to nullptr so TearDown does not destroy it a second time.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        host = testhost_create();
        heap = std::malloc(kTenMegabytes);
    }
    void TearDown() override
    {
        // The instance is destroyed before its heap is freed, because it was created over that
        // heap.
        if (handle != nullptr) {
            qvwi_destroy(handle);
        }
        std::free(heap);
        // The host's player record is dropped before the host itself, the same order stageIsFake
        // uses.
        testhost_playerForget(host);
        testhost_destroy(host);
        fake_reset();
    }
    EngineHandle* create(const swftest::Bytes& bytes, uint32_t heapSize = kTenMegabytes)
    {
        // The bytes are kept in the fixture so they outlive the instance, which reads a plain
        // movie straight from them. Calling create again replaces handle without destroying the
        // old instance, so tests destroy the previous one first.
        movie = bytes;
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, heapSize);
        return handle;
    }
    // The host's record of what the player reported (errors, updates, timer arms and cancels,
    // volumes, pans, the sound log), plus the settings tests change: clock, update cost, results
    // and the temp directory.
    TestPlayerHost& ph() { return testhost_player(host); }

    TestHost* host = nullptr;
    void* heap = nullptr;
    swftest::Bytes movie;
    EngineHandle* handle = nullptr;
};

// Whether a stage still runs through its fake: one frame step on a separate instance.
bool stageIsFake(const char* stage)
{
    // Uses its own host and heap so the fixture's instance and its host record stay untouched.
    TestHost* probeHost = testhost_create();
    void* probeHeap = std::malloc(kTenMegabytes);
    swftest::Bytes bytes = twoFrameMovie();
    EngineHandle* probe = qvwi_createFromMemory(probeHost, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                probeHeap, kTenMegabytes);
    // The log is reset after creation so only initialisation and the first step are counted. The
    // reset at the end also wipes the caller's fake state, so callers set their fakes only after
    // this returns.
    fake_reset();
    bool found = false;
    // qvwi_intialize reports success with 1. The first frame step runs inside qvwi_start.
    if (probe != nullptr && qvwi_intialize(probe, "", "") == 1) {
        qvwi_start(probe, 0, 0, 0, 0);
        found = fake_count(stage) != 0;
    }
    if (probe != nullptr) {
        qvwi_destroy(probe);
    }
    std::free(probeHeap);
    testhost_playerForget(probeHost);
    testhost_destroy(probeHost);
    fake_reset();
    return found;
}

TEST_F(PlayerTest, CreationSizesTheSmallBlockClassesFromTheHeap)
{
    // 1319 bytes are too few to create an instance, so nullptr comes back and handle stays null
    // until the next create.
    EXPECT_EQ(nullptr, create(twoFrameMovie(), 1319));
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    const SmallBlockHeap* small = handle->context->smallBlocks;
    // These three counts follow from the 10 MB heap; a different heap size gives different counts.
    EXPECT_EQ(23831u, small->blockCount[0]);
    EXPECT_EQ(39718u, small->blockCount[1]);
    EXPECT_EQ(7943u, small->blockCount[2]);
    // A new instance starts with volume 100 and looping on.
    EXPECT_EQ(100, handle->context->volume);
    EXPECT_EQ(1u, handle->player->loop);
}

TEST_F(PlayerTest, BytesThatAreNotSwfGiveNoInstance)
{
    // None of these starts with a recognised signature, and the two-byte buffer is too short to
    // hold a header.
    EXPECT_EQ(nullptr, create({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}));
    EXPECT_EQ(nullptr, create({'x', 'y', 'z', 'w', 1, 2, 3, 4, 5}));
    EXPECT_EQ(nullptr, create({'F', 'W'}));
}

TEST_F(PlayerTest, InitialiseWithNullTextsKeepsEmptyTextsAndStarts)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    // Null texts are stored as empty strings rather than as null. Success also marks the instance
    // started and takes its frame interval and frame count from the header.
    ASSERT_EQ(1, qvwi_intialize(handle, nullptr, nullptr));
    EXPECT_STREQ("", handle->initText1);
    EXPECT_STREQ("", handle->initText2);
    EXPECT_EQ(1u, handle->started);
    EXPECT_EQ(83u, handle->frameInterval);
    EXPECT_EQ(2u, handle->frameCount);
    EXPECT_EQ(SWF_STATE_PLAYING, handle->player->playState);
}

TEST_F(PlayerTest, FailingFrameReportGivesOneCodedMessageAndStillDestroys)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    // Making the host's frame-information call fail makes initialisation fail, with code -70 and a
    // fixed message text compared byte for byte.
    ph().frameInfoResult = 0;
    EXPECT_EQ(0, qvwi_intialize(handle, "a", "b"));
    ASSERT_EQ(1u, ph().errors.size());
    EXPECT_EQ(-70, ph().errors[0].first);
    EXPECT_EQ(std::string("qvwa_disGetFrameInfo\xb9\xdd\xc8\xaf\xb0\xaa \xbb\xec\xc6\xec\xba\xb8\xbd\xca\xbd\xc3\xbf\xc0."),
              ph().errors[0].second);
    // A failed initialisation leaves the texts unset.
    EXPECT_EQ(nullptr, handle->initText1);
    // A start after the failed initialisation steps nothing.
    EXPECT_EQ(1, qvwi_start(handle, 0, 0, 320, 240));
    EXPECT_TRUE(ph().updates.empty());
    EXPECT_TRUE(ph().timerArms.empty());
    qvwi_destroy(handle);
    handle = nullptr;
    // Destruction notifies the host exactly once, even after the failed start.
    EXPECT_EQ(1u, ph().destroyNotices);
}

TEST_F(PlayerTest, DestroyStopsThenTearsDownInOrder)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    // Clearing the log leaves only destruction's calls to check.
    fake_state().calls.clear();
    qvwi_destroy(handle);
    handle = nullptr;
    const std::vector<std::string> expected = {"flushSharedObjects", "freeRegisteredClasses", "scriptDestroy",
                                               "freeTimerList",      "freeTimerList",         "poolDestroy",
                                               "httpCloseAllSockets", "httpFreeAllRequests"};
    EXPECT_TRUE(inOrder(fake_state().calls, expected)) << ::testing::PrintToString(fake_state().calls);
    // At least two timer cancels go with the two timer lists that are freed.
    EXPECT_GE(ph().timerCancels, 2u);
    EXPECT_EQ(1u, ph().destroyNotices);
}

// The rate is 8.8 fixed point, fraction byte then integer byte, and the interval is 1000 ms
// divided by it, truncated: 12.0 gives 83, 0x07 + 0x80/256 = 7.5 gives 133, 1.0 gives 1000, and
// 0xFF.FF ≈ 255.996 gives 3 (1000 / 255.996 ≈ 3.9). A zero rate gives 1 ms.
TEST_F(PlayerTest, FrameIntervalTable)
{
    struct Case {
        uint8_t fraction, integer;
        uint32_t interval;
    };
    const Case cases[] = {{0x00, 0x0C, 83}, {0x80, 0x07, 133}, {0, 0, 1}, {0, 1, 1000}, {0xFF, 0xFF, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.interval, swf_FrameInterval(c.fraction, c.integer)) << int(c.fraction) << " " << int(c.integer);
    }
}

TEST_F(PlayerTest, CompressedMoviesInflateOrFailCleanly)
{
    swftest::Bytes plain = twoFrameMovie();
    // The same movie with its body compressed. With nullopt the header's length is not forged.
    swftest::Bytes packed = twoFrameMovie({true, std::nullopt});
    // The root slot records the movie's size (the buffer's length) apart from the bytes its
    // streams may read (what inflated).
    auto rootSlot = [this]() -> const MovieSlot& { return handle->player->cache->slots[0]; };
    ASSERT_NE(nullptr, create(packed));
    EXPECT_EQ(1u, handle->player->inflated);
    // After inflation the player holds the body that follows the 8-byte header, so its length is
    // the plain movie's size minus 8.
    EXPECT_EQ(plain.size() - 8, handle->player->inflatedLength);
    EXPECT_EQ(1u, rootSlot().inflated);
    EXPECT_EQ(plain.size(), rootSlot().fileLength);
    EXPECT_EQ(plain.size() - 8, rootSlot().dataLength);
    qvwi_destroy(handle);
    handle = nullptr;

    // A header that claims too little: the buffer grows until the body fits.
    ASSERT_NE(nullptr, create(twoFrameMovie({true, 12u})));
    EXPECT_EQ(plain.size() - 8, handle->player->inflatedLength);
    EXPECT_EQ(24u, rootSlot().fileLength);  // 12 doubled once holds the 23-byte body
    EXPECT_EQ(plain.size() - 8, rootSlot().dataLength);
    qvwi_destroy(handle);
    handle = nullptr;

    // A forged huge length is bounded by the heap; the stream keeps the length produced.
    ASSERT_NE(nullptr, create(twoFrameMovie({true, 0xFFFFFFF0u})));
    EXPECT_EQ(plain.size() - 8, handle->player->inflatedLength);
    EXPECT_EQ(plain.size() - 8, rootSlot().dataLength);
    qvwi_destroy(handle);
    handle = nullptr;

    // A plain movie is read straight from its bytes.
    ASSERT_NE(nullptr, create(plain));
    EXPECT_EQ(0u, rootSlot().inflated);
    qvwi_destroy(handle);
    handle = nullptr;

    // Zero length, a cut stream and a corrupt one fail.
    EXPECT_EQ(nullptr, create(twoFrameMovie({true, 0u})));
    // Dropping the last six bytes leaves the compressed stream unfinished.
    swftest::Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() - 6));
    EXPECT_EQ(nullptr, create(cut));
    swftest::Bytes corrupt = packed;
    // Flips two bytes just past the 8-byte header, inside the compressed data, so it no longer
    // inflates.
    corrupt[9] ^= 0xFF;
    corrupt[10] ^= 0xFF;
    EXPECT_EQ(nullptr, create(corrupt));
}

// Runs one frame step through the timer event.
void tick(EngineHandle* handle)
{
    // Goes through the public event entry, the same path the host's timer takes.
    qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0);
}

TEST_F(PlayerTest, FrameStepCallsTheSubsystemsInOrder)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    fake_state().calls.clear();
    // qvwi_start runs the first frame step itself, so the log holds exactly one step.
    qvwi_start(handle, 0, 0, 0, 0);
    // The root's construct, load and data events reach the clip-event handler lookup in the run.
    const std::vector<std::string> expected = {"issuePendingLoads",  "updateMovieClip",    "dispatchClipEvent 7",
                                               "invokeClipEvent -2", "invokeClipEvent 7",  "invokeClipEvent 0",
                                               "processRun 1 1",     "freeRemoved",        "makeRendering 0",
                                               "freeTimerList",      "draw"};
    EXPECT_TRUE(inOrder(fake_state().calls, expected)) << ::testing::PrintToString(fake_state().calls);
    // Guards against inOrder passing on an empty log, which it always accepts.
    EXPECT_FALSE(fake_state().calls.empty());
    ASSERT_EQ(1u, ph().updates.size());
    // The single update covers the 320-pixel-wide stage for frame 1, and the timer is then armed
    // once with the 83 ms interval.
    EXPECT_EQ(320, ph().updates[0].box.w);
    EXPECT_EQ(1u, ph().updates[0].frame);
    ASSERT_EQ(1u, ph().timerArms.size());
    EXPECT_EQ(83u, ph().timerArms[0]);
}

TEST_F(PlayerTest, PacingSubtractsLatenessAndTimeSpent)
{
    // With the last arm at 1000 for 83 ms the step was due at 1083. Firing at 1093 is 10 ms late,
    // and finishing at 1123 spent 30 ms, so 83 − 10 − 30 = 43.
    EXPECT_EQ(43u, swf_NextDelay(83, 1000, 83, 1093, 1123));
    // Finishing at 1200 spent 117 ms of an 83 ms frame. The delay stops at a floor of 1 ms instead
    // of going to zero or below.
    EXPECT_EQ(1u, swf_NextDelay(83, 1000, 83, 1083, 1200));
    // With zeros for the previous arm there is no schedule to be late against, and the full 83 ms
    // comes back.
    EXPECT_EQ(83u, swf_NextDelay(83, 0, 0, 5000, 5000));

    // Every frame changes the picture, so every step hands an update to the host, and the
    // host's update spends the time the step is charged with.
    ASSERT_NE(nullptr, create(changingMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    // Each host update moves the host clock forward by 30 ms, and the step is charged with that
    // time.
    ph().updateCostMs = 30;
    qvwi_start(handle, 0, 0, 0, 0);
    ASSERT_EQ(1u, ph().updates.size());
    // First step: 83 − 30 spent = 53.
    ASSERT_EQ(53u, ph().timerArms.back());
    ph().clock += 53 + 10;   // the timer fired 10 ms late
    tick(handle);
    ASSERT_EQ(2u, ph().updates.size());
    // 83 − 10 late − 30 spent = 43.
    EXPECT_EQ(43u, ph().timerArms.back());
    ph().updateCostMs = 200;
    // This step is on time, but its 200 ms update overruns the frame, so the delay drops to the 1
    // ms floor.
    ph().clock += 43;
    tick(handle);
    ASSERT_EQ(3u, ph().updates.size());
    EXPECT_EQ(1u, ph().timerArms.back());
}

TEST_F(PlayerTest, LoopingTwoFrameMovieShowsOneTwoOneTwo)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    qvwi_start(handle, 0, 0, 0, 0);
    // Start shows frame 1. The three ticks give 2, then a rewind to 1, then 2 again.
    std::vector<uint32_t> frames{handle->player->pool->currentFrame};
    for (int i = 0; i < 3; ++i) {
        fake_state().calls.clear();
        tick(handle);
        frames.push_back(handle->player->pool->currentFrame);
        // The rewind step clears its clips-changed mark in the same step.
        EXPECT_EQ(0u, handle->player->clipsChanged);
    }
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 1, 2}), frames);
}

TEST_F(PlayerTest, LoopingMovieWithoutShowFrameStepsWithoutHanging)
{
    // One movie declares zero frames and one declares three, and neither has any ShowFrame tag.
    // Two ticks must neither stop play nor report an error.
    for (uint16_t declared : {0, 3}) {
        swftest::Movie m;
        m.frameCount = declared;
        m.add(swftest::setBackgroundColor({0, 0, 255, 255}));
        m.add(squareShape());
        m.add(swftest::placeObject2(swftest::Place::character(1, 1)));
        ASSERT_NE(nullptr, create(swftest::buildMovie(m)));
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        qvwi_start(handle, 0, 0, 0, 0);
        tick(handle);
        tick(handle);
        EXPECT_NE(SWF_STATE_STOPPED, handle->player->playState) << declared;
        EXPECT_TRUE(ph().errors.empty()) << declared;
        qvwi_destroy(handle);
        handle = nullptr;
    }
}

TEST_F(PlayerTest, NonLoopingMovieStopsOnceAtItsEnd)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    // Looping is off before start: start shows frame 1, the first tick shows frame 2, and the
    // second tick reaches the end and stops.
    qvwi_setLoop(handle, 0);
    qvwi_start(handle, 0, 0, 0, 0);
    tick(handle);
    tick(handle);
    EXPECT_EQ(SWF_STATE_STOPPED, handle->player->playState);
    EXPECT_TRUE(ph().errors.empty());
    // Once stopped, a timer event returns 0 and steps nothing.
    EXPECT_EQ(0, qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0));
    // Stopping released the actor pool.
    EXPECT_EQ(nullptr, handle->player->pool);
}

TEST(FrameErrorTest, ParserResultsMapToTheirCodesAndTexts)
{
    // The tail shared by the two message constants, compared as raw bytes.
    const std::string stops = " Play\xb8\xa6 \xc1\xdf\xc1\xf6\xc7\xd5\xb4\xcf\xb4\xd9.";
    struct Case {
        int32_t result;
        int32_t code;
        const char* text;
    };
    // The tag-parsing result and both unplayable results keep their own codes. A result with no
    // entry of its own, such as -40, reports -1 with the unknown-error text.
    const Case cases[] = {{-11, -11, SWF_MSG_TAG_PARSING},
                          {-100, -100, SWF_MSG_UNPLAYABLE},
                          {-110, -110, SWF_MSG_UNPLAYABLE},
                          {-40, -1, SWF_MSG_UNKNOWN},
                          {-1, -1, SWF_MSG_UNKNOWN}};
    for (const Case& c : cases) {
        int32_t code = 0;
        EXPECT_STREQ(c.text, swf_ParseErrorReport(c.result, &code)) << c.result;
        EXPECT_EQ(c.code, code) << c.result;
    }
    EXPECT_EQ(std::string("cache\xb0\xa1 \xba\xce\xc1\xb7\xc7\xd5\xb4\xcf\xb4\xd9(Tag Parsing).") + stops,
              SWF_MSG_TAG_PARSING);
    EXPECT_EQ(std::string("\xc0\xe7\xbb\xfd\xc7\xd2 \xbc\xf6 \xbe\xf8\xb4\xc2 \xc4\xc1\xc5\xd9\xc3\xf7 "
                          "\xc0\xd4\xb4\xcf\xb4\xd9.") + stops,
              SWF_MSG_UNPLAYABLE);
}

TEST_F(PlayerTest, FrameErrorsAreReportedOnceAndStopPlay)
{
    // Each failure is injected through the fake of its stage; a stage whose real module has
    // landed (its fake no longer called) is passed over.
    struct Case {
        const char* name;
        const char* stage;   // the fake's log entry
        void (*arm)(FakeEngineState&);
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"update", "updateMovieClip", [](FakeEngineState& s) { s.updateMovieClipResult = -11; }, -11,
         SWF_MSG_UPDATE_MOVIE_CLIP},
        {"script", "processRun", [](FakeEngineState& s) { s.processRunResult = 0; }, -1, SWF_MSG_SCRIPT},
        {"clip event", "dispatchClipEvent", [](FakeEngineState& s) { s.dispatchClipEventResult = 0x80; }, -1,
         SWF_MSG_SCRIPT},
        {"rendering", "makeRendering", [](FakeEngineState& s) { s.makeRenderingResult = -11; }, -11,
         SWF_MSG_MAKE_RENDERING},
        {"draw", "draw", [](FakeEngineState& s) { s.drawResult = -11; }, -11, SWF_MSG_DRAW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a clean log and a new instance.
        fake_reset();
        ASSERT_NE(nullptr, create(twoFrameMovie()));
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        // stageIsFake runs a separate instance and wipes the fake state, which is why the failure
        // is set only after this check.
        if (!stageIsFake(c.stage)) {
            qvwi_destroy(handle);
            handle = nullptr;
            continue;
        }
        fake_reset();
        c.arm(fake_state());
        // Only the errors of this start are counted.
        ph().errors.clear();
        // The number of timer arms before start; a failing step must not add one.
        size_t arms = ph().timerArms.size();
        qvwi_start(handle, 0, 0, 0, 0);
        ASSERT_EQ(1u, ph().errors.size());
        EXPECT_EQ(c.code, ph().errors[0].first);
        EXPECT_EQ(std::string(c.text), ph().errors[0].second);
        EXPECT_EQ(arms, ph().timerArms.size());
        EXPECT_EQ(SWF_STATE_STOPPED, handle->player->playState);
        // A player stopped by a frame error refuses the next timer event.
        EXPECT_EQ(0, qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0));
        qvwi_destroy(handle);
        handle = nullptr;
    }
}

TEST_F(PlayerTest, HostileTagStopsPlayWithTheUnknownErrorReport)
{
    swftest::Movie m;
    // A raw tag of type 77 with a 200-byte body, then a ShowFrame. Cutting 100 bytes off the end
    // of the movie leaves the tag's body running past the data.
    m.add(swftest::rawTag(77, swftest::Bytes(200, 'x')));
    m.add(swftest::showFrame());
    swftest::Bytes bytes = swftest::buildMovie(m);
    bytes.resize(bytes.size() - 100);
    ASSERT_NE(nullptr, create(bytes));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    // The failure comes out of the first step as a single -1 report with the unknown-error text,
    // and play stops.
    qvwi_start(handle, 0, 0, 0, 0);
    ASSERT_EQ(1u, ph().errors.size());
    EXPECT_EQ(-1, ph().errors[0].first);
    EXPECT_EQ(std::string(SWF_MSG_UNKNOWN), ph().errors[0].second);
    EXPECT_EQ(SWF_STATE_STOPPED, handle->player->playState);
}

TEST_F(PlayerTest, InputFailureStopsPlayAndIsReported)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    qvwi_start(handle, 0, 0, 0, 0);
    // The next input handling fails with this result. sendEvent only queues the event, so the
    // failure shows up when the tick takes it off the queue.
    fake_state().handleInputResult = 0x80;
    EXPECT_EQ(1, qvwi_sendEvent(handle, SWF_EVENT_POINTER, 1, 10, 20));
    tick(handle);
    ASSERT_EQ(1u, ph().errors.size());
    EXPECT_EQ(SWF_STATE_STOPPED, handle->player->playState);
}

// The script engine learns whether the pointer is pressed from each pointer event the frame
// step takes from the queue: down and drag press it, up and move release it.
TEST_F(PlayerTest, PointerEventsSetTheScriptEnginesPointerDownFlag)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    qvwi_start(handle, 0, 0, 0, 0);
    // The flag lives on the script engine context; each tick takes the queued event and sets the
    // flag from it.
    ScriptEngineContext* script = handle->player->script;
    ASSERT_NE(nullptr, script);
    const struct {
        uint32_t kind;
        uint8_t down;
    } cases[] = {{SWF_QUEUE_POINTER_DOWN, 1}, {SWF_QUEUE_POINTER_UP, 0},   {SWF_QUEUE_POINTER_MOVE, 0},
                 {SWF_QUEUE_POINTER_DRAG, 1}, {SWF_QUEUE_POINTER_MOVE, 1}, // the pen is still down
                 {SWF_QUEUE_POINTER_UP, 0},   {SWF_QUEUE_POINTER_MOVE, 0}};
    // The cases show a down or drag setting the flag, an up clearing it, and a move leaving it as
    // it was: 0 after an up, 1 after a drag.
    for (const auto& c : cases) {
        EXPECT_EQ(1, qvwi_sendEvent(handle, SWF_EVENT_POINTER, c.kind, 10, 20));
        tick(handle);
        EXPECT_EQ(c.down, script->pointerDown) << "kind " << c.kind;
    }
}

TEST_F(PlayerTest, FiveDirtyRectanglesReachTheHostWithTheirUnion)
{
    // Frame 1 places five separate squares, frame 2 removes them all, frame 3 changes nothing.
    ASSERT_NE(nullptr, create(fiveSquaresMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    // Start shows frame 1 with the squares placed. The tick steps to frame 2, whose update covers
    // the five removed squares.
    qvwi_start(handle, 0, 0, 0, 0);
    tick(handle);
    const TestPlayerHost::Update& u = ph().updates.back();
    ASSERT_EQ(5u, u.rects.size());
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    for (const FrameRect& r : u.rects) {
        // Each square is 10 pixels across; the pass may widen it by an edge pixel.
        EXPECT_GE(r.w, 10);
        EXPECT_LE(r.w, 12);
        EXPECT_GE(r.h, 10);
        EXPECT_LE(r.h, 12);
        x1 = std::min<int32_t>(x1, r.x);
        y1 = std::min<int32_t>(y1, r.y);
        x2 = std::max<int32_t>(x2, r.x + r.w);
        y2 = std::max<int32_t>(y2, r.y + r.h);
    }
    // The box sent to the host is exactly the union of the rectangles handed over with it.
    EXPECT_EQ(x1, u.box.x);
    EXPECT_EQ(y1, u.box.y);
    EXPECT_EQ(x2 - x1, u.box.w);
    EXPECT_EQ(y2 - y1, u.box.h);
    // The first square sits at pixel 0 and the last one ends at 110, so the box starts at or near
    // 0 in x and reaches 110 in both directions.
    EXPECT_LE(u.box.x, 0 + 1);
    EXPECT_GE(u.box.x + u.box.w, 110);
    EXPECT_GE(u.box.y + u.box.h, 110);
    // Nothing dirty: no update.
    size_t updates = ph().updates.size();
    // Frame 3 changes nothing, so the host gets no update.
    tick(handle);
    EXPECT_EQ(updates, ph().updates.size());
}

TEST_F(PlayerTest, TimerEventAfterPauseDoesNotStepOrRearm)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    qvwi_start(handle, 0, 0, 0, 0);
    // While paused, a timer event still returns 1 but neither steps nor arms the timer again.
    qvwi_pause(handle);
    size_t arms = ph().timerArms.size();
    size_t updates = ph().updates.size();
    EXPECT_EQ(1, qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0));
    EXPECT_EQ(arms, ph().timerArms.size());
    EXPECT_EQ(updates, ph().updates.size());
    // Resuming arms the timer with 1 ms.
    qvwi_resume(handle);
    EXPECT_EQ(1u, ph().timerArms.back());
}

TEST_F(PlayerTest, EveryStartAllocationFailureIsReportedOnceAndLeavesADestroyableInstance)
{
    // The N-th engine allocation of the start fails (and every later one): each failing start
    // reports one out-of-memory error naming its stage, and the instance still destroys. The
    // sweep ends at the script engine's first failure: what it frees after failing inside
    // itself is the script engine's own business.
    const std::string scriptStage = "(swf_StartPlayer-pScript)";
    // The loop ends at the first successful initialisation, at the first report from the script
    // stage, or after 3999 attempts.
    bool sawScriptStage = false;
    bool started = false;
    for (uint32_t n = 1; n < 4000 && !started && !sawScriptStage; ++n) {
        ASSERT_NE(nullptr, create(twoFrameMovie()));
        ph().errors.clear();
        KnlAllocTest& t = handle->context->allocTest;
        // The allocation count starts again at zero for this instance, and sticky makes every
        // allocation after the n-th fail as well.
        t.count = 0;
        t.sticky = 1;
        t.failNth = n;
        started = qvwi_intialize(handle, "", "") == 1;
        // Failure injection is turned off before the calls below, so start and destroy run without
        // injected failures.
        t.failNth = 0;
        t.sticky = 0;
        if (!started) {
            // A failure may go unreported but is never reported twice, and any report carries code
            // -11.
            ASSERT_LE(ph().errors.size(), 1u) << n;
            if (!ph().errors.empty()) {
                EXPECT_EQ(-11, ph().errors[0].first) << n;
                sawScriptStage = sawScriptStage || ph().errors[0].second.find(scriptStage) != std::string::npos;
            }
            // A start after a failed initialisation must not arm the timer.
            qvwi_start(handle, 0, 0, 0, 0);
            EXPECT_TRUE(ph().timerArms.empty()) << n;
        }
        qvwi_destroy(handle);
        handle = nullptr;
        // The host record outlives each instance, so the timer arms are cleared on every attempt.
        ph().timerArms.clear();
    }
    EXPECT_TRUE(sawScriptStage);
    // With no injection, a fresh instance initialises normally.
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    EXPECT_EQ(1, qvwi_intialize(handle, "", ""));
}

// ---- input queue ----

PlayerEvent pointer(uint32_t kind, int16_t x, int16_t y)
{
    // A zeroed event with only its kind and point set.
    PlayerEvent e{};
    e.kind = kind;
    e.point = PlayerEventPoint{x, y};
    return e;
}

TEST(EventQueueTest, HoldsFortyFiveAndDropsTheFortySixth)
{
    // Capacity is 45: puts return 1 until the queue is full, and the 46th returns 0. Taking one
    // entry out (the oldest, value 0) makes room for one more put.
    EventQueue q;
    swf_EventQueueInit(&q);
    PlayerEvent v{};
    v.kind = SWF_QUEUE_VALUE;
    for (uint32_t i = 0; i < 45; ++i) {
        v.value = i;
        ASSERT_EQ(1, swf_EventQueuePut(&q, &v));
    }
    EXPECT_EQ(0, swf_EventQueuePut(&q, &v));
    PlayerEvent out;
    ASSERT_EQ(1, swf_EventQueueGet(&q, &out));
    EXPECT_EQ(0u, out.value);
    EXPECT_EQ(1, swf_EventQueuePut(&q, &v));
}

TEST(EventQueueTest, PointerMovesCoalesceIntoTheNewestPointerEntry)
{
    EventQueue q;
    swf_EventQueueInit(&q);
    // The press stays an entry of its own. The first move after it adds a move entry, and the next
    // two moves overwrite that entry's point.
    PlayerEvent e = pointer(SWF_QUEUE_POINTER_DOWN, 1, 1);
    swf_EventQueuePut(&q, &e);
    for (int16_t i = 2; i <= 4; ++i) {
        e = pointer(SWF_QUEUE_POINTER_MOVE, i, i);
        swf_EventQueuePut(&q, &e);
    }
    PlayerEvent key{};
    key.kind = SWF_QUEUE_KEY_DOWN;
    swf_EventQueuePut(&q, &key);
    e = pointer(SWF_QUEUE_POINTER_MOVE, 9, 8);
    swf_EventQueuePut(&q, &e);   // still updates the move before the key
    PlayerEvent out;
    ASSERT_EQ(1, swf_EventQueueGet(&q, &out));
    EXPECT_EQ(SWF_QUEUE_POINTER_DOWN, out.kind);
    ASSERT_EQ(1, swf_EventQueueGet(&q, &out));
    EXPECT_EQ(SWF_QUEUE_POINTER_MOVE, out.kind);
    EXPECT_EQ(9, out.point.x);
    EXPECT_EQ(8, out.point.y);
    ASSERT_EQ(1, swf_EventQueueGet(&q, &out));
    EXPECT_EQ(SWF_QUEUE_KEY_DOWN, out.kind);
    EXPECT_EQ(0, swf_EventQueueGet(&q, &out));
    // pointerCount counts the pointer entries still queued, so emptying the queue brings it to
    // zero.
    EXPECT_EQ(0u, q.pointerCount);
    // A move after the taken press makes a new entry.
    e = pointer(SWF_QUEUE_POINTER_MOVE, 5, 5);
    swf_EventQueuePut(&q, &e);
    // With no pointer entry queued, the move starts a new entry.
    EXPECT_EQ(1u, q.pointerCount);
    PlayerEvent focus{};
    focus.kind = SWF_QUEUE_FOCUS_NEXT;
    swf_EventQueuePut(&q, &focus);
    // The first get takes the move and the second takes the focus entry, which leaves no pointer
    // entry.
    swf_EventQueueGet(&q, &out);
    swf_EventQueueGet(&q, &out);
    EXPECT_EQ(SWF_QUEUE_FOCUS_NEXT, out.kind);
    EXPECT_EQ(0u, q.pointerCount);
}

TEST(EventQueueTest, KeyTranslationTable)
{
    struct Case {
        uint32_t word, expected;
    };
    // The result keeps the 16-bit word in its upper bits and adds a low byte. That byte is the
    // word's own low byte when it is non-zero (0x4161 gives 0x416161); otherwise it is a code
    // chosen by the high byte (0x2500 gives 0x250001, 0x0900 gives 0x090012).
    const Case cases[] = {{0x2500, 0x250001}, {0x4161, 0x416161}, {0x0800, 0x080008}, {0x0900, 0x090012},
                          {0x0D0D, 0x0D0D0D}, {0x1B00, 0x1B0013}, {0x2100, 0x210010}, {0x2200, 0x220011},
                          {0x2300, 0x230004}, {0x2400, 0x240003}, {0x2600, 0x26000E}, {0x2700, 0x270002},
                          {0x2800, 0x28000F}, {0x2D00, 0x2D0005}, {0x2E00, 0x2E0006}, {0x7041, 0x704141}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, swf_TranslateKey(c.word)) << std::hex << c.word;
    }
}

TEST_F(PlayerTest, KeyEventsQueueTranslatedKeysAndCutTexts)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    std::string forty(40, 'k');
    // The third argument carries a pointer to the key's text. The queued entry keeps only the
    // first 31 of its 40 characters.
    EXPECT_EQ(1, qvwi_sendEvent(handle, SWF_EVENT_KEY_DOWN, 0x2500, reinterpret_cast<uintptr_t>(forty.c_str()), 0));
    PlayerEvent out;
    ASSERT_EQ(1, swf_EventQueueGet(&handle->player->queue, &out));
    EXPECT_EQ(0x250001u, out.value);
    EXPECT_EQ(std::string(31, 'k'), std::string(out.text));
    // Focus moves queue; a stopped player takes no input.
    EXPECT_EQ(1, qvwi_sendEvent(handle, SWF_EVENT_FOCUS, 3, 0, 0));
    ASSERT_EQ(1, swf_EventQueueGet(&handle->player->queue, &out));
    EXPECT_EQ(SWF_QUEUE_FOCUS_NEXT, out.kind);
    qvwi_stop(handle);
    // After qvwi_stop, key events are refused with 0.
    EXPECT_EQ(0, qvwi_sendEvent(handle, SWF_EVENT_KEY_DOWN, 0x4161, 0, 0));
}

// ---- kernel services ----

TEST_F(PlayerTest, VolumeAndPanAreClampedOnTheWayToTheHost)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    // The host gets volume on a 0..32768 scale: 50 becomes 16384, and 150 is clamped to 100 and
    // then scaled to 32768. The setters are called with the handle and with its context alike.
    qv_knlSetVolume(handle, 50);
    qv_knlSetVolume(handle->context, 150);
    qv_knlSetPan(handle, 150);
    qv_knlSetPan(handle, -101);
    EXPECT_EQ((std::vector<int32_t>{16384, 32768}), ph().volumes);
    // The getter returns the value as set, 150, not the clamped value the host received.
    EXPECT_EQ(150, qv_knlGetVolume(handle));
    // Pan is clamped to -100..100 for the host, while its getter again returns the raw -101.
    EXPECT_EQ((std::vector<int32_t>{100, -100}), ph().pans);
    EXPECT_EQ(-101, qv_knlGetPan(handle->context));
}

TEST_F(PlayerTest, SoundIdsAreMappedOnceAndDroppedWhenFinished)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    // The first play asks the host for a sound ID once; both plays then go out under host id 1.
    qv_knlSoundPlay(handle, nullptr, nullptr, nullptr, 10, 3);
    qv_knlSoundPlay(handle, nullptr, nullptr, nullptr, 10, 3);
    EXPECT_EQ((std::vector<std::string>{"soundID", "play 1 10", "play 1 10"}), ph().soundLog);
    // Host id 1 maps back to the engine's sound id 3.
    EXPECT_EQ(3u, qv_knlSoundIdFromHost(handle, 1));
    // A sound-done event for host id 1 drops that mapping, so the lookup then gives 0.
    EXPECT_EQ(1, qvwi_sendEvent(handle, SWF_EVENT_SOUND_DONE, 1, 0, 0));
    EXPECT_EQ(0u, qv_knlSoundIdFromHost(handle, 1));
    qv_knlStreamPlay(handle, nullptr, nullptr, 4, 1, 0);
    qv_knlStreamStop(handle, 0);
    EXPECT_EQ(1u, qv_knlStreamIdToHost(handle, 1));   // stopping all streams keeps the map
    qv_knlSoundPlay(handle, nullptr, nullptr, nullptr, 10, 5);
    // Stopping all sounds with id 0 frees the whole sound map and sends the host "stop 0".
    qv_knlSoundStop(handle, 0);
    EXPECT_EQ(nullptr, handle->context->soundMap);
    EXPECT_EQ("stop 0", ph().soundLog.back());
}

TEST_F(PlayerTest, CharacterSetConversionsCopyIntoTheEngineHeap)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    char* out = nullptr;
    // An empty input gives a result of at least four zero bytes.
    ASSERT_EQ(0, qv_strUtf8ToCp949(handle, "", &out));
    EXPECT_EQ(0, std::memcmp(out, "\0\0\0\0", 4));
    // Results are allocated in the engine heap, so they are released through qv_knlFree.
    qv_knlFree(handle, out);
    // The test pairs a three-byte UTF-8 sequence with a two-byte CP949 sequence in both
    // directions; the trailing ASCII byte passes through unchanged.
    ASSERT_EQ(0, qv_strUtf8ToCp949(handle, "\xea\xb0\x80" "a", &out));
    EXPECT_STREQ("\xb0\xa1" "a", out);
    qv_knlFree(handle, out);
    ASSERT_EQ(0, qv_strCp949ToUtf8(handle, "\xb0\xa1", &out));
    EXPECT_STREQ("\xea\xb0\x80", out);
    qv_knlFree(handle, out);
    // A cut-short sequence before the terminator decodes to nothing and stops there.
    uint16_t* units = nullptr;
    qv_strUtf8ToUcs2(handle, &units, "ab\xea\xb0");
    ASSERT_NE(nullptr, units);
    EXPECT_EQ('a', units[0]);
    EXPECT_EQ('b', units[1]);
    EXPECT_EQ(0, units[2]);
    qv_knlFree(handle, units);
    // The UCS-2 unit 0xAC00 gives the same three UTF-8 bytes as above, followed by the 'x'.
    const uint16_t text[] = {0xAC00, 'x', 0};
    qv_strUcs2ToUtf8(handle, &out, text);
    EXPECT_STREQ("\xea\xb0\x80x", out);
    qv_knlFree(handle, out);
}

TEST_F(PlayerTest, TempDirectoryTextIsBounded)
{
    // A 255-character directory is taken whole, a 256-character one makes creation fail, and an
    // empty one gets the "swf_temp/" default.
    ph().tempDir = std::string(255, 'd');
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    EXPECT_EQ(255u, std::strlen(handle->player->tempDir));
    qvwi_destroy(handle);
    handle = nullptr;
    ph().tempDir = std::string(256, 'd');
    EXPECT_EQ(nullptr, create(twoFrameMovie()));
    ph().tempDir.clear();
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    EXPECT_STREQ("swf_temp/", handle->player->tempDir);
}

}  // namespace

namespace {

// ---- view controls, movie information, host-facing slots ----

Point16 centreOnScreen(const PlayerComponent* player)
{
    // Half the movie rectangle's width and height, mapped to the screen through fitMatrix.
    // Comparing this point before and after a view change shows whether the change kept the centre
    // in place.
    const Rect16& r = player->pool->movieRect;
    Point16 c{static_cast<int16_t>((r.x2 - r.x1) / 2), static_cast<int16_t>((r.y2 - r.y1) / 2)};
    basic_types_matrixTransformPointS16(&player->pool->fitMatrix, &c);
    return c;
}

TEST_F(PlayerTest, RotateAndZoomKeepTheStageCentreAndResetUndoesAScroll)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    PlayerComponent* player = handle->player;
    Point16 before = centreOnScreen(player);
    // A quarter turn must keep the centre within one pixel, which leaves room for rounding the
    // 16-bit points.
    qvwi_rotate(handle, 90.0);
    Point16 turned = centreOnScreen(player);
    EXPECT_NEAR(before.x, turned.x, 1);
    EXPECT_NEAR(before.y, turned.y, 1);
    qvwi_rotate(handle, -90.0);
    // Turning back, then zooming by 2 and by 0.5, must bring the centre back to within a pixel.
    qvwi_zoom(handle, 2.0, 2.0);
    qvwi_zoom(handle, 0.5, 0.5);
    Point16 after = centreOnScreen(player);
    EXPECT_NEAR(before.x, after.x, 1);
    EXPECT_NEAR(before.y, after.y, 1);

    qvwi_resetView(handle);
    Matrix16 fit = player->pool->fitMatrix;
    // A scroll moves fitMatrix's translation by 16 units per pixel: 12 gives +192 and -7 gives
    // -112.
    qvwi_scroll(handle, 12.0, -7.0);
    EXPECT_EQ(fit.tx + 12 * 16, player->pool->fitMatrix.tx);
    EXPECT_EQ(fit.ty - 7 * 16, player->pool->fitMatrix.ty);
    // resetView restores fitMatrix byte for byte, which drops the scroll.
    qvwi_resetView(handle);
    EXPECT_EQ(0, std::memcmp(&fit, &player->pool->fitMatrix, sizeof fit));
    EXPECT_EQ(65536, player->view.a);
    EXPECT_EQ(0, qvwi_sendControl8(handle));
}

TEST_F(PlayerTest, MovieInformationComesFromTheHeader)
{
    swftest::Movie m;
    // A zero frame rate gives a 1 ms interval, as in the interval table.
    m.frameRate = 0.0;
    m.frame = swftest::pixelRect(0, 0, 200, 150);
    m.add(swftest::showFrame());
    swftest::Bytes bytes = swftest::buildMovie(m);
    MovieSource source{SWF_SOURCE_MEMORY, bytes.data(), static_cast<uint32_t>(bytes.size())};
    MovieInfo info;
    // The information is read from the header without creating an instance, so the host gets no
    // destroy notice.
    qvwi_getMovieInfo(host, &source, heap, kTenMegabytes, &info);
    EXPECT_EQ(QVWI_MOVIE_INFO_KIND, info.kind);
    EXPECT_EQ(10u, info.version);
    EXPECT_EQ(200, info.stageWidth);
    EXPECT_EQ(150, info.stageHeight);
    EXPECT_EQ(1u, info.frameCount);
    EXPECT_EQ(bytes.size(), info.movieLength);
    EXPECT_EQ(1, info.frameInterval);
    EXPECT_EQ(0u, ph().destroyNotices);

    // For a buffer that is not a movie, kind is 0.
    swftest::Bytes junk = {'n', 'o', 'p', 'e', 0, 0, 0, 0};
    source = MovieSource{SWF_SOURCE_MEMORY, junk.data(), static_cast<uint32_t>(junk.size())};
    qvwi_getMovieInfo(host, &source, heap, kTenMegabytes, &info);
    EXPECT_EQ(0u, info.kind);
}

TEST_F(PlayerTest, HostFacingSlotsForwardAndRefuseBadArguments)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    Rect16 rect{};
    // The preferred size is the built movie's default stage, 320 by 240.
    EXPECT_EQ(1, qvwi_getPreferredSize(handle, &rect));
    EXPECT_EQ(320, rect.x2);
    EXPECT_EQ(240, rect.y2);
    // A null name or a null handle is refused with -2.
    EXPECT_EQ(-2, qvwi_setVariableSplit(handle, nullptr, nullptr, "v", ",", 0));
    EXPECT_EQ(-2, qvwi_setVariableSplit(nullptr, nullptr, "n", "v", ",", 0));
    EXPECT_EQ(0, qvwi_sendExtendedEvent(handle, 0, nullptr));
    const char* none[] = {nullptr};
    // A count of zero, or an array whose entry is null, is refused with 0.
    EXPECT_EQ(0, qvwi_sendExtendedEvent(handle, 1, none));
    // result starts as a non-null address, so the call setting it to nullptr can be seen.
    ExternalValue* result = reinterpret_cast<ExternalValue*>(&rect);
    EXPECT_EQ(0, qvwi_callFunction(handle, "missing", nullptr, 0, &result));
    EXPECT_EQ(nullptr, result);
    // qvwi_callFrame with null targets still returns 1.
    EXPECT_EQ(1, qvwi_callFrame(handle, nullptr, nullptr, 0, 0));
    // The background alpha needs an alpha plane; this frame has none.
    qvwi_setBackgroundAlpha(handle, 128);
    EXPECT_NE(128, handle->player->pool->backgroundAlpha);
    // The stream still reads the first tag after the frame rectangle was looked up.
    qvwi_start(handle, 0, 0, 0, 0);
    EXPECT_EQ(1u, handle->player->pool->currentFrame);
}

}  // namespace

namespace {

// ---- load events ----

class LoadEventTest : public PlayerTest {
protected:
    // Every load-event test starts from an initialised two-frame instance.
    void SetUp() override
    {
        PlayerTest::SetUp();
        ASSERT_NE(nullptr, create(twoFrameMovie()));
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    }
    char* copy(const std::string& text)
    {
        // Texts are copied into the engine heap, where the request and its target list are also
        // allocated.
        auto* c = static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(text.size() + 1)));
        std::memcpy(c, text.c_str(), text.size() + 1);
        return c;
    }
    LoadRequest* addRequest(uint32_t kind, const std::string& url, std::vector<std::string> targets)
    {
        auto* r = static_cast<LoadRequest*>(qv_knlMalloc(handle, sizeof(LoadRequest)));
        // The request is zeroed first, so started, state, downloaded and the other fields all
        // begin at 0.
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        r->url = copy(url);
        r->kind = kind;
        // owner points at the fixture's int, and every event built by event() carries the same
        // pointer.
        r->owner = &owner;
        // The pool names the request's temporary download file from this id.
        r->requestId = 7;
        typed_list_init(handle, &r->targets);
        for (const std::string& t : targets) {
            typed_list_append(&r->targets, copy(t));
        }
        qva_actorsPoolAddRequest(handle->player->pool, r);
        return r;
    }
    EngineEvent event(uint32_t type, uint32_t kind, const std::string& url)
    {
        eventUrl = url;
        EngineEvent e{};
        e.type = type;
        e.loadKind = kind;
        // e.url points into eventUrl, so an event's URL text holds only until the next call to
        // event().
        e.url = eventUrl.c_str();
        e.owner = &owner;
        return e;
    }
    // Calls the event slot directly rather than going through qvwi_sendEvent.
    int32_t send(const EngineEvent& e) { return swf_PlayerHandleEventSlot(handle, &e); }
    int owner = 0;
    std::string eventUrl;
};

TEST_F(LoadEventTest, MovieClipLoaderProgressStartsOnceThenReportsBytes)
{
    // Kind 16 with two targets, both _level0, so every per-target callback is logged twice.
    LoadRequest* r = addRequest(16, "http://x/a.swf", {"_level0", "_level0"});
    EngineEvent e = event(SWF_EVENT_LOAD_PROGRESS, 16, "http://x/a.swf");
    e.value = 1000;
    e.code = 250;
    // The first progress event starts the load on every target and marks the request as started.
    EXPECT_EQ(1, send(e));
    EXPECT_EQ(2u, fake_count("onLoadStart"));
    EXPECT_EQ(1u, r->started);
    // Once started, a progress event reports the byte counts, code over value, to each target.
    EXPECT_EQ(1, send(e));
    EXPECT_EQ(2u, fake_count("onLoadProgress 250/1000"));
    EXPECT_EQ(2u, typed_list_count(&r->targets));   // progress leaves the targets waiting
    EngineEvent other = event(SWF_EVENT_LOAD_PROGRESS, 16, "http://y/other.swf");
    // No request has this URL, so the event is refused with 0.
    EXPECT_EQ(0, send(other));
}

TEST_F(LoadEventTest, LoadedVariablesGoToEveryTargetAndTheTargetsAreTaken)
{
    testhost_writeFile(host, "vars.txt", {'a', '=', '1'});
    // The host path with the host root and its separator removed, which is the form the event
    // carries.
    std::string local = testhost_path(host, "vars.txt").substr(host->root.size() + 1);
    LoadRequest* r = addRequest(3, "http://x/vars.txt", {"_level0", "_level0"});
    EngineEvent e = event(SWF_EVENT_LOAD_DONE, 3, "http://x/vars.txt");
    e.localPath = local.c_str();
    e.status = 200;
    // A finished kind-3 load with status 200 puts the request in state 2 and keeps its local path.
    // It also sends the loaded event and the decoded variables to each target, then removes the
    // targets from the list.
    EXPECT_EQ(1, send(e));
    EXPECT_EQ(2, r->state);
    EXPECT_STREQ(local.c_str(), r->localPath);
    EXPECT_EQ(2u, fake_count("sendLoadedEvent 1"));
    EXPECT_EQ(2u, fake_count("decodeUrlVars a=1"));
    EXPECT_EQ(0u, typed_list_count(&r->targets));
}

TEST_F(LoadEventTest, FailedLoaderDeletesOnlyItsOwnDownloadFile)
{
    LoadRequest* r = addRequest(16, "http://x/m.swf", {"_level0"});
    // The pool builds the request's own download file name from its id 7. The buffer holds the
    // name plus a terminator.
    std::vector<char> name(qva_actorsPoolTempFileNameSize(handle->player->pool) + 1, '\0');
    qva_actorsPoolTempFileName(handle->player->pool, r->requestId, name.data());
    std::string own = name.data();
    testhost_writeFile(host, own, {1, 2, 3});
    testhost_writeFile(host, "keep.swf", {1, 2, 3});

    // Marks the request as having downloaded a file.
    r->downloaded = 1;
    EngineEvent e = event(SWF_EVENT_LOAD_DONE, 16, "http://x/m.swf");
    e.failed = 3;
    e.localPath = "keep.swf";
    // A failed load returns 0 and reports its failure code to the target. keep.swf is not the
    // request's own file, so it stays.
    EXPECT_EQ(0, send(e));
    EXPECT_EQ(1u, fake_count("onLoadError 3"));
    EXPECT_FALSE(testhost_readFile(host, "keep.swf").empty());

    // With a target on the request again, a failure naming the request's own download file deletes
    // that file and leaves the request in state 1.
    typed_list_append(&r->targets, copy("_level0"));
    e.localPath = own.c_str();
    EXPECT_EQ(0, send(e));
    EXPECT_TRUE(testhost_readFile(host, own).empty());
    EXPECT_EQ(1, r->state);
}

TEST_F(LoadEventTest, LoadedMovieKeepsItsQueryAsVariablesAndStoppedPlayersRefuse)
{
    // Kind 0 loads a movie whose URL carries a query.
    addRequest(0, "http://x/m.swf?level=3", {"_level0"});
    EngineEvent e = event(SWF_EVENT_LOAD_DONE, 0, "http://x/m.swf?level=3");
    e.localPath = "dl.swf";
    // The movie is loaded from the local path under its full URL, and the query after the '?' is
    // decoded as variables.
    EXPECT_EQ(1, send(e));
    EXPECT_EQ(1u, fake_count("loadMovie dl.swf http://x/m.swf?level=3"));
    EXPECT_EQ(1u, fake_count("decodeUrlVars level=3"));
    // A stopped player refuses load events with 0.
    qvwi_stop(handle);
    EXPECT_EQ(0, send(e));
}

}  // namespace

namespace {

TEST_F(PlayerTest, SocketEventsGoToTheHttpClientAndStopClosesItsSockets)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    // Event type 52 with argument 9, and the unknown type 12345, are both accepted with 1.
    EXPECT_EQ(1, qvwi_sendEvent(handle, 52, 9, 0, 0));
    EXPECT_EQ(1, qvwi_sendEvent(handle, 12345, 0, 0, 0));
    // The forwarding and closing can only be seen in the log while the socket stage still runs
    // through its fake.
    if (fake_count("httpInitSockets") != 0) {
        EXPECT_EQ(1u, fake_count("httpSocketEvent 52 9"));
        fake_state().calls.clear();
        qvwi_stop(handle);
        // Stopping closes the sockets after the shared-object, script and timer teardown. Any
        // logged call outside this list fails the check.
        EXPECT_TRUE(inOrder(fake_state().calls, {"flushSharedObjects", "scriptDestroy", "freeTimerList",
                                                 "freeTimerList", "httpCloseAllSockets", "httpFreeAllRequests"}))
            << ::testing::PrintToString(fake_state().calls);
        // The sockets are closed exactly once.
        EXPECT_EQ(1u, fake_count("httpCloseAllSockets"));
    }
}

TEST_F(PlayerTest, TextLayoutResetWithoutActorsChangesNothing)
{
    ASSERT_NE(nullptr, create(twoFrameMovie()));
    // There is no actor pool before initialisation, so this reset must work without one.
    qvwi_resetTextLayout(handle);   // no pool yet
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    qvwi_start(handle, 0, 0, 0, 0);
    // After start the reset runs over the live pool and leaves play state unchanged.
    qvwi_resetTextLayout(handle);
    EXPECT_EQ(SWF_STATE_PLAYING, handle->player->playState);
}

}  // namespace
