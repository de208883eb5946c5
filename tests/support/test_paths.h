// Paths for tests: the source tree (reference pictures, tools) and scratch folders.
#pragma once

#include <string>

namespace swftest {

// The source tree's root: $SWF_SOURCE_DIR (set for every test by the build), else the folder the
// test support library was configured from.
std::string sourceDir();
// sourceDir() + "/" + relative, e.g. sourcePath("tests/engine/render/ref/circle.png").
std::string sourcePath(const std::string& relative);

// A fresh empty folder under the system's temporary folder, removed with its content when the
// object goes away. path() is empty if it could not be made.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

} // namespace swftest
