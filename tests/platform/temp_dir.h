// A temporary folder for one test, removed with everything in it at the end.
#ifndef TESTS_PLATFORM_TEMP_DIR_H
#define TESTS_PLATFORM_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Creates a uniquely named folder with mkdtemp. If that fails, path_ is empty. Copying is deleted,
// so only one object removes the folder, and the destructor deletes the whole tree, ignoring
// errors through the error_code.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/platform_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Creates missing parent folders first, so "dev/GPIO" also makes dev/. An existing file is
    // truncated, and binary mode writes the text byte for byte.
    void write(const std::string& name, const std::string& text) const {
        const std::filesystem::path p = file(name);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::string path_;
};

#endif
