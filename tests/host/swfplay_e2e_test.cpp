// swfplay as a real process under a temporary console root, with stub menu and kzid programs that
// record their arguments, the dummy SDL drivers and hard time-outs; and the overlay's screens over
// a playing movie, written as PNG files for review.
#include <SDL/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <libintl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_state.h"
#include "image_compare.h"
#include "overlay_ui.h"
#include "porting_host.h"
#include "swf_writer.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kHostBuild = SWFPLAY_BUILD_HOST_DIR;
#ifdef SWFPLAY_EXE_NAME
const char* const kSwfplayExe = SWFPLAY_EXE_NAME;
#else
const char* const kSwfplayExe = "swfplay";
#endif

std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RunResult {
    int status = -1;
    bool timedOut = false;
    double seconds = 0;
    std::string out;
    std::string err;
};

class SwfplayProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kHostBuild / kSwfplayExe)) GTEST_SKIP() << "swfplay is not built";
        if (!fs::exists(kHostBuild / "run/HYUni_KVT_B_V1.01.ttf")) GTEST_SKIP() << "no system font";
        dir_ = fs::temp_directory_path() /
               ("swfplay_e2e_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(root() / "usr/orvo");
        fs::create_directories(root() / "dev");
        fs::create_directories(run());
        fs::copy(kHostBuild / "run", run(), fs::copy_options::recursive);
        fs::copy(kHostBuild / "root/usr/orvo/imgflash", root() / "usr/orvo/imgflash", fs::copy_options::recursive);
        for (const char* name : {"orvomenu", "kzid.kzu"}) {
            fs::path p = root() / "usr/orvo" / name;
            std::ofstream(p) << "#!/bin/sh\necho \"$*\" >> \"$0.args\"\n";
            fs::permissions(p, fs::perms::owner_all);
        }
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path root() const { return dir_ / "root"; }
    fs::path run() const { return dir_ / "run"; }
    void Settings(int beforeexe, const char* gpio) {
        std::ofstream(root() / "usr/orvo/common.ini") << "[main]\nlanguage=en_US.utf8\nbeforeexe=" << beforeexe << "\n";
        if (gpio != nullptr) std::ofstream(root() / "dev/GPIO") << gpio;
    }
    // Runs swfplay with one argument; kills it after `limit` seconds.
    RunResult Run(const std::string& movie, double limit) { return RunArgs({movie}, limit); }
    // Runs swfplay with these arguments; standard output and standard error apart.
    RunResult RunArgs(const std::vector<std::string>& args, double limit) {
        RunResult r;
        fs::path out = dir_ / "out.txt";
        fs::path err = dir_ / "err.txt";
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(run().c_str()) != 0) _exit(120);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            setenv("ORVO_ROOT", root().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::string exe = (kHostBuild / kSwfplayExe).string();
            std::vector<char*> argv{exe.data()};
            std::vector<std::string> copies = args;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(121);
        }
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (done == pid) {
                r.seconds = t;
                break;
            }
            if (t > limit) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                r.timedOut = true;
                r.seconds = t;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The menu stub replaces swfplay; give the kzid stub a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        r.out = Read(out);
        r.err = Read(err);
        return r;
    }
    std::string MenuArgs() { return Read(root() / "usr/orvo/orvomenu.args"); }
    std::string KzidArgs() { return Read(root() / "usr/orvo/kzid.kzu.args"); }
    fs::path dir_;
};

}  // namespace

TEST_F(SwfplayProcess, MovieSizeLimit) {
    // One byte over the limit: the size line, the popup, and the menu program 2 s later; the SD
    // card is not polled with beforeexe 0.
    Settings(0, "9=1\n");
    fs::path big = dir_ / "big.swf";
    fs::resize_file((std::ofstream(big), big), 0x600001);
    RunResult r = Run(big.string(), 15);
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_NE(r.out.find("FLASH FILE SIZE: 6291457\n"), std::string::npos);
    EXPECT_GE(r.seconds, 1.9);
    // Well past the popup's 2 s, short of the time-out: a start-up under the sanitizer on a
    // loaded machine took over 7 s.
    EXPECT_LT(r.seconds, 12.0);
    EXPECT_EQ(MenuArgs(), "\n");
    EXPECT_EQ(KzidArgs(), "\n");
    EXPECT_FALSE(fs::exists(root() / "dev/GPIO.log"));

    // Exactly at the limit: read and handed to the engine; the SD card (beforeexe 1) ends it.
    // (A movie padded after its End tag.)
    Settings(1, "9=1\n");
    swftest::Movie m;
    m.add(swftest::showFrame());
    ASSERT_TRUE(swftest::writeFile(big.string(), swftest::buildMovie(m)));
    fs::resize_file(big, 0x600000);
    fs::remove(root() / "usr/orvo/orvomenu.args");
    r = Run(big.string(), 15);
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.out.find("FLASH FILE SIZE"), std::string::npos);
    EXPECT_NE(r.out.find("filesize = 6291456"), std::string::npos);
    EXPECT_EQ(MenuArgs(), "\n");
}

TEST_F(SwfplayProcess, DemoPlaysAndSdEjectReturnsToMenu) {
    fs::path demo = kHostBuild / "demo.swf";
    if (!fs::exists(demo)) GTEST_SKIP() << "demo movie not built";
    Settings(1, "9=0\n");
    std::thread eject([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::ofstream(root() / "dev/GPIO") << "9=1\n";
    });
    RunResult r = Run(demo.string(), 20);
    eject.join();
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_NE(r.out.find("initialize = 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DestroyPlayer() g_devInfo.hPexmo"), std::string::npos);
    EXPECT_NE(r.out.find("Terminate..."), std::string::npos);
    EXPECT_GE(r.seconds, 3.4);
    EXPECT_EQ(MenuArgs(), "\n");
    // The key configuration was written with its defaults at start-up.
    EXPECT_NE(Read(root() / "usr/orvo/keyconfig.ini").find("top_left=100"), std::string::npos);
    // The card is polled over and over; the popup is raised once.
    EXPECT_GT(Read(root() / "dev/GPIO.log").size(), 20u);
}

TEST_F(SwfplayProcess, ArgumentChecks) {
    Settings(1, "9=1\n");
    struct Row {
        std::string arg;
        const char* line;
    };
    fs::path txt = dir_ / "movie.txt";
    std::ofstream(txt) << "not a movie";
    for (const Row& r : {Row{txt.string(), "Please insert SWF File"}, Row{std::string(300, 'a'), "File path too long"}}) {
        fs::remove(root() / "usr/orvo/orvomenu.args");
        RunResult res = Run(r.arg, 15);
        ASSERT_FALSE(res.timedOut) << res.out;
        EXPECT_NE(res.out.find(r.line), std::string::npos) << res.out;
        EXPECT_EQ(MenuArgs(), "\n");
    }
}

// A movie that cannot be played is named on standard error before any window opens (the start-up
// never reaches InitializePlayer) and the program ends with status 3 (no or surplus arguments) or
// 4 (the file). A file over the limit still gets its popup, then status 4. Without a menu program
// the exit handler returns and the status stays the program's.
TEST_F(SwfplayProcess, BadInputIsNamedAndEndsWithAStatus) {
    Settings(0, nullptr);
    for (const char* name : {"orvomenu", "kzid.kzu"}) fs::remove(root() / "usr/orvo" / name);
    swftest::Movie m;
    m.add(swftest::showFrame());
    const swftest::Bytes plain = swftest::buildMovie(m);
    swftest::MovieOptions cws;
    cws.compressed = true;
    const swftest::Bytes packed = swftest::buildMovie(m, cws);
    auto write = [this](const char* name, const swftest::Bytes& bytes) {
        fs::path p = dir_ / name;
        EXPECT_TRUE(swftest::writeFile(p.string(), bytes));
        return p.string();
    };
    swftest::Bytes damaged = packed;
    std::fill(damaged.begin() + 8, damaged.end(), 0xFF);
    fs::create_directories(dir_ / "folder.swf");
    fs::path big = dir_ / "big.swf";
    fs::resize_file((std::ofstream(big), big), 0x600001);
    struct Row {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    const Row rows[] = {
        {{}, "swfplay: no movie file given\nusage: swfplay MOVIE.swf\n", 3},
        {{"a.swf", "b.swf"}, "swfplay: one movie file only\n", 3},
        {{(dir_ / "missing.swf").string()}, "missing.swf: No such file or directory\n", 4},
        {{(dir_ / "folder.swf").string()}, "folder.swf is a folder, not a movie file\n", 4},
        {{write("empty.swf", {})}, "empty.swf is empty\n", 4},
        {{write("text.swf", {'h', 'e', 'l', 'l', 'o', '\n'})}, "text.swf is not a SWF movie (it does not begin with FWS or CWS)\n", 4},
        {{write("short.swf", swftest::Bytes(plain.begin(), plain.begin() + 5))}, "short.swf is truncated: 5 bytes, less than a movie header\n", 4},
        {{write("cut.swf", swftest::Bytes(plain.begin(), plain.end() - 1))},
         "cut.swf is truncated: " + std::to_string(plain.size() - 1) + " bytes of the " + std::to_string(plain.size()) +
             " its header gives\n",
         4},
        {{write("cut_packed.swf", swftest::Bytes(packed.begin(), packed.end() - 4))}, "cut_packed.swf is truncated: its compressed body ends early\n", 4},
        {{write("damaged.swf", damaged)}, "damaged.swf is damaged: its compressed body does not inflate", 4},
        {{big.string()}, "big.swf is too large: 6291457 bytes, over the player's limit of 6291456 bytes (6 MB)\n", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.err);
        RunResult r = RunArgs(row.args, 15);
        ASSERT_FALSE(r.timedOut) << r.out;
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        const bool popup = row.args.size() == 1 && row.args[0] == big.string();
        // Only the file over the limit opens the window, for its popup.
        EXPECT_EQ(r.out.find("InitializePlayer()") != std::string::npos, popup) << r.out;
        EXPECT_EQ(r.out.find("FLASH FILE SIZE: 6291457") != std::string::npos, popup);
        EXPECT_NE(r.out.find("Terminate..."), std::string::npos);
    }
    // A whole movie, plain or compressed, passes the check and plays until the SD card goes.
    Settings(1, "9=1\n");
    for (const std::string& movie : {write("plain.swf", plain), write("packed.swf", packed)}) {
        RunResult r = Run(movie, 15);
        ASSERT_FALSE(r.timedOut) << r.out;
        EXPECT_EQ(r.err.find("swfplay:"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("initialize = 1"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

// The engine stops a movie during play (a tag runs past the end of a movie whose header gives its
// true length, so the file check passes): the window stays until the SD card goes and the status
// stays 0, and standard error says once why, with the engine's text in UTF-8 and its English.
TEST_F(SwfplayProcess, EngineStopDuringPlayIsReportedOnStandardError) {
    Settings(1, "9=0\n");
    swftest::Movie m;
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    m.add(swftest::rawTag(77, swftest::Bytes(200, 'x')));
    m.add(swftest::showFrame());
    swftest::Bytes bytes = swftest::buildMovie(m);
    bytes.resize(bytes.size() - 120);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    const fs::path movie = dir_ / "cut_in_play.swf";
    ASSERT_TRUE(swftest::writeFile(movie.string(), bytes));
    // The card goes once the stop has been reported (at least 1.5 s in): on a busy machine the
    // player can take longer than that to reach the damaged tag.
    std::thread eject([this] {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        while (Read(dir_ / "err.txt").find("engine error") == std::string::npos &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(12)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ofstream(root() / "dev/GPIO") << "9=1\n";
    });
    RunResult r = Run(movie.string(), 20);
    eject.join();
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("initialize = 1"), std::string::npos) << r.out;
    EXPECT_GE(r.seconds, 1.4);
    // "알수 없는 오류입니다. Play를 중지합니다."
    const std::string line =
        "swfplay: engine error -1: \xEC\x95\x8C\xEC\x88\x98 \xEC\x97\x86\xEB\x8A\x94 "
        "\xEC\x98\xA4\xEB\xA5\x98\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. Play\xEB\xA5\xBC "
        "\xEC\xA4\x91\xEC\xA7\x80\xED\x95\xA9\xEB\x8B\x88\xEB\x8B\xA4. (in English: unknown error while reading "
        "the movie's tags, which may be damaged or cut; play stops)\n";
    const size_t at = r.err.find(line);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("engine error", at + line.size()), std::string::npos) << r.err;
    EXPECT_EQ(MenuArgs(), "\n");
}

// scripts/play.sh: plays a movie given relative to any folder with swfplay in its run folder and
// the build's console root; its own argument errors and a missing display are named with status 64.
TEST(SwfplayLauncher, PlaysFromAnyFolderAndNamesItsErrors) {
    const fs::path script = swftest::sourcePath("scripts/play.sh");
    if (!fs::exists(kHostBuild / "swfplay") || !fs::exists(kHostBuild / "run/HYUni_KVT_B_V1.01.ttf")) {
        GTEST_SKIP() << "swfplay is not built";
    }
    swftest::TempDir dir;
    const fs::path cwd = dir.path();
    fs::create_directories(cwd / "movies");
    swftest::Movie m;
    m.add(swftest::showFrame());
    ASSERT_TRUE(swftest::writeFile((cwd / "movies/one.swf").string(), swftest::buildMovie(m)));
    struct Launch {
        pid_t pid;
        fs::path out, err;
    };
    auto start = [&](const std::vector<std::string>& args, bool display) {
        Launch l{0, cwd / "out.txt", cwd / "err.txt"};
        l.pid = fork();
        if (l.pid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(120);
            dup2(open(l.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(l.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            setenv("SWF_PLAY_BUILD_DIR", kHostBuild.parent_path().c_str(), 1);
            unsetenv("ORVO_ROOT");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (display) setenv("SDL_VIDEODRIVER", "dummy", 1);
            else unsetenv("SDL_VIDEODRIVER");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::vector<std::string> copies{"bash", script.string()};
            copies.insert(copies.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("bash", argv.data());
            _exit(121);
        }
        return l;
    };
    auto finish = [](const Launch& l, RunResult& r) {
        int status = 0;
        for (int i = 0; i < 1500 && waitpid(l.pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (waitpid(l.pid, &status, WNOHANG) == 0) {
            kill(l.pid, SIGKILL);
            waitpid(l.pid, &status, 0);
            r.timedOut = true;
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Read(l.out);
        r.err = Read(l.err);
    };
    struct Row {
        std::vector<std::string> args;
        bool display;
        int status;
        std::string err;
    };
    const Row rows[] = {
        {{}, true, 64, "play.sh: no movie file given\nusage: scripts/play.sh MOVIE.swf\n"},
        {{"a.swf", "b.swf"}, true, 64, "play.sh: one movie file only\n"},
        {{"movies/one.swf"}, false, 64, "play.sh: no display: DISPLAY is not set"},
        // swfplay's own check, on the path made absolute.
        {{"movies/missing.swf"}, true, 4, "swfplay: cannot open " + (cwd / "movies/missing.swf").string()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.err);
        RunResult r;
        finish(start(row.args, row.display), r);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    }
    RunResult help;
    finish(start({"--help"}, true), help);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: scripts/play.sh MOVIE.swf\n", 0), 0u) << help.out;

    // A movie plays with the system font of the run folder; closing the window (SIGTERM, which
    // SDL turns into its quit event) ends it with status 0, and the script passes that on.
    const Launch l = start({"movies/one.swf"}, true);
    pid_t player = 0;
    for (int i = 0; i < 1000 && player == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Read(l.out).find("initialize = 1") == std::string::npos) continue;
        // swfplay is the script's child (its subshell, replaced by exec).
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::string stat = Read(e.path() / "stat");
            size_t close = stat.rfind(')');
            int ppid = 0;
            if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 &&
                ppid == l.pid && stat.find("(swfplay)") != std::string::npos) {
                player = static_cast<pid_t>(std::stoi(e.path().filename().string()));
            }
        }
    }
    ASSERT_NE(player, 0) << Read(l.out);
    kill(player, SIGTERM);
    RunResult r;
    finish(l, r);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("pstrFilePath = " + (cwd / "movies/one.swf").string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SDL_QUIT"), std::string::npos);
    EXPECT_EQ(r.out.find("TTF Font File Open ERROR"), std::string::npos);
    // The key configuration went to the build's console root, the font engine's log nowhere here.
    EXPECT_TRUE(fs::exists(kHostBuild / "root/usr/orvo/keyconfig.ini"));
    EXPECT_FALSE(fs::exists(cwd / "vf5.debug.txt"));
}

TEST(SwfplayCatalogue, KoreanTranslation) {
    if (std::setlocale(LC_ALL, "ko_KR.utf8") == nullptr) GTEST_SKIP() << "no ko_KR.UTF-8 locale";
    fs::path locales = kHostBuild / "run/locales";
    if (!fs::exists(locales / "ko/LC_MESSAGES/orvomenu.mo")) GTEST_SKIP() << "catalogue not built";
    bindtextdomain(HOST_TEXT_DOMAIN, locales.c_str());
    // "플레이어를 종료할까요?" and "확인"
    EXPECT_STREQ(OverlayText("Quit Player?"),
                 "\xED\x94\x8C\xEB\xA0\x88\xEC\x9D\xB4\xEC\x96\xB4\xEB\xA5\xBC \xEC\xA2\x85\xEB\xA3\x8C"
                 "\xED\x95\xA0\xEA\xB9\x8C\xEC\x9A\x94?");
    EXPECT_STREQ(OverlayText("OK"), "\xED\x99\x95\xEC\x9D\xB8");
    EXPECT_STREQ(OverlayText("not in the catalogue"), "not in the catalogue");
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(LanguageIndexOf("ko_KR.utf8"), 1);
    EXPECT_EQ(LanguageIndexOf("it_IT.utf8"), 7);
    EXPECT_EQ(LanguageIndexOf("xx_XX"), 0);
}

// The overlay's screens over the demo movie playing in the real engine, written as PNG files
// (build folder, tests/host/screens/) for review by eye. They are not compared: the stage under
// the overlay changes as the engine's drawing grows.
TEST(SwfplayScreens, OverlayScreensOverAPlayingMovie) {
    fs::path demo = kHostBuild / "demo.swf";
    fs::path runDir = kHostBuild / "run";
    if (!fs::exists(demo) || !fs::exists(runDir / "HYUni_KVT_B_V1.01.ttf")) GTEST_SKIP() << "not built";
    fs::path root = fs::temp_directory_path() / ("swfplay_screens_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "usr/orvo");
    fs::copy(kHostBuild / "root/usr/orvo/imgflash", root / "usr/orvo/imgflash", fs::copy_options::recursive);
    setenv("ORVO_ROOT", root.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fs::path start = fs::current_path();
    fs::current_path(runDir);
    ASSERT_EQ(SDL_Init(0x221), 0);
    g_devInfo = DevInfo{};
    g_hostSettings = HostSettings{};
    std::snprintf(g_hostSettings.title, sizeof g_hostSettings.title, "demo.swf");
    g_devInfo.screen = SDL_SetVideoMode(320, 240, 16, 0);
    ASSERT_NE(g_devInfo.screen, nullptr);
    SDL_ShowCursor(0);
    g_hostLock = SDL_CreateMutex();
    g_tearingDown = 0;
    InitializePlayer();
    g_hostSettings.HostUiState = UI_PLAYING;
    LoadUiImages(UI_PLAYING);
    SDL_mutexP(g_hostLock);
    ASSERT_EQ(PlayBufferPexmo(demo.c_str()), 1);
    ASSERT_NE(g_devInfo.hPexmo, nullptr);
    if (HostTimerInterval() == 0) HostArmIdleTick();
    SDL_mutexV(g_hostLock);
    SDL_Delay(400);

    fs::path out = fs::path(SWF_BUILD_DIR_DEFAULT) / "tests/host/screens";
    fs::create_directories(out);
    struct Screen {
        const char* name;
        int32_t state;
        int32_t cursor;
        bool volume;
    };
    const Screen screens[] = {{"volume", UI_PLAYING, 0, true},
                              {"menu", UI_MENU, 1, false},
                              {"quit_popup", UI_QUIT_POPUP, 0, false},
                              {"key_settings", UI_KEY_SETTINGS, 4, false}};
    for (const Screen& s : screens) {
        SDL_mutexP(g_hostLock);
        g_hostSettings.HostUiState = s.state;
        g_overlay.menuCursor = s.cursor;
        g_overlay.settingsCursor = s.cursor;
        if (s.volume) StepVolume(7, 3);
        RedrawOverlay();
        swftest::Frame565 f;
        f.pixels = static_cast<const uint16_t*>(g_devInfo.screen->pixels);
        f.width = 320;
        f.height = 240;
        f.pitchBytes = g_devInfo.screen->pitch;
        EXPECT_TRUE(swftest::writePng((out / (std::string(s.name) + ".png")).string(), swftest::imageFrom565(f)));
        g_hostSettings.HostUiState = UI_PLAYING;
        g_overlay.volumeVisible = 0;
        SDL_mutexV(g_hostLock);
        SDL_Delay(100);
    }
    ShutdownPlayer();
    SDL_DestroyMutex(g_hostLock);
    g_hostLock = nullptr;
    fs::current_path(start);
    unsetenv("ORVO_ROOT");
    fs::remove_all(root);
}

// The exit handler in a child process: kzid is started, then the process becomes the menu program
// with the argument of its state.
TEST_F(SwfplayProcess, TerminateStartsTheMenuWithItsArgument) {
    struct Row {
        int32_t state;
        int32_t beforeexe;
        const char* args;
    };
    const Row rows[] = {{UI_OPEN_FILE, 1, "--view-flash\n"},
                        {UI_OPEN_FILE, 0, "--view-flashgame\n"},
                        {UI_QUIT_CONFIRMED, 1, "\n"},
                        {UI_SD_EJECTED, 1, "\n"}};
    for (const Row& r : rows) {
        fs::remove(root() / "usr/orvo/orvomenu.args");
        fs::remove(root() / "usr/orvo/kzid.kzu.args");
        pid_t pid = fork();
        if (pid == 0) {
            setenv("ORVO_ROOT", root().c_str(), 1);
            g_hostSettings.HostUiState = r.state;
            g_devInfo.beforeexe = r.beforeexe;
            Terminate();
            _exit(99);  // execl failed
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        for (int i = 0; i < 50 && !fs::exists(root() / "usr/orvo/kzid.kzu.args"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(MenuArgs(), r.args) << r.state << " " << r.beforeexe;
        EXPECT_EQ(KzidArgs(), "\n");
    }
}
