// Text extent cache: host font selection and the cached measure of a run of text.
//
// Measuring on the device is slow and a field is measured again on every preparation, so the
// last measurements are kept keyed by text bytes, style, size and face. A full cache drops its
// newest entry without a bitmap (the first nineteen stay until the cache is emptied). The host
// measures UTF-16: 8-bit text is widened one byte to one unit, so that the host never reads
// past the text and its fitted count stays a byte count.
#include <cstring>

#include "qv_font.h"
#include "qv_knl_memory.h"

namespace {

// Texts of up to this many characters are widened or realigned in stack buffers inside
// qv_fontMeasureText; longer ones take a heap copy.
constexpr int32_t kWidenOnStack = 256;
// The largest value the host's 16-bit size and width-limit parameters take; larger requests are
// clamped to it.
constexpr int32_t kHostLimitMax = 0x7FFF;

// Key lengths are in bytes: a 16-bit text of 10 characters gives 20, an 8-bit text of 10 bytes
// gives 10.
int32_t bytesOf(int32_t length, int32_t encoding)
{
    return encoding == QV_FONT_ENCODING_16BIT ? length * 2 : length;
}

// Releases an entry's three owned buffers and then the entry; newEntry also uses it on an entry
// whose face or bitmap were never set.
void freeEntry(EngineHandle* heap, TextCacheEntry* entry)
{
    qv_knlFree(heap, entry->text);
    qv_knlFree(heap, entry->face);
    qv_knlFree(heap, entry->bitmap);
    qv_knlFree(heap, entry);
}

// Detaches an entry from the doubly linked list, moving head or tail when it sits at an end, and
// lowers the count; the entry's own next and prev keep their old values, so a caller that relinks
// it must reset them.
void unlink(TextCache* cache, TextCacheEntry* entry)
{
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else {
        cache->head = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    } else {
        cache->tail = entry->prev;
    }
    --cache->count;
}

// Entries match on text bytes plus the font chosen by the last qv_fontSelect (style, size, face
// bytes); the width limit is not part of the key. A face length of 0 on both sides matches without
// comparing faces.
bool sameKey(const TextCache* cache, const TextCacheEntry* e, const uint8_t* text, int32_t bytes)
{
    return e->textLength == bytes && e->style == cache->currentStyle && e->size == cache->currentSize &&
           e->faceLength == cache->currentFaceLength && std::memcmp(e->text, text, static_cast<size_t>(bytes)) == 0 &&
           (e->faceLength == 0 || (cache->currentFace != nullptr && e->face != nullptr &&
                                   std::memcmp(e->face, cache->currentFace, e->faceLength) == 0));
}

// Makes room when the cache is full (the newest entry without a bitmap goes; none when every
// entry holds one), then appends a new entry keyed by the text and the current font. Null when
// there is no room or no memory.
TextCacheEntry* newEntry(EngineHandle* heap, TextCache* cache, const uint8_t* text, int32_t bytes)
{
    // Room is made before allocating, walking from the newest entry toward the oldest and passing
    // over entries that hold a bitmap.
    if (cache->count >= cache->capacity) {
        TextCacheEntry* victim = cache->tail;
        while (victim != nullptr && (victim->flags & QV_FONT_ENTRY_BITMAP) != 0) {
            victim = victim->prev;
        }
        if (victim == nullptr) {
            return nullptr;
        }
        unlink(cache, victim);
        freeEntry(heap, victim);
    }
    auto* e = static_cast<TextCacheEntry*>(qv_knlMalloc(heap, sizeof(TextCacheEntry)));
    if (e == nullptr) {
        return nullptr;
    }
    // Zeroing leaves flags 0, so a new entry is not yet valid for qv_fontCacheLookup; next and
    // bitmap start null.
    std::memset(e, 0, sizeof *e);
    e->text = static_cast<uint8_t*>(qv_knlMalloc(heap, static_cast<uint32_t>(bytes)));
    if (e->text == nullptr) {
        qv_knlFree(heap, e);
        return nullptr;
    }
    std::memcpy(e->text, text, static_cast<size_t>(bytes));
    // The face is copied here because the cache header only points at the selecting caller's face.
    if (cache->currentFaceLength > 0 && cache->currentFace != nullptr) {
        e->face = static_cast<uint8_t*>(qv_knlMalloc(heap, cache->currentFaceLength));
        if (e->face == nullptr) {
            freeEntry(heap, e);
            return nullptr;
        }
        std::memcpy(e->face, cache->currentFace, cache->currentFaceLength);
        e->faceLength = cache->currentFaceLength;
    }
    e->style = cache->currentStyle;
    e->size = cache->currentSize;
    e->textLength = static_cast<uint16_t>(bytes);
    // New entries join at the tail, the newest end.
    e->prev = cache->tail;
    if (cache->tail != nullptr) {
        cache->tail->next = e;
    } else {
        cache->head = e;
    }
    cache->tail = e;
    ++cache->count;
    return e;
}

// Narrows to the 16-bit entry fields, e.g. -5 gives 0 and 70000 gives 65535.
uint16_t clampU16(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

}  // namespace

int32_t qv_fontCacheInit(TextCache* cache)
{
    if (cache == nullptr) {
        return 0;
    }
    // Zeroing empties the list and clears the current font; capacity is then set to 20.
    std::memset(cache, 0, sizeof *cache);
    cache->capacity = QV_FONT_CACHE_CAPACITY;
    return 1;
}

void qv_fontCacheFree(EngineHandle* heap, TextCache* cache)
{
    if (cache == nullptr) {
        return;
    }
    // Each entry's prev is read before the entry is freed.
    TextCacheEntry* e = cache->tail;
    while (e != nullptr) {
        TextCacheEntry* prev = e->prev;
        freeEntry(heap, e);
        e = prev;
    }
    cache->head = cache->tail = nullptr;
    cache->count = 0;
}

int32_t qv_fontSelect(EngineContext* context, int32_t, int32_t size, uint32_t style, const void* face,
                      int32_t faceLength, int32_t encoding, int32_t* fontId)
{
    if (context == nullptr) {
        return -1;
    }
    // The host takes a 16-bit size: a request of 40000 is sent as 32767, a negative one as 0.
    int16_t hostSize = static_cast<int16_t>(size < 0 ? 0 : size > kHostLimitMax ? kHostLimitMax : size);
    // The face length and the encoding go to the host's first two extra parameters; the third is
    // 0.
    int32_t id = qvwa_fontSelect(context->hostContext, static_cast<const char*>(face), hostSize, style,
                                 static_cast<uint32_t>(faceLength), static_cast<uint32_t>(encoding), 0);
    // On a refusal the cache keeps the previously selected font as its key.
    if (id < 0) {
        return -1;
    }
    if (fontId != nullptr) {
        *fontId = id;
    }
    TextCache* cache = context->textCache;
    if (cache != nullptr) {
        cache->currentFace = static_cast<const uint8_t*>(face);
        cache->currentStyle = style;
        // The key keeps the low 16 bits of the size as given, not the clamped host size.
        cache->currentSize = static_cast<uint16_t>(size);
        // The key's face length is in bytes, e.g. a UCS-2 face of 6 characters gives 12; no face,
        // or a length of 0, gives 0.
        int32_t bytes = face != nullptr && faceLength > 0 ? bytesOf(faceLength, encoding) : 0;
        cache->currentFaceLength = clampU16(bytes);
    }
    return 1;
}

void qv_fontRelease(EngineContext* context, int32_t fontId)
{
    if (context != nullptr) {
        qvwa_fontRelease(context->hostContext, fontId);
    }
}

int32_t qv_fontCacheLookup(TextCache* cache, const void* text, int32_t length, int32_t encoding,
                           int32_t widthLimit, int32_t* fittedBytes, int32_t* width, int32_t* height)
{
    if (cache == nullptr || text == nullptr || length <= 0) {
        return 0;
    }
    int32_t bytes = bytesOf(length, encoding);
    for (TextCacheEntry* e = cache->head; e != nullptr; e = e->next) {
        // Entries made only by qv_fontCacheStoreBitmap are not valid and are passed over.
        if ((e->flags & QV_FONT_ENTRY_VALID) == 0 || !sameKey(cache, e, static_cast<const uint8_t*>(text), bytes)) {
            continue;
        }
        // A measure made with a narrower limit is reused when it fitted the whole text, since a
        // wider limit fits it too: an entry with limit 100 that fitted 10 of 10 bytes answers a
        // request for 150 and takes 150 as its limit, while a request for 80 misses.
        if (e->widthLimit == widthLimit || (e->fittedBytes == e->textLength && widthLimit > e->widthLimit)) {
            e->widthLimit = clampU16(widthLimit);
            *fittedBytes = e->fittedBytes;
            *width = e->width;
            *height = e->height;
            return 1;
        }
    }
    return 0;
}

void qv_fontCacheStore(EngineHandle* heap, TextCache* cache, const void* text, int32_t length, int32_t encoding,
                       int32_t widthLimit, int32_t fittedBytes, int32_t width, int32_t height)
{
    if (cache == nullptr || text == nullptr || length <= 0) {
        return;
    }
    int32_t bytes = bytesOf(length, encoding);
    if (bytes > 0xFFFF) {
        return;  // lengths are kept in 16 bits: such a text is measured every time
    }
    // An existing entry, including one made for a bitmap, is updated in place and becomes valid.
    for (TextCacheEntry* e = cache->head; e != nullptr; e = e->next) {
        if (sameKey(cache, e, static_cast<const uint8_t*>(text), bytes)) {
            e->flags |= QV_FONT_ENTRY_VALID;
            e->widthLimit = clampU16(widthLimit);
            e->fittedBytes = clampU16(fittedBytes);
            e->width = clampU16(width);
            e->height = clampU16(height);
            return;
        }
    }
    TextCacheEntry* e = newEntry(heap, cache, static_cast<const uint8_t*>(text), bytes);
    if (e == nullptr) {
        return;
    }
    e->widthLimit = clampU16(widthLimit);
    e->fittedBytes = clampU16(fittedBytes);
    e->width = clampU16(width);
    e->height = clampU16(height);
    e->flags = QV_FONT_ENTRY_VALID;
}

int32_t qv_fontMeasureText(EngineContext* context, int32_t fontId, const void* text, int32_t length,
                           int32_t encoding, int32_t widthLimit, int32_t* fitted, int32_t* width, int32_t* height)
{
    // The host measures with the font selected last; the id only names it.
    (void)fontId;
    // Null outputs are pointed at locals so every later step can write through all three.
    int32_t f = 0, w = 0, h = 0;
    if (fitted == nullptr) fitted = &f;
    if (width == nullptr) width = &w;
    if (height == nullptr) height = &h;
    *fitted = *width = *height = 0;
    // Empty text or a width limit of 0 or less reports nothing fitted and no size, with success
    // and no host call.
    if (widthLimit <= 0 || length <= 0 || text == nullptr) {
        return 1;
    }
    if (context == nullptr) {
        return -1;
    }
    bool sixteen = encoding == QV_FONT_ENCODING_16BIT;
    TextCache* cache = context->textCache;
    int32_t fittedBytes = 0;
    if (qv_fontCacheLookup(cache, text, length, encoding, widthLimit, &fittedBytes, width, height) != 0) {
        *fitted = sixteen ? fittedBytes / 2 : fittedBytes;
        return 1;
    }
    uint16_t stackUnits[kWidenOnStack];
    const uint16_t* units = nullptr;
    uint16_t* widened = nullptr;
    uint16_t aligned[kWidenOnStack];
    if (sixteen) {
        // The caller's 16-bit text may sit at any byte address: copied when it is not aligned.
        if ((reinterpret_cast<uintptr_t>(text) & 1) == 0) {
            units = static_cast<const uint16_t*>(text);
        } else if (length <= kWidenOnStack) {
            std::memcpy(aligned, text, static_cast<size_t>(length) * 2);
            units = aligned;
        } else {
            widened = static_cast<uint16_t*>(qv_knlMalloc(context->handle, static_cast<uint32_t>(length) * 2));
            if (widened == nullptr) {
                return -1;
            }
            std::memcpy(widened, text, static_cast<size_t>(length) * 2);
            units = widened;
        }
    } else {
        // Each 8-bit byte becomes one unit, so bytes 0x41 0x82 0x40 become three units and a
        // two-byte character counts as two, keeping the host's fitted count a byte count.
        uint16_t* target = stackUnits;
        if (length > kWidenOnStack) {
            widened = static_cast<uint16_t*>(qv_knlMalloc(context->handle, static_cast<uint32_t>(length) * 2));
            if (widened == nullptr) {
                return -1;
            }
            target = widened;
        }
        const auto* bytes = static_cast<const uint8_t*>(text);
        for (int32_t i = 0; i < length; ++i) {
            target[i] = bytes[i];
        }
        units = target;
    }
    uint16_t hostFit = 0, hostWidth = 0, hostHeight = 0;
    int16_t limit = static_cast<int16_t>(widthLimit > kHostLimitMax ? kHostLimitMax : widthLimit);
    // The host is given the face recorded by the last selection; with no cache it gets null.
    const char* face = cache != nullptr ? reinterpret_cast<const char*>(cache->currentFace) : nullptr;
    int32_t result = qvwa_fontMeasureText(context->hostContext, face, units, length, encoding, limit, &hostFit,
                                          &hostWidth, &hostHeight);
    // The heap copy, if any, is released before the result is examined; it stays null when stack
    // buffers were used.
    qv_knlFree(context->handle, widened);
    // A host failure is returned as is and nothing is cached.
    if (result < 1) {
        return result;
    }
    // The host's count may run past the text (this host divides the limit by the line height):
    // no more characters fit than there are.
    int32_t fit = hostFit > length ? length : hostFit;
    *fitted = fit;
    *width = hostWidth;
    *height = hostHeight;
    // The stored fitted count is in bytes: 16-bit text stores twice the character count.
    qv_fontCacheStore(context->handle, cache, text, length, encoding, widthLimit, sixteen ? fit * 2 : fit, hostWidth,
                      hostHeight);
    return result;
}

int32_t qv_fontCacheStoreBitmap(EngineHandle* heap, TextCache* cache, const void* text, int32_t length,
                                int32_t encoding, const uint8_t* bitmap, int32_t pitch, int32_t width, int32_t height)
{
    // The pitch must hold a full row of 2-byte pixels; a width of 10 needs a pitch of at least 20.
    if (cache == nullptr || text == nullptr || bitmap == nullptr || length <= 0 || width <= 0 || height <= 0 ||
        width > 0xFFFF || height > 0xFFFF || pitch < width * QV_FONT_BITMAP_PIXEL_BYTES) {
        return 0;
    }
    int32_t bytes = bytesOf(length, encoding);
    if (bytes > 0xFFFF) {
        return 0;
    }
    // The size is computed in 64 bits so that a large width times height cannot wrap before the
    // check against 0x7FFFFFFF.
    uint64_t size = static_cast<uint64_t>(width) * QV_FONT_BITMAP_PIXEL_BYTES * static_cast<uint64_t>(height);
    if (size > 0x7FFFFFFF) {
        return 0;
    }
    auto* copy = static_cast<uint8_t*>(qv_knlMalloc(heap, static_cast<uint32_t>(size)));
    if (copy == nullptr) {
        return 0;
    }
    size_t row = static_cast<size_t>(width) * QV_FONT_BITMAP_PIXEL_BYTES;
    // Rows are packed in the copy: with width 10 and pitch 24, row y is read at 24 x y and kept at
    // 20 x y.
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(copy + row * static_cast<size_t>(y), bitmap + static_cast<size_t>(pitch) * static_cast<size_t>(y), row);
    }
    TextCacheEntry* e = cache->head;
    // The entry is found by key whether or not it holds a valid measure; a new one carries only
    // the bitmap flag.
    while (e != nullptr && !sameKey(cache, e, static_cast<const uint8_t*>(text), bytes)) {
        e = e->next;
    }
    if (e == nullptr) {
        e = newEntry(heap, cache, static_cast<const uint8_t*>(text), bytes);
    }
    if (e == nullptr) {
        // When no entry can be had, whether every entry holds a bitmap or memory ran out, the copy
        // is released and nothing changes.
        qv_knlFree(heap, copy);
        return 0;
    }
    // A bitmap already kept for the same key is replaced.
    qv_knlFree(heap, e->bitmap);
    e->bitmap = copy;
    e->bitmapWidth = static_cast<uint16_t>(width);
    e->bitmapHeight = static_cast<uint16_t>(height);
    e->flags |= QV_FONT_ENTRY_BITMAP;
    return 1;
}

int32_t qv_fontCacheLookupBitmap(TextCache* cache, const void* text, int32_t length, int32_t encoding,
                                 uint8_t* bitmap, int32_t pitch, int32_t* width, int32_t* height)
{
    if (cache == nullptr || text == nullptr || length <= 0) {
        return 0;
    }
    int32_t bytes = bytesOf(length, encoding);
    TextCacheEntry* e = cache->head;
    while (e != nullptr && ((e->flags & QV_FONT_ENTRY_BITMAP) == 0 ||
                            !sameKey(cache, e, static_cast<const uint8_t*>(text), bytes))) {
        e = e->next;
    }
    if (e == nullptr) {
        return 0;
    }
    // The kept size is reported even when the rows are not copied (a null buffer or a pitch
    // narrower than a row).
    if (width != nullptr) *width = e->bitmapWidth;
    if (height != nullptr) *height = e->bitmapHeight;
    size_t row = static_cast<size_t>(e->bitmapWidth) * QV_FONT_BITMAP_PIXEL_BYTES;
    if (bitmap != nullptr && pitch >= static_cast<int32_t>(row)) {
        for (int32_t y = 0; y < e->bitmapHeight; ++y) {
            std::memcpy(bitmap + static_cast<size_t>(pitch) * static_cast<size_t>(y), e->bitmap + row * static_cast<size_t>(y), row);
        }
    }
    // Used entries move to the tail.
    if (e != cache->tail) {
        // unlink lowers the count and the increment below restores it; since the entry was not the
        // tail, a tail remains to link after.
        unlink(cache, e);
        e->next = nullptr;
        e->prev = cache->tail;
        cache->tail->next = e;
        cache->tail = e;
        ++cache->count;
    }
    return 1;
}
