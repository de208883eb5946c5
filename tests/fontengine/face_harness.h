// Opens faces on a library record of its own for the reader tests, and checks
// at the end that closing every face returned all of its pool memory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "log_folder.h"
#include "tt_font.h"
#include "vf5_library.h"
#include "vf5_pool.h"

inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kBandal = "/usr/share/fonts/truetype/alee/Bandal.ttf";
inline constexpr const char* kGuseul = "/usr/share/fonts/truetype/alee/Guseul.ttf";
inline constexpr const char* kNanumGothic = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
inline constexpr const char* kTerminus = "/usr/share/fonts/opentype/terminus/terminus-normal.otb";

struct FaceHarness {
  static constexpr std::uint32_t kPoolBytes = 8u << 20;
  VF5_Library lib{};
  explicit FaceHarness(std::uint32_t poolBytes = kPoolBytes) {
    lib.workPool = vf5_PoolCreate(poolBytes, 1);
    lib.faceGrowth = kVf5FaceGrowth;
  }
  tt_font* Open(const std::string& path) { return tt_font_Open(&lib, path.c_str()); }
  ~FaceHarness() {
    while (lib.faceCount > 0) tt_font_Close(&lib, lib.faces[lib.faceCount - 1]);
    vf5_Free(lib.workPool, lib.faces);
    EXPECT_EQ(lib.workPool->bytesInUse, 0) << "pool memory left after closing every face";
    vf5_PoolDestroyAll();
  }
};
