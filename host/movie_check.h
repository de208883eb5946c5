// The movie file looked at before any window opens, so that a file the player cannot play is
// reported on standard error in plain words and the program ends with a status instead of showing
// a black window: a missing or unreadable file, a folder, an empty file, a file that is not a SWF
// movie, and a truncated or damaged one. A file over the size limit is reported as well, but the
// caller still shows its popup ("The content is out of range.") as the console does.
//
// The parts that judge what a file is and what its bytes hold are shared with swfrun (library
// hostmessages), which says in the same words why the engine refused a movie.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Exit status for a missing or surplus argument and for a path the player cannot hold.
constexpr int HOST_EXIT_USAGE = 3;
// Exit status for a movie file that cannot be played (also one that is too large).
constexpr int HOST_EXIT_MOVIE = 4;

enum HostMovieVerdict : int32_t {
    MOVIE_PLAYABLE = 0,   // nothing found; the engine has the last word
    MOVIE_TOO_LARGE = 1,  // over the size limit: the caller shows the popup
    MOVIE_REFUSED = 2,    // cannot be played at all
};

struct HostMovieCheck {
    HostMovieVerdict verdict;
    std::string message;  // one line without the program's prefix; empty when playable
};

// Looks at the file at `path` (an existing path of at most HOST_PATH_BYTES - 1 bytes); a file of
// more than `maxBytes` bytes is MOVIE_TOO_LARGE.
HostMovieCheck HostCheckMovieFile(const char* path, uint64_t maxBytes);

// Why a file of this kind is no movie file ("is a folder, not a movie file", "is not a regular
// file"), to follow its name; "" for a regular file.
std::string HostMovieFileKindProblem(const struct stat& st);

// What is wrong with a movie's bytes: `f` is open at its first byte and holds `size` bytes (f is
// not read when size is 0). The reason follows the file's name ("is empty", "is not a SWF movie
// (...)", "is truncated: ...", "is damaged: ..."); "" when the signature is right and the body is
// all there.
std::string HostMovieContentProblem(std::FILE* f, uint64_t size);
