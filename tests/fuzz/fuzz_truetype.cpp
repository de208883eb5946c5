// Fuzz target: a TrueType font opened by the font engine, then every glyph drawn at two sizes:
// each glyph by index (outline loaded and hinted), and every glyph the character map reaches,
// drawn as text on a canvas. Glyph counts are capped so that one input stays fast.
//
// The font engine ends the process (vf5_FatalPrint, status 773) for a head table whose loca format
// is neither 0 nor 1: that is its documented error result, so such files are not fed to it.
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

// Big-endian fields of the file, 0 past its end.
std::uint32_t be(const uint8_t* data, size_t size, size_t at, size_t bytes)
{
    std::uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) {
        v = v << 8 | (at + i < size ? data[at + i] : 0);
    }
    return v;
}

// True when a head table of the directory holds a loca format other than 0 and 1.
bool endsTheProcess(const uint8_t* data, size_t size)
{
    constexpr size_t kDirectory = 12;
    constexpr size_t kRecord = 16;
    constexpr size_t kLocFormat = 50;
    const std::uint32_t head = (std::uint32_t('h') << 24) | (std::uint32_t('e') << 16) | (std::uint32_t('a') << 8) | 'd';
    std::uint32_t tables = be(data, size, 4, 2);
    for (std::uint32_t i = 0; i < tables; ++i) {
        size_t record = kDirectory + kRecord * i;
        if (record >= size) {
            break;
        }
        if (be(data, size, record, 4) == head) {
            std::int16_t format = static_cast<std::int16_t>(be(data, size, be(data, size, record + 8, 4) + size_t{kLocFormat}, 2));
            if (format != 0 && format != 1) {
                return true;
            }
        }
    }
    return false;
}

// Opens the font and draws every glyph at both sizes.
void drawFont(VF5_Library* lib, const char* path)
{
    std::int32_t id = vf5_LoadFont(lib, path);
    if (id < 0) {
        return;
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = std::string(fuzz_scratchFolder()) + "/font.ttf";
    if (endsTheProcess(data, size) || !fuzz_writeFile(path.c_str(), data, size)) {
        return 0;
    }
    VF5_Library* lib = vf5_Init(kLibraryBytes, kCacheBytes, 0);
    if (lib == nullptr) {
        return 0;
    }
    std::vector<std::uint16_t> pixels(kCanvasWidth * kCanvasHeight);
    vf5_CreateCanvas(lib, kCanvasWidth, kCanvasHeight, kCanvasFormat, pixels.data());
    drawFont(lib, path.c_str());
    if (lib->canvas != nullptr) {
        vf5_FreeCanvas(lib->canvas);
    }
    vf5_Exit(lib);
    vf5_DestroyAllPools();
    return 0;
}
