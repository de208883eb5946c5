/*
 * Replaces host font calls, script callbacks, link opening and the embedded-font layout at link
 * time, so the edit-text tests run without a real host. Every wrap records into or reads from the
 * single g_editHost, which the fixture's play() resets for each movie. The font is fixed-width:
 * measuring divides the room by charWidth and reports the last selected size as the line height.
 * Drawing copies each record into a DrawnRun the tests inspect. The outline layout is logged and
 * then handed to the real function unless a failure is set.
 */
#include "edittext_wraps.h"

#include <cstring>

#include "qv_fontField.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolInternal.h"
#include "qv_vgInterface.h"
#include "qva_cache.h"
#include "vis_textframe.h"

EditTextHost g_editHost;

// Keeps only the size, which the measure wrap then reports as the line height; answering 1 makes
// every selection succeed.
extern "C" int32_t __wrap__Z15qvwa_fontSelectPvPKcsjjjj(QvHostContext, const char*, int16_t size, uint32_t, uint32_t, uint32_t,
                                             uint32_t)
{
    g_editHost.size = size;
    return 1;
}

extern "C" void __wrap__Z16qvwa_fontReleasePvi(QvHostContext, int32_t) {}

extern "C" int32_t __wrap__Z20qvwa_fontMeasureTextPvPKcPKtiisPtS4_S4_(QvHostContext, const char*, const uint16_t*, int32_t count,
                                                          int32_t, int16_t limit, uint16_t* fit, uint16_t* width,
                                                          uint16_t* lineHeight)
{
    // How many characters fit is the room divided by the width, clamped to 0..count: a limit of 56
    // with width 6 gives 9, and a negative limit gives 0.
    const int32_t cw = g_editHost.charWidth;
    int32_t fitted = limit / cw;
    fitted = fitted > count ? count : (fitted < 0 ? 0 : fitted);
    *fit = static_cast<uint16_t>(fitted);
    *width = static_cast<uint16_t>(count * cw);
    *lineHeight = static_cast<uint16_t>(g_editHost.size);
    return 1;
}

extern "C" int32_t __wrap__Z17qvwa_fontDrawTextPvPK14TextDrawRecord(QvHostContext, const TextDrawRecord* r)
{
    // The text member starts empty and is filled from the record's characters below.
    DrawnRun run{r->x, r->y, r->color, "", r->count, r->encoding, r->textLength, r->visibleCount,
                 r->selectionStart, r->selectionEnd};
    const auto* bytes = static_cast<const uint8_t*>(r->text);
    // count is in the record's units; encoding 2 takes two bytes each and keeps only the low byte,
    // so the run text is an ASCII view of the characters, and any other encoding takes one byte
    // each.
    for (int32_t i = 0; i < r->count; ++i) {
        if (r->encoding == 2) {
            uint16_t u = 0;
            // Copies the two bytes with memcpy, so the text needs no 16-bit alignment.
            std::memcpy(&u, bytes + 2 * i, 2);
            run.text.push_back(static_cast<char>(u));
        } else {
            run.text.push_back(static_cast<char>(bytes[i]));
        }
    }
    g_editHost.runs.push_back(run);
    return 1;
}

extern "C" void __wrap__Z19qv_httpHostOpenLinkP12EngineHandlePKc(EngineHandle*, const char* link)
{
    g_editHost.links.emplace_back(link != nullptr ? link : "");
}

extern "C" int __wrap__Z25qv_scriptOnTextFieldEventP19ScriptEngineContextP5Actori(ScriptEngineContext*, Actor* field,
                                                                       int32_t event)
{
    // Only event 1 is logged, as the onScroller tests expect; every event gets scrollerAnswer
    // back, so setting it to 0 makes a send fail.
    if (event == 1) {
        g_editHost.scrollerEvents.push_back(field);
    }
    return g_editHost.scrollerAnswer;
}

// Words are delimited by blanks and CR in the field's displayed text.
extern "C" int __wrap__Z21qv_scriptWordBoundsAtP19ScriptEngineContextP5ActoriPiS3_(ScriptEngineContext* engine, Actor* field,
                                                                       int32_t index, int32_t* start, int32_t* end)
{
    // Logged before any check, so refused queries are counted too.
    g_editHost.wordQueries.push_back(index);
    // Answers 0 and leaves start and end unwritten when there is no engine, cache, field or
    // displayed text.
    if (engine == nullptr || engine->vgi == nullptr || field == nullptr || field->textHandle == 0) {
        return 0;
    }
    // The displayed-text block holds four bytes before its NUL-terminated text, as the fixture's
    // displayed() also reads it.
    const auto* block = static_cast<const char*>(qva_cacheHandleData(engine->vgi->cache, field->textHandle));
    const std::string text = block + 4;
    auto delimiter = [&](size_t i) { return text[i] == ' ' || text[i] == '\r'; };
    // An index past the end is clamped to the length. The bounds then grow left to just after the
    // previous blank or CR and right up to the next one: in "ab cd", index 3 gives 3..5, and index
    // 2, a blank, gives 0..2.
    size_t s = static_cast<size_t>(index) < text.size() ? static_cast<size_t>(index) : text.size();
    size_t e = s;
    while (s > 0 && !delimiter(s - 1)) {
        --s;
    }
    while (e < text.size() && !delimiter(e)) {
        ++e;
    }
    *start = static_cast<int32_t>(s);
    *end = static_cast<int32_t>(e);
    return 1;
}

// Declared here because the linker's wrap option supplies it as the unwrapped function.
extern "C" int32_t __real__Z39qva_actorsPoolDrawingPrepareOutlineTextP10ActorsPoolP5ActorPhPKcii(
    ActorsPool* pool, Actor* actor, uint8_t* definition, const char* text, int32_t html, int32_t mode);

extern "C" int32_t __wrap__Z39qva_actorsPoolDrawingPrepareOutlineTextP10ActorsPoolP5ActorPhPKcii(
    ActorsPool* pool, Actor* actor, uint8_t* definition, const char* text, int32_t html, int32_t mode)
{
    // Logged before the failure check, so failing calls are counted as well; a null text is logged
    // as "<null>".
    g_editHost.outlineLayouts.emplace_back(text != nullptr ? text : "<null>", mode);
    if (g_editHost.outlineFailure != 0) {
        return g_editHost.outlineFailure;
    }
    return __real__Z39qva_actorsPoolDrawingPrepareOutlineTextP10ActorsPoolP5ActorPhPKcii(pool, actor, definition,
                                                                                         text, html, mode);
}
