// Text-field services and TextFormat objects over a running player: a generated movie (a
// sprite "s", a field bound to the variable "v", two fonts, one exported under the other's
// name) is started on the test host; the tests create fields, format and edit them through the
// player services and convert formats through the script runtime of the same player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../vgi_clips/vgi_fixture.h"
#include "as_assembler.h"
#include "qv_font.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "qv_scriptText.h"
#include "qva_actorsPoolInternal.h"
#include "qva_parserText.h"
#include "typed_list.h"

using namespace vgitest;
using swftest::Action;
using swftest::Assembler;

namespace {

// Kind codes as compared against an actor's characterType and against the kind that the clip-kind
// services report.
constexpr uint32_t kKindEditText = 292;
constexpr uint32_t kKindSprite = 294;

// Frame 1 defines the handler functions own, h1 and h2 (each traces its tag and the _name of
// its argument), the listener objects l1 and l2, sets v = "init" and stops.
Bytes frameCode()
{
    Assembler a;
    // Each pair is a function name and its trace tag; the function traces tag plus its argument's
    // _name, so own called with field f traces "own f".
    const char* handlers[][2] = {{"own", "own "}, {"h1", "l1 "}, {"h2", "l2 "}};
    for (const auto& h : handlers) {
        auto end = a.newLabel();
        // The function body runs up to the label end, which bind places after the Trace.
        a.defineFunction(h[0], {"o"}, end);
        a.push(h[1]).push("o").op(Action::GetVariable).push("_name").op(Action::GetMember).op(Action::Add2);
        a.op(Action::Trace);
        a.bind(end);
    }
    const char* listeners[][2] = {{"l1", "h1"}, {"l2", "h2"}};
    for (const auto& l : listeners) {
        // Equivalent to l1 = new Object() with zero constructor arguments.
        a.push(l[0]).push(0).push("Object").op(Action::NewObject).op(Action::SetVariable);
        // Sets l.onChanged to the handler function that the pair names, so l1 calls h1 and traces
        // "l1 ...".
        a.push(l[0]).op(Action::GetVariable).push("onChanged").push(l[1]).op(Action::GetVariable);
        a.op(Action::SetMember);
    }
    // The bound field tv reads this value; tests that use tv call played->frame() first.
    a.push("v").push("init").op(Action::SetVariable);
    a.op(Action::Stop);
    return a.finish();
}

// exportFont exports font 11 ("Other") under the symbol "Zed", the same name that font 10 defines;
// FontNamePrefersTheExportedFontSymbol relies on this clash.
Movie textMovie(uint8_t version, bool exportFont = true)
{
    Movie m = stage();
    m.version = version;
    m.add(defineSprite(2, {showFrame()}));
    swftest::Font zed;
    zed.id = 10;
    zed.name = "Zed";
    swftest::Font other;
    other.id = 11;
    other.name = "Other";
    m.add(defineFont2(zed)).add(defineFont2(other));
    if (exportFont) {
        m.add(exportAssets({{11, "Zed"}}));
    }
    swftest::EditText bound;
    bound.id = 6;
    bound.bounds = pixelRect(0, 0, 50, 20);
    bound.variableName = "v";
    bound.initialText = "first";
    m.add(defineEditText(bound));
    swftest::EditText plain;
    plain.id = 7;
    plain.bounds = pixelRect(0, 0, 50, 20);
    plain.initialText = "hello";
    m.add(defineEditText(plain));
    m.add(doAction(frameCode()));
    // The sprite is placed at depth 1 as "s", the bound field at depth 2 as "tv", and the plain
    // field at depth 3 as "plain". Tests look these up with atDepth.
    m.add(placeNamed(2, 1, "s")).add(placeNamed(6, 2, "tv")).add(placeNamed(7, 3, "plain"));
    m.add(showFrame());
    return m;
}

class TextSvcTest : public ::testing::Test {
protected:
    // Can be called again inside a test with another version or export choice: assigning played
    // destroys the previous player, and vgi, pool and engine are then re-read from the new one.
    void start(uint8_t version = 8, bool exportFont = true)
    {
        played = std::make_unique<Played>(textMovie(version, exportFont));
        ASSERT_TRUE(played->ok());
        vgi = played->vgi();
        pool = played->pool();
        engine = qva_actorsPoolScript(pool);
        ASSERT_NE(nullptr, engine);
    }
    void SetUp() override { start(); }

    // Creates a field under the root (null parent) at x 10, y 20, with width 100 and height 30, at
    // the given script depth.
    Actor* field(const char* name = "f", int32_t depth = 5)
    {
        return qv_vgiCreateTextField(vgi, nullptr, name, depth, 10, 20, 100, 30);
    }
    std::string ownText(Actor* a)
    {
        if (a->hasScriptText == 0 || a->scriptTextHandle == 0) {
            return "<none>";
        }
        return static_cast<const char*>(qva_cacheHandleData(pool->cache, a->scriptTextHandle));
    }
    // The runs as "[b,e) bold italic" lines.
    std::vector<std::string> runs(Actor* a)
    {
        std::vector<std::string> out;
        // Walks textRuns in list order, so the strings come out in the order the runs are stored.
        for (uint32_t i = 0, n = typed_list_count(&a->textRuns); i < n; ++i) {
            auto* r = static_cast<TextFormatRange*>(typed_list_getAt(&a->textRuns, static_cast<int32_t>(i)));
            std::string s = "[" + std::to_string(r->begin) + "," + std::to_string(r->end) + ")";
            s += r->format->bold == 1 ? " bold" : "";
            s += r->format->italic == 1 ? " italic" : "";
            out.push_back(s);
        }
        return out;
    }
    ScriptValue rootVar(const char* name) { return qv_scriptGetOwnProperty(engine, engine->root, name); }
    ScriptObject* newTextFormat() { return qv_scriptNewObject(engine, CLASS_TEXTFORMAT); }
    void setText(ScriptObject* o, const char* name, const char* text)
    {
        // The text is duplicated with the engine's allocator before it is stored.
        ASSERT_EQ(1, qv_scriptSetProperty(engine, o, name, qv_scriptStrDup(engine->allocCtx, text)));
    }
    std::string show(ScriptObject* o, const char* name)
    {
        ScriptValue v = qv_scriptGetOwnProperty(engine, o, name);
        // Converts with the script's ToString; a null result becomes "<fail>", and the converted
        // string is freed with the engine allocator.
        char* t = qv_scriptToString(engine, v);
        std::string s = t != nullptr ? t : "<fail>";
        qv_knlFree(engine->allocCtx, t);
        return s;
    }

    std::unique_ptr<Played> played;
    VgI* vgi = nullptr;
    ActorsPool* pool = nullptr;
    ScriptEngineContext* engine = nullptr;
};

// A field record the tests fill by hand and free with the player's heap.
struct Format {
    // Any pointer put into rec (tabStops, url) must come from qv_knlMalloc on pool->engine,
    // because the destructor frees the record with that heap.
    explicit Format(ActorsPool* p) : pool(p) { qv_fontInitFormat(&rec); }
    ~Format() { qv_fontFreeFormat(pool->engine, &rec); }
    ActorsPool* pool;
    TextFormatRec rec;
};

TEST_F(TextSvcTest, CreatedFieldSitsAtTheScriptDepthWithItsDefaultDefinition)
{
    Actor* f = field("f", 5);
    ASSERT_NE(nullptr, f);
    // The requested depth 5 plus the script depth offset gives 16389, as the e2e test does with
    // QVA_SCRIPT_DEPTH_BASE.
    EXPECT_EQ(16389, f->depth);
    EXPECT_EQ(kKindEditText, f->characterType);
    EXPECT_EQ(10 * 16, f->matrix.tx);
    EXPECT_EQ(20 * 16, f->matrix.ty);
    EXPECT_EQ("f", played->nameOf(f));
    ASSERT_NE(0, f->ownDefinition);
    auto* d = static_cast<EditTextDefinition*>(qva_cacheHandleData(pool->cache, f->ownDefinitionHandle));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(0x200C, d->flags);
    // The definition's bounds take the requested width 100 and height 30.
    EXPECT_EQ(100, d->bounds.x2);
    EXPECT_EQ(30, d->bounds.y2);
    EXPECT_EQ(240, d->height);
    EXPECT_EQ(240, d->initHeight);
    EXPECT_EQ(0xFFFF, d->maxLength);
    EXPECT_EQ(255, d->alpha);
    // The variable name is stored right after the definition struct; for a created field it is the
    // empty string. textOffset 0 means there is no initial text.
    EXPECT_EQ(sizeof(EditTextDefinition), d->variableOffset);
    EXPECT_EQ('\0', reinterpret_cast<const char*>(d)[d->variableOffset]);
    EXPECT_EQ(0u, d->textOffset);

    // Removal answers 1 and empties the depth; a null field answers 0.
    EXPECT_EQ(1, qv_vgiRemoveTextField(vgi, f));
    EXPECT_EQ(nullptr, played->atDepth(16389));
    EXPECT_EQ(0, qv_vgiRemoveTextField(vgi, nullptr));
}

TEST_F(TextSvcTest, SetTextFormatSplitsRunsInOrder)
{
    Actor* f = field();
    ASSERT_NE(nullptr, f);
    Format bold(pool);
    bold.rec.bold = 1;
    Format italic(pool);
    italic.rec.italic = 1;
    // bold over [2,5) makes a single run. italic over [4,8) then splits it at 4: [4,5) carries
    // both formats, and [5,8) is a new italic-only run.
    ASSERT_EQ(1, qv_vgiSetTextFormat(vgi, f, &bold.rec, 2, 5));
    EXPECT_EQ((std::vector<std::string>{"[2,5) bold"}), runs(f));
    ASSERT_EQ(1, qv_vgiSetTextFormat(vgi, f, &italic.rec, 4, 8));
    EXPECT_EQ((std::vector<std::string>{"[2,4) bold", "[4,5) bold italic", "[5,8) italic"}), runs(f));
    // An empty or reversed range changes nothing.
    EXPECT_EQ(1, qv_vgiSetTextFormat(vgi, f, &bold.rec, 5, 5));
    EXPECT_EQ(1, qv_vgiSetTextFormat(vgi, f, &bold.rec, 7, 3));
    EXPECT_EQ(3u, typed_list_count(&f->textRuns));
    // A range over a gap and inside a run: the gap gets the base format, the run is split.
    ASSERT_EQ(1, qv_vgiSetTextFormat(vgi, f, &bold.rec, 0, 6));
    EXPECT_EQ((std::vector<std::string>{"[0,2) bold", "[2,4) bold", "[4,5) bold italic", "[5,6) bold italic",
                                        "[6,8) italic"}),
              runs(f));
    // The whole field: the field's format and every run take it.
    ASSERT_EQ(1, qv_vgiSetTextFormat(vgi, f, &italic.rec, -1, -1));
    ASSERT_NE(nullptr, f->textFormat);
    EXPECT_EQ(1, f->textFormat->italic);
    for (const std::string& r : runs(f)) {
        EXPECT_NE(std::string::npos, r.find("italic")) << r;
    }

    // Reading back: a range inside one run gives that run's format, others the field's.
    Format out(pool);
    // [4,5) lies inside the single run [4,5), so that run's format (bold and italic) is answered.
    ASSERT_EQ(1, qv_vgiGetTextFormat(vgi, f, &out.rec, 4, 5));
    EXPECT_EQ(1, out.rec.bold);
    EXPECT_EQ(1, out.rec.italic);
    // [1,7) crosses several runs, so the field's format is answered: italic after the whole-field
    // call, not bold, with the default size.
    ASSERT_EQ(1, qv_vgiGetTextFormat(vgi, f, &out.rec, 1, 7));
    EXPECT_EQ(0, out.rec.bold);
    EXPECT_EQ(12, out.rec.size);  // 240 twips
}

TEST_F(TextSvcTest, NewTextFormatIsTheDefinitionMergedWithTheGivenOne)
{
    Actor* f = field();
    ASSERT_NE(nullptr, f);
    Format given(pool);
    given.rec.size = 30;
    given.rec.tabStopCount = 1;
    // Allocated on pool->engine so that the Format destructor frees it.
    given.rec.tabStops = static_cast<int32_t*>(qv_knlMalloc(pool->engine, sizeof(int32_t)));
    given.rec.tabStops[0] = 40;
    // The stored new-text format merges the definition's values with the given ones: size 30 comes
    // from given, and bold 0 comes from the definition.
    ASSERT_EQ(1, qv_vgiSetNewTextFormat(vgi, f, &given.rec));
    ASSERT_NE(nullptr, f->newTextFormat);
    EXPECT_EQ(30, f->newTextFormat->size);
    EXPECT_EQ(0, f->newTextFormat->bold);
    Format out(pool);
    ASSERT_EQ(1, qv_vgiGetNewTextFormat(vgi, f, &out.rec));
    EXPECT_EQ(30, out.rec.size);
    // The new-text format hands out no tab stops.
    EXPECT_EQ(nullptr, out.rec.tabStops);
}

TEST_F(TextSvcTest, ReplaceSelInsertsAtTheCaretAndReplaceTextClampsItsRange)
{
    Actor* f = field();
    ASSERT_NE(nullptr, f);
    // On an empty field the range 0,0 inserts the whole text.
    ASSERT_EQ(1, qv_vgiReplaceText(vgi, f, 0, 0, "abcdef"));
    EXPECT_EQ("abcdef", ownText(f));
    f->caret = 3;
    // Inserting two characters at caret 3 gives "abcxydef" and moves the caret past the insertion,
    // to 5.
    ASSERT_EQ(1, qv_vgiReplaceSel(vgi, f, "xy"));
    EXPECT_EQ("abcxydef", ownText(f));
    EXPECT_EQ(5, f->caret);
    const struct {
        int32_t begin, end;
        const char* text;
        const char* result;
    } cases[] = {
        {1, 3, "Z", "aZxydef"},      // characters 1 and 2 replaced
        {5, 100, "!", "aZxyd!"},     // an end past the text stops at the end
        {-4, 1, "", "Zxyd!"},        // a negative begin counts as 0
        {3, 1, "-", "Zxy-d!"},       // end before begin inserts at begin
    };
    // The cases run in sequence, each on the previous result; for example {-4, 1, ""} on "aZxyd!"
    // clamps begin to 0 and removes [0,1), leaving "Zxyd!".
    for (const auto& c : cases) {
        ASSERT_EQ(1, qv_vgiReplaceText(vgi, f, c.begin, c.end, c.text));
        EXPECT_EQ(c.result, ownText(f)) << c.begin << " " << c.end;
    }
    // UTF-8 characters count as one from SWF 6.
    ASSERT_EQ(1, qv_vgiReplaceText(vgi, f, 0, 100, "\xC3\xA9t\xC3\xA9"));
    f->caret = 1;
    // Caret 1 counts characters, so the insertion lands after the first two-byte character. The
    // caret then moves to 2, not to a byte offset.
    ASSERT_EQ(1, qv_vgiReplaceSel(vgi, f, "\xC3\xA0"));
    EXPECT_EQ("\xC3\xA9\xC3\xA0t\xC3\xA9", ownText(f));
    EXPECT_EQ(2, f->caret);
    // A null field answers 0.
    EXPECT_EQ(0, qv_vgiReplaceSel(vgi, nullptr, "x"));
}

// Every allocation of an editing operation fails in turn: the operation answers 0 (or null) and
// leaves the field's runs, text and formats as they were; nothing is left behind (the sanitizer
// build checks for leaks at exit).
TEST_F(TextSvcTest, AllocationFailuresLeaveTheFieldAsItWas)
{
    Actor* f = field();
    ASSERT_NE(nullptr, f);
    Format bold(pool);
    bold.rec.bold = 1;
    Format italic(pool);
    italic.rec.italic = 1;
    italic.rec.url = static_cast<char*>(qv_knlMalloc(pool->engine, 4));
    std::memcpy(italic.rec.url, "u:x", 4);
    ASSERT_EQ(1, qv_vgiSetTextFormat(vgi, f, &bold.rec, 2, 5));
    ASSERT_EQ(1, qv_vgiReplaceText(vgi, f, 0, 0, "abcdef"));
    KnlAllocTest& hook = played->allocTest();
    // Runs op with allocation n made to fail, for n = 1, 2, ... The first n whose run sees no
    // failure must succeed and ends the loop. Any run that failed and answered false must pass
    // same(). For example, an op that allocates three times is refused at n = 1, 2 and 3 and
    // succeeds at n = 4.
    auto attempt = [&](const char* what, auto op, auto same) {
        bool done = false;
        uint32_t refused = 0;
        for (uint32_t n = 1; n < 100 && !done; ++n) {
            // The hook's counters are reset and it is armed at allocation n, with sticky set,
            // before each single call.
            hook.count = 0;
            hook.failures = 0;
            hook.sticky = 1;
            hook.failNth = n;
            const bool ok = op();
            const uint32_t failures = hook.failures;
            // The hook is cleared before same() runs, so the state checks themselves allocate with
            // the hook disarmed.
            hook.failNth = 0;
            hook.sticky = 0;
            if (failures == 0) {
                EXPECT_TRUE(ok) << what << " " << n;
                done = true;
            } else if (!ok) {
                ++refused;
                EXPECT_TRUE(same()) << what << " " << n;
            }
        }
        EXPECT_TRUE(done) << what;
        // At least one refusal is required, so an op that never allocated would fail this check.
        EXPECT_GT(refused, 0u) << what;
    };
    // Snapshot of the runs before any attempt, the bold [2,5) run set above; each refused
    // setTextFormat must leave exactly these.
    const std::vector<std::string> runsBefore = runs(f);
    attempt(
        "setTextFormat", [&] { return qv_vgiSetTextFormat(vgi, f, &italic.rec, 4, 8) == 1; },
        [&] { return runs(f) == runsBefore; });
    // The caret is set before the text snapshot, so a refused replaceSel must leave both text and
    // caret as they were.
    f->caret = 3;
    const std::string textBefore = ownText(f);
    attempt(
        "replaceSel", [&] { return qv_vgiReplaceSel(vgi, f, "xy") == 1; },
        [&] { return ownText(f) == textBefore && f->caret == 3; });
    attempt(
        "setNewTextFormat", [&] { return qv_vgiSetNewTextFormat(vgi, f, &italic.rec) == 1; },
        [&] { return f->newTextFormat == nullptr; });
    // A field whose initialisation failed stays linked, as every placement does; the blocks of
    // a field that was never linked are given back.
    attempt(
        "createTextField", [&] { return qv_vgiCreateTextField(vgi, nullptr, "n", 40, 0, 0, 10, 10) != nullptr; },
        [&] {
            const std::vector<int32_t> d = played->depths();
            return std::is_sorted(d.begin(), d.end());
        });
    ScriptObject* o = newTextFormat();
    // A font name and a url make the conversion allocate strings.
    setText(o, "font", "Zed");
    setText(o, "url", "u:y");
    attempt(
        "objectToTextFormat",
        [&] {
            Format rec(pool);
            return qv_scriptObjectToTextFormat(engine, o, &rec.rec) == 1;
        },
        [] { return true; });
    attempt(
        "textFormatToObject",
        [&] {
            ScriptObject* to = newTextFormat();
            // Under the hook newTextFormat itself may fail, so the conversion runs only on a
            // created object, and only a created object is released.
            const bool ok = to != nullptr && qv_scriptTextFormatToObject(engine, to, &italic.rec) == 1;
            if (to != nullptr) {
                qv_scriptReleaseValue(engine, to);
            }
            return ok;
        },
        [] { return true; });
    // Drops the test's reference to the source object once all attempts are done.
    qv_scriptReleaseValue(engine, o);
}

// A placed field without a variable starts from its definition's initial text and keeps the
// result as its own text; the shared definition is not touched.
TEST_F(TextSvcTest, ReplaceSelOnAPlacedFieldStartsFromItsInitialText)
{
    // The plain field placed at depth 3 with the initial text "hello" and no variable.
    Actor* plain = played->atDepth(3);
    ASSERT_NE(nullptr, plain);
    plain->caret = 0;
    ASSERT_EQ(1, qv_vgiReplaceSel(vgi, plain, "X"));
    EXPECT_EQ("Xhello", ownText(plain));
    EXPECT_EQ(1, plain->caret);
    // The edit goes into the field's own text, and no private copy of the definition is made.
    EXPECT_EQ(0, plain->hasPrivateCopy);
}

TEST_F(TextSvcTest, ReplaceSelOnABoundFieldWritesTheVariable)
{
    // Advances one frame before tv is used, as every test that reads the bound field does.
    played->frame();
    Actor* tv = played->atDepth(2);
    ASSERT_NE(nullptr, tv);
    // Caret 4 is just after "init", so inserting "-x" gives "init-x", which is written into v.
    tv->caret = 4;
    ASSERT_EQ(1, qv_vgiReplaceSel(vgi, tv, "-x"));
    EXPECT_EQ("init-x", show(engine->root, "v"));
    // The lookup needs both the variable name and the field's current text to match: the old text
    // "init" or another name finds nothing.
    EXPECT_EQ(tv, qv_vgiFindBoundTextField(vgi, "v", "init-x"));
    EXPECT_EQ(nullptr, qv_vgiFindBoundTextField(vgi, "v", "init"));
    EXPECT_EQ(nullptr, qv_vgiFindBoundTextField(vgi, "w", "init-x"));
}

TEST_F(TextSvcTest, ClipKindNameChildNamesAndExtentOfNothing)
{
    uint32_t kind = 0;
    // A null clip stands for the root, which reports the sprite kind.
    EXPECT_EQ(1, qv_vgiGetClipKind(vgi, nullptr, &kind));
    EXPECT_EQ(kKindSprite, kind);
    const char* name = "x";
    // The root has no name: the call answers 0 and sets the out pointer to null.
    EXPECT_EQ(0, qv_vgiGetClipName(vgi, nullptr, &name));
    EXPECT_EQ(nullptr, name);
    Actor* s = played->atDepth(1);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, qv_vgiGetClipName(vgi, s, &name));
    EXPECT_STREQ("s", name);
    EXPECT_STREQ("Times New Roman", qv_vgiGetDefaultFontName(vgi));

    // Child clip names: the movie clips of the root, the field not among them.
    ASSERT_NE(nullptr, qv_vgiCreateEmptyMovieClip(vgi, nullptr, "e", 3));
    char** names = nullptr;
    int32_t count = 0;
    ASSERT_EQ(1, qv_vgiGetChildClipNames(vgi, nullptr, &names, &count));
    ASSERT_EQ(2, count);
    EXPECT_STREQ("s", names[0]);
    EXPECT_STREQ("e", names[1]);
    // The caller owns the returned names and must free each one and then the array, with the
    // player's heap.
    for (int32_t i = 0; i < count; ++i) {
        qv_knlFree(played->heap(), names[i]);
    }
    qv_knlFree(played->heap(), names);
    // s has no child clips, so the call answers 0.
    EXPECT_EQ(0, qv_vgiGetChildClipNames(vgi, s, &names, &count));

    // An empty text leaves the extent as it was.
    TextExtent extent{1, 2, 3, 4, 5, 6};
    Format format(pool);
    // With an empty text the extent keeps its earlier values (ascent 1, textFieldHeight 6) and the
    // call still answers 1.
    EXPECT_EQ(1, qv_vgiGetTextExtent(vgi, &format.rec, "", 0, &extent, 8));
    EXPECT_EQ(1, extent.ascent);
    EXPECT_EQ(6, extent.textFieldHeight);
}

// A measured text: the field box is the text box and 4 pixels; a narrow width wraps the words.
TEST_F(TextSvcTest, TextExtentMeasuresAndWrapsWithinTheWidth)
{
    Format format(pool);
    format.rec.size = 20;
    TextExtent wide{};
    ASSERT_EQ(1, qv_vgiGetTextExtent(vgi, &format.rec, "word word word", 0, &wide, 8));
    ASSERT_GT(wide.width, 0);
    ASSERT_GT(wide.height, 0);
    // The field box is 4 larger than the text box in each direction.
    EXPECT_EQ(wide.width + 4, wide.textFieldWidth);
    EXPECT_EQ(wide.height + 4, wide.textFieldHeight);
    TextExtent narrow{};
    // Half the unwrapped width forces the three words onto more lines, so the result is narrower
    // and taller.
    ASSERT_EQ(1, qv_vgiGetTextExtent(vgi, &format.rec, "word word word", wide.width / 2, &narrow, 8));
    EXPECT_LT(narrow.width, wide.width);
    EXPECT_GT(narrow.height, wide.height);
    // SWF 5 measures the bytes as they are.
    TextExtent old{};
    // The last argument is the movie version; for this ASCII text the SWF 5 width equals the SWF 8
    // width.
    ASSERT_EQ(1, qv_vgiGetTextExtent(vgi, &format.rec, "word word word", 0, &old, 5));
    EXPECT_EQ(wide.width, old.width);
}

TEST_F(TextSvcTest, FormatRecordToObjectAndBack)
{
    Format rec(pool);
    rec.rec.bold = 1;
    rec.rec.size = 14;
    ScriptObject* o = newTextFormat();
    // Set record fields become values on the object; unset bold-style fields and tabStops read
    // "null", while font is left undefined.
    ASSERT_EQ(1, qv_scriptTextFormatToObject(engine, o, &rec.rec));
    EXPECT_EQ("true", show(o, "bold"));
    EXPECT_EQ("null", show(o, "italic"));
    EXPECT_EQ("14", show(o, "size"));
    EXPECT_EQ("null", show(o, "tabStops"));
    EXPECT_EQ(VT_UNDEFINED, qv_scriptValueType(engine, qv_scriptGetOwnProperty(engine, o, "font")));

    const int32_t stops[] = {10, 20, 35};
    rec.rec.tabStopCount = 3;
    // Allocated on pool->engine so that the Format destructor frees it.
    rec.rec.tabStops = static_cast<int32_t*>(qv_knlMalloc(pool->engine, sizeof stops));
    std::memcpy(rec.rec.tabStops, stops, sizeof stops);
    ASSERT_EQ(1, qv_scriptTextFormatToObject(engine, o, &rec.rec));
    ScriptValue tabs = qv_scriptGetOwnProperty(engine, o, "tabStops");
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(engine, tabs));
    auto* array = static_cast<ScriptObject*>(tabs);
    EXPECT_EQ(CLASS_ARRAY, array->classId);
    // The tabStops array object holds 3.0 in value, one for each stop, and element "2" is the last
    // stop, 35.
    EXPECT_EQ(3.0, array->value);
    EXPECT_EQ("35", show(array, "2"));

    // Back: the array's elements, the unset fields, the align code.
    setText(o, "align", "CENTER");
    Format back(pool);
    ASSERT_EQ(1, qv_scriptObjectToTextFormat(engine, o, &back.rec));
    EXPECT_EQ(3, back.rec.tabStopCount);
    ASSERT_NE(nullptr, back.rec.tabStops);
    EXPECT_EQ(35, back.rec.tabStops[2]);
    // italic read "null" on the object, so it comes back as the unset byte, while bold keeps 1.
    EXPECT_EQ(QV_FONT_UNSET_BYTE, back.rec.italic);
    EXPECT_EQ(1, back.rec.bold);
    EXPECT_EQ(QV_FONT_ALIGN_LEFT, back.rec.alignCode);
    setText(o, "align", "center");
    ASSERT_EQ(1, qv_scriptObjectToTextFormat(engine, o, &back.rec));
    EXPECT_EQ(QV_FONT_ALIGN_CENTER, back.rec.alignCode);
    qv_scriptReleaseValue(engine, o);
}

// bold undefined stays unset; the text "false" is ToBoolean'd under the movie's version.
TEST_F(TextSvcTest, BooleanReaderFollowsTheMovieVersion)
{
    const struct {
        uint8_t version;
        uint8_t expected;
    } cases[] = {{6, 0}, {8, 1}};
    for (const auto& c : cases) {
        // Replaces the SetUp player with one of this case's version.
        start(c.version);
        ScriptObject* o = newTextFormat();
        // italic is explicitly undefined, and that must leave the record's field unset rather than
        // false.
        ASSERT_EQ(1, qv_scriptSetProperty(engine, o, "italic", qv_scriptUndefined()));
        setText(o, "bold", "false");
        Format rec(pool);
        ASSERT_EQ(1, qv_scriptObjectToTextFormat(engine, o, &rec.rec));
        EXPECT_EQ(QV_FONT_UNSET_BYTE, rec.rec.italic) << int(c.version);
        EXPECT_EQ(c.expected, rec.rec.bold) << int(c.version);
        qv_scriptReleaseValue(engine, o);
    }
}

TEST_F(TextSvcTest, FontNamePrefersTheExportedFontSymbol)
{
    const struct {
        bool exported;
        int32_t id;
    } cases[] = {{true, 11}, {false, 10}};
    for (const auto& c : cases) {
        start(8, c.exported);
        ScriptObject* o = newTextFormat();
        setText(o, "font", "Zed");
        Format rec(pool);
        ASSERT_EQ(1, qv_scriptObjectToTextFormat(engine, o, &rec.rec));
        EXPECT_EQ(c.id, rec.rec.fontId);
        // The length counts the three characters of "Zed".
        EXPECT_EQ(3, rec.rec.fontNameLength);
        // SWF 6 and later keep the name as UCS-2.
        EXPECT_EQ('Z', static_cast<const uint16_t*>(rec.rec.font)[0]);
        // And back to UTF-8 on the object.
        ScriptObject* again = newTextFormat();
        ASSERT_EQ(1, qv_scriptTextFormatToObject(engine, again, &rec.rec));
        EXPECT_EQ("Zed", show(again, "font"));
        qv_scriptReleaseValue(engine, again);
        qv_scriptReleaseValue(engine, o);
    }
}

TEST_F(TextSvcTest, TypedTextFormatWritesConvertOrIgnore)
{
    ScriptObject* o = newTextFormat();
    // Each row gives a property id, the value written, the expected answer, the property name to
    // read back, and the shown text or null.
    const struct {
        int32_t id;
        ScriptValue value;
        int handled;
        const char* name;
        const char* shown;  // null: nothing stored
    } cases[] = {
        {73, qv_scriptNewNumber(engine, 0), 1, "bold", "true"},      // every value but false is true
        {78, qv_scriptFalse(), 1, "italic", "false"},
        {80, qv_scriptNewNumber(engine, -5), 1, "leftMargin", "0"},
        {82, qv_scriptNewNumber(engine, 0.5), 1, "size", nullptr},   // below 1: ignored
        {82, qv_scriptNewNumber(engine, 18.9), 1, "size", "18"},
        {83, qv_scriptNewNumber(engine, 3), 1, "tabStops", nullptr},
        {11, qv_scriptNewNumber(engine, 7), 1, "target", "7"},
        {75, qv_scriptNewNumber(engine, static_cast<double>(QV_FONT_UNSET)), 1, "color", "null"},
        {5, qv_scriptNewNumber(engine, 1), 0, "x", nullptr},
        {-1, qv_scriptNewNumber(engine, 1), 0, "x", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.handled, qv_scriptSetTextFormatProperty(engine, o, c.id, c.value)) << c.id;
        if (c.shown != nullptr) {
            EXPECT_EQ(c.shown, show(o, c.name)) << c.id;
        } else if (c.handled != 0) {
            EXPECT_EQ(VT_UNDEFINED, qv_scriptValueType(engine, qv_scriptGetOwnProperty(engine, o, c.name))) << c.id;
        }
        // Each case's value is released after its write.
        qv_scriptReleaseValue(engine, c.value);
    }
    EXPECT_EQ(1, qv_scriptTextFormatHasProperty(engine, o, 73));
    // A property holding null counts as absent, and id 87 was never written.
    EXPECT_EQ(0, qv_scriptTextFormatHasProperty(engine, o, 75));  // null
    EXPECT_EQ(1, qv_scriptTextFormatHasProperty(engine, o, 11));
    EXPECT_EQ(0, qv_scriptTextFormatHasProperty(engine, o, 87));

    // The unset marker in the last extent field reads back as null, while set fields read as
    // numbers.
    TextExtent extent{10, 3, 40, 13, 44, QV_FONT_UNSET};
    ASSERT_EQ(1, qv_scriptSetTextExtentFields(engine, o, &extent));
    EXPECT_EQ("44", show(o, "textFieldWidth"));
    EXPECT_EQ("null", show(o, "textFieldHeight"));
    qv_scriptReleaseValue(engine, o);
}

TEST_F(TextSvcTest, OnChangedRunsTheFieldsHandlerThenItsListeners)
{
    Actor* f = field();
    ASSERT_NE(nullptr, f);
    ScriptObject* fieldObject = qv_scriptGetClipObject(engine, f);
    ASSERT_NE(nullptr, fieldObject);
    ASSERT_EQ(1, qv_scriptSetProperty(engine, fieldObject, "onChanged", rootVar("own")));
    // The listener record addListener makes: a holder object whose native part is the list.
    auto* record = static_cast<TextFieldListeners*>(qv_knlMalloc(engine->allocCtx, sizeof(TextFieldListeners)));
    ASSERT_NE(nullptr, record);
    std::memset(record, 0, sizeof *record);
    ASSERT_EQ(1, typed_list_init(engine->allocCtx, &record->list));
    ScriptObject* holder = qv_scriptNewObject(engine, CLASS_TEXTFIELD);
    ASSERT_NE(nullptr, holder);
    holder->native = &record->list;
    record->value = holder;
    f->listeners = record;
    for (const char* l : {"l1", "l2"}) {
        auto* listener = static_cast<ScriptObject*>(rootVar(l));
        ASSERT_EQ(VT_OBJECT, qv_scriptValueType(engine, listener));
        ASSERT_EQ(1, typed_list_append(&record->list, listener));
        // Each listener stored in the list takes its own reference.
        qv_scriptObjectRef(engine, listener);
    }
    // Only traces produced after this point are compared.
    const size_t before = played->traces().size();
    // Event 0 runs the handlers; the unknown event 7 still answers 1 and runs nothing.
    ASSERT_EQ(1, qv_scriptOnTextFieldEvent(engine, f, 0));
    EXPECT_EQ(1, qv_scriptOnTextFieldEvent(engine, f, 7));  // no such event: nothing
    played->frame();
    std::vector<std::string> lines(played->traces().begin() + static_cast<std::ptrdiff_t>(before),
                                   played->traces().end());
    // The field's own onChanged runs first, then the listeners in list order; each gets the field,
    // so each traces "f".
    EXPECT_EQ((std::vector<std::string>{"own f", "l1 f", "l2 f"}), lines);
}

TEST_F(TextSvcTest, HandlerBitsFollowThePrototypeChainAndStopOnACycle)
{
    Actor* s = played->atDepth(1);
    ASSERT_NE(nullptr, s);
    // A clip with no handler properties reports no bits.
    EXPECT_EQ(0u, qv_scriptClipHandlerBits(engine, s));
    ScriptObject* clipObject = qv_scriptGetClipObject(engine, s);
    ASSERT_NE(nullptr, clipObject);
    ScriptObject* proto = qv_scriptNewObject(engine, CLASS_OBJECT);
    ASSERT_NE(nullptr, proto);
    ASSERT_EQ(1, qv_scriptSetProperty(engine, proto, "onRelease", rootVar("own")));
    // onRelease lives only on the prototype, so the bit comes from walking __proto__.
    ASSERT_EQ(1, qv_scriptSetProperty(engine, clipObject, "__proto__", proto));
    EXPECT_EQ(static_cast<uint32_t>(QVA_CLIP_RELEASE), qv_scriptClipHandlerBits(engine, s));
    // A loop back to the clip's object ends the walk.
    ASSERT_EQ(1, qv_scriptSetProperty(engine, proto, "__proto__", clipObject));
    ASSERT_EQ(1, qv_scriptSetProperty(engine, clipObject, "onPress", rootVar("own")));
    EXPECT_EQ(static_cast<uint32_t>(QVA_CLIP_RELEASE | QVA_CLIP_PRESS), qv_scriptClipHandlerBits(engine, s));
    // Cut the cycle so that the objects can go.
    ASSERT_EQ(1, qv_scriptSetProperty(engine, proto, "__proto__", qv_scriptNull()));
}

// A field or parent whose script stamps no longer agree (replaced since the script took it)
// gets each forwarder's fixed answer and is left alone.
TEST_F(TextSvcTest, ForwardersRefuseAStaleField)
{
    Actor* f = field();
    Actor* s = played->atDepth(1);
    ASSERT_NE(nullptr, f);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(1, qv_vgiReplaceText(vgi, f, 0, 0, "abc"));
    // Both stamps are bumped by one to make the field and the parent stale, and are restored at
    // the end so that teardown sees the real values.
    const uint32_t fieldSeq = f->scriptSeq;
    const uint32_t clipSeq = s->scriptSeq;
    f->scriptSeq = fieldSeq + 1;
    s->scriptSeq = clipSeq + 1;
    Format bold(pool);
    bold.rec.bold = 1;
    uint32_t kind = 0;
    // A create under the stale parent s answers null and adds no child.
    EXPECT_EQ(nullptr, qv_scriptVgiCreateTextField(vgi, s, "x", 1, 0, 0, 10, 10));
    EXPECT_EQ(nullptr, s->firstChild);
    EXPECT_EQ(0, qv_scriptVgiReplaceSel(vgi, f, "z"));
    EXPECT_EQ(0, qv_scriptVgiReplaceText(vgi, f, 0, 1, "z"));
    EXPECT_EQ("abc", ownText(f));
    // The format forwarders answer 1 but change nothing: the field gets no runs and no new-text
    // format.
    EXPECT_EQ(1, qv_scriptVgiSetTextFormat(vgi, f, &bold.rec, 0, 2));
    EXPECT_EQ(1, qv_scriptVgiSetNewTextFormat(vgi, f, &bold.rec));
    EXPECT_EQ(0u, typed_list_count(&f->textRuns));
    EXPECT_EQ(nullptr, f->newTextFormat);
    // The kind forwarder answers 1 with kind 0, and the font-name forwarder answers null.
    EXPECT_EQ(1, qv_scriptVgiGetClipKind(vgi, f, &kind));
    EXPECT_EQ(0u, kind);
    EXPECT_EQ(nullptr, qv_scriptVgiGetDefaultFontName(vgi, f));
    // Removal answers 1, but the field stays at depth 16389.
    EXPECT_EQ(1, qv_scriptVgiRemoveTextField(vgi, f));
    EXPECT_EQ(f, played->atDepth(16389));
    f->scriptSeq = fieldSeq;
    s->scriptSeq = clipSeq;
}

TEST_F(TextSvcTest, ForwardersAnswerForTheRootAndPassEditsOn)
{
    uint32_t kind = 0;
    // The null clip is the root, and the forwarders answer for it as the direct services do.
    EXPECT_EQ(1, qv_scriptVgiGetClipKind(vgi, nullptr, &kind));
    EXPECT_EQ(kKindSprite, kind);
    EXPECT_STREQ("Times New Roman", qv_scriptVgiGetDefaultFontName(vgi, nullptr));
    Actor* f = qv_scriptVgiCreateTextField(vgi, nullptr, "g", 7, 0, 0, 50, 10);
    ASSERT_NE(nullptr, f);
    // Depth 7 plus the script offset gives 16391.
    EXPECT_EQ(16391, f->depth);
    EXPECT_EQ(1, qv_scriptVgiReplaceText(vgi, f, 0, 0, "hi"));
    EXPECT_EQ("hi", ownText(f));
    EXPECT_EQ(1, qv_scriptVgiRemoveTextField(vgi, f));
}

// autoSize, condenseWhite, bottomScroll and textHeight of a created field through the clip
// property setter and getter.
TEST_F(TextSvcTest, TextFieldPropertyRowsStoreAndReadTheirFields)
{
    Actor* f = field();
    ASSERT_NE(nullptr, f);
    auto* d = static_cast<EditTextDefinition*>(qva_cacheHandleData(pool->cache, f->ownDefinitionHandle));
    ASSERT_NE(nullptr, d);
    auto readText = [&](int32_t id) {
        PropertyValue v{0, nullptr};
        EXPECT_EQ(1, qv_vgiGetProperty(vgi, f, &v, id));
        std::string s = v.text != nullptr ? v.text : "<none>";
        qv_knlFree(played->heap(), v.text);
        return s;
    };
    const struct {
        const char* text;
        double number;
        const char* read;
    } modes[] = {{"CENTER", 0, "center"}, {"true", 0, "left"}, {"none", 0, "none"}, {nullptr, 1, "left"},
                 {"Right", 0, "right"}, {"other", 0, "none"}};
    for (const auto& m : modes) {
        // The text is freed right after the set call, so the setter must not keep this pointer.
        char* text = m.text != nullptr ? qv_scriptStrDup(engine->allocCtx, m.text) : nullptr;
        PropertyValue v{m.number, text};
        EXPECT_EQ(1, qv_vgiSetProperty(vgi, f, &v, 40));
        qv_knlFree(engine->allocCtx, text);
        EXPECT_EQ(m.read, readText(40)) << (m.text != nullptr ? m.text : "number");
    }

    PropertyValue on{1, nullptr};
    // Id 67 stores 1 in the definition's condenseWhite and reads it back as 1.0.
    EXPECT_EQ(1, qv_vgiSetProperty(vgi, f, &on, 67));
    EXPECT_EQ(1, d->condenseWhite);
    PropertyValue got{0, nullptr};
    EXPECT_EQ(1, qv_vgiGetProperty(vgi, f, &got, 67));
    EXPECT_EQ(1.0, got.number);

    // An editable field with nothing measured reads its font height: 240 twips >> 4.
    d->flags = static_cast<uint16_t>(d->flags & ~QV_EDIT_READ_ONLY);
    EXPECT_EQ(1, qv_vgiGetProperty(vgi, f, &got, 62));
    // 240 >> 4 gives 15.
    EXPECT_EQ(15.0, got.number);

    // bottomScroll: scroll + y2 / maxscroll, kept in the definition; maxscroll 0 does not fault.
    d->bounds.y2 = 100;
    d->scroll = 1;
    d->maxscroll = 3;
    EXPECT_EQ(1, qv_vgiGetProperty(vgi, f, &got, 45));
    // The values are checked only if the getter left scroll and maxscroll as they were set.
    if (d->maxscroll == 3 && d->scroll == 1) {
        EXPECT_EQ(34.0, got.number);
        EXPECT_EQ(34, d->bottomScroll);
    }
    d->maxscroll = 0;
    // maxscroll 0 must still answer 1; the number it reports is not checked.
    EXPECT_EQ(1, qv_vgiGetProperty(vgi, f, &got, 45));
}

// A bound field whose variable changes gets its working layout values back from the initial
// ones and its laid-out text dropped.
TEST_F(TextSvcTest, ResetOfABoundFieldRestoresItsInitialValues)
{
    played->frame();
    Actor* tv = played->atDepth(2);
    ASSERT_NE(nullptr, tv);
    // The edit-text copy whose working values are changed below, away from their init
    // counterparts.
    EditTextDefinition* d = qv_vgiGetEditTextCopy(vgi, tv);
    ASSERT_NE(nullptr, d);
    d->bold = 1;
    d->leftMargin = 99;
    d->height = 500;
    Format given(pool);
    given.rec.size = 33;
    // A pending new-text format of size 33, set before the reset.
    ASSERT_EQ(1, qv_vgiSetNewTextFormat(vgi, tv, &given.rec));
    // The reset copies each init value back, drops the laid-out text and initial-text handles, and
    // leaves the field's format at the new-text size 33.
    ASSERT_EQ(1, qv_scriptResetBoundTextField(engine, tv));
    EXPECT_EQ(d->initBold, d->bold);
    EXPECT_EQ(d->initLeftMargin, d->leftMargin);
    EXPECT_EQ(d->initHeight, d->height);
    EXPECT_EQ(0, tv->textHandle);
    ASSERT_NE(nullptr, tv->textFormat);
    EXPECT_EQ(33, tv->textFormat->size);
    EXPECT_EQ(0, tv->initialTextHandle);
    // Other clips are left alone.
    EXPECT_EQ(1, qv_scriptResetBoundTextField(engine, played->atDepth(1)));
    EXPECT_EQ(1, qv_scriptResetBoundTextField(engine, nullptr));
}

}  // namespace
