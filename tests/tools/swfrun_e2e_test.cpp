// swfrun end to end: writer-made movies played headless, exit statuses and messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "image_compare.h"
#include "swf_writer.h"
#include "test_paths.h"

namespace {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

RunResult runSwfrun(const std::string& args, const swftest::TempDir& dir)
{
    std::string errFile = dir.file("stderr.txt");
    std::string command = std::string(SWFRUN_PATH) + " " + args + " 2>" + errFile;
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
    int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    FILE* e = std::fopen(errFile.c_str(), "rb");
    if (e != nullptr) {
        while ((n = std::fread(buffer.data(), 1, buffer.size(), e)) > 0) {
            r.err.append(buffer.data(), n);
        }
        std::fclose(e);
    }
    return r;
}

swftest::Movie threeFrames()
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 0, 0, 255}));
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    return m;
}

TEST(SwfrunTest, PlaysAWriterMadeMovieForTenFrames)
{
    swftest::TempDir dir;
    for (bool compressed : {false, true}) {
        std::string path = dir.file(compressed ? "c.swf" : "f.swf");
        ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(threeFrames(), {compressed, std::nullopt})));
        RunResult r = runSwfrun("--frames 10 --size 160x120 --png " + dir.file("last.png") + " " + path, dir);
        EXPECT_EQ(0, r.status) << r.err;
        swftest::Image image;
        ASSERT_TRUE(swftest::readPng(dir.file("last.png"), image));
        EXPECT_EQ(160u, image.width);
        EXPECT_EQ(120u, image.height);
    }
}

TEST(SwfrunTest, LowQualityDrawsEdgesWithoutBlending)
{
    // A black triangle on white: anti-aliased edges blend to greys, low quality leaves two colours.
    swftest::Movie m;
    m.frame = swftest::pixelRect(0, 0, 40, 40);
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    swftest::Shape s;
    s.fills = {swftest::FillStyle::solid({0, 0, 0, 255})};
    s.moveTo(40, 40).setFill1(1);
    s.lineTo(760, 100).lineTo(100, 700).lineTo(40, 40);
    m.add(swftest::defineShape(1, swftest::pixelRect(0, 0, 40, 40), s));
    m.add(swftest::placeObject2(swftest::Place::character(1, 1)));
    m.add(swftest::showFrame());
    swftest::TempDir dir;
    const std::string path = dir.file("t.swf");
    ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    for (bool low : {false, true}) {
        const std::string png = dir.file(low ? "low.png" : "high.png");
        RunResult r = runSwfrun(std::string("--size 40x40 --png ") + png + (low ? " --quality low " : " ") + path, dir);
        ASSERT_EQ(0, r.status) << r.err;
        swftest::Image image;
        ASSERT_TRUE(swftest::readPng(png, image));
        int greys = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint8_t v = image.at(x, y)[0];
                greys += v > 16 && v < 240 ? 1 : 0;
            }
        }
        EXPECT_EQ(low, greys == 0) << greys << " grey pixels";
        // The background is pure white: each 565 channel widens by repeating its high bits.
        const uint8_t* white = image.at(39, 39);
        EXPECT_EQ(255 * 3, white[0] + white[1] + white[2]);
    }
    EXPECT_EQ(1, runSwfrun("--quality medium " + path, dir).status);
}

TEST(SwfrunTest, TruncatedMovieExitsTwoWithTheEnginesMessage)
{
    swftest::TempDir dir;
    swftest::Movie m = threeFrames();
    m.tags.insert(m.tags.begin(), swftest::rawTag(77, swftest::Bytes(200, 'x')));
    swftest::Bytes bytes = swftest::buildMovie(m);
    bytes.resize(bytes.size() - 120);
    std::string path = dir.file("cut.swf");
    ASSERT_TRUE(swftest::writeFile(path, bytes));
    RunResult r = runSwfrun("--frames 5 " + path, dir);
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("engine error -1")) << r.err;

    // A cut compressed body is refused at creation.
    swftest::Bytes packed = swftest::buildMovie(threeFrames(), {true, std::nullopt});
    packed.resize(packed.size() - 8);
    ASSERT_TRUE(swftest::writeFile(path, packed));
    EXPECT_EQ(2, runSwfrun(path, dir).status);
}

// Every exit status with the cases that give it and the line each case prints (swfrun --help
// lists them; the mutation sweep reads the statuses). A refused movie is named with the reason
// swfplay's check gives for the same file; a damaged movie that the engine takes plays and stops
// with the engine's own text and its meaning in English.
TEST(SwfrunTest, MessagesAndExitStatusesAsOneTable)
{
    swftest::TempDir dir;
    const std::string d = dir.path() + "/";
    auto write = [&dir](const char* name, const swftest::Bytes& bytes) {
        EXPECT_TRUE(swftest::writeFile(dir.file(name), bytes));
        return dir.file(name);
    };
    const swftest::Bytes plain = swftest::buildMovie(threeFrames());
    const swftest::Bytes packed = swftest::buildMovie(threeFrames(), {true, std::nullopt});
    swftest::Bytes damaged = packed;
    std::fill(damaged.begin() + 8, damaged.end(), 0xFF);
    // A tag running past the end of a movie whose header gives its true length: the engine takes
    // it and stops when the parser reaches the cut.
    swftest::Movie longTag = threeFrames();
    longTag.tags.insert(longTag.tags.begin() + 2, swftest::rawTag(77, swftest::Bytes(200, 'x')));
    swftest::Bytes cutInPlay = swftest::buildMovie(longTag);
    cutInPlay.resize(cutInPlay.size() - 120);
    const uint32_t cutLength = static_cast<uint32_t>(cutInPlay.size());
    for (int i = 0; i < 4; ++i) {
        cutInPlay[4 + i] = static_cast<uint8_t>(cutLength >> (8 * i));
    }
    write("plain.swf", plain);
    write("cut_in_play.swf", cutInPlay);
    write("empty.swf", {});
    write("text.swf", {'h', 'e', 'l', 'l', 'o', '\n'});
    write("picture.swf", {'G', 'I', 'F', '8', '9', 'a', 1, 2});
    write("short.swf", swftest::Bytes(plain.begin(), plain.begin() + 5));
    write("cut_packed.swf", swftest::Bytes(packed.begin(), packed.end() - 8));
    write("damaged.swf", damaged);
    write("bad_input.json", {'{'});
    ASSERT_EQ(0, system(("mkdir " + d + "adir").c_str()));
    // Over 64 MB (a sparse file costs no disk).
    ASSERT_EQ(0, system(("truncate -s 67108865 " + d + "big.swf").c_str()));
    const std::string unknownError =
        "\xEC\x95\x8C\xEC\x88\x98 \xEC\x97\x86\xEB\x8A\x94 \xEC\x98\xA4\xEB\xA5\x98\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. "
        "Play\xEB\xA5\xBC \xEC\xA4\x91\xEC\xA7\x80\xED\x95\xA9\xEB\x8B\x88\xEB\x8B\xA4.";
    struct Row {
        std::string args;
        int status;
        std::string err;  // the whole of standard error
    };
    std::vector<Row> rows = {
        // 0: played, also past the movie's end.
        {"--frames 10 " + d + "plain.swf", 0, ""},
        // 1: usage errors, files that cannot be read or written.
        {"", 1, "swfrun: no movie given\n"},
        {"--frames 0 x.swf", 1, "swfrun: bad value '0' for --frames (a whole number from 1 to 1000000)\n"},
        {d + "missing.swf", 1, "swfrun: cannot read " + d + "missing.swf: No such file or directory\n"},
        {d + "plain.swf/x.swf", 1, "swfrun: cannot read " + d + "plain.swf/x.swf: Not a directory\n"},
        {d + "adir", 1, "swfrun: " + d + "adir is a folder, not a movie file\n"},
        {d + "big.swf", 1, "swfrun: " + d + "big.swf is over 64 MB\n"},
        {"--input " + d + "bad_input.json " + d + "plain.swf", 1, "swfrun: " + d + "bad_input.json: "},
        {"--png " + d + "adir/no/last.png " + d + "plain.swf", 1, "swfrun: cannot write " + d + "adir/no/last.png\n"},
        // 2: refused by the engine (with swfplay's reason), or stopped by it during play.
        {d + "empty.swf", 2, "swfrun: the engine refused " + d + "empty.swf, which is empty\n"},
        {"/dev/null", 2, "swfrun: the engine refused /dev/null, which is empty\n"},
        {d + "text.swf", 2,
         "swfrun: the engine refused " + d + "text.swf, which is not a SWF movie (it does not begin with FWS or CWS)\n"},
        {d + "picture.swf", 2,
         "swfrun: the engine refused " + d + "picture.swf, which is not a SWF movie (it does not begin with FWS or CWS)\n"},
        {d + "short.swf", 2,
         "swfrun: the engine refused " + d + "short.swf, which is truncated: 5 bytes, less than a movie header\n"},
        {d + "cut_packed.swf", 2,
         "swfrun: the engine refused " + d + "cut_packed.swf, which is truncated: its compressed body ends early\n"},
        {d + "damaged.swf", 2,
         "swfrun: the engine refused " + d + "damaged.swf, which is damaged: its compressed body does not inflate ("},
        {"--frames 5 " + d + "cut_in_play.swf", 2,
         "swfrun: engine error -1: " + unknownError +
             " (in English: unknown error while reading the movie's tags, which may be damaged or cut; play stops)\n"},
    };
    // Root reads every file whatever its modes.
    if (geteuid() != 0) {
        write("locked.swf", plain);
        ASSERT_EQ(0, chmod(dir.file("locked.swf").c_str(), 0));
        rows.push_back({d + "locked.swf", 1, "swfrun: cannot read " + d + "locked.swf: Permission denied\n"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        RunResult r = runSwfrun(row.args, dir);
        EXPECT_EQ(row.status, r.status) << r.err;
        if (row.err.empty()) {
            EXPECT_EQ("", r.err);
        } else if (row.err.back() == '\n') {
            // The line, then at most the usage lines of a usage error.
            EXPECT_EQ(0u, r.err.find(row.err)) << r.err;
            EXPECT_EQ(r.err.size() == row.err.size(), r.err.find("usage:") == std::string::npos) << r.err;
        } else {
            EXPECT_EQ(0u, r.err.find(row.err)) << r.err;
        }
    }
}

TEST(SwfrunTest, UsageErrorsNameWhatWasNotTakenAndHelpPrintsTheUsage)
{
    swftest::TempDir dir;
    struct Case {
        const char* args;
        const char* named;
    };
    const Case cases[] = {
        {"--frames 0 x.swf", "'0' for --frames"},     {"--size 10 x.swf", "'10' for --size"},
        {"--quality medium x.swf", "'medium' for --quality"}, {"--bogus x.swf", "--bogus"},
        {"x.swf --frames", "--frames needs a value"},  {"a.swf b.swf", "b.swf"},
        {"", "no movie"},
    };
    for (const Case& c : cases) {
        RunResult r = runSwfrun(c.args, dir);
        EXPECT_EQ(1, r.status) << c.args;
        EXPECT_NE(std::string::npos, r.err.find(c.named)) << c.args << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find("usage: swfrun")) << c.args;
    }
    RunResult help = runSwfrun("--help", dir);
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(0u, help.out.find("usage: swfrun")) << help.out;
    for (const char* option : {"--bench", "--full-redraw", "--frames", "--input"}) {
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    }
    // The exit statuses, each with its cases.
    const size_t statuses = help.out.find("\nexit status:\n");
    ASSERT_NE(std::string::npos, statuses) << help.out;
    for (const char* line : {"\n  0  the movie played", "\n  1  a usage error", "\n  2  the engine refused"}) {
        EXPECT_NE(std::string::npos, help.out.find(line, statuses)) << line;
    }
}

TEST(SwfrunTest, BenchReportsFramesAndHeapAndFullRedrawKeepsThePicture)
{
    // A shape that moves a pixel a frame over four frames.
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    swftest::Shape s;
    s.fills = {swftest::FillStyle::solid({200, 30, 30, 255})};
    s.rectangle(0, 0, 400, 300, 1);
    m.add(swftest::defineShape(1, swftest::pixelRect(0, 0, 20, 15), s));
    for (int frame = 0; frame < 4; ++frame) {
        const swftest::Matrix at = swftest::Matrix::translate(400 + frame * 20, 400);
        m.add(swftest::placeObject2(frame == 0 ? swftest::Place::character(1, 1, at) : swftest::Place::moveTo(1, at)));
        m.add(swftest::showFrame());
    }
    swftest::TempDir dir;
    const std::string path = dir.file("move.swf");
    ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    swftest::Image pictures[2];
    for (bool full : {false, true}) {
        const std::string png = dir.file(full ? "full.png" : "dirty.png");
        RunResult r = runSwfrun(std::string("--bench --quiet --frames 7 --png ") + png + (full ? " --full-redraw " : " ") +
                                    path,
                                dir);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("bench: frames 7\n")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("bench: frame time mean ")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("bench: frames per second ")) << r.out;
        unsigned long long peak = 0;
        unsigned long long size = 0;
        const size_t at = r.out.find("bench: engine heap peak ");
        ASSERT_NE(std::string::npos, at) << r.out;
        ASSERT_EQ(2, std::sscanf(r.out.c_str() + at, "bench: engine heap peak %llu bytes of %llu bytes", &peak, &size));
        EXPECT_GT(peak, 0u);
        EXPECT_LE(peak, size);
        EXPECT_GE(size, 10u * 1024 * 1024);
        ASSERT_TRUE(swftest::readPng(png, pictures[full ? 1 : 0]));
    }
    ASSERT_EQ(pictures[0].width, pictures[1].width);
    EXPECT_EQ(pictures[0].rgba, pictures[1].rgba);
    // Without --bench nothing of the kind is printed.
    EXPECT_EQ(std::string::npos, runSwfrun("--quiet " + path, dir).out.find("bench:"));
}

}  // namespace

#include "as_assembler.h"

namespace {

TEST(SwfrunTest, TraceLinesReachStandardOutputOncePerFrameAction)
{
    swftest::TempDir dir;
    swftest::Movie m;
    swftest::Assembler first;
    first.push("hello \xea\xb0\x80").op(swftest::Action::Trace);
    swftest::Assembler second;
    second.push("second").op(swftest::Action::Trace);
    m.add(swftest::doAction(first.finish()));
    m.add(swftest::showFrame());
    m.add(swftest::doAction(second.finish()));
    m.add(swftest::showFrame());
    std::string path = dir.file("trace.swf");
    ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    RunResult r = runSwfrun("--frames 3 " + path, dir);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0u, r.out.rfind("hello \xea\xb0\x80\nsecond\n", 0)) << r.out;
    RunResult quiet = runSwfrun("--quiet --frames 3 " + path, dir);
    EXPECT_EQ(0, quiet.status);
    EXPECT_EQ("", quiet.out);
}

// Each frame's actions run in that frame: two frames played trace both, one frame only the first.
TEST(SwfrunTest, FramesCountPlaysThatManyFramesWithTheirActions)
{
    swftest::TempDir dir;
    swftest::Movie m;
    swftest::Assembler a;
    a.push("a").op(swftest::Action::Trace);
    swftest::Assembler b;
    b.push("b").op(swftest::Action::Trace);
    m.add(swftest::doAction(a.finish()));
    m.add(swftest::showFrame());
    m.add(swftest::doAction(b.finish()));
    m.add(swftest::showFrame());
    std::string path = dir.file("ab.swf");
    ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    const struct {
        const char* frames;
        const char* out;
    } cases[] = {{"1", "a\n"}, {"2", "a\nb\n"}, {"3", "a\nb\na\n"}};
    for (const auto& c : cases) {
        RunResult r = runSwfrun(std::string("--frames ") + c.frames + " " + path, dir);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(c.out, r.out) << "--frames " << c.frames;
    }
}

// The engine hands trace text over in CP949: converted from UTF-8 for SWF 6 and later, the
// movie's own double-byte text before. Standard output gets UTF-8 either way.
TEST(SwfrunTest, TraceTextIsUtf8ForOldAndNewMovies)
{
    swftest::TempDir dir;
    const struct {
        uint8_t version;
        const char* pushed;
    } cases[] = {{5, "\xb0\xa1 a"}, {6, "\xea\xb0\x80 a"}, {10, "\xea\xb0\x80 a"}};
    for (const auto& c : cases) {
        swftest::Movie m;
        m.version = c.version;
        swftest::Assembler a;
        a.push(c.pushed).op(swftest::Action::Trace);
        m.add(swftest::doAction(a.finish()));
        m.add(swftest::showFrame());
        std::string path = dir.file("v.swf");
        ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
        RunResult r = runSwfrun(path, dir);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("\xea\xb0\x80 a\n", r.out) << "version " << int(c.version);
    }
}

}  // namespace

namespace {

// A movie of `frames` frames, each tracing the pointer's x position (_xmouse).
swftest::Movie xmouseEveryFrame(int frames)
{
    swftest::Movie m;
    for (int frame = 0; frame < frames; ++frame) {
        swftest::Assembler a;
        a.push("").push(20.0).op(swftest::Action::GetProperty).op(swftest::Action::Trace);
        m.add(swftest::doAction(a.finish()));
        m.add(swftest::showFrame());
    }
    return m;
}

// Recorded input: a pointer move recorded after frame 1 (before the first Wait) goes in before
// step 2 and is drained after that step's actions, so frame 3 is the first to see it; the movie's
// stage is the frame, so the position arrives exactly. A broken input file is a usage error.
TEST(SwfrunTest, RecordedPointerInputReachesTheMovieBetweenFrames)
{
    swftest::TempDir dir;
    swftest::Movie m = xmouseEveryFrame(4);
    std::string path = dir.file("mouse.swf");
    ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    std::string input = dir.file("input.json");
    FILE* f = std::fopen(input.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs(R"([{"type": "MouseMove", "pos": [37, 21]}, {"type": "Wait"}])", f);
    std::fclose(f);
    RunResult r = runSwfrun("--frames 4 --input " + input + " " + path, dir);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("0\n0\n37\n37\n", r.out);

    f = std::fopen(input.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs(R"([{"type": "MouseMove", "pos": [37)", f);
    std::fclose(f);
    RunResult bad = runSwfrun("--frames 4 --input " + input + " " + path, dir);
    EXPECT_EQ(1, bad.status);
    EXPECT_EQ("", bad.out);
    EXPECT_NE(std::string::npos, bad.err.find("input.json")) << bad.err;
}

// Recordings carry events that no console has (FocusLost, MouseWheel, ImePreedit, a LeftShift key)
// and events whose fields cannot be read: each is skipped with one line naming it, and the known
// event between them still reaches the movie. A file that is not recorded input is refused whole.
TEST(SwfrunTest, RecordedInputSkipsTheEventsItDoesNotKnow)
{
    swftest::TempDir dir;
    swftest::Movie m = xmouseEveryFrame(4);
    const std::string path = dir.file("mouse.swf");
    ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    const std::string input = dir.file("input.json");
    const std::string prefix = "swfrun: " + input + ": ";
    const struct {
        const char* json;
        int status;
        const char* out;
        std::vector<std::string> err;   // the whole of standard error, a line each
    } rows[] = {
        {R"([{"type": "FocusLost"}, {"type": "MouseMove", "pos": [37, 21]},
             {"type": "MouseWheel", "delta": {"Lines": -1.0}}, {"type": "Wait"}])",
         0, "0\n0\n37\n37\n",
         {"skipped event 1: unknown type \"FocusLost\"", "skipped event 3: unknown type \"MouseWheel\""}},
        {R"([{"type": "KeyDown", "key": "LeftShift"}, {"type": "ImePreedit", "text": "a", "cursor": null},
             {"type": "MouseMove", "pos": [37, 21]}, {"type": "MouseDown", "pos": "here"},
             {"type": "KeyUp", "key": "LeftShift"}, {"type": "Wait"}])",
         0, "0\n0\n37\n37\n",
         {"skipped event 1: KeyDown: unknown key \"LeftShift\"", "skipped event 2: unknown type \"ImePreedit\"",
          "skipped event 4: MouseDown: a pointer event needs \"pos\": [x, y]",
          "skipped event 5: KeyUp: unknown key \"LeftShift\""}},
        {R"([{"type": "MouseMove", "pos": [37, 21]}, {"type": "Wait"}])", 0, "0\n0\n37\n37\n", {}},
        {R"({"type": "FocusLost"})", 1, "", {"the input is not an array of events"}},
        {R"([{"type": "MouseMove", "pos": [37, 21]}, "Wait"])", 1, "", {"event 2 has no type"}},
        {R"([{"type": "FocusLost"}, {"type": "MouseMove", "pos": [37)", 1, "", {}},
    };
    for (const auto& row : rows) {
        FILE* f = std::fopen(input.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fputs(row.json, f);
        std::fclose(f);
        RunResult r = runSwfrun("--frames 4 --input " + input + " " + path, dir);
        EXPECT_EQ(row.status, r.status) << row.json << "\n" << r.err;
        EXPECT_EQ(row.out, r.out) << row.json;
        if (row.status != 0) {
            // Refused: the reason on the first line, no note of a skipped event.
            EXPECT_EQ(0u, r.err.find(prefix)) << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("skipped")) << r.err;
            if (!row.err.empty()) {
                EXPECT_NE(std::string::npos, r.err.find(row.err[0])) << r.err;
            }
            continue;
        }
        std::string want;
        for (const std::string& line : row.err) want += prefix + line + "\n";
        EXPECT_EQ(want, r.err) << row.json;
    }
}

// Recorded positions count from the stage's top-left corner: on a stage whose rectangle starts at
// (-100, -100), the position (150, 130) is the stage point (50, 30).
TEST(SwfrunTest, RecordedPointerInputCountsFromTheStageCorner)
{
    swftest::TempDir dir;
    swftest::Movie m;
    m.frame = swftest::pixelRect(-100, -100, 200, 200);
    for (int frame = 0; frame < 3; ++frame) {
        swftest::Assembler a;
        a.push("").push(20.0).op(swftest::Action::GetProperty).op(swftest::Action::Trace);
        a.push("").push(21.0).op(swftest::Action::GetProperty).op(swftest::Action::Trace);
        m.add(swftest::doAction(a.finish()));
        m.add(swftest::showFrame());
    }
    std::string path = dir.file("corner.swf");
    ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    std::string input = dir.file("input.json");
    FILE* f = std::fopen(input.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs(R"([{"type": "MouseMove", "pos": [150, 130]}, {"type": "Wait"}])", f);
    std::fclose(f);
    RunResult r = runSwfrun("--frames 3 --input " + input + " " + path, dir);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("0\n0\n0\n0\n50\n30\n", r.out);
}

// A recorded batch longer than the engine's input queue (45 events) loses none: what does not fit
// goes in before the next step, ahead of the later batches, and the run goes on until all went in.
// Batches that fit keep their step.
TEST(SwfrunTest, RecordedBatchLongerThanTheInputQueueLosesNoEvent)
{
    swftest::TempDir dir;
    swftest::Movie m;
    m.version = 7;
    {
        // n = 0; o = {}; o.onMouseUp = function () { trace("up " + ++n); }; Mouse.addListener(o);
        swftest::Assembler a;
        a.push("n").push(0).op(swftest::Action::SetVariable);
        a.push("o").push(0).op(swftest::Action::InitObject).op(swftest::Action::SetVariable);
        a.push("o").op(swftest::Action::GetVariable).push("onMouseUp");
        auto end = a.newLabel();
        a.defineFunction("", {}, end);
        a.push("n").push("n").op(swftest::Action::GetVariable).op(swftest::Action::Increment);
        a.op(swftest::Action::SetVariable);
        a.push("up ").push("n").op(swftest::Action::GetVariable).op(swftest::Action::Add2).op(swftest::Action::Trace);
        a.bind(end);
        a.op(swftest::Action::SetMember);
        a.push("o").op(swftest::Action::GetVariable).push(1).push("Mouse").op(swftest::Action::GetVariable);
        a.push("addListener").op(swftest::Action::CallMethod).op(swftest::Action::Pop);
        m.add(swftest::doAction(a.finish()));
    }
    for (int frame = 1; frame <= 4; ++frame) {
        swftest::Assembler a;
        a.push("frame " + std::to_string(frame)).op(swftest::Action::Trace);
        m.add(swftest::doAction(a.finish()));
        m.add(swftest::showFrame());
    }
    std::string path = dir.file("clicks.swf");
    ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    // 30 clicks (60 events) after frame 1, one click after frame 2.
    std::string json = "[";
    for (int i = 0; i < 31; ++i) {
        if (i == 30) json += R"({"type": "Wait"}, )";
        json += R"({"type": "MouseDown", "pos": [5, 5], "btn": "Left"}, )";
        json += R"({"type": "MouseUp", "pos": [5, 5], "btn": "Left"}, )";
    }
    json += R"({"type": "Wait"}])";
    std::string input = dir.file("input.json");
    FILE* f = std::fopen(input.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs(json.c_str(), f);
    std::fclose(f);
    RunResult r = runSwfrun("--frames 2 --input " + input + " " + path, dir);
    EXPECT_EQ(0, r.status) << r.err;
    // Step 2 takes the first 45 events (22 clicks and a press), step 3 the rest and the last batch.
    std::string expected = "frame 1\nframe 2\n";
    for (int i = 1; i <= 31; ++i) {
        if (i == 23) expected += "frame 3\n";
        expected += "up " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(expected, r.out);
}

}  // namespace

namespace {

// A device-font text field drawn by swfrun with the shared device-font service: red text on white
// with the default font (NanumGothic); none with a font file that does not open.
TEST(SwfrunTest, DeviceFontTextFieldIsDrawnWithTheFontAndNothingWithout)
{
    if (std::FILE* f = std::fopen("/usr/share/fonts/truetype/nanum/NanumGothic.ttf", "rb")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << "fonts-nanum is not installed";
    }
    swftest::Movie m;
    m.frame = swftest::pixelRect(0, 0, 160, 60);
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    swftest::Font font;
    font.id = 1;
    font.name = "_sans";
    m.add(swftest::defineFont2(font));
    swftest::EditText e;
    e.id = 2;
    e.bounds = swftest::pixelRect(0, 0, 160, 60);
    e.flags = swftest::edit::ReadOnly;
    e.fontId = 1;
    e.fontHeight = 400;
    e.color = swftest::Rgba{255, 0, 0, 255};
    e.variableName = "";
    e.initialText = "Hello";
    m.add(swftest::defineEditText(e));
    m.add(swftest::placeObject2(swftest::Place::character(2, 1)));
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    swftest::TempDir dir;
    const std::string path = dir.file("text.swf");
    ASSERT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    for (bool withFont : {true, false}) {
        SCOPED_TRACE(withFont);
        const std::string png = dir.file(withFont ? "font.png" : "none.png");
        RunResult r = runSwfrun("--frames 2 --size 160x60 --png " + png +
                                    (withFont ? std::string(" ") : std::string(" --font /nonexistent.ttf ")) + path,
                                dir);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(!withFont, r.err.find("cannot open the font") != std::string::npos) << r.err;
        swftest::Image image;
        ASSERT_TRUE(swftest::readPng(png, image));
        int inked = 0;
        int red = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint8_t* p = image.at(x, y);
                if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                    continue;
                }
                ++inked;
                red += p[0] > 200 && p[1] < 40 && p[2] < 40 ? 1 : 0;
            }
        }
        if (withFont) {
            EXPECT_GT(inked, 40);
            EXPECT_GT(red, 10);
        } else {
            EXPECT_EQ(0, inked);
        }
    }
}

}  // namespace
