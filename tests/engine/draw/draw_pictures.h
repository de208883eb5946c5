// Shared pieces of the picture tests of the drawing pass: plays a writer-made movie through the
// headless runner and reads back its last frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image_compare.h"
#include "swf_writer.h"
#include "test_paths.h"

namespace drawtest {

using namespace swftest;

constexpr int32_t kTwips = 20;

// Plays the movie for `frames` frames at width x height and returns its last picture.
inline bool renderMovie(const Movie& movie, int frames, int width, int height, Image& out)
{
    TempDir dir;
    const std::string swf = dir.file("m.swf");
    const std::string png = dir.file("m.png");
    if (!writeFile(swf, buildMovie(movie))) {
        return false;
    }
    const std::string command = std::string(SWFRUN_PATH) + " --quiet --size " + std::to_string(width) + "x" +
                                std::to_string(height) + " --frames " + std::to_string(frames) + " --png " + png +
                                " " + swf + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    return readPng(png, out);
}

// A white stage of width x height pixels.
inline Movie whiteStage(int width, int height)
{
    Movie m;
    m.frame = pixelRect(0, 0, width, height);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    return m;
}

inline void expectPicture(const Movie& movie, int frames, int width, int height, const std::string& name)
{
    Image img;
    ASSERT_TRUE(renderMovie(movie, frames, width, height, img));
    const CompareResult r = compareWithReference(img, sourcePath("tests/engine/draw/ref/" + name + ".png"));
    EXPECT_TRUE(r.same) << r.message;
}

// tolerance: per channel, e.g. for gradients whose dither phase runs on from frame to frame.
inline void expectSamePictures(const Movie& a, int framesA, const Movie& b, int framesB, int width, int height,
                               const std::string& what, int tolerance = 0)
{
    Image ia;
    Image ib;
    ASSERT_TRUE(renderMovie(a, framesA, width, height, ia)) << what;
    ASSERT_TRUE(renderMovie(b, framesB, width, height, ib)) << what;
    const CompareResult r = compareImages(ia, ib, tolerance);
    EXPECT_TRUE(r.same) << what << ": " << r.message;
}

}  // namespace drawtest
