// Shared fixture of the embedded-font text-field tests: one engine instance over a writer-made
// movie with a few fonts and an UseOutlines edit text, played for its first frame, whose pool,
// fonts and field the tests use directly.
//
// Fonts (all on a 1024-unit em; a glyph is a box 0..advance wide, 700 units above the baseline):
//   1 "F"    DefineFont2, layout: ascent 800, descent 224; codes ' ' a b * W with advances
//            512 512 1024 512 2048
//   2 "G"    DefineFont3 with the same raw outlines, codes and metric numbers as "F"
//   3 "F"    DefineFont2 italic, like font 1
//   4 "Dev"  DefineFont2 without glyphs (a device font)
//   5 "Old"  DefineFont with a DefineFontInfo (codes a b)
// At 20 pixels (400 twips) "F" gives: a 200 twips, space 200, b 400, * 200, W 800; ascent 312,
// descent 87 (a line of 399 twips without leading).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qv_font.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolDrawingGlyphs.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_parserText.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_ActiveComponent.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace outline {

using namespace swftest;

constexpr uint32_t kHeap = 0xA00000;
constexpr int32_t kTwips = 20;
constexpr uint16_t kFontF = 1;
constexpr uint16_t kFontG = 2;
constexpr uint16_t kFontFItalic = 3;
constexpr uint16_t kFontDevice = 4;
constexpr uint16_t kFontOld = 5;
constexpr uint16_t kField = 10;
constexpr int32_t kSize = 20;  // pixels
constexpr int32_t kAdvA = 200;
constexpr int32_t kAdvB = 400;
constexpr int32_t kAdvW = 800;
constexpr int32_t kAscent = 312;
constexpr int32_t kDescent = 87;
constexpr int32_t kLine = kAscent + kDescent;

inline Shape glyphBox(int32_t width, int32_t scale)
{
    Shape g;
    g.moveTo(0, -700 * scale).setFill1(1);
    g.lineTo(width * scale, -700 * scale).lineTo(width * scale, 0).lineTo(0, 0).lineTo(0, -700 * scale);
    return g;
}

// "F" (scale 1) or, for DefineFont3, the same font with outlines 20 times finer.
inline Font fontF(uint16_t id, int32_t outlineScale, bool italic = false)
{
    Font f;
    f.id = id;
    f.name = "F";
    f.italic = italic;
    const std::vector<int16_t> advances = {512, 512, 1024, 512, 2048};
    for (int16_t a : advances) {
        // Glyph boxes a little narrower than their advance, so that neighbours stay apart.
        f.glyphs.push_back(glyphBox(a - 64, outlineScale));
    }
    f.codes = {' ', 'a', 'b', '*', 'W'};
    FontLayout layout;
    layout.ascent = 800;
    layout.descent = 224;
    layout.advances = advances;
    f.layout = layout;
    return f;
}

inline Font deviceFont()
{
    Font f;
    f.id = kFontDevice;
    f.name = "Dev";
    return f;
}

inline Font oldFont()
{
    Font f;
    f.id = kFontOld;
    f.name = "Old";
    f.glyphs = {glyphBox(448, 1), glyphBox(448, 1)};
    f.codes = {'a', 'b'};
    f.wideCodes = false;
    return f;
}

inline EditText field(uint16_t fontId, uint16_t flags, const std::string& text, int32_t width = 100,
                      int32_t height = 40)
{
    EditText e;
    e.id = kField;
    e.bounds = pixelRect(0, 0, width, height);
    e.flags = static_cast<uint16_t>(edit::UseOutlines | flags);
    e.fontId = fontId;
    e.fontHeight = kSize * kTwips;
    e.color = Rgba{200, 0, 0, 255};
    e.initialText = text;
    return e;
}

inline Movie movieWith(const EditText& e, int width = 160, int height = 80, uint8_t version = 8)
{
    Movie m;
    m.version = version;
    m.frame = pixelRect(0, 0, width, height);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    m.add(defineFont2(fontF(kFontF, 1)));
    m.add(defineFont2(fontF(kFontG, 20), 3));
    m.add(defineFont2(fontF(kFontFItalic, 1, true)));
    m.add(defineFont2(deviceFont()));
    m.add(defineFont(oldFont()));
    m.add(defineFontInfo(oldFont()));
    m.add(defineEditText(e));
    m.add(placeObject2(Place::character(kField, 1, Matrix::translate(10 * kTwips, 10 * kTwips))));
    m.add(showFrame());
    return m;
}

// One engine instance over a movie, started (its first frame played).
class Played {
  public:
    explicit Played(const Movie& m, int width = 160, int height = 80) : bytes_(buildMovie(m))
    {
        host_ = testhost_create();
        testhost_player(host_).width = width;
        testhost_player(host_).height = height;
        heap_ = std::malloc(kHeap);
        handle_ = qvwi_createFromMemory(host_, bytes_.data(), static_cast<uint32_t>(bytes_.size()), heap_, kHeap);
        if (handle_ != nullptr && qvwi_intialize(handle_, "", "") == 1) {
            qvwi_start(handle_, 0, 0, width, height);
        }
    }
    ~Played()
    {
        if (handle_ != nullptr) {
            qvwi_destroy(handle_);
        }
        std::free(heap_);
        testhost_playerForget(host_);
        testhost_destroy(host_);
    }
    Played(const Played&) = delete;
    Played& operator=(const Played&) = delete;
    ActorsPool* pool() const
    {
        return handle_ != nullptr && handle_->player != nullptr ? handle_->player->pool : nullptr;
    }
    EngineHandle* heap() const { return pool()->engine; }
    KnlAllocTest& allocTest() { return handle_->context->allocTest; }
    Actor* field() const
    {
        for (Actor* a = pool()->rootFirst; a != nullptr; a = a->next) {
            if (a->depth == 1) {
                return a;
            }
        }
        return nullptr;
    }
    EditTextDefinition* definition() const
    {
        return reinterpret_cast<EditTextDefinition*>(qva_actorsPoolEditDefinition(pool(), field()));
    }

  private:
    Bytes bytes_;
    TestHost* host_ = nullptr;
    void* heap_ = nullptr;
    EngineHandle* handle_ = nullptr;
};

// Paragraphs of an ASCII text in a format of the given size (pixels), 16-bit characters.
struct Paragraphs {
    EngineHandle* heap = nullptr;
    TextFormatRec format{};
    HtmlParagraph* first = nullptr;

    Paragraphs(ActorsPool* pool, const std::string& text, int32_t size = kSize, int32_t align = 0,
               const char* face = nullptr, uint8_t bold = 0xFF, uint8_t italic = 0xFF)
        : heap(pool->engine)
    {
        qv_fontInitFormat(&format);
        format.size = size;
        format.alignCode = align;
        format.bold = bold;
        format.italic = italic;
        format.color = 0x0000FF;
        if (face != nullptr) {
            const size_t n = std::strlen(face);
            auto* name = static_cast<uint16_t*>(qv_knlMalloc(heap, static_cast<uint32_t>(2 * n + 2)));
            for (size_t i = 0; i <= n; ++i) {
                name[i] = static_cast<uint8_t>(face[i]);
            }
            format.font = name;
            format.fontNameLength = static_cast<int16_t>(n);
        }
        std::vector<uint16_t> units(text.begin(), text.end());
        units.push_back(0);
        TextFieldFlags flags{};
        flags.sixteenBit = 1;
        uint8_t multiline = 0;
        qv_fontTextToParagraphs(pool, heap, units.data(), static_cast<int32_t>(text.size()), &flags, &format, nullptr,
                                &first, &multiline);
    }
    ~Paragraphs()
    {
        qv_fontFreeParagraphs(heap, first);
        qv_fontFreeFormat(heap, &format);
    }
};

// Glyph layout outputs with room for `n` glyphs.
struct Glyphs {
    std::vector<uint16_t> fonts;
    std::vector<HtmlRun*> runs;
    std::vector<int32_t> positions;
    std::vector<uint8_t> flags;
    std::vector<int32_t> indices;
    std::vector<int32_t> lines;
    GlyphLayoutOutput out{};

    explicit Glyphs(uint32_t n) : fonts(n), runs(n), positions(2 * n), flags(n), indices(n), lines(n)
    {
        out = {fonts.data(), runs.data(), positions.data(), flags.data(), indices.data(), lines.data(), n, 0};
    }
    int32_t x(uint32_t i) const { return positions[2 * i]; }
    int32_t y(uint32_t i) const { return positions[2 * i + 1]; }
};

}  // namespace outline
