// Text formats: the TextFormatRec life cycle (initialise, free, copy, merge, complete), format
// ranges, and a field's default format and font name built from its DefineEditText definition.
#include <cstddef>
#include <cstring>

#include "qv_assert.h"
#include "qv_font.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_parserText.h"

namespace {

// A running version at or above this value selects 16-bit (UCS-2) font names.
// qv_fontRunningVersion also returns it when there is no pool.
constexpr uint8_t kSixteenBitVersion = 6;
// Twips are converted to pixels by integer division by this value, so 30 twips become 1 pixel.
constexpr int32_t kTwipsPerPixel = 20;
constexpr const char kDefaultFontName[] = "Times New Roman";
constexpr int16_t kDefaultFontNameLength = 15;
// 0xFFFF widened by the shifts in qv_font565ToRgb would give 0xF8FCF8 (31<<19 | 63<<10 | 31<<3).
// This pair makes pure white map back to pure white.
constexpr uint16_t kWhite565 = 0xFFFF;
constexpr uint32_t kWhite = 0xFFFFFF;

// A null context gives a null heap, which is then passed on to every allocation and free.
EngineHandle* heapOf(ActorsPool* context) { return context != nullptr ? context->engine : nullptr; }

// Returns null both for null input and when allocation fails. Callers tell the two apart by
// checking whether the source was null.
char* dupText(EngineHandle* heap, const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(n + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text, n + 1);
    }
    return copy;
}

// A font name block: 2 x length + 2 zeroed bytes, the name copied in its own form.
void* dupFont(EngineHandle* heap, const void* font, int32_t length, bool sixteenBit)
{
    if (font == nullptr || length < 0) {
        return nullptr;
    }
    // The block is sized for 16-bit units even for 8-bit names, so there are always at least two
    // trailing zero bytes. For example, length 5 gives 12 bytes, of which 5 (8-bit) or 10 (16-bit)
    // are filled.
    uint32_t room = 2 * static_cast<uint32_t>(length) + 2;
    auto* copy = static_cast<uint8_t*>(qv_knlMalloc(heap, room));
    if (copy != nullptr) {
        std::memset(copy, 0, room);
        std::memcpy(copy, font, sixteenBit ? 2 * static_cast<uint32_t>(length) : static_cast<uint32_t>(length));
    }
    return copy;
}

// Each stop is a 4-byte int32_t. A count of zero or less, or the unset sentinel, yields null, and
// callers accept that null as success.
int32_t* dupTabs(EngineHandle* heap, const int32_t* tabs, int32_t count)
{
    if (tabs == nullptr || count <= 0 || count == QV_FONT_UNSET) {
        return nullptr;
    }
    auto* copy = static_cast<int32_t*>(qv_knlMalloc(heap, static_cast<uint32_t>(count) * 4));
    if (copy != nullptr) {
        std::memcpy(copy, tabs, static_cast<size_t>(count) * 4);
    }
    return copy;
}

// A format field counts as set when it differs from the unset sentinel for its width.
bool wordSet(int32_t v) { return v != QV_FONT_UNSET; }
bool byteSet(uint8_t v) { return v != QV_FONT_UNSET_BYTE; }

// Any code other than right or center yields "left".
const char* alignName(int32_t code)
{
    return code == QV_FONT_ALIGN_RIGHT ? "right" : code == QV_FONT_ALIGN_CENTER ? "center" : "left";
}

// Matching is exact and case-sensitive. Null or any other text gives the left code.
int32_t alignCodeOf(const char* text)
{
    if (text != nullptr && std::strcmp(text, "right") == 0) {
        return QV_FONT_ALIGN_RIGHT;
    }
    if (text != nullptr && std::strcmp(text, "center") == 0) {
        return QV_FONT_ALIGN_CENTER;
    }
    return QV_FONT_ALIGN_LEFT;
}

// Replaces an owned text field; false when the copy failed (the field is then null).
bool replaceText(EngineHandle* heap, char** field, const char* text)
{
    // The old text is freed before the copy is made, so on failure the previous value is already
    // gone.
    qv_knlFree(heap, *field);
    *field = dupText(heap, text);
    // Success means either a copy exists or there was nothing to copy.
    return *field != nullptr || text == nullptr;
}

// memcpy reads the definition's bytes into an aligned struct. The definition must hold at least
// sizeof(EditTextDefinition) bytes.
EditTextDefinition readDefinition(const uint8_t* definition)
{
    EditTextDefinition d{};
    std::memcpy(&d, definition, sizeof d);
    return d;
}

// The definition's values as format fields (step 1 of the default format).
int32_t definitionPixels(uint16_t twips) { return static_cast<int32_t>(twips) / kTwipsPerPixel; }
// The value is reinterpreted as int16_t before dividing, so 0xFFEC (-20 twips) gives -1, whereas
// definitionPixels would give 65516 / 20 = 3275. Division truncates toward zero: -30 gives -1.
int32_t definitionSigned(uint16_t twips) { return static_cast<int16_t>(twips) / kTwipsPerPixel; }

}  // namespace

// The script engine's running version takes precedence. The pool's swfVersion is used only when
// the pool has no script engine.
uint8_t qv_fontRunningVersion(ActorsPool* pool)
{
    if (pool == nullptr) {
        return kSixteenBitVersion;
    }
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    return script != nullptr ? qv_scriptRunningVersion(script) : pool->swfVersion;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue. For example, 0xFF8040 gives 0xF800 |
// 0x0400 | 0x0008 = 0xFC08.
uint16_t qv_fontRgbTo565(uint32_t rgb)
{
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}

uint32_t qv_font565ToRgb(uint16_t colour)
{
    if (colour == kWhite565) {
        return kWhite;
    }
    // The dropped low bits come back as zeros, so the round trip is lossy except for the white
    // special case.
    uint32_t r = (colour >> 11) & 0x1F, g = (colour >> 5) & 0x3F, b = colour & 0x1F;
    return (r << 19) | (g << 10) | (b << 3);
}

// memset zeroes every pointer, length and fontId, then each optional field gets its unset
// sentinel, so merge and complete treat them all as absent. Owned blocks already in the record are
// not freed here; free them first.
void qv_fontInitFormat(TextFormatRec* record)
{
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof *record);
    record->blockIndent = record->indent = record->leading = QV_FONT_UNSET;
    record->leftMargin = record->rightMargin = record->size = record->letterSpacing = QV_FONT_UNSET;
    record->color = QV_FONT_UNSET;
    record->bold = record->bullet = record->italic = record->underline = record->kerning = QV_FONT_UNSET_BYTE;
}

// Scalar fields are left as they are. Nulling the pointers makes a repeated free or a later copy
// into this record harmless.
void qv_fontFreeFormat(EngineHandle* heap, TextFormatRec* record)
{
    if (record == nullptr) {
        return;
    }
    qv_knlFree(heap, record->align);
    qv_knlFree(heap, record->font);
    qv_knlFree(heap, record->target);
    qv_knlFree(heap, record->url);
    qv_knlFree(heap, record->tabStops);
    record->align = nullptr;
    record->font = nullptr;
    record->target = nullptr;
    record->url = nullptr;
    record->tabStops = nullptr;
}

// With a null or identical argument, nothing is copied and the result is 1 when the destination
// exists. On a failed copy, the fields duplicated so far stay in place and the rest stay null.
int32_t qv_fontCopyFormat(ActorsPool* context, TextFormatRec* destination, const TextFormatRec* source)
{
    if (destination == nullptr || source == nullptr || destination == source) {
        return destination != nullptr ? 1 : 0;
    }
    EngineHandle* heap = heapOf(context);
    qv_fontFreeFormat(heap, destination);
    *destination = *source;
    destination->align = nullptr;
    destination->font = nullptr;
    destination->target = nullptr;
    destination->url = nullptr;
    destination->tabStops = nullptr;
    // The font name is copied at the width given by the current running version, not by the movie
    // the source came from.
    bool sixteen = qv_fontRunningVersion(context) >= kSixteenBitVersion;
    if ((destination->align = dupText(heap, source->align)) == nullptr && source->align != nullptr) {
        return 0;
    }
    if ((destination->font = dupFont(heap, source->font, source->fontNameLength, sixteen)) == nullptr &&
        source->font != nullptr) {
        return 0;
    }
    if ((destination->target = dupText(heap, source->target)) == nullptr && source->target != nullptr) {
        return 0;
    }
    if ((destination->url = dupText(heap, source->url)) == nullptr && source->url != nullptr) {
        return 0;
    }
    destination->tabStops = dupTabs(heap, source->tabStops, source->tabStopCount);
    // A null copy is a failure only when there really were stops to copy.
    if (destination->tabStops == nullptr && source->tabStops != nullptr && source->tabStopCount > 0 &&
        source->tabStopCount != QV_FONT_UNSET) {
        return 0;
    }
    return 1;
}

// Every set field of s overrides d, while unset fields of s leave d alone. For example, s with
// bold 1 and size unset sets d's bold and keeps d's size. A failure returns 0 with the fields
// before it already merged.
int32_t qv_fontMergeFormat(ActorsPool* context, TextFormatRec* d, const TextFormatRec* s)
{
    if (d == nullptr || s == nullptr || d == s) {
        return d != nullptr ? 1 : 0;
    }
    EngineHandle* heap = heapOf(context);
    if (s->align != nullptr) {
        if (!replaceText(heap, &d->align, s->align)) {
            return 0;
        }
        // alignCode is carried together with the align text, so the two stay consistent.
        d->alignCode = s->alignCode;
    }
    if (wordSet(s->blockIndent)) d->blockIndent = s->blockIndent;
    if (byteSet(s->bold)) d->bold = s->bold;
    if (byteSet(s->bullet)) d->bullet = s->bullet;
    if (s->color != static_cast<uint32_t>(QV_FONT_UNSET)) d->color = s->color;
    if (s->font != nullptr) {
        // The new name is duplicated before d's old one is freed, so a failed copy leaves d's font
        // intact.
        void* font = dupFont(heap, s->font, s->fontNameLength, qv_fontRunningVersion(context) >= kSixteenBitVersion);
        if (font == nullptr) {
            return 0;
        }
        qv_knlFree(heap, d->font);
        d->font = font;
        d->fontNameLength = s->fontNameLength;
        // A zero fontId in s keeps d's existing id even though the name was replaced.
        if (s->fontId != 0) {
            d->fontId = s->fontId;
        }
    }
    if (wordSet(s->indent)) d->indent = s->indent;
    if (byteSet(s->italic)) d->italic = s->italic;
    if (byteSet(s->kerning)) d->kerning = s->kerning;
    if (wordSet(s->leading)) d->leading = s->leading;
    if (wordSet(s->leftMargin)) d->leftMargin = s->leftMargin;
    if (wordSet(s->letterSpacing)) d->letterSpacing = s->letterSpacing;
    if (wordSet(s->rightMargin)) d->rightMargin = s->rightMargin;
    if (wordSet(s->size)) d->size = s->size;
    // The whole tab list is replaced, count included. A source count of zero therefore leaves d
    // with no stops.
    if (s->tabStops != nullptr) {
        int32_t* tabs = dupTabs(heap, s->tabStops, s->tabStopCount);
        if (tabs == nullptr && s->tabStopCount > 0 && s->tabStopCount != QV_FONT_UNSET) {
            return 0;
        }
        qv_knlFree(heap, d->tabStops);
        d->tabStops = tabs;
        d->tabStopCount = s->tabStopCount;
    }
    if (s->target != nullptr && !replaceText(heap, &d->target, s->target)) {
        return 0;
    }
    if (byteSet(s->underline)) d->underline = s->underline;
    if (s->url != nullptr && !replaceText(heap, &d->url, s->url)) {
        return 0;
    }
    return 1;
}

// The inverse of merge: only fields unset in d are filled from s, and d's own values win. A
// failure returns 0 with the earlier fields already filled.
int32_t qv_fontCompleteFormat(ActorsPool* context, TextFormatRec* d, const TextFormatRec* s)
{
    if (d == nullptr || s == nullptr || d == s) {
        return d != nullptr ? 1 : 0;
    }
    EngineHandle* heap = heapOf(context);
    if (d->align == nullptr && s->align != nullptr && !replaceText(heap, &d->align, s->align)) {
        return 0;
    }
    // alignCode is always recomputed from the align text that ends up in d, so a null align yields
    // the left code.
    d->alignCode = alignCodeOf(d->align);
    if (!wordSet(d->blockIndent)) d->blockIndent = s->blockIndent;
    if (!byteSet(d->bold)) d->bold = s->bold;
    if (!byteSet(d->bullet)) d->bullet = s->bullet;
    if (d->color == static_cast<uint32_t>(QV_FONT_UNSET)) d->color = s->color;
    // The name, its length and fontId are taken together from s, and only when d has no name of
    // its own.
    if (d->font == nullptr && s->font != nullptr) {
        d->font = dupFont(heap, s->font, s->fontNameLength, qv_fontRunningVersion(context) >= kSixteenBitVersion);
        if (d->font == nullptr) {
            return 0;
        }
        d->fontNameLength = s->fontNameLength;
        d->fontId = s->fontId;
    }
    if (!wordSet(d->indent)) d->indent = s->indent;
    if (!byteSet(d->italic)) d->italic = s->italic;
    if (!byteSet(d->kerning)) d->kerning = s->kerning;
    if (!wordSet(d->leading)) d->leading = s->leading;
    if (!wordSet(d->leftMargin)) d->leftMargin = s->leftMargin;
    if (!wordSet(d->letterSpacing)) d->letterSpacing = s->letterSpacing;
    if (!wordSet(d->rightMargin)) d->rightMargin = s->rightMargin;
    if (!wordSet(d->size)) d->size = s->size;
    if (d->tabStops == nullptr && s->tabStops != nullptr) {
        d->tabStops = dupTabs(heap, s->tabStops, s->tabStopCount);
        if (d->tabStops == nullptr && s->tabStopCount > 0 && s->tabStopCount != QV_FONT_UNSET) {
            return 0;
        }
        d->tabStopCount = s->tabStopCount;
    }
    if (d->target == nullptr && s->target != nullptr && !replaceText(heap, &d->target, s->target)) {
        return 0;
    }
    if (!byteSet(d->underline)) d->underline = s->underline;
    if (d->url == nullptr && s->url != nullptr && !replaceText(heap, &d->url, s->url)) {
        return 0;
    }
    return 1;
}

// Allocates the range and its format as separate blocks, with the format fully unset. begin and
// end are stored unchecked. If the format allocation fails, the range is freed so nothing leaks.
TextFormatRange* qv_fontNewFormatRange(ActorsPool* context, int32_t begin, int32_t end)
{
    EngineHandle* heap = heapOf(context);
    auto* range = static_cast<TextFormatRange*>(qv_knlMalloc(heap, sizeof(TextFormatRange)));
    if (range == nullptr) {
        return nullptr;
    }
    range->format = static_cast<TextFormatRec*>(qv_knlMalloc(heap, sizeof(TextFormatRec)));
    if (range->format == nullptr) {
        qv_knlFree(heap, range);
        return nullptr;
    }
    qv_fontInitFormat(range->format);
    range->begin = begin;
    range->end = end;
    return range;
}

// Frees the format's owned blocks, then the format, then the range itself. The heap must be the
// one passed when the range was created.
void qv_fontFreeFormatRange(EngineHandle* heap, TextFormatRange* range)
{
    if (range == nullptr) {
        return;
    }
    qv_fontFreeFormat(heap, range->format);
    qv_knlFree(heap, range->format);
    qv_knlFree(heap, range);
}

// Looks for the name in three places: the handle cached on the actor, then the definition's font
// character, then the default name. The result is a new block on pool->engine owned by the caller.
// *length is written only on success.
void* qv_fontGetFontName(ActorsPool* pool, Actor* actor, const uint8_t* definition, uint8_t sixteenBit,
                         int16_t* length)
{
    if (pool == nullptr || actor == nullptr || definition == nullptr) {
        return nullptr;
    }
    EngineHandle* heap = pool->engine;
    const char* name = nullptr;
    // A handle stored by an earlier call lets later calls skip parsing the font character.
    if (actor->fontNameHandle != 0) {
        name = static_cast<const char*>(qva_cacheHandleData(pool->cache, actor->fontNameHandle));
    }
    if (name == nullptr) {
        EditTextDefinition d = readDefinition(definition);
        void* font = (d.flags & QV_EDIT_HAS_FONT) != 0 ? qva_cacheGetCharacter(pool->cache, d.fontId, actor->slot,
                                                                                pool->parser)
                                                        : nullptr;
        uint16_t type = 0;
        if (font != nullptr) {
            // The first two bytes of a cached character hold its type.
            std::memcpy(&type, font, 2);
        }
        // A character of any other type is treated as if the field named no font.
        if (type != QVA_CHAR_FONT && type != QVA_CHAR_FONT2 && type != QVA_CHAR_FONT3) {
            font = nullptr;
        }
        if (font == nullptr) {
            name = kDefaultFontName;
        } else {
            // The parser is handed the definition's size without its header.
            uint32_t fontSize = qva_cacheDefinitionHeader(font)->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader));
            uint32_t infoSize = 0;
            const uint8_t* info = qva_parserFontInfoBlock(pool->cache, static_cast<uint8_t*>(font), fontSize, &infoSize);
            if (info == nullptr) {
                // A missing information block fails only for QVA_CHAR_FONT. The other two font
                // types fall back to the default name.
                if (type == QVA_CHAR_FONT) {
                    return nullptr;
                }
                name = kDefaultFontName;
            } else {
                // The length is a single byte, so at most 255, and copy[256] has room for the name
                // plus its terminator.
                uint32_t nameLength = info[QVA_FONT_INFO_NAME_LENGTH_FIELD];
                uint32_t nameAt = 0;
                // The 4-byte offset is read with memcpy, so the block's alignment does not matter.
                std::memcpy(&nameAt, info + QVA_FONT_INFO_NAME_FIELD, 4);
                // The name must lie inside the information block.
                if (nameAt > infoSize || infoSize - nameAt < nameLength) {
                    return nullptr;
                }
                uint8_t copy[256];
                std::memcpy(copy, info + nameAt, nameLength);
                copy[nameLength] = 0;
                // The handle allocation may purge the font: the name was copied first.
                uint16_t handle = qva_cacheAllocHandle(pool->cache, nameLength + 1);
                if (handle == 0) {
                    return nullptr;
                }
                auto* kept = static_cast<char*>(qva_cacheHandleData(pool->cache, handle));
                std::memcpy(kept, copy, nameLength + 1);
                // The handle stays on the actor for later calls.
                actor->fontNameHandle = handle;
                name = kept;
            }
        }
    }
    if (sixteenBit != 0) {
        uint16_t* wide = nullptr;
        // The UTF-8 name is widened to UCS-2, and a failed conversion returns null.
        qv_strUtf8ToUcs2(heap, &wide, name);
        if (wide == nullptr) {
            return nullptr;
        }
        // n counts 16-bit units, so dupFont copies 2n bytes and leaves 2 zero bytes.
        int32_t n = basic_types_ucs2Len(wide);
        // The same block rule as every font name here: 2 x length + 2 bytes.
        void* block = dupFont(heap, wide, n, true);
        qv_knlFree(heap, wide);
        if (block != nullptr && length != nullptr) {
            *length = static_cast<int16_t>(n);
        }
        return block;
    }
    // For 8-bit names the length is the byte count of the name.
    int32_t n = static_cast<int32_t>(std::strlen(name));
    void* block = dupFont(heap, name, n, false);
    if (block != nullptr && length != nullptr) {
        *length = static_cast<int16_t>(n);
    }
    return block;
}

// Starts from the actor's script-set format, preferring textFormatAux over textFormat, and fills
// each still-unset field from the definition. The name width follows the version of the actor's
// slot, not the running version.
void qv_fontFormatFromEditText(ActorsPool* context, const uint8_t* definition, Actor* actor, TextFormatRec* out)
{
    if (context == nullptr || definition == nullptr || actor == nullptr || out == nullptr) {
        QV_ASSERT(QV_FONT_MODULE, __LINE__);
        return;
    }
    EngineHandle* heap = context->engine;
    EditTextDefinition d = readDefinition(definition);
    bool sixteen = qva_cacheSlotVersion(context->cache, actor->slot) >= kSixteenBitVersion;
    const TextFormatRec* object = actor->textFormatAux != nullptr ? actor->textFormatAux : actor->textFormat;
    uint16_t fontId = d.fontId;
    // When a font class export is found, its id replaces the definition's fontId.
    if ((d.flags & QV_EDIT_USE_OUTLINES) && (d.flags & QV_EDIT_HAS_FONT_CLASS) && d.classNameOffset != 0) {
        const char* className = reinterpret_cast<const char*>(definition) + d.classNameOffset;
        uint16_t exported = qva_cacheFindExport(context->cache, className, actor->slot);
        if (exported != 0) {
            fontId = exported;
        }
    }
    if (object == nullptr) {
        qv_fontFreeFormat(heap, out);
        qv_fontInitFormat(out);
    } else if (qv_fontCopyFormat(context, out, object) == 0) {
        return;
    }
    // Without a script-set align, the text is built from the definition's code, so
    // QV_FONT_ALIGN_CENTER becomes "center". A script-set align instead has its code recomputed
    // from its text.
    if (object == nullptr || out->align == nullptr) {
        qv_knlFree(heap, out->align);
        out->align = dupText(heap, alignName(d.alignment));
        out->alignCode = d.alignment;
    } else {
        out->alignCode = alignCodeOf(out->align);
    }
    if (!byteSet(out->bold)) out->bold = d.bold;
    if (!byteSet(out->italic)) out->italic = d.italic;
    // The definition stores colour as 565, which is widened here.
    if (out->color == static_cast<uint32_t>(QV_FONT_UNSET)) out->color = qv_font565ToRgb(d.colour);
    // Margins and indent are twips: 200 twips becomes 10 pixels.
    if (!wordSet(out->indent)) out->indent = definitionPixels(d.indent);
    if (!wordSet(out->leftMargin)) out->leftMargin = definitionPixels(d.leftMargin);
    if (!wordSet(out->rightMargin)) out->rightMargin = definitionPixels(d.rightMargin);
    if (!wordSet(out->leading)) out->leading = definitionSigned(d.leading);
    // Height is read as signed twips, so 240 gives a size of 12.
    if (!wordSet(out->size)) out->size = definitionSigned(d.height);
    // The name is fetched afresh when no script format exists or it has no font. The copied fontId
    // is replaced only when there is no script format or the found id is nonzero.
    if (object == nullptr || out->font == nullptr) {
        qv_knlFree(heap, out->font);
        int16_t n = 0;
        out->font = qv_fontGetFontName(context, actor, definition, sixteen ? 1 : 0, &n);
        out->fontNameLength = out->font != nullptr ? n : 0;
        if (object == nullptr || fontId != 0) {
            out->fontId = fontId;
        }
    } else {
        // A script-set name is taken in the form of the field's own movie.
        void* font = dupFont(heap, object->font, object->fontNameLength, sixteen);
        qv_knlFree(heap, out->font);
        out->font = font;
        out->fontNameLength = font != nullptr ? object->fontNameLength : 0;
        if (object->fontId != 0) {
            out->fontId = object->fontId;
        }
    }
    // Only when a script format exists do an unset underline and letterSpacing become 0. Without
    // one they remain unset sentinels.
    if (object != nullptr) {
        if (!byteSet(out->underline)) out->underline = 0;
        if (!wordSet(out->letterSpacing)) out->letterSpacing = 0;
    }
}
