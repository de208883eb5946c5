// Recording wraps of the text-field services (see the header and extra.cmake).
#include "textmethods_wraps.h"

#include "qv_font.h"
#include "qva_actorsPool.h"

// One function-local static log serves every wrap and every test in the process. It is built on
// first use, and nothing in this file clears calls or resets the answer fields between tests.
TextServiceLog& textServiceLog()
{
    static TextServiceLog log;
    return log;
}

namespace {

// Appends one line per recorded call, so the vector keeps the order of the calls.
void note(const std::string& line) { textServiceLog().calls.push_back(line); }

// Renders a range with a leading space, for example range(2, 5) gives " 2 5", so that callers can
// append it directly after the call's tag.
std::string range(int32_t begin, int32_t end) { return " " + std::to_string(begin) + " " + std::to_string(end); }

}  // namespace

// The __wrap_ prefix on the mangled service name receives the calls that the linker redirects from
// the real function. This one only records the call and answers 1, so nothing is removed.
extern "C" int32_t __wrap__Z27qv_scriptVgiRemoveTextFieldP3VgIP5Actor(VgI*, Actor*)
{
    note("removeTextField");
    return 1;
}

// Fills only the size of the record (14) and then answers the configurable formatResult, so a test
// can set that field to drive the caller's failure path.
extern "C" int32_t __wrap__Z28qv_scriptVgiGetNewTextFormatP3VgIP5ActorP13TextFormatRec(VgI*, Actor*, TextFormatRec* out)
{
    note("getNewTextFormat");
    out->size = 14;
    return textServiceLog().formatResult;
}

// Writes size 12, unlike the new-text getter's 14, so the two getters leave different records.
extern "C" int32_t __wrap__Z25qv_scriptVgiGetTextFormatP3VgIP5ActorP13TextFormatRecii(VgI*, Actor*, TextFormatRec* out,
                                                                            int32_t begin, int32_t end)
{
    note("getTextFormat" + range(begin, end));
    out->size = 12;
    return textServiceLog().formatResult;
}

extern "C" int32_t __wrap__Z28qv_scriptVgiSetNewTextFormatP3VgIP5ActorPK13TextFormatRec(VgI*, Actor*,
                                                                              const TextFormatRec* format)
{
    note("setNewTextFormat size " + std::to_string(format->size));
    return 1;
}

extern "C" int32_t __wrap__Z25qv_scriptVgiSetTextFormatP3VgIP5ActorPK13TextFormatRecii(VgI*, Actor*,
                                                                             const TextFormatRec* format,
                                                                             int32_t begin, int32_t end)
{
    note("setTextFormat" + range(begin, end) + " size " + std::to_string(format->size));
    return 1;
}

// The final argument is neither named nor recorded. text and format are dereferenced without
// checks, so both must be non-null. The whole extent is copied out of the log.
extern "C" int32_t __wrap__Z25qv_scriptVgiGetTextExtentP3VgIPK13TextFormatRecPKciP10TextExtenti(
    VgI*, const TextFormatRec* format, const char* text, int32_t width, TextExtent* out, int32_t)
{
    note(std::string("extent ") + text + " " + std::to_string(width) + " size " + std::to_string(format->size));
    *out = textServiceLog().extent;
    return 1;
}

// Hands back the log's pointer itself, without recording the call.
extern "C" const char* __wrap__Z30qv_scriptVgiGetDefaultFontNameP3VgIP5Actor(VgI*, Actor*)
{
    return textServiceLog().fontName;
}

extern "C" int32_t __wrap__Z22qv_scriptVgiReplaceSelP3VgIP5ActorPKc(VgI*, Actor*, const char* text)
{
    // Both replace wraps answer the shared replaceResult, so one setting drives both handlers.
    note(std::string("replaceSel ") + text);
    return textServiceLog().replaceResult;
}

extern "C" int32_t __wrap__Z23qv_scriptVgiReplaceTextP3VgIP5ActoriiPKc(VgI*, Actor*, int32_t begin, int32_t end,
                                                           const char* text)
{
    note("replaceText" + range(begin, end) + " " + text);
    return textServiceLog().replaceResult;
}

// Records mode and both bounds. field is dereferenced unchecked, so it must not be null.
extern "C" void __wrap__Z26qva_actorsPoolSetSelectionP10ActorsPoolP5Actoriii(ActorsPool*, Actor* field, int32_t mode,
                                                                   int32_t a, int32_t b)
{
    note("setSelection " + std::to_string(mode) + range(a, b));
    // Only mode 1 writes the bounds, and only into a field that has a selection record; other
    // modes leave the field untouched.
    if (field->selection != nullptr && mode == 1) {
        field->selection->start = a;
        field->selection->end = b;
    }
}
