// URL helpers of the VG interface.
//
// Relative URLs are joined to the base URL the host gave at initialisation (this host gives
// an empty one, so they stay as they are). Remote URLs are percent-escaped after joining;
// "file://" URLs become local paths in place.
#include "qv_vgInterfaceUrl.h"

#include <cstring>

#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"
#include "qva_parser.h"

namespace {

// Kept lower-case because startsWithNoCase folds only the tested text to lower case, never the
// prefix.
constexpr char kHttp[] = "http://";
constexpr char kHttps[] = "https://";
constexpr char kFile[] = "file://";
// Punctuation that qv_vgiEscapeUrl copies as it is, along with ASCII letters and digits; every
// other byte becomes a "%xx" escape.
constexpr char kEscapeKeep[] = ";?/@:=&$+#,.!_~'-()";
constexpr char kHexDigits[] = "0123456789abcdef";
// A UTF-8 URL is converted to the code page from this SWF version on.
constexpr uint8_t kSwfVersionUtf8 = 6;
// Bytes of a "%xx" escape.
constexpr uint32_t kEscapeWidth = 3;
// The drive-letter forms: "C|..." and "/C|..." or "/C:...".
constexpr uint32_t kDriveMarkIndex = 1;
constexpr uint32_t kSlashDriveMarkIndex = 2;
// Two NULs end a file read into memory (texts and UTF-16 texts alike).
constexpr uint32_t kFileTerminatorBytes = 2;

// Both forward and back slashes count as separators in URLs and local paths.
bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

// Case-insensitive prefix test of ASCII letters.
bool startsWithNoCase(const char* text, const char* prefix)
{
    // A text shorter than the prefix stops at its NUL, which matches no prefix character, so the
    // test fails without reading past the text's end.
    for (; *prefix != '\0'; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != *prefix) {
            return false;
        }
    }
    return true;
}

bool keptInUrl(uint8_t c)
{
    // The c != 0 test is needed because strchr also finds the terminating NUL, which would
    // otherwise count as a kept byte.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr(kEscapeKeep, c) != nullptr);
}

ScriptEngineContext* engineOf(VgI* vgi)
{
    // With no parser there is no script engine, and qv_vgiResolveUrl then skips the UTF-8
    // conversion.
    return vgi != nullptr && vgi->parser != nullptr ? static_cast<ScriptEngineContext*>(vgi->parser->script)
                                                    : nullptr;
}

char* joinTexts(EngineHandle* kernel, const char* a, size_t aLength, const char* b)
{
    size_t bLength = std::strlen(b);
    auto* out = static_cast<char*>(qv_knlMalloc(kernel, static_cast<uint32_t>(aLength + bLength + 1)));
    if (out == nullptr) {
        return nullptr;
    }
    std::memcpy(out, a, aLength);
    std::memcpy(out + aLength, b, bLength + 1);
    return out;
}

// Length of the base prefix that a URL starting with a slash is joined to.
size_t rootPrefixLength(const char* base, size_t baseLength)
{
    // A base no longer than the scheme has no host part, so all of it is kept.
    if (baseLength <= QV_URL_SCHEME_LENGTH) {
        return baseLength;
    }
    size_t from = QV_URL_SCHEME_LENGTH;
    // A slash right after the scheme marks a hostless form; it is skipped so the search finds the
    // slash after the first path part.
    bool tripleSlash = isSlash(base[from]);
    if (tripleSlash) {
        ++from;
    }
    for (size_t i = from; i < baseLength; ++i) {
        if (isSlash(base[i])) {
            return i;
        }
    }
    // With no further slash, a hostless base keeps only its scheme, while any other base has
    // nothing after the host and is kept whole.
    return tripleSlash ? QV_URL_SCHEME_LENGTH : baseLength;
}

}  // namespace

int32_t qv_vgiIsHttpUrl(const char* text)
{
    if (text == nullptr || std::strlen(text) < QV_URL_SCHEME_LENGTH) {
        return 0;
    }
    return startsWithNoCase(text, kHttp) || startsWithNoCase(text, kHttps) ? 1 : 0;
}

int32_t qv_vgiIsFileUrl(const char* text)
{
    if (text == nullptr || std::strlen(text) < QV_URL_SCHEME_LENGTH) {
        return 0;
    }
    return startsWithNoCase(text, kFile) ? 1 : 0;
}

int32_t qv_vgiFirstSlash(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    for (int32_t i = 0; text[i] != '\0'; ++i) {
        if (isSlash(text[i])) {
            return i;
        }
    }
    return -1;
}

int32_t qv_vgiLastSlash(const char* text, int32_t length)
{
    if (text == nullptr || length <= 0) {
        return -1;
    }
    // A trailing slash is found at once. Otherwise the search stops at the scheme length, so the
    // slashes of "://" are never taken as the last one.
    int32_t last = length - 1;
    if (isSlash(text[last])) {
        return last;
    }
    for (int32_t i = last - 1; i >= static_cast<int32_t>(QV_URL_SCHEME_LENGTH); --i) {
        if (isSlash(text[i])) {
            return i;
        }
    }
    return -1;
}

char* qv_vgiEscapeUrl(EngineHandle* kernel, const char* text, uint32_t* outLength)
{
    if (text == nullptr) {
        return nullptr;
    }
    // The first pass sizes the result, and the second fills it. Example: "a b" needs 1+3+1 bytes
    // plus the NUL, giving "a%20b" with outLength 5.
    uint64_t size = 1;
    for (const char* p = text; *p != '\0'; ++p) {
        size += keptInUrl(static_cast<uint8_t>(*p)) ? 1 : kEscapeWidth;
    }
    if (size > UINT32_MAX) {
        return nullptr;
    }
    auto* out = static_cast<char*>(qv_knlMalloc(kernel, static_cast<uint32_t>(size)));
    if (out == nullptr) {
        return nullptr;
    }
    uint32_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        auto c = static_cast<uint8_t>(*p);
        if (keptInUrl(c)) {
            out[n++] = static_cast<char>(c);
        } else {
            out[n++] = '%';
            // High nibble first, then low nibble, so a space (0x20) becomes "%20".
            out[n++] = kHexDigits[c >> 4];
            out[n++] = kHexDigits[c & 0xF];
        }
    }
    out[n] = '\0';
    if (outLength != nullptr) {
        *outLength = n;
    }
    return out;
}

int32_t qv_vgiFindText(const char* haystack, const char* needle)
{
    if (haystack == nullptr || needle == nullptr) {
        return -1;
    }
    // An empty needle matches at offset 0.
    const char* at = std::strstr(haystack, needle);
    return at != nullptr ? static_cast<int32_t>(at - haystack) : -1;
}

// Returns a new kernel block that the caller frees, or null on any failure. A null url yields a
// copy of the base.
char* qv_vgiResolveUrl(VgI* vgi, const char* base, const char* url)
{
    if (vgi == nullptr) {
        return nullptr;
    }
    EngineHandle* kernel = vgi->kernel;
    const char* b = base != nullptr ? base : "";
    if (url == nullptr) {
        return qv_scriptStrDup(kernel, b);
    }
    // Trailing blanks go (never the first character); the caller's text is left as it is.
    size_t length = std::strlen(url);
    // The length > 1 bound keeps the first character even when it is a blank.
    while (length > 1 && url[length - 1] == ' ') {
        --length;
    }
    auto* trimmed = static_cast<char*>(qv_knlMalloc(kernel, static_cast<uint32_t>(length + 1)));
    if (trimmed == nullptr) {
        return nullptr;
    }
    std::memcpy(trimmed, url, length);
    trimmed[length] = '\0';
    char* u = trimmed;
    ScriptEngineContext* engine = engineOf(vgi);
    // The trimmed copy is freed whether or not conversion succeeds. A failed conversion fails the
    // whole call.
    if (engine != nullptr && qv_scriptRunningVersion(engine) >= kSwfVersionUtf8) {
        char* converted = nullptr;
        qv_strUtf8ToCp949(kernel, trimmed, &converted);
        qv_knlFree(kernel, trimmed);
        if (converted == nullptr) {
            return nullptr;
        }
        u = converted;
    }
    char* joined = nullptr;
    // Absolute http(s) and file URLs are copied unchanged and are not escaped.
    if (qv_vgiIsHttpUrl(u) || qv_vgiIsFileUrl(u)) {
        joined = qv_scriptStrDup(kernel, u);
    } else {
        size_t baseLength = std::strlen(b);
        size_t prefix = baseLength;
        if (!isSlash(u[0])) {
            int32_t slash = qv_vgiLastSlash(b, static_cast<int32_t>(baseLength));
            prefix = slash >= 0 ? static_cast<size_t>(slash) + 1 : baseLength;
        } else {
            prefix = rootPrefixLength(b, baseLength);
        }
        joined = joinTexts(kernel, b, prefix, u);
        // Only joined results that are remote are escaped. If escaping fails, the call returns
        // null.
        if (joined != nullptr && qv_vgiIsHttpUrl(joined)) {
            char* escaped = qv_vgiEscapeUrl(kernel, joined, nullptr);
            qv_knlFree(kernel, joined);
            joined = escaped;
        }
    }
    // u is the trimmed or converted copy owned here, never the caller's text.
    qv_knlFree(kernel, u);
    return joined;
}

int32_t qv_vgiFileUrlToPath(char** text)
{
    if (text == nullptr || *text == nullptr) {
        return 0;
    }
    char* t = *text;
    int32_t wasUrl = 0;
    if (qv_vgiIsFileUrl(t)) {
        t += QV_URL_SCHEME_LENGTH;
        wasUrl = 1;
    }
    // Checking t[0] first keeps the read of t[1] inside the string.
    if (t[0] != '\0' && t[kDriveMarkIndex] == '|') {
        t[kDriveMarkIndex] = ':';
    }
    if (t[0] == '/' && t[1] != '\0' && (t[kSlashDriveMarkIndex] == '|' || t[kSlashDriveMarkIndex] == ':')) {
        t[kSlashDriveMarkIndex] = ':';
        ++t;
    }
    *text = t;
    return wasUrl;
}

// Returns -1 for a null path or a failed open; otherwise returns the position reported at the end
// of the file.
int32_t qv_vgiFileSize(EngineHandle* kernel, const char* path)
{
    FileRecord* file = path != nullptr ? qv_fileOpen(kernel, path, QVWA_FILE_READ) : nullptr;
    if (file == nullptr) {
        return -1;
    }
    qv_fileSeek(file, 0, QVWA_SEEK_END);
    int32_t size = qv_fileTell(file);
    qv_fileClose(file);
    return size;
}

// Returns the content followed by two NULs, or null for a null path, a failed open, an empty file
// or a failed read. The caller frees it with the kernel.
char* qv_vgiReadFile(EngineHandle* kernel, const char* path)
{
    if (path == nullptr) {
        return nullptr;
    }
    char* copy = qv_scriptStrDup(kernel, path);
    if (copy == nullptr) {
        return nullptr;
    }
    char* local = copy;
    qv_vgiFileUrlToPath(&local);
    FileRecord* file = qv_fileOpen(kernel, local, QVWA_FILE_READ);
    // The copy can go only after the open, because local points into it.
    qv_knlFree(kernel, copy);
    if (file == nullptr) {
        return nullptr;
    }
    qv_fileSeek(file, 0, QVWA_SEEK_END);
    int32_t size = qv_fileTell(file);
    qv_fileSeek(file, 0, QVWA_SEEK_SET);
    char* buffer = nullptr;
    // The bound keeps the size plus terminators within the allocator's 32-bit size.
    if (size > 0 && static_cast<uint64_t>(size) + kFileTerminatorBytes <= UINT32_MAX) {
        buffer = static_cast<char*>(qv_knlMalloc(kernel, static_cast<uint32_t>(size) + kFileTerminatorBytes));
    }
    if (buffer != nullptr) {
        int32_t got = qv_fileRead(file, buffer, static_cast<uint32_t>(size));
        if (got < 0) {
            qv_knlFree(kernel, buffer);
            buffer = nullptr;
        } else {
            // A file that shrank meanwhile ends where the read ended.
            buffer[got] = '\0';
            // The second NUL ends the text when it is read as UTF-16.
            buffer[got + 1] = '\0';
        }
    }
    qv_fileClose(file);
    return buffer;
}
