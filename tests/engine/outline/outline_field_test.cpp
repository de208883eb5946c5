// Embedded-font text fields: the preparation builds one style group per glyph (two more for a
// border or background), the colour styles, the scroll limits and the bounds; fonts that are not
// embedded outlines leave the field without glyphs; a failed allocation leaves no records.
#include "image_compare.h"
#include "outline_fixture.h"
#include "test_paths.h"

namespace {

using namespace outline;

// The field of a played movie prepared with a text.
int32_t prepare(Played& p, const char* text, int32_t mode = 0, int32_t html = 0)
{
    return qva_actorsPoolDrawingPrepareOutlineText(p.pool(), p.field(), reinterpret_cast<uint8_t*>(p.definition()),
                                                   text, html, mode);
}

uint32_t groups(Played& p)
{
    return qva_actorsPoolDrawingOutlineGroupCount(p.pool(), p.field());
}

const ShapeRenderRecord* records(Played& p)
{
    return static_cast<const ShapeRenderRecord*>(qva_cacheHandleData(p.pool()->cache, p.field()->renderHandle));
}

VisSolidFill colourStyle(Played& p, uint32_t offset)
{
    VisSolidFill f{};
    std::memcpy(&f, static_cast<const uint8_t*>(qva_cacheHandleData(p.pool()->cache, p.field()->auxHandle)) + offset,
                sizeof(f));
    return f;
}

uint32_t fillEntry(const ShapeRenderRecord& r)
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + r.fillTableOffset, sizeof(v));
    return v;
}

TEST(OutlineField, BorderedFieldHasItsFrameGroupsThenOneGroupPerGlyph)
{
    Played p(movieWith(field(kFontF, edit::Border, "")));
    ASSERT_NE(nullptr, p.field());
    ASSERT_EQ(0, prepare(p, "ab a"));
    ASSERT_EQ(2u + 4u, groups(p));
    const ShapeRenderRecord* r = records(p);
    // Group 0 is the text area, group 1 the whole box: filled with the background and stroked.
    for (uint32_t g = 0; g < 2; ++g) {
        EXPECT_EQ(1, r[g].hasFills);
        EXPECT_EQ(4u, r[g].edgeCount);
        EXPECT_EQ(QVA_COLOUR_STYLE_SIZE, fillEntry(r[g]));
        EXPECT_EQ(2 * QVA_COLOUR_STYLE_SIZE, r[g].lineStylesOffset);
    }
    // One run colour: every glyph fills with style 0, the opaque red of the definition.
    for (uint32_t g = 2; g < 6; ++g) {
        EXPECT_EQ(0u, fillEntry(r[g])) << g;
    }
    EXPECT_EQ(4u, r[2].edgeCount);
    EXPECT_EQ(1, r[2].hasFills);
    const VisSolidFill text = colourStyle(p, 0);
    EXPECT_EQ(255, text.alpha);
    EXPECT_EQ(pack565(200, 0, 0), text.colour);
    const VisSolidFill background = colourStyle(p, QVA_COLOUR_STYLE_SIZE);
    EXPECT_EQ(0xFFFF, background.colour);
    EXPECT_EQ(255, background.alpha);
    EXPECT_NE(0, p.field()->edgeHandle);
    // Bounds: the box (10, 10)-(110, 50) on the stage, widened by the border line.
    const Rect16 w = p.field()->worldBounds;
    EXPECT_LE(w.x1, 10);
    EXPECT_LE(w.y1, 10);
    EXPECT_GE(w.x2, 110);
    EXPECT_GE(w.y2, 50);
    const Rect16 own = p.field()->ownBounds;
    EXPECT_EQ((std::vector<int>{0, 0, 100, 40}), (std::vector<int>{own.x1, own.y1, own.x2, own.y2}));
}

TEST(OutlineField, FieldWithoutFrameTakesItsRectangleAsBounds)
{
    Played p(movieWith(field(kFontF, 0, "")));
    ASSERT_EQ(0, prepare(p, "ab"));
    EXPECT_EQ(2u, groups(p));
    const Rect16 w = p.field()->worldBounds;
    EXPECT_EQ((std::vector<int>{10, 10, 110, 50}), (std::vector<int>{w.x1, w.y1, w.x2, w.y2}));
}

TEST(OutlineField, FontsThatAreNotEmbeddedOutlinesShowNoGlyphs)
{
    struct Case {
        const char* what;
        uint16_t font;
        uint16_t flags;
        uint32_t groups;
    };
    const Case cases[] = {
        {"device font", kFontDevice, 0, 0},
        {"device font with border", kFontDevice, edit::Border, 2},
        {"DefineFont", kFontOld, 0, 0},
        {"DefineFont with border", kFontOld, edit::Border, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played p(movieWith(field(c.font, c.flags, "")));
        ASSERT_NE(nullptr, p.field());
        EXPECT_EQ(0, prepare(p, "ab"));
        EXPECT_EQ(c.groups, groups(p));
        // The bounds are still the field's rectangle on the stage (widened by a border line).
        EXPECT_LE(p.field()->worldBounds.x1, 10);
        EXPECT_GE(p.field()->worldBounds.x1, 9);
        EXPECT_GE(p.field()->worldBounds.x2, 110);
    }
}

TEST(OutlineField, MeasuringPassRecordsScrollLimitsAndBuildsNothing)
{
    // A 40-pixel field shows one whole 20-pixel line between its pads: of the lines "a", "b",
    // "a" the last two need scrolling.
    Played p(movieWith(field(kFontF, edit::Multiline, "")));
    EditTextDefinition* d = p.definition();
    d->scroll = 9;
    d->hscroll = 50;
    ASSERT_EQ(0, prepare(p, "a\rb\ra", 1));
    EXPECT_EQ(0, p.field()->renderHandle);
    d = p.definition();
    EXPECT_EQ(3, d->maxscroll);
    EXPECT_EQ(3, d->scroll);
    EXPECT_EQ(0, d->maxhscroll);
    EXPECT_EQ(0, d->hscroll);
    EXPECT_EQ(3 * kLine / kTwips, d->textHeight);
    // Laid out at scroll 3, only the last line is built, at the top of the field.
    ASSERT_EQ(0, prepare(p, "a\rb\ra"));
    EXPECT_EQ(1u, groups(p));
    const ShapeRenderRecord* r = records(p);
    EXPECT_LT(r[0].header.minY, 10 + 40 / 2);
}

TEST(OutlineField, MaxLengthBoundsTheGlyphs)
{
    EditText e = field(kFontF, 0, "");
    e.maxLength = 3;
    Played p(movieWith(e));
    ASSERT_EQ(0, prepare(p, "abababab"));
    EXPECT_EQ(3u, groups(p));
}

TEST(OutlineField, AutoSizeLeftWidensTheBoxToTheText)
{
    Played p(movieWith(field(kFontF, 0, "")));
    p.definition()->autoSize = 1;
    ASSERT_EQ(0, prepare(p, "aaaa"));
    // Pads: 40 twips across, 60 down; the text is 800 twips wide and 399 high. Width: 40 + 800
    // + 40 + 20 = 900 twips = 45 pixels (x2 - x1 = 44); height 399 + 120 = 519 twips (25).
    const Rect16 b = p.definition()->bounds;
    EXPECT_EQ((std::vector<int>{0, 0, 44, 25}), (std::vector<int>{b.x1, b.y1, b.x2, b.y2}));
    const Rect16 own = p.field()->ownBounds;
    EXPECT_EQ((std::vector<int>{0, 0, 44, 25}), (std::vector<int>{own.x1, own.y1, own.x2, own.y2}));
}

TEST(OutlineField, HtmlFieldsReadTheirMarkup)
{
    Played p(movieWith(field(kFontF, edit::Html, "")));
    ASSERT_EQ(0, prepare(p, "<p>ab</p><p>b</p>", 0, 1));
    EXPECT_EQ(3u, groups(p));
    // An HTML field whose font is not a DefineFont2 or DefineFont3 is left without glyphs.
    Played old(movieWith(field(kFontOld, edit::Html, "")));
    ASSERT_EQ(0, prepare(old, "<p>ab</p>", 0, 1));
    EXPECT_EQ(0u, groups(old));
}

TEST(OutlineField, ColourChangesStartNewStyles)
{
    Played p(movieWith(field(kFontF, edit::Html, "")));
    ASSERT_EQ(0, prepare(p, "a<font color=\"#00FF00\">bb</font>a", 0, 1));
    ASSERT_EQ(4u, groups(p));
    const ShapeRenderRecord* r = records(p);
    const uint32_t s = QVA_COLOUR_STYLE_SIZE;
    EXPECT_EQ((std::vector<uint32_t>{0, s, s, 2 * s}),
              (std::vector<uint32_t>{fillEntry(r[0]), fillEntry(r[1]), fillEntry(r[2]), fillEntry(r[3])}));
    EXPECT_EQ(pack565(0, 255, 0), colourStyle(p, s).colour);
}

TEST(OutlineField, FailedAllocationsLeaveNoRecords)
{
    Played p(movieWith(field(kFontF, edit::Border | edit::WordWrap, "")));
    int32_t failures = 0;
    for (uint32_t n = 1; n < 400; ++n) {
        // As the synchronisation does, the field's records are dropped before each layout.
        Actor* a = p.field();
        for (uint16_t* h : {&a->renderHandle, &a->auxHandle, &a->edgeHandle}) {
            if (*h != 0) {
                qva_cacheFreeHandle(p.pool()->cache, *h);
                *h = 0;
            }
        }
        a->edgeCapacity = 0;
        p.allocTest().failNth = n;
        p.allocTest().count = 0;
        p.allocTest().sticky = 0;
        const int32_t r = prepare(p, "ab ba ab ba");
        p.allocTest().failNth = 0;
        ASSERT_TRUE(r == 0 || r == QVA_POOL_NO_MEMORY) << n;
        if (r < 0) {
            ++failures;
            EXPECT_EQ(0, p.field()->renderHandle) << n;
            EXPECT_EQ(0, p.field()->auxHandle) << n;
        } else {
            EXPECT_EQ(2u + 11u, groups(p)) << n;
        }
    }
    EXPECT_GT(failures, 3);
    ASSERT_EQ(0, prepare(p, "ab ba ab ba"));
    EXPECT_EQ(13u, groups(p));
}

TEST(OutlinePictures, FieldWithBackgroundDrawnThroughTheDrawPass)
{
    // A wrapping field with a grey background, red text in font "F" and green text in the
    // DefineFont3 "G" (the same outlines, 20 times finer), drawn at (10, 10).
    EditText e = field(kFontF, edit::Border | edit::WordWrap | edit::Html, "", 100, 56);
    Played p(movieWith(e, 128, 80), 128, 80);
    ASSERT_NE(nullptr, p.pool()->canvas);
    EditTextDefinition* d = p.definition();
    d->border = 0;  // background only: no field clip in the draw pass
    d->backgroundColour = pack565(224, 224, 224);
    ASSERT_EQ(0, prepare(p, "ab ba W<font color=\"#008000\">ab</font> aW", 0, 1));
    ActorsPool* pool = p.pool();
    pool->fullRedraw = 1;
    qva_actorsPoolDrawingFillBackground(pool);
    ASSERT_EQ(0, qva_actorsPoolDrawingDrawShape(pool, p.field(), groups(p), nullptr, 0, QVA_DRAW_MODE_TEXT));
    const VisCanvas* c = pool->canvas;
    const Image img = imageFrom565({c->frame, c->width, c->height, 0, nullptr, 0});
    const CompareResult r = compareWithReference(img, sourcePath("tests/engine/outline/ref/outline_field.png"));
    EXPECT_TRUE(r.same) << r.message;
}

}  // namespace

namespace {

using namespace outline;

TEST(OutlineField, HorizontalScrollMovesTheLinesLeft)
{
    Played p(movieWith(field(kFontF, 0, "")));
    // Six W glyphs: 40 + 4800 + 40 + 20 = 4900 twips against a box of 2020: 144 pixels to scroll.
    ASSERT_EQ(0, qva_actorsPoolDrawingPrepareOutlineText(p.pool(), p.field(),
                                                         reinterpret_cast<uint8_t*>(p.definition()), "WWWWWW", 0, 1));
    EXPECT_EQ(144, p.definition()->maxhscroll);
    p.definition()->hscroll = 50;
    ASSERT_EQ(0, qva_actorsPoolDrawingPrepareOutlineText(p.pool(), p.field(),
                                                         reinterpret_cast<uint8_t*>(p.definition()), "WWWWWW", 0, 0));
    ASSERT_EQ(6u, qva_actorsPoolDrawingOutlineGroupCount(p.pool(), p.field()));
    const auto* r =
        static_cast<const ShapeRenderRecord*>(qva_cacheHandleData(p.pool()->cache, p.field()->renderHandle));
    // The first glyph starts 2 pixels into the field (at 10 on the stage), 50 pixels further left.
    EXPECT_NEAR(10 + 2 - 50, r[0].header.minX, 1);
}

TEST(OutlineField, EightBitMoviesLayOutTheirTextAsIs)
{
    Played p(movieWith(field(kFontF, 0, ""), 160, 80, 5));
    ASSERT_NE(nullptr, p.field());
    ASSERT_EQ(0, qva_actorsPoolDrawingPrepareOutlineText(p.pool(), p.field(),
                                                         reinterpret_cast<uint8_t*>(p.definition()), "ab\rba", 0, 0));
    EXPECT_EQ(4u, qva_actorsPoolDrawingOutlineGroupCount(p.pool(), p.field()));
    EXPECT_EQ(2, p.definition()->maxscroll);
}

}  // namespace
