// The font engine's seams to the auto-hinter and the outline stroker. The
// library and the layout loop call them through this table; a null entry
// means the part is not there (glyphs are then scaled and drawn unhinted, and
// stroke styles draw the plain glyph).
#pragma once

#include <cstdint>

#include "tt_font.h"
#include "vf5_outline.h"
#include "vf5_pool.h"
#include "vf5_slot.h"

struct VF5_Hinter;

inline constexpr int kVf5HintedMetricWords = 8;
inline constexpr int kVf5HintedAdvanceWord = 4;  // horizontal advance (26.6)

struct VF5_EngineHooks {
  VF5_Hinter* (*hinterCreate)(VF5_Pool* pool);
  void (*hinterDestroy)(VF5_Hinter* hinter);
  std::int32_t (*autohint)(tt_font* face, VF5_GlyphSlot* slot, std::uint32_t unused);
  std::int32_t (*getHintedMetrics)(tt_font* face, std::int32_t out[kVf5HintedMetricWords]);
  std::int32_t (*strokeOutline)(VF5_Outline* outline, std::int32_t width);
  std::int32_t (*strokeOutlineOuter)(VF5_Outline* outline, std::int32_t width);
};

extern VF5_EngineHooks vf5_engine_hooks;
