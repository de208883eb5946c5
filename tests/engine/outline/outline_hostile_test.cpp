// Hostile fonts and edit texts for embedded-font fields: every byte of a font tag and of an
// UseOutlines DefineEditText tag is altered in turn; the field is measured, laid out and drawn.
// Anything may be drawn or refused, but nothing is read or written outside its data (the
// sanitizer flavour watches) and nothing hangs.
#include <algorithm>

#include "outline_fixture.h"

namespace {

using namespace outline;

Font smallFont()
{
    Font f;
    f.id = kFontF;
    f.name = "F";
    f.glyphs = {glyphBox(448, 1), glyphBox(960, 1)};
    f.codes = {'a', 'b'};
    FontLayout layout;
    layout.ascent = 800;
    layout.descent = 224;
    layout.advances = {512, 1024};
    f.layout = layout;
    return f;
}

std::vector<Tag> subjects()
{
    EditText e = field(kFontF, edit::Border | edit::WordWrap | edit::Multiline, "ab ba", 40, 30);
    e.maxLength = 40;
    e.layout = EditText::Layout{1, 40, 60, 20, -20};
    return {defineFont2(smallFont()), defineEditText(e)};
}

Bytes subjectMovie(std::vector<std::pair<size_t, size_t>>* ranges)
{
    Movie m;
    m.frame = pixelRect(0, 0, 64, 48);
    const std::vector<Tag> tags = subjects();
    for (const Tag& t : tags) {
        m.add(t);
    }
    m.add(placeObject2(Place::character(kField, 1, Matrix::translate(4 * kTwips, 4 * kTwips)))).add(showFrame());
    const Bytes bytes = buildMovie(m);
    for (const Tag& t : tags) {
        const Bytes enc = encodeTag(t);
        auto at = std::search(bytes.begin(), bytes.end(), enc.begin(), enc.end());
        if (at != bytes.end()) {
            const size_t start = static_cast<size_t>(at - bytes.begin());
            ranges->push_back({start, start + enc.size()});
        }
    }
    return bytes;
}

// A movie from raw bytes, started.
class RawPlayed {
  public:
    explicit RawPlayed(Bytes bytes) : bytes_(std::move(bytes))
    {
        host_ = testhost_create();
        testhost_player(host_).width = 64;
        testhost_player(host_).height = 48;
        heap_ = std::malloc(kHeap);
        handle_ = qvwi_createFromMemory(host_, bytes_.data(), static_cast<uint32_t>(bytes_.size()), heap_, kHeap);
        if (handle_ != nullptr && qvwi_intialize(handle_, "", "") == 1) {
            qvwi_start(handle_, 0, 0, 64, 48);
            started_ = true;
        }
    }
    ~RawPlayed()
    {
        if (handle_ != nullptr) {
            qvwi_destroy(handle_);
        }
        std::free(heap_);
        testhost_playerForget(host_);
        testhost_destroy(host_);
    }
    RawPlayed(const RawPlayed&) = delete;
    RawPlayed& operator=(const RawPlayed&) = delete;

    // Measures, lays out and draws the field for each text; the number of glyph groups built.
    uint32_t exercise()
    {
        ActorsPool* pool = started_ && handle_->player != nullptr ? handle_->player->pool : nullptr;
        Actor* field = pool != nullptr ? pool->rootFirst : nullptr;
        uint32_t built = 0;
        for (const char* text : {"ab ba", "bbbbbbbbbbbb a\r\rab", "<p>ab</p><font face=\"F\">b</font>"}) {
            if (field == nullptr || field->characterType != QVA_CHAR_EDIT_TEXT) {
                break;
            }
            uint8_t* def = qva_actorsPoolEditDefinition(pool, field);
            // Only embedded-font fields keep glyph records (a device field keeps its layout there).
            if (def == nullptr ||
                (reinterpret_cast<const EditTextDefinition*>(def)->flags & QV_EDIT_USE_OUTLINES) == 0) {
                break;
            }
            const int32_t html = text[0] == '<' ? 1 : 0;
            qva_actorsPoolDrawingPrepareOutlineText(pool, field, def, text, html, 1);
            def = qva_actorsPoolEditDefinition(pool, field);
            if (def == nullptr || qva_actorsPoolDrawingPrepareOutlineText(pool, field, def, text, html, 0) < 0) {
                continue;
            }
            const uint32_t groups = qva_actorsPoolDrawingOutlineGroupCount(pool, field);
            built += groups;
            if (groups != 0 && pool->canvas != nullptr) {
                pool->fullRedraw = 1;
                qva_actorsPoolDrawingFillBackground(pool);
                qva_actorsPoolDrawingDrawShape(pool, field, groups, nullptr, 0, QVA_DRAW_MODE_TEXT);
            }
        }
        return built;
    }

  private:
    Bytes bytes_;
    TestHost* host_ = nullptr;
    void* heap_ = nullptr;
    EngineHandle* handle_ = nullptr;
    bool started_ = false;
};

TEST(OutlineHostileInput, EveryAlteredByteOfTheFontAndFieldTagsLaysOutSafely)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    const Bytes movie = subjectMovie(&ranges);
    ASSERT_EQ(2u, ranges.size());
    // The unaltered movie builds its glyphs.
    EXPECT_GT(RawPlayed(movie).exercise(), 10u);
    size_t runs = 0;
    for (const auto& [start, end] : ranges) {
        for (size_t i = start; i < end; ++i) {
            for (uint8_t pattern : {uint8_t{0xFF}, uint8_t{0x80}}) {
                Bytes bad = movie;
                bad[i] = static_cast<uint8_t>(bad[i] ^ pattern);
                SCOPED_TRACE(i);
                RawPlayed(bad).exercise();
                ++runs;
            }
        }
    }
    EXPECT_GT(runs, 100u);
}

}  // namespace
