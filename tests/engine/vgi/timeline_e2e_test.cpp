// Root and clip timelines moved by scripts and by the VG interface: the rewind-and-replay walk
// of a goto, next and previous frame at the ends, labels, the Call action's frame run, and play
// on a one-frame clip.
#include "vgi_fixture.h"

#include "qva_parser.h"
#include "qva_stream.h"

using swftest::Action;
using swftest::Assembler;
using vgitest::actions;
using vgitest::place;
using vgitest::square;
using vgitest::traceTag;

namespace {

using Lines = std::vector<std::string>;

// A root timeline of `frames` frames, each tracing "f<n>"; `extra` adds tags to a frame
// (1-based) after its trace.
swftest::Movie framesMovie(int frames, const std::function<void(int, swftest::Movie&)>& extra = nullptr)
{
    // Version 6, with shape 1 defined first so that tags added by extra can place it.
    swftest::Movie m;
    m.version = 6;
    m.add(square(1));
    for (int f = 1; f <= frames; ++f) {
        m.add(traceTag("f" + std::to_string(f)));
        // extra is optional, and an empty std::function is skipped.
        if (extra) {
            extra(f, m);
        }
        m.add(swftest::showFrame());
    }
    return m;
}

}  // namespace

TEST_F(VgiPlayerTest, GotoTheShownFrameOnlyStopsAndDoesNotRunItsActionsAgain)
{
    start(framesMovie(3, [](int f, swftest::Movie& m) {
        if (f == 2) {
            // gotoFrame(1) names frame 2, the frame being shown, so it only stops; the rest of the
            // block still runs, hence "after".
            m.add(actions([](Assembler& a) { a.gotoFrame(1).push("after").op(Action::Trace); }));
        }
    }));
    // Start showed frame 1; this tick plays frame 2, whose trace runs once.
    tick();
    EXPECT_EQ((Lines{"f1", "f2", "after"}), lines());
    EXPECT_EQ(2u, pool()->currentFrame);
    EXPECT_EQ(1, pool()->rootStopped);
    EXPECT_EQ(0, pool()->parseMode);
}

TEST_F(VgiPlayerTest, BackToTheFirstFrameReplaysItAndDropsLaterAndLowScriptChildren)
{
    start(framesMovie(3, [](int f, swftest::Movie& m) {
        if (f == 1) {
            m.add(place(1, 1));
        } else if (f == 2) {
            m.add(place(1, 2)).add(place(1, 3)).add(place(1, 4));
        } else if (f == 3) {
            // gotoFrame(0) goes back from frame 3 to frame 1, which replays from the start.
            m.add(actions([](Assembler& a) { a.gotoFrame(0); }));
        }
    }));
    // Moves to frame 2, so depths 1 to 4 are placed.
    tick();
    ASSERT_EQ("1 2 3 4", rootChildren());
    // Script-made children: one below the script depth base (goes), one above it (stays).
    rootAt(2)->createdByScript = 1;
    Actor* high = rootAt(4);
    high->createdByScript = 1;
    // Depth 16388 lies above the 16384 script base, so this script-made child survives the rewind
    // while the script-made depth 2 below the base goes; depth 3, placed after frame 1, goes as
    // well.
    high->depth = 16384 + 4;
    tick();
    // Frame 3's trace, then frame 1's actions run again after the rewind.
    EXPECT_EQ((Lines{"f1", "f2", "f3", "f1"}), lines());
    EXPECT_EQ("1 16388", rootChildren());
    EXPECT_EQ(1u, pool()->currentFrame);
    EXPECT_EQ(1, pool()->rootStopped);
    EXPECT_EQ(0, pool()->parseMode);
    EXPECT_EQ(nullptr, pool()->currentParent);
    EXPECT_EQ(0u, high->flags & QVA_ACTOR_KEPT) << "kept marks are cleared after the walk";
}

TEST_F(VgiPlayerTest, BackFromSixToThreeReplaysPlacementsThenPlaysTheTarget)
{
    start(framesMovie(6, [](int f, swftest::Movie& m) {
        if (f == 2) {
            m.add(place(1, 1));
        } else if (f == 5) {
            m.add(place(1, 2));
        } else if (f == 6) {
            // gotoFrame(2) names frame 3, so the walk seeks through frames 1 and 2 and plays frame
            // 3.
            m.add(actions([](Assembler& a) { a.gotoFrame(2); }));
        }
    }));
    // Plays frames 2 to 5, so depth 1 (from frame 2) and depth 2 (from frame 5) are on the list.
    tick(4);
    ASSERT_EQ("1 2", rootChildren());
    tick();
    EXPECT_EQ((Lines{"f1", "f2", "f3", "f4", "f5", "f6", "f3"}), lines()) << "frames 1 and 2 only seek";
    // Depth 2 came in frame 5, after the target, so only depth 1, replayed from frame 2, stays.
    EXPECT_EQ("1", rootChildren());
    EXPECT_EQ(3u, pool()->currentFrame);
    EXPECT_EQ(1, pool()->rootStopped);

    // From there a play goes on with frame 4.
    qv_vgiPlay(vgi(), nullptr);
    tick();
    EXPECT_EQ("f4", lines().back());
}

TEST_F(VgiPlayerTest, NextFrameAtTheEndAndPrevFrameAtTheStart)
{
    start(framesMovie(3, [](int f, swftest::Movie& m) {
        if (f == 3) {
            m.add(actions([](Assembler& a) { a.op(Action::NextFrame); }));
        }
    }));
    // Plays frames 2 and 3; frame 3's NextFrame has no later frame to go to.
    tick(2);
    EXPECT_EQ(3u, pool()->currentFrame);
    EXPECT_EQ(0, pool()->rootStopped) << "nextFrame on the last frame does nothing, not even stop";

    // prevFrame on the first frame goes nowhere but stops there.
    pool()->rootStopped = 0;
    // The VG interface also takes a 0-based frame, so 0 is frame 1; the play that follows clears
    // any stop, so the stop checked after prevFrame comes from prevFrame.
    ASSERT_EQ(1, qv_vgiGotoFrame(vgi(), nullptr, 0));
    qv_vgiPlay(vgi(), nullptr);
    size_t before = traces().size();
    EXPECT_EQ(1, qv_vgiPrevFrame(vgi(), nullptr));
    EXPECT_EQ(1u, pool()->currentFrame);
    EXPECT_EQ(1, pool()->rootStopped);
    // No frame actions ran.
    EXPECT_EQ(before, traces().size());
}

TEST_F(VgiPlayerTest, GotoBeyondTheEndSeeksToTheLastFrameAndStaysBeforeTheEndTag)
{
    start(framesMovie(3, [](int f, swftest::Movie& m) {
        if (f == 1) {
            // No eleventh frame exists, so the goto lands on frame 3, the last.
            m.add(actions([](Assembler& a) { a.gotoFrame(10); }));
        }
    }));
    EXPECT_EQ((Lines{"f1"}), lines()) << "the last frame is parsed in seek mode";
    EXPECT_EQ(3u, pool()->currentFrame);
    EXPECT_EQ(1, pool()->rootStopped);

    // From the last frame itself the walk meets the End tag and steps back before it.
    ByteStream* s = pool()->movieStream;
    // Recorded so the check below can show that the second goto leaves the stream where it was.
    int32_t at = qva_streamTell(s);
    EXPECT_EQ(1, qv_vgiGotoFrame(vgi(), nullptr, 10));
    EXPECT_EQ(at, qva_streamTell(s));
    EXPECT_EQ(3u, pool()->currentFrame);
    EXPECT_EQ(1, pool()->rootStopped);
    EXPECT_EQ(0, pool()->parseMode);
}

TEST_F(VgiPlayerTest, CallRunsAnEarlierFrameWithoutMovingAnything)
{
    start(framesMovie(3, [](int f, swftest::Movie& m) {
        if (f == 1) {
            m.add(place(1, 1));
        } else if (f == 2) {
            m.add(place(1, 2));
        } else if (f == 3) {
            m.add(actions([](Assembler& a) {
                // Call with 1 runs the frame that traces f1 at once, before "after", and frame 1's
                // placement is not replayed.
                a.op(Action::Stop).push(1).op(Action::Call).push("after").op(Action::Trace);
            }));
        }
    }));
    // Plays frames 2 and 3.
    tick(2);
    EXPECT_EQ((Lines{"f1", "f2", "f3", "f1", "after"}), lines()) << "the called frame runs right after Call";
    EXPECT_EQ(3u, pool()->currentFrame);
    EXPECT_EQ("1 2", rootChildren());

    // Straight through the VG interface: stream, frame and display list stay as they were.
    ByteStream* s = pool()->movieStream;
    int32_t at = qva_streamTell(s);
    // Frame 9 lies past the end and also answers 1 with nothing moved.
    for (uint32_t frame : {1u, 2u, 9u}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(1, qv_vgiCallFrame(vgi(), nullptr, frame));
        EXPECT_EQ(at, qva_streamTell(s));
        EXPECT_EQ(3u, pool()->currentFrame);
        EXPECT_EQ("1 2", rootChildren());
        EXPECT_EQ(0, pool()->parseMode);
    }
}

TEST_F(VgiPlayerTest, LabelsCompareWithoutCaseAndUnknownLabelsChangeNothing)
{
    start(framesMovie(4, [](int f, swftest::Movie& m) {
        if (f == 3) {
            // The label sits on frame 3 only.
            m.add(swftest::frameLabel("Intro"));
        }
    }));
    // Both casings of "Intro" reach frame 3 with the answer 1; the unknown "outro" answers 2 and
    // leaves frame 1.
    struct Row {
        const char* label;
        int32_t result;
        uint32_t frame;
    } rows[] = {{"intro", 1, 3}, {"INTRO", 1, 3}, {"outro", 2, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // Back to frame 1 for each row, so a label that moves nothing shows up as frame 1.
        ASSERT_EQ(1, qv_vgiGotoFrame(vgi(), nullptr, 0));
        EXPECT_EQ(r.result, qv_vgiGotoLabel(vgi(), nullptr, r.label));
        EXPECT_EQ(r.frame, pool()->currentFrame);
    }
    // Calling a label runs its frame's actions; an unknown label does nothing and answers 1.
    size_t before = traces().size();
    EXPECT_EQ(1, qv_vgiCallFrameLabel(vgi(), nullptr, "nothing"));
    EXPECT_EQ(before, traces().size());
}

TEST_F(VgiPlayerTest, PlayLeavesAOneFrameClipStoppedAndGotoStopsAClip)
{
    swftest::Movie m;
    m.version = 6;
    m.add(square(1));
    m.add(swftest::defineSprite(2, {place(1, 1), swftest::showFrame()}));
    m.add(swftest::defineSprite(3, {traceTag("c1"), swftest::showFrame(), traceTag("c2"), swftest::showFrame(),
                                    traceTag("c3"), swftest::showFrame()}));
    m.add(place(2, 1, "one")).add(place(3, 2, "three"));
    // gotoAndPlay(1) in both clips through GotoFrame2 with a clip path.
    m.add(actions([](Assembler& a) {
        // The text "clip:frame" targets the named clip: one gets frame 1 with play, and three gets
        // frame 3 without play.
        a.push("one:1").gotoFrame2(true).push("three:3").gotoFrame2(false);
    }));
    m.add(swftest::showFrame()).add(swftest::showFrame());
    start(m);
    Actor* one = rootAt(1);
    Actor* three = rootAt(2);
    ASSERT_NE(nullptr, one);
    ASSERT_NE(nullptr, three);
    EXPECT_EQ(1, one->stopped) << "play does nothing for a one-frame clip";
    EXPECT_EQ(3u, three->currentFrame);
    EXPECT_EQ(1, three->stopped);
    // c1 is three's first frame when placed and c3 its goto target; frame 2 is skipped and never
    // traces.
    EXPECT_EQ((Lines{"c1", "c3"}), lines());

    // Play and the label answer of a clip without a label list.
    EXPECT_EQ(1, qv_vgiPlay(vgi(), three));
    EXPECT_EQ(0, three->stopped);
    // three has no label list, so any label answers 2, as an unknown label does on the root.
    EXPECT_EQ(2, qv_vgiGotoLabel(vgi(), three, "none"));
    // From frame 3, prevFrame goes to frame 2 and stops the clip again.
    EXPECT_EQ(1, qv_vgiPrevFrame(vgi(), three));
    EXPECT_EQ(2u, three->currentFrame);
    EXPECT_EQ(1, three->stopped);
}

TEST_F(VgiPlayerTest, ClipsThatAreNotSpritesHaveNoTimelineToMove)
{
    swftest::Movie m;
    m.version = 6;
    // Shape 1 is placed directly on the root as "shape" and has no timeline of its own.
    m.add(square(1)).add(place(1, 1, "shape")).add(swftest::showFrame());
    start(m);
    Actor* shape = rootAt(1);
    ASSERT_NE(nullptr, shape);
    // Each timeline call still answers 1 (GotoLabel answers 2), yet the frame stays 0 and
    // parseMode stays 0.
    EXPECT_EQ(1, qv_vgiGotoFrame(vgi(), shape, 2));
    EXPECT_EQ(1, shape->stopped);
    EXPECT_EQ(1, qv_vgiNextFrame(vgi(), shape));
    EXPECT_EQ(1, qv_vgiPrevFrame(vgi(), shape));
    EXPECT_EQ(1, qv_vgiCallFrame(vgi(), shape, 1));
    EXPECT_EQ(2, qv_vgiGotoLabel(vgi(), shape, "a"));
    EXPECT_EQ(1, qv_vgiCallFrameLabel(vgi(), shape, "a"));
    EXPECT_EQ(0u, shape->currentFrame);
    EXPECT_EQ(0, pool()->parseMode);
}
