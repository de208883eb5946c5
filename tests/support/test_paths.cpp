// Paths for tests.
#include "test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace swftest {

std::string sourceDir() {
    const char* env = std::getenv("SWF_SOURCE_DIR");
    // An empty SWF_SOURCE_DIR counts as unset.
    if (env && *env)
        return env;
    return SWF_SOURCE_DIR_FALLBACK;
}

std::string sourcePath(const std::string& relative) {
    return sourceDir() + "/" + relative;
}

TempDir::TempDir() {
    std::error_code ec;
    // Falls back to /tmp if the system temporary folder cannot be found.
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string pattern = (base / "swftest-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, zero-terminated buffer; path_
    // stays empty on failure.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        path_ = buf.data();
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(path_, ec);
    }
}

} // namespace swftest
