// Clip objects and their geometry: property names by version, which properties apply to
// which kind of clip, stale-clip reads, matrix to scale and rotation and back, angle
// normalisation, and the clip object's life with the display list.
#include <cmath>
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_scriptVariables.h"
#include "qva_actorsPool.h"
#include "script_fakes.h"

namespace {

// Adds nothing to ScriptTest; the tests use its engine eng and helpers such as makeGlobals and
// str.
class ClipObjectTest : public ScriptTest {};

TEST_F(ClipObjectTest, PropertyNamesFollowTheRunningVersion)
{
    struct Row {
        const char* name;
        int32_t v6;
        int32_t v7;
    };
    // Each row gives a name and its property index under SWF 6 and SWF 7, where -1 means no
    // property. Under 6, TEXT, _Parent and Url still find their property. Under 7, _X and
    // _Rotation still match but those three do not.
    const Row rows[] = {
        {"_x", 0, 0},        {"_X", 0, 0},          {"_Rotation", 10, 10}, {"_quality", 19, 19},
        {"text", 60, 60},    {"TEXT", 60, -1},      {"_parent", 23, 23},   {"_Parent", 23, -1},
        {"url", 87, 87},     {"x", -1, -1},         {"_", -1, -1},         {"letterSpacing", 86, 86},
        {"_soundbuftime", 18, 18}, {"mouseWheelEnabledX", -1, -1}, {"", -1, -1},
        {"Url", 87, -1},     {"next", -1, -1},      {"_xmouse", 20, 20},   {"_xmousy", -1, -1},
    };
    // The lookup reads the version from the current context, so a zeroed context is installed and
    // only its version changes per row.
    ActionContext ctx{};
    eng->currentContext = &ctx;
    for (const Row& r : rows) {
        ctx.swfVersion = 6;
        EXPECT_EQ(r.v6, qv_scriptPropertyIndex(eng, r.name)) << r.name << " in SWF 6";
        ctx.swfVersion = 7;
        EXPECT_EQ(r.v7, qv_scriptPropertyIndex(eng, r.name)) << r.name << " in SWF 7";
    }
    eng->currentContext = nullptr;
    EXPECT_EQ(60, qv_scriptPropertyIndex(eng, "TEXT")) << "no code running folds case";
}

TEST_F(ClipObjectTest, PropertiesApplyByKindOfClip)
{
    struct Row {
        int32_t kind;
        int32_t index;
        int applies;
    };
    // Each row gives a raw kind number, a property index, and whether it applies. Index -1 and
    // kind 257 with index 0 both report 0 here.
    const Row rows[] = {
        {294, 0, 1},  {294, 39, 1}, {294, 40, 0}, {262, 4, 0},  {289, 32, 1}, {262, 33, 0},
        {292, 6, 1},  {292, 17, 0}, {292, 26, 0}, {292, 40, 1}, {292, 70, 1}, {292, 71, 0},
        {315, 3, 1},  {315, 4, 0},  {315, 89, 1}, {257, 0, 0},  {294, -1, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.applies, qv_scriptPropertyApplies(r.kind, r.index)) << r.kind << " " << r.index;
    }
}

TEST_F(ClipObjectTest, AStaleClipReadsThePresetRecord)
{
    // A clip that left the display list: the player services leave the preset record.
    FakeClip clip;
    // placeSeq 0 means the clip has left the display list, so property 0 reads the fake's preset
    // record and gives 777.
    clip.actor->characterType = 294;
    clip.actor->placeSeq = 0;
    ScriptValue x = qv_scriptGetClipProperty(eng, clip.actor, 0);
    ASSERT_EQ(VT_NUMBER, qv_scriptValueType(eng, x));
    EXPECT_EQ(777.0, qv_scriptNumberOf(x));
    // The number is released after use; undefined and false are compared as fixed constants.
    qv_scriptReleaseValue(eng, x);
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptGetClipProperty(eng, clip.actor, 13));
    EXPECT_EQ(qv_scriptFalse(), qv_scriptGetClipProperty(eng, clip.actor, 7));
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptGetClipProperty(eng, clip.actor, 23)) << "_parent needs a current clip";
    // Kind 262 is the row {262, 4, 0} of the table above, so property 4 reads undefined.
    clip.actor->characterType = 262;
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptGetClipProperty(eng, clip.actor, 4)) << "_currentframe of a button";
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptGetClipProperty(eng, clip.actor, 90));
}

TEST_F(ClipObjectTest, MatrixToScaleAndRotationAndBack)
{
    // kOne is 1.0 in 16.16 fixed point.
    constexpr int32_t kOne = 65536;
    struct Row {
        int32_t m[4];
        double xs, ys, ya, xa;
    };
    // Each row gives the matrix elements, the two scales, and the angles ya and xa in degrees. For
    // example, {0, kOne, -kOne, 0} gives scales 1 and both angles 90.
    const Row rows[] = {
        {{kOne, 0, 0, kOne}, 1, 1, 0, 0},
        {{0, kOne, -kOne, 0}, 1, 1, 90, 90},
        {{0, -kOne, kOne, 0}, 1, 1, 270, 270},
        {{2 * kOne, 0, 0, kOne / 2}, 2, 0.5, 0, 0},
        {{-kOne, 0, 0, -kOne}, 1, 1, 180, 180},
        {{0, 0, 0, 0}, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // Starting at -1 makes an output the call never writes fail the check.
        double xs = -1, ys = -1, ya = -1, xa = -1;
        qv_scriptMatrixToScaleRotation(r.m, &xs, &ys, &ya, &xa);
        EXPECT_NEAR(r.xs, xs, 1e-6) << r.m[0] << "," << r.m[1] << "," << r.m[2] << "," << r.m[3];
        EXPECT_NEAR(r.ys, ys, 1e-6);
        EXPECT_NEAR(r.ya, ya, 1e-6);
        EXPECT_NEAR(r.xa, xa, 1e-6);
        int32_t back[4] = {};
        qv_scriptScaleRotationToMatrix(back, xs, ys, ya, xa);
        for (int i = 0; i < 4; ++i) {
            // A tolerance of 2 fixed-point units allows for rounding on the trip through degrees.
            EXPECT_NEAR(r.m[i], back[i], 2) << "element " << i << " back from the decomposition";
        }
    }
    int32_t m[4] = {};
    // A scale of 2 with no rotation gives 2 · 65536 = 131072 in the first element.
    qv_scriptScaleRotationToMatrix(m, 2, 1, 0, 0);
    EXPECT_EQ(131072, m[0]);
    EXPECT_EQ(0, m[1]);
}

TEST_F(ClipObjectTest, NormalizeAngleEndsForHugeValuesAndKeepsOrdinaryResults)
{
    struct Row {
        double in, out;
    };
    // Whole turns of 360 are removed. For example, 1000.5 − 3·360 = −79.5 and 190 gives −170. Both
    // 180 and −180 come back unchanged.
    const Row rows[] = {{540, 180}, {-190, 170}, {180, 180}, {-180, -180}, {190, -170}, {-540, -180},
                        {720, 0},   {45.5, 45.5}, {1000.5, -79.5}, {-900, -180}};
    for (const Row& r : rows) {
        EXPECT_DOUBLE_EQ(r.out, qv_scriptNormalizeAngle(r.in)) << r.in;
    }
    // For 1e300 only the range is checked, not an exact value.
    double huge = qv_scriptNormalizeAngle(1e300);
    EXPECT_TRUE(huge > -180 && huge <= 180) << huge;
    // Infinities give 0, while NaN stays NaN.
    EXPECT_EQ(0, qv_scriptNormalizeAngle(INFINITY));
    EXPECT_EQ(0, qv_scriptNormalizeAngle(-INFINITY));
    EXPECT_TRUE(std::isnan(qv_scriptNormalizeAngle(NAN)));
}

TEST_F(ClipObjectTest, NamesOfTheRootAndOfLevels)
{
    for (const char* n : {"/", "_root", "_level0", "_level", "_flash0"}) {
        // A bare "_level" counts as the root name but "_level1" does not, and case matters
        // ("_ROOT" is rejected).
        EXPECT_EQ(1, qv_scriptIsRootName(eng, n)) << n;
    }
    for (const char* n : {"_ROOT", "root", "_level00x", "", "_level1", "_flash1", "_roots", "/x", "_leve"}) {
        EXPECT_EQ(0, qv_scriptIsRootName(eng, n)) << n;
    }
    int32_t level = -1;
    // Digits must follow "_level" and nothing else: "_level12" gives 12, while "_level" and
    // "_level1a" are rejected.
    EXPECT_EQ(1, qv_scriptIsLevelName("_level12", &level));
    EXPECT_EQ(12, level);
    EXPECT_EQ(0, qv_scriptIsLevelName("_level", &level));
    EXPECT_EQ(0, qv_scriptIsLevelName("_level1a", &level));
}

TEST_F(ClipObjectTest, TypedOwnPropertiesUseNullForUnsetFields)
{
    makeGlobals();
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    // Every setter returns 1, even when it stores null. A null text, the number 0x0FFFFFFF and the
    // flag 255 read back as null, while the flag 1 reads true and 2 reads false.
    ASSERT_EQ(1, qv_scriptSetTextOrNull(eng, o, "font", "Arial"));
    ASSERT_EQ(1, qv_scriptSetTextOrNull(eng, o, "url", nullptr));
    ASSERT_EQ(1, qv_scriptSetNumberOrNull(eng, o, "size", 12));
    ASSERT_EQ(1, qv_scriptSetNumberOrNull(eng, o, "indent", 0x0FFFFFFF));
    ASSERT_EQ(1, qv_scriptSetBoolOrNull(eng, o, "bold", 1));
    ASSERT_EQ(1, qv_scriptSetBoolOrNull(eng, o, "italic", 2));
    ASSERT_EQ(1, qv_scriptSetBoolOrNull(eng, o, "underline", 255));
    EXPECT_EQ("Arial", str(qv_scriptGetOwnProperty(eng, o, "font")));
    EXPECT_EQ(qv_scriptNull(), qv_scriptGetOwnProperty(eng, o, "url"));
    EXPECT_EQ("12", str(qv_scriptGetOwnProperty(eng, o, "size")));
    EXPECT_EQ(qv_scriptNull(), qv_scriptGetOwnProperty(eng, o, "indent"));
    EXPECT_EQ(qv_scriptTrue(), qv_scriptGetOwnProperty(eng, o, "bold"));
    EXPECT_EQ(qv_scriptFalse(), qv_scriptGetOwnProperty(eng, o, "italic"));
    EXPECT_EQ(qv_scriptNull(), qv_scriptGetOwnProperty(eng, o, "underline"));
    qv_scriptReleaseValue(eng, o);
}

TEST_F(ClipObjectTest, StampsTellCurrentAndLiveClips)
{
    makeGlobals();
    FakeClip clip;
    Actor* a = clip.actor;
    // A non-zero placeSeq alone is not enough; the clip counts as current only after it is marked.
    a->placeSeq = 5;
    EXPECT_EQ(0, qv_scriptIsClipCurrent(a));
    qv_scriptMarkClipCurrent(a);
    EXPECT_EQ(1, qv_scriptIsClipCurrent(a));
    // Being live also needs a script object attached to the actor.
    EXPECT_EQ(0, qv_scriptIsClipLive(a)) << "no script object yet";
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_MOVIECLIP);
    qv_scriptObjectRef(eng, o);
    a->scriptObject = o;
    EXPECT_EQ(1, qv_scriptIsClipLive(a));
    // Turning the object into a removed clip makes the actor no longer live.
    o->classId = CLASS_REMOVED_CLIP;
    EXPECT_EQ(0, qv_scriptIsClipLive(a));
    // Setting placeSeq back to 0 clears the current mark.
    a->placeSeq = 0;
    EXPECT_EQ(0, qv_scriptIsClipCurrent(a));
    // A null actor counts as both current and live, and its clip object is the root.
    EXPECT_EQ(1, qv_scriptIsClipCurrent(nullptr));
    EXPECT_EQ(1, qv_scriptIsClipLive(nullptr));
    EXPECT_EQ(eng->root, qv_scriptGetClipObject(eng, nullptr));
    a->scriptObject = nullptr;
    // With no script object, the lookup prints an assertion line to stdout and returns null, so
    // stdout is captured to check both.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, qv_scriptGetClipObject(eng, a));
    EXPECT_EQ("QV_ASSERT(scriptEngine/qv_scriptEngine,27647)\n", testing::internal::GetCapturedStdout());
    // Undoes the ObjectRef taken above, then releases the value that qv_scriptNewObject returned.
    qv_scriptObjectUnref(eng, o);
    qv_scriptReleaseValue(eng, o);
}

}  // namespace
