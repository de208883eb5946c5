// Console paths under the test root: see orvopath.h.
#include "orvopath.h"

#include <cstdlib>
#include <cstring>

namespace {

// The root without trailing slashes; its length through rootLen. "" when unset.
const char* RootAndLength(size_t* rootLen) {
    const char* root = std::getenv(ORVO_ROOT_ENV);
    if (root == nullptr) {
        *rootLen = 0;
        return "";
    }
    size_t len = std::strlen(root);
    // "/" alone, or "//", is the real root: nothing to map.
    while (len > 0 && root[len - 1] == '/') {
        --len;
    }
    *rootLen = len;
    return root;
}

} // namespace

extern "C" const char* OrvoPath_Root(void) {
    size_t len = 0;
    const char* root = RootAndLength(&len);
    // A root written with trailing slashes is reported as set but must be cut; the caller gets the
    // variable's own text only when it needs no cutting.
    if (len == 0) {
        return "";
    }
    if (root[len] == '\0') {
        return root;
    }
    thread_local std::string trimmed;
    trimmed.assign(root, len);
    return trimmed.c_str();
}

std::string OrvoPath(const char* consolePath) {
    if (consolePath == nullptr) {
        return std::string();
    }
    size_t rootLen = 0;
    const char* root = RootAndLength(&rootLen);
    if (rootLen == 0 || consolePath[0] != '/') {
        return std::string(consolePath);
    }
    // Already under the root: leave it.
    if (std::strncmp(consolePath, root, rootLen) == 0 &&
        (consolePath[rootLen] == '/' || consolePath[rootLen] == '\0')) {
        return std::string(consolePath);
    }
    std::string out(root, rootLen);
    out += consolePath;
    return out;
}

extern "C" int OrvoPath_Map(const char* consolePath, char* out, size_t outSize) {
    if (out != nullptr && outSize > 0) {
        out[0] = '\0';
    }
    if (consolePath == nullptr || out == nullptr) {
        return -1;
    }
    const std::string mapped = OrvoPath(consolePath);
    if (mapped.size() + 1 > outSize) {
        return -1;
    }
    std::memcpy(out, mapped.c_str(), mapped.size() + 1);
    return static_cast<int>(mapped.size());
}
