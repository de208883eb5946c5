// Clip-control actions end to end: a movie with a three-frame clip named "c" at depth 1 whose
// first root frame runs the case's actions; the player services they reach are recorded by the
// fakes (or the kernel wrappers), and what they push is traced.
#include "vgi_fixture.h"

using swftest::Action;
using swftest::Assembler;
using swftest::PushValue;
using vgitest::actions;
using vgitest::place;
using vgitest::square;
using vgitest::traceTag;

namespace {

using Lines = std::vector<std::string>;

// The services a case may reach; calls() is given this list and its result must equal the case's
// services in order, so an empty list proves that none of them was reached.
const Lines kServices = {"duplicateMovieClip", "removeMovieClip", "startDrag", "stopDrag", "unloadClip",
                         "unloadLevel",        "loadNum",         "queueLoad", "hostGetUrl", "hostOption",
                         "fsCommand2",         "soundStop"};

// One parameterized case; name becomes the gtest test name through the generator at the
// instantiation, so it must be a plain identifier and unique in the table.
struct Case {
    const char* name;
    std::function<void(Assembler&)> program;
    Lines services;  // the player services reached, in order
    Lines traces;    // the root's trace lines (the clip traces nothing)
};

const std::vector<Case>& cases()
{
    // Built once, on first use, before ValuesIn copies it. CloneSprite's pushed depth 16385 is
    // recorded as 1, the depth less the 16384 script base. FSCommand2 pops the count first: 3
    // covers the command and two arguments, popped as "cmd", 7 and "b" and recorded with the
    // argument count 2, and the host's answer 42 is pushed for Trace. A count of 0 pops nothing
    // more, so "x" is still there for the second Trace.
    static const std::vector<Case> table = {
        {"CloneSpriteTakesTheDepthLessTheScriptBase",
         [](Assembler& a) { a.push("c").push("copy").push(16385).op(Action::CloneSprite); },
         {"duplicateMovieClip c copy 1"}, {}},
        {"CloneSpriteOfNoClipDoesNothing",
         [](Assembler& a) { a.push("zz").push("copy").push(16385).op(Action::CloneSprite); }, {}, {}},
        {"RemoveSpriteByNameAndOfNoClip",
         [](Assembler& a) { a.push("c").op(Action::RemoveSprite).push("zz").op(Action::RemoveSprite); },
         {"removeMovieClip c"}, {}},
        {"StartDragBuildsTheConstraintFromTwoCorners",
         [](Assembler& a) {
             // Pushed bottom-up: one corner 10,20, the other 0,5, then the constrain flag, the
             // lock flag and the target; the recorded box 0,5,10,20 puts the smaller coordinate of
             // each pair first, whichever corner it came from.
             a.push(10).push(20).push(0).push(5).push(1).push(1).push("c").op(Action::StartDrag);
         },
         {"startDrag c 1 0,5,10,20"}, {}},
        {"StartDragOfTheEmptyTextDragsTheCurrentTarget",
         [](Assembler& a) { a.push(0).push(0).push("").op(Action::StartDrag).op(Action::EndDrag); },
         {"startDrag root 0 none", "stopDrag"}, {}},
        {"GetURL2EmptyUrlUnloadsTheRootOrALevel",
         [](Assembler& a) {
             // An empty URL unloads its target, and _level0 names the root itself.
             a.push("").push("_level0").getURL2(0, false, false);
             // Any other _level<n> unloads that level number, here 3.
             a.push("").push("_level3").getURL2(0, false, false);
             // A clip name unloads that clip.
             a.push("").push("c").getURL2(0, false, false);
         },
         {"unloadClip root", "unloadLevel 3", "unloadClip c"}, {}},
        {"GetURL2FsCommandSendsTheTargetAsArgument",
         [](Assembler& a) { a.push("FSCommand:quit").push("arg").getURL2(0, false, false); },
         {"hostOption quit arg"}, {}},
        {"GetURL2LoadsIntoLevelsAndClips",
         [](Assembler& a) {
             // A _level target with neither flag set loads the movie into that level, 2.
             a.push("a.swf").push("_level2").getURL2(0, false, false);
             // With the second flag set the movie is queued for loading into the clip c instead.
             a.push("m.swf").push("c").getURL2(0, true, false);
             // With the third flag set the URL is queued as variables for c.
             a.push("v.txt").push("c").getURL2(0, false, true);
         },
         {"loadNum a.swf 2 (null) 0", "queueLoadMovie c m.swf (null) 0", "queueLoadVariables c v.txt (null) 0"},
         {}},
        {"GetURL2BrowserWindowOrBlank",
         [](Assembler& a) {
             // The first argument is the send method, passed on as the last number of the host
             // request.
             a.push("http://x/").push("w").getURL2(1, false, false);
             // A target that is not text, here the number 5, sends the URL to _blank.
             a.push("http://y/").push(5).getURL2(2, false, false);
         },
         {"hostGetUrl http://x/ w 1", "hostGetUrl http://y/ _blank 2"}, {}},
        {"GetURLFsCommandLevelsAndWindows",
         [](Assembler& a) {
             // The fixed-argument GetURL form takes the same routes with method 0: the FSCommand:
             // prefix to a host option, _level1 to loadNum, an empty URL to unloadLevel, and
             // anything else to the browser window.
             a.getURL("FSCommand:go", "t").getURL("a.swf", "_level1").getURL("", "_level4").getURL("http://z/", "_top");
         },
         {"hostOption go t", "loadNum a.swf 1 (null) 0", "unloadLevel 4", "hostGetUrl http://z/ _top 0"}, {}},
        {"FSCommand2PassesTextsAndPushesTheAnswer",
         [](Assembler& a) { a.push("b").push(7).push("cmd").push(3).op(Action::FSCommand2).op(Action::Trace); },
         {"fsCommand2 cmd 2 7 b"}, {"42"}},
        {"FSCommand2WithCountZeroPushesUndefinedAndCallsNothing",
         [](Assembler& a) { a.push("x").push(0).op(Action::FSCommand2).op(Action::Trace).op(Action::Trace); },
         {}, {"undefined", "x"}},
        {"FSCommand2WithAHugeCountPushesUndefinedAndCallsNothing",
         [](Assembler& a) { a.push("x").push(4e9).op(Action::FSCommand2).op(Action::Trace); }, {}, {"undefined"}},
        {"StopSoundsStopsEverySound", [](Assembler& a) { a.op(Action::StopSounds); }, {"soundStop 0"}, {}},
    };
    return table;
}

// A version 6 movie: shape 1, sprite 2 of three frames holding the shape at depth 1, that sprite
// placed at depth 1 as "c", and the case's actions in the first of two root frames.
swftest::Movie clipMovie(const std::function<void(Assembler&)>& program)
{
    swftest::Movie m;
    m.version = 6;
    m.add(square(1));
    m.add(swftest::defineSprite(2, {place(1, 1), swftest::showFrame(), swftest::showFrame(), swftest::showFrame()}));
    m.add(place(2, 1, "c"));
    m.add(actions(program));
    m.add(swftest::showFrame()).add(swftest::showFrame());
    return m;
}

// Mixes the player fixture with the Case parameter, so each table row runs as its own test.
class ClipControlCase : public VgiPlayerTest, public ::testing::WithParamInterface<Case> {};

}  // namespace

TEST_P(ClipControlCase, ReachesThePlayerServices)
{
    const Case& c = GetParam();
    // The case's actions are in the first root frame, and the checks below expect them to have run
    // once start returns.
    start(clipMovie(c.program));
    EXPECT_EQ(c.services, calls(kServices));
    EXPECT_EQ(c.traces, lines());
}

// Names each test after its Case, so a failure names the row.
INSTANTIATE_TEST_SUITE_P(Actions, ClipControlCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// GotoFrame2 on the root: numbers take the scene bias, texts name frames or labels, and the play
// flag plays unless the label was unknown.
TEST_F(VgiPlayerTest, GotoFrame2NumbersTextsLabelsAndThePlayFlag)
{
    // Expected traces, root currentFrame and rootStopped after start; each row builds its own
    // five-frame movie.
    struct Row {
        const char* name;
        std::function<void(Assembler&)> program;
        Lines traces;
        uint32_t frame;
        uint8_t stopped;
    } rows[] = {
        {"number with bias and play", [](Assembler& a) { a.push(2).gotoFrame2(true, 1); }, {"f1", "f3"}, 3, 0},
        {"number one is the first frame", [](Assembler& a) { a.push(1).gotoFrame2(false); }, {"f1"}, 1, 1},
        {"decimal text, bias not added", [](Assembler& a) { a.push("4").gotoFrame2(false, 1); }, {"f1", "f4"}, 4, 1},
        {"label", [](Assembler& a) { a.push("end").gotoFrame2(false); }, {"f1", "f5"}, 5, 1},
        {"unknown label with play", [](Assembler& a) { a.op(Action::Stop).push("nope").gotoFrame2(true); }, {"f1"}, 1, 1},
        {"other values do nothing", [](Assembler& a) { a.pushNull().gotoFrame2(false); }, {"f1"}, 1, 0},
    };
    // Row by row: 2 plus the bias 1 goes to frame 3 and plays, so frame 3's trace runs; the text
    // "4" names frame 4 with no bias; "end" finds the label "End"; after Stop, the unknown "nope"
    // leaves frame 1 stopped despite the play flag; null neither moves nor stops the playing root.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        swftest::Movie m;
        m.version = 6;
        // Five root frames, each tracing f<n>; the actions follow frame 1's trace and the label
        // "End" follows frame 5's.
        for (int f = 1; f <= 5; ++f) {
            m.add(traceTag("f" + std::to_string(f)));
            if (f == 1) {
                m.add(actions(r.program));
            }
            if (f == 5) {
                m.add(swftest::frameLabel("End"));
            }
            m.add(swftest::showFrame());
        }
        start(m);
        EXPECT_EQ(r.traces, lines());
        EXPECT_EQ(r.frame, pool()->currentFrame);
        EXPECT_EQ(r.stopped, pool()->rootStopped);
        // Destroyed by hand so the next row's start gets a fresh player, and the traces are
        // cleared so lines() holds only that row's output.
        qvwi_destroy(handle);
        handle = nullptr;
        traces().clear();
    }
}

TEST_F(VgiPlayerTest, ToggleQualityFlipsTheRootQuality)
{
    // The root starts at high quality, so three toggles go low, high, low and leave 0.
    start(clipMovie([](Assembler& a) { a.op(Action::ToggleQuality).op(Action::ToggleQuality).op(Action::ToggleQuality); }));
    EXPECT_EQ(0, pool()->quality) << "high, low, high, low";
}
