// The Stage object's size, scale mode, alignment and menu flag as a script reads and writes
// them, played by the headless runner on its 320 x 240 display.
#include <gtest/gtest.h>

#include "../script/swfrun_trace.h"
#include "as_assembler.h"
#include "swf_writer.h"

namespace {

using namespace swftest;

TEST(StageScript, SizeFollowsTheScaleModeAndSettingsReadBack)
{
    Assembler a;
    auto traceMember = [&](const char* name) {
        a.push("Stage").op(Action::GetVariable).push(name).op(Action::GetMember).op(Action::Trace);
    };
    auto setMember = [&](const char* name, const PushValue& value) {
        a.push("Stage").op(Action::GetVariable).push(name).push(value).op(Action::SetMember);
    };
    traceMember("width");
    traceMember("height");
    setMember("scaleMode", PushValue::string("noScale"));
    traceMember("scaleMode");
    traceMember("width");
    traceMember("height");
    setMember("align", PushValue::string("tr"));
    traceMember("align");
    setMember("showMenu", PushValue::boolean(true));
    traceMember("showMenu");
    setMember("showMenu", PushValue::boolean(false));
    traceMember("showMenu");
    Movie m;
    m.version = 8;
    m.frame = pixelRect(0, 0, 640, 480);
    m.add(doAction(a.finish())).add(showFrame());
    EXPECT_EQ((std::vector<std::string>{"640", "480", "noScale", "320", "240", "TR", "true", "false"}),
              scripttest::swfrunTrace(m));
}

}  // namespace
