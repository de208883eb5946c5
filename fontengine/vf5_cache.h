// Glyph cache: rendered glyph bitmaps kept in the cache pool, oldest evicted
// first when room runs short; and the small handler table the library keeps a
// slot for.
//
// Keys are 64-bit: (size id << 32) | code, code = glyph * 360 + angle term.
// Each size instance has an id that is never reused, so a key keeps (size
// instance, glyph, library rotation) apart for any glyph count (a 32-bit
// (position << 16) + code key collides from glyph 182 on, and after a size is
// removed its position names another size).
#pragma once

#include <cstdint>

#include "vf5_pool.h"
#include "vf5_slot.h"

using VF5_CacheKeyType = std::uint64_t;
inline constexpr VF5_CacheKeyType kVf5CacheNoKey = ~VF5_CacheKeyType{0};
inline constexpr int kVf5CacheInsertAttempts = 30;

struct VF5_CacheNode {
  VF5_CacheKeyType key;
  VF5_Bitmap* bitmap;
  VF5_CacheNode* prev;  // next older
  VF5_CacheNode* next;  // next newer
};

struct VF5_GlyphCache {
  std::uint32_t byteBudget;
  std::int32_t count;
  VF5_Pool* pool;
  VF5_CacheNode* oldest;
  VF5_CacheNode* newest;
};

VF5_GlyphCache* vf5_CacheCreate(VF5_Pool* pool, std::uint32_t byteBudget, std::uint32_t unused);
VF5_Bitmap* vf5_CacheFind(VF5_GlyphCache* cache, VF5_CacheKeyType key);
VF5_CacheKeyType vf5_CacheInsert(VF5_GlyphCache* cache, VF5_CacheKeyType key, const VF5_Bitmap* source);
void vf5_CacheDestroy(VF5_GlyphCache* cache);
VF5_CacheKeyType vf5_CacheKey(std::uint32_t sizeId, std::uint32_t code);

using VF5_Handler = std::int32_t (*)(void* a, void* b, void* c, void* context);

struct VF5_HandlerEntry {
  std::uint32_t id;  // 16-bit identifier in the low half
  VF5_Handler handler;
  void* context;
};

struct VF5_HandlerTable {
  std::int32_t capacity;
  std::int32_t count;
  VF5_HandlerEntry* entries;
};

inline constexpr std::int32_t kVf5HandlerTableStart = 16;

VF5_HandlerTable* vf5_HandlerTableCreate(VF5_Pool* pool);
VF5_HandlerEntry* vf5_HandlerTableAdd(VF5_Pool* pool, VF5_HandlerTable* table, std::uint16_t id, VF5_Handler handler,
                                      void* context);
std::int32_t vf5_HandlerTableDispatch(VF5_HandlerTable* table, void* a, std::uint16_t id, void* b, void* c);
void vf5_HandlerTableFree(VF5_Pool* pool, VF5_HandlerTable* table);
