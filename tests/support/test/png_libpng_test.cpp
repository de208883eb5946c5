// The PNG writer's files read by an independent reader: SDL_image, which decodes through libpng.
#include "image_compare.h"
#include "test_paths.h"

#include <cstring>

#include <gtest/gtest.h>

#ifdef SWF_HAVE_SDL_IMAGE
#include <SDL.h>
#include <SDL_image.h>
#endif

using namespace swftest;

TEST(PngIndependentReader, SdlImageReadsWhatTheWriterWrote) {
#ifndef SWF_HAVE_SDL_IMAGE
    // Without SDL_image the test is skipped rather than failed.
    GTEST_SKIP() << "SDL_image not available";
#else
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        const char* name;
        PngRaw png;
    };
    std::vector<Case> cases;
    for (uint8_t interlace : {0, 1}) {
        PngRaw rgb;
        // Each interlace setting gets an RGB case and a palette case, so both Adam7 and plain
        // layouts reach libpng.
        rgb.width = 13;
        rgb.height = 10;
        rgb.colorType = 2;
        rgb.interlace = interlace;
        for (uint32_t y = 0; y < rgb.height; ++y)
            for (uint32_t x = 0; x < rgb.width; ++x)
                rgb.pixels.insert(rgb.pixels.end(),
                                  {static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 25),
                                   static_cast<uint8_t>(x * y)});
        cases.push_back({interlace ? "rgb adam7" : "rgb", rgb});

        PngRaw pal;
        pal.width = 11;
        pal.height = 7;
        pal.colorType = 3;
        pal.bitDepth = 2;
        pal.interlace = interlace;
        pal.palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        // At two bits per pixel, 11 pixels need 3 bytes per row. The buffer is zeroed because the
        // pixels are ORed in.
        pal.pixels.assign(pal.rowBytes() * pal.height, 0);
        for (uint32_t y = 0; y < pal.height; ++y)
            for (uint32_t x = 0; x < pal.width; ++x)
                pal.pixels[y * pal.rowBytes() + x / 4] |=
                    static_cast<uint8_t>(((x + 2 * y) % 4) << (6 - 2 * (x % 4)));
        cases.push_back({interlace ? "palette adam7" : "palette", pal});
    }
    for (Case& c : cases) {
        Image mine;
        std::string error;
        Bytes file = encodePngRaw(c.png);
        // The writer's own reader must accept the file first, and its picture is what libpng's
        // result is compared against.
        ASSERT_TRUE(decodePng(file, mine, &error)) << c.name << ": " << error;
        // Each case overwrites the same file.
        std::string path = dir.file("x.png");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);

        SDL_Surface* loaded = IMG_Load(path.c_str());
        ASSERT_TRUE(loaded) << c.name << ": " << IMG_GetError();
        // Blitting converts whatever format IMG_Load returned into one 32-bit layout, with red in
        // the low byte of the word.
        SDL_Surface* rgba =
            SDL_CreateRGBSurface(SDL_SWSURFACE, loaded->w, loaded->h, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
        ASSERT_TRUE(rgba);
        SDL_BlitSurface(loaded, nullptr, rgba, nullptr);
        Image theirs(static_cast<uint32_t>(rgba->w), static_cast<uint32_t>(rgba->h));
        for (int y = 0; y < rgba->h; ++y)
            for (int x = 0; x < rgba->w; ++x) {
                // Rows are addressed by pitch because a surface row can be longer than w*4 bytes.
                const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
                // The masks given above place R, G, B in the native 32-bit word.
                uint32_t v;
                // Reading the whole native word with memcpy lets the channel shifts follow the
                // masks on either byte order. Only R, G and B are copied into the compared
                // picture.
                std::memcpy(&v, p, sizeof v);
                theirs.set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint8_t>(v),
                           static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16));
            }
        SDL_FreeSurface(rgba);
        SDL_FreeSurface(loaded);
        CompareResult r = compareImages(theirs, mine);
        EXPECT_TRUE(r.same) << c.name << ": " << r.message;
    }
#endif
}
