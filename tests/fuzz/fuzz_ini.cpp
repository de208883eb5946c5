// Fuzz target: the settings library's INI reader. The input is the file; it is opened, a few
// sections and keys are read (names that the input itself holds, and fixed ones), one value is
// changed and one key added, and the file is stored and read once more.
#include <cstdint>
#include <string>

#include "cfgstore.h"
#include "fuzz_scratch.h"
#include "fuzz_target.h"

namespace {

// The first "[section]" and the first "key" of a "key=value" line in the input, so that the
// reads also hit names that are there.
void firstNames(const std::string& text, std::string* section, std::string* key)
{
    size_t open = text.find('[');
    size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
    if (close != std::string::npos) {
        *section = text.substr(open + 1, close - open - 1);
    }
    size_t eq = text.find('=');
    if (eq != std::string::npos) {
        size_t start = text.rfind('\n', eq);
        start = start == std::string::npos ? 0 : start + 1;
        *key = text.substr(start, eq - start);
    }
}

void readSome(const std::string& section, const std::string& key)
{
    INI_ReadText(section.c_str(), key.c_str(), "none");
    INI_ReadInt(section.c_str(), key.c_str(), -1);
    INI_ReadText("", key.c_str(), "none");
    INI_ReadInt("main", "volume", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = std::string(fuzz_scratchFolder()) + "/settings.ini";
    if (!fuzz_writeFile(path.c_str(), data, size)) {
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string section = "main";
    std::string key = "volume";
    firstNames(text, &section, &key);
    if (INI_Open(path.c_str()) == 1) {
        readSome(section, key);
        INI_WriteText(section.c_str(), key.c_str(), "changed");
        INI_WriteInt("fuzz", "added", 7);
        INI_Close();
        if (INI_Open(path.c_str()) == 1) {
            readSome(section, key);
        }
    }
    INI_Close();
    return 0;
}
