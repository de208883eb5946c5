// A movie that starts with a glyphless DefineFont2 (a device font, as authoring tools write it:
// no offset table and no code-table offset) is played by a real engine instance: the font
// loads and the timeline plays on through both frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace {

using namespace swftest;

constexpr uint32_t kHeapBytes = 0xA00000;

Tag traceTag(const std::string& text)
{
    Assembler a;
    a.push(text).op(Action::Trace);
    return doAction(a.finish());
}

// Trace lines of a two-frame movie whose first tag is `font`, after its second frame.
std::vector<std::string> playedTraces(const Tag& font)
{
    Movie m;
    m.version = 6;
    m.add(font).add(traceTag("one")).add(showFrame());
    m.add(traceTag("two")).add(showFrame());
    Bytes bytes = buildMovie(m);
    TestHost* host = testhost_create();
    void* heap = std::malloc(kHeapBytes);
    EngineHandle* handle = qvwi_createFromMemory(host, bytes.data(), static_cast<uint32_t>(bytes.size()), heap,
                                                 kHeapBytes);
    std::vector<std::string> out;
    if (handle != nullptr && qvwi_intialize(handle, "", "") == 1) {
        qvwi_start(handle, 0, 0, 0, 0);
        qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0);
        for (std::string t : testhost_player(host).traces) {
            while (!t.empty() && t.back() == '\n') {
                t.pop_back();
            }
            out.push_back(t);
        }
    }
    if (handle != nullptr) {
        qvwi_destroy(handle);
    }
    std::free(heap);
    testhost_playerForget(host);
    testhost_destroy(host);
    return out;
}

TEST(GlyphlessFontE2e, DeviceFontDoesNotStopTheMovie)
{
    // Without layout: 19 bytes, ending at the glyph count (wide codes, name "_typewriter").
    const Bytes plain = {0x03, 0x00, 0x04, 0x01, 0x0c, '_', 't', 'y', 'p', 'e', 'w',
                         'r', 'i', 't', 'e', 'r', 0x00, 0x00, 0x00};
    // With layout: the metrics and an empty kerning table follow the glyph count.
    const Bytes layout = {0x03, 0x00, 0x84, 0x01, 0x04, '_', 's', 'a', 'n', 0x00, 0x00,
                          0x84, 0x03, 0xC8, 0x00, 0x28, 0x00, 0x00, 0x00};
    for (const Bytes* body : {&plain, &layout}) {
        SCOPED_TRACE(body == &plain ? "no layout" : "layout");
        EXPECT_EQ((std::vector<std::string>{"one", "two"}), playedTraces(rawTag(tag::DefineFont2, *body)));
    }
}

}  // namespace
