#include "fuzz_scratch.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <stdlib.h>

namespace {

// A plain array, not a std::string: the folder is removed by an exit handler, which must not
// run after the text's destructor.
char gFolder[PATH_MAX] = {0};

void removeFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
}

}  // namespace

const char* fuzz_scratchFolder()
{
    if (gFolder[0] == '\0') {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(gFolder, sizeof gFolder, "%s/swf-fuzz-XXXXXX", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
        if (mkdtemp(gFolder) == nullptr) {
            std::snprintf(gFolder, sizeof gFolder, "/tmp");
        } else {
            std::atexit(removeFolder);
        }
    }
    return gFolder;
}

bool fuzz_writeFile(const char* path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
