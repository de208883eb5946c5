// Hostile definitions: every truncation and a few thousand random byte flips of a movie made
// of shapes, fonts, texts, edit texts, buttons and sounds are loaded into a slot, parsed tag
// by tag in several modes, and every definition is fetched (and, for fonts, every glyph
// decoded). Nothing may crash, hang or read out of bounds under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "defs_fixture.h"
#include "qv_knlServices.h"
#include "qv_knl_object.h"
#include "qva_parserFont.h"

namespace {

using namespace swftest;

// Builds one movie with one definition of each kind the readers handle, and a frame at the end.
// Ids run 1 to 12 (shape, shape 4, font, two DefineFont2 tags, text, edit text, two buttons,
// sound, two morph shapes), so a clean load must yield exactly 12 records.
Movie definitionsMovie()
{
    Movie m;
    m.version = 8;
    Gradient g;
    g.stops = {{0, {0, 0, 0, 255}}, {128, {9, 9, 9, 100}}, {255, {255, 255, 255, 255}}};
    Shape s;
    s.fills = {FillStyle::solid({200, 10, 10, 255}), FillStyle::radial(Matrix::scale(0.5, 0.5), g),
               FillStyle::bitmap(40, Matrix::identity())};
    s.lines = {LineStyle::of(40, {1, 2, 3, 4})};
    s.rectangle(0, 0, 300, 200, 1, 1).setFill0(2).curveTo(50, 50, 100, 0);
    // A second style block mid-record, so the shape reader must handle new fill and line style
    // arrays after edges.
    s.newStyles({FillStyle::solid({})}, {LineStyle::of(20, {})});
    s.setFill1(1).lineTo(10, 10);
    m.add(defineShape(1, pixelRect(0, 0, 20, 20), s, 3));
    // The DefineShape4 copy changes the join style and gives the line a fill, so its line record
    // carries the extra fields.
    Shape s4 = s;
    s4.lines[0].joinStyle = 2;
    s4.lines[0].fillStyle = FillStyle::solid({1, 1, 1, 1});
    m.add(defineShape4(2, pixelRect(0, 0, 20, 20), pixelRect(0, 0, 20, 20), s4));
    Font f;
    f.id = 3;
    f.name = "Font";
    Shape glyph;
    glyph.setFill1(1).straight(100, 0).straight(0, 100).curved(-50, 0, -50, -100);
    f.glyphs = {glyph, glyph};
    f.codes = {'a', 'b'};
    m.add(defineFont(f)).add(defineFontInfo(f));
    Font f2 = f;
    f2.id = 4;
    f2.layout = FontLayout{};
    f2.layout->advances = {10, 20};
    f2.layout->kerning = {{'a', 'b', -3}};
    m.add(defineFont2(f2));
    f2.id = 5;
    // Same layout under id 5, but written with version 3 as the writer's second argument.
    m.add(defineFont2(f2, 3));
    TextRecord r;
    r.fontId = 4;
    r.color = Rgba{1, 2, 3, 4};
    r.xOffset = -30;
    r.glyphs = {{0, 100}, {1, -40}};
    m.add(defineText(6, pixelRect(0, 0, 10, 10), Matrix::identity(), {r, r}, 2));
    EditText e;
    e.id = 7;
    e.fontId = 4;
    e.flags = edit::Html | edit::Border;
    e.color = Rgba{};
    e.maxLength = 10;
    e.layout = EditText::Layout{1, 20, 20, 20, 20};
    e.variableName = "v";
    e.initialText = "<b>t</b>";
    m.add(defineEditText(e));
    swftest::ButtonRecord br;
    br.characterId = 1;
    br.states = button::Up | button::HitTest;
    m.add(defineButton(8, {br}, {0x07, 0x00}));
    // The second button record also carries a filter list and a blend mode, which only
    // DefineButton2 records are given here.
    br.filterList = Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    br.blendMode = 3;
    m.add(defineButton2(9, false, {br, br}, {{button::IdleToOverUp, {0x07, 0x00}}, {button::keyCond(3), {0x00}}}));
    m.add(defineButtonCxform(9, Cxform::multiply(1, 2, 3)));
    SoundInfo si;
    si.inPoint = 4;
    si.envelope = std::vector<SoundEnvelopePoint>{{1, 2, 3}, {4, 5, 6}};
    m.add(defineButtonSound(9, {{10, si}, {0, {}}, {10, {}}}));
    m.add(defineSound(10, SoundFormat{}, 100, Bytes(16, 7)));
    m.add(startSound(10, si));
    m.add(soundStreamHead(SoundFormat{}, SoundFormat{2, 3, true, true}, 576, 10, 2));
    // Four stream blocks of 6, 10, 14 and 18 bytes follow the stream head.
    for (int i = 0; i < 4; ++i) {
        m.add(soundStreamBlock(Bytes(static_cast<size_t>(6 + 4 * i), 1)));
    }
    Morph mo;
    mo.id = 11;
    MorphFillStyle mg;
    mg.type = fill::Radial;
    mg.gradient = {{0, {1, 2, 3, 4}, 10, {5, 6, 7, 8}}, {200, {9, 9, 9, 9}, 255, {1, 1, 1, 1}}};
    mo.fills = {MorphFillStyle::solid({1, 1, 1, 1}, {2, 2, 2, 2}), mg};
    MorphLineStyle ml;
    ml.joinStyle = 2;
    ml.fillStyle = MorphFillStyle::solid({}, {});
    mo.lines = {ml, MorphLineStyle{}};
    // Start edges set styles before their two edges; end edges hold only the matching straight and
    // curved pair.
    mo.startEdges.setFill0(2).setLine(1).straight(10, 10).curved(5, 5, 5, -5);
    mo.endEdges.straight(20, 20).curved(10, 10, 10, -10);
    m.add(defineMorphShape(mo));
    mo.id = 12;
    m.add(defineMorphShape2(mo));
    m.add(showFrame());
    return m;
}

class DefsFuzz : public DefsTest {
protected:
    // Writes `file` to the host and loads it into a new slot; a negative slot is returned
    // unchanged. Otherwise the whole stream is parsed twice, first in normal mode and then in seek
    // mode, rewinding before each pass. Every id is then fetched and every font's glyphs are
    // decoded. The slot is purged and released before returning.
    int32_t exercise(const Bytes& file)
    {
        testhost_writeFile(host, "f.swf", file);
        int32_t slot = qva_cacheLoadMovie(cache, "f.swf", "f.swf");
        if (slot < 0) {
            return slot;
        }
        auto sl = static_cast<uint8_t>(slot);
        ByteStream* s = qva_cacheSlotStream(cache, static_cast<uint32_t>(slot));
        context->currentSlot = sl;
        for (uint8_t mode : {QVA_PARSE_NORMAL, QVA_PARSE_SEEK}) {
            pool->parseMode = mode;
            qva_streamSeek(s, 0, QVWA_SEEK_SET);
            int32_t r = 1;
            int guard = 0;
            // The guard stops a pass after 10000 tags, so a corrupted stream that keeps returning
            // a positive result cannot hang the test.
            while (r > 0 && guard++ < 10000) {
                r = qva_parserParseTag(context, s);
                // Any result outside zero or above and these three codes fails the test, even when
                // nothing crashes.
                EXPECT_TRUE(r >= 0 || r == -1 || r == -11 || r == -40) << r;
            }
        }
        // The fetches below run with the parse mode back at 0, after both passes.
        pool->parseMode = 0;
        found = 0;
        uint32_t capacity = qva_cacheCharacterCapacity(cache, sl);
        // Ids run from 1 up to the slot's capacity; id 0 is never fetched.
        for (uint32_t id = 1; id <= capacity; ++id) {
            auto* d = static_cast<uint8_t*>(qva_cacheGetCharacter(cache, static_cast<uint16_t>(id), sl, context));
            if (d == nullptr) {
                continue;
            }
            ++found;
            // The first u16 of a record is its character type; only the three font types go on to
            // glyph decoding.
            uint16_t type = at<uint16_t>(d, 0);
            if (type == QVA_CHAR_FONT || type == QVA_CHAR_FONT2 || type == QVA_CHAR_FONT3) {
                decodeGlyphs(d, s);
            }
        }
        // Purge, clear the current slot, then release it, so the next call starts from an empty
        // cache.
        qva_cachePurge(cache);
        context->currentSlot = 0;
        qva_cacheReleaseSlot(cache, sl);
        return slot;
    }
    // Decodes each glyph into a buffer sized from its stored counts, as the drawing pass does.
    void decodeGlyphs(const uint8_t* font, ByteStream* s)
    {
        // The change-count table holds one byte per glyph. The sum is taken in 64 bits, so a
        // flipped offset near the u32 limit cannot wrap past the size check.
        FontDefinitionHead h = at<FontDefinitionHead>(font, 0);
        uint32_t size = definitionSize(const_cast<uint8_t*>(font));
        if (uint64_t(h.changeCountsOffset) + h.glyphCount > size) {
            return;
        }
        for (uint32_t i = 0; i < h.glyphCount; ++i) {
            uint32_t edges = at<uint16_t>(font, h.edgeCountsOffset + 2 * i);
            uint32_t changes = font[h.changeCountsOffset + i];
            // Same sizing as the drawing pass: the buffer head, one EdgeRun, then space for the
            // stored number of style changes and edges.
            std::vector<uint8_t> buffer(QVA_GLYPH_RUN_OFFSET + sizeof(EdgeRun) + changes * sizeof(StyleChange) +
                                        edges * sizeof(ShapeEdge));
            // The glyph's stream position is the i-th u32 after the font head.
            qva_streamSeek(s, static_cast<int32_t>(at<uint32_t>(font, QVA_FONT_HEAD_SIZE + 4 * i)), QVWA_SEEK_SET);
            int32_t used = qva_parserDecodeGlyphShape(0, s, buffer.data(), static_cast<uint32_t>(buffer.size()), changes);
            // A refusal of -1 also passes; only a count beyond the buffer fails.
            EXPECT_LE(used, static_cast<int32_t>(buffer.size()));
        }
    }
    // The pool's sounds and stream sounds are freed first. The context's id maps are freed after
    // that and set to null before the base teardown runs.
    void TearDown() override
    {
        if (pool != nullptr) {
            qva_actorsPoolFreeSounds(pool);
            qva_actorsPoolFreeStreamSounds(pool);
        }
        EngineContext* ec = qv_knlGetContext(heap());
        qv_knlSoundIdFreeAll(heap(), ec->soundMap);
        qv_knlStreamIdFreeAll(heap(), ec->streamMap);
        ec->soundMap = ec->streamMap = nullptr;
        DefsTest::TearDown();
    }
    // Records found by the last exercise call.
    int found = 0;
};

TEST_F(DefsFuzz, EveryTruncationAndRandomFlipsOfDefinitions)
{
    // An empty movie sets up the fixture, so the real tag table can be copied and trimmed before
    // the fuzzed movies load.
    load(Movie{}, false);
    // The dispatcher's rows of the definition tags only (and its sound-block row): a flipped
    // code then lands on a definition reader or is read past, never on another subsystem.
    table.assign(qva_parserTagTable(), qva_parserTagTable() + QVA_PARSER_TAG_ROWS);
    const uint32_t mine[] = {2, 7, 10, 11, 13, 14, 15, 17, 18, 19, 22, 23, 32, 33, 34, 37, 45, 46, 48, 60, 61, 62, 75, 83, 84};
    for (uint32_t code = 0; code < QVA_PARSER_TAG_ROWS; ++code) {
        if (std::find(std::begin(mine), std::end(mine), code) == std::end(mine)) {
            table[code].handler = nullptr;
        }
    }
    Bytes plain = buildMovie(definitionsMovie());
    // The unmodified movie must load into slot 1 and give all 12 definitions.
    ASSERT_EQ(1, exercise(plain));
    EXPECT_EQ(12, found);
    // Every strict prefix, from the empty file up to one byte short, is exercised. Return values
    // are ignored; only the checks inside exercise and the sanitizers judge.
    for (size_t n = 0; n < plain.size(); ++n) {
        exercise(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    // A fixed seed makes every run flip the same bytes.
    std::mt19937 random(20261217);
    for (int i = 0; i < 2500; ++i) {
        Bytes b = plain;
        // One to three flips per copy. Each flip writes a random byte, which may equal the old
        // one, at an offset from 21 to the end.
        int flips = 1 + static_cast<int>(random() % 3);
        for (int f = 0; f < flips; ++f) {
            size_t pos = 21 + random() % (b.size() - 21);  // past the header: the tags
            b[pos] = static_cast<uint8_t>(random());
        }
        exercise(b);
    }
}

}  // namespace
