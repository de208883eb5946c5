// swfrun's recorded-input reader: the corpus forms of every event, key words, batches split by
// Wait, and hostile files (every truncation of a valid file, broken JSON, deep nesting, absurd
// values) refused with a message.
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
        "{}", "[{}]", "[1]", "[{\"type\": 5}]", "[{\"type\": \"Jump\"}]", "[] []",
        "[{\"type\": \"KeyDown\"}]", "[{\"type\": \"KeyDown\", \"key\": \"Hyper\"}]",
        "[{\"type\": \"KeyDown\", \"key\": {\"Char\": \"\"}}]", "[{\"type\": \"KeyDown\", \"key\": 7}]",
        "[{\"type\": \"KeyDown\", \"key\": {\"Numpad\": \"a\"}}]", "[{\"type\": \"KeyDown\", \"key\": {\"Numpad\": 1}}]",
        "[{\"type\": \"KeyDown\", \"key\": {\"Numpad\": \"12\"}}]",
        "[{\"type\": \"MouseMove\"}]", "[{\"type\": \"MouseMove\", \"pos\": [1]}]",
        "[{\"type\": \"MouseMove\", \"pos\": [1e400, 1]}]", "[{\"type\": \"MouseMove\", \"pos\": [1e9, 1]}]",
        "[{\"type\": \"MouseMove\", \"pos\": [\"1\", 1]}]", "[\"\\x\"]", "[\"\\ud800\"]", "[\"\\udc00\"]",
        "[\"a\nb\"]", "[01x]", "[-]", "[tru]", "[{\"type\" \"Wait\"}]", "[{\"type\": \"Wait\",}]",
        deep.c_str(),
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
