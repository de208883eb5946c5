// swfrun's recorded-input reader: the corpus forms of every event, key words, batches split by
// Wait, events it does not know skipped with a note, and hostile files (every truncation of a
// valid file, broken JSON, deep nesting, entries that are no events) refused with a message.
#include <gtest/gtest.h>

#include <string>

#include "swfrun_input.h"

namespace {

const char* const kValid = R"([
  { "type": "KeyDown", "key": { "Char": "a" } },
  { "type": "TextInput", "codepoint": "a" },
  { "type": "KeyUp", "key": "Enter" },
  { "type": "Wait" },
  { "type": "MouseMove", "pos": [260.0, 140.5] },
  { "type": "MouseDown", "pos": [10, 10], "btn": "Left" },
  { "type": "MouseUp", "pos": [10, 10], "btn": "Right" },
  { "type": "SetClipboardText", "text": "t\u00e9\"x\"" },
  { "type": "TextControl", "code": "Paste" },
  { "type": "Wait" },
  { "type": "KeyDown", "key": "ArrowLeft" },
  { "type": "KeyDown", "key": { "Char": "\u3131" } },
  { "type": "KeyDown", "key": { "Numpad": "1" } },
  { "type": "KeyUp", "key": { "Numpad": "." } }
])";

}  // namespace

TEST(SwfrunInputTest, ReadsTheCorpusFormsIntoBatches)
{
    InputScript s;
    std::string error;
    ASSERT_TRUE(swfrun_parseInput(kValid, &s, &error)) << error;
    ASSERT_EQ(3u, s.batches.size());
    ASSERT_EQ(2u, s.batches[0].size());
    EXPECT_EQ(InputKind::KeyDown, s.batches[0][0].kind);
    EXPECT_EQ(0x4161, s.batches[0][0].keyWord);
    EXPECT_EQ("a", s.batches[0][0].text);
    EXPECT_EQ(InputKind::KeyUp, s.batches[0][1].kind);
    EXPECT_EQ(0x0D0D, s.batches[0][1].keyWord);
    // The right button is not the console's pointer; text services have no engine entry.
    ASSERT_EQ(2u, s.batches[1].size());
    EXPECT_EQ(InputKind::PointerMove, s.batches[1][0].kind);
    EXPECT_DOUBLE_EQ(260.0, s.batches[1][0].x);
    EXPECT_DOUBLE_EQ(140.5, s.batches[1][0].y);
    EXPECT_EQ(InputKind::PointerDown, s.batches[1][1].kind);
    ASSERT_EQ(4u, s.batches[2].size());
    EXPECT_EQ(0x2500, s.batches[2][0].keyWord);
    EXPECT_EQ("", s.batches[2][0].text);
    EXPECT_EQ(0, s.batches[2][1].keyWord);
    EXPECT_EQ("\xe3\x84\xb1", s.batches[2][1].text);
    // Keypad keys have key codes of their own and type their character.
    EXPECT_EQ((97 << 8) | '1', s.batches[2][2].keyWord);
    EXPECT_EQ("1", s.batches[2][2].text);
    EXPECT_EQ(InputKind::KeyUp, s.batches[2][3].kind);
    EXPECT_EQ((110 << 8) | '.', s.batches[2][3].keyWord);
    // An empty list is one empty batch.
    ASSERT_TRUE(swfrun_parseInput(" [ ] ", &s, &error));
    ASSERT_EQ(1u, s.batches.size());
    EXPECT_TRUE(s.batches[0].empty());
}

TEST(SwfrunInputTest, HostileFilesAreRefusedWithAMessage)
{
    std::string valid = kValid;
    for (size_t n = 0; n + 1 < valid.size(); ++n) {
        InputScript s;
        std::string error;
        EXPECT_FALSE(swfrun_parseInput(valid.substr(0, n), &s, &error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
    const std::string deep(100000, '[');
    const char* const bad[] = {
        "{}", "[{}]", "[1]", "[{\"type\": 5}]", "[] []", "[\"\\x\"]", "[\"\\ud800\"]", "[\"\\udc00\"]",
        "[\"a\nb\"]", "[01x]", "[-]", "[tru]", "[{\"type\" \"Wait\"}]", "[{\"type\": \"Wait\",}]",
        "[{\"type\": \"MouseMove\", \"pos\": [1e400, 1]}]", deep.c_str(),
    };
    for (const char* text : bad) {
        InputScript s;
        std::string error;
        EXPECT_FALSE(swfrun_parseInput(text, &s, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    InputScript s;
    std::string error;
    EXPECT_FALSE(swfrun_readInput("/nonexistent/input.json", &s, &error));
    EXPECT_NE(std::string::npos, error.find("cannot read"));
}

// An event of a kind the console does not have, or one whose fields cannot be read, is skipped
// with one note naming it; the events around it stay in their batches.
TEST(SwfrunInputTest, UnknownEventsAreSkippedWithANoteEach)
{
    const struct {
        const char* event;
        const char* note;
    } rows[] = {
        {R"({"type": "Jump"})", "event 2: unknown type \"Jump\""},
        {R"({"type": "FocusLost"})", "event 2: unknown type \"FocusLost\""},
        {R"({"type": "MouseWheel", "delta": {"Lines": -1.0}})", "event 2: unknown type \"MouseWheel\""},
        {R"({"type": "ImePreedit", "text": "\u3131", "cursor": [0, 1]})", "event 2: unknown type \"ImePreedit\""},
        {R"({"type": "Odd\u0007Type"})", "event 2: unknown type \"Odd?Type\""},
        {R"({"type": "KeyDown"})", "event 2: KeyDown: no key"},
        {R"({"type": "KeyDown", "key": "LeftShift"})", "event 2: KeyDown: unknown key \"LeftShift\""},
        {R"({"type": "KeyUp", "key": "Hyper"})", "event 2: KeyUp: unknown key \"Hyper\""},
        {R"({"type": "KeyDown", "key": {"Char": ""}})", "event 2: KeyDown: a key is a name, {\"Char\": text} or {\"Numpad\": text}"},
        {R"({"type": "KeyDown", "key": 7})", "event 2: KeyDown: a key is a name, {\"Char\": text} or {\"Numpad\": text}"},
        {R"({"type": "KeyDown", "key": {"Numpad": "a"}})", "event 2: KeyDown: a numpad key is one of \"0\"..\"9\", \"*\", \"+\", \"-\", \".\", \"/\""},
        {R"({"type": "KeyDown", "key": {"Numpad": 1}})", "event 2: KeyDown: a numpad key is one of \"0\"..\"9\", \"*\", \"+\", \"-\", \".\", \"/\""},
        {R"({"type": "KeyDown", "key": {"Numpad": "12"}})", "event 2: KeyDown: a numpad key is one of \"0\"..\"9\", \"*\", \"+\", \"-\", \".\", \"/\""},
        {R"({"type": "MouseMove"})", "event 2: MouseMove: a pointer event needs \"pos\": [x, y]"},
        {R"({"type": "MouseDown", "pos": [1]})", "event 2: MouseDown: a pointer event needs \"pos\": [x, y]"},
        {R"({"type": "MouseUp", "pos": [1e9, 1]})", "event 2: MouseUp: a pointer event needs \"pos\": [x, y]"},
        {R"({"type": "MouseMove", "pos": ["1", 1]})", "event 2: MouseMove: a pointer event needs \"pos\": [x, y]"},
    };
    for (const auto& row : rows) {
        const std::string json = std::string(R"([{"type": "KeyDown", "key": "Enter"}, )") + row.event +
                                 R"(, {"type": "Wait"}, {"type": "MouseMove", "pos": [3, 4]}])";
        InputScript s;
        std::string error;
        ASSERT_TRUE(swfrun_parseInput(json, &s, &error)) << json << ": " << error;
        ASSERT_EQ(1u, s.skipped.size()) << json;
        EXPECT_EQ(row.note, s.skipped[0]);
        ASSERT_EQ(2u, s.batches.size()) << json;
        ASSERT_EQ(1u, s.batches[0].size()) << json;
        EXPECT_EQ(0x0D0D, s.batches[0][0].keyWord);
        ASSERT_EQ(1u, s.batches[1].size()) << json;
        EXPECT_DOUBLE_EQ(3.0, s.batches[1][0].x);
    }
    // A long unknown name is cut in the note; reading a file again forgets the old notes.
    InputScript s;
    std::string error;
    ASSERT_TRUE(swfrun_parseInput("[{\"type\": \"" + std::string(100, 'W') + "\"}]", &s, &error));
    EXPECT_EQ("event 1: unknown type \"" + std::string(40, 'W') + "...\"", s.skipped.at(0));
    ASSERT_TRUE(swfrun_parseInput("[]", &s, &error));
    EXPECT_TRUE(s.skipped.empty());
}
