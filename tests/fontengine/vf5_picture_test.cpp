// Reference picture of device text: "Hello 한글 0123" in Bandal and in DejaVu
// Sans (which has no Hangul: its glyph 0 boxes) at three sizes, then bold and
// italic, white on black in a 320 x 240 RGB565 canvas as the host draws it.
// The glyphs are auto-hinted (x stems on whole pixels for Latin, both
// directions for Hangul); the reference was looked at by a person.
#include <gtest/gtest.h>

#include <vector>

#include "image_compare.h"
#include "vf5_api.h"

namespace {

constexpr std::int32_t kWidth = 320;
constexpr std::int32_t kHeight = 240;

TEST(Vf5Picture, HelloInTwoFontsSizesAndStyles) {
  VF5_Library* lib = vf5_Init(0xC8000, 0x80000, 0);
  ASSERT_NE(lib, nullptr);
  const std::int32_t bandal = vf5_LoadFont(lib, "/usr/share/fonts/truetype/alee/Bandal.ttf");
  const std::int32_t dejavu = vf5_LoadFont(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const std::uint16_t text[] = {'H', 'e', 'l', 'l', 'o', ' ', 0xD55C, 0xAE00, ' ', '0', '1', '2', '3'};
  const std::int32_t n = static_cast<std::int32_t>(sizeof text / sizeof text[0]);
  struct Line {
    std::int32_t px;
    std::uint32_t style;
  } lines[] = {{12, 0}, {20, 0}, {30, 0}, {20, VF5_STYLE_BOLD}, {20, VF5_STYLE_ITALIC}};

  std::vector<std::uint16_t> screen(kWidth * kHeight, 0);
  std::int32_t y = 2;
  for (std::int32_t face : {bandal, dejavu}) {
    for (const Line& l : lines) {
      VF5_Size* size = vf5_OpenSize(lib, face, l.px, l.px, l.style, 0, 0);
      ASSERT_NE(size, nullptr);
      ASSERT_EQ(vf5_CreateCanvas(lib, kWidth, kHeight, 3, screen.data()), 0);
      vf5_SetColor(lib, 0xFFFFFFFF);
      EXPECT_EQ(vf5_DrawString(lib, size, 4, y, text, n), n);
      vf5_FreeCanvas(lib->canvas);
      y += vf5_GetAscent(size, l.px) + vf5_GetDescent(size, l.px);
    }
  }
  EXPECT_LE(y, kHeight);
  vf5_Exit(lib);
  vf5_DestroyAllPools();

  swftest::Image img = swftest::imageFrom565({screen.data(), kWidth, kHeight, 0, nullptr, 0});
  swftest::CompareResult r = swftest::compareWithReference(img, "tests/fontengine/ref/hello_text.png");
  EXPECT_TRUE(r.same) << r.message;
}

}  // namespace
