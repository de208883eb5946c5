// Colour transforms, class registration, the clip matrix, the RGB conversions and a text
// field's private definition copy, on a played movie.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qv_scriptEngine.h"
#include "qva_actorsPoolInternal.h"
#include "qva_parserText.h"
#include "vgi_fixture.h"

namespace {

using namespace vgitest;

// Frame 1 places sprite 2 (a square) as "a", tinted; frame 2 moves it with another tint.
Movie colourMovie()
{
    Movie m = stage();
    EditText text;
    text.id = 6;
    text.bounds = pixelRect(0, 0, 40, 20);
    text.variableName = "v";
    text.initialText = "hello";
    Place first = Place::character(2, 1, Matrix::translate(10 * kTwips, 20 * kTwips));
    first.name = "a";
    first.cxform = Cxform::multiply(128, 256, 256);
    Place second = Place::moveTo(1, Matrix::translate(30 * kTwips, 20 * kTwips));
    second.cxform = Cxform::offset(50, 0, 0);
    // The field "t" at depth 2 is bound to "v" and starts with "hello"; the tests reach "a"
    // through the fixture's lookup at depth 1.
    Place field = Place::character(6, 2);
    field.name = "t";
    m.add(square(1, 0, 0, 10))
        .add(defineSprite(2, {placeObject2(Place::character(1, 1)), showFrame()}))
        .add(defineEditText(text))
        .add(placeObject2(first))
        .add(placeObject2(field))
        .add(showFrame())
        .add(placeObject2(second))
        .add(showFrame())
        .add(showFrame());
    return m;
}

// Compares the raw bytes of both records, so every field must match, and any padding bytes too.
bool same(const ColorXform& x, const ColorXform& y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

class VgiMiscTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(p.ok()); }
    Actor* a() const { return p.atDepth(1); }
    // Built before SetUp runs, so each test begins on a movie already started at frame 1; SetUp
    // only checks that the pool and VG interface exist.
    Played p{colourMovie()};
};

TEST_F(VgiMiscTest, ColourTransformIsTheTimelinesUntilScriptSetsOne)
{
    VgI* vgi = p.vgi();
    ColorXform got{};
    // Before any script call the getter returns the actor's own timeline transform, whose red
    // multiplier is frame 1's 128.
    ASSERT_EQ(1, qv_vgiGetColorTransform(vgi, a(), &got));
    EXPECT_TRUE(same(a()->cxform, got));
    EXPECT_EQ(128, got.rMul);
    const ColorXform given{256, 0, 256, 128, 0, 255, 0, 0};
    ASSERT_EQ(1, qv_vgiSetColorTransform(vgi, a(), &given));
    ASSERT_EQ(1, qv_vgiGetColorTransform(vgi, a(), &got));
    EXPECT_TRUE(same(given, got));
    // The timeline's next tint leaves the script's in force, on screen too.
    p.frame();
    ASSERT_EQ(1, qv_vgiGetColorTransform(vgi, a(), &got));
    EXPECT_TRUE(same(given, got));
    EXPECT_TRUE(same(given, a()->worldCxform));
    // The root.
    ASSERT_EQ(1, qv_vgiSetColorTransform(vgi, nullptr, &given));
    ASSERT_EQ(1, qv_vgiGetColorTransform(vgi, nullptr, &got));
    EXPECT_TRUE(same(given, got));
    // A script-owned transform without its cache is reported and refused.
    const uint16_t h = a()->propertyHandle;
    a()->propertyHandle = 0;
    EXPECT_EQ(0, qv_vgiGetColorTransform(vgi, a(), &got));
    a()->propertyHandle = h;
}

TEST_F(VgiMiscTest, ClipMatrixIsTheWorldMatrix)
{
    Matrix16 m{};
    // The scale is in 16.16 fixed point and the translation in 1/16 pixel: "a" at (10, 20) pixels
    // gives tx = 10 * 16 = 160 and ty = 320.
    ASSERT_EQ(1, qv_vgiGetClipMatrix(p.vgi(), a(), &m));
    EXPECT_EQ(65536, m.a);
    EXPECT_EQ(10 * kSub, m.tx);
    EXPECT_EQ(20 * kSub, m.ty);
    // The square sits at the sprite's origin, so its world translation is the parent's 160.
    ASSERT_EQ(1, qv_vgiGetClipMatrix(p.vgi(), a()->firstChild, &m));
    EXPECT_EQ(10 * kSub, m.tx);
    // A null clip gives the root's identity matrix.
    ASSERT_EQ(1, qv_vgiGetClipMatrix(p.vgi(), nullptr, &m));
    EXPECT_EQ(0, m.tx);
    EXPECT_EQ(65536, m.d);
}

TEST_F(VgiMiscTest, RgbConversions)
{
    struct Case {
        uint32_t rgb;
        uint16_t rgb565;
        uint32_t back;
    } cases[] = {
        {0xFFFFFF, 0xFFFF, 0xFFFFFF},  // white comes back white
        {0xF80000, 0xF800, 0xF80000},
        {0x00FC00, 0x07E0, 0x00FC00},
        {0x0000F8, 0x001F, 0x0000F8},
        {0x123456, 0x11AA, 0x103450},
        {0x000000, 0x0000, 0x000000},
    };
    // Worked case 0x123456: red 0x12 >> 3 = 2, green 0x34 >> 2 = 13, blue 0x56 >> 3 = 10, packed
    // as 2 << 11 | 13 << 5 | 10 = 0x11AA; going back, each field is shifted up with zero low bits,
    // giving 0x103450, yet 0xFFFF maps to 0xFFFFFF rather than 0xF8FCF8.
    for (const Case& c : cases) {
        EXPECT_EQ(c.rgb565, qv_vgiRgbToRgb565(c.rgb)) << std::hex << c.rgb;
        EXPECT_EQ(c.back, qv_vgiRgb565ToRgb(c.rgb565)) << std::hex << c.rgb565;
    }
}

TEST_F(VgiMiscTest, QualityAndDisplaySize)
{
    VgI* vgi = p.vgi();
    // The getter reports the pool's quality field as it is, and the display size is the 320 by 240
    // frame of the stage movie.
    EXPECT_EQ(p.pool()->quality, qv_vgiGetQuality(vgi));
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_EQ(1, qv_vgiGetDisplaySize(vgi, &w, &h));
    EXPECT_EQ(320, w);
    EXPECT_EQ(240, h);
}

TEST_F(VgiMiscTest, RegisteringANameAgainKeepsOneEntryAtTheEnd)
{
    VgI* vgi = p.vgi();
    ActorsPool* pool = p.pool();
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    ASSERT_NE(nullptr, script);
    ScriptFunction* f = qv_scriptNewFunction(script);
    ScriptFunction* g = qv_scriptNewFunction(script);
    ASSERT_NE(nullptr, f);
    ASSERT_NE(nullptr, g);
    // The test holds one count of each, so that they outlive their registrations.
    qv_scriptValueRef(script, f);
    qv_scriptValueRef(script, g);
    // The bases are taken after the test's own references, so each expectation below counts only
    // what the registrations add or drop.
    const uint16_t fBase = f->refCount;
    const uint16_t gBase = g->refCount;
    auto names = [&] {
        std::vector<std::string> out;
        for (RegisteredClass* r = pool->registeredClasses; r != nullptr; r = r->next) {
            out.push_back(r->key);
        }
        return out;
    };
    ASSERT_EQ(1, qv_vgiRegisterClass(vgi, "A", f));
    // Each registration holds one reference on its function, so f registered under two names is
    // counted twice.
    ASSERT_EQ(1, qv_vgiRegisterClass(vgi, "B", f));
    EXPECT_EQ(fBase + 2, f->refCount);
    // Registering "A" again drops the old entry and appends a new one: the order becomes B then A,
    // f loses a reference and g gains one.
    ASSERT_EQ(1, qv_vgiRegisterClass(vgi, "A", g));
    EXPECT_EQ((std::vector<std::string>{"B", "A"}), names());
    EXPECT_EQ(fBase + 1, f->refCount);
    EXPECT_EQ(gBase + 1, g->refCount);
    EXPECT_EQ(g, qva_actorsPoolFindRegisteredClass(pool, "A"));
    // Names compare exactly; null withdraws the registration.
    EXPECT_EQ(nullptr, qva_actorsPoolFindRegisteredClass(pool, "a"));
    // Registering null removes the entry and drops g's reference; for a name with no entry it
    // still returns 1.
    ASSERT_EQ(1, qv_vgiRegisterClass(vgi, "A", nullptr));
    EXPECT_EQ((std::vector<std::string>{"B"}), names());
    EXPECT_EQ(gBase, g->refCount);
    ASSERT_EQ(1, qv_vgiRegisterClass(vgi, "missing", nullptr));
    // The unref hands back the test's own count before each function is released.
    for (ScriptFunction* fn : {f, g}) {
        qv_scriptValueUnref(script, fn);
        qv_scriptReleaseValue(script, fn);
    }
}

TEST_F(VgiMiscTest, ATextFieldGetsOnePrivateDefinitionCopy)
{
    VgI* vgi = p.vgi();
    Actor* field = p.atDepth(2);
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(nullptr, qv_vgiGetEditTextCopy(vgi, nullptr));
    // The first call makes the copy and marks the actor; the second returns the same pointer, not
    // another copy.
    EditTextDefinition* copy = qv_vgiGetEditTextCopy(vgi, field);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(1, field->hasPrivateCopy);
    EXPECT_EQ(copy, qv_vgiGetEditTextCopy(vgi, field));
    const auto* bytes = reinterpret_cast<const uint8_t*>(copy);
    // The offsets count from the start of the copy and must be nonzero before the strings are read
    // through them.
    ASSERT_NE(0u, copy->variableOffset);
    ASSERT_NE(0u, copy->textOffset);
    EXPECT_STREQ("v", reinterpret_cast<const char*>(bytes + copy->variableOffset));
    EXPECT_STREQ("hello", reinterpret_cast<const char*>(bytes + copy->textOffset));
    EXPECT_EQ(static_cast<uint16_t>(QVA_CHAR_EDIT_TEXT), copy->characterType);
    // The field now reads its definition from the copy.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(copy), qva_actorsPoolEditDefinition(p.pool(), field));
    // One frame is played while the field takes its definition from the copy.
    p.frame();
}

}  // namespace
