// swfrun end to end: movies that load other movies from files beside them (into a level, into
// a clip, with a query in the URL) and unload them, played headless with their trace lines
// checked. The loaded files are written next to the main movie, whose URL is the base of
// relative loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "test_paths.h"

using namespace swftest;

namespace {

// Plays the movie for `frames` frames; everything printed, line by line (traces, assertion
// lines, sanitizer reports).
std::vector<std::string> play(const std::string& movie, int frames)
{
    const std::string command =
        std::string(SWFRUN_PATH) + " --frames " + std::to_string(frames) + " " + movie + " 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    EXPECT_EQ(0, pclose(pipe));
    return lines;
}

// One DoAction and one ShowFrame per block.
Movie framesMovie(const std::vector<Bytes>& frames, uint8_t version = 6)
{
    Movie m;
    m.version = version;
    for (const Bytes& f : frames) {
        m.add(doAction(f)).add(showFrame());
    }
    return m;
}

// trace(label + the value of a variable path).
Assembler& traceNamed(Assembler& a, const std::string& label, const std::string& path)
{
    return a.push(label).push(path).op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
}

// The file name at the end of a URL (the temporary folder differs from run to run).
std::string fileOf(const std::string& url)
{
    size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// getURL into "_level2" and loadMovieNum (GetURL2) into "_level3": each level runs the loaded
// movie's script, reads its own file as _url (the root keeps its own), and inherits
// MovieClip.prototype as every clip does.
TEST(SwfrunLoadsTest, MoviesLoadedIntoLevelsRunWithTheirOwnUrl)
{
    TempDir dir;
    Assembler child;
    child.push("v").push("set").op(Action::SetVariable);
    child.push("child in ").push("this").op(Action::GetVariable).op(Action::TargetPath).op(Action::Add2);
    child.op(Action::Trace).op(Action::Stop);
    ASSERT_TRUE(writeFile(dir.file("child.swf"), buildMovie(framesMovie({child.finish()}, 8))));
    Assembler load;
    load.getURL("child.swf", "_level2");
    load.push("child.swf").push("_level3").getURL2(0, false, false);
    load.push("MovieClip").op(Action::GetVariable).push("prototype").op(Action::GetMember);
    load.push("p").push("inherited").op(Action::SetMember);
    Assembler check;
    for (const std::string level : {"_level2", "_level3"}) {
        traceNamed(check, level + " v ", level + ".v");
        traceNamed(check, level + " p ", level + ".p");
        check.push(level + "._url").op(Action::GetVariable).op(Action::Trace);
    }
    check.push("_url").op(Action::GetVariable).op(Action::Trace);
    check.op(Action::Stop);
    ASSERT_TRUE(writeFile(dir.file("main.swf"), buildMovie(framesMovie({load.finish(), Bytes{0}, check.finish()}))));
    std::vector<std::string> lines = play(dir.file("main.swf"), 4);
    ASSERT_EQ(9u, lines.size());
    for (std::string& line : {std::ref(lines[4]), std::ref(lines[7]), std::ref(lines[8])}) {
        line = fileOf(line);
    }
    // Levels are root clips: their paths begin at _level0, and the newer runs first.
    EXPECT_EQ((std::vector<std::string>{"child in _level0._level3", "child in _level0._level2", "_level2 v set",
                                        "_level2 p inherited", "child.swf", "_level3 v set", "_level3 p inherited",
                                        "child.swf", "main.swf"}),
              lines);
}

// A query in a local URL names no part of the file: loadMovie reads "target.swf" and decodes
// the query into the clip's variables before its first frame runs; loadVariables reads the
// file without the query.
TEST(SwfrunLoadsTest, QueryOfALocalUrlIsCutOffTheFileAndBecomesTheClipsVariables)
{
    TempDir dir;
    Assembler child;
    for (const char* name : {"var1", "var2", "_root.var1"}) {
        traceNamed(child, std::string(name) + " ", name);
    }
    child.op(Action::Stop);
    ASSERT_TRUE(writeFile(dir.file("target.swf"), buildMovie(framesMovie({child.finish()}, 8))));
    ASSERT_TRUE(writeFile(dir.file("vars.txt"), Bytes{'w', '=', '1'}));
    Assembler load;
    load.push(1).push("clip").push(2).push("this").op(Action::GetVariable).push("createEmptyMovieClip");
    load.op(Action::CallMethod).op(Action::Pop);
    load.push("target.swf?var1=test&var2=http%3A%2F%2Fexample.com%2F").push("clip").op(Action::GetVariable);
    load.getURL2(0, true, false);
    load.push("vars.txt?nocache=1").push("_root").getURL2(0, true, true);
    Assembler check;
    traceNamed(check, "w ", "w");
    traceNamed(check, "nocache ", "nocache");
    check.op(Action::Stop);
    ASSERT_TRUE(writeFile(dir.file("main.swf"), buildMovie(framesMovie({load.finish(), Bytes{0}, check.finish()}, 8))));
    EXPECT_EQ((std::vector<std::string>{"var1 test", "var2 http://example.com/", "_root.var1 undefined", "w 1",
                                        "nocache undefined"}),
              play(dir.file("main.swf"), 4));
}

// A movie loaded into a clip of the root: the clip starts over, so its onClipEvent(load)
// runs again before the movie's first frame, and inside the movie `_parent` (read as a
// variable or as this._parent) is _level0, as for any clip of the root; a level has no parent.
TEST(SwfrunLoadsTest, ClipThatLoadsAMovieStartsOverUnderItsParent)
{
    TempDir dir;
    Assembler child;
    child.push("child ").push("this").op(Action::GetVariable).push("_parent").op(Action::GetMember).op(Action::Add2);
    child.push(" ").op(Action::Add2).push("_parent").op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
    child.op(Action::Stop);
    ASSERT_TRUE(writeFile(dir.file("child.swf"), buildMovie(framesMovie({child.finish()}, 8))));
    Movie m;
    m.version = 8;
    m.add(defineSprite(1, {showFrame()}));
    Place a = Place::character(1, 1);
    a.name = "a";
    a.clipActions = {{clipevent::Load, 0, Assembler().push("load").op(Action::Trace).finish()}};
    m.add(placeObject2(a, 8));
    Assembler load;
    load.push("child.swf").push("a").op(Action::GetVariable).getURL2(0, true, false);
    load.push("child.swf").push("_level1").getURL2(0, false, false);
    m.add(doAction(load.finish())).add(showFrame());
    m.add(showFrame());
    Assembler check;
    check.push("_level1._parent").op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace).op(Action::Stop);
    m.add(doAction(check.finish())).add(showFrame());
    ASSERT_TRUE(writeFile(dir.file("main.swf"), buildMovie(m)));
    EXPECT_EQ((std::vector<std::string>{"load", "child undefined undefined", "load", "child _level0 _level0",
                                        "undefined"}),
              play(dir.file("main.swf"), 4));
}

// unloadMovie of a clip that holds a loaded movie: the clip's onClipEvent(unload) runs, and the
// emptied clip stays in place with no frames; later frames read nothing of the movie (no
// assertion line).
TEST(SwfrunLoadsTest, UnloadMovieEmptiesTheClipForGood)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("child.swf"),
                          buildMovie(framesMovie({Assembler().push("child frame").op(Action::Trace).finish(), {0}}))));
    auto trace = [](const char* text) { return Assembler().push(text).op(Action::Trace).finish(); };
    Movie m;
    m.version = 8;
    m.add(defineSprite(1, {showFrame()}));
    Place a = Place::character(1, 1);
    a.name = "a";
    a.clipActions = {{clipevent::Load, 0, trace("load")}, {clipevent::Unload, 0, trace("unload")}};
    m.add(placeObject2(a, 8));
    m.add(doAction(Assembler().push("child.swf").push("a").op(Action::GetVariable).getURL2(0, true, false).finish()));
    m.add(showFrame()).add(showFrame());
    Assembler unload;
    unload.push(0).push("a").op(Action::GetVariable).push("unloadMovie").op(Action::CallMethod).op(Action::Pop);
    m.add(doAction(unload.finish())).add(showFrame());
    m.add(doAction(trace("frame 4"))).add(showFrame());
    Assembler last;
    traceNamed(last, "a ", "a");
    traceNamed(last, "frames ", "a._totalframes");
    m.add(doAction(last.op(Action::Stop).finish())).add(showFrame());
    ASSERT_TRUE(writeFile(dir.file("main.swf"), buildMovie(m)));
    EXPECT_EQ((std::vector<std::string>{"load", "load", "child frame", "unload", "frame 4", "a _level0.a", "frames 0"}),
              play(dir.file("main.swf"), 8));
}

// MovieClipLoader.loadClip into the root: the new root's first frame runs, then the loader's
// onLoadInit (it never came). The loader's part ends there: a later loadMovieNum into level 0
// calls no handler of it.
TEST(SwfrunLoadsTest, LoadClipInPlaceOfTheRootEndsWithOnLoadInitOnce)
{
    TempDir dir;
    Assembler child;
    child.push("child frame").op(Action::Trace);
    child.push("next.swf").push("_level0").getURL2(0, false, false).op(Action::Stop);
    ASSERT_TRUE(writeFile(dir.file("child.swf"), buildMovie(framesMovie({child.finish()}))));
    ASSERT_TRUE(writeFile(dir.file("next.swf"),
                          buildMovie(framesMovie({Assembler().push("next frame").op(Action::Trace).finish()}))));
    Assembler load;
    load.push("mcl").push(0).push("MovieClipLoader").op(Action::NewObject).op(Action::SetVariable);
    load.push("mcl").op(Action::GetVariable).push("onLoadInit");
    Assembler::Label end = load.newLabel();
    load.defineFunction("", {"t"}, end);
    load.push("init ").push("t").op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
    load.bind(end);
    load.op(Action::SetMember);
    load.push("_root").op(Action::GetVariable).push("child.swf").push(2).push("mcl").op(Action::GetVariable);
    load.push("loadClip").op(Action::CallMethod).op(Action::Pop).op(Action::Stop);
    ASSERT_TRUE(writeFile(dir.file("main.swf"), buildMovie(framesMovie({load.finish()}, 8))));
    EXPECT_EQ((std::vector<std::string>{"child frame", "init _level0", "next frame"}), play(dir.file("main.swf"), 6));
}

}  // namespace
