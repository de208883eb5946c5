// A button whose hit state holds a text field beside a shape: its hit area is built (the field
// counts as its rectangle) and the movie plays on.
#include <gtest/gtest.h>

#include "as_assembler.h"
#include "draw_played.h"

using namespace swftest;

namespace {

constexpr int32_t kTwips = 20;

Shape box(int32_t x, int32_t y, int32_t w, int32_t h)
{
    Shape s;
    s.fills = {FillStyle::solid({200, 30, 30, 255})};
    s.rectangle(x * kTwips, y * kTwips, w * kTwips, h * kTwips, 1);
    return s;
}

TEST(ButtonTextHitArea, AFieldInTheHitStateLeavesTheMoviePlaying)
{
    Movie m;
    m.frame = pixelRect(0, 0, 320, 240);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    EditText e;
    e.id = 2;
    e.bounds = pixelRect(0, 0, 80, 20);
    e.flags = edit::ReadOnly;
    e.fontClass = "Arial";
    e.initialText = "hit";
    swftest::ButtonRecord up;
    up.states = button::Up | button::Over | button::Down | button::HitTest;
    up.characterId = 1;
    up.depth = 1;
    swftest::ButtonRecord field;
    field.states = button::Up | button::HitTest;
    field.characterId = 2;
    field.depth = 2;
    field.matrix = Matrix::translate(20 * kTwips, 120 * kTwips);
    Assembler second;
    second.push("second frame").op(Action::Trace);
    m.add(defineShape(1, pixelRect(10, 10, 40, 40), box(10, 10, 40, 40)))
        .add(defineEditText(e))
        .add(defineButton2(3, false, {up, field}, {}))
        .add(placeObject(3, 1, Matrix::identity()))
        .add(showFrame())
        .add(doAction(second.finish()))
        .add(showFrame());
    drawtest::Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    Actor* b = p.atDepth(1);
    ASSERT_NE(nullptr, b);
    // The table covers the square and the field's rows below it.
    ASSERT_NE(0, b->buttonHitHandle);
    const auto* spans = static_cast<const VisClipSpans*>(qva_cacheHandleData(pool->cache, b->buttonHitHandle));
    ASSERT_NE(nullptr, spans);
    EXPECT_LE(spans->bounds.y1, 10);
    EXPECT_GE(spans->bounds.y2, 120);
    p.frame();
    EXPECT_EQ(2u, pool->currentFrame);
}

}  // namespace
