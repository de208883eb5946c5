// A text field switched between its embedded font and a device font (embedFonts) while it shows
// text: each kind keeps a different layout record, and the record of one kind must never be
// read or freed as the other. Movies played by the headless runner; a fault ends the run early
// (the sanitizer flavour aborts, the normal one crashes), so the last trace line and the exit
// status show that the movie played on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "outline_fixture.h"
#include "swfrun_play.h"

namespace {

using namespace outline;
using swftest::Action;
using swftest::Assembler;

constexpr uint16_t kDeviceField = 11;
constexpr int kFrames = 6;

// field.property = value
void set(Assembler& a, const char* field, const char* property, const PushValue& value)
{
    a.push(field).op(Action::GetVariable).push(property).push(value).op(Action::SetMember);
}

// trace(field.property)
void traceOf(Assembler& a, const char* field, const char* property)
{
    a.push(field).op(Action::GetVariable).push(property).op(Action::GetMember).op(Action::Trace);
}

// Two fields of the same embedded font: "e" starts embedded, "d" starts with a device font
// (embedFonts off in its definition). Each frame runs its script, then the frame is drawn.
Movie switchingMovie(const std::vector<Bytes>& frameScripts)
{
    EditText embedded = field(kFontF, edit::Border, "ab", 100, 30);
    EditText device = field(kFontF, edit::Border, "ba", 100, 30);
    device.id = kDeviceField;
    device.flags = static_cast<uint16_t>(device.flags & ~edit::UseOutlines);

    Movie m;
    m.version = 8;
    m.frame = pixelRect(0, 0, 160, 80);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    m.add(defineFont2(fontF(kFontF, 1)));
    m.add(defineEditText(embedded));
    m.add(defineEditText(device));
    Place e = Place::character(kField, 1, Matrix::translate(10 * kTwips, 5 * kTwips));
    e.name = "e";
    Place d = Place::character(kDeviceField, 2, Matrix::translate(10 * kTwips, 40 * kTwips));
    d.name = "d";
    m.add(placeObject2(e, 8));
    m.add(placeObject2(d, 8));
    for (const Bytes& code : frameScripts) {
        if (!code.empty()) {
            m.add(doAction(code));
        }
        m.add(showFrame());
    }
    return m;
}

Bytes script(const std::function<void(Assembler&)>& body)
{
    Assembler a;
    body(a);
    return a.finish();
}

struct SwitchCase {
    const char* name;
    std::vector<Bytes> frames;
    std::vector<std::string> expected;
};

TEST(OutlineSwitchE2e, FieldsSwitchBetweenEmbeddedAndDeviceFontsWhileShowingText)
{
    auto flip = [](const char* f, bool on) {
        return [f, on](Assembler& a) {
            set(a, f, "embedFonts", PushValue::boolean(on));
            traceOf(a, f, "embedFonts");
        };
    };
    auto done = script([](Assembler& a) { a.push("done").op(Action::Trace).op(Action::Stop); });
    const std::vector<SwitchCase> cases = {
        {"embedded to device and back, drawn between",
         {script(flip("e", false)), script(flip("e", true)), script(flip("e", false)), done},
         {"false", "true", "false", "done"}},
        {"device to embedded and back, drawn between",
         {script(flip("d", true)), script(flip("d", false)), script(flip("d", true)), done},
         {"true", "false", "true", "done"}},
        {"both ways in one frame, not drawn between",
         {script([](Assembler& a) {
              set(a, "e", "embedFonts", PushValue::boolean(false));
              set(a, "e", "embedFonts", PushValue::boolean(true));
              set(a, "e", "embedFonts", PushValue::boolean(false));
              set(a, "d", "embedFonts", PushValue::boolean(true));
              set(a, "d", "embedFonts", PushValue::boolean(false));
              set(a, "d", "embedFonts", PushValue::boolean(true));
              traceOf(a, "e", "embedFonts");
              traceOf(a, "d", "embedFonts");
          }),
          script([](Assembler& a) {
              set(a, "e", "embedFonts", PushValue::boolean(true));
              set(a, "d", "embedFonts", PushValue::boolean(false));
          }),
          done},
         {"false", "true", "done"}},
        {"switched together with its text, colours and alpha",
         {script([](Assembler& a) {
              for (const char* f : {"e", "d"}) {
                  set(a, f, "text", PushValue::string("bab"));
                  set(a, f, "background", PushValue::boolean(true));
                  set(a, f, "backgroundColor", PushValue::integerValue(0x00FF00));
                  set(a, f, "borderColor", PushValue::integerValue(0x0000FF));
                  set(a, f, "textColor", PushValue::integerValue(0xFF0000));
                  set(a, f, "_alpha", PushValue::integerValue(0));
              }
              set(a, "e", "embedFonts", PushValue::boolean(false));
              set(a, "d", "embedFonts", PushValue::boolean(true));
              traceOf(a, "e", "text");
          }),
          script([](Assembler& a) {
              for (const char* f : {"e", "d"}) {
                  set(a, f, "_alpha", PushValue::integerValue(100));
                  set(a, f, "backgroundColor", PushValue::integerValue(0xFFFF00));
                  traceOf(a, f, "backgroundColor");
              }
              set(a, "e", "embedFonts", PushValue::boolean(true));
              set(a, "d", "embedFonts", PushValue::boolean(false));
              set(a, "e", "text", PushValue::string("ab ab"));
          }),
          script([](Assembler& a) {
              set(a, "e", "embedFonts", PushValue::boolean(false));
              traceOf(a, "e", "text");
          }),
          done},
         {"bab", "16317440", "16317440", "ab ab", "done"}},
    };
    for (const SwitchCase& c : cases) {
        const SwfrunRun run = swfrunPlay(switchingMovie(c.frames), kFrames);
        EXPECT_EQ(0, run.status) << c.name;
        EXPECT_EQ(c.expected, run.lines) << c.name;
    }
}

TEST(OutlineSwitchE2e, FieldSwitchedAndRemovedBeforeTheNextDrawingIsFreedAsItsOldKind)
{
    // A sprite holding both fields is duplicated (so that a script may remove it) and drawn once;
    // then its fields switch kind and the sprite goes before any drawing lays them out again.
    EditText embedded = field(kFontF, edit::Border, "ab", 100, 30);
    EditText device = field(kFontF, edit::Border, "ba", 100, 30);
    device.id = kDeviceField;
    device.flags = static_cast<uint16_t>(device.flags & ~edit::UseOutlines);
    constexpr uint16_t kSprite = 20;
    Place e = Place::character(kField, 1);
    e.name = "e";
    Place d = Place::character(kDeviceField, 2, Matrix::translate(0, 40 * kTwips));
    d.name = "d";
    Movie m;
    m.version = 8;
    m.frame = pixelRect(0, 0, 160, 80);
    m.add(defineFont2(fontF(kFontF, 1)));
    m.add(defineEditText(embedded));
    m.add(defineEditText(device));
    m.add(defineSprite(kSprite, {placeObject2(e, 8), placeObject2(d, 8), showFrame()}));
    Place s = Place::character(kSprite, 1);
    s.name = "s";
    m.add(placeObject2(s, 8));
    m.add(doAction(script([](Assembler& a) {
        a.push("s").push("s2").push(16394).op(Action::CloneSprite);
        traceOf(a, "s2.e", "text");
    })));
    m.add(showFrame());
    m.add(doAction(script([](Assembler& a) {
        set(a, "s2.e", "embedFonts", PushValue::boolean(false));
        set(a, "s2.d", "embedFonts", PushValue::boolean(true));
        a.push("s2").op(Action::RemoveSprite);
    })));
    m.add(showFrame());
    m.add(doAction(script([](Assembler& a) {
        a.push("s2").op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
        a.op(Action::Stop);
    })));
    m.add(showFrame());
    const SwfrunRun run = swfrunPlay(m, 4);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{"ab", "undefined"}), run.lines);
}

}  // namespace
