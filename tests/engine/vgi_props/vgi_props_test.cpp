// Clip property setter and getter over a running player: a generated movie places a sprite
// with a 10-pixel square ("a", with a child clip "b"), an empty sprite ("e"), two instances of
// one text field ("t", "t2") and a field bound to a variable ("tv"); the tests set and read
// properties by number and look at the clip records behind them. The host's set-variable
// entry points and the variable-path readers run on the same player.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_log.h"
#include "qv_font.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserText.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_events.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"
#include "typed_list.h"
#include "vhashtable.h"

// These are declared here with the signatures the tests call; each text reader returns a string
// that the caller frees through the engine's allocation context, or null.
ScriptValue qv_scriptGetVariableByPath(ScriptEngineContext* engine, ScriptObject* start, const char* path);
char* qv_scriptGetVariableText(ScriptEngineContext* engine, Actor* clip, const char* path);
char* qv_scriptGetVariableTextNotNaN(ScriptEngineContext* engine, Actor* clip, const char* path);
char* qv_scriptGetVariableTextNotObject(ScriptEngineContext* engine, Actor* clip, const char* path);

namespace {

constexpr uint32_t kHeapSize = 0xA00000;

// These are property numbers as qv_vgiSetProperty and qv_vgiGetProperty take them; ids without a
// name here are passed to the tests as plain literals.
enum : int32_t {
    kX = 0, kY = 1, kXScale = 2, kYScale = 3, kCurrentFrame = 4, kTotalFrames = 5, kAlpha = 6, kVisible = 7,
    kWidth = 8, kHeight = 9, kRotation = 10, kTarget = 11, kName = 13, kTabEnabled = 24, kTabIndex = 25,
    kUseHandCursor = 27, kEnabled = 28, kBackground = 41, kBackgroundColor = 42, kBorder = 43, kBorderColor = 44,
    kBottomScroll = 45, kHScroll = 47, kHtmlText = 49, kLength = 50, kMaxChars = 51, kMaxScroll = 53, kMultiline = 55,
    kRestrict = 57, kScroll = 58, kSelectable = 59, kText = 60, kTextColor = 61, kType = 64, kVariable = 65,
};

swftest::Bytes propsMovie()
{
    swftest::Movie m;
    m.version = 8;
    // 200 twips is 10 pixels, so shape 1 is the 10-pixel square that the width and height tests
    // start from.
    swftest::Shape square;
    square.fills.push_back(swftest::FillStyle::solid({255, 0, 0, 255}));
    square.rectangle(0, 0, 200, 200, 1);
    m.add(swftest::defineShape(1, swftest::pixelRect(0, 0, 10, 10), square, 1));
    m.add(swftest::defineSprite(5, {swftest::showFrame()}));
    swftest::Place b = swftest::Place::character(5, 2);
    b.name = "b";
    // Sprite 2 has two frames, which _totalframes reads back as 2; its child "b" at depth 2 is the
    // empty sprite 5.
    m.add(swftest::defineSprite(2, {swftest::placeObject2(swftest::Place::character(1, 1), 8),
                                    swftest::placeObject2(b, 8), swftest::showFrame(), swftest::showFrame()}));
    m.add(swftest::defineSprite(3, {swftest::showFrame()}));
    swftest::EditText field;
    field.id = 4;
    field.bounds = swftest::pixelRect(0, 0, 100, 20);
    field.initialText = "hi";
    m.add(swftest::defineEditText(field));
    // The bound field starts with "init" for "myVar", the value the tests later read both through
    // the field and as the variable.
    swftest::EditText bound;
    bound.id = 6;
    bound.bounds = swftest::pixelRect(0, 0, 50, 20);
    bound.variableName = "myVar";
    bound.initialText = "init";
    m.add(swftest::defineEditText(bound));
    struct Placed {
        uint16_t id;
        uint16_t depth;
        const char* name;
        int32_t x, y;  // twips
    };
    // Positions are in twips: "a" at (400, 800) is (20, 40) pixels and "t" at (200, 200) is (10,
    // 10), the values the position reads expect.
    const Placed placed[] = {{2, 1, "a", 400, 800}, {3, 2, "e", 0, 0}, {4, 3, "t", 200, 200},
                             {4, 4, "t2", 0, 1000}, {6, 5, "tv", 0, 2000}};
    for (const Placed& p : placed) {
        swftest::Place place = swftest::Place::character(p.id, p.depth, swftest::Matrix::translate(p.x, p.y));
        place.name = p.name;
        m.add(swftest::placeObject2(place, 8));
    }
    m.add(swftest::showFrame());
    m.add(swftest::showFrame());
    return swftest::buildMovie(m);
}

class VgiPropsTest : public ::testing::Test {
protected:
    // The fake log is cleared before and after each test; the player is started on a 320 by 240
    // display, and SetUp stops early if "a" was not placed, since most tests start from it.
    void SetUp() override
    {
        fake_reset();
        host = testhost_create();
        heap = std::malloc(kHeapSize);
        movie = propsMovie();
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        qvwi_start(handle, 0, 0, 320, 240);
        vgi = handle->player->vgi;
        pool = handle->player->pool;
        engine = handle->player->script;
        ASSERT_NE(nullptr, vgi);
        ASSERT_NE(nullptr, clip("a"));
    }
    void TearDown() override
    {
        if (handle != nullptr) {
            qvwi_destroy(handle);
        }
        std::free(heap);
        testhost_playerForget(host);
        testhost_destroy(host);
        fake_reset();
    }

    // Walks one sibling list from first and skips actors with no name handle; it returns the first
    // whose cached name equals name exactly, or null.
    Actor* find(Actor* first, const char* name)
    {
        for (Actor* a = first; a != nullptr; a = a->next) {
            const char* n =
                a->nameHandle != 0 ? static_cast<const char*>(qva_cacheHandleData(pool->cache, a->nameHandle)) : nullptr;
            if (n != nullptr && std::strcmp(n, name) == 0) {
                return a;
            }
        }
        return nullptr;
    }
    Actor* clip(const char* name) { return find(pool->rootFirst, name); }

    // The setter may rewrite the value it was given (rounded or scaled), so the record after the
    // call is copied to out for the tests that check it.
    int32_t set(Actor* c, int32_t id, double v, PropertyValue* out = nullptr)
    {
        PropertyValue pv{v, nullptr};
        int32_t r = qv_vgiSetProperty(vgi, c, &pv, id);
        if (out != nullptr) {
            *out = pv;
        }
        return r;
    }
    int32_t setText(Actor* c, int32_t id, const char* text)
    {
        PropertyValue pv{0, const_cast<char*>(text)};
        return qv_vgiSetProperty(vgi, c, &pv, id);
    }
    double number(Actor* c, int32_t id)
    {
        // Seeded with -777 so that a getter which leaves the number untouched shows up in the
        // result.
        PropertyValue pv{-777, nullptr};
        EXPECT_EQ(1, qv_vgiGetProperty(vgi, c, &pv, id)) << id;
        return pv.number;
    }
    std::string text(Actor* c, int32_t id)
    {
        PropertyValue pv{0, nullptr};
        qv_vgiGetProperty(vgi, c, &pv, id);
        std::string s = pv.text != nullptr ? pv.text : "<none>";
        qv_knlFree(vgi->kernel, pv.text);
        return s;
    }
    const PropertyCache* cacheOf(Actor* c)
    {
        return c->propertyHandle != 0 ? static_cast<const PropertyCache*>(qva_cacheHandleData(pool->cache, c->propertyHandle))
                                      : nullptr;
    }
    EditTextDefinition* definitionOf(Actor* c)
    {
        // A field with its own copy reads the cache entry behind privateCopyHandle; any other
        // reads the shared character definition that all instances of its id see.
        if (c->hasPrivateCopy != 0) {
            return static_cast<EditTextDefinition*>(qva_cacheHandleData(pool->cache, c->privateCopyHandle));
        }
        return static_cast<EditTextDefinition*>(qva_cacheGetCharacter(pool->cache, c->characterId, c->slot, pool->parser));
    }
    std::string variable(const char* path)
    {
        // Resolves the path from the root object and releases both the converted string and the
        // value; "<null>" marks a path that found nothing.
        ScriptValue v = qv_scriptGetVariableByPath(engine, engine->root, path);
        if (v == nullptr) {
            return "<null>";
        }
        char* t = qv_scriptToString(engine, v);
        std::string s = t != nullptr ? t : "<none>";
        qv_knlFree(engine->allocCtx, t);
        qv_scriptReleaseValue(engine, v);
        return s;
    }

    TestHost* host = nullptr;
    void* heap = nullptr;
    swftest::Bytes movie;
    EngineHandle* handle = nullptr;
    VgI* vgi = nullptr;
    ActorsPool* pool = nullptr;
    ScriptEngineContext* engine = nullptr;
};

TEST_F(VgiPropsTest, TransformValuesAreRoundedStoredAndReadBack)
{
    struct Case {
        int32_t id;
        double value;
        double writtenBack;  // what the setter leaves in the record
        double read;
        int16_t alphaMultiplier;
    };
    // Every case sets "a" in turn, so the changes build on each other. Positions truncate toward
    // zero to 1/16 pixel: 10.07 * 16 = 161.12 gives 161, read as 10.0625, and 3.99 * 16 = 63.84
    // gives 63, read as 3.9375. Scales are written back as fractions (50 becomes 0.5) but read as
    // percent, and 270 degrees reads as -90.
    const Case cases[] = {
        {kX, 10.07, 10.0625, 10.0625, 256},
        {kX, -0.03, 0, 0, 256},
        {kY, 3.99, 3.9375, 3.9375, 256},
        {kXScale, 50, 0.5, 50, 256},
        {kYScale, -200, -2, -200, 256},
        {kRotation, 270, 270, -90, 256},
        {kAlpha, 50, 50, 127.0 / 255.0 * 100.0, 128},
        {kAlpha, 150, 150, 150, 256},
        {kAlpha, -20, -20, -20, 0},
    };
    for (const Case& c : cases) {
        Actor* a = clip("a");
        PropertyValue out{};
        ASSERT_EQ(1, set(a, c.id, c.value, &out)) << c.id << " " << c.value;
        EXPECT_DOUBLE_EQ(c.writtenBack, out.number) << c.id << " " << c.value;
        EXPECT_NEAR(c.read, number(a, c.id), 1e-9) << c.id << " " << c.value;
        ASSERT_NE(nullptr, cacheOf(a));
        // Alpha 50 stores a multiplier of 128 and reads 127 / 255 * 100; 150 and -20 read back as
        // given, while the multiplier is held at 256 and 0.
        EXPECT_EQ(c.alphaMultiplier, cacheOf(a)->cxform.aMul) << c.id << " " << c.value;
        EXPECT_EQ(1, a->scriptTransform);
    }
}

TEST_F(VgiPropsTest, PositionMovesTheTranslationAndEqualValuesMarkNothing)
{
    Actor* a = clip("a");
    // The placed translation of (400, 800) twips reads as (20, 40) pixels.
    EXPECT_DOUBLE_EQ(20, number(a, kX));
    EXPECT_DOUBLE_EQ(40, number(a, kY));
    // Reading never makes the script own the transform.
    EXPECT_EQ(0, a->scriptTransform);
    ASSERT_EQ(1, set(a, kX, 10.07));
    // 161 is 10.07 truncated to 1/16 pixel; ty keeps the placed 40 pixels as 640.
    EXPECT_EQ(161, cacheOf(a)->matrix.tx);
    EXPECT_EQ(40 * 16, cacheOf(a)->matrix.ty);
    EXPECT_NE(0u, a->flags & QVA_ACTOR_MATRIX);
    // The flag is cleared by hand so that the next sets, each equal to the value already held, can
    // show they raise nothing.
    a->flags &= ~QVA_ACTOR_MATRIX;
    ASSERT_EQ(1, set(a, kX, 10.0625));
    ASSERT_EQ(1, set(a, kXScale, 100));
    ASSERT_EQ(1, set(a, kRotation, 0));
    EXPECT_EQ(0u, a->flags & (QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM));
    // A scale keeps the skew: the matrix follows the cached scales and angles.
    ASSERT_EQ(1, set(a, kXScale, 200));
    // Scale 200 gives a = 2.0 in 16.16 fixed point while d stays at 1.0.
    EXPECT_EQ(2 * 65536, cacheOf(a)->matrix.a);
    EXPECT_EQ(65536, cacheOf(a)->matrix.d);
}

TEST_F(VgiPropsTest, VisibleChangesOnlyForZeroAndOne)
{
    Actor* a = clip("a");
    // These are zeroed so the counts below come only from these sets.
    pool->fullRedraw = 0;
    pool->dirtyCount = 0;
    // 2 is neither 0 nor 1, so the clip stays shown and nothing is marked dirty; hiding it then
    // adds one dirty entry.
    ASSERT_EQ(1, set(a, kVisible, 2));
    EXPECT_EQ(0, a->hidden);
    EXPECT_EQ(0, pool->dirtyCount);
    ASSERT_EQ(1, set(a, kVisible, 0));
    EXPECT_EQ(1, a->hidden);
    EXPECT_EQ(1, pool->dirtyCount);
    EXPECT_DOUBLE_EQ(0, number(a, kVisible));
    // 1.7 takes effect as 1 and shows the clip again.
    ASSERT_EQ(1, set(a, kVisible, 1.7));
    EXPECT_EQ(0, a->hidden);
    EXPECT_DOUBLE_EQ(1, number(a, kVisible));
    // The root redraws everything.
    ASSERT_EQ(1, set(nullptr, kVisible, 0));
    EXPECT_EQ(1, pool->rootHidden);
    EXPECT_EQ(1, pool->fullRedraw);
}

TEST_F(VgiPropsTest, WidthAndHeightScaleByTheRotatedBounds)
{
    Actor* a = clip("a");
    // The 10-pixel square at 100 percent is 10 wide.
    EXPECT_DOUBLE_EQ(10, number(a, kWidth));
    ASSERT_EQ(1, set(a, kRotation, 90));
    // After a 90-degree turn the square's rotated bounds are still 10 by 10, so a width of 20 asks
    // for 200 percent and a height of 5 for 50.
    ASSERT_EQ(1, set(a, kWidth, 20));
    EXPECT_NEAR(200, number(a, kXScale), 1e-6);
    ASSERT_EQ(1, set(a, kHeight, 5));
    EXPECT_NEAR(50, number(a, kYScale), 1e-6);
    // Negative sizes are ignored.
    ASSERT_EQ(1, set(a, kWidth, -3));
    EXPECT_NEAR(200, number(a, kXScale), 1e-6);

    // An empty clip takes the width as its scale; its height cannot be stretched.
    Actor* e = clip("e");
    // "e" has nothing placed in it, so the width is stored as the scale itself (100), and the
    // height leaves yscale at 1.
    ASSERT_EQ(1, set(e, kWidth, 100));
    EXPECT_DOUBLE_EQ(100, cacheOf(e)->xscale);
    ASSERT_EQ(1, set(e, kHeight, 100));
    EXPECT_DOUBLE_EQ(1, cacheOf(e)->yscale);
}

TEST_F(VgiPropsTest, IdsWithoutSetterOrGetterAnswerZeroAndChangeNothing)
{
    Actor* a = clip("a");
    // Ids that the setter does not handle, out-of-range 200 and -1 among them, return 0 and leave
    // the script-transform flag clear.
    for (int32_t id : {4, 5, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 26, 29, 32, 34, 37, 39, 45, 50, 52, 53,
                       68, 82, 84, 200, -1}) {
        PropertyValue pv{5, nullptr};
        EXPECT_EQ(0, qv_vgiSetProperty(vgi, a, &pv, id)) << id;
    }
    EXPECT_EQ(0, a->scriptTransform);
    // These ids are accepted on a sprite and return 1.
    for (int32_t id : {57, 62, 63, 83}) {
        EXPECT_EQ(1, set(a, id, 5)) << id;
    }
    // Ids with no getter return 0 and leave the text pointer null, so there is nothing to free.
    for (int32_t id : {16, 19, 22, 23, 29, 30, 31, 32, 34, 37, 38, 39, 68, 87, 100}) {
        PropertyValue pv{5, nullptr};
        EXPECT_EQ(0, qv_vgiGetProperty(vgi, a, &pv, id)) << id;
        EXPECT_EQ(nullptr, pv.text);
    }
}

TEST_F(VgiPropsTest, NamesFramesAndFocusBytes)
{
    Actor* a = clip("a");
    Actor* b = find(a->firstChild, "b");
    ASSERT_NE(nullptr, b);
    // Targets are slash paths from the root, which itself reads "/"; the root has no name, so its
    // name reads as no text.
    EXPECT_EQ("/a/b", text(b, kTarget));
    EXPECT_EQ("/", text(nullptr, kTarget));
    EXPECT_EQ("b", text(b, kName));
    EXPECT_EQ("<none>", text(nullptr, kName));
    EXPECT_DOUBLE_EQ(2, number(a, kTotalFrames));
    EXPECT_DOUBLE_EQ(2, number(nullptr, kTotalFrames));
    EXPECT_DOUBLE_EQ(1, number(a, kCurrentFrame));
    // The root movie's URL; a movie without one takes its own location, kept for later reads.
    std::string url = text(nullptr, 15);
    // Slot 0 is the root movie's cache slot; its url is what every clip reads, "b" included.
    ASSERT_NE(nullptr, qva_cacheGetSlot(pool->cache, 0)->url);
    EXPECT_EQ(std::string(qva_cacheGetSlot(pool->cache, 0)->url), url);
    EXPECT_EQ(url, text(b, 15));

    // Unset tab bytes read -1; a byte other than 0 and 1 too.
    EXPECT_DOUBLE_EQ(-1, number(a, kTabIndex));
    a->tabEnabled = 7;
    EXPECT_DOUBLE_EQ(-1, number(a, kTabEnabled));
    ASSERT_EQ(1, set(a, kTabEnabled, 1));
    EXPECT_DOUBLE_EQ(1, number(a, kTabEnabled));
    // A negative tab index set through the VG interface reads back as 0.
    ASSERT_EQ(1, set(a, kTabIndex, -4));
    EXPECT_DOUBLE_EQ(0, number(a, kTabIndex));
    ASSERT_EQ(1, set(a, kUseHandCursor, 0));
    // Setting _useHandCursor to 0 raises noHandCursor, the inverted byte.
    EXPECT_EQ(1, a->noHandCursor);
    EXPECT_DOUBLE_EQ(0, number(a, kUseHandCursor));
    ASSERT_EQ(1, set(a, kEnabled, 256));  // the low byte is 0
    EXPECT_EQ(1, a->disabled);
    // On the root, the enabled flag lands in the pool.
    ASSERT_EQ(1, set(nullptr, kEnabled, 1));
    EXPECT_EQ(1, pool->rootEnabled);
    // Id 33 writes the lockRoot byte and reads it back.
    ASSERT_EQ(1, set(a, 33, 1));
    EXPECT_EQ(1, a->lockRoot);
    EXPECT_DOUBLE_EQ(1, number(a, 33));

    // The drop target in slash form; none when it is gone.
    EXPECT_EQ("<none>", text(a, 14));
    a->dropTarget = b;
    EXPECT_EQ("/a/b", text(a, 14));
    // With scriptSeq ahead of placeSeq, b counts as gone and the drop target reads as none; both
    // fields are put back afterwards.
    b->scriptSeq = b->placeSeq + 1;
    EXPECT_EQ("<none>", text(a, 14));
    b->scriptSeq = b->placeSeq;
    a->dropTarget = nullptr;
}

TEST_F(VgiPropsTest, TextFieldWidthGrowsItsPrivateDefinitionNotItsScale)
{
    Actor* t = clip("t");
    Actor* t2 = clip("t2");
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(292u, t->characterType);
    EXPECT_DOUBLE_EQ(10, number(t, kX));
    // Width on a text field widens a private definition copy made on this first change; the scale
    // stays 100, and t2, which shares character 4, keeps the original 100.
    ASSERT_EQ(1, set(t, kWidth, 150));
    ASSERT_EQ(1, t->hasPrivateCopy);
    EXPECT_EQ(150, definitionOf(t)->bounds.x2);
    EXPECT_DOUBLE_EQ(100, number(t, kXScale));
    EXPECT_EQ(100, definitionOf(t2)->bounds.x2);
    EXPECT_EQ(0, t2->hasPrivateCopy);
}

TEST_F(VgiPropsTest, TextFieldLookAndScrollValues)
{
    Actor* t = clip("t");
    struct Case {
        int32_t id;
        double value;
        double read;
    };
    // Colours are quantised to RGB565 and back (0xFF0000 reads 0xF80000), multiline stores 3 as 1,
    // and maxChars truncates 12.9 to 12; with one line of text, scroll 0 and 9 both read 1, and a
    // negative hscroll reads 0.
    const Case cases[] = {
        {kTextColor, 0x123456, 0x103450},  {kBackgroundColor, 0xFF0000, 0xF80000}, {kBorderColor, 0x00FF00, 0x00FC00},
        {kBorder, 1, 1},                   {kBackground, 0, 0},                    {kMultiline, 3, 1},
        {kSelectable, 0, 0},               {kMaxChars, 12.9, 12},                  {kScroll, 0, 1},
        {kScroll, 9, 1},                   {kHScroll, -5, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, set(t, c.id, c.value)) << c.id;
        EXPECT_DOUBLE_EQ(c.read, number(t, c.id)) << c.id << " " << c.value;
    }
    // t2 was never given a background colour and reads white.
    EXPECT_DOUBLE_EQ(0xFFFFFF, number(clip("t2"), kBackgroundColor));
    // The field scrolls as far as its laid-out text allows; the bottom line follows the scroll
    // line.
    ASSERT_EQ(1, setText(t, kText, "a\rb\rc\rd\re\rf"));
    // maxScroll is read from the laid-out text rather than assumed: scroll 2.5 truncates to 2
    // within that limit, and 99 is held at it.
    const double maxScroll = number(t, kMaxScroll);
    ASSERT_GE(maxScroll, 1);
    ASSERT_EQ(1, set(t, kScroll, 2.5));
    EXPECT_DOUBLE_EQ(std::min(2.0, maxScroll), number(t, kScroll));
    EXPECT_GE(number(t, kBottomScroll), number(t, kScroll));
    ASSERT_EQ(1, set(t, kScroll, 99));
    EXPECT_DOUBLE_EQ(maxScroll, number(t, kScroll));
    ASSERT_EQ(1, set(t, kScroll, 1));

    EXPECT_EQ("input", text(t, kType));
    // Type names compare case-sensitively, so "Dynamic" is ignored and the field stays "input".
    ASSERT_EQ(1, setText(t, kType, "Dynamic"));
    EXPECT_EQ("input", text(t, kType));
    ASSERT_EQ(1, setText(t, kType, "dynamic"));
    EXPECT_EQ("dynamic", text(t, kType));
    // A field with no restriction reads the text "null".
    EXPECT_EQ("null", text(t, kRestrict));
    // Text-field ids on a sprite or the root change nothing.
    EXPECT_EQ(1, set(clip("a"), kBorder, 1));
    EXPECT_EQ(1, set(nullptr, kTextColor, 5));
    // The root's text reads as an empty string, not as no text.
    EXPECT_EQ("", text(nullptr, kText));
}

TEST_F(VgiPropsTest, TextIsOwnTextOrTheBoundVariable)
{
    Actor* t = clip("t");
    EXPECT_EQ("hi", text(t, kText));
    EXPECT_DOUBLE_EQ(2, number(t, kLength));
    // The flag is cleared by hand so the next two sets show which one marks the actor.
    t->flags &= ~QVA_ACTOR_MATRIX;
    ASSERT_EQ(1, setText(t, kText, "hi"));
    EXPECT_EQ(0u, t->flags & QVA_ACTOR_MATRIX);  // the same text marks nothing
    ASSERT_EQ(1, setText(t, kText, "hello"));
    EXPECT_NE(0u, t->flags & QVA_ACTOR_MATRIX);
    EXPECT_EQ("hello", text(t, kText));
    // t2 shares character 4 but keeps its own text.
    EXPECT_EQ("hi", text(clip("t2"), kText));
    // A new text takes the field's new-text format as its current one; a colour set later
    // reaches it quantised as drawn.
    auto* fresh = static_cast<TextFormatRec*>(qv_knlMalloc(vgi->kernel, sizeof(TextFormatRec)));
    ASSERT_NE(nullptr, fresh);
    qv_fontInitFormat(fresh);
    fresh->color = 0x00FF00;
    t->newTextFormat = fresh;
    ASSERT_EQ(1, setText(t, kText, "formatted"));
    ASSERT_NE(nullptr, t->textFormat);
    EXPECT_EQ(0x00FF00u, t->textFormat->color);
    ASSERT_EQ(1, set(t, kTextColor, 0x123456));
    // 0x123456 reaches the current format as 0x103450, the same RGB565 quantisation that the
    // getter shows.
    EXPECT_EQ(0x103450u, t->textFormat->color);

    Actor* tv = clip("tv");
    // Placed after its variable was made: the field is in the variable's list of bound fields.
    PropertySlot* slot = vhashtable_Lookup(&engine->root->props, "myVar");
    ASSERT_NE(nullptr, slot);
    ASSERT_NE(nullptr, slot->boundFields);
    EXPECT_EQ(1, typed_list_find(slot->boundFields, tv));
    EXPECT_EQ("myVar", text(tv, kVariable));
    EXPECT_EQ("init", variable("myVar"));
    EXPECT_EQ("init", text(tv, kText));
    // Writing the field's text writes the bound variable, and the HTML text reads the same.
    ASSERT_EQ(1, setText(tv, kText, "written"));
    EXPECT_EQ("written", variable("myVar"));
    EXPECT_EQ("written", text(tv, kHtmlText));

    // Unbinding keeps the variable's text as the field's own text.
    ASSERT_EQ(1, setText(tv, kVariable, ""));
    EXPECT_EQ(0, typed_list_find(slot->boundFields, tv));
    EXPECT_EQ("<none>", text(tv, kVariable));
    EXPECT_EQ("written", text(tv, kText));
    // Binding to a new name is checked only by reading the name back.
    ASSERT_EQ(1, setText(tv, kVariable, "other"));
    EXPECT_EQ("other", text(tv, kVariable));
}

// Script values through the bridge: which kinds each property takes and how it converts them.
TEST_F(VgiPropsTest, BridgeConvertsOrIgnoresScriptValues)
{
    struct Case {
        const char* clip;
        int32_t id;
        std::vector<ScriptValue (*)(ScriptEngineContext*)> values;
        std::vector<std::string> reads;  // after each value: a number, or a text in quotes
    };
    using Make = ScriptValue (*)(ScriptEngineContext*);
    const Make minus3 = [](ScriptEngineContext* e) { return qv_scriptNewNumber(e, -3); };
    const Make four = [](ScriptEngineContext* e) { return qv_scriptNewNumber(e, 4); };
    const Make seven = [](ScriptEngineContext* e) -> ScriptValue { return qv_scriptStrDup(e->allocCtx, "7"); };
    const Make undefinedValue = [](ScriptEngineContext*) { return qv_scriptUndefined(); };
    const Make trueValue = [](ScriptEngineContext*) { return qv_scriptTrue(); };
    const Make nullValue = [](ScriptEngineContext*) { return qv_scriptNull(); };
    const Make hexRed = [](ScriptEngineContext* e) -> ScriptValue { return qv_scriptStrDup(e->allocCtx, "0xFF0000"); };
    const Make red = [](ScriptEngineContext* e) -> ScriptValue { return qv_scriptStrDup(e->allocCtx, "red"); };
    const Make blue = [](ScriptEngineContext* e) { return qv_scriptNewNumber(e, 255); };
    const Make infinity = [](ScriptEngineContext* e) { return qv_scriptNewNumber(e, INFINITY); };
    const Make dynamicText = [](ScriptEngineContext* e) -> ScriptValue { return qv_scriptStrDup(e->allocCtx, "dynamic"); };
    const Make inputText = [](ScriptEngineContext* e) -> ScriptValue { return qv_scriptStrDup(e->allocCtx, "input"); };
    const Make zeroText = [](ScriptEngineContext* e) -> ScriptValue { return qv_scriptStrDup(e->allocCtx, "0"); };
    const Make words = [](ScriptEngineContext* e) -> ScriptValue { return qv_scriptStrDup(e->allocCtx, "a-z"); };
    // Each value is set in turn on the same clip, so a kind that is ignored leaves the previous
    // read in place: null on _tabenabled, "red" and infinity on the colour, true on _type. Through
    // the bridge a negative tab index reads -1, not the VG setter's 0, and a number given as text,
    // such as "7", converts.
    const Case cases[] = {
        {"a", kTabIndex, {four, minus3, seven, undefinedValue, trueValue}, {"4", "-1", "7", "-1", "-1"}},
        {"a", kTabEnabled, {trueValue, nullValue, undefinedValue}, {"1", "1", "0"}},
        {"t", kTextColor, {hexRed, red, blue, infinity}, {"16252928", "16252928", "248", "248"}},
        {"t", kType, {dynamicText, trueValue, inputText}, {"'dynamic'", "'dynamic'", "'input'"}},
        // A movie of version 7 or later: any non-empty text is true.
        {"t", kBorder, {trueValue, zeroText, nullValue}, {"1", "1", "0"}},
        {"t", kRestrict, {words, nullValue}, {"'a-z'", "'null'"}},
        {"t", kText, {four, undefinedValue}, {"'4'", "'undefined'"}},
    };
    for (const Case& c : cases) {
        Actor* target = clip(c.clip);
        for (size_t i = 0; i < c.values.size(); ++i) {
            ScriptValue v = c.values[i](engine);
            ASSERT_EQ(1, qv_scriptSetClipProperty(engine, target, c.id, v)) << c.id;
            qv_scriptReleaseValue(engine, v);
            const std::string& want = c.reads[i];
            // A read in quotes is compared as text with the quotes stripped; any other is parsed
            // as a number.
            if (want[0] == '\'') {
                EXPECT_EQ(want.substr(1, want.size() - 2), text(target, c.id)) << c.id << " #" << i;
            } else {
                EXPECT_DOUBLE_EQ(std::stod(want), number(target, c.id)) << c.id << " #" << i;
            }
        }
    }
}

TEST_F(VgiPropsTest, BridgeRenamesStoresReferencesAndIgnoresOtherKinds)
{
    Actor* a = clip("a");
    ScriptValue name = qv_scriptStrDup(engine->allocCtx, "renamed");
    // The name is freed right after the call; the root object then holds the clip's script object
    // under "renamed" and no longer under "a".
    ASSERT_EQ(1, qv_scriptSetClipProperty(engine, a, kName, name));
    qv_knlFree(engine->allocCtx, name);
    EXPECT_EQ("renamed", text(a, kName));
    EXPECT_EQ(static_cast<ScriptValue>(a->scriptObject), qv_scriptGetOwnProperty(engine, engine->root, "renamed"));
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptGetOwnProperty(engine, engine->root, "a"));

    // _parent takes a MovieClip object, and null clears it.
    Actor* e = clip("e");
    // Id 23 takes a clip's script object and records e as the parent clip; null clears the flag.
    ASSERT_EQ(1, qv_scriptSetClipProperty(engine, a, 23, e->scriptObject));
    EXPECT_EQ(e, a->parentClip);
    EXPECT_EQ(1, a->hasParentClip);
    ASSERT_EQ(1, qv_scriptSetClipProperty(engine, a, 23, qv_scriptNull()));
    EXPECT_EQ(0, a->hasParentClip);

    // Text-field properties do not apply to a sprite, sprite properties not to a field.
    ASSERT_EQ(1, qv_scriptSetClipProperty(engine, a, kBorder, qv_scriptTrue()));
    Actor* t = clip("t");
    ASSERT_EQ(1, qv_scriptSetClipProperty(engine, t, 26, qv_scriptTrue()));
    EXPECT_EQ(0, t->hasPrivateCopy);
    EXPECT_EQ(0, t->trackAsMenu);
}

TEST_F(VgiPropsTest, HostSetsVariablesAndSplitsTextsIntoArrays)
{
    // The first set creates "v" and returns 1; the second, with a null target instead of an empty
    // one, returns 2 and replaces the text.
    EXPECT_EQ(1, qvwi_setVariable(handle, "v", "abc", ""));
    EXPECT_EQ(2, qvwi_setVariable(handle, "v", "def", nullptr));
    EXPECT_EQ("def", variable("v"));
    // Target "/a" puts the variable on clip a, readable in dot or slash-colon form; a target that
    // names no clip returns -2.
    EXPECT_EQ(1, qvwi_setVariable(handle, "w", "in a", "/a"));
    EXPECT_EQ("in a", variable("a.w"));
    EXPECT_EQ("in a", variable("/a:w"));
    EXPECT_EQ(-2, qvwi_setVariable(handle, "v", "x", "/nothere"));

    // With a separator the text becomes an array with one element per piece.
    EXPECT_EQ(1, qvwi_setVariableSplit(handle, nullptr, "arr", "a,b,c", nullptr, ','));
    EXPECT_EQ("3", variable("arr.length"));
    EXPECT_EQ("b", variable("arr.1"));
    EXPECT_EQ(1, qvwi_setVariableSplit(handle, nullptr, "big", "1,2,3,4,5", nullptr, ','));
    // A start index of "2" writes x, y, z over elements 2 to 4 and keeps 1 and 2 before them, so
    // the length stays 5; as with setVariable, a name that already held a value returns 2.
    EXPECT_EQ(2, qvwi_setVariableSplit(handle, nullptr, "big", "x,y,z", "2", ','));
    EXPECT_EQ("1,2,x,y,z", variable("big"));
    EXPECT_EQ("5", variable("big.length"));
    // An empty target names no clip in the split form; a separator of 0 stores the text.
    EXPECT_EQ(-2, qvwi_setVariableSplit(handle, "", "s", "a,b", nullptr, ','));
    EXPECT_EQ(1, qvwi_setVariableSplit(handle, nullptr, "s", "a,b", nullptr, 0));
    EXPECT_EQ("a,b", variable("s"));
    // An unparsable start index stores nothing.
    EXPECT_EQ(-1, qvwi_setVariableSplit(handle, nullptr, "u", "a,b", "x", ','));
    EXPECT_EQ("undefined", variable("u"));
}

TEST_F(VgiPropsTest, VariableTextReadersSkipUndefinedFunctionsNaNAndObjects)
{
    struct Case {
        const char* name;
        const char* value;  // stored through the host
        bool number;
    };
    ASSERT_EQ(1, qvwi_setVariable(handle, "word", "text", nullptr));
    // NaN and a plain object are stored directly as members of the root, since the host entry
    // point takes only text.
    ScriptValue nan = qv_scriptNewNumber(engine, NAN);
    ASSERT_EQ(1, qv_scriptSetMember(engine, engine->root, "nan", nan));
    ASSERT_EQ(1, qv_scriptSetMember(engine, engine->root, "obj", qv_scriptNewObject(engine, CLASS_OBJECT)));
    Actor* t = clip("t");
    auto read = [&](char* (*reader)(ScriptEngineContext*, Actor*, const char*), const char* name) {
        char* s = reader(engine, t, name);
        std::string out = s != nullptr ? s : "<none>";
        qv_knlFree(engine->allocCtx, s);
        return out;
    };
    // The plain reader gives the text of any value it finds, NaN included, and null for a missing
    // name; the NotNaN reader drops NaN but converts an object, and the NotObject reader drops the
    // object but passes text.
    EXPECT_EQ("text", read(qv_scriptGetVariableText, "word"));
    EXPECT_EQ("<none>", read(qv_scriptGetVariableText, "missing"));
    EXPECT_EQ("NaN", read(qv_scriptGetVariableText, "nan"));
    EXPECT_EQ("<none>", read(qv_scriptGetVariableTextNotNaN, "nan"));
    EXPECT_EQ("[object Object]", read(qv_scriptGetVariableTextNotNaN, "obj"));
    EXPECT_EQ("<none>", read(qv_scriptGetVariableTextNotObject, "obj"));
    EXPECT_EQ("text", read(qv_scriptGetVariableTextNotObject, "word"));
}

}  // namespace
