// Glyph cache and handler table (see vf5_cache.h).
#include "vf5_cache.h"

#include <cstring>

namespace {

// The copy keeps only the low 32 bits of the key, the code half from vf5_CacheKey. Pixels are
// copied only when both buffers exist and the pitches match; otherwise the copy keeps whatever
// vf5_BitmapNew gave it.
VF5_Bitmap* CopyInto(VF5_Pool* pool, const VF5_Bitmap* src, VF5_CacheKeyType key) {
  VF5_Bitmap* copy = vf5_BitmapNew(pool, src->left, src->top, src->width, src->rows, src->mode);
  if (copy == nullptr) return nullptr;
  copy->advance = src->advance;
  copy->cacheKey = static_cast<std::uint32_t>(key);
  if (copy->pixels != nullptr && src->pixels != nullptr && copy->pitch == src->pitch) {
    std::memcpy(copy->pixels, src->pixels, static_cast<std::size_t>(copy->pitch) * static_cast<std::size_t>(copy->rows));
  }
  return copy;
}

// Evicts the oldest entry; false when there was none.
bool EvictOldest(VF5_GlyphCache* c) {
  VF5_CacheNode* n = c->oldest;
  if (n == nullptr || c->count <= 0) return false;
  vf5_BitmapFree(n->bitmap);
  if (c->count == 1) {
    c->oldest = c->newest = nullptr;
  } else {
    // Nodes form a ring in which newest->next is the oldest, so unlinking the oldest also repairs
    // the newest's next pointer.
    n->prev->next = n->next;
    n->next->prev = n->prev;
    c->oldest = n->next;
  }
  n->key = kVf5CacheNoKey;
  n->bitmap = nullptr;
  vf5_Free(c->pool, n);
  c->count -= 1;
  return true;
}

}  // namespace

VF5_GlyphCache* vf5_CacheCreate(VF5_Pool* pool, std::uint32_t byteBudget, std::uint32_t /*unused*/) {
  if (pool == nullptr) return nullptr;
  auto* c = static_cast<VF5_GlyphCache*>(vf5_Alloc(pool, sizeof(VF5_GlyphCache)));
  if (c == nullptr) return nullptr;
  c->byteBudget = byteBudget;
  c->pool = pool;
  return c;
}

// Walks from both ends at once for ceil(count / 2) + 1 steps, so every node is compared before
// null is returned. With 5 nodes it checks 1 and 5, 2 and 4, 3, then 4 and 2 again and stops. The
// returned bitmap still belongs to the cache and goes when it is evicted.
VF5_Bitmap* vf5_CacheFind(VF5_GlyphCache* c, VF5_CacheKeyType key) {
  if (c == nullptr || c->count <= 0 || c->oldest == nullptr) return nullptr;
  std::int32_t half = (c->count + 1) / 2;
  VF5_CacheNode* front = c->oldest;
  VF5_CacheNode* back = c->newest;
  for (std::int32_t i = 1;; ++i) {
    if (front->bitmap != nullptr && front->key == key) return front->bitmap;
    if (back->bitmap != nullptr && back->key == key) return back->bitmap;
    if (i > half) return nullptr;
    front = front->next;
    back = back->prev;
  }
}

// Up to 30 times it tries to copy the bitmap and add a node, evicting the oldest entry after each
// failure. The key comes back even when nothing was stored; only null arguments give
// kVf5CacheNoKey. Keys aren't checked for duplicates, and vf5_CacheFind returns whichever match it
// meets first.
VF5_CacheKeyType vf5_CacheInsert(VF5_GlyphCache* c, VF5_CacheKeyType key, const VF5_Bitmap* source) {
  if (c == nullptr || c->pool == nullptr || source == nullptr) return kVf5CacheNoKey;
  for (int attempt = 0; attempt < kVf5CacheInsertAttempts; ++attempt) {
    VF5_Bitmap* copy = CopyInto(c->pool, source, key);
    VF5_CacheNode* node = nullptr;
    if (copy != nullptr) {
      node = static_cast<VF5_CacheNode*>(vf5_Alloc(c->pool, sizeof(VF5_CacheNode)));
      if (node == nullptr) vf5_BitmapFree(copy);
    }
    if (copy != nullptr && node != nullptr) {
      node->key = key;
      node->bitmap = copy;
      if (c->newest == nullptr) {
        node->prev = node->next = node;
        c->oldest = c->newest = node;
      } else {
        // The new node goes between newest and oldest, so the ring stays closed.
        node->prev = c->newest;
        node->next = c->oldest;
        c->newest->next = node;
        c->oldest->prev = node;
        c->newest = node;
      }
      c->count += 1;
      return key;
    }
    // Gives up once there is nothing left to evict.
    if (!EvictOldest(c) || c->count == 0) return key;
  }
  return key;
}

// The pool itself is destroyed by the caller, as vf5_Exit does.
void vf5_CacheDestroy(VF5_GlyphCache* c) {
  if (c == nullptr) return;
  while (EvictOldest(c)) {
  }
  vf5_Free(c->pool, c);
}

// Size id 3 and code 1234 give 0x00000003000004D2; the code fills the low 32 bits.
VF5_CacheKeyType vf5_CacheKey(std::uint32_t sizeId, std::uint32_t code) {
  return (static_cast<VF5_CacheKeyType>(sizeId) << 32) | code;
}

VF5_HandlerTable* vf5_HandlerTableCreate(VF5_Pool* pool) {
  auto* t = static_cast<VF5_HandlerTable*>(vf5_Alloc(pool, sizeof(VF5_HandlerTable)));
  if (t == nullptr) return nullptr;
  t->entries = static_cast<VF5_HandlerEntry*>(
      vf5_Alloc(pool, kVf5HandlerTableStart * static_cast<std::int32_t>(sizeof(VF5_HandlerEntry))));
  if (t->entries == nullptr) {
    vf5_Free(pool, t);
    return nullptr;
  }
  t->capacity = kVf5HandlerTableStart;
  return t;
}

// When the table is full, capacity doubles (16, 32, 64) and the used entries move to new storage,
// so a pointer returned earlier is stale after growth. Duplicate ids are appended, not merged.
VF5_HandlerEntry* vf5_HandlerTableAdd(VF5_Pool* pool, VF5_HandlerTable* t, std::uint16_t id, VF5_Handler handler,
                                      void* context) {
  if (t == nullptr) return nullptr;
  if (t->count >= t->capacity) {
    std::int32_t capacity = t->capacity * 2;  // doubles; the capacity follows the storage
    auto* grown = static_cast<VF5_HandlerEntry*>(
        vf5_Alloc(pool, capacity * static_cast<std::int32_t>(sizeof(VF5_HandlerEntry))));
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, t->entries, static_cast<std::size_t>(t->count) * sizeof(VF5_HandlerEntry));
    vf5_Free(pool, t->entries);
    t->entries = grown;
    t->capacity = capacity;
  }
  VF5_HandlerEntry* e = &t->entries[t->count];
  e->id = id;
  e->handler = handler;
  e->context = context;
  t->count += 1;
  return e;
}

// Only the first entry with the id and a non-null handler runs. A result of 0 also means no match,
// so a handler returning 0 looks the same.
std::int32_t vf5_HandlerTableDispatch(VF5_HandlerTable* t, void* a, std::uint16_t id, void* b, void* c) {
  if (t == nullptr) return 0;
  for (std::int32_t i = 0; i < t->count; ++i) {
    if ((t->entries[i].id & 0xFFFF) == id && t->entries[i].handler != nullptr) {
      return t->entries[i].handler(a, b, c, t->entries[i].context);
    }
  }
  return 0;
}

void vf5_HandlerTableFree(VF5_Pool* pool, VF5_HandlerTable* t) {
  if (t == nullptr) return;
  vf5_Free(pool, t->entries);
  vf5_Free(pool, t);
}
