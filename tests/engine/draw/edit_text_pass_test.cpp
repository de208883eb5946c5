// Edit text in the drawing pass: the preparation walk synchronises embedded-font fields
// (measuring, then text) and prepares device-font fields on every walk; the draw pass draws an
// embedded-font field's glyphs inside its box when it has a border, and a device-font field
// through the text-field frame, upright and outside masks only.
//
// The text services are wrapped at link time (extra.cmake): the wraps record the calls, and
// the text synchronisation lays an embedded-font field out with the real glyph layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qv_font.h"
#include "qva_actorsPoolDrawingGlyphs.h"
#include "qva_cache.h"
#include "qva_parserText.h"
#include "swf_writer.h"
#include "vis_textframe.h"

#include "draw_played.h"

namespace {

struct TextServices {
    std::vector<std::string> calls;
    int32_t deviceResult = 0;
    int32_t measureResult = 0;
    int32_t frameResult = 1;
    std::string text;          // laid out by the text synchronisation of embedded-font fields
    std::vector<Rect16> frames;  // visible rectangles handed to the text-field frame
};

TextServices& services()
{
    static TextServices s;
    return s;
}

std::string tagOf(const Actor* a)
{
    return std::to_string(a->depth);
}

}  // namespace

extern "C" {

int32_t __wrap__Z38qva_actorsPoolDrawingPrepareDeviceTextP10ActorsPoolP5ActorPh(ActorsPool* pool, Actor* actor,
                                                                                  uint8_t* definition)
{
    services().calls.push_back("device " + tagOf(actor));
    // The field's bounds and layout handle, as the real preparation leaves them.
    const Rect16 box = reinterpret_cast<const EditTextDefinition*>(definition)->bounds;
    basic_types_matrixTransformRect(&actor->worldMatrix, &box, &actor->worldBounds);
    if (actor->renderHandle == 0) {
        actor->renderHandle = qva_cacheAllocHandle(pool->cache, sizeof(FieldLayout));
        actor->fieldLayout = 1;
        if (void* layout = qva_cacheHandleData(pool->cache, actor->renderHandle)) {
            std::memset(layout, 0, sizeof(FieldLayout));
        }
    }
    return services().deviceResult;
}

int32_t __wrap__Z33qva_actorsPoolDrawingSyncEditTextP10ActorsPoolP5ActorPhi(ActorsPool* pool, Actor* actor,
                                                                           uint8_t* definition, int32_t mode)
{
    services().calls.push_back("sync " + tagOf(actor) + " " + std::to_string(mode));
    if (mode != 0) {
        return services().measureResult;
    }
    if (services().text.empty() || actor->renderHandle != 0) {
        return 0;
    }
    return qva_actorsPoolDrawingPrepareOutlineText(pool, actor, definition, services().text.c_str(), 0, 0);
}

int32_t __wrap__Z22vis_drawTextFieldFrameP9VisCanvasPK6Rect16PK18EditTextDefinitionPvP13EditSelectionP5Actor(
    VisCanvas*, const Rect16* visible, const EditTextDefinition*, void*, EditSelection*, Actor*)
{
    services().frames.push_back(*visible);
    return services().frameResult;
}

}  // extern "C"

namespace {

using namespace swftest;
using drawtest::Played;

constexpr int32_t kTwips = 20;
constexpr int32_t kWidth = 320;  // the test host's screen; the stages have its size
constexpr uint16_t kFont = 1;
constexpr uint16_t kOutlineField = 5;
constexpr uint16_t kDeviceField = 6;
constexpr uint16_t kMaskShape = 7;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kBlack = 0x0000;

void reset()
{
    services() = TextServices{};
}

Font boxFont()
{
    Font f;
    f.id = kFont;
    f.name = "F";
    Shape g;
    g.moveTo(0, -700).setFill1(1);
    g.lineTo(448, -700).lineTo(448, 0).lineTo(0, 0).lineTo(0, -700);
    f.glyphs = {g};
    f.codes = {'a'};
    FontLayout layout;
    layout.ascent = 800;
    layout.descent = 224;
    layout.advances = {512};
    f.layout = layout;
    return f;
}

EditText fieldOf(uint16_t id, uint16_t flags, int32_t width, int32_t height)
{
    EditText e;
    e.id = id;
    e.bounds = pixelRect(0, 0, width, height);
    e.flags = flags;
    e.fontId = kFont;
    e.fontHeight = 12 * kTwips;
    e.color = Rgba{255, 0, 0, 255};
    e.initialText = "a";
    return e;
}

Movie stage()
{
    Movie m;
    m.frame = pixelRect(0, 0, 320, 240);
    m.add(setBackgroundColor({0, 0, 255, 255}));
    m.add(defineFont2(boxFont()));
    return m;
}

Tag placeAt(uint16_t id, uint16_t depth, const Matrix& matrix)
{
    return placeObject2(Place::character(id, depth, matrix));
}

TEST(EditTextPass, TheWalkSynchronisesOutlineFieldsAndPreparesDeviceFieldsEveryTime)
{
    reset();
    Movie m = stage();
    m.add(defineEditText(fieldOf(kDeviceField, 0, 80, 20)))
        .add(defineEditText(fieldOf(kOutlineField, edit::UseOutlines, 80, 20)))
        .add(placeAt(kDeviceField, 1, Matrix::translate(10 * kTwips, 10 * kTwips)))
        .add(placeAt(kOutlineField, 2, Matrix::translate(10 * kTwips, 60 * kTwips)))
        .add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    const std::vector<std::string> walk = {"device 1", "sync 2 2", "sync 2 0"};
    // Nothing changed: the fields are prepared all the same.
    services().calls.clear();
    ASSERT_EQ(0, qva_actorsPoolDrawingMakeRendering(pool, nullptr, 0));
    EXPECT_EQ(walk, services().calls);
    // Transforms only: no preparation.
    services().calls.clear();
    ASSERT_EQ(0, qva_actorsPoolDrawingMakeRendering(pool, nullptr, 1));
    EXPECT_TRUE(services().calls.empty());
    // A failed measuring pass ends the walk before the text pass; a failed device preparation
    // ends it at once.
    services().calls.clear();
    services().measureResult = -11;
    EXPECT_EQ(-11, qva_actorsPoolDrawingMakeRendering(pool, nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{"device 1", "sync 2 2"}), services().calls);
    services().measureResult = 0;
    services().calls.clear();
    services().deviceResult = -11;
    EXPECT_EQ(-11, qva_actorsPoolDrawingMakeRendering(pool, nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{"device 1"}), services().calls);
    services().deviceResult = 0;
}

// The device field at (40, 50), 100 x 30 pixels, placed with the given matrix, optionally under
// a diamond mask (depth 1, clip depth 3) and with a shape above it.
Movie deviceScene(const Matrix& matrix, bool masked)
{
    Movie m = stage();
    m.add(defineEditText(fieldOf(kDeviceField, 0, 100, 30)));
    if (masked) {
        Shape diamond;
        diamond.fills = {FillStyle::solid({0, 0, 0, 255})};
        diamond.moveTo(0, 100 * kTwips).setFill1(1);
        diamond.lineTo(100 * kTwips, 0).lineTo(200 * kTwips, 100 * kTwips).lineTo(100 * kTwips, 200 * kTwips);
        diamond.lineTo(0, 100 * kTwips);
        m.add(defineShape(kMaskShape, pixelRect(0, 0, 320, 240), diamond));
        Place mask = Place::character(kMaskShape, 1, Matrix::identity());
        mask.clipDepth = 3;
        m.add(placeObject2(mask));
    }
    m.add(placeAt(kDeviceField, 2, matrix)).add(showFrame());
    return m;
}

TEST(EditTextPass, DeviceFieldsAreDrawnUprightOutsideMasksOnce)
{
    struct Case {
        const char* what;
        Matrix matrix;
        bool masked;
        size_t frames;
    } cases[] = {
        {"upright", Matrix::translate(40 * kTwips, 50 * kTwips), false, 1},
        {"scaled, still upright", Matrix::scale(2.0, 1.5, 40 * kTwips, 50 * kTwips), false, 1},
        {"rotated by 30 degrees", Matrix::full(0.866, 0.5, -0.5, 0.866, 40 * kTwips, 50 * kTwips), false, 0},
        {"under a mask", Matrix::translate(40 * kTwips, 50 * kTwips), true, 0},
    };
    for (const Case& c : cases) {
        reset();
        Played p(deviceScene(c.matrix, c.masked));
        ActorsPool* pool = p.pool();
        ASSERT_NE(nullptr, pool);
        Actor* field = p.atDepth(2);
        ASSERT_NE(nullptr, field);
        services().frames.clear();
        pool->fullRedraw = 1;
        EXPECT_EQ(0, qva_actorsPoolDrawingDraw(pool, 1)) << c.what;
        pool->fullRedraw = 0;
        ASSERT_EQ(c.frames, services().frames.size()) << c.what;
        if (c.frames != 0) {
            const Rect16& r = services().frames[0];
            const Rect16& b = field->worldBounds;
            EXPECT_TRUE(r.x1 == b.x1 && r.y1 == b.y1 && r.x2 == b.x2 && r.y2 == b.y2) << c.what;
        }
    }

    // In dirty rectangles: one frame per rectangle the field meets, clipped to it; a failing
    // frame is the pass's result.
    reset();
    Played p(deviceScene(Matrix::translate(40 * kTwips, 50 * kTwips), false));
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    pool->fullRedraw = 0;
    pool->dirtyCount = 0;
    qva_actorsPoolDrawingAddDirtyRect(pool, qva_actorsPoolDrawingCorner(0, 0), qva_actorsPoolDrawingCorner(50, 60));
    qva_actorsPoolDrawingAddDirtyRect(pool, qva_actorsPoolDrawingCorner(120, 70),
                                      qva_actorsPoolDrawingCorner(300, 200));
    qva_actorsPoolDrawingAddDirtyRect(pool, qva_actorsPoolDrawingCorner(200, 0), qva_actorsPoolDrawingCorner(300, 20));
    services().frames.clear();
    services().frameResult = -5;
    EXPECT_EQ(-5, qva_actorsPoolDrawingDraw(pool, 1));
    ASSERT_EQ(1u, services().frames.size()) << "a failing frame ends the field";
    services().frameResult = 1;
    services().frames.clear();
    EXPECT_EQ(0, qva_actorsPoolDrawingDraw(pool, 1));
    ASSERT_EQ(2u, services().frames.size());
    const Rect16& a = services().frames[0];
    const Rect16& b = services().frames[1];
    EXPECT_TRUE(a.x1 == 40 && a.y1 == 50 && a.x2 == 50 && a.y2 == 60);
    EXPECT_TRUE(b.x1 == 120 && b.y1 == 70 && b.x2 == 140 && b.y2 == 80);
    pool->dirtyCount = 0;
}

TEST(EditTextPass, AFieldPlacedAsAMaskDrawsNothingAndShowsNothingUnderIt)
{
    for (uint16_t flags : {uint16_t{0}, uint16_t{edit::UseOutlines | edit::Border}}) {
        reset();
        services().text = "aaa";
        Movie m = stage();
        Shape red;
        red.fills = {FillStyle::solid({255, 0, 0, 255})};
        red.rectangle(20 * kTwips, 20 * kTwips, 200 * kTwips, 100 * kTwips, 1);
        m.add(defineEditText(fieldOf(kOutlineField, flags, 100, 30)))
            .add(defineShape(kMaskShape, pixelRect(0, 0, 320, 240), red));
        Place mask = Place::character(kOutlineField, 1, Matrix::translate(40 * kTwips, 40 * kTwips));
        mask.clipDepth = 3;
        m.add(placeObject2(mask)).add(placeAt(kMaskShape, 2, Matrix::identity())).add(showFrame());
        Played p(m);
        ActorsPool* pool = p.pool();
        ASSERT_NE(nullptr, pool);
        pool->fullRedraw = 1;
        ASSERT_EQ(0, qva_actorsPoolDrawingDraw(pool, 1));
        pool->fullRedraw = 0;
        size_t drawn = 0;
        for (uint16_t c : p.pixels()) {
            drawn += c != 0x001F ? 1 : 0;
        }
        EXPECT_EQ(0u, drawn) << "flags " << flags;
        EXPECT_TRUE(services().frames.empty()) << "flags " << flags;
    }
}

// An embedded-font field at (60, 60), 100 x 30 pixels, whose one line of 30 glyphs runs far past
// its right side.
TEST(EditTextPass, OutlineGlyphsStayInsideABorderedFieldsBox)
{
    reset();
    services().text = std::string(30, 'a');
    Movie m = stage();
    m.add(defineEditText(fieldOf(kOutlineField, edit::UseOutlines | edit::Border, 100, 30)))
        .add(placeAt(kOutlineField, 1, Matrix::translate(60 * kTwips, 60 * kTwips)))
        .add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    Actor* field = p.atDepth(1);
    ASSERT_NE(nullptr, field);
    ASSERT_NE(0u, qva_actorsPoolDrawingOutlineGroupCount(pool, field));
    pool->fullRedraw = 1;
    ASSERT_EQ(0, qva_actorsPoolDrawingDraw(pool, 1));
    pool->fullRedraw = 0;
    const std::vector<uint16_t>& px = p.pixels();
    // The field's box: its definition rectangle on the screen (the world bounds also hold the
    // glyphs that run past it).
    const auto* def = reinterpret_cast<const EditTextDefinition*>(qva_actorsPoolDrawingDefinition(pool, field));
    ASSERT_NE(nullptr, def);
    Rect16 box;
    basic_types_matrixTransformRect(&field->worldMatrix, &def->bounds, &box);
    uint32_t redInside = 0;
    uint32_t redOutside = 0;
    for (int32_t y = 0; y < static_cast<int32_t>(px.size()) / kWidth; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (px[static_cast<size_t>(y) * kWidth + x] != kRed) {
                continue;
            }
            const bool in = x >= box.x1 && x <= box.x2 + 1 && y >= box.y1 && y <= box.y2 + 1;
            (in ? redInside : redOutside) += 1;
        }
    }
    EXPECT_EQ(0u, redOutside) << "glyph pixels outside the field's box";
    EXPECT_GT(redInside, 100u) << "the glyphs inside the box";
    // The border runs along the box.
    const int32_t midX = (box.x1 + box.x2) / 2;
    const int32_t midY = (box.y1 + box.y2) / 2;
    EXPECT_EQ(kBlack, px[static_cast<size_t>(box.y1) * kWidth + midX]);
    EXPECT_EQ(kBlack, px[static_cast<size_t>(midY) * kWidth + box.x1]);
}

}  // namespace
