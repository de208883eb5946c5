// The font engine's library record: one per vf5_Init. It owns the work pool,
// the face and size lists, the hinter, the glyph cache and the current canvas.
#pragma once

#include <cstdint>

#include "vf5_fixed.h"
#include "vf5_pool.h"

struct VF5_Size;
struct tt_font;
struct VF5_Canvas;
struct VF5_GlyphCache;
struct VF5_Hinter;
struct VF5_HandlerTable;

inline constexpr std::int32_t kVf5SizeGrowth = 16;
inline constexpr std::int32_t kVf5FaceGrowth = 8;

struct VF5_Library {
  VF5_Size** sizes;
  std::int32_t sizeCount;
  std::int32_t sizeCapacity;
  std::int32_t sizeGrowth;
  tt_font** faces;
  std::int32_t faceCount;
  std::int32_t faceCapacity;
  std::int32_t faceGrowth;
  VF5_Canvas* canvas;
  std::uint32_t boxEnabled;
  std::uint32_t textColor;
  std::uint32_t boxColor;
  std::uint32_t effectColor;
  VF5_GlyphCache* glyphCache;
  VF5_Matrix rotation;
  std::int32_t rotationAngle;
  std::uint32_t unhinted;
  VF5_Hinter* hinter;
  std::uint32_t strikeStyle;
  VF5_Pool* workPool;
  // Beyond the documented fields: the cache pool (destroyed with the cache),
  // the handler-table slot, and the counters that give faces and size
  // instances ids that are never reused.
  VF5_Pool* cachePool;
  VF5_HandlerTable* handlerTable;
  std::int32_t nextFaceId;
  std::uint32_t nextSizeId;
};
