// Link-time wraps of the text-field services and of the display list's selection call for the
// text-class unit tests: each records its arguments and answers from the log, so that the tests
// see exactly what the handlers hand on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qv_vgInterface.h"

struct TextServiceLog {
    std::vector<std::string> calls;
    int32_t replaceResult = 1;          // what replaceSel and replaceText answer
    int32_t formatResult = 1;           // what the format getters answer
    const char* fontName = "\xB1\xBC\xB8\xB2";  // CP949
    TextExtent extent{10, 3, 40, 13, 44, 17};
};

TextServiceLog& textServiceLog();
