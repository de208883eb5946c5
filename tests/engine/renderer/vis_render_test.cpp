// Reference pictures of hand-made scenes, and invariants that need no reference: a whole-pixel
// translation moves the picture exactly, nothing outside the clip rectangle changes, opaque
// paint sets the alpha plane to 255.
#include <gtest/gtest.h>

#include "image_compare.h"
#include "render_scenes.h"

namespace {

using rtest::CanvasHarness;
using rtest::SceneData;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;

swftest::Image picture(CanvasHarness& h) {
    swftest::Frame565 f;
    f.pixels = h.frame.data();
    f.width = h.width;
    f.height = h.height;
    return swftest::imageFrom565(f);
}

class ScenePictures : public ::testing::TestWithParam<rtest::Scene> {};

TEST_P(ScenePictures, MatchesTheReference) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(kWidth, kHeight));
    SceneData d;
    ASSERT_EQ(1, rtest::renderScene(h, GetParam(), 1.0, d));
    EXPECT_EQ(70, h.canvas.edgeFreeCount); // every active edge went back to the pool
    const auto r = swftest::compareWithReference(
        picture(h), std::string("tests/engine/renderer/ref/") + GetParam().name + ".png");
    EXPECT_TRUE(r.same) << r.message;
}

INSTANTIATE_TEST_SUITE_P(Scenes, ScenePictures, ::testing::ValuesIn(rtest::scenes()),
                         [](const ::testing::TestParamInfo<rtest::Scene>& info) { return std::string(info.param.name); });

TEST(RenderInvariants, WholePixelTranslationShiftsThePictureExactly) {
    for (const rtest::Scene& scene : rtest::scenes()) {
        const std::string name = scene.name;
        if (name.find("gradient") != std::string::npos || name.rfind("clip", 0) == 0) {
            continue; // fills and clips fixed to the canvas do not move with the edges
        }
        CanvasHarness a, b;
        ASSERT_TRUE(a.create(kWidth, kHeight));
        ASSERT_TRUE(b.create(kWidth, kHeight));
        SceneData da, db;
        ASSERT_EQ(1, rtest::renderScene(a, scene, 1.0, da));
        rtest::buildScene(name, 1.0, kWidth, kHeight, db);
        db.edges.translate(7, -3);
        db.edges.finish();
        rtest::paintBackground(b, db.checker);
        b.canvas.antiAlias = scene.antiAlias ? 1 : 0;
        ASSERT_EQ(1, rtest::drawScene(b, db));
        for (int y = 10; y < static_cast<int>(kHeight) - 10; ++y) {
            for (int x = 10; x < static_cast<int>(kWidth) - 10; ++x) {
                ASSERT_EQ(a.px(x, y), b.px(x + 7, y - 3)) << name << " " << x << "," << y;
                ASSERT_EQ(a.ab(x, y), b.ab(x + 7, y - 3)) << name << " " << x << "," << y;
            }
        }
    }
}

TEST(RenderInvariants, NothingOutsideTheClipRectangleChangesAndInsideIsAsUnclipped) {
    for (const rtest::Scene& scene : rtest::scenes()) {
        const std::string name = scene.name;
        // The unclipped picture, for scenes without a clip of their own; gradient interiors are
        // dithered from a per-span counter, so their pixels depend on how many spans came before.
        const bool compareInside = name.find("gradient") == std::string::npos && name.rfind("clip", 0) != 0;
        CanvasHarness whole;
        ASSERT_TRUE(whole.create(kWidth, kHeight));
        SceneData dw;
        ASSERT_EQ(1, rtest::renderScene(whole, scene, 1.0, dw));
        CanvasHarness h;
        ASSERT_TRUE(h.create(kWidth, kHeight));
        SceneData d;
        rtest::buildScene(scene.name, 1.0, kWidth, kHeight, d);
        d.edges.finish();
        rtest::paintBackground(h, d.checker);
        const auto frameBefore = h.frame;
        const auto alphaBefore = h.alpha;
        h.canvas.antiAlias = scene.antiAlias ? 1 : 0;
        const Rect16 clip{33, 27, 101, 77};
        d.clip = clip;
        ASSERT_EQ(1, rtest::drawScene(h, d));
        bool changedInside = false;
        for (int y = 0; y < static_cast<int>(kHeight); ++y) {
            for (int x = 0; x < static_cast<int>(kWidth); ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                const bool inside = x >= clip.x1 && x <= clip.x2 && y >= clip.y1 && y <= clip.y2;
                if (!inside) {
                    ASSERT_EQ(frameBefore[i], h.frame[i]) << scene.name << " " << x << "," << y;
                    ASSERT_EQ(alphaBefore[i], h.alpha[i]) << scene.name << " " << x << "," << y;
                } else {
                    changedInside = changedInside || frameBefore[i] != h.frame[i];
                    // The scan starts inside edges that began above the clip's top. In the clip's
                    // first and last column a span end lying wholly outside is moved onto the
                    // clip's side, which changes that column's coverage where an edge crosses
                    // it, so those columns are left out.
                    if (compareInside && x != clip.x1 && x != clip.x2) {
                        ASSERT_EQ(whole.frame[i], h.frame[i]) << scene.name << " " << x << "," << y;
                        ASSERT_EQ(whole.alpha[i], h.alpha[i]) << scene.name << " " << x << "," << y;
                    }
                }
            }
        }
        EXPECT_TRUE(changedInside) << scene.name;
    }
}

TEST(RenderInvariants, OpaquePaintSetsAlpha255AndUntouchedPixelsKeepTheirByte) {
    for (const char* name : {"triangle_aa", "circle", "shared_diagonal", "linear_gradient", "radial_gradient"}) {
        CanvasHarness h;
        ASSERT_TRUE(h.create(kWidth, kHeight));
        SceneData d;
        ASSERT_EQ(1, rtest::renderScene(h, rtest::Scene{name, true}, 1.0, d));
        const auto background = h.frame;
        CanvasHarness blank;
        ASSERT_TRUE(blank.create(kWidth, kHeight));
        rtest::paintBackground(blank, d.checker);
        size_t full = 0;
        for (size_t i = 0; i < h.frame.size(); ++i) {
            if (h.alpha[i] == 0) {
                ASSERT_EQ(blank.frame[i], h.frame[i]) << name << " " << i; // skipped pixels keep colour
            }
            full += h.alpha[i] == 255 ? 1 : 0;
        }
        // The interior of the opaque shape is fully opaque: its centre and a good area.
        EXPECT_EQ(255, h.ab(80, 60)) << name;
        EXPECT_GT(full, 2000u) << name;
    }
}

} // namespace
