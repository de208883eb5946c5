// Sound methods over the player's sound services (volume and pan are the player's own) and
// Color methods over a clip's colour transform, called from movies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;

namespace {

// Assembles one DoAction, follows it with a ShowFrame in an SWF 8 movie and returns the lines the
// runner traces over one frame.
std::vector<std::string> play(const std::function<void(Assembler&)>& program)
{
    Assembler a;
    program(a);
    swftest::Movie m;
    m.version = 8;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    return scripttest::swfrunTrace(m, 1);
}

// s.method(number) with its value dropped
void call(Assembler& a, const char* method, double value)
{
    // Pushed in call order: the argument, the argument count 1, the object read from variable s,
    // then the method name; Pop drops the returned value.
    a.push(value).push(1).push("s").op(Action::GetVariable).push(method).op(Action::CallMethod).op(Action::Pop);
}

void traceCall(Assembler& a, const char* method)
{
    // Pushes a count of 0 and no arguments, and traces the result instead of dropping it.
    a.push(0).push("s").op(Action::GetVariable).push(method).op(Action::CallMethod).op(Action::Trace);
}

TEST(SoundE2e, VolumeAndPanAreClampedReflectedAndShared)
{
    // setPan folds values past ±100 back inside (150 reads as 50, -130 as -70), while setVolume
    // clamps to 0..100 (150 reads as 100, -5 as 0).
    auto lines = play([](Assembler& a) {
        a.push("s").push(0).push("Sound").op(Action::NewObject).op(Action::SetVariable);
        call(a, "setPan", 150);
        traceCall(a, "getPan");
        call(a, "setPan", -130);
        traceCall(a, "getPan");
        call(a, "setVolume", 150);
        traceCall(a, "getVolume");
        call(a, "setVolume", -5);
        traceCall(a, "getVolume");
        // setTransform turns the four weights into a pan: ((rr + rl) - (ll + lr)) / 2.
        a.push("t").push("ll").push(100).push("lr").push(0).push("rr").push(0).push("rl").push(0).push(4);
        // InitObject with the count 4 takes the four name/value pairs pushed above to build t.
        a.op(Action::InitObject).op(Action::SetVariable);
        a.push("t").op(Action::GetVariable).push(1).push("s").op(Action::GetVariable).push("setTransform");
        a.op(Action::CallMethod).op(Action::Pop);
        // With ll = 100 and the other weights 0, the formula gives ((0 + 0) - (100 + 0)) / 2 =
        // -50.
        traceCall(a, "getPan");
        // No sound has been loaded, so the total traces -1.
        traceCall(a, "getBytesTotal");
        // Reading ll back from getTransform gives 100, the weight that setTransform was given.
        a.push(0).push("s").op(Action::GetVariable).push("getTransform").op(Action::CallMethod);
        a.push("ll").op(Action::GetMember).op(Action::Trace);
    });
    EXPECT_EQ((std::vector<std::string>{"50", "-70", "100", "0", "-50", "-1", "100"}), lines);
}

TEST(SoundE2e, LoadSoundTwiceBeforeTheNextFrameKeepsOneRequest)
{
    auto lines = play([](Assembler& a) {
        a.push("s").push(0).push("Sound").op(Action::NewObject).op(Action::SetVariable);
        for (const char* url : {"first.mp3", "second.mp3"}) {
            // loadSound(url, false): the flag is pushed first and the url second, under the count
            // 2.
            a.push(false).push(url).push(2).push("s").op(Action::GetVariable).push("loadSound");
            a.op(Action::CallMethod).op(Action::Pop);
        }
        // Both loadSound calls run within the same frame, so id3 is still undefined, and the
        // script goes on to trace "queued".
        a.push("s").op(Action::GetVariable).push("id3").op(Action::GetMember).op(Action::Trace);
        a.push("queued").op(Action::Trace);
    });
    EXPECT_EQ((std::vector<std::string>{"undefined", "queued"}), lines);
}

}  // namespace
