// Faces and size instances: faces shared by path, size instances shared when
// all their parameters are equal, both kept in the library's growable lists.
#pragma once

#include <cstdint>

#include "tt_font.h"
#include "vf5_fixed.h"
#include "vf5_library.h"

inline constexpr std::uint32_t VF5_STYLE_BOLD = 0x01;
inline constexpr std::uint32_t VF5_STYLE_ITALIC = 0x02;
inline constexpr std::uint32_t VF5_STYLE_STROKE = 0x04;
inline constexpr std::uint32_t VF5_STYLE_BLUR3 = 0x08;
inline constexpr std::uint32_t VF5_STYLE_STROKE2 = 0x10;
inline constexpr std::uint32_t VF5_STYLE_BLUR5 = 0x40;
inline constexpr std::uint32_t kVf5StyleEffects = VF5_STYLE_STROKE | VF5_STYLE_BLUR3 | VF5_STYLE_STROKE2 | VF5_STYLE_BLUR5;

struct VF5_Size {
  tt_font* face;
  std::int32_t pixelWidth;
  std::int32_t pixelHeight;
  std::uint32_t style;
  std::int32_t angle;
  std::int32_t effectParam;
  VF5_Matrix scale;
  VF5_Matrix rotation;
  std::int32_t lineHeight;
  VF5_Pool* pool;
  std::uint32_t cacheId;  // never reused: the size part of glyph cache keys
};

// `face` in the size operations is the id vf5_LoadFont returned (equal to the
// face's list position while no face has left the list).
std::int32_t vf5_OpenFont(VF5_Library* lib, const char* path, std::uint32_t userData1, std::uint32_t userData2);
void vf5_SetEmbeddedBitmaps(VF5_Library* lib, std::int32_t faceId, std::uint32_t on);
VF5_Size* vf5_OpenSize(VF5_Library* lib, std::int32_t face, std::int32_t pixelWidth, std::int32_t pixelHeight,
                       std::uint32_t style, std::int32_t angle, std::int32_t effectParam);
VF5_Size* vf5_CreateSize(VF5_Library* lib, std::int32_t face, std::int32_t pixelWidth, std::int32_t pixelHeight,
                         std::uint32_t style, std::int32_t angle, std::int32_t effectParam);
std::int32_t vf5_NewSize(VF5_Library* lib, std::int32_t face, std::int32_t pixelWidth, std::int32_t pixelHeight,
                         std::uint32_t style, std::int32_t angle, std::int32_t effectParam);
VF5_Size* vf5_FindSize(VF5_Library* lib, std::int32_t face, std::int32_t pixelWidth, std::int32_t pixelHeight,
                       std::uint32_t style, std::int32_t angle, std::int32_t effectParam);
std::int32_t vf5_SizeIndex(VF5_Library* lib, const VF5_Size* size);
std::int32_t vf5_GetSizeIndex(VF5_Library* lib, const VF5_Size* size);
VF5_Size* vf5_GetSize(VF5_Library* lib, std::int32_t index);
void vf5_RemoveSize(VF5_Library* lib, std::int32_t index);
void vf5_ReleaseSize(VF5_Library* lib, VF5_Size* size);
void vf5_ReleaseFaceSizes(VF5_Library* lib, std::int32_t faceId);
tt_font** vf5_GetFaceList(VF5_Library* lib);
void vf5_GetFaceNames(VF5_Library* lib, std::int32_t face, char* familyOut, char* styleOut);
std::int32_t vf5_FindFaceIndex(VF5_Library* lib, const char* family, const char* style, std::uint32_t userData1,
                               std::uint32_t userData2);
VF5_Size* vf5_FindFace(VF5_Library* lib, const char* family, const char* style, std::uint32_t userData1,
                       std::uint32_t userData2);
VF5_Size* vf5_OpenFaceRecord(VF5_Library* lib, const char* path);
void vf5_CloseFaceRecord(VF5_Library* lib, VF5_Size* record);
