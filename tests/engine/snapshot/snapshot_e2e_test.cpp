// MovieClip.getTextSnapshot end to end: movies with fonts and static texts whose frame script
// traces what the snapshot of the root or of a sprite holds.
#include <string>
#include <vector>

#include "qv_scriptNative.h"
#include "snapshot_fixture.h"

namespace snapshot {
namespace {

using namespace mcscript;
using namespace swftest;

constexpr uint16_t kWideFont = 1;    // codes A B C, two Hangul syllables and a 0 code
constexpr uint16_t kNarrowFont = 2;  // codes x y
// Character id of the sprite that holds its own copies of texts 12 and 10.
constexpr uint16_t kSprite = 30;

Shape square()
{
    Shape g;
    // Every glyph of the test fonts uses this outline, so fonts differ only in their code lists.
    g.setFill1(1).straight(100, 0).straight(0, 100).straight(-100, 0);
    return g;
}

// One glyph is made per code, so glyph index i maps to `codes[i]`. `wide` selects wide code
// storage.
Font font(uint16_t id, std::vector<uint16_t> codes, bool wide)
{
    Font f;
    f.id = id;
    f.name = "F" + std::to_string(id);
    f.glyphs.assign(codes.size(), square());
    f.codes = std::move(codes);
    f.wideCodes = wide;
    return f;
}

// An unset `fontId` writes no font into the record. Each glyph advances 200 units, and the record
// sits at y 200.
TextRecord record(std::optional<uint16_t> fontId, std::vector<uint32_t> glyphs)
{
    TextRecord r;
    r.fontId = fontId;
    r.xOffset = 0;
    r.yOffset = 200;
    for (uint32_t g : glyphs) {
        r.glyphs.push_back(GlyphEntry{g, 200});
    }
    return r;
}

// Version 1 is the default. Text 11 below uses version 2.
Tag text(uint16_t id, const std::vector<TextRecord>& records, int version = 1)
{
    return defineText(id, pixelRect(0, 0, 100, 20), Matrix::identity(), records, version);
}

Tag place(uint16_t id, uint16_t depth, const std::string& name = "")
{
    Place p = Place::character(id, depth);
    if (!name.empty()) {
        p.name = name;
    }
    // Every placement is written at version 8, to match the movie.
    return placeObject2(p, 8);
}

// trace(prefix + target.getTextSnapshot().method(args))
void traceSnapshot(Assembler& a, const std::string& prefix, const std::string& target, const std::string& method,
                   const std::vector<Body>& args)
{
    traceValue(a, prefix, [&](Assembler& c) {
        // Arguments are pushed last-first, then their count, then the snapshot object and the
        // method name for CallMethod. For getText(0, 100) the stack is 100, 0, 2, snapshot,
        // "getText".
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            (*it)(c);
        }
        c.push(static_cast<int32_t>(args.size()));
        call(c, target, "getTextSnapshot");
        c.push(method).op(Action::CallMethod);
    });
}

void traceText(Assembler& a, const std::string& prefix, const std::string& target)
{
    // The range 0 to 100 is wider than any text here, so the whole snapshot is traced.
    traceSnapshot(a, prefix, target, "getText", {number(0), number(100)});
}

Movie withScript(std::vector<Tag> tags, Assembler script)
{
    Movie m;
    m.version = 8;
    for (Tag& t : tags) {
        m.add(std::move(t));
    }
    // Stop keeps the playhead on this frame, so the script runs only once.
    script.op(Action::Stop);
    m.add(doAction(script.finish())).add(showFrame());
    return m;
}

using SnapshotE2e = PlayerTest;

// Texts come in display (depth) order whatever order they were placed in; a record without a
// font keeps the one before it; wide codes become UTF-8 (3 bytes each for Hangul; trace prints
// them in CP949); a sprite's snapshot holds its own children only, and the root's holds no
// sprite's texts.
TEST_F(SnapshotE2e, StaticTextsInDisplayOrder)
{
    Assembler a;
    traceText(a, "root ", "_root");
    traceSnapshot(a, "count ", "_root", "getCount", {});
    traceText(a, "sprite ", "s");
    traceSnapshot(a, "found ", "_root", "findText", {number(0), mcscript::text("yx"), [](Assembler& c) { c.push(true); }});
    // The root holds texts at depths 2, 5 and 9 (placed in order 5, 9, 2) plus the sprite at 20,
    // and the output follows depth order. The count is 3 + 2×3 + 2 = 11 bytes. "yx" starts at byte
    // 3 + 6 = 9, which findText reports.
    start(withScript(
        {
            defineFont2(font(kWideFont, {'A', 'B', 'C', 0xAC01, 0xAC00, 0}, true)),
            defineFont2(font(kNarrowFont, {'x', 'y'}, false)),
            text(10, {record(kWideFont, {0, 1}), record(std::nullopt, {2})}),
            text(11, {record(kWideFont, {3, 4})}, 2),
            text(12, {record(kNarrowFont, {1, 0})}),
            defineSprite(kSprite, {place(12, 1), place(10, 2), showFrame()}),
            place(11, 5),
            place(12, 9),
            place(10, 2),
            place(kSprite, 20, "s"),
        },
        a));
    // The Hangul part is compared as the bytes trace prints, not as UTF-8.
    EXPECT_EQ((std::vector<std::string>{"root ABC\xB0\xA2\xB0\xA1yx", "count 11", "sprite yxABC", "found 9"}),
              traces());
}

// Whatever a text names that its movie does not hold adds nothing, and the rest of the text
// stays.
TEST_F(SnapshotE2e, WhatAFontCannotNameAddsNothing)
{
    struct Case {
        const char* name;
        std::vector<Tag> defs;
        std::vector<TextRecord> records;
        const char* expected;
    };
    const Font wide = font(kWideFont, {'A', 'B', 'C', 0xAC01, 0xAC00, 0}, true);
    Font info = font(3, {0xAC00, 'k'}, true);
    Font narrowInfo = font(4, {'n', 'm'}, false);
    // Each case adds the wide font and its extra definitions, then text 20 at depth 1. Record 20
    // names the text itself as a font, and glyph 99 is past the font's six glyphs.
    Case cases[] = {
        {"glyph index past the font", {}, {record(kWideFont, {0, 99, 1})}, "AB"},
        {"font id of a text", {}, {record(20, {0, 1})}, ""},
        {"font id never defined", {}, {record(77, {0, 1})}, ""},
        {"record before any font", {}, {record(std::nullopt, {0}), record(kWideFont, {2})}, "C"},
        {"glyph with code 0", {}, {record(kWideFont, {5, 0})}, "A"},
        {"DefineFont with wide DefineFontInfo", {defineFont(info), defineFontInfo(info)}, {record(3, {1, 0})},
         "k\xB0\xA1"},
        {"DefineFont with narrow DefineFontInfo", {defineFont(narrowInfo), defineFontInfo(narrowInfo)},
         {record(4, {1, 0})}, "mn"},
        {"DefineFont without information", {defineFont(narrowInfo)}, {record(4, {1, 0})}, ""},
    };
    // The cases are independent, and each one plays its own movie.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Assembler a;
        traceText(a, "[", "_root");
        trace(a, "]");
        std::vector<Tag> tags;
        tags.push_back(defineFont2(wide));
        for (Tag& t : c.defs) {
            tags.push_back(std::move(t));
        }
        // Text 20 is defined only after all fonts, so any font it names is already defined if the
        // case defines it at all.
        tags.push_back(text(20, c.records));
        tags.push_back(place(20, 1));
        start(withScript(std::move(tags), a));
        EXPECT_EQ((std::vector<std::string>{std::string("[") + c.expected, "]"}), traces());
        // Tearing down and setting up again gives each case a fresh player.
        TearDown();
        SetUp();
    }
}

TEST_F(SnapshotE2e, NoStaticTextGivesAnEmptySnapshot)
{
    Assembler a;
    traceText(a, "[", "_root");
    trace(a, "]");
    traceSnapshot(a, "count ", "_root", "getCount", {});
    // getText with no arguments traces "undefined". A root whose only sprite is empty gives an
    // empty text and count 0.
    traceSnapshot(a, "type ", "_root", "getText", {});
    start(withScript({defineFont2(font(kWideFont, {'A'}, true)), defineSprite(kSprite, {showFrame()}),
                      place(kSprite, 1, "s")},
                     a));
    EXPECT_EQ((std::vector<std::string>{"[", "]", "count 0", "type undefined"}), traces());
}

// A failed allocation anywhere in the call fails it and leaves nothing behind (the sanitizer
// build checks for leaks).
TEST_F(SnapshotE2e, AllocationFailuresFailTheCall)
{
    start(withScript({defineFont2(font(kWideFont, {'A', 0xAC00}, true)), text(10, {record(kWideFont, {0, 1})}),
                      place(10, 1)},
                     Assembler()));
    bool succeeded = false;
    // `failNth` makes the n-th allocation fail. n rises until the call completes without hitting a
    // failure, up to 49 tries.
    for (uint32_t n = 1; n < 50 && !succeeded; ++n) {
        ScriptValue out = qv_scriptUndefined();
        allocTest() = KnlAllocTest{};
        allocTest().failNth = n;
        NativeCallResult r = qv_scriptCallMovieClipMethod(e(), e()->root, nullptr, "getTextSnapshot", 0, nullptr, &out);
        // The allocation test is reset right after the call, so the checks and releases below
        // allocate normally.
        allocTest() = KnlAllocTest{};
        if (r == NATIVE_DONE) {
            ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e(), out));
            ScriptValue text = qv_scriptUndefined();
            ScriptValue args[2] = {qv_scriptNewNumber(e(), 0), qv_scriptNewNumber(e(), 10)};
            ASSERT_EQ(NATIVE_DONE, qv_scriptCallTextSnapshotMethod(e(), static_cast<ScriptObject*>(out), "getText", 2,
                                                                   args, &text));
            // The expected bytes are the UTF-8 text of 'A' followed by the one Hangul code.
            EXPECT_STREQ("A\xEA\xB0\x80", static_cast<const char*>(text));
            qv_scriptReleaseValue(e(), text);
            qv_scriptReleaseValue(e(), args[0]);
            qv_scriptReleaseValue(e(), args[1]);
            succeeded = true;
        } else {
            // Every failing attempt must report NATIVE_FAILED and leave `out` undefined.
            EXPECT_EQ(NATIVE_FAILED, r) << n;
            EXPECT_EQ(VT_UNDEFINED, qv_scriptValueType(e(), out)) << n;
        }
        qv_scriptReleaseValue(e(), out);
    }
    // At least one n below 50 has to let the whole call succeed.
    EXPECT_TRUE(succeeded);
}

}  // namespace
}  // namespace snapshot
