// The recorded-input reader of swfrun: a small JSON reader (objects, arrays, texts, numbers,
// true, false, null) bounded in size and depth, and the mapping of the recorded events to the
// engine's key words and pointer actions.
#include "swfrun_input.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

// Nesting deeper than this is refused (the recorded events nest three levels).
constexpr int kMaxDepth = 16;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr uint32_t kSurrogateFirst = 0xD800;
constexpr uint32_t kSurrogateLast = 0xDFFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kSurrogateBase = 0x10000;
constexpr int kSurrogateShift = 10;
// Positions beyond this are not stage pixels of any movie.
constexpr double kMaxPosition = 100000.0;

// One parsed JSON value: kind picks which field holds it, and a Bool keeps 1 or 0 in number.
// Members keep file order, and duplicate names are all kept.
struct Value {
    enum Kind { Null, Bool, Number, Text, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // Linear search that returns the first member with this name, so a later duplicate is never
    // seen. Returns null when there is none.
    const Value* member(const char* name) const {
        for (const auto& m : members) {
            if (m.first == name) return &m.second;
        }
        return nullptr;
    }
};

// A text of the file as a note shows it: printable ASCII, at most kShownChars characters.
std::string shown(const std::string& text) {
    // Each byte is checked separately, so every byte of a multi-byte UTF-8 character becomes '?'.
    // A 50-byte text shows as its first 40 bytes followed by "...".
    constexpr size_t kShownChars = 40;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kShownChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    if (text.size() > kShownChars) out += "...";
    return out;
}

// Encodes one code point as 1 to 4 UTF-8 bytes by range. For example, 0xE9 becomes 0xC3 0xA9: 0xC0
// | (0xE9 >> 6) gives 0xC3, and 0x80 | (0xE9 & 0x3F) gives 0xA9.
void appendUtf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Recursive-descent parser over a borrowed string: s_ is a reference, so the text must outlive the
// Reader. pos_ only moves forward, and error_ is set only for the size and depth limits.
class Reader {
  public:
    explicit Reader(const std::string& text) : s_(text) {}

    // Parses exactly one value with optional blanks around it. On failure the message carries the
    // byte offset where parsing stopped, and falls back to "malformed JSON" when no limit was hit.
    bool document(Value* out, std::string* error) {
        if (!value(out, 0)) {
            *error = error_.empty() ? "malformed JSON" : error_;
            *error += " at byte " + std::to_string(pos_);
            return false;
        }
        skipBlanks();
        if (pos_ != s_.size()) {
            *error = "text after the JSON value at byte " + std::to_string(pos_);
            return false;
        }
        return true;
    }

  private:
    // Only the four JSON whitespace bytes are skipped, not every isspace character.
    void skipBlanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // compare clips at the end of the text, so a truncated word such as "tru" fails instead of
        // reading past the end. A match does not check what follows, so "trueX" matches here and
        // is refused later by the caller.
        if (s_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }

    bool hex4(uint32_t* out) {
        // pos_ never exceeds the size, so this subtraction cannot wrap.
        if (s_.size() - pos_ < 4) return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
            else return false;
        }
        *out = v;
        return true;
    }

    // Reads a quoted string into out, with escapes decoded. Raw bytes, including UTF-8, are copied
    // unchanged. Unescaped control characters and an unterminated string are refused.
    bool text(std::string* out) {
        if (pos_ >= s_.size() || s_[pos_] != '"') return false;
        ++pos_;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
                case '"': out->push_back('"'); break;
                case '\\': out->push_back('\\'); break;
                case '/': out->push_back('/'); break;
                case 'b': out->push_back('\b'); break;
                case 'f': out->push_back('\f'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case 'u': {
                    uint32_t c1 = 0;
                    if (!hex4(&c1)) return false;
                    if (c1 >= kSurrogateFirst && c1 < kLowSurrogateFirst) {
                        uint32_t c2 = 0;
                        if (!literal("\\u") || !hex4(&c2) || c2 < kLowSurrogateFirst || c2 > kSurrogateLast) {
                            return false;
                        }
                        c1 = kSurrogateBase + ((c1 - kSurrogateFirst) << kSurrogateShift) + (c2 - kLowSurrogateFirst);
                    } else if (c1 >= kSurrogateFirst && c1 <= kSurrogateLast) {
                        return false;
                    }
                    if (c1 > kMaxCodePoint) return false;
                    appendUtf8(out, c1);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    // Collects a loose run of number-like characters, then requires strtod to consume all of it.
    // For example, "1.5e3" gives 1500, while "1.2.3" is refused. An overflowing "1e999" is refused
    // by the isfinite check.
    bool number(double* out) {
        size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        size_t digits = pos_;
        while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' ||
                                    s_[pos_] == 'e' || s_[pos_] == 'E' || s_[pos_] == '+' || s_[pos_] == '-')) {
            ++pos_;
        }
        // Nothing number-like at this position, which is also how an unknown character such as 'x'
        // ends up refused.
        if (pos_ == digits) return false;
        std::string part = s_.substr(start, pos_ - start);
        char* end = nullptr;
        double v = std::strtod(part.c_str(), &end);
        if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
        *out = v;
        return true;
    }

    // The root is depth 0. An event array, its object, a "pos" array and its numbers reach depth
    // 3, and anything deeper than kMaxDepth is refused.
    bool value(Value* out, int depth) {
        if (depth > kMaxDepth) {
            error_ = "nesting too deep";
            return false;
        }
        skipBlanks();
        if (pos_ >= s_.size()) return false;
        char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            out->kind = Value::Object;
            skipBlanks();
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            for (;;) {
                skipBlanks();
                std::string name;
                if (!text(&name)) return false;
                skipBlanks();
                if (pos_ >= s_.size() || s_[pos_] != ':') return false;
                ++pos_;
                Value v;
                if (!value(&v, depth + 1)) return false;
                out->members.emplace_back(std::move(name), std::move(v));
                skipBlanks();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == '}') {
                    ++pos_;
                    return true;
                }
                return false;
            }
        }
        if (c == '[') {
            ++pos_;
            out->kind = Value::Array;
            skipBlanks();
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            for (;;) {
                // The cap applies to every array, not only the root, and is checked before each
                // item. An array therefore holds at most SWFRUN_INPUT_MAX_EVENTS items.
                if (out->items.size() >= SWFRUN_INPUT_MAX_EVENTS) {
                    error_ = "too many entries";
                    return false;
                }
                Value v;
                if (!value(&v, depth + 1)) return false;
                out->items.push_back(std::move(v));
                skipBlanks();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == ']') {
                    ++pos_;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') {
            out->kind = Value::Text;
            return text(&out->text);
        }
        if (literal("true")) {
            out->kind = Value::Bool;
            out->number = 1;
            return true;
        }
        if (literal("false")) {
            out->kind = Value::Bool;
            return true;
        }
        if (literal("null")) {
            out->kind = Value::Null;
            return true;
        }
        // Anything not matched above is tried as a number, which also yields the failure for stray
        // characters.
        out->kind = Value::Number;
        return number(&out->number);
    }

    const std::string& s_;
    size_t pos_ = 0;
    std::string error_;
};

// Keys without a character: their virtual key (Flash key code).
struct NamedKey {
    // Matched case-sensitively against the recorded key text.
    const char* name;
    uint8_t virtualKey;
    // The low byte of the key word. It becomes the event text only when it is printable ASCII, so
    // Backspace, Enter and Delete get a key word but no text.
    uint8_t character;
};
constexpr NamedKey kNamedKeys[] = {
    {"Backspace", 8, 8},   {"Tab", 9, 9},         {"Enter", 13, 13},    {"Shift", 16, 0},
    {"Control", 17, 0},    {"Alt", 18, 0},        {"CapsLock", 20, 0},  {"Escape", 27, 27},
    {"Space", 32, 32},     {"PageUp", 33, 0},     {"PageDown", 34, 0},  {"End", 35, 0},
    {"Home", 36, 0},       {"ArrowLeft", 37, 0},  {"ArrowUp", 38, 0},   {"ArrowRight", 39, 0},
    {"ArrowDown", 40, 0},  {"Left", 37, 0},       {"Up", 38, 0},        {"Right", 39, 0},
    {"Down", 40, 0},       {"Insert", 45, 0},     {"Delete", 46, 127},
};

// Virtual keys of the punctuation characters (US layout).
uint8_t punctuationKey(char c) {
    // Shifted and unshifted characters share their key's code, e.g. ';' and ':' both give 186. An
    // unlisted character gives 0.
    switch (c) {
        case ';': case ':': return 186;
        case '=': case '+': return 187;
        case ',': case '<': return 188;
        case '-': case '_': return 189;
        case '.': case '>': return 190;
        case '/': case '?': return 191;
        case '`': case '~': return 192;
        case '[': case '{': return 219;
        case '\\': case '|': return 220;
        case ']': case '}': return 221;
        case '\'': case '"': return 222;
        case ' ': return 32;
        default: return 0;
    }
}

// Virtual keys of the numeric keypad (its digits are keys of their own), 0 for other characters.
uint8_t numpadKey(char c) {
    constexpr uint8_t kPadZero = 96;
    // Keypad digits start at 96, so '1' gives 97.
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(kPadZero + (c - '0'));
    switch (c) {
        case '*': return 106;
        case '+': return 107;
        case '-': return 109;
        case '.': return 110;
        case '/': return 111;
        default: return 0;
    }
}

// Fills the key word and text of a key event, or writes a reason into *error. A name is looked up
// in kNamedKeys, and an object is checked for "Numpad" before "Char", so an object with both is
// taken as a numpad key.
bool keyOf(const Value& key, InputEvent* ev, std::string* error) {
    if (key.kind == Value::Text) {
        for (const NamedKey& k : kNamedKeys) {
            if (key.text == k.name) {
                // Virtual key in the high byte, character in the low byte: "Enter" gives (13 << 8)
                // | 13 = 0x0D0D.
                ev->keyWord = static_cast<uint16_t>((k.virtualKey << 8) | k.character);
                if (k.character >= 0x20 && k.character < 0x7F) ev->text.assign(1, static_cast<char>(k.character));
                return true;
            }
        }
        *error = "unknown key \"" + shown(key.text) + "\"";
        return false;
    }
    const Value* pad = key.kind == Value::Object ? key.member("Numpad") : nullptr;
    if (pad != nullptr) {
        const uint8_t vk = pad->kind == Value::Text && pad->text.size() == 1 ? numpadKey(pad->text[0]) : 0;
        if (vk == 0) {
            *error = "a numpad key is one of \"0\"..\"9\", \"*\", \"+\", \"-\", \".\", \"/\"";
            return false;
        }
        ev->text = pad->text;
        // "Numpad": "1" gives (97 << 8) | '1'.
        ev->keyWord = static_cast<uint16_t>((vk << 8) | static_cast<unsigned char>(pad->text[0]));
        return true;
    }
    const Value* ch = key.kind == Value::Object ? key.member("Char") : nullptr;
    if (ch == nullptr || ch->kind != Value::Text || ch->text.empty()) {
        *error = "a key is a name, {\"Char\": text} or {\"Numpad\": text}";
        return false;
    }
    ev->text = ch->text;
    unsigned char c = static_cast<unsigned char>(ch->text[0]);
    if (ch->text.size() == 1 && c < 0x80) {
        // Letters use the upper-case code, so 'a' gives (65 << 8) | 97 = 0x4161. Digits use their
        // own code, and other characters go through punctuationKey. A character with no key there
        // keeps vk 0, leaving only the character byte.
        uint8_t vk = std::isalpha(c) ? static_cast<uint8_t>(std::toupper(c))
                     : std::isdigit(c) ? c
                                       : punctuationKey(static_cast<char>(c));
        ev->keyWord = static_cast<uint16_t>((vk << 8) | c);
    } else {
        // A character beyond ASCII has no key of its own: only its text.
        ev->keyWord = 0;
    }
    return true;
}

// Needs exactly two numbers, each within ±kMaxPosition. Anything else is reported through *error.
bool position(const Value& event, InputEvent* ev, std::string* error) {
    const Value* pos = event.member("pos");
    if (pos == nullptr || pos->kind != Value::Array || pos->items.size() != 2 ||
        pos->items[0].kind != Value::Number || pos->items[1].kind != Value::Number ||
        std::fabs(pos->items[0].number) > kMaxPosition || std::fabs(pos->items[1].number) > kMaxPosition) {
        *error = "a pointer event needs \"pos\": [x, y]";
        return false;
    }
    ev->x = pos->items[0].number;
    ev->y = pos->items[1].number;
    return true;
}

}  // namespace

// Turns a whole JSON text into batches and notes. Only unreadable JSON, a non-array root, or an
// event without a "type" text fails the whole parse. Every other problem drops just that event.
bool swfrun_parseInput(const std::string& json, InputScript* out, std::string* error) {
    // Both outputs are reset first, starting with one empty batch, so events before the first Wait
    // go to batch 0.
    out->batches.assign(1, {});
    out->skipped.clear();
    Value root;
    Reader reader(json);
    if (!reader.document(&root, error)) return false;
    if (root.kind != Value::Array) {
        *error = "the input is not an array of events";
        return false;
    }
    size_t index = 0;
    for (const Value& event : root.items) {
        // Event numbers in messages start at 1.
        ++index;
        const Value* type = event.kind == Value::Object ? event.member("type") : nullptr;
        if (type == nullptr || type->kind != Value::Text) {
            *error = "event " + std::to_string(index) + " has no type";
            return false;
        }
        const std::string& t = type->text;
        InputEvent ev{};
        std::string why;
        if (t == "Wait") {
            // A Wait opens a new batch, and later events go into it.
            out->batches.emplace_back();
            continue;
        }
        if (t == "KeyDown" || t == "KeyUp") {
            const Value* key = event.member("key");
            ev.kind = t == "KeyDown" ? InputKind::KeyDown : InputKind::KeyUp;
            if (key == nullptr) {
                why = "no key";
            } else {
                // The result is not needed: a failure leaves its reason in why, and that reason is
                // what skips the event below.
                keyOf(*key, &ev, &why);
            }
        } else if (t == "MouseMove" || t == "MouseDown" || t == "MouseUp") {
            ev.kind = t == "MouseMove" ? InputKind::PointerMove
                      : t == "MouseDown" ? InputKind::PointerDown
                                         : InputKind::PointerUp;
            if (position(event, &ev, &why)) {
                // The console has one pointer: other buttons are not delivered.
                const Value* button = event.member("btn");
                // A press or release of any button other than "Left" is dropped without a note. A
                // move keeps its position whatever "btn" says.
                if (ev.kind != InputKind::PointerMove && button != nullptr &&
                    (button->kind != Value::Text || button->text != "Left")) {
                    continue;
                }
            }
        } else if (t == "TextInput" || t == "TextControl" || t == "SetClipboardText") {
            // These are dropped without a note.
            continue;
        } else {
            out->skipped.push_back("event " + std::to_string(index) + ": unknown type \"" + shown(t) + "\"");
            continue;
        }
        if (!why.empty()) {
            // An event the console has no counterpart for leaves the rest of the recording playable.
            out->skipped.push_back("event " + std::to_string(index) + ": " + t + ": " + why);
            continue;
        }
        out->batches.back().push_back(std::move(ev));
    }
    return true;
}

// Reads the file in 4 KiB chunks. It stops as soon as the total would pass SWFRUN_INPUT_MAX_BYTES,
// so a file of exactly that size is still accepted.
bool swfrun_readInput(const std::string& path, InputScript* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot read " + path;
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n = 0;
    bool tooLarge = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (text.size() + n > SWFRUN_INPUT_MAX_BYTES) {
            tooLarge = true;
            break;
        }
        text.append(buffer, n);
    }
    // Checked before fclose, while the stream can still be asked about read errors.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (tooLarge || failed) {
        *error = tooLarge ? path + " is too large" : "cannot read " + path;
        return false;
    }
    return swfrun_parseInput(text, out, error);
}
