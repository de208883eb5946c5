// Every glyph of DejaVu Sans and Bandal hinted and stroked at 8 to 38 pixels
// (run by hand under the sanitizer flavour; the unit run takes a sample).
#include <gtest/gtest.h>

#include "hint_sweep.h"

namespace {

TEST(Vf5HintSweep, EveryGlyphOfDejaVuAndBandalAtEverySize) {
  for (const char* path : {kDejaVuSans, kBandal}) {
    for (std::int32_t px = 8; px <= 38; ++px) SweepFace(path, 1, {px});
  }
}

}  // namespace
