// Embedded bitmap strikes (see tt_strike.h).
//
// EBLC 2.0: u32 version, u32 numSizes, numSizes x bitmapSizeTable (48 bytes:
//   u32 indexSubTableArrayOffset, indexTablesSize, numberOfIndexSubTables, colorRef,
//   hori and vert sbitLineMetrics (12 bytes each), u16 startGlyphIndex,
//   endGlyphIndex, u8 ppemX, ppemY, bitDepth, i8 flags).
// indexSubTableArray: {u16 first, u16 last, u32 additionalOffset} per subtable;
// each subtable: u16 indexFormat, u16 imageFormat, u32 imageDataOffset, then
//   1: u32 offsets[last-first+2]   2: u32 imageSize, bigMetrics
//   3: u16 offsets[last-first+2]   4: u32 numGlyphs, {u16 glyph, u16 offset}[numGlyphs]
//   5: u32 imageSize, bigMetrics, u32 numGlyphs, u16 glyphIds[numGlyphs]
// EBDT images: 1/2/8 small metrics (u8 h, w, i8 bx, by, u8 adv), 6/7/9 big
// metrics; 1/6 byte-aligned bits, 2/5/7 bit-aligned, 8/9 components
// (8 has a pad byte; u16 count, {u16 glyph, i8 x, i8 y}).
#include "tt_strike.h"

#include <cstring>

namespace {

// Parses the EBLC (or bloc) strike index into a pool-allocated tt_font_StrikeSet on the face, and
// draws glyph images from EBDT (or bdat) into 1-bit bitmaps. tt_font_LoadStrikes must run first:
// it reads every size table and then every index subtable through ReadSubtable, which stores image
// offsets relative to EBDT. tt_font_GetStrikeGlyph uses FindImage to locate a glyph and LoadImage
// to draw it. LoadImage reads the metrics, sizes the bitmap at depth 0 and recurses into component
// images under a shared budget. All reads come from the in-memory stream buffer with explicit
// bounds checks.
constexpr std::uint32_t kTagEblc = tt_font_Tag('E', 'B', 'L', 'C');
constexpr std::uint32_t kTagBloc = tt_font_Tag('b', 'l', 'o', 'c');
constexpr std::uint32_t kTagEbdt = tt_font_Tag('E', 'B', 'D', 'T');
constexpr std::uint32_t kTagBdat = tt_font_Tag('b', 'd', 'a', 't');
// Only version 2.0 is accepted.
constexpr std::uint32_t kEblcVersion = 0x00020000;
// Caps every count read from the file (sizes, glyph ids) before it is multiplied or allocated.
constexpr std::uint32_t kMaxCount = 65535;
constexpr std::uint32_t kSizeTableBytes = 48;
constexpr std::uint32_t kSubtableArrayEntryBytes = 8;
constexpr std::uint32_t kSubtableHeaderBytes = 8;
constexpr std::uint32_t kSmallMetricsBytes = 5;
constexpr std::uint32_t kBigMetricsBytes = 8;
// ChooseStrike rejects requests above this, since each strike's ppem is stored in one byte.
constexpr std::int32_t kMaxPpem = 255;

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// The EBLC table as a bounded byte range; reads outside fail the load.
struct Table {
  const std::uint8_t* p;
  // 64-bit, so that at + k built from 32-bit file offsets cannot overflow.
  std::uint64_t n;
  bool ok = true;
  bool need(std::uint64_t at, std::uint64_t k) {
    // Sticky: once a check fails, ok stays false and every later read returns 0.
    if (at > n || n - at < k) ok = false;
    return ok;
  }
  std::uint16_t u16(std::uint64_t at) { return need(at, 2) ? Be16(p + at) : 0; }
  std::uint32_t u32(std::uint64_t at) { return need(at, 4) ? Be32(p + at) : 0; }
  std::uint8_t u8(std::uint64_t at) { return need(at, 1) ? p[at] : 0; }
};

// Copies an 8-byte bigMetrics in file order; bytes 2, 3, 5 and 6 are signed bearings, and the rest
// are unsigned sizes and advances.
tt_font_BigMetrics BigMetricsAt(const std::uint8_t* p) {
  return {p[0], p[1], static_cast<std::int8_t>(p[2]), static_cast<std::int8_t>(p[3]), p[4],
          static_cast<std::int8_t>(p[5]), static_cast<std::int8_t>(p[6]), p[7]};
}

// Reads a 12-byte sbitLineMetrics. The last nine signed bytes are written through a pointer that
// starts at caretSlopeNumerator, so those nine fields must follow it contiguously in
// tt_font_LineMetrics.
tt_font_LineMetrics LineMetricsAt(const std::uint8_t* p) {
  tt_font_LineMetrics m;
  m.ascender = static_cast<std::int8_t>(p[0]);
  m.descender = static_cast<std::int8_t>(p[1]);
  m.widthMax = p[2];
  std::int8_t* rest = &m.caretSlopeNumerator;
  for (int i = 0; i < 9; ++i) rest[i] = static_cast<std::int8_t>(p[3 + i]);
  return m;
}

// Releases whatever LoadStrikes built. Strikes with no ranges are skipped, and for each other
// strike only numberOfIndexSubTables entries are visited, so a partly filled set can be passed in.
void FreeSet(VF5_Pool* pool, tt_font_StrikeSet* set) {
  if (set == nullptr) return;
  if (set->strikes != nullptr) {
    for (std::uint32_t s = 0; s < set->strikeCount; ++s) {
      tt_font_Strike& st = set->strikes[s];
      if (st.ranges == nullptr) continue;
      for (std::uint32_t r = 0; r < st.numberOfIndexSubTables; ++r) {
        vf5_Free(pool, st.ranges[r].offsets);
        vf5_Free(pool, st.ranges[r].glyphIds);
      }
      vf5_Free(pool, st.ranges);
    }
    vf5_Free(pool, set->strikes);
  }
  vf5_Free(pool, set->infos);
  vf5_Free(pool, set);
}

// Returns null for a count of 0 or for a total above INT32_MAX, since vf5_Alloc takes an int32
// size; the 64-bit multiply keeps 65535 * 48 exact.
template <typename T>
T* PoolArray(VF5_Pool* pool, std::uint64_t count) {
  std::uint64_t bytes = sizeof(T) * count;
  if (count == 0 || bytes > static_cast<std::uint64_t>(INT32_MAX)) return nullptr;
  return static_cast<T*>(vf5_Alloc(pool, static_cast<std::int32_t>(bytes)));
}

// Reads the subtable at `at`, relative to EBLC, into r; firstGlyphIndex and lastGlyphIndex must
// already be set. Returns false for an unknown format or an out-of-range read. subtableOffset is
// stored as a file position.
bool ReadSubtable(VF5_Pool* pool, Table& t, std::uint64_t at, std::uint32_t tableStart, tt_font_StrikeRange& r) {
  if (!t.need(at, kSubtableHeaderBytes)) return false;
  r.subtableOffset = static_cast<std::uint32_t>(tableStart + at);
  r.indexFormat = t.u16(at);
  r.imageFormat = t.u16(at + 2);
  r.imageDataOffset = t.u32(at + 4);
  std::uint64_t p = at + kSubtableHeaderBytes;
  switch (r.indexFormat) {
    case 1:
    case 3: {
      if (r.lastGlyphIndex < r.firstGlyphIndex) return false;
      // Formats 1 and 3 hold one offset more than there are glyphs, so each image's size is the
      // next offset minus its own: first 10, last 12 gives 4 offsets and 3 glyphs.
      std::uint32_t count = static_cast<std::uint32_t>(r.lastGlyphIndex - r.firstGlyphIndex) + 2;
      std::uint32_t each = r.indexFormat == 1 ? 4 : 2;
      if (!t.need(p, static_cast<std::uint64_t>(count) * each)) return false;
      r.glyphCount = count - 1;
      r.offsets = PoolArray<std::uint32_t>(pool, count);
      if (r.offsets == nullptr) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t v = each == 4 ? t.u32(p + 4ull * i) : t.u16(p + 2ull * i);
        // Stored relative to EBDT by adding the subtable's imageDataOffset.
        r.offsets[i] = v + r.imageDataOffset;
      }
      return true;
    }
    case 2:
      // Format 2 gives one image size and one set of big metrics shared by every glyph in the
      // range.
      if (!t.need(p, 4 + kBigMetricsBytes)) return false;
      r.imageSize = t.u32(p);
      r.metrics = BigMetricsAt(t.p + p + 4);
      return true;
    case 4: {
      std::uint32_t count = t.u32(p);
      p += 4;
      // Bounded by the table and by 65535 before anything is allocated.
      if (!t.ok || count > kMaxCount || !t.need(p, 4ull * count)) return false;
      r.glyphCount = count;
      if (count == 0) return true;
      r.offsets = PoolArray<std::uint32_t>(pool, count);
      r.glyphIds = PoolArray<std::uint16_t>(pool, count);
      if (r.offsets == nullptr || r.glyphIds == nullptr) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        r.glyphIds[i] = t.u16(p + 4ull * i);
        // Format 4 pairs each glyph id with a 16-bit offset; a count of 0 is accepted and
        // allocates nothing.
        r.offsets[i] = t.u16(p + 4ull * i + 2) + r.imageDataOffset;
      }
      return true;
    }
    case 5: {
      // Format 5 is like format 2 but lists its glyph ids explicitly instead of covering the whole
      // range.
      if (!t.need(p, 4 + kBigMetricsBytes + 4)) return false;
      r.imageSize = t.u32(p);
      r.metrics = BigMetricsAt(t.p + p + 4);
      std::uint32_t count = t.u32(p + 4 + kBigMetricsBytes);
      p += 4 + kBigMetricsBytes + 4;
      if (count > kMaxCount || !t.need(p, 2ull * count)) return false;
      r.glyphCount = count;
      if (count == 0) return true;
      r.glyphIds = PoolArray<std::uint16_t>(pool, count);
      if (r.glyphIds == nullptr) return false;
      for (std::uint32_t i = 0; i < count; ++i) r.glyphIds[i] = t.u16(p + 2ull * i);
      return true;
    }
    default:
      return false;
  }
}

// Range and image offset (relative to EBDT) of a glyph in a strike.
bool FindImage(const tt_font_Strike* st, std::uint32_t g, const tt_font_StrikeRange** range, std::uint32_t* offset) {
  // The strike's own glyph range is checked first; after that the first subtable whose range
  // covers g decides the result.
  if (g < st->startGlyphIndex || g > st->endGlyphIndex || st->ranges == nullptr) return false;
  for (std::uint32_t i = 0; i < st->numberOfIndexSubTables; ++i) {
    const tt_font_StrikeRange& r = st->ranges[i];
    if (g < r.firstGlyphIndex || g > r.lastGlyphIndex) continue;
    std::uint32_t k = g - r.firstGlyphIndex;
    *range = &r;
    switch (r.indexFormat) {
      case 1:
      case 3:
        if (r.offsets == nullptr) return false;
        *offset = r.offsets[k];
        return true;
      case 2:
        *offset = static_cast<std::uint32_t>(r.imageDataOffset + static_cast<std::uint64_t>(k) * r.imageSize);
        return true;
      case 4:
      case 5:
        // Ids are searched linearly, and the matching position j, not k, selects the offset or
        // multiplies imageSize.
        for (std::uint32_t j = 0; j < r.glyphCount && r.glyphIds != nullptr; ++j) {
          if (r.glyphIds[j] != g) continue;
          *offset = r.indexFormat == 4 ? r.offsets[j]
                                       : static_cast<std::uint32_t>(r.imageDataOffset + static_cast<std::uint64_t>(j) * r.imageSize);
          return true;
        }
        return false;
      default:
        return false;
    }
  }
  return false;
}

// Prefers EBDT and falls back to bdat; 0 means the font has neither.
std::uint32_t BitsTableOffset(tt_font* face) {
  std::uint32_t off = tt_font_GetTableOffset(face, kTagEbdt);
  return off != 0 ? off : tt_font_GetTableOffset(face, kTagBdat);
}

// Draws one image at (x, y): at depth 0 it is the glyph itself, deeper it is a component. budget
// is shared by the whole recursion and goes down by one per call, so a wide component tree stops
// after kTtMaxStrikeImages images, just as a deep one stops at kTtMaxStrikeDepth.
bool LoadImage(tt_font* face, const tt_font_Strike* st, const tt_font_StrikeRange* range, std::uint32_t ebdt,
               std::uint32_t imageOffset, std::int32_t x, std::int32_t y, std::int32_t depth, VF5_Bitmap* bm,
               tt_font_BigMetrics* out, std::int32_t* budget) {
  if (depth >= kTtMaxStrikeDepth || *budget <= 0) return false;
  *budget -= 1;
  const VF5_Stream* s = face->stream;
  std::uint64_t size = static_cast<std::uint64_t>(s->size);
  // 64-bit, so the table offset plus the image offset cannot wrap before it is compared with the
  // file size.
  std::uint64_t pos = static_cast<std::uint64_t>(ebdt) + imageOffset;
  if (pos > size) return false;
  const std::uint8_t* file = s->buffer;
  auto have = [&](std::uint64_t k) { return pos <= size && size - pos >= k; };
  tt_font_BigMetrics m;
  std::uint16_t format = range->imageFormat;
  switch (format) {
    case 1:
    case 2:
    case 8:
      if (!have(kSmallMetricsBytes)) return false;
      // Small metrics fill the first five big-metric fields, and the vertical fields become zero.
      m = {file[pos], file[pos + 1], static_cast<std::int8_t>(file[pos + 2]), static_cast<std::int8_t>(file[pos + 3]),
           file[pos + 4], 0, 0, 0};
      pos += kSmallMetricsBytes;
      break;
    case 6:
    case 7:
    case 9:
      if (!have(kBigMetricsBytes)) return false;
      m = BigMetricsAt(file + pos);
      pos += kBigMetricsBytes;
      break;
    default:
      // Formats with no metrics of their own, such as 5, take the metrics from an index subtable
      // of format 2 or 5.
      if (range->indexFormat != 2 && range->indexFormat != 5) return false;
      m = range->metrics;
      break;
  }
  if (out != nullptr) *out = m;
  // Only the top-level image checks the bit depth, sizes the bitmap and allocates its pixels;
  // components draw into that bitmap.
  if (depth == 0) {
    if (st->bitDepth != 1 || m.width == 0 || m.height == 0) return false;
    bm->mode = static_cast<std::int32_t>(st->bitDepth) + 5;
    bm->width = m.width;
    bm->rows = m.height;
    bm->advance = m.horiAdvance;
    // Rounds the width up to whole bytes: width 10 gives pitch 2.
    bm->pitch = (m.width + 7) / 8;
    bm->pixels = static_cast<std::uint8_t*>(vf5_Alloc(bm->pool, bm->pitch * bm->rows));
    if (bm->pixels == nullptr) return false;
  }
  switch (format) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 7: {
      // The whole image must fit inside the bitmap; a component placed partly outside fails the
      // glyph instead of being clipped.
      if (x < 0 || y < 0 || x + m.width > bm->width || y + m.height > bm->rows) return false;
      bool byteAligned = format == 1 || format == 6;
      if (byteAligned && st->bitDepth != 1) return false;
      // Byte-aligned rows are padded to whole bytes, while bit-aligned rows run on: a 10x3 image
      // needs 3*2 = 6 bytes byte-aligned but (30+7)/8 = 4 bytes bit-aligned.
      std::uint64_t bytes = byteAligned ? static_cast<std::uint64_t>(m.height) * ((m.width + 7u) / 8u)
                                        : (static_cast<std::uint64_t>(m.height) * m.width + 7u) / 8u;
      if (!have(bytes)) return false;  // image bits must lie inside the file
      if (byteAligned) {
        tt_font_BlitBits(bm, x, y, file + pos, m.width, m.height);
      } else {
        tt_font_BlitBitsSpare(bm, x, y, file + pos, m.width, m.height);
      }
      return true;
    }
    case 8:
    case 9: {
      if (format == 8) pos += 1;  // pad
      if (!have(2)) return false;
      std::uint32_t count = Be16(file + pos);
      pos += 2;
      // Each component record is 4 bytes: a u16 glyph and two signed byte offsets.
      if (!have(4ull * count)) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* c = file + pos + 4ull * i;
        std::uint32_t glyph = Be16(c);
        std::int32_t cx = x + static_cast<std::int8_t>(c[2]);
        std::int32_t cy = y + static_cast<std::int8_t>(c[3]);
        const tt_font_StrikeRange* cr = nullptr;
        std::uint32_t coff = 0;
        // A component that is missing from the strike, or that fails to draw, fails the whole
        // glyph.
        if (!FindImage(st, glyph, &cr, &coff)) return false;
        if (!LoadImage(face, st, cr, ebdt, coff, cx, cy, depth + 1, bm, nullptr, budget)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// On success sets face->strikes and returns 1; otherwise returns 0 and leaves face->strikes alone.
// face->head, hhea and os2 are dereferenced without checks, so they must be loaded first.
std::int32_t tt_font_LoadStrikes(tt_font* face) {
  if (face == nullptr || face->stream == nullptr || face->stream->buffer == nullptr) return 0;
  std::uint32_t L = tt_font_GetTableOffset(face, kTagEblc);
  std::uint32_t len = tt_font_GetTableLength(face, kTagEblc);
  if (L == 0) {
    L = tt_font_GetTableOffset(face, kTagBloc);
    len = tt_font_GetTableLength(face, kTagBloc);
  }
  if (L == 0 || len == 0) return 0;
  Table t{face->stream->buffer + L, len};
  std::uint32_t version = t.u32(0);
  std::uint32_t numSizes = t.u32(4);
  if (!t.ok || version != kEblcVersion || numSizes > kMaxCount) return 0;
  // All size tables must lie inside the table before anything is allocated.
  if (!t.need(8, static_cast<std::uint64_t>(numSizes) * kSizeTableBytes)) return 0;
  VF5_Pool* pool = face->pool;
  auto* set = static_cast<tt_font_StrikeSet*>(vf5_Alloc(pool, sizeof(tt_font_StrikeSet)));
  if (set == nullptr) return 0;
  set->version = version;
  set->strikeCount = numSizes;
  // After allocation, any failure frees the partial set and returns 0.
  auto fail = [&]() {
    FreeSet(pool, set);
    return 0;
  };
  if (numSizes > 0) {
    set->strikes = PoolArray<tt_font_Strike>(pool, numSizes);
    set->infos = PoolArray<tt_font_StrikeInfo>(pool, numSizes);
    if (set->strikes == nullptr || set->infos == nullptr) return fail();
  }
  set->infoCount = numSizes;
  std::int32_t upem = face->head->unitsPerEm;
  // The line extent in font units: ascender minus descender plus the line gap.
  std::int32_t extent = face->hhea->ascender - face->hhea->descender + face->hhea->lineGap;
  for (std::uint32_t s = 0; s < numSizes; ++s) {
    // Read with raw Be32/Be16 because the check at 646 already covers every size table.
    const std::uint8_t* b = t.p + 8 + static_cast<std::uint64_t>(kSizeTableBytes) * s;
    tt_font_Strike& st = set->strikes[s];
    st.indexSubTableArrayOffset = Be32(b);
    st.indexTablesSize = Be32(b + 4);
    st.colorRef = Be32(b + 12);
    st.hori = LineMetricsAt(b + 16);
    st.vert = LineMetricsAt(b + 28);
    st.startGlyphIndex = Be16(b + 40);
    st.endGlyphIndex = Be16(b + 42);
    st.ppemX = b[44];
    st.ppemY = b[45];
    st.bitDepth = b[46];
    st.flags = static_cast<std::int8_t>(b[47]);
    std::uint32_t n = Be32(b + 8);
    std::uint64_t a = st.indexSubTableArrayOffset;
    // n is numberOfIndexSubTables, read from byte 8 of the size table; every array entry must lie
    // inside the table.
    if (!t.need(a, static_cast<std::uint64_t>(n) * kSubtableArrayEntryBytes)) return fail();
    if (n > 0) {
      st.ranges = PoolArray<tt_font_StrikeRange>(pool, n);
      if (st.ranges == nullptr) return fail();
    }
    st.numberOfIndexSubTables = n;
    for (std::uint32_t r = 0; r < n; ++r) {
      tt_font_StrikeRange& rg = st.ranges[r];
      std::uint64_t e = a + static_cast<std::uint64_t>(kSubtableArrayEntryBytes) * r;
      rg.firstGlyphIndex = t.u16(e);
      rg.lastGlyphIndex = t.u16(e + 2);
      rg.additionalOffsetToIndexSubtable = t.u32(e + 4);
      // additionalOffset is relative to the start of the array; L is passed so that subtableOffset
      // becomes a file position.
      if (!ReadSubtable(pool, t, a + rg.additionalOffsetToIndexSubtable, L, rg)) return fail();
    }
    tt_font_StrikeInfo& info = set->infos[s];
    // Scales font units to pixels with rounding: ppemY 16, extent 2400 and upem 2048 give (38400 +
    // 1024) / 2048 = 19.
    info.lineHeight = static_cast<std::uint16_t>((st.ppemY * extent + upem / 2) / upem);
    info.averageWidth = static_cast<std::uint16_t>((st.ppemY * face->os2->xAvgCharWidth + upem / 2) / upem);
    info.ppemY = st.ppemY;
    info.ppemX = st.ppemX;
    info.ppemY2 = st.ppemY;
  }
  set->currentStrike = 0;
  face->strikes = set;
  return 1;
}

VF5_Bitmap* tt_font_GetStrikeGlyph(tt_font* face, std::int32_t s, std::uint32_t g) {
  // Glyph 0 is always rejected.
  if (face == nullptr || g == 0 || face->strikes == nullptr || s < 0 ||
      static_cast<std::uint32_t>(s) >= face->strikes->strikeCount || face->stream == nullptr ||
      face->stream->buffer == nullptr) {
    return nullptr;
  }
  const tt_font_Strike* st = &face->strikes->strikes[s];
  const tt_font_StrikeRange* range = nullptr;
  std::uint32_t offset = 0;
  if (!FindImage(st, g, &range, &offset)) return nullptr;
  std::uint32_t ebdt = BitsTableOffset(face);
  if (ebdt == 0) return nullptr;
  auto* bm = static_cast<VF5_Bitmap*>(vf5_Alloc(face->pool, sizeof(VF5_Bitmap)));
  if (bm == nullptr) return nullptr;
  bm->pool = face->pool;
  // Only the starting mode; at depth 0 LoadImage replaces it.
  bm->mode = kVf5ModeMono;
  tt_font_BigMetrics m{};
  // Draws at depth 0 from (0, 0); on failure both the bitmap and its pixels are released.
  if (!tt_font_LoadStrikeImage(face, st, range, ebdt, offset, 0, 0, 0, bm, &m)) {
    vf5_BitmapFree(bm);
    return nullptr;
  }
  // Bearings come from the top-level image's metrics.
  bm->left = m.horiBearingX;
  bm->top = m.horiBearingY;
  return bm;
}

bool tt_font_LoadStrikeImage(tt_font* face, const tt_font_Strike* strike, const tt_font_StrikeRange* range,
                             std::uint32_t ebdtOffset, std::uint32_t imageOffset, std::int32_t x, std::int32_t y,
                             std::int32_t depth, VF5_Bitmap* bitmap, tt_font_BigMetrics* metrics) {
  if (face == nullptr || strike == nullptr || range == nullptr || bitmap == nullptr || face->stream == nullptr ||
      face->stream->buffer == nullptr) {
    return false;
  }
  // Each call starts with a full budget.
  std::int32_t budget = kTtMaxStrikeImages;
  bool ok = LoadImage(face, strike, range, ebdtOffset, imageOffset, x, y, depth, bitmap, metrics, &budget);
  // Only a depth-0 call allocated the pixels, so only then are they freed on failure.
  if (!ok && depth == 0) {
    vf5_Free(bitmap->pool, bitmap->pixels);
    bitmap->pixels = nullptr;
  }
  return ok;
}

void tt_font_FreeStrikes(tt_font* face) {
  if (face == nullptr) return;
  FreeSet(face->pool, face->strikes);
  face->strikes = nullptr;
}

// Returns the first strike whose ppemX and ppemY both match exactly, or -1 when none do or the
// request is out of range.
std::int32_t tt_font_ChooseStrike(const tt_font* face, std::int32_t pw, std::int32_t ph) {
  if (face == nullptr || face->strikes == nullptr) return -1;
  if (pw > kMaxPpem || ph < 1 || ph > kMaxPpem) return -1;
  for (std::uint32_t s = 0; s < face->strikes->strikeCount; ++s) {
    const tt_font_Strike& st = face->strikes->strikes[s];
    if (st.ppemX == pw && st.ppemY == ph) return static_cast<std::int32_t>(s);
  }
  return -1;
}

// ORs the set source bits into the 1-bit bitmap, most significant bit first. Each source row is
// padded to whole bytes, and pixels that land outside the bitmap are skipped.
void tt_font_BlitBits(VF5_Bitmap* bm, std::int32_t x, std::int32_t y, const std::uint8_t* bits, std::int32_t width,
                      std::int32_t height) {
  std::int32_t rowBytes = (width + 7) / 8;
  for (std::int32_t r = 0; r < height; ++r) {
    for (std::int32_t c = 0; c < width; ++c) {
      if (!(bits[r * rowBytes + c / 8] & (0x80 >> (c % 8)))) continue;
      std::int32_t tx = x + c, ty = y + r;
      if (tx < 0 || ty < 0 || tx >= bm->width || ty >= bm->rows) continue;
      bm->pixels[ty * bm->pitch + tx / 8] |= static_cast<std::uint8_t>(0x80 >> (tx % 8));
    }
  }
}

// Like tt_font_BlitBits, but the source bits run on across rows: bit k = r*width + c. With width
// 10, row 1 column 0 is bit 10, so it is byte 1 with mask 0x20.
void tt_font_BlitBitsSpare(VF5_Bitmap* bm, std::int32_t x, std::int32_t y, const std::uint8_t* bits,
                           std::int32_t width, std::int32_t height) {
  for (std::int32_t r = 0; r < height; ++r) {
    for (std::int32_t c = 0; c < width; ++c) {
      std::int64_t k = static_cast<std::int64_t>(r) * width + c;
      if (!(bits[k / 8] & (0x80 >> (k % 8)))) continue;
      std::int32_t tx = x + c, ty = y + r;
      if (tx < 0 || ty < 0 || tx >= bm->width || ty >= bm->rows) continue;
      bm->pixels[ty * bm->pitch + tx / 8] |= static_cast<std::uint8_t>(0x80 >> (tx % 8));
    }
  }
}
