// The engine's error reports in words a desktop user reads: the engine reports a code and a text
// of its own (Korean, stored in CP949) when it stops a movie; swfplay and swfrun print it on
// standard error as one UTF-8 line with its meaning in English. One code stands for several texts,
// so the meaning is looked up by the text.
#pragma once

#include <cstdint>
#include <string>

// The English meaning of an engine report text (CP949 bytes as the engine gives them); null for a
// text the table does not know.
const char* HostEngineErrorMeaning(const char* text);

// "engine error CODE: TEXT (in English: MEANING)", TEXT converted to UTF-8; without the part in
// parentheses when the meaning is unknown. A null text reads as empty.
std::string HostEngineErrorLine(int32_t code, const char* text);
