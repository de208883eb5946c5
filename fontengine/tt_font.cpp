// TrueType file reader (see tt_font.h).
//
// Layouts read here (big-endian):
//   offset table  u32 sfntVersion, u16 numTables, searchRange, entrySelector, rangeShift
//   directory     numTables x {u32 tag, checkSum, offset, length}
//   cmap          u16 version, numTables, numTables x {u16 platform, encoding, u32 offset}
//   format 4      u16 format, length, language, segCountX2, searchRange, entrySelector,
//                 rangeShift, endCount[seg], pad, startCount[seg], idDelta[seg],
//                 idRangeOffset[seg], glyphIdArray[]
//   name          u16 format, count, stringOffset, count x {u16 platform, encoding,
//                 language, nameID, length, offset}
#include "tt_font.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tt_strike.h"
#include "vf5_hinter.h"
#include "vf5_log.h"

// The hook runs on each newly opened face after its names are read. Setting it to null skips the
// autohinter's per-face setup.
tt_font_FaceInitHook tt_font_faceInitHook = vf5_AutohintFaceInit;

namespace {

constexpr std::uint32_t kTagHead = tt_font_Tag('h', 'e', 'a', 'd');
constexpr std::uint32_t kTagMaxp = tt_font_Tag('m', 'a', 'x', 'p');
constexpr std::uint32_t kTagHhea = tt_font_Tag('h', 'h', 'e', 'a');
constexpr std::uint32_t kTagCmap = tt_font_Tag('c', 'm', 'a', 'p');
constexpr std::uint32_t kTagName = tt_font_Tag('n', 'a', 'm', 'e');
constexpr std::uint32_t kTagOs2 = tt_font_Tag('O', 'S', '/', '2');
constexpr std::uint32_t kTagLoca = tt_font_Tag('l', 'o', 'c', 'a');
constexpr std::uint32_t kTagGlyf = tt_font_Tag('g', 'l', 'y', 'f');
constexpr std::uint32_t kTagHmtx = tt_font_Tag('h', 'm', 't', 'x');
constexpr std::uint32_t kTagEbdt = tt_font_Tag('E', 'B', 'D', 'T');
constexpr std::uint32_t kTagEblc = tt_font_Tag('E', 'B', 'L', 'C');

constexpr std::uint32_t kOffsetTableBytes = 12;
constexpr std::uint32_t kDirEntryBytes = 16;
constexpr std::uint32_t kHeadBytes = 54;
constexpr std::uint32_t kHheaBytes = 36;
constexpr std::uint32_t kMaxpMinBytes = 6;
constexpr std::uint32_t kMaxpBytes = 32;
constexpr std::uint32_t kCmapMinBytes = 4;
constexpr std::uint32_t kOs2Bytes = 86;
constexpr std::uint32_t kNameHeaderBytes = 6;
constexpr std::uint32_t kNameRecordBytes = 12;
constexpr std::uint16_t kPlatformUnicode = 0;
constexpr std::uint16_t kPlatformMac = 1;
constexpr std::uint16_t kPlatformIso = 2;
constexpr std::uint16_t kPlatformWindows = 3;
constexpr std::uint16_t kEncodingUnicodeBmp = 1;
constexpr std::uint16_t kEncodingUcs4 = 10;
constexpr std::uint16_t kLanguageEnglish = 9;
constexpr std::uint16_t kCmapFormat4 = 4;
constexpr std::uint32_t kFormat4HeaderBytes = 16;  // up to and incl. the pad after endCount
// A segment whose idRangeOffset holds this value is treated as unusable by the lookup in
// tt_font_CharToGlyph.
constexpr std::uint16_t kRangeOffsetNone = 0xFFFF;
constexpr std::uint16_t kNameFamily = 1, kNameStyle = 2, kNameTypoFamily = 16, kNameTypoStyle = 17;

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// Big-endian reads over a byte span; past its end they give 0.
struct Span {
  // Reads past n return 0 instead of touching memory, so a table shorter than its fixed layout
  // yields zeroed fields.
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t u8(std::size_t at) const { return at < n ? p[at] : 0; }
  std::uint16_t u16(std::size_t at) const { return at + 2 <= n ? Be16(p + at) : 0; }
  std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::size_t at) const { return at + 4 <= n ? Be32(p + at) : 0; }
};

// The stream seeks with a 32-bit signed offset. Sums computed in 64 bits that exceed INT32_MAX are
// refused here rather than narrowed into a wrong position.
bool StreamSeekWide(VF5_Stream* s, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT32_MAX)) return false;
  return vf5_StreamSeek(s, static_cast<std::int32_t>(offset)) == 0;
}

// Reads len bytes at offset into out (zero-filled first); false when short.
bool ReadAt(VF5_Stream* s, std::uint64_t offset, std::uint32_t len, std::uint8_t* out) {
  // Zero-filling first means callers that ignore the result still see zeros for any bytes that
  // were not read.
  std::memset(out, 0, len);
  if (!StreamSeekWide(s, offset)) return false;
  if (len > static_cast<std::uint32_t>(INT32_MAX)) return false;
  return vf5_StreamRead(s, static_cast<std::int32_t>(len), out) == static_cast<std::int32_t>(len);
}

// Searches linearly, and with duplicate tags the first directory entry wins.
const tt_font_DirEntry* FindEntry(const tt_font* face, std::uint32_t tag) {
  if (face->directory == nullptr) return nullptr;
  for (std::int32_t i = 0; i < face->tableCount; ++i) {
    if (face->directory[i].tag == tag) return &face->directory[i];
  }
  return nullptr;
}

// Offset and length of a table, cut to the file; false when absent or outside.
bool TableRange(const tt_font* face, std::uint32_t tag, std::uint32_t* offset, std::uint32_t* length) {
  // If the file is 1000 bytes and an entry says offset 900, length 200, the reported length is
  // 100. An offset at or past the end counts as absent, with both outputs set to 0.
  const tt_font_DirEntry* e = FindEntry(face, tag);
  std::uint32_t size = static_cast<std::uint32_t>(face->stream->size);
  if (e == nullptr || e->offset >= size) {
    *offset = 0;
    *length = 0;
    return false;
  }
  *offset = e->offset;
  *length = e->length < size - e->offset ? e->length : size - e->offset;
  return true;
}

// Zero counts and byte sizes above INT32_MAX are rejected because vf5_Alloc takes a 32-bit size.
template <typename T>
T* PoolNew(VF5_Pool* pool, std::size_t count = 1) {
  std::size_t bytes = sizeof(T) * count;
  if (count == 0 || bytes > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  return static_cast<T*>(vf5_Alloc(pool, static_cast<std::int32_t>(bytes)));
}

// Reads a table's first `want` bytes (zero beyond the table) into a vector.
std::vector<std::uint8_t> ReadTable(tt_font* face, std::uint32_t tag, std::uint32_t want, std::uint32_t* length,
                                    bool* present) {
  // The vector always holds want bytes, so the readers can use fixed offsets. Only min(len, want)
  // bytes come from the file, and *length reports the clipped table length.
  std::uint32_t offset, len;
  *present = TableRange(face, tag, &offset, &len);
  if (length != nullptr) *length = len;
  std::vector<std::uint8_t> bytes(want, 0);
  if (*present) ReadAt(face->stream, offset, len < want ? len : want, bytes.data());
  return bytes;
}

bool ReadMaxp(tt_font* face) {
  bool present;
  std::uint32_t len;
  std::vector<std::uint8_t> b = ReadTable(face, kTagMaxp, kMaxpBytes, &len, &present);
  // Only version and numGlyphs are required, which is six bytes. Later fields of a shorter table
  // read as zero.
  if (!present || len < kMaxpMinBytes) return false;
  face->maxp = PoolNew<tt_font_MaxpRecord>(face->pool);
  if (face->maxp == nullptr) return false;
  Span s{b.data(), b.size()};
  face->maxp->version = s.u32(0);
  std::uint16_t* words = &face->maxp->numGlyphs;
  // Fills fourteen consecutive 16-bit fields of the record starting at numGlyphs, taken from bytes
  // 4 to 31. The last word is at 4 + 2*13 = 30, which ends exactly at kMaxpBytes.
  for (int i = 0; i < 14; ++i) words[i] = s.u16(4 + 2 * static_cast<std::size_t>(i));
  return true;
}

bool ReadHead(tt_font* face) {
  bool present;
  std::uint32_t len;
  std::vector<std::uint8_t> b = ReadTable(face, kTagHead, kHeadBytes, &len, &present);
  // Unlike maxp, a head table shorter than its full 54 bytes is rejected.
  if (!present || len < kHeadBytes) return false;
  tt_font_HeadRecord* h = face->head = PoolNew<tt_font_HeadRecord>(face->pool);
  if (h == nullptr) return false;
  Span s{b.data(), b.size()};
  h->version = s.u32(0);
  h->fontRevision = s.u32(4);
  h->checkSumAdjustment = s.u32(8);
  h->magicNumber = s.u32(12);
  h->flags = s.u16(16);
  h->unitsPerEm = s.u16(18);
  // The two timestamps are copied as raw 8-byte big-endian values.
  std::memcpy(h->created, b.data() + 20, 8);
  std::memcpy(h->modified, b.data() + 28, 8);
  h->xMin = s.i16(36);
  h->yMin = s.i16(38);
  h->xMax = s.i16(40);
  h->yMax = s.i16(42);
  h->macStyle = s.u16(44);
  h->lowestRecPPEM = s.u16(46);
  h->fontDirectionHint = s.i16(48);
  h->indexToLocFormat = s.i16(50);
  h->glyphDataFormat = s.i16(52);
  return h->unitsPerEm != 0;  // every scale divides by it
}

bool ReadHhea(tt_font* face) {
  bool present;
  std::uint32_t len;
  std::vector<std::uint8_t> b = ReadTable(face, kTagHhea, kHheaBytes, &len, &present);
  // Every hhea field is required, so a short table fails the open.
  if (!present || len < kHheaBytes) return false;
  tt_font_HheaRecord* h = face->hhea = PoolNew<tt_font_HheaRecord>(face->pool);
  if (h == nullptr) return false;
  Span s{b.data(), b.size()};
  h->version = s.u32(0);
  h->ascender = s.i16(4);
  h->descender = s.i16(6);
  h->lineGap = s.i16(8);
  h->advanceWidthMax = s.u16(10);
  h->minLeftSideBearing = s.i16(12);
  h->minRightSideBearing = s.i16(14);
  h->xMaxExtent = s.i16(16);
  h->caretSlopeRise = s.i16(18);
  h->caretSlopeRun = s.i16(20);
  h->caretOffset = s.i16(22);
  for (int i = 0; i < 4; ++i) h->reserved[i] = s.i16(24 + 2 * static_cast<std::size_t>(i));
  h->metricDataFormat = s.i16(32);
  h->numberOfHMetrics = s.u16(34);
  return true;
}

// A missing OS/2 table is not an error: the record is still allocated and marked with
// kTtOs2Missing. Only a failed allocation leaves face->os2 null, which tt_font_Open treats as
// fatal. Fields past a short table read as zero.
void ReadOs2(tt_font* face) {
  bool present;
  std::vector<std::uint8_t> b = ReadTable(face, kTagOs2, kOs2Bytes, nullptr, &present);
  tt_font_Os2Record* o = face->os2 = PoolNew<tt_font_Os2Record>(face->pool);
  if (o == nullptr) return;
  if (!present) {
    o->version = kTtOs2Missing;
    return;
  }
  Span s{b.data(), b.size()};
  o->version = s.u16(0);
  o->xAvgCharWidth = s.i16(2);
  o->usWeightClass = s.u16(4);
  o->usWidthClass = s.u16(6);
  o->fsType = s.i16(8);
  for (int i = 0; i < 4; ++i) o->achVendID[i] = s.u8(58 + static_cast<std::size_t>(i));
  o->fsSelection = s.u16(62);
  o->sTypoAscender = s.i16(68);
  o->sTypoDescender = s.i16(70);
  o->ulCodePageRange1 = s.u32(78);
  o->ulCodePageRange2 = s.u32(82);
}

}  // namespace

// Loads the whole cmap into memory and lists its encoding records. It keeps a private copy of the
// Windows Unicode BMP subtable when that subtable is format 4. face->maxp must already be read,
// since numGlyphs bounds every lookup. With no usable subtable, c->subtable stays null and every
// code maps to glyph 0.
bool tt_font_ReadCmap(tt_font* face) {
  std::uint32_t T, L;
  if (!TableRange(face, kTagCmap, &T, &L) || L < kCmapMinBytes) return false;
  tt_font_CmapRecord* c = face->cmap = PoolNew<tt_font_CmapRecord>(face->pool);
  if (c == nullptr) return false;
  c->pool = face->pool;
  c->numGlyphs = face->maxp->numGlyphs;
  std::vector<std::uint8_t> b(L);
  ReadAt(face->stream, T, L, b.data());
  Span s{b.data(), b.size()};
  c->version = s.u16(0);
  std::uint32_t count = s.u16(2);
  // Clips the record count to what the table can hold: a 20-byte cmap fits (20 - 4) / 8 = 2
  // records, whatever its count field says.
  std::uint32_t fit = (L - kCmapMinBytes) / 8;
  if (count > fit) count = fit;
  c->numTables = static_cast<std::uint16_t>(count);
  if (count > 0) {
    c->encodings = PoolNew<tt_font_EncodingRecord>(face->pool, count);
    if (c->encodings == nullptr) return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t at = 4 + 8 * static_cast<std::size_t>(i);
    c->encodings[i] = {s.u16(at), s.u16(at + 2), s.u32(at + 4)};
    // If several Windows Unicode BMP records exist, the last one in the table decides the
    // subtable.
    if (c->encodings[i].platformID == kPlatformWindows && c->encodings[i].encodingID == kEncodingUnicodeBmp) {
      c->subtableOffset = c->encodings[i].offset;
    }
  }
  // subtableOffset is measured from the start of cmap, and 0 counts as absent. An offset outside
  // the table leaves no map, and the open still succeeds.
  if (c->subtableOffset == 0 || c->subtableOffset >= L) return true;  // no map: every code gives 0
  std::uint32_t format = s.u16(c->subtableOffset);
  std::uint32_t length = s.u16(c->subtableOffset + 2);
  if (format != kCmapFormat4) return true;
  // The declared length is clipped to the bytes left in cmap after the subtable's start.
  if (length > L - c->subtableOffset) length = L - c->subtableOffset;
  // A subtable shorter than the fixed format 4 header cannot hold segCountX2, so it is not kept.
  if (length < kFormat4HeaderBytes) return true;
  c->subtable = static_cast<std::uint8_t*>(vf5_AllocRaw(face->pool, static_cast<std::int32_t>(length)));
  if (c->subtable == nullptr) return false;
  std::memcpy(c->subtable, b.data() + c->subtableOffset, length);
  c->subtableLength = length;
  return true;
}

// The name table is rejected whole when its record array does not fit: with T = 1000 and count 3,
// headerEnd is 1000 + 6 + 36 = 1042 and must not pass T + L. Each record stores an absolute file
// offset. A string that starts inside the header or runs past the table gets length 0, which
// tt_font_GetName skips.
void tt_font_ReadName(tt_font* face) {
  std::uint32_t T, L;
  if (!TableRange(face, kTagName, &T, &L) || L < kNameHeaderBytes) return;
  std::uint8_t hdr[kNameHeaderBytes];
  ReadAt(face->stream, T, kNameHeaderBytes, hdr);
  std::uint32_t count = Be16(hdr + 2);
  std::uint64_t headerEnd = static_cast<std::uint64_t>(T) + kNameHeaderBytes + kNameRecordBytes * count;
  if (headerEnd > static_cast<std::uint64_t>(T) + L) return;  // refused: the face has no names
  tt_font_NameTable* n = PoolNew<tt_font_NameTable>(face->pool);
  if (n == nullptr) return;
  n->format = Be16(hdr);
  n->count = static_cast<std::uint16_t>(count);
  n->stringOffset = Be16(hdr + 4);
  if (count > 0) {
    n->records = PoolNew<tt_font_NameRecord>(face->pool, count);
    if (n->records == nullptr) {
      // face->name stays null, so the face simply has no names.
      vf5_Free(face->pool, n);
      return;
    }
    std::vector<std::uint8_t> recs(kNameRecordBytes * count);
    ReadAt(face->stream, static_cast<std::uint64_t>(T) + kNameHeaderBytes, kNameRecordBytes * count, recs.data());
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* r = recs.data() + kNameRecordBytes * i;
      tt_font_NameRecord& rec = n->records[i];
      rec.platformID = Be16(r);
      rec.encodingID = Be16(r + 2);
      rec.languageID = Be16(r + 4);
      rec.nameID = Be16(r + 6);
      rec.length = Be16(r + 8);
      std::uint64_t start = static_cast<std::uint64_t>(T) + n->stringOffset + Be16(r + 10);
      if (start < headerEnd || start + rec.length > static_cast<std::uint64_t>(T) + L) {
        rec.length = 0;
        rec.offset = 0;
      } else {
        rec.offset = static_cast<std::uint32_t>(start);
      }
    }
  }
  face->name = n;
}

namespace {

// Frees the string bytes that tt_font_GetName cached in each record, then the records array and
// the table.
void FreeNames(tt_font* face) {
  tt_font_NameTable* n = face->name;
  if (n == nullptr) return;
  if (n->records != nullptr) {
    for (std::uint32_t i = 0; i < n->count; ++i) vf5_Free(face->pool, n->records[i].bytes);
    vf5_Free(face->pool, n->records);
  }
  vf5_Free(face->pool, n);
  face->name = nullptr;
}

// Releases everything the face holds (not the record itself).
void FreeContents(tt_font* face) {
  VF5_Pool* pool = face->pool;
  vf5_SlotFree(face->slot);
  if (face->cmap != nullptr) {
    vf5_Free(pool, face->cmap->subtable);
    vf5_Free(pool, face->cmap->encodings);
    vf5_Free(pool, face->cmap->startCodes);
    vf5_Free(pool, face->cmap->endCodes);
    vf5_Free(pool, face->cmap);
  }
  vf5_Free(pool, face->maxp);
  vf5_Free(pool, face->head);
  vf5_Free(pool, face->hhea);
  vf5_Free(pool, face->os2);
  FreeNames(face);
  vf5_Free(pool, face->spare);
  tt_font_FreeStrikes(face);
  vf5_Free(pool, face->directory);
  vf5_Free(pool, face->offsetTable);
  if (face->stream != nullptr) {
    vf5_StreamClose(face->stream);
    vf5_Free(pool, face->stream);
  }
  vf5_Free(pool, face->path);
  vf5_Free(pool, face->familyName);
  vf5_Free(pool, face->styleName);
  // Zeroing leaves every pointer null, so a second release finds nothing to free. The pool is put
  // back because the caller still frees the record from it.
  std::memset(face, 0, sizeof *face);
  face->pool = pool;
}

// Decodes endCount and startCount into host-order arrays once and caches them on the record.
// endCount starts at byte 14, and startCount starts at 16 + segX2, after the pad. With segCount 2,
// endCount occupies 14..17 and startCount 20..23. The caller must already have checked that the
// arrays lie inside the subtable.
bool EnsureNativeSegments(tt_font_CmapRecord* c, std::uint32_t segCount, std::uint32_t segX2) {
  if (c->startCodes != nullptr && c->endCodes != nullptr) return true;
  c->startCodes = PoolNew<std::uint16_t>(c->pool, segCount);
  c->endCodes = PoolNew<std::uint16_t>(c->pool, segCount);
  if (c->startCodes == nullptr || c->endCodes == nullptr) {
    vf5_Free(c->pool, c->startCodes);
    vf5_Free(c->pool, c->endCodes);
    c->startCodes = c->endCodes = nullptr;
    return false;
  }
  for (std::uint32_t i = 0; i < segCount; ++i) {
    c->endCodes[i] = Be16(c->subtable + 14 + 2 * i);
    c->startCodes[i] = Be16(c->subtable + kFormat4HeaderBytes + segX2 + 2 * i);
  }
  c->segmentsOrdered = 1;
  // Ordered means each segment has start <= end and ends before the next one starts. That property
  // lets lookups trust the binary search and lets range scans skip segments.
  for (std::uint32_t i = 0; i < segCount; ++i) {
    if (c->startCodes[i] > c->endCodes[i] || (i + 1 < segCount && c->endCodes[i] >= c->startCodes[i + 1])) {
      c->segmentsOrdered = 0;
      break;
    }
  }
  return true;
}

// Printable ASCII code units become one byte each, and any other unit is written as its high and
// low bytes. A trailing odd byte is dropped. The output never exceeds len bytes, which fits the
// length + 1 buffer of tt_font_GetName.
std::size_t AppendUtf16Name(const std::uint8_t* bytes, std::uint32_t len, char* out) {
  std::size_t n = 0;
  for (std::uint32_t i = 0; i + 1 < len; i += 2) {
    std::uint16_t ch = Be16(bytes + i);
    if (ch >= 32 && ch <= 127) {
      out[n++] = static_cast<char>(ch);
    } else {
      out[n++] = static_cast<char>(ch >> 8);
      out[n++] = static_cast<char>(ch & 0xFF);
    }
  }
  return n;
}

}  // namespace

// ---- Stream ---------------------------------------------------------------

VF5_Stream* vf5_StreamOpen(VF5_Pool* pool, const char* path) {
  // Reads the whole file into a calloc'd buffer, allocating one byte for an empty file so the
  // buffer is non-null. A short read lowers size to the bytes actually read. If calloc fails,
  // buffer stays null and the stream reads directly from the FILE.
  if (path == nullptr) return nullptr;
  auto* s = PoolNew<VF5_Stream>(pool);
  if (s == nullptr) return nullptr;
  s->file = std::fopen(path, "rb");
  if (s->file == nullptr) {
    vf5_Free(pool, s);
    return nullptr;
  }
  long size = -1;
  if (std::fseek(s->file, 0, SEEK_END) == 0) size = std::ftell(s->file);
  std::fseek(s->file, 0, SEEK_SET);
  // Sizes above INT32_MAX are refused because positions and counts in the stream are 32-bit.
  if (size < 0 || size > INT32_MAX) {
    std::fclose(s->file);
    vf5_Free(pool, s);
    return nullptr;
  }
  s->size = static_cast<std::int32_t>(size);
  s->buffer = static_cast<std::uint8_t*>(std::calloc(size > 0 ? static_cast<std::size_t>(size) : 1, 1));
  if (s->buffer != nullptr && size > 0) {
    std::size_t got = std::fread(s->buffer, 1, static_cast<std::size_t>(size), s->file);
    if (got < static_cast<std::size_t>(size)) s->size = static_cast<std::int32_t>(got);
  }
  return s;
}

// Closes the buffer and file but does not free the stream record itself. FreeContents frees that
// afterwards.
void vf5_StreamClose(VF5_Stream* s) {
  if (s == nullptr) return;
  std::free(s->buffer);
  s->buffer = nullptr;
  if (s->file != nullptr) std::fclose(s->file);
  s->file = nullptr;
}

// Returns the number of bytes copied. A buffered read stops at size and advances position, and a
// position outside [0, size) yields 0.
std::int32_t vf5_StreamRead(VF5_Stream* s, std::int32_t count, void* destination) {
  if (s == nullptr || count <= 0) return 0;
  if (s->buffer == nullptr) {
    if (s->file == nullptr) return 0;
    return static_cast<std::int32_t>(std::fread(destination, 1, static_cast<std::size_t>(count), s->file));
  }
  if (s->position < 0 || s->position >= s->size) return 0;
  std::int32_t n = s->size - s->position < count ? s->size - s->position : count;
  std::memcpy(destination, s->buffer + s->position, static_cast<std::size_t>(n));
  s->position += n;
  return n;
}

// Returns 0 on success and 1 for an offset outside [0, size], where size itself is accepted. The
// buffered path stores even a bad position, and later reads then return 0.
std::int32_t vf5_StreamSeek(VF5_Stream* s, std::int32_t offset) {
  if (s == nullptr) return 1;
  if (s->buffer == nullptr) {
    if (s->file == nullptr) return 1;
    std::fseek(s->file, offset, SEEK_SET);
    return offset < 0 || offset > s->size ? 1 : 0;
  }
  s->position = offset;
  return offset < 0 || offset > s->size ? 1 : 0;
}

std::int32_t vf5_StreamTell(VF5_Stream* s) {
  if (s == nullptr) return 0;
  if (s->buffer == nullptr) return s->file != nullptr ? static_cast<std::int32_t>(std::ftell(s->file)) : 0;
  return s->position;
}

// Bytes the read could not supply stay zero, so reading near the end of the stream gives a partly
// or fully zero value.
std::uint32_t vf5_StreamReadU32(VF5_Stream* s) {
  std::uint8_t b[4] = {};
  vf5_StreamRead(s, 4, b);
  return Be32(b);
}

std::uint16_t vf5_StreamReadU16(VF5_Stream* s) {
  std::uint8_t b[2] = {};
  vf5_StreamRead(s, 2, b);
  return Be16(b);
}

std::int16_t vf5_StreamReadI16(VF5_Stream* s) { return static_cast<std::int16_t>(vf5_StreamReadU16(s)); }

std::uint8_t vf5_StreamReadU8(VF5_Stream* s) {
  std::uint8_t b = 0;
  vf5_StreamRead(s, 1, &b);
  return b;
}

void vf5_StreamRead8(VF5_Stream* s, std::uint8_t out[8]) {
  std::memset(out, 0, 8);
  vf5_StreamRead(s, 8, out);
}

// ---- Face -----------------------------------------------------------------

tt_font* tt_font_Open(VF5_Library* lib, const char* path) {
  if (lib == nullptr || path == nullptr) return nullptr;
  // An existing face is returned only for a byte-identical path string. A different spelling of
  // the same file opens a second face.
  for (std::int32_t i = 0; i < lib->faceCount; ++i) {
    // A face is shared for the same whole path only.
    if (lib->faces[i] != nullptr && lib->faces[i]->path != nullptr && std::strcmp(lib->faces[i]->path, path) == 0) {
      return lib->faces[i];
    }
  }
  VF5_Pool* pool = lib->workPool;
  VF5_Stream* stream = vf5_StreamOpen(pool, path);
  // A file that cannot be opened goes to vf5_FatalPrint.
  if (stream == nullptr) vf5_FatalPrint("<VF5 Exit Message> TTF Font File Open ERROR!!! \n");
  tt_font* face = PoolNew<tt_font>(pool);
  if (face == nullptr) {
    vf5_StreamClose(stream);
    vf5_Free(pool, stream);
    return nullptr;
  }
  face->hinter = lib->hinter;
  face->stream = stream;
  face->pool = pool;
  // Every later error goes through this lambda, which frees whatever the face has gathered so far
  // and then the face record.
  auto fail = [&]() -> tt_font* {
    FreeContents(face);
    vf5_Free(pool, face);
    return nullptr;
  };
  std::uint8_t ot[kOffsetTableBytes];
  if (!ReadAt(stream, 0, kOffsetTableBytes, ot)) return fail();
  face->offsetTable = PoolNew<tt_font_OffsetTable>(pool);
  if (face->offsetTable == nullptr) return fail();
  *face->offsetTable = {Be32(ot), Be16(ot + 4), Be16(ot + 6), Be16(ot + 8), Be16(ot + 10)};
  face->tableCount = face->offsetTable->numTables;
  std::uint64_t dirBytes = static_cast<std::uint64_t>(kDirEntryBytes) * static_cast<std::uint32_t>(face->tableCount);
  // The directory must fit inside the file: ten tables need 12 + 160 = 172 bytes.
  if (kOffsetTableBytes + dirBytes > static_cast<std::uint64_t>(stream->size)) return fail();
  if (face->tableCount > 0) {
    face->directory = PoolNew<tt_font_DirEntry>(pool, static_cast<std::size_t>(face->tableCount));
    if (face->directory == nullptr) return fail();
    std::vector<std::uint8_t> dir(dirBytes);
    ReadAt(stream, kOffsetTableBytes, static_cast<std::uint32_t>(dirBytes), dir.data());
    for (std::int32_t i = 0; i < face->tableCount; ++i) {
      const std::uint8_t* e = dir.data() + kDirEntryBytes * static_cast<std::size_t>(i);
      face->directory[i] = {Be32(e), Be32(e + 4), Be32(e + 8), Be32(e + 12)};
    }
  }
  // An absent table leaves its offset and length at 0.
  TableRange(face, kTagLoca, &face->locaOffset, &face->locaLength);
  TableRange(face, kTagGlyf, &face->glyfOffset, &face->glyfLength);
  TableRange(face, kTagHmtx, &face->hmtxOffset, &face->hmtxLength);
  std::uint32_t ignored;
  TableRange(face, kTagEbdt, &face->ebdtOffset, &ignored);
  TableRange(face, kTagEblc, &face->eblcOffset, &ignored);
  // The order matters: maxp comes before cmap because cmap copies numGlyphs. ReadHead also fails
  // when unitsPerEm is 0.
  if (!ReadMaxp(face) || !tt_font_ReadCmap(face) || !ReadHead(face) || !ReadHhea(face)) return fail();
  tt_font_ReadName(face);
  ReadOs2(face);
  if (face->os2 == nullptr) return fail();
  // The leftSideBearing array starts after numberOfHMetrics 4-byte pairs: with 100 pairs it begins
  // 400 bytes into hmtx.
  face->lsbOffset = face->hmtxOffset + 4u * face->hhea->numberOfHMetrics;
  tt_font_LoadStrikes(face);
  face->slot = vf5_SlotCreate(pool);
  if (face->slot == nullptr) return fail();
  std::size_t pathLen = std::strlen(path);
  face->path = PoolNew<char>(pool, pathLen + 1);
  if (face->path == nullptr) return fail();
  std::memcpy(face->path, path, pathLen + 1);
  // The list grows before the face is registered, so the store at faceCount below stays inside the
  // array. The growth is faceGrowth, or kVf5FaceGrowth when faceGrowth is not positive.
  if (lib->faceCount >= lib->faceCapacity) {
    std::int32_t growth = lib->faceGrowth > 0 ? lib->faceGrowth : kVf5FaceGrowth;
    std::int32_t capacity = lib->faceCapacity + growth;
    auto** grown = PoolNew<tt_font*>(pool, static_cast<std::size_t>(capacity));
    if (grown == nullptr) return fail();
    for (std::int32_t i = 0; i < lib->faceCount; ++i) grown[i] = lib->faces[i];
    vf5_Free(pool, lib->faces);
    lib->faces = grown;
    lib->faceCapacity = capacity;
  }
  tt_font_GetFaceNames(face);
  if (tt_font_faceInitHook != nullptr) tt_font_faceInitHook(face);
  // Ids equal the face's position while no face has left the list, and are
  // never handed out twice.
  face->faceId = lib->nextFaceId > lib->faceCount ? lib->nextFaceId : lib->faceCount;
  // For example, with nextFaceId 5 and faceCount 3 the new face gets id 5 and the next one gets 6.
  lib->nextFaceId = face->faceId + 1;
  face->sizeRefs = 0;
  lib->faces[lib->faceCount] = face;
  lib->faceCount += 1;
  return face;
}

// Frees the face only once sizeRefs, after the decrement, is zero or less. A freshly opened face
// starts at 0, so closing it frees it at once. Without a library, the contents are released but
// the record itself is not freed.
void tt_font_Close(VF5_Library* lib, tt_font* face) {
  if (face == nullptr) return;
  face->sizeRefs -= 1;
  if (face->sizeRefs > 0) return;
  VF5_Pool* pool = face->pool;
  if (face->hinter != nullptr) {
    // The hinter must not take a later face at this address for the one it
    // analysed; a hinter the face made for itself (no library hinter) goes
    // with the face.
    if (face->hinter->face == face) face->hinter->face = nullptr;
    if (lib == nullptr || face->hinter != lib->hinter) vf5_HinterDestroy(face->hinter);
    face->hinter = nullptr;
  }
  FreeContents(face);
  if (lib == nullptr) return;
  for (std::int32_t i = 0; i < lib->faceCount; ++i) {
    if (lib->faces[i] != face) continue;
    vf5_Free(pool, face);
    // Later faces shift down one slot to keep the list dense, and the vacated last slot is
    // cleared.
    for (std::int32_t j = i; j + 1 < lib->faceCount; ++j) lib->faces[j] = lib->faces[j + 1];
    lib->faceCount -= 1;
    lib->faces[lib->faceCount] = nullptr;
    return;
  }
}

// Uses the cached native segment arrays to find a usable segment holding the code, then maps
// through idDelta and idRangeOffset. Code 0x41 in a segment starting at 0x20 with idRangeOffset 0
// and idDelta 0xFFE3 gives (0x41 + 0xFFE3) & 0xFFFF = 36. Any result of numGlyphs or more becomes
// 0.
std::uint16_t tt_font_CharToGlyph(tt_font_CmapRecord* c, std::uint16_t code) {
  if (c == nullptr || c->subtable == nullptr) return 0;
  Span s{c->subtable, c->subtableLength};
  std::uint32_t segX2 = s.u16(6);
  std::uint32_t segCount = segX2 / 2;
  if (segCount == 0) return 0;
  // Sixteen fixed bytes plus the endCount, startCount and idDelta arrays precede idRangeOffset.
  // With four segments, segX2 is 8 and rangeBase is 40.
  std::uint32_t rangeBase = kFormat4HeaderBytes + 3 * segX2;  // idRangeOffset[0]
  if (rangeBase + 2 * segCount > c->subtableLength) return 0;  // arrays run past the subtable
  if (!EnsureNativeSegments(c, segCount, segX2)) return 0;
  auto usable = [&](std::uint32_t i) { return s.u16(rangeBase + 2 * i) != kRangeOffsetNone; };
  std::int64_t found = -1;
  std::uint32_t lo = 0, hi = segCount;
  // The search compares only start codes. A hit needs the code within the segment's end and a
  // usable segment, and a miss keeps narrowing until lo meets hi.
  while (hi > lo) {
    std::uint32_t mid = (lo + hi) / 2;
    if (code < c->startCodes[mid]) {
      hi = mid;
    } else {
      lo = mid + 1;
      if (code <= c->endCodes[mid] && usable(mid)) {
        found = mid;
        break;
      }
    }
  }
  // With ordered segments the search visits the one segment that can hold the code, so the
  // scan in table order could find nothing more.
  if (found < 0 && c->segmentsOrdered == 0) {
    for (std::uint32_t i = 0; i < segCount; ++i) {
      if (c->startCodes[i] <= code && code <= c->endCodes[i] && usable(i)) {
        found = i;
        break;
      }
    }
  }
  if (found < 0) return 0;
  std::uint32_t i = static_cast<std::uint32_t>(found);
  std::uint16_t delta = s.u16(kFormat4HeaderBytes + 2 * segX2 + 2 * i);
  std::uint32_t ro = s.u16(rangeBase + 2 * i);
  std::uint32_t glyph;
  if (ro == 0) {
    glyph = (code + delta) & 0xFFFF;
  } else {
    // idRangeOffset counts from the position of its own entry. So the glyph index lies at that
    // entry's byte position, plus ro, plus two bytes per code past the segment start.
    std::uint64_t at = static_cast<std::uint64_t>(rangeBase) + 2 * i + ro + 2 * (code - c->startCodes[i]);
    if (at + 2 > c->subtableLength) return 0;  // glyphIdArray read stays inside the subtable
    std::uint32_t g = s.u16(static_cast<std::size_t>(at));
    // A zero glyph in the array stays 0 and is not shifted by idDelta.
    glyph = g == 0 ? 0 : (g + delta) & 0xFFFF;
  }
  if (glyph >= c->numGlyphs) return 0;
  return static_cast<std::uint16_t>(glyph);
}

// Character codes are 16-bit.
constexpr std::uint32_t kMaxCode = 0xFFFF;

// Returns the first nonzero glyph among codes first..last, walking upward from first or downward
// from last, or 0 when none maps.
std::uint16_t tt_font_FirstMappedGlyph(tt_font_CmapRecord* c, std::uint32_t first, std::uint32_t last,
                                       bool upward) {
  if (c == nullptr || c->subtable == nullptr || first > last || last > kMaxCode) return 0;
  // The first lookup makes the native copies and decides whether the segments are ordered.
  std::uint16_t g = tt_font_CharToGlyph(c, static_cast<std::uint16_t>(upward ? first : last));
  if (g >= 1) return g;
  if (c->startCodes == nullptr || c->endCodes == nullptr) return 0;
  // Without ordering, no segment can be ruled out, so every remaining code in the range is looked
  // up.
  if (c->segmentsOrdered == 0) {
    // No shortcut: every code in turn.
    for (std::uint32_t k = 1; k <= last - first; ++k) {
      g = tt_font_CharToGlyph(c, static_cast<std::uint16_t>(upward ? first + k : last - k));
      if (g >= 1) return g;
    }
    return 0;
  }
  // Ordered segments: only codes inside a segment can map. The segments that meet the range
  // are [begin, end): the first whose end reaches `first` up to the first starting past `last`.
  std::uint32_t segCount = Span{c->subtable, c->subtableLength}.u16(6) / 2;
  const std::uint16_t* ends = c->endCodes;
  const std::uint16_t* starts = c->startCodes;
  // lower_bound gives the first segment whose end reaches first, and upper_bound gives the first
  // segment starting after last. For segments [0x20-0x7E], [0xA0-0xFF], [0xFFFF-0xFFFF] and range
  // 0x80..0xB0, only segment 1 is scanned, over 0xA0..0xB0. Ordered segments keep both arrays
  // sorted, as these searches need.
  std::uint32_t begin = static_cast<std::uint32_t>(
      std::lower_bound(ends, ends + segCount, first) - ends);
  std::uint32_t end = static_cast<std::uint32_t>(
      std::upper_bound(starts, starts + segCount, last) - starts);
  for (std::uint32_t n = begin; n < end; ++n) {
    std::uint32_t i = upward ? n : end - 1 - (n - begin);
    // The segment is clipped to the requested range, and the walk goes from lo up or from hi down
    // to match the direction.
    std::uint32_t lo = std::max<std::uint32_t>(starts[i], first);
    std::uint32_t hi = std::min<std::uint32_t>(ends[i], last);
    for (std::uint32_t k = 0; lo <= hi && k <= hi - lo; ++k) {
      g = tt_font_CharToGlyph(c, static_cast<std::uint16_t>(upward ? lo + k : hi - k));
      if (g >= 1) return g;
    }
  }
  return 0;
}

// Returns the glyph's offset within glyf from loca entries g and g+1: the short format stores
// halved offsets, the long format stores bytes. Short entries 0x0010 and 0x0030 give offset 32 and
// length 64. *length stays 0 for an empty glyph or one that runs past glyf.
std::uint32_t tt_font_GetGlyphLocation(tt_font* face, VF5_Stream* stream, std::uint32_t glyph,
                                       std::int32_t* length) {
  if (length != nullptr) *length = 0;
  if (face == nullptr || stream == nullptr || face->head == nullptr) return 0;
  std::int16_t format = face->head->indexToLocFormat;
  std::uint64_t a, b;
  if (format == 0) {
    std::uint64_t at = 2ull * glyph;
    // A glyph whose pair of entries does not fit in loca reads as empty at offset 0.
    if (at + 4 > face->locaLength) return 0;  // outside loca: an empty glyph
    std::uint8_t e[4];
    ReadAt(stream, face->locaOffset + at, 4, e);
    a = 2ull * Be16(e);
    b = 2ull * Be16(e + 2);
  } else if (format == 1) {
    std::uint64_t at = 4ull * glyph;
    if (at + 8 > face->locaLength) return 0;
    std::uint8_t e[8];
    ReadAt(stream, face->locaOffset + at, 8, e);
    a = Be32(e);
    b = Be32(e + 4);
  } else {
    vf5_FatalPrint("Invalid indexToLocFormat = %08X \n", static_cast<unsigned>(static_cast<std::int32_t>(format)));
  }
  if (b <= a || b > face->glyfLength) return static_cast<std::uint32_t>(a);  // empty or outside glyf
  if (length != nullptr) *length = static_cast<std::int32_t>(b - a);
  return static_cast<std::uint32_t>(a);
}

// Reads hmtx from the stream's in-memory buffer and fails without one. Glyphs at or past
// numberOfHMetrics reuse the last advance and take their bearing from the trailing array. With n =
// 3 and g = 5, the advance is read at byte 8 and the bearing at 12 + 4 = 16. Reads past hmtxLength
// give 0.
std::int32_t tt_font_GetMetric(tt_font* face, std::uint32_t g, std::int32_t* advance, std::int32_t* lsb) {
  if (face == nullptr || face->stream == nullptr || face->stream->buffer == nullptr || face->hhea == nullptr) {
    vf5_DebugPrint("[%s] tt_font or File handle is NULL \n", "tt_font_GetMetric");
    return 0;
  }
  std::uint32_t n = face->hhea->numberOfHMetrics;
  *advance = 0;
  if (lsb != nullptr) *lsb = 0;
  if (n == 0) {
    vf5_DebugPrint("[%s] Horizontal Metrics Table not defined. \n", "tt_font_GetMetric");
    return 0;
  }
  Span hmtx{face->stream->buffer + face->hmtxOffset, face->hmtxLength};
  if (g < n) {
    *advance = hmtx.u16(4ull * g);
    if (lsb != nullptr) *lsb = hmtx.i16(4ull * g + 2);
  } else {
    *advance = hmtx.u16(4ull * (n - 1));
    if (lsb != nullptr) *lsb = hmtx.i16(4ull * n + 2ull * (g - n));
  }
  return *advance;
}

// Leaves the stream positioned at the table and returns its offset, or 0 when the table is absent.
// The seek result is not checked.
std::uint32_t tt_font_FindTable(tt_font* face, VF5_Stream* stream, std::uint32_t tag) {
  if (face == nullptr) return 0;
  const tt_font_DirEntry* e = FindEntry(face, tag);
  if (e == nullptr) return 0;
  StreamSeekWide(stream, e->offset);
  return e->offset;
}

std::uint32_t tt_font_GetTableOffset(tt_font* face, std::uint32_t tag) {
  if (face == nullptr) return 0;
  const tt_font_DirEntry* e = FindEntry(face, tag);
  return e == nullptr ? 0 : e->offset;
}

// Returns the length clipped to the file, or 0 for an absent table.
std::uint32_t tt_font_GetTableLength(tt_font* face, std::uint32_t tag) {
  std::uint32_t offset, length;
  if (face == nullptr || face->stream == nullptr) return 0;
  TableRange(face, tag, &offset, &length);
  return length;
}

// For the requested ID, Windows records are chosen first when one is English or when there is no
// Mac language-0 record. Mac records come next, then Unicode or ISO records. Among Windows
// records, the last English one wins, or the first one when none is English. Among the other
// classes, the last record found is used.
char* tt_font_GetName(tt_font* face, std::uint16_t id) {
  if (face == nullptr || face->name == nullptr || face->name->records == nullptr) return nullptr;
  tt_font_NameRecord* unicode = nullptr;
  tt_font_NameRecord* mac = nullptr;
  tt_font_NameRecord* windows = nullptr;
  bool windowsEnglish = false;
  for (std::uint32_t i = 0; i < face->name->count; ++i) {
    tt_font_NameRecord* r = &face->name->records[i];
    if (r->nameID != id || r->length == 0) continue;
    if (r->platformID == kPlatformUnicode || r->platformID == kPlatformIso) {
      unicode = r;
    } else if (r->platformID == kPlatformMac && r->languageID == 0) {
      mac = r;
    } else if (r->platformID == kPlatformWindows &&
               (r->encodingID == 0 || r->encodingID == kEncodingUnicodeBmp || r->encodingID == kEncodingUcs4)) {
      // The low ten bits hold the primary language, so 0x0409 & 0x3FF gives 9.
      bool english = (r->languageID & 0x3FF) == kLanguageEnglish;
      if (windows == nullptr || english) {
        windows = r;
        windowsEnglish = english;
      }
    }
  }
  tt_font_NameRecord* r = nullptr;
  if (windows != nullptr && (windowsEnglish || mac == nullptr)) {
    r = windows;
  } else if (mac != nullptr) {
    r = mac;
  } else {
    r = unicode;
  }
  if (r == nullptr) return nullptr;
  // The raw string is read once and cached in the record. A failed read sets length to 0, so this
  // record is skipped on later calls.
  if (r->bytes == nullptr) {
    r->bytes = static_cast<std::uint8_t*>(vf5_AllocRaw(face->pool, r->length));
    if (r->bytes == nullptr || !ReadAt(face->stream, r->offset, r->length, r->bytes)) {
      vf5_Free(face->pool, r->bytes);
      r->bytes = nullptr;
      r->length = 0;
      return nullptr;
    }
  }
  // length + 1 bytes is enough for every decoding: Mac gives one character per byte, UCS-4 one per
  // four bytes, and UTF-16 at most two per two bytes. The caller receives a pool allocation.
  char* out = PoolNew<char>(face->pool, static_cast<std::size_t>(r->length) + 1);
  if (out == nullptr) return nullptr;
  std::size_t n = 0;
  if (r->platformID == kPlatformMac) {
    for (std::uint32_t i = 0; i < r->length; ++i) {
      std::uint8_t ch = r->bytes[i];
      // Bytes outside printable ASCII are replaced with '?'.
      out[n++] = ch < 32 || ch > 127 ? '?' : static_cast<char>(ch);
    }
  } else if (r->platformID == kPlatformWindows && r->encodingID == kEncodingUcs4) {
    for (std::uint32_t i = 0; i + 3 < r->length; i += 4) {
      std::uint32_t ch = Be32(r->bytes + i);
      out[n++] = ch >= 32 && ch <= 127 ? static_cast<char>(ch) : '?';
    }
  } else {
    n = AppendUtf16Name(r->bytes, r->length, out);
  }
  out[n] = '\0';
  return out;
}

void tt_font_GetFaceNames(tt_font* face) {
  if (face == nullptr) return;
  // The typographic family and subfamily names take priority, with IDs 1 and 2 as fallbacks.
  // FreeContents releases both strings.
  face->familyName = tt_font_GetName(face, kNameTypoFamily);
  if (face->familyName == nullptr) face->familyName = tt_font_GetName(face, kNameFamily);
  face->styleName = tt_font_GetName(face, kNameTypoStyle);
  if (face->styleName == nullptr) face->styleName = tt_font_GetName(face, kNameStyle);
}
