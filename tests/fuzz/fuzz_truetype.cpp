// Fuzz target: a TrueType font opened by the font engine, then every glyph drawn at two sizes:
// each glyph by index (outline loaded and hinted), and every glyph the character map reaches,
// drawn as text on a canvas. Glyph counts are capped so that one input stays fast.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "fuzz_target.h"
#include "tt_font.h"
#include "tt_glyph.h"
#include "vf5_api.h"
#include "vf5_hinter.h"
#include "vf5_outline.h"
#include "vf5_pool.h"

namespace {

constexpr std::int32_t kLibraryBytes = 0xC8000;
constexpr std::int32_t kCacheBytes = 0x40000;
constexpr std::uint32_t kMaxGlyphs = 256;
constexpr std::int32_t kSizes[] = {11, 37};
constexpr std::int32_t kCanvasWidth = 96;
constexpr std::int32_t kCanvasHeight = 48;
constexpr std::int32_t kCanvasFormat = 3;
constexpr std::uint32_t kLastCode = 0xFFFF;
constexpr std::size_t kLine = 16;

void drawByIndex(tt_font* face, std::int32_t px)
{
    if (face->slot == nullptr || face->slot->size == nullptr) {
        return;
    }
    face->slot->size->width = face->slot->size->height = px;
    std::uint32_t glyphs = face->maxp != nullptr ? face->maxp->numGlyphs : 0;
    for (std::uint32_t g = 0; g < glyphs && g < kMaxGlyphs; ++g) {
        VF5_Outline* o = tt_font_LoadGlyph(face, face->stream, g);
        if (o == nullptr) {
            continue;
        }
        vf5_SlotSetOutline(face->slot, o);
        vf5_Autohint(face, face->slot, 0);
        face->slot->outline = nullptr;
        vf5_OutlineFree(o);
    }
}

void drawMapped(VF5_Library* lib, VF5_Size* size)
{
    std::vector<std::uint16_t> line;
    std::vector<std::uint8_t> seen(kMaxGlyphs, 0);
    std::uint32_t drawn = 0;
    for (std::uint32_t code = 1; code <= kLastCode && drawn < kMaxGlyphs; ++code) {
        std::uint32_t g = vf5_GetGlyphIndex(size, static_cast<std::uint16_t>(code));
        if (g == 0 || (g < kMaxGlyphs && seen[g] != 0)) {
            continue;
        }
        if (g < kMaxGlyphs) {
            seen[g] = 1;
        }
        ++drawn;
        line.push_back(static_cast<std::uint16_t>(code));
        if (line.size() == kLine) {
            vf5_DrawString(lib, size, 0, kCanvasHeight / 2, line.data(), static_cast<std::int32_t>(line.size()));
            vf5_GetStringWidth(lib, size, line.data(), static_cast<std::int32_t>(line.size()));
            line.clear();
        }
    }
    if (!line.empty()) {
        vf5_DrawString(lib, size, 0, kCanvasHeight / 2, line.data(), static_cast<std::int32_t>(line.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = std::string(fuzz_scratchFolder()) + "/font.ttf";
    if (!fuzz_writeFile(path.c_str(), data, size)) {
        return 0;
    }
    VF5_Library* lib = vf5_Init(kLibraryBytes, kCacheBytes, 0);
    if (lib == nullptr) {
        return 0;
    }
    std::vector<std::uint16_t> pixels(kCanvasWidth * kCanvasHeight);
    vf5_CreateCanvas(lib, kCanvasWidth, kCanvasHeight, kCanvasFormat, pixels.data());
    std::int32_t id = vf5_LoadFont(lib, path.c_str());
    if (id >= 0) {
        for (std::int32_t px : kSizes) {
            VF5_Size* s = vf5_OpenSize(lib, id, px, px, 0, 0, 0);
            if (s == nullptr) {
                continue;
            }
            vf5_GetAscent(s, px);
            vf5_GetLineHeight(s, px);
            drawMapped(lib, s);
            if (lib->faceCount > 0) {
                drawByIndex(lib->faces[lib->faceCount - 1], px);
            }
        }
    }
    if (lib->canvas != nullptr) {
        vf5_FreeCanvas(lib->canvas);
    }
    vf5_Exit(lib);
    vf5_DestroyAllPools();
    return 0;
}
