// swfrun end to end: movies whose clips or buttons contain themselves play on (the nested
// placement is refused), and a sprite imported from another movie can be attached by script.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "test_paths.h"

using namespace swftest;

namespace {

struct RunResult {
    int status = -1;
    std::string out;
};

// Plays 30 frames; everything printed (traces, assertion lines, sanitizer reports).
RunResult play(const std::string& movie)
{
    const std::string command = std::string(SWFRUN_PATH) + " --frames 30 " + movie + " 2>&1";
    RunResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return r;
    }
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        r.out.append(buffer.data(), n);
    }
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

Tag square(uint16_t id, int32_t pixels = 20)
{
    Shape s;
    s.fills = {FillStyle::solid({0, 0, 255, 255})};
    s.rectangle(0, 0, pixels * 20, pixels * 20, 1);
    return defineShape(id, pixelRect(0, 0, pixels, pixels), s);
}

Place named(uint16_t id, uint16_t depth, const std::string& name)
{
    Place p = Place::character(id, depth);
    p.name = name;
    return p;
}

// trace(typeof(eval(path))) for each path, then stop.
Tag traceTypes(const std::vector<std::string>& paths)
{
    Assembler a;
    for (const std::string& p : paths) {
        a.push(p).op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
    }
    a.op(Action::Stop);
    return doAction(a.finish());
}

// The exporter of the import form: sprite 1 places the movie's own character 2, an edit text,
// and sprite 1 is exported as "clip".
Movie assetMovie()
{
    Movie m;
    m.version = 8;
    EditText e;
    e.id = 2;
    e.bounds = pixelRect(0, 0, 100, 20);
    e.initialText = "lib";
    m.add(defineEditText(e));
    m.add(defineSprite(1, {placeObject2(named(2, 1, "field"), 8), showFrame()}));
    m.add(exportAssets({{1, "clip"}}));
    m.add(showFrame());
    return m;
}

TEST(SwfrunNestingTest, ClipsThatPlaceThemselvesPlayOn)
{
    struct Case {
        const char* name;
        std::vector<Tag> definitions;
        std::vector<std::string> expected;  // traced types
    };
    const std::vector<Case> cases = {
        // Sprite 1 places sprite 1 on its first frame: the outer instance stays, empty.
        {"own id",
         {defineSprite(1, {placeObject2(named(1, 1, "inner")), showFrame()})},
         {"movieclip", "undefined"}},
        // Sprite 1 puts a square at depth 1, then (same frame) replaces it with sprite 1
        // itself: the replacement is refused and the square stays.
        {"replace at depth",
         {square(5),
          defineSprite(1, {placeObject2(Place::character(5, 1)), [] {
                               Place p = named(1, 1, "inner");
                               p.move = true;
                               return placeObject2(p);
                           }(), showFrame()})},
         {"movieclip", "undefined"}},
        // Through another sprite: 1 places 2, which places 1.
        {"two sprites",
         {defineSprite(1, {placeObject2(named(2, 1, "inner")), showFrame()}),
          defineSprite(2, {placeObject2(named(1, 1, "inner")), showFrame()})},
         {"movieclip", "movieclip"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie m;
        m.version = 8;
        for (const Tag& t : c.definitions) {
            m.add(t);
        }
        m.add(placeObject2(named(1, 1, "outer")));
        m.add(showFrame());
        m.add(traceTypes({"outer", "outer.inner"}));
        m.add(showFrame());
        const std::string path = dir.file("self.swf");
        ASSERT_TRUE(writeFile(path, buildMovie(m)));
        RunResult r = play(path);
        EXPECT_EQ(0, r.status) << r.out;
        std::string want;
        for (const std::string& line : c.expected) {
            want += line + "\n";
        }
        EXPECT_EQ(want, r.out);
    }
}

TEST(SwfrunNestingTest, ImportedSpriteBoundUnderTheIdItPlacesPlaysThirtyFrames)
{
    // The import binds the asset movie's sprite 1 under id 2, so the sprite's own placement
    // of its character 2 names the sprite itself.
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("lib.swf"), buildMovie(assetMovie())));
    Movie m;
    m.version = 8;
    m.add(importAssets("lib.swf", {{2, "clip"}}));
    m.add(placeObject2(named(2, 1, "outer")));
    m.add(showFrame());
    m.add(traceTypes({"outer", "outer.field"}));
    m.add(showFrame());
    const std::string path = dir.file("main.swf");
    ASSERT_TRUE(writeFile(path, buildMovie(m)));
    RunResult r = play(path);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("movieclip\nundefined\n", r.out);
}

TEST(SwfrunNestingTest, AttachMovieOfASpriteImportedDuringASeek)
{
    // The root jumps over the frame holding the import, so the import is met while seeking;
    // the bound sprite must still be made from the imported data. Only sprites and fonts are
    // bound: the sprite's character 3 is the importing movie's (a 30-pixel square), not its
    // own 20-pixel one.
    TempDir dir;
    Movie lib;
    lib.version = 8;
    lib.add(square(3, 20));
    lib.add(defineSprite(1, {placeObject2(Place::character(3, 1)), showFrame()}));
    lib.add(exportAssets({{1, "clip"}}));
    lib.add(showFrame());
    ASSERT_TRUE(writeFile(dir.file("lib.swf"), buildMovie(lib)));
    Movie m;
    m.version = 8;
    m.add(square(3, 30));
    Assembler jump;
    jump.gotoFrame(2).op(Action::Stop);
    m.add(doAction(jump.finish()));
    m.add(showFrame());
    m.add(importAssets("lib.swf", {{7, "clip"}}));
    m.add(showFrame());
    Assembler a;
    // trace(_root.attachMovie("clip", "a", 5)); trace(a._width)
    a.push(5).push("a").push("clip").push(3).push("_root").op(Action::GetVariable).push("attachMovie")
        .op(Action::CallMethod).op(Action::Trace);
    a.push("a").op(Action::GetVariable).push("_width").op(Action::GetMember).op(Action::Trace);
    m.add(doAction(a.finish()));
    m.add(showFrame());
    const std::string path = dir.file("attach.swf");
    ASSERT_TRUE(writeFile(path, buildMovie(m)));
    RunResult r = play(path);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("_level0.a\n30\n", r.out);
}

TEST(SwfrunNestingTest, ButtonsThatShowThemselvesPlayOn)
{
    // Button 4 holds itself in its hit state, button 6 in its up state.
    Movie m;
    m.version = 8;
    m.add(square(5));
    ButtonRecord face{button::Up | button::Over | button::Down, 5, 1, Matrix::identity(), {}, {}, {}};
    ButtonRecord hitSelf{button::HitTest, 4, 2, Matrix::identity(), {}, {}, {}};
    ButtonRecord hitFace{button::HitTest, 5, 3, Matrix::identity(), {}, {}, {}};
    ButtonRecord upSelf{button::Up, 6, 2, Matrix::identity(), {}, {}, {}};
    m.add(defineButton2(4, false, {face, hitSelf, hitFace}, {}));
    m.add(defineButton2(6, false, {face, upSelf, hitFace}, {}));
    m.add(placeObject2(named(4, 1, "b")));
    m.add(placeObject2(named(6, 2, "c")));
    m.add(showFrame());
    m.add(traceTypes({"b", "c"}));
    m.add(showFrame());
    TempDir dir;
    const std::string path = dir.file("button.swf");
    ASSERT_TRUE(writeFile(path, buildMovie(m)));
    RunResult r = play(path);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("object\nobject\n", r.out);
}

TEST(SwfrunNestingTest, ButtonStateNamingAMissingCharacterPlaysOn)
{
    // Button 4's hit state names character 9, which the movie never defines: the hit area is
    // the square alone, and the movie plays on to its later frames.
    Movie m;
    m.version = 8;
    m.add(square(5));
    ButtonRecord face{button::Up | button::Over | button::Down, 5, 1, Matrix::identity(), {}, {}, {}};
    ButtonRecord hitMissing{button::HitTest, 9, 2, Matrix::identity(), {}, {}, {}};
    ButtonRecord hitFace{button::HitTest, 5, 3, Matrix::identity(), {}, {}, {}};
    m.add(defineButton2(4, false, {face, hitMissing, hitFace}, {}));
    m.add(placeObject2(named(4, 1, "b")));
    m.add(showFrame());
    m.add(showFrame());
    m.add(traceTypes({"b"}));
    m.add(showFrame());
    TempDir dir;
    const std::string path = dir.file("missing.swf");
    ASSERT_TRUE(writeFile(path, buildMovie(m)));
    RunResult r = play(path);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("object\n", r.out);
}

TEST(SwfrunNestingTest, ImportedSpriteRunsItsOwnFrameActions)
{
    // The imported sprite's frame scripts lie in the asset movie's data, not in the importer's.
    TempDir dir;
    Movie lib;
    lib.version = 8;
    Assembler first;
    first.push("lib frame 1").op(Action::Trace);
    Assembler second;
    second.push("lib frame 2").op(Action::Trace).op(Action::Stop);
    lib.add(defineSprite(1, {doAction(first.finish()), showFrame(), doAction(second.finish()), showFrame()}));
    lib.add(exportAssets({{1, "clip"}}));
    lib.add(showFrame());
    ASSERT_TRUE(writeFile(dir.file("lib.swf"), buildMovie(lib)));
    Movie m;
    m.version = 8;
    m.add(importAssets("lib.swf", {{2, "clip"}}));
    m.add(placeObject2(named(2, 1, "outer")));
    m.add(showFrame());
    Assembler stop;
    stop.op(Action::Stop);
    m.add(doAction(stop.finish()));
    m.add(showFrame());
    const std::string path = dir.file("main.swf");
    ASSERT_TRUE(writeFile(path, buildMovie(m)));
    RunResult r = play(path);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("lib frame 1\nlib frame 2\n", r.out);
}

}  // namespace
