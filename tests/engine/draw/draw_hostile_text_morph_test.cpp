// Hostile fonts, static texts and morph shapes through the whole frame step: every byte of
// their tags is altered in turn and the movie is played and drawn for two frames. The player may
// refuse or draw anything, but never reads or writes outside its data (the sanitizer flavour
// watches) and never hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qvwi_engine.h"
#include "swf_events.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace {

using namespace swftest;

// The 4 MB heap is allocated once by the test and handed to every engine that playTwoFrames
// creates, so each run reuses the same block.
constexpr uint32_t kHeap = 4u << 20;
constexpr int32_t kTwips = 20;

// Font id 1 with glyph 0 mapped to 'A' and glyph 1 to 'B': a block whose bottom edge is a curve,
// and a thin bar. Each glyph closes its own outline in fill style 1.
Font twoGlyphFont()
{
    Font f;
    f.id = 1;
    f.name = "F";
    Shape block;
    block.moveTo(0, -700).setFill1(1);
    block.lineTo(600, -700).lineTo(600, 0).curveTo(300, 200, 0, 0).lineTo(0, -700);
    Shape bar;
    bar.moveTo(0, -300).setFill1(1);
    bar.lineTo(500, -300).lineTo(500, -200).lineTo(0, -200).lineTo(0, -300);
    f.glyphs = {block, bar};
    f.codes = {'A', 'B'};
    return f;
}

// Builds the three tags whose bytes get altered: the font, static text id 2 using glyphs 0, 1, 0
// of font 1, and morph shape id 3 with a linear gradient fill and one line style.
std::vector<Tag> subjectTags()
{
    TextRecord r;
    r.fontId = 1;
    r.height = 400;
    r.color = Rgba{200, 20, 20, 255};
    r.xOffset = 40;
    r.yOffset = 500;
    r.glyphs = {{0, 260}, {1, 260}, {0, 260}};
    Morph m;
    m.id = 3;
    m.startBounds = pixelRect(0, 0, 20, 20);
    m.endBounds = pixelRect(0, 0, 30, 30);
    MorphFillStyle grad;
    grad.type = fill::Linear;
    grad.startMatrix = Matrix::scale(0.02, 0.02, 200, 200);
    grad.endMatrix = Matrix::scale(0.03, 0.03, 300, 300);
    grad.gradient = {{0, {255, 0, 0, 255}, 0, {0, 255, 0, 128}}, {255, {0, 0, 255, 255}, 200, {255, 255, 0, 255}}};
    m.fills = {grad};
    MorphLineStyle line;
    line.startColor = {0, 0, 0, 255};
    line.endColor = {0, 0, 255, 128};
    m.lines = {line};
    m.startEdges.moveTo(0, 0).setFill1(1).setLine(1);
    m.startEdges.lineTo(20 * kTwips, 0).curveTo(25 * kTwips, 10 * kTwips, 20 * kTwips, 20 * kTwips).lineTo(0, 0);
    m.endEdges.moveTo(0, 0);
    m.endEdges.lineTo(30 * kTwips, 0).lineTo(30 * kTwips, 30 * kTwips).lineTo(0, 0);
    return {defineFont2(twoGlyphFont()), defineText(2, pixelRect(0, 0, 64, 32), Matrix::identity(), {r}, 2),
            defineMorphShape(m)};
}

// Frame 1 places the text at depth 1 and the morph at depth 2, at ratio 20000 under a colour
// transform. Frame 2 moves depth 2 to ratio 60000 and scales it unevenly. When ranges is given,
// each subject tag's start and end offsets are found by searching the built bytes for the tag's
// own encoding. A tag that is not found adds no range.
Bytes subjectMovie(std::vector<std::pair<size_t, size_t>>* ranges)
{
    Movie movie;
    movie.frame = pixelRect(0, 0, 64, 48);
    const std::vector<Tag> subjects = subjectTags();
    for (const Tag& t : subjects) {
        movie.add(t);
    }
    Place morph = Place::character(3, 2, Matrix::translate(10 * kTwips, 10 * kTwips));
    morph.ratio = 20000;
    morph.cxform = Cxform::multiply(200, 256, 256, 180);
    movie.add(placeObject(2, 1, Matrix::identity())).add(placeObject2(morph)).add(showFrame());
    Place again;
    again.move = true;
    again.depth = 2;
    again.ratio = 60000;
    again.matrix = Matrix::scale(1.5, 0.5, 0, 0);
    movie.add(placeObject2(again)).add(showFrame());
    const Bytes bytes = buildMovie(movie);
    if (ranges != nullptr) {
        for (const Tag& t : subjects) {
            const Bytes enc = encodeTag(t);
            auto at = std::search(bytes.begin(), bytes.end(), enc.begin(), enc.end());
            if (at != bytes.end()) {
                const size_t start = static_cast<size_t>(at - bytes.begin());
                ranges->push_back({start, start + enc.size()});
            }
        }
    }
    return bytes;
}

// Plays two frames (a movie the engine refuses plays none); the number of pixels that differ
// from the top-left one.
size_t playTwoFrames(const Bytes& movie, void* heap)
{
    TestHost* host = testhost_create();
    testhost_player(host).width = 64;
    testhost_player(host).height = 48;
    // The engine is handed a mutable copy, so the caller's const movie can be reused unchanged for
    // the next run.
    Bytes copy = movie;
    EngineHandle* h = qvwi_createFromMemory(host, copy.data(), static_cast<uint32_t>(copy.size()), heap, kHeap);
    // A refused movie (null handle) or a failed initialise skips playback but still destroys the
    // handle. The count then comes from whatever pixels the host holds.
    if (h != nullptr) {
        if (qvwi_intialize(h, "", "") == 1) {
            qvwi_start(h, 0, 0, 64, 48);
            qvwi_sendEvent(h, SWF_EVENT_TIMER, 0, 0, 0);
            qvwi_sendEvent(h, SWF_EVENT_TIMER, 0, 0, 0);
        }
        qvwi_destroy(h);
    }
    const std::vector<uint16_t>& px = testhost_player(host).pixels;
    // Counting pixels that differ from the top-left one scores a uniform picture as 0 whatever its
    // colour. An empty buffer also gives 0.
    const size_t painted = px.empty() ? 0 : static_cast<size_t>(std::count_if(px.begin(), px.end(), [&](uint16_t p) {
        return p != px[0];
    }));
    testhost_playerForget(host);
    testhost_destroy(host);
    return painted;
}

TEST(DrawHostileInput, EveryAlteredByteOfFontTextAndMorphTagsPlaysSafely)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    const Bytes movie = subjectMovie(&ranges);
    // Each subject tag must be found in the built movie, or its bytes would never be altered.
    ASSERT_EQ(3u, ranges.size());
    void* heap = std::malloc(kHeap);
    ASSERT_NE(nullptr, heap);
    // The unaltered movie draws its glyphs and its morph.
    EXPECT_GT(playTwoFrames(movie, heap), 200u);
    size_t runs = 0;
    for (const auto& [start, end] : ranges) {
        for (size_t i = start; i < end; ++i) {
            // Each byte is tried twice, once fully inverted and once with only its top bit
            // flipped. Every run starts from a fresh copy, so exactly one byte differs from the
            // original.
            for (uint8_t pattern : {uint8_t{0xFF}, uint8_t{0x80}}) {
                Bytes bad = movie;
                bad[i] = static_cast<uint8_t>(bad[i] ^ pattern);
                // Labels any failure inside this run with the offset of the altered byte.
                SCOPED_TRACE(i);
                // The pixel count is ignored because any picture is acceptable; the run only has
                // to finish.
                playTwoFrames(bad, heap);
                ++runs;
            }
        }
    }
    std::free(heap);
    // Two runs per byte means more than 200 runs needs the three tags to span more than 100 bytes
    // together.
    EXPECT_GT(runs, 200u);
}

}  // namespace
