// Faces and size instances (see vf5_size.h).
#include "vf5_size.h"

#include <cstring>

#include "vf5_api.h"

namespace {

// These are the style bits of the OS/2 table's fsSelection and the head table's macStyle;
// kStyleFlagBold and kStyleFlagItalic are this engine's own styleFlags bits.
constexpr std::uint16_t kFsSelectionItalic = 0x0001;
constexpr std::uint16_t kFsSelectionBold = 0x0020;
constexpr std::uint16_t kMacStyleBold = 0x0001;
constexpr std::uint16_t kMacStyleItalic = 0x0002;
constexpr std::uint32_t kStyleFlagBold = 2;
constexpr std::uint32_t kStyleFlagItalic = 1;
constexpr std::uint32_t kFullTurn = 360;

tt_font* FaceById(VF5_Library* lib, std::int32_t id) {
  // Faces are found by faceId, not by position in lib->faces, and a negative id finds nothing.
  if (lib == nullptr || id < 0) return nullptr;
  for (std::int32_t i = 0; i < lib->faceCount; ++i) {
    if (lib->faces[i] != nullptr && lib->faces[i]->faceId == id) return lib->faces[i];
  }
  return nullptr;
}

std::int32_t NewSizeOn(VF5_Library* lib, tt_font* face, std::int32_t pw, std::int32_t ph, std::uint32_t style,
                       std::int32_t angle, std::int32_t effectParam) {
  if (lib == nullptr || face == nullptr) return -1;
  // Angles outside 0..359, including negative ones through the unsigned compare, become 0.
  if (static_cast<std::uint32_t>(angle) >= kFullTurn) angle = 0;
  // The effect parameter only counts for stroked styles, so sizes that differ only in it share one
  // entry.
  if (!(style & (VF5_STYLE_STROKE | VF5_STYLE_STROKE2))) effectParam = 0;
  // An existing size with the same normalized parameters is returned by index, with no new record
  // and no extra face reference.
  for (std::int32_t i = 0; i < lib->sizeCount; ++i) {
    VF5_Size* s = lib->sizes[i];
    if (s != nullptr && s->face == face && s->pixelWidth == pw && s->pixelHeight == ph && s->style == style &&
        s->angle == angle && s->effectParam == effectParam) {
      return i;
    }
  }
  VF5_Pool* pool = lib->workPool;
  // The pointer table grows by lib->sizeGrowth, or by kVf5SizeGrowth when that is not positive. If
  // allocation fails, the old table stays and -1 is returned.
  if (lib->sizeCount >= lib->sizeCapacity) {
    std::int32_t growth = lib->sizeGrowth > 0 ? lib->sizeGrowth : kVf5SizeGrowth;
    std::int32_t capacity = lib->sizeCapacity + growth;
    auto** grown = static_cast<VF5_Size**>(vf5_Alloc(pool, capacity * static_cast<std::int32_t>(sizeof(VF5_Size*))));
    if (grown == nullptr) return -1;
    for (std::int32_t i = 0; i < lib->sizeCount; ++i) grown[i] = lib->sizes[i];
    vf5_Free(pool, lib->sizes);
    lib->sizes = grown;
    lib->sizeCapacity = capacity;
  }
  auto* s = static_cast<VF5_Size*>(vf5_Alloc(pool, sizeof(VF5_Size)));
  if (s == nullptr) return -1;
  s->face = face;
  s->pixelWidth = pw;
  s->pixelHeight = ph;
  s->style = style;
  s->angle = angle;
  s->effectParam = effectParam;
  s->pool = pool;
  s->cacheId = lib->nextSizeId++;
  s->lineHeight = vf5_GetLineHeight(s, ph) + 1;
  std::int32_t upem = face->head->unitsPerEm;
  // The scale maps font units to 26.6 pixels in 16.16 fixed point. For example, pw 16 and upem
  // 2048 give 0x400000 * 16 / 2048 = 32768 (one half), so 2048 units become 1024, which is 16
  // pixels.
  s->scale = {vf5_MulDiv(0x400000, pw, upem), 0, 0, vf5_MulDiv(0x400000, ph, upem), 0, 0};
  // The angle in degrees is turned into 16.16 fixed point and negated.
  vf5_RotationMatrix(&s->rotation, -angle * 65536);
  // Only a newly created size adds a face reference.
  face->sizeRefs += 1;
  lib->sizes[lib->sizeCount] = s;
  lib->sizeCount += 1;
  return lib->sizeCount - 1;
}

void CopyName(char* out, const char* name) {
  // out must have room for the whole name, because nothing here limits the copy.
  if (name == nullptr) {
    out[0] = '\0';  // a face without that name gives an empty string
    return;
  }
  std::strcpy(out, name);
}

}  // namespace

std::int32_t vf5_OpenFont(VF5_Library* lib, const char* path, std::uint32_t u1, std::uint32_t u2) {
  if (lib == nullptr || path == nullptr) return -1;
  tt_font* face = tt_font_Open(lib, path);
  if (face == nullptr) return -1;
  face->userData1 = u1;
  face->userData2 = u2;
  bool bold, italic;
  // fsSelection is used when the OS/2 table is present and valid, and head's macStyle otherwise.
  // Flags are only ever set here, never cleared.
  if (face->os2 != nullptr && face->os2->version != kTtOs2Missing) {
    bold = face->os2->fsSelection & kFsSelectionBold;
    italic = face->os2->fsSelection & kFsSelectionItalic;
  } else {
    bold = face->head->macStyle & kMacStyleBold;
    italic = face->head->macStyle & kMacStyleItalic;
  }
  if (bold) face->styleFlags |= kStyleFlagBold;
  if (italic) face->styleFlags |= kStyleFlagItalic;
  // The return value is the face id, which the other calls take in place of an index.
  return face->faceId;
}

void vf5_SetEmbeddedBitmaps(VF5_Library* lib, std::int32_t faceId, std::uint32_t on) {
  tt_font* face = FaceById(lib, faceId);
  if (face == nullptr) return;
  // Embedded bitmaps stay off for a face without strikes, whatever value on has.
  face->useStrikes = face->strikes != nullptr ? on : 0;
}

VF5_Size* vf5_OpenSize(VF5_Library* lib, std::int32_t face, std::int32_t pw, std::int32_t ph, std::uint32_t style,
                       std::int32_t angle, std::int32_t effectParam) {
  return vf5_CreateSize(lib, face, pw, ph, style, angle, effectParam);
}

VF5_Size* vf5_CreateSize(VF5_Library* lib, std::int32_t face, std::int32_t pw, std::int32_t ph, std::uint32_t style,
                         std::int32_t angle, std::int32_t effectParam) {
  if (lib == nullptr) return nullptr;
  // The index from vf5_NewSize becomes a pointer, and -1 becomes null.
  std::int32_t i = vf5_NewSize(lib, face, pw, ph, style, angle, effectParam);
  return i < 0 ? nullptr : lib->sizes[i];
}

std::int32_t vf5_NewSize(VF5_Library* lib, std::int32_t face, std::int32_t pw, std::int32_t ph, std::uint32_t style,
                         std::int32_t angle, std::int32_t effectParam) {
  return NewSizeOn(lib, FaceById(lib, face), pw, ph, style, angle, effectParam);
}

VF5_Size* vf5_FindSize(VF5_Library* lib, std::int32_t face, std::int32_t pw, std::int32_t ph, std::uint32_t style,
                       std::int32_t angle, std::int32_t effectParam) {
  tt_font* f = FaceById(lib, face);
  if (f == nullptr) return nullptr;
  // Parameters are compared exactly as given, without the angle and effect normalization of
  // vf5_NewSize. For example, angle 360 never matches the size created for it, which is stored
  // with angle 0.
  for (std::int32_t i = 0; i < lib->sizeCount; ++i) {
    VF5_Size* s = lib->sizes[i];
    if (s != nullptr && s->face == f && s->pixelWidth == pw && s->pixelHeight == ph && s->style == style &&
        s->angle == angle && s->effectParam == effectParam) {
      return s;
    }
  }
  return nullptr;
}

std::int32_t vf5_SizeIndex(VF5_Library* lib, const VF5_Size* size) {
  // Sizes are matched by pointer identity, and lib must not be null here.
  for (std::int32_t i = 0; i < lib->sizeCount; ++i) {
    if (lib->sizes[i] == size) return i;
  }
  return -1;
}

std::int32_t vf5_GetSizeIndex(VF5_Library* lib, const VF5_Size* size) {
  if (lib == nullptr || size == nullptr) return -1;
  return vf5_SizeIndex(lib, size);
}

VF5_Size* vf5_GetSize(VF5_Library* lib, std::int32_t index) {
  if (lib == nullptr || index < 0 || index >= lib->sizeCount) return nullptr;
  return lib->sizes[index];
}

void vf5_RemoveSize(VF5_Library* lib, std::int32_t index) {
  if (lib == nullptr || index < 0 || index >= lib->sizeCount || lib->sizes[index] == nullptr) return;
  VF5_Size* s = lib->sizes[index];
  // Each size removal closes its face once.
  if (s->face != nullptr) tt_font_Close(lib, s->face);
  s->face = nullptr;
  vf5_Free(lib->workPool, s);
  // Later entries move down one slot, so any index held for them becomes one too high; the vacated
  // last slot is then cleared.
  for (std::int32_t i = index; i + 1 < lib->sizeCount; ++i) lib->sizes[i] = lib->sizes[i + 1];
  lib->sizeCount -= 1;
  lib->sizes[lib->sizeCount] = nullptr;
}

void vf5_ReleaseSize(VF5_Library* lib, VF5_Size* size) {
  if (lib == nullptr || size == nullptr) return;
  std::int32_t i = vf5_SizeIndex(lib, size);
  if (i >= 0) vf5_RemoveSize(lib, i);
}

void vf5_ReleaseFaceSizes(VF5_Library* lib, std::int32_t faceId) {
  if (lib == nullptr || faceId < 0) return;
  // Walking backward means a removal never shifts an entry that has not been visited yet.
  for (std::int32_t i = lib->sizeCount - 1; i >= 0; --i) {
    if (lib->sizes[i] != nullptr && lib->sizes[i]->face != nullptr && lib->sizes[i]->face->faceId == faceId) {
      vf5_RemoveSize(lib, i);
    }
  }
}

tt_font** vf5_GetFaceList(VF5_Library* lib) { return lib == nullptr ? nullptr : lib->faces; }

void vf5_GetFaceNames(VF5_Library* lib, std::int32_t face, char* familyOut, char* styleOut) {
  // Here face is a position in lib->faces, not a face id.
  if (lib == nullptr || familyOut == nullptr || styleOut == nullptr || face < 0 || face >= lib->faceCount) return;
  tt_font* f = lib->faces[face];
  if (f == nullptr) return;
  CopyName(familyOut, f->familyName);
  CopyName(styleOut, f->styleName);
}

std::int32_t vf5_FindFaceIndex(VF5_Library* lib, const char* family, const char* style, std::uint32_t u1,
                               std::uint32_t u2) {
  if (lib == nullptr || family == nullptr || style == nullptr) return -1;
  for (std::int32_t i = 0; i < lib->faceCount; ++i) {
    tt_font* f = lib->faces[i];
    // A face that lacks a name matches no request for one.
    if (f == nullptr || f->familyName == nullptr || f->styleName == nullptr) continue;
    if (std::strcmp(f->familyName, family) == 0 && std::strcmp(f->styleName, style) == 0 && f->userData1 == u1 &&
        f->userData2 == u2) {
      return i;
    }
  }
  return -1;
}

VF5_Size* vf5_FindFace(VF5_Library* lib, const char* family, const char* style, std::uint32_t u1, std::uint32_t u2) {
  std::int32_t i = vf5_FindFaceIndex(lib, family, style, u1, u2);
  if (i < 0) return nullptr;
  // The matching face gets a 1 by 1 pixel size with no style or rotation, reused if one already
  // exists.
  std::int32_t s = NewSizeOn(lib, lib->faces[i], 1, 1, 0, 0, 0);
  return s < 0 ? nullptr : lib->sizes[s];
}

VF5_Size* vf5_OpenFaceRecord(VF5_Library* lib, const char* path) {
  if (lib == nullptr) return nullptr;
  // Only the face field is set. If opening the font fails, that field is null but the record is
  // still returned.
  auto* r = static_cast<VF5_Size*>(vf5_Alloc(lib->workPool, sizeof(VF5_Size)));
  if (r == nullptr) return nullptr;
  r->face = tt_font_Open(lib, path);
  return r;
}

void vf5_CloseFaceRecord(VF5_Library* lib, VF5_Size* record) {
  if (lib == nullptr || record == nullptr) return;
  // The face is closed before the record that holds it is freed.
  tt_font_Close(lib, record->face);
  vf5_Free(lib->workPool, record);
}
