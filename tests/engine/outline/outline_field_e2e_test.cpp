// Embedded-font text fields through the whole frame step: the preparation walk lays the field out
// and the draw pass draws it inside its border; pictures reviewed once, then compared exactly.
#include "../draw/draw_pictures.h"
#include "outline_fixture.h"

namespace {

using namespace outline;

Movie stageWith(const EditText& e)
{
    return movieWith(e, 128, 80);
}

void expectPicture(const Movie& movie, const std::string& name)
{
    Image img;
    ASSERT_TRUE(drawtest::renderMovie(movie, 1, 128, 80, img));
    const CompareResult r = compareWithReference(img, sourcePath("tests/engine/outline/ref/" + name + ".png"));
    EXPECT_TRUE(r.same) << r.message;
}

TEST(OutlineFieldPictures, BorderedWrappingFieldClipsItsText)
{
    // Three lines of text in a box two lines high: the third line is cut at the box's inner edge.
    EditText e = field(kFontF, edit::Border | edit::WordWrap | edit::Multiline, "ab ba Wa bW ab ab", 100, 44);
    expectPicture(stageWith(e), "outline_bordered");
}

TEST(OutlineFieldPictures, DeviceFontFieldShowsOnlyItsFrame)
{
    // The field's font has no glyph outlines: only the border and background are drawn.
    EditText e = field(kFontDevice, edit::Border, "ab ba", 100, 44);
    Movie frameOnly = stageWith(e);
    EditText empty = field(kFontDevice, edit::Border, "", 100, 44);
    drawtest::expectSamePictures(frameOnly, 1, stageWith(empty), 1, 128, 80, "device-font field");
    // The frame itself is drawn: a black border line at the field's left edge.
    Image img;
    ASSERT_TRUE(drawtest::renderMovie(frameOnly, 1, 128, 80, img));
    EXPECT_EQ(0, img.at(10, 30)[0]);
    EXPECT_EQ(255, img.at(30, 30)[0]);
}

}  // namespace
