// The settings-file library: see cfgstore.h.
//
// The current file is held as its lines. Reads search them; writes change or insert lines and mark the
// file changed; INI_Close writes all lines to "<file>.tmp.<pid>" in the same folder, flushes it and
// renames it over the file. Lines the library does not understand are never touched.
#include "cfgstore.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct IniLine {
    std::string text; // the line without its line end (and without a CR before it)
    bool hasCr;       // the line ended with CR LF
};

struct IniFile {
    bool open = false;
    bool usable = false;   // false: reads give defaults, writes are dropped
    bool writable = false; // false: writes change only the copy in memory; INI_Close fails
    bool dirty = false;
    bool hadFinalNewline = true;
    std::string path;
    std::vector<IniLine> lines;
    std::string lastText; // backing store of INI_ReadText's answer
};

std::mutex g_lock;
IniFile g_file;

const char* const kSpaces = " \t";

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(kSpaces);
    if (b == std::string::npos) {
        return std::string();
    }
    const size_t e = s.find_last_not_of(kSpaces);
    return s.substr(b, e - b + 1);
}

bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// A "[name]" line: true with the trimmed name.
bool ParseSection(const std::string& line, std::string* name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') {
        return false;
    }
    *name = Trim(t.substr(1, t.size() - 2));
    return true;
}

// A "key=value" line (not a comment): true with the trimmed key and value.
bool ParseKey(const std::string& line, std::string* key, std::string* value) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') {
        return false;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    *key = Trim(t.substr(0, eq));
    if (key->empty()) {
        return false;
    }
    *value = Trim(t.substr(eq + 1));
    return true;
}

// Where a key lies: the index of its line, or -1; sectionEnd gets the index after the last non-blank
// line of the first section of that name (the line after its header when it has none; -1 when the
// section is absent). Later sections of the same name are searched too.
struct KeyPlace {
    long keyLine = -1;
    long sectionEnd = -1;
};

KeyPlace Find(const IniFile& f, const char* section, const char* key) {
    KeyPlace place;
    bool matches = section[0] == '\0'; // keys above the first section belong to ""
    bool inFirstBlock = matches;
    if (matches) {
        place.sectionEnd = 0;
    }
    for (size_t i = 0; i < f.lines.size(); ++i) {
        const std::string& text = f.lines[i].text;
        std::string name;
        if (ParseSection(text, &name)) {
            inFirstBlock = false;
            matches = EqualNoCase(name, section);
            if (matches && place.sectionEnd < 0) {
                place.sectionEnd = static_cast<long>(i) + 1;
                inFirstBlock = true;
            }
            continue;
        }
        if (!matches) {
            continue;
        }
        std::string k;
        std::string v;
        if (ParseKey(text, &k, &v) && EqualNoCase(k, key)) {
            place.keyLine = static_cast<long>(i);
            return place;
        }
        if (inFirstBlock && !Trim(text).empty()) {
            place.sectionEnd = static_cast<long>(i) + 1;
        }
    }
    return place;
}

// Splits a file's bytes into lines; a NUL byte ends a line's meaningful text only for parsing, the
// bytes are kept.
void SplitLines(const std::string& data, IniFile* f) {
    f->lines.clear();
    f->hadFinalNewline = data.empty() || data.back() == '\n';
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) {
            end = data.size();
        }
        IniLine line;
        line.text = data.substr(start, end - start);
        line.hasCr = !line.text.empty() && line.text.back() == '\r';
        if (line.hasCr) {
            line.text.pop_back();
        }
        f->lines.push_back(std::move(line));
        start = end + 1;
    }
}

// Reads the whole file; false when it exists but cannot be read or is too large. A missing file
// gives true and no data.
bool ReadWhole(const std::string& path, std::string* data) {
    data->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INI_MAX_FILE_BYTES) {
        ::close(fd);
        return false;
    }
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        data->append(buf, static_cast<size_t>(n));
        // The file may grow while it is read.
        if (data->size() > INI_MAX_FILE_BYTES) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the lines whole through a temporary file renamed over the file.
bool Store(const IniFile& f) {
    std::string data;
    for (size_t i = 0; i < f.lines.size(); ++i) {
        data += f.lines[i].text;
        if (f.lines[i].hasCr) {
            data += '\r';
        }
        if (i + 1 < f.lines.size() || f.hadFinalNewline) {
            data += '\n';
        }
    }
    // Write through a symbolic link to the file it names, and keep the file's permissions.
    std::string target = f.path;
    mode_t mode = 0644;
    struct stat st;
    if (::stat(f.path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        char* real = ::realpath(f.path.c_str(), nullptr);
        if (real != nullptr) {
            target = real;
            std::free(real);
        }
    }
    const std::string temp = target + ".tmp." + std::to_string(static_cast<long>(::getpid()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool CloseLocked() {
    if (!g_file.open) {
        return false;
    }
    bool ok = true;
    if (g_file.usable && g_file.dirty) {
        ok = g_file.writable && Store(g_file);
    }
    g_file = IniFile();
    return ok;
}

// Values are single lines: CR and LF become spaces.
std::string OneLine(const char* value) {
    std::string v(value);
    for (char& c : v) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return v;
}

// Section and key names must not break the file's form.
bool NameUsable(const char* name, bool isKey) {
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n' || *p == ']' || *p == '[' || (isKey && *p == '=')) {
            return false;
        }
    }
    return !isKey || name[0] != '\0';
}

int WriteLocked(const char* section, const char* key, const char* value) {
    if (!g_file.open || !g_file.usable || section == nullptr || key == nullptr || value == nullptr ||
        !NameUsable(section, false) || !NameUsable(key, true)) {
        return 0;
    }
    const std::string v = OneLine(value);
    const KeyPlace place = Find(g_file, section, key);
    if (place.keyLine >= 0) {
        IniLine& line = g_file.lines[static_cast<size_t>(place.keyLine)];
        std::string k;
        std::string old;
        ParseKey(line.text, &k, &old);
        if (old == v) {
            return 1;
        }
        // Keep the key as the file spells it and its indentation.
        const size_t indent = line.text.find_first_not_of(kSpaces);
        line.text = line.text.substr(0, indent) + k + "=" + v;
    } else if (place.sectionEnd >= 0) {
        IniLine line{std::string(key) + "=" + v, false};
        g_file.lines.insert(g_file.lines.begin() + place.sectionEnd, line);
    } else {
        if (!g_file.lines.empty() && !Trim(g_file.lines.back().text).empty()) {
            g_file.lines.push_back(IniLine{std::string(), false});
        }
        g_file.lines.push_back(IniLine{"[" + std::string(section) + "]", false});
        g_file.lines.push_back(IniLine{std::string(key) + "=" + v, false});
        g_file.hadFinalNewline = true;
    }
    g_file.dirty = true;
    return 1;
}

// Decimal integer or a boolean word; false when the text is neither or does not fit an int.
bool ParseInt(const std::string& text, int* out) {
    static const char* const kTrue[] = {"true", "yes", "on"};
    static const char* const kFalse[] = {"false", "no", "off"};
    for (const char* w : kTrue) {
        if (EqualNoCase(text, w)) {
            *out = 1;
            return true;
        }
    }
    for (const char* w : kFalse) {
        if (EqualNoCase(text, w)) {
            *out = 0;
            return true;
        }
    }
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) {
        return false;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            return false;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX || value < INT_MIN) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

} // namespace

extern "C" int INI_Open(const char* path) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_file.open) {
        CloseLocked();
    }
    g_file.open = true;
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    g_file.path = path;
    std::string data;
    if (!ReadWhole(g_file.path, &data)) {
        return 0;
    }
    SplitLines(data, &g_file);
    g_file.usable = true;
    // An existing file we may not write (also one without any write permission bit, which root could
    // write all the same) is read but never rewritten.
    struct stat st;
    if (::stat(path, &st) == 0) {
        g_file.writable = ::access(path, W_OK) == 0 && (st.st_mode & 0222) != 0;
    } else {
        g_file.writable = true;
    }
    return 1;
}

extern "C" const char* INI_ReadText(const char* section, const char* key, const char* defaultText) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_file.usable || section == nullptr || key == nullptr) {
        return defaultText;
    }
    const KeyPlace place = Find(g_file, section, key);
    if (place.keyLine < 0) {
        return defaultText;
    }
    std::string k;
    ParseKey(g_file.lines[static_cast<size_t>(place.keyLine)].text, &k, &g_file.lastText);
    // A NUL inside the value ends it for a C caller; that is all a C caller can see anyway.
    return g_file.lastText.c_str();
}

extern "C" int INI_ReadInt(const char* section, const char* key, int defaultValue) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_file.usable || section == nullptr || key == nullptr) {
        return defaultValue;
    }
    const KeyPlace place = Find(g_file, section, key);
    if (place.keyLine < 0) {
        return defaultValue;
    }
    std::string k;
    std::string v;
    ParseKey(g_file.lines[static_cast<size_t>(place.keyLine)].text, &k, &v);
    int value = 0;
    return ParseInt(v, &value) ? value : defaultValue;
}

extern "C" int INI_WriteInt(const char* section, const char* key, int value) {
    std::lock_guard<std::mutex> hold(g_lock);
    return WriteLocked(section, key, std::to_string(value).c_str());
}

extern "C" int INI_WriteBool(const char* section, const char* key, int value) {
    std::lock_guard<std::mutex> hold(g_lock);
    return WriteLocked(section, key, value != 0 ? "1" : "0");
}

extern "C" int INI_WriteText(const char* section, const char* key, const char* value) {
    std::lock_guard<std::mutex> hold(g_lock);
    return WriteLocked(section, key, value);
}

extern "C" int INI_Close(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    return CloseLocked() ? 1 : 0;
}
