// Device-font edit texts on a running player: a generated movie (SWF 8) places the fields a test
// describes on the root, each with the device font "_sans" at 12 pixels (pads of 2 pixels), and
// the tests prepare, draw, select and scroll them through the text-field functions directly.
// The host's font is fixed-width (edittext_wraps.h): every character 6 pixels, lines 12 high.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "edittext_wraps.h"
#include "qv_font.h"
#include "qv_fontField.h"
#include "qv_knl_memory.h"
#include "qv_knl_object.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolInternal.h"
#include "qva_actorsPoolText.h"
#include "qva_cache.h"
#include "qva_parserText.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"
#include "vis_textframe.h"

namespace edittext {

constexpr uint32_t kHeapSize = 0xA00000;
// Must match g_editHost.charWidth, whose default is also 6.
constexpr int32_t kCharWidth = 6;
// The measure wrap reports the selected size as the line height, and play() gives each field a
// 240-twip (12-pixel) font.
constexpr int32_t kLineHeight = 12;
constexpr int32_t kInset = 2;

// Describes one edit text that play() defines and places on the root; positions and sizes are
// pixels, multiplied by 20 into twips.
struct FieldSpec {
    std::string name;
    int32_t x, y, width, height;   // pixels
    uint16_t flags = 0;
    std::string variable;
    std::string text;               // initial text (none when empty)
    // Opaque red; the tests expect this to reach the host as 0xF800.
    swftest::Rgba colour{255, 0, 0, 255};
    // Any negative value writes no layout block at all.
    int32_t align = -1;             // with a layout block: 0 left, 1 right, 2 centre
};

class EditTextTest : public ::testing::Test {
protected:
    // The engine is destroyed before the heap it runs in is freed. None of the pointers is cleared
    // here, so tests that call TearDown() between movies must null handle, heap and host
    // themselves, or the fixture's own TearDown frees them again.
    void TearDown() override
    {
        if (handle != nullptr) {
            qvwi_destroy(handle);
        }
        std::free(heap);
        if (host != nullptr) {
            testhost_playerForget(host);
            testhost_destroy(host);
        }
    }

    void play(const std::vector<FieldSpec>& fields, const swftest::Bytes& actions = {}, uint8_t version = 8)
    {
        // Clears the drawn runs, links, events and failure settings left by an earlier movie in
        // the same test.
        g_editHost = EditTextHost{};
        swftest::Movie m;
        m.version = version;
        swftest::Font font;
        font.id = 1;
        font.name = "_sans";
        m.add(swftest::defineFont2(font));
        // Character ids start at 10 and depths at 1, so the field order gives the stacking order.
        uint16_t id = 10;
        uint16_t depth = 1;
        for (const FieldSpec& f : fields) {
            swftest::EditText e;
            e.id = id;
            e.bounds = swftest::pixelRect(0, 0, f.width, f.height);
            e.flags = f.flags;
            e.fontId = 1;
            e.fontHeight = 240;
            e.color = f.colour;
            e.variableName = f.variable;
            // An empty text in the spec writes no initial text.
            if (!f.text.empty()) {
                e.initialText = f.text;
            }
            if (f.align >= 0) {
                e.layout = swftest::EditText::Layout{static_cast<uint8_t>(f.align), 0, 0, 0, 0};
            }
            m.add(swftest::defineEditText(e));
            swftest::Place place =
                swftest::Place::character(id, depth, swftest::Matrix::translate(f.x * 20, f.y * 20));
            place.name = f.name;
            m.add(swftest::placeObject2(place, 8));
            ++id;
            ++depth;
        }
        if (!actions.empty()) {
            m.add(swftest::doAction(actions));
        }
        m.add(swftest::showFrame());
        m.add(swftest::showFrame());
        movie = swftest::buildMovie(m);
        host = testhost_create();
        heap = std::malloc(kHeapSize);
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
        // ASSERT only leaves play(); the calling test goes on, and the actor lookups that follow
        // then meet a null pool or handle.
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        // The stage is 320 by 240 pixels, which the pixel checks of the frame-step test index as
        // row * 320 + column.
        qvwi_start(handle, 0, 0, 320, 240);
        pool = handle->player->pool;
        vgi = handle->player->vgi;
        engine = handle->player->script;
        ASSERT_NE(nullptr, pool);
    }

    // Walks the root's actor list and returns the first actor whose cached name equals name;
    // actors without a name handle are skipped, and nullptr is returned when none match.
    Actor* field(const char* name)
    {
        for (Actor* a = pool->rootFirst; a != nullptr; a = a->next) {
            const char* n =
                a->nameHandle != 0 ? static_cast<const char*>(qva_cacheHandleData(pool->cache, a->nameHandle)) : nullptr;
            if (n != nullptr && std::strcmp(n, name) == 0) {
                return a;
            }
        }
        return nullptr;
    }
    // The field's private definition (made on first use), which the tests may change.
    EditTextDefinition* own(Actor* a) { return qv_vgiGetEditTextCopy(vgi, a); }
    // The definition the pool currently uses for the actor, which is the private copy once own()
    // has made one.
    EditTextDefinition* definition(Actor* a)
    {
        return reinterpret_cast<EditTextDefinition*>(qva_actorsPoolEditDefinition(pool, a));
    }
    // Lays out the field; the tests expect 0 on success and QVA_POOL_NO_MEMORY when an allocation
    // fails.
    int32_t prepare(Actor* a) { return qva_actorsPoolDrawingPrepareDeviceText(pool, a, qva_actorsPoolEditDefinition(pool, a)); }
    // Null until a preparation has made the render record.
    FieldLayout* layout(Actor* a)
    {
        return a->renderHandle != 0 ? static_cast<FieldLayout*>(qva_cacheHandleData(pool->cache, a->renderHandle))
                                    : nullptr;
    }
    std::string displayed(Actor* a)
    {
        return a->textHandle != 0 ? std::string(static_cast<const char*>(qva_cacheHandleData(pool->cache, a->textHandle)) + 4)
                                  : std::string("<none>");
    }
    // Draws the field's text as the renderer's frame routine does; the host's runs.
    std::vector<DrawnRun> draw(Actor* a, int32_t colourWork = 0)
    {
        // Cleared first, so the result holds only this call's runs.
        g_editHost.runs.clear();
        TextDrawRecord record{};
        qv_fontDrawField(pool, definition(a), a, layout(a), a->selection, colourWork, &record);
        return g_editHost.runs;
    }
    // A field bound to the variable shows the new value only after its next prepare().
    void setVariable(const char* name, const char* value) { qv_scriptSetClipVariable(engine, nullptr, name, value); }
    // Script text of a field, as TextField.text sets it.
    void setText(Actor* a, const char* text)
    {
        // The old script text is freed first, so repeated calls do not use up cache space; the
        // length copied includes the terminator.
        if (a->scriptTextHandle != 0) {
            qva_cacheFreeHandle(pool->cache, a->scriptTextHandle);
        }
        const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
        a->scriptTextHandle = qva_cacheAllocHandle(pool->cache, n);
        std::memcpy(qva_cacheHandleData(pool->cache, a->scriptTextHandle), text, n);
        a->hasScriptText = 1;
    }
    // A reference, so tests can move the player's clock forward.
    uint32_t& clock() { return testhost_player(host).clock; }

    TestHost* host = nullptr;
    void* heap = nullptr;
    swftest::Bytes movie;
    EngineHandle* handle = nullptr;
    ActorsPool* pool = nullptr;
    VgI* vgi = nullptr;
    ScriptEngineContext* engine = nullptr;
};

}  // namespace edittext
