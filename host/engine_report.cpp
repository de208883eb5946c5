// The table of the engine's report texts and their English meanings. The texts are the engine's
// own bytes (CP949): the frame step's stops, the start-up's memory shortages, the frame-buffer
// check of initialisation and the picture decoder's report.
#include "engine_report.h"

#include <cstring>
#include <vector>

#include "charset.h"

namespace {

// These macros build table keys by string-literal concatenation. This tail ends every stop report,
// and ENGINE_CACHE_SHORT_AT puts the stage name in parentheses between the shortage text and the
// tail, so each key equals the engine's full report byte for byte.
#define ENGINE_PLAY_STOPS " Play\xb8\xa6 \xc1\xdf\xc1\xf6\xc7\xd5\xb4\xcf\xb4\xd9."
#define ENGINE_CACHE_SHORT "cache\xb0\xa1 \xba\xce\xc1\xb7\xc7\xd5\xb4\xcf\xb4\xd9"
#define ENGINE_CACHE_SHORT_AT(stage) ENGINE_CACHE_SHORT "(" stage ")." ENGINE_PLAY_STOPS

// One table row: the exact report bytes and the English meaning appended for them.
struct Meaning {
    const char* text;
    const char* english;
};

constexpr Meaning kMeanings[] = {
    {ENGINE_CACHE_SHORT_AT("UpdateMovieClip"), "out of memory while advancing the movie clips; play stops"},
    {ENGINE_CACHE_SHORT_AT("Tag Parsing"), "out of memory while reading the movie's tags; play stops"},
    {ENGINE_CACHE_SHORT_AT("Remove Useless"), "out of memory while clearing removed clips; play stops"},
    {ENGINE_CACHE_SHORT_AT("MakeRendering"), "out of memory while preparing the frame for drawing; play stops"},
    {ENGINE_CACHE_SHORT_AT("Draw"), "out of memory while drawing the frame; play stops"},
    {ENGINE_CACHE_SHORT_AT("partial frame info"), "out of memory for the record of the frame's changed area; play stops"},
    {ENGINE_CACHE_SHORT_AT("swf_StartPlayer-pActorPool"), "out of memory at start for the display list; play stops"},
    {ENGINE_CACHE_SHORT_AT("swf_StartPlayer-pParser"), "out of memory at start for the tag parser; play stops"},
    {ENGINE_CACHE_SHORT_AT("swf_StartPlayer-pVgI"), "out of memory at start for the player services; play stops"},
    {ENGINE_CACHE_SHORT_AT("swf_StartPlayer-pScript"), "out of memory at start for the script engine; play stops"},
    {"\xc0\xe7\xbb\xfd\xc7\xd2 \xbc\xf6 \xbe\xf8\xb4\xc2 \xc4\xc1\xc5\xd9\xc3\xf7 \xc0\xd4\xb4\xcf\xb4\xd9." ENGINE_PLAY_STOPS,
     "content that cannot be played; play stops"},
    {"\xbe\xcb\xbc\xf6 \xbe\xf8\xb4\xc2 \xbf\xc0\xb7\xf9\xc0\xd4\xb4\xcf\xb4\xd9." ENGINE_PLAY_STOPS,
     "unknown error while reading the movie's tags, which may be damaged or cut; play stops"},
    {"ScriptProcess Error!" ENGINE_PLAY_STOPS, "the movie's scripts could not be run; play stops"},
    {"qv_actorPoolLoadEventButtonActions Error!" ENGINE_PLAY_STOPS, "a button's actions could not be run; play stops"},
    {"qvwa_disGetFrameInfo\xb9\xdd\xc8\xaf\xb0\xaa \xbb\xec\xc6\xec\xba\xb8\xbd\xca\xbd\xc3\xbf\xc0.",
     "check what qvwa_disGetFrameInfo returns: the host gave the engine no frame to draw in"},
    {"Image Parsing Error", "a picture could not be decoded; it shows nothing"},
};

// Any other stage of the same shortage.
constexpr char kCacheShort[] = ENGINE_CACHE_SHORT;
// Meaning for a report that begins with the shortage text but matches no row exactly.
constexpr char kCacheShortMeaning[] = "out of memory; play stops";

// Cp949ToUtf8 writes at most 3 bytes for every 2 it reads, and 1 for 1 (charset.h).
constexpr size_t kUtf8Slack = 2;

}  // namespace

const char* HostEngineErrorMeaning(const char* text) {
    if (text == nullptr) return nullptr;
    // Exact rows are tried before the prefix check, because every shortage row also begins with
    // kCacheShort and would otherwise get only the generic meaning.
    for (const Meaning& m : kMeanings) {
        if (std::strcmp(text, m.text) == 0) return m.english;
    }
    // Subtracting 1 from sizeof leaves out the terminator, so only the prefix is compared.
    if (std::strncmp(text, kCacheShort, sizeof kCacheShort - 1) == 0) return kCacheShortMeaning;
    return nullptr;
}

std::string HostEngineErrorLine(int32_t code, const char* text) {
    // A null text is treated as empty, giving for code 5 the line "engine error 5: " with no
    // meaning part.
    const char* cp949 = text != nullptr ? text : "";
    const size_t n = std::strlen(cp949);
    // For a 7-byte text, 7 * 3 / 2 + 2 = 12 bytes of output room.
    std::vector<uint8_t> utf8(n * 3 / 2 + kUtf8Slack);
    Cp949ToUtf8(utf8.data(), reinterpret_cast<const uint8_t*>(cp949));
    std::string line = "engine error " + std::to_string(code) + ": " + reinterpret_cast<const char*>(utf8.data());
    // The lookup uses the original CP949 bytes, since the table keys are CP949, not the converted
    // UTF-8.
    const char* meaning = HostEngineErrorMeaning(cp949);
    if (meaning != nullptr) line += std::string(" (in English: ") + meaning + ")";
    return line;
}
