// swfrun: plays a movie headless.
//
//   swfrun [--frames N] [--size WxH] [--png FILE] [--quality low|high] [--font FILE] [--input FILE]
//          [--quiet] [--bench] [--full-redraw] MOVIE.swf
//   swfrun --help
//
// Reads the file, creates the engine over it with a 10 MB heap, initialises and starts it
// (frame 1), then sends N-1 timer events, each after moving the virtual clock to the time the
// engine armed. Trace lines go to standard output, one per line; engine errors to standard
// error. With --quality low the last frame is drawn again without anti-aliasing before it is
// written (the low rendering quality a movie's test asks for). --font names the TrueType file of
// device-font text (NanumGothic by default); --input plays recorded events (swfrun_input.h) between
// frames. --full-redraw draws every frame whole (rendering cost without the dirty-rectangle
// savings); --bench prints the frame times and the engine heap's peak use after the run. The exit
// statuses and their cases are listed in kStatuses (--help); the mutation sweep
// (tests/fuzz/sweep.py) reads them, so they stay as they are. When the engine refuses a movie,
// the runner says why in the words of swfplay's movie check (host/movie_check.h), looked at only
// after the engine has had the movie, so a damaged movie that the engine takes still plays.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "headless_host.h"
#include "image_compare.h"
#include "movie_check.h"
#include "qv_knl_object.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swfrun_input.h"

namespace {

constexpr int kExitPlayed = 0;
constexpr int kExitUsage = 1;
constexpr int kExitEngine = 2;
constexpr uint32_t kHeapSize = 10u * 1024u * 1024u;
constexpr long kMaxFrames = 1000000;
constexpr long kMaxSide = 4096;
// Larger files are refused rather than read whole.
constexpr long kMaxMovieBytes = 64L * 1024L * 1024L;

struct Options {
    long frames = 1;
    int width = 320;
    int height = 240;
    std::string png;
    bool quiet = false;
    bool lowQuality = false;
    std::string font = HEADLESS_DEFAULT_FONT;
    bool fontGiven = false;
    std::string input;
    bool sizeGiven = false;
    bool bench = false;
    bool fullRedraw = false;
    bool help = false;
    std::string movie;
};

constexpr const char* kUsage =
    "usage: swfrun [--frames N] [--size WxH] [--png FILE] [--quality low|high] [--font FILE]\n"
    "              [--input FILE] [--quiet] [--bench] [--full-redraw] MOVIE.swf\n"
    "       swfrun --help\n";
constexpr const char* kOptions =
    "  --frames N      play N frames (1 to 1000000, default 1)\n"
    "  --size WxH      frame size in pixels (each side 1 to 4096, default 320x240)\n"
    "  --png FILE      write the last frame as a PNG\n"
    "  --quality Q     low draws the last frame again without anti-aliasing (low or high)\n"
    "  --font FILE     TrueType file of device-font text\n"
    "  --input FILE    play recorded input events (JSON)\n"
    "  --quiet         leave the movie's trace lines out of standard output\n"
    "  --bench         print frame times and the engine heap's peak use after the run\n"
    "  --full-redraw   draw every frame whole\n"
    "  --help          print this text\n";
constexpr const char* kStatuses =
    "exit status:\n"
    "  0  the movie played (also when it ended or stopped by itself before the last frame)\n"
    "  1  a usage error; a movie that cannot be read (missing, not readable, a folder, over 64 MB);\n"
    "     an --input file that cannot be read or is not recorded input (its events that swfrun\n"
    "     does not know are skipped, each with a line on standard error); a --png file that cannot\n"
    "     be written\n"
    "  2  the engine refused the movie (said why when it is empty, not a SWF movie, truncated or\n"
    "     damaged), could not start it, or reported an error during play (engine error CODE: its\n"
    "     text, with the meaning in English)\n";

// The usage lines; with the options explained when asked for.
void usage(FILE* out, bool withOptions)
{
    std::fputs(kUsage, out);
    if (withOptions) {
        std::fputs(kOptions, out);
        std::fputs(kStatuses, out);
    }
}

bool parseLong(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) {
        return false;
    }
    *out = v;
    return true;
}

bool parseSize(const char* text, int* w, int* h)
{
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) {
        return false;
    }
    std::string left(text, x);
    long lw = 0;
    long lh = 0;
    if (!parseLong(left.c_str(), 1, kMaxSide, &lw) || !parseLong(x + 1, 1, kMaxSide, &lh)) {
        return false;
    }
    *w = static_cast<int>(lw);
    *h = static_cast<int>(lh);
    return true;
}

// Fills the options; on a usage error returns false with *error naming what was not taken.
bool parseArgs(int argc, char** argv, Options* o, std::string* error)
{
    auto bad = [error](const std::string& option, const char* value, const char* wanted) {
        *error = "bad value '" + std::string(value) + "' for " + option + " (" + wanted + ")";
        return false;
    };
    static const char* const kValued[] = {"--frames", "--size", "--png", "--quality", "--font", "--input"};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool valued = std::find_if(std::begin(kValued), std::end(kValued),
                                   [&a](const char* name) { return a == name; }) != std::end(kValued);
        if (valued && i + 1 >= argc) {
            *error = "option " + a + " needs a value";
            return false;
        }
        if (a == "--frames") {
            if (!parseLong(argv[++i], 1, kMaxFrames, &o->frames)) {
                return bad(a, argv[i], "a whole number from 1 to 1000000");
            }
        } else if (a == "--size") {
            if (!parseSize(argv[++i], &o->width, &o->height)) {
                return bad(a, argv[i], "WxH, each side from 1 to 4096");
            }
            o->sizeGiven = true;
        } else if (a == "--png") {
            o->png = argv[++i];
        } else if (a == "--quality") {
            std::string q = argv[++i];
            if (q != "low" && q != "high") {
                return bad(a, argv[i], "low or high");
            }
            o->lowQuality = q == "low";
        } else if (a == "--font") {
            o->font = argv[++i];
            o->fontGiven = true;
        } else if (a == "--input") {
            o->input = argv[++i];
        } else if (a == "--quiet") {
            o->quiet = true;
        } else if (a == "--bench") {
            o->bench = true;
        } else if (a == "--full-redraw") {
            o->fullRedraw = true;
        } else if (a == "--help") {
            o->help = true;
        } else if (!a.empty() && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else if (o->movie.empty()) {
            o->movie = a;
        } else {
            *error = "a second movie " + a + " (one movie a run)";
            return false;
        }
    }
    if (o->movie.empty() && !o->help) {
        *error = "no movie given";
        return false;
    }
    return true;
}

enum class ReadResult { Ok, Unreadable, NotAFile, TooLarge };

// Reads the whole movie file; otherwise *why says what stood in the way: the system's reason for
// a file that does not open, seek or read, or that the path is a folder.
ReadResult readMovie(const std::string& path, std::vector<uint8_t>* out, std::string* why)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *why = std::strerror(errno);
        return ReadResult::Unreadable;
    }
    // A folder opens for reading; its size would read as huge.
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        *why = HostMovieFileKindProblem(st);
        std::fclose(f);
        return ReadResult::NotAFile;
    }
    errno = 0;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(f) : -1;
    if (ok && size > kMaxMovieBytes) {
        std::fclose(f);
        return ReadResult::TooLarge;
    }
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        ok = std::fread(out->data(), 1, out->size(), f) == out->size();
    }
    if (!ok) {
        // A short read without an error: the file shrank while it was read.
        *why = errno != 0 ? std::strerror(errno) : "it ended early";
    }
    std::fclose(f);
    return ok ? ReadResult::Ok : ReadResult::Unreadable;
}

// Why the engine refused the movie, in the words of swfplay's check ("is empty", "is not a SWF
// movie ..."); "" when the check finds nothing.
std::string refusalReason(std::vector<uint8_t>& movie)
{
    if (movie.empty()) {
        return HostMovieContentProblem(nullptr, 0);
    }
    FILE* f = fmemopen(movie.data(), movie.size(), "rb");
    if (f == nullptr) {
        return "";
    }
    std::string why = HostMovieContentProblem(f, movie.size());
    std::fclose(f);
    return why;
}

// Wall-clock times of the frame steps and what the report needs besides.
struct BenchLog {
    std::vector<double> frameSeconds;

    template <typename Step>
    void time(Step step)
    {
        const auto begin = std::chrono::steady_clock::now();
        step();
        frameSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
};

void printBench(const BenchLog& log, uint64_t heapPeak, uint64_t heapSize)
{
    double total = 0;
    double worst = 0;
    for (double t : log.frameSeconds) {
        total += t;
        worst = std::max(worst, t);
    }
    const size_t n = log.frameSeconds.size();
    const double mean = n != 0 ? total / static_cast<double>(n) : 0;
    std::printf("bench: frames %zu\n", n);
    std::printf("bench: frame time mean %.3f ms, worst %.3f ms\n", mean * 1000.0, worst * 1000.0);
    std::printf("bench: frames per second %.1f\n", total > 0 ? static_cast<double>(n) / total : 0.0);
    std::printf("bench: engine heap peak %llu bytes of %llu bytes\n", static_cast<unsigned long long>(heapPeak),
                static_cast<unsigned long long>(heapSize));
}

bool writeFrame(const HeadlessHost& host, const std::string& path)
{
    swftest::Frame565 frame;
    frame.pixels = host.pixels.data();
    frame.width = static_cast<uint32_t>(host.width);
    frame.height = static_cast<uint32_t>(host.height);
    frame.pitchBytes = frame.width * 2;
    return swftest::writePng(path, swftest::imageFrom565(frame));
}

// Draws the present state again, whole and aliased, into the host's screen.
void redrawAliased(EngineHandle* handle)
{
    if (handle->player == nullptr || handle->player->pool == nullptr) {
        return;
    }
    ActorsPool* pool = handle->player->pool;
    pool->quality = 0;
    pool->fullRedraw = 1;
    qva_actorsPoolDrawingDraw(pool, 1);
}

// The movie's stage size in pixels, as the engine reads it (a throw-away instance over a small
// frame); the sizes stay when the movie does not start.
void stageSize(std::vector<uint8_t>& movie, int* width, int* height)
{
    HeadlessHost probe;
    probe.printTraces = false;
    probe.errorOut = nullptr;
    headless_prepareDisplay(&probe);
    std::vector<uint8_t> heap(kHeapSize);
    EngineHandle* handle = qvwi_createFromMemory(&probe, movie.data(), static_cast<uint32_t>(movie.size()),
                                                 heap.data(), kHeapSize);
    if (handle == nullptr) {
        return;
    }
    if (qvwi_intialize(handle, "", "") != 0 && handle->player != nullptr && handle->player->pool != nullptr) {
        const Rect16& r = handle->player->pool->movieRect;
        long w = r.x2 - r.x1;
        long h = r.y2 - r.y1;
        if (w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide) {
            *width = static_cast<int>(w);
            *height = static_cast<int>(h);
        }
    }
    qvwi_destroy(handle);
}

// Whether the engine's input queue takes one more event: a full queue drops what it is given,
// and every recorded event takes at most one entry.
bool inputQueueHasRoom(const EngineHandle* handle)
{
    if (handle->player == nullptr) {
        return true;
    }
    const EventQueue& q = handle->player->queue;
    return (q.head + 1) % SWF_EVENT_QUEUE_SIZE != q.tail;
}

// Hands recorded events to the engine, oldest first, as long as its input queue has room; what
// does not fit stays in `pending` for the next frame step, which drains the queue. Keys go with
// their text, pointer positions from pixels of the stage (counted from its top-left corner) to
// the frame through the engine's own fit of the stage. Answers how many events went in.
size_t deliver(EngineHandle* handle, std::deque<InputEvent>* pending)
{
    constexpr uint32_t kEventKeyDown = 10;
    constexpr uint32_t kEventKeyUp = 12;
    constexpr uint32_t kEventPointer = 20;
    constexpr uint32_t kPointerDown = 1;
    constexpr uint32_t kPointerUp = 2;
    constexpr uint32_t kPointerMove = 4;
    ActorsPool* pool = handle->player != nullptr ? handle->player->pool : nullptr;
    size_t delivered = 0;
    for (; !pending->empty() && inputQueueHasRoom(handle); pending->pop_front(), ++delivered) {
        const InputEvent& ev = pending->front();
        switch (ev.kind) {
            case InputKind::KeyDown:
            case InputKind::KeyUp:
                qvwi_sendEvent(handle, ev.kind == InputKind::KeyDown ? kEventKeyDown : kEventKeyUp, ev.keyWord,
                               ev.text.empty() ? 0 : reinterpret_cast<uintptr_t>(ev.text.c_str()), 0);
                break;
            default: {
                // Stage positions beyond 16 bits are pinned to its range.
                auto pixel = [](double v) {
                    return static_cast<int16_t>(std::clamp<long>(std::lround(v), INT16_MIN, INT16_MAX));
                };
                // Recorded positions count from the stage's top-left corner, which is the
                // movie rectangle's origin in stage coordinates (not always 0, 0).
                double originX = pool != nullptr ? pool->movieRect.x1 : 0;
                double originY = pool != nullptr ? pool->movieRect.y1 : 0;
                Point16 stage{pixel(ev.x + originX), pixel(ev.y + originY)};
                Point16 screen = stage;
                if (pool != nullptr) {
                    basic_types_matrixTransformPoint(&pool->fitMatrix, &screen, &stage);
                }
                uint32_t action = ev.kind == InputKind::PointerDown ? kPointerDown
                                  : ev.kind == InputKind::PointerUp ? kPointerUp
                                                                    : kPointerMove;
                qvwi_sendEvent(handle, kEventPointer, action, static_cast<uintptr_t>(static_cast<intptr_t>(screen.x)),
                               static_cast<uintptr_t>(static_cast<intptr_t>(screen.y)));
                break;
            }
        }
    }
    return delivered;
}

// "file://" and the movie's absolute path (the path as given when it cannot be resolved).
std::string movieUrl(const std::string& path)
{
    char* absolute = realpath(path.c_str(), nullptr);
    std::string url = "file://" + std::string(absolute != nullptr ? absolute : path.c_str());
    std::free(absolute);
    return url;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string usageError;
    if (!parseArgs(argc, argv, &options, &usageError)) {
        std::fprintf(stderr, "swfrun: %s\n", usageError.c_str());
        usage(stderr, false);
        return kExitUsage;
    }
    if (options.help) {
        usage(stdout, true);
        return kExitPlayed;
    }
    InputScript input;
    if (!options.input.empty()) {
        std::string error;
        if (!swfrun_readInput(options.input, &input, &error)) {
            std::fprintf(stderr, "swfrun: %s: %s\n", options.input.c_str(), error.c_str());
            return kExitUsage;
        }
        for (const std::string& note : input.skipped) {
            std::fprintf(stderr, "swfrun: %s: skipped %s\n", options.input.c_str(), note.c_str());
        }
    }
    std::vector<uint8_t> movie;
    std::string why;
    switch (readMovie(options.movie, &movie, &why)) {
        case ReadResult::Ok:
            break;
        case ReadResult::TooLarge:
            std::fprintf(stderr, "swfrun: %s is over 64 MB\n", options.movie.c_str());
            return kExitUsage;
        case ReadResult::NotAFile:
            std::fprintf(stderr, "swfrun: %s %s\n", options.movie.c_str(), why.c_str());
            return kExitUsage;
        default:
            std::fprintf(stderr, "swfrun: cannot read %s: %s\n", options.movie.c_str(), why.c_str());
            return kExitUsage;
    }
    // Recorded pointer positions are stage pixels: unless a size is asked for, the frame is the
    // movie's own stage, so that every position reaches the engine exactly.
    if (!input.batches.empty() && !options.sizeGiven) {
        stageSize(movie, &options.width, &options.height);
    }
    HeadlessHost host;
    host.width = static_cast<int16_t>(options.width);
    host.height = static_cast<int16_t>(options.height);
    host.printTraces = !options.quiet;
    headless_prepareDisplay(&host);
    // Without a font, device-font text fields measure nothing and draw nothing.
    if (!headless_openFont(&host, options.font.c_str()) && options.fontGiven) {
        std::fprintf(stderr, "swfrun: cannot open the font %s\n", options.font.c_str());
    }

    std::vector<uint8_t> heap(kHeapSize);
    EngineHandle* handle = qvwi_createFromMemory(&host, movie.data(), static_cast<uint32_t>(movie.size()),
                                                 heap.data(), kHeapSize);
    if (handle == nullptr) {
        why = refusalReason(movie);
        std::fprintf(stderr, "swfrun: the engine refused %s%s%s\n", options.movie.c_str(), why.empty() ? "" : ", which ",
                     why.c_str());
        headless_closeFont(&host);
        return kExitEngine;
    }
    int status = kExitPlayed;
    BenchLog bench;
    // The movie's own URL is the base of its relative loads and shared-object files, so that
    // they resolve next to the movie as on a desktop player; it is also the root's _url.
    const std::string base = movieUrl(options.movie);
    if (qvwi_intialize(handle, base.c_str(), base.c_str()) == 0) {
        if (host.errors.empty()) {
            std::fprintf(stderr, "swfrun: the engine could not start %s\n", options.movie.c_str());
        }
        status = kExitEngine;
    } else {
        bench.time([&] { qvwi_start(handle, 0, 0, options.width, options.height); });
        // The frame step drains its input queue after the frame's actions: the events recorded
        // after frame k + 1 (batch k, ended by the k-th Wait) go in right before step k + 2, and the
        // runner plays on until the last batch that holds events has been drained. A batch longer
        // than the queue goes in across the following steps, in order, ahead of later batches.
        size_t nextBatch = 0;
        std::deque<InputEvent> pending;
        long frames = options.frames;
        for (size_t k = input.batches.size(); k > 0; --k) {
            if (!input.batches[k - 1].empty()) {
                frames = std::max(frames, static_cast<long>(k) + 1);
                break;
            }
        }
        for (long frame = 1; (frame < frames || !pending.empty()) && host.errors.empty(); ++frame) {
            // This iteration runs step frame + 1.
            while (nextBatch < input.batches.size() && static_cast<long>(nextBatch) + 2 <= frame + 1) {
                const std::vector<InputEvent>& batch = input.batches[nextBatch++];
                pending.insert(pending.end(), batch.begin(), batch.end());
            }
            // Past the asked frames only to hand over the rest; an engine that no longer drains
            // its queue ends the run.
            if (deliver(handle, &pending) == 0 && frame >= frames) {
                break;
            }
            // No timer armed: the movie stopped (or failed); nothing more will happen.
            if (!headless_fireTimer(&host)) {
                break;
            }
            if (options.fullRedraw && handle->player != nullptr && handle->player->pool != nullptr) {
                handle->player->pool->fullRedraw = 1;
            }
            bench.time([&] { qvwi_sendEvent(handle, 1, 0, 0, 0); });
        }
        if (!host.errors.empty()) {
            status = kExitEngine;
        } else if (options.lowQuality) {
            redrawAliased(handle);
        }
    }
    const uint64_t heapPeak = handle->context != nullptr ? handle->context->allocTest.peakBytes : 0;
    qvwi_destroy(handle);
    headless_closeFont(&host);
    if (options.bench) {
        printBench(bench, heapPeak, kHeapSize + host.heapGrowthPeak);
    }
    if (!options.png.empty() && !writeFrame(host, options.png)) {
        std::fprintf(stderr, "swfrun: cannot write %s\n", options.png.c_str());
        return status == kExitPlayed ? kExitUsage : status;
    }
    return status;
}
