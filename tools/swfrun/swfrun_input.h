// Recorded input for swfrun (--input FILE): a JSON array of events, as the corpus movies carry
// them in input.json, read into batches of engine events. Every "Wait" ends a batch; the runner
// hands batch k to the engine before frame step k + 2 (see README: the frame step drains its input
// queue after the frame's actions, so a batch recorded after frame k + 1 is delivered right
// before the step that follows it).
//
//   { "type": "KeyDown" | "KeyUp", "key": { "Char": "a" } | { "Numpad": "1" } | "Enter" | "Tab" | ... }
//   { "type": "MouseMove" | "MouseDown" | "MouseUp", "pos": [x, y], "btn": "Left" }
//   { "type": "Wait" }
//   { "type": "TextInput", "codepoint": "a" }, { "type": "TextControl", "code": "Paste" },
//   { "type": "SetClipboardText", "text": "..." }
//
// Positions are stage pixels of the movie. Keys become the engine's key word (virtual key in the
// high byte, character in the low byte) with the character's text. TextInput, TextControl and
// SetClipboardText have no engine entry point (the console types through its IME service and has
// no clipboard reader): they are read and skipped. Recordings also carry events that no console
// has (FocusLost, MouseWheel, ImePreedit, keys such as LeftShift): an event of an unknown type, an
// unknown key or a field that cannot be read is skipped and noted, and the rest still plays. The
// reader is bounded (file size, nesting, events) and refuses a file that is not JSON or not an
// array of events (objects with a "type" text) with a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class InputKind : uint8_t { KeyDown, KeyUp, PointerMove, PointerDown, PointerUp };

struct InputEvent {
    InputKind kind;
    uint16_t keyWord = 0;      // key kinds
    std::string text;          // key kinds: the character as UTF-8, or empty
    double x = 0;              // pointer kinds: stage pixels
    double y = 0;
};

struct InputScript {
    std::vector<std::vector<InputEvent>> batches;   // one more than the number of Waits
    // One note for each event that was skipped: "event 2: unknown type \"FocusLost\"".
    std::vector<std::string> skipped;
};

// Largest input file read.
constexpr size_t SWFRUN_INPUT_MAX_BYTES = 4u * 1024u * 1024u;
// Most events in one file.
constexpr size_t SWFRUN_INPUT_MAX_EVENTS = 100000;

// Parses the JSON text. False with a message in *error when it is not JSON or not an array of
// events; events it does not know are noted in out->skipped.
bool swfrun_parseInput(const std::string& json, InputScript* out, std::string* error);
// Reads and parses a file.
bool swfrun_readInput(const std::string& path, InputScript* out, std::string* error);
