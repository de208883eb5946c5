// The movie file looked at before any window opens. Only what the engine would refuse or could not
// play is looked for: the SWF signature, and that the body is all there (a plain movie as long as
// its header says, a compressed one inflating to its end). Everything else is the engine's to judge.
#include "movie_check.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// SWF header: "FWS" or "CWS", the version byte, then the u32 length of the whole uncompressed
// file (little-endian). A compressed movie's zlib stream starts right after these 8 bytes.
constexpr size_t kSignatureBytes = 3;
constexpr size_t kHeaderBytes = 8;
constexpr size_t kLengthOffset = 4;
constexpr size_t kInflateChunk = 64 * 1024;
constexpr uint64_t kMegabyte = 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

HostMovieCheck Refused(const std::string& path, const std::string& why) {
    return {MOVIE_REFUSED, path + " " + why};
}

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Inflates the compressed body to its end without keeping the output. "" when it is whole.
std::string CheckCompressedBody(std::FILE* f) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "cannot be checked (zlib cannot start)";
    std::vector<uint8_t> in(kInflateChunk);
    std::vector<uint8_t> out(kInflateChunk);
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.avail_in == 0) {
            size_t n = std::fread(in.data(), 1, in.size(), f);
            if (n == 0) break;  // the stream has not ended, and the file has
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // No progress with input left and room for output cannot happen; a full output buffer
        // returns Z_OK and the loop goes on.
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    std::string why;
    if (rc == Z_OK) {
        why = "is truncated: its compressed body ends early";
    } else if (rc != Z_STREAM_END) {
        why = std::string("is damaged: its compressed body does not inflate (") + (z.msg != nullptr ? z.msg : "zlib") + ")";
    }
    inflateEnd(&z);
    return why;
}

}  // namespace

HostMovieCheck HostCheckMovieFile(const char* path, uint64_t maxBytes) {
    const std::string name = path;
    struct stat st {};
    if (stat(path, &st) != 0) return {MOVIE_REFUSED, "cannot open " + name + ": " + std::strerror(errno)};
    const std::string kind = HostMovieFileKindProblem(st);
    if (!kind.empty()) return Refused(name, kind);
    if (st.st_size == 0) return Refused(name, HostMovieContentProblem(nullptr, 0));
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        return {MOVIE_TOO_LARGE, name + " is too large: " + std::to_string(st.st_size) +
                                     " bytes, over the player's limit of " + std::to_string(maxBytes) + " bytes (" +
                                     std::to_string(maxBytes / kMegabyte) + " MB)"};
    }
    File f(std::fopen(path, "rb"));
    if (f == nullptr) return {MOVIE_REFUSED, "cannot open " + name + ": " + std::strerror(errno)};
    const std::string why = HostMovieContentProblem(f.get(), static_cast<uint64_t>(st.st_size));
    if (!why.empty()) return Refused(name, why);
    return {MOVIE_PLAYABLE, ""};
}

std::string HostMovieFileKindProblem(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "is a folder, not a movie file";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    return "";
}

std::string HostMovieContentProblem(std::FILE* f, uint64_t size) {
    if (size == 0) return "is empty";
    uint8_t header[kHeaderBytes] = {};
    const size_t got = std::fread(header, 1, sizeof header, f);
    const size_t compared = got < kSignatureBytes ? got : kSignatureBytes;
    const bool plain = std::memcmp(header, "FWS", compared) == 0;
    const bool compressed = std::memcmp(header, "CWS", compared) == 0;
    if (!plain && !compressed) return "is not a SWF movie (it does not begin with FWS or CWS)";
    if (got < kHeaderBytes) return "is truncated: " + std::to_string(got) + " bytes, less than a movie header";
    if (plain) {
        const uint32_t length = ReadLe32(header + kLengthOffset);
        if (size < length) {
            return "is truncated: " + std::to_string(size) + " bytes of the " + std::to_string(length) +
                   " its header gives";
        }
        return "";
    }
    return CheckCompressedBody(f);
}
