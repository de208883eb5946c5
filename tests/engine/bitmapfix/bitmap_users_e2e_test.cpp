// Bitmaps and drawings across clip removal, played by a whole engine over the test host: a
// bitmap fill rebuilt frame after frame holds one count on its BitmapData, a removed clip takes
// its drawing off the screen, and a BitmapData that only a removed clip showed is freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../script/movieclip_script.h"
#include "../vgi/vgi_fixture.h"
#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qv_scriptEngine.h"
#include "qv_scriptPool.h"
#include "qv_vgInterfaceDraw.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"

using namespace mcscript;

namespace {

constexpr uint16_t kWhite565 = 0xFFFF;
constexpr uint16_t kGreen565 = 0x07E0;
constexpr uint16_t kBlue565 = 0x001F;
constexpr int32_t kClipDepth = 1;

// Pushes new flash.display.BitmapData(w, h, false, colour).
Body bitmap(int32_t w, int32_t h, int32_t colour)
{
    return [=](Assembler& a) {
        a.push(colour);
        a.push(false);
        a.push(h).push(w).push(4);
        a.push("flash").op(Action::GetVariable).push("display").op(Action::GetMember);
        a.push("BitmapData").op(Action::NewMethod);
    };
}

void run(Assembler& a, const std::string& object, const std::string& method, const std::vector<Body>& args)
{
    call(a, object, method, args).op(Action::Pop);
}

// A filled square from (x, y) with side 20, the fill begun by the caller.
void square(Assembler& a, const std::string& clip, int32_t x, int32_t y)
{
    run(a, clip, "moveTo", {number(x), number(y)});
    run(a, clip, "lineTo", {number(x + 20), number(y)});
    run(a, clip, "lineTo", {number(x + 20), number(y + 20)});
    run(a, clip, "lineTo", {number(x), number(y + 20)});
    run(a, clip, "endFill", {});
}

void collectBitmap(void* record, void* arg)
{
    auto* o = static_cast<ScriptObject*>(record);
    if (o->classId == CLASS_BITMAPDATA) {
        static_cast<std::vector<ScriptObject*>*>(arg)->push_back(o);
    }
}

}  // namespace

class BitmapUsersTest : public VgiPlayerTest {
protected:
    uint16_t pixel(int x, int y) { return testhost_player(host).pixels.at(static_cast<size_t>(y) * 320 + x); }
    ScriptEngineContext* script() const { return handle->player->script; }
    // The live BitmapData objects of the script runtime.
    std::vector<ScriptObject*> bitmaps()
    {
        std::vector<ScriptObject*> out;
        qv_scriptPoolForEach(script()->objectPool, collectBitmap, &out);
        return out;
    }
    // The one live BitmapData (the movies make one each).
    ScriptObject* theBitmap()
    {
        const std::vector<ScriptObject*> all = bitmaps();
        return all.size() == 1 ? all[0] : nullptr;
    }
    static int users(const ScriptObject* o)
    {
        int n = 0;
        for (const BitmapUser* u = static_cast<const BitmapBuffer*>(o->native)->dependents; u != nullptr; u = u->next) {
            ++n;
        }
        return n;
    }
    Actor* drawingShapeIn(Actor* clip)
    {
        for (Actor* a = clip != nullptr ? clip->firstChild : pool()->rootFirst; a != nullptr; a = a->next) {
            if (a->depth == -QVA_SCRIPT_DEPTH_BASE) {
                return a;
            }
        }
        return nullptr;
    }
    // Draws everything again from scratch; the screen must not change.
    void expectFullRedrawChangesNothing()
    {
        const std::vector<uint16_t> before = testhost_player(host).pixels;
        pool()->fullRedraw = 1;
        qva_actorsPoolMarkChanged(pool(), nullptr);
        tick();
        const std::vector<uint16_t> after = testhost_player(host).pixels;
        ASSERT_EQ(before.size(), after.size());
        size_t differ = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            differ += before[i] != after[i] ? 1 : 0;
        }
        EXPECT_EQ(0u, differ) << "pixels that a full redraw changes";
    }
};

// A bitmap-filled drawing rebuilt every frame, in the three ways a script rebuilds one, keeps
// one count and one user entry for its shape: the counts neither grow nor fall away while the
// bitmap shows, and changes of the bitmap reach the shape through its entry.
TEST_F(BitmapUsersTest, RebuiltBitmapFillKeepsOneCount)
{
    struct Case {
        const char* name;
        Body everyFrame;
    };
    const Case cases[] = {
        {"clear and fill again",
         [](Assembler& a) {
             run(a, "d", "clear", {});
             run(a, "d", "beginBitmapFill", {var("bmp")});
             square(a, "d", 10, 10);
         }},
        {"fill again without clear",
         [](Assembler& a) {
             run(a, "d", "beginBitmapFill", {var("bmp")});
             square(a, "d", 10, 10);
         }},
        {"more lines after one fill",
         [](Assembler& a) {
             run(a, "d", "lineStyle", {number(1), number(0)});
             run(a, "d", "moveTo", {number(100), number(100)});
             run(a, "d", "lineTo", {number(110), number(100)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swftest::Movie m;
        m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
        m.add(vgitest::actions([&](Assembler& a) {
            a.push("bmp");
            bitmap(4, 4, 0x00FF00)(a);
            a.op(Action::SetVariable);
            run(a, "_root", "createEmptyMovieClip", {text("d"), number(kClipDepth)});
            run(a, "d", "beginBitmapFill", {var("bmp")});
            square(a, "d", 10, 10);
            setHandler(a, "_root", "onEnterFrame", c.everyFrame);
            a.op(Action::Stop);
        }));
        m.add(swftest::showFrame());
        start(m);
        tick();
        ScriptObject* bmp = theBitmap();
        ASSERT_NE(nullptr, bmp);
        EXPECT_EQ(2, bmp->refCount) << "the variable and the shape";
        EXPECT_EQ(1, users(bmp));
        tick(40);
        ASSERT_EQ(bmp, theBitmap());
        EXPECT_EQ(2, bmp->refCount);
        EXPECT_EQ(1, users(bmp));
        Actor* d = rootAt(kClipDepth + QVA_SCRIPT_DEPTH_BASE);
        ASSERT_NE(nullptr, d);
        Actor* shape = drawingShapeIn(d);
        ASSERT_NE(nullptr, shape);
        EXPECT_EQ(bmp, shape->bitmapObject);
        const BitmapUser* entry = static_cast<BitmapBuffer*>(bmp->native)->dependents;
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(shape, entry->actor);
        EXPECT_EQ(kGreen565, pixel(20, 20));

        // A change of the pixels marks the shape through its entry.
        shape->flags &= ~static_cast<uint32_t>(QVA_ACTOR_MATRIX);
        qv_bitmapMarkDirty(script(), static_cast<BitmapBuffer*>(bmp->native));
        EXPECT_NE(0u, shape->flags & QVA_ACTOR_MATRIX);

        qvwi_destroy(handle);
        handle = nullptr;
        testhost_playerForget(host);
    }
}

// The script lets go of a bitmap right after filling with it: the drawing, rebuilt frame after
// frame as lines are added, keeps the bitmap alive (its pixels still drawn), and clear() frees it.
TEST_F(BitmapUsersTest, DrawingAloneKeepsItsBitmapUntilCleared)
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    m.add(vgitest::actions([](Assembler& a) {
        a.push("bmp");
        bitmap(4, 4, 0x0000FF)(a);
        a.op(Action::SetVariable);
        run(a, "_root", "createEmptyMovieClip", {text("d"), number(kClipDepth)});
        run(a, "d", "beginBitmapFill", {var("bmp")});
        square(a, "d", 10, 10);
        a.push("bmp").pushUndefined().op(Action::SetVariable);
        setHandler(a, "_root", "onEnterFrame", [](Assembler& b) {
            run(b, "d", "lineStyle", {number(1), number(0)});
            run(b, "d", "moveTo", {number(100), number(100)});
            run(b, "d", "lineTo", {number(110), number(100)});
        });
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);
    tick(10);
    ScriptObject* bmp = theBitmap();
    ASSERT_NE(nullptr, bmp);
    EXPECT_EQ(1, bmp->refCount) << "the shape's";
    EXPECT_EQ(kBlue565, pixel(20, 20));
    expectFullRedrawChangesNothing();

    Actor* d = rootAt(kClipDepth + QVA_SCRIPT_DEPTH_BASE);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(1, qv_vgiClear(vgi(), d));
    EXPECT_TRUE(bitmaps().empty());
    tick();
    EXPECT_EQ(kWhite565, pixel(20, 20));
}

// A clip that shows something without a character of its own (a drawing, a bitmap-filled
// drawing, an attached bitmap) is removed by script or by its timeline: its area is drawn
// again, and the screen equals a full redraw.
TEST_F(BitmapUsersTest, RemovedClipTakesItsPictureAlong)
{
    struct Case {
        const char* name;
        bool timeline;  // placed by the timeline and removed by RemoveObject2
        Body draw;      // draws into "d"
    };
    const Case cases[] = {
        {"solid drawing, removeMovieClip", false,
         [](Assembler& a) {
             run(a, "d", "beginFill", {number(0x00FF00)});
             square(a, "d", 10, 10);
         }},
        {"solid drawing, timeline removal", true,
         [](Assembler& a) {
             run(a, "d", "beginFill", {number(0x00FF00)});
             square(a, "d", 10, 10);
         }},
        {"bitmap fill, removeMovieClip", false,
         [](Assembler& a) {
             run(a, "d", "beginBitmapFill", {bitmap(4, 4, 0x00FF00)});
             square(a, "d", 10, 10);
         }},
        {"attached bitmap, timeline removal", true,
         [](Assembler& a) {
             run(a, "d", "attachBitmap", {bitmap(20, 20, 0x00FF00), number(1)});
             get(a, "d").push("_x").push(10).op(Action::SetMember);
             get(a, "d").push("_y").push(10).op(Action::SetMember);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swftest::Movie m;
        m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
        if (c.timeline) {
            m.add(swftest::defineSprite(2, {swftest::showFrame()}));
            m.add(vgitest::place(2, kClipDepth, "d"));
        }
        m.add(vgitest::actions([&](Assembler& a) {
            if (!c.timeline) {
                run(a, "_root", "createEmptyMovieClip", {text("d"), number(kClipDepth)});
            }
            c.draw(a);
        }));
        m.add(swftest::showFrame());
        if (c.timeline) {
            m.add(swftest::removeObject2(kClipDepth));
        } else {
            m.add(vgitest::actions([](Assembler& a) { run(a, "d", "removeMovieClip", {}); }));
        }
        m.add(vgitest::actions([](Assembler& a) { a.op(Action::Stop); }));
        m.add(swftest::showFrame());
        start(m);
        EXPECT_EQ(kGreen565, pixel(20, 20));
        tick();
        EXPECT_EQ(kWhite565, pixel(20, 20));
        expectFullRedrawChangesNothing();
        qvwi_destroy(handle);
        handle = nullptr;
        testhost_playerForget(host);
    }
}

// A BitmapData that nothing but a removed clip showed (an attached instance, a bitmap fill) is
// freed with the clip.
TEST_F(BitmapUsersTest, BitmapOnlyShownByARemovedClipIsFreed)
{
    struct Case {
        const char* name;
        Body show;  // shows a new bitmap in "d", keeping no variable
    };
    const Case cases[] = {
        {"attachBitmap", [](Assembler& a) { run(a, "d", "attachBitmap", {bitmap(8, 8, 0x00FF00), number(1)}); }},
        {"beginBitmapFill",
         [](Assembler& a) {
             run(a, "d", "beginBitmapFill", {bitmap(8, 8, 0x00FF00)});
             square(a, "d", 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swftest::Movie m;
        m.add(vgitest::actions([&](Assembler& a) {
            run(a, "_root", "createEmptyMovieClip", {text("d"), number(kClipDepth)});
            c.show(a);
        }));
        m.add(swftest::showFrame());
        m.add(vgitest::actions([](Assembler& a) {
            run(a, "d", "removeMovieClip", {});
            a.op(Action::Stop);
        }));
        m.add(swftest::showFrame());
        start(m);
        ScriptObject* bmp = theBitmap();
        ASSERT_NE(nullptr, bmp);
        EXPECT_EQ(1, bmp->refCount) << "held by what shows it only";
        tick();
        EXPECT_TRUE(bitmaps().empty());
        qvwi_destroy(handle);
        handle = nullptr;
        testhost_playerForget(host);
    }
}

// A fill that never got its shape (the drawing cleared, or its clip removed, in the frame of the
// fill) gives its count back: the bitmap, kept by nothing else, is freed at once.
TEST_F(BitmapUsersTest, FillWithoutShapeGivesItsCountBack)
{
    const char* const ends[] = {"clear", "removeMovieClip"};
    for (const char* end : ends) {
        SCOPED_TRACE(end);
        swftest::Movie m;
        m.add(vgitest::actions([&](Assembler& a) {
            run(a, "_root", "createEmptyMovieClip", {text("d"), number(kClipDepth)});
            run(a, "d", "beginBitmapFill", {bitmap(8, 8, 0x00FF00)});
            square(a, "d", 0, 0);
            run(a, "d", end, {});
            a.op(Action::Stop);
        }));
        m.add(swftest::showFrame());
        start(m);
        EXPECT_TRUE(bitmaps().empty());
        qvwi_destroy(handle);
        handle = nullptr;
        testhost_playerForget(host);
    }
}

// A bitmap instance made without a script object behind it is still taken off the screen when
// it is removed: it has no character id, and no user list redraws it.
TEST_F(BitmapUsersTest, RemovedInstanceWithoutObjectIsRedrawn)
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    m.add(swftest::showFrame());
    start(m);
    ScriptEngineContext* eng = qva_actorsPoolScript(pool());
    BitmapBuffer* b = qv_bitmapCreateFilled(eng, 8, 8, 0, 0x00FF00);
    ASSERT_NE(nullptr, b);
    Actor* instance = qv_vgiAttachBitmap(vgi(), nullptr, b, 3);
    ASSERT_NE(nullptr, instance);
    tick();
    EXPECT_EQ(kGreen565, pixel(4, 4));
    qva_actorsPoolRemoveActor(pool(), instance);
    tick();
    EXPECT_EQ(kWhite565, pixel(4, 4));
    qv_knlFree(eng->allocCtx, b);
}

// Any allocation of a flush that hands a bitmap fill to its shape may fail: a drawing shape
// left on screen always holds the bitmap, and no count or user entry is left behind.
TEST_F(BitmapUsersTest, FlushAllocationFailuresKeepTheCountsRight)
{
    swftest::Movie m;
    m.add(vgitest::actions([](Assembler& a) {
        a.push("bmp");
        bitmap(4, 4, 0x00FF00)(a);
        a.op(Action::SetVariable);
        run(a, "_root", "createEmptyMovieClip", {text("d"), number(kClipDepth)});
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);
    ScriptObject* bmp = theBitmap();
    ASSERT_NE(nullptr, bmp);
    auto* buffer = static_cast<BitmapBuffer*>(bmp->native);
    Actor* d = rootAt(kClipDepth + QVA_SCRIPT_DEPTH_BASE);
    ASSERT_NE(nullptr, d);
    Matrix16 identity;
    basic_types_matrixIdentity(&identity);
    KnlAllocTest& test = handle->context->allocTest;
    bool failed = false, flushed = false;
    for (uint32_t nth = 1; nth < 100 && !flushed; ++nth) {
        // What the beginBitmapFill native leaves for the flush: the fill recorded, an empty
        // user entry, a count held by the drawing record.
        ASSERT_EQ(1, qv_vgiClear(vgi(), d));
        ASSERT_EQ(1, qv_vgiBeginBitmapFill(vgi(), d, &buffer->record, &identity, 1));
        ASSERT_EQ(1, qv_vgiMoveTo(vgi(), d, 0, 0));
        ASSERT_EQ(1, qv_vgiLineTo(vgi(), d, 10, 0));
        ASSERT_EQ(1, qv_vgiLineTo(vgi(), d, 10, 10));
        ASSERT_EQ(1, qv_vgiEndFill(vgi(), d));
        ASSERT_EQ(1, qv_bitmapAddUser(script(), buffer, nullptr));
        qv_scriptObjectRef(script(), bmp);
        DrawingApiRecord* record = qva_actorsPoolGetDrawing(pool(), d, nullptr, 0);
        ASSERT_NE(nullptr, record);
        record->pendingBitmap = bmp;

        test.count = 0;
        test.failures = 0;
        test.failNth = nth;
        const int32_t r = qv_vgiFlushDrawings(vgi());
        test.failNth = 0;
        failed = failed || r == 0;
        flushed = r == 1 && test.failures == 0;
        Actor* shape = drawingShapeIn(d);
        const bool held = shape != nullptr && shape->bitmapObject == bmp;
        EXPECT_TRUE(shape == nullptr || held) << nth;
        EXPECT_EQ(held ? 2 : 1, bmp->refCount) << nth;
        EXPECT_EQ(held ? 1 : 0, users(bmp)) << nth;
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(flushed);
    EXPECT_EQ(1, qv_vgiClear(vgi(), d));
    EXPECT_EQ(1, bmp->refCount);
    EXPECT_EQ(0, users(bmp));
}

// dispose() takes a bitmap-filled drawing off the screen; the drawing's record stays, so a later
// flush builds its shape again from the same fill. The bitmap, let go by the script meanwhile,
// must still be there for it.
TEST_F(BitmapUsersTest, DisposedFillRebuiltLaterStillHasItsBitmap)
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    m.add(vgitest::actions([](Assembler& a) {
        a.push("bmp");
        bitmap(4, 4, 0x00FF00)(a);
        a.op(Action::SetVariable);
        run(a, "_root", "createEmptyMovieClip", {text("d"), number(kClipDepth)});
        run(a, "d", "beginBitmapFill", {var("bmp")});
        square(a, "d", 10, 10);
    }));
    m.add(swftest::showFrame());
    m.add(vgitest::actions([](Assembler& a) {
        run(a, "bmp", "dispose", {});
        a.push("bmp").pushUndefined().op(Action::SetVariable);
        run(a, "_root", "createEmptyMovieClip", {text("e"), number(kClipDepth + 1)});
        run(a, "e", "beginFill", {number(0xFF)});
        square(a, "e", 100, 100);
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);
    EXPECT_EQ(kGreen565, pixel(20, 20));
    tick();
    EXPECT_EQ(kBlue565, pixel(110, 110));
    ScriptObject* bmp = theBitmap();
    ASSERT_NE(nullptr, bmp) << "the rebuilt drawing keeps it";
    Actor* shape = drawingShapeIn(rootAt(kClipDepth + QVA_SCRIPT_DEPTH_BASE));
    ASSERT_NE(nullptr, shape);
    EXPECT_EQ(bmp, shape->bitmapObject);
    EXPECT_EQ(kGreen565, pixel(20, 20));
    expectFullRedrawChangesNothing();
}

// A drawing that fills with more than one BitmapData draws all of them, so its shape holds one
// count and one user entry on each, whether the fills came in one flush or across flushes, and
// a duplicate's copy of the drawing holds its own. Once nothing draws them, every count is back:
// a bitmap the script let go of is freed, the others are left with the script's count alone.
TEST_F(BitmapUsersTest, EveryBitmapADrawingShowsIsHeldByItsShapes)
{
    struct Case {
        const char* name;
        Body frame1;
        Body frame2;
    };
    const Body makeBoth = [](Assembler& a) {
        a.push("green");
        bitmap(4, 4, 0x00FF00)(a);
        a.op(Action::SetVariable);
        a.push("blue");
        bitmap(4, 4, 0x0000FF)(a);
        a.op(Action::SetVariable);
        run(a, "_root", "createEmptyMovieClip", {text("d"), number(kClipDepth)});
        run(a, "d", "beginBitmapFill", {var("green")});
        square(a, "d", 10, 10);
    };
    const Case cases[] = {
        {"second fill in the next frame",
         makeBoth,
         [](Assembler& a) {
             run(a, "d", "beginBitmapFill", {var("blue")});
             square(a, "d", 40, 10);
         }},
        {"second fill before the flush",
         [makeBoth](Assembler& a) {
             makeBoth(a);
             run(a, "d", "beginBitmapFill", {var("blue")});
             square(a, "d", 40, 10);
         },
         [](Assembler&) {}},
        {"duplicate of both fills, the source cleared",
         [makeBoth](Assembler& a) {
             makeBoth(a);
             run(a, "d", "beginBitmapFill", {var("blue")});
             square(a, "d", 40, 10);
         },
         [](Assembler& a) {
             run(a, "d", "duplicateMovieClip", {text("e"), number(kClipDepth + 1)});
             run(a, "d", "clear", {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swftest::Movie m;
        m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
        m.add(vgitest::actions([&](Assembler& a) { c.frame1(a); }));
        m.add(swftest::showFrame());
        m.add(vgitest::actions([&](Assembler& a) {
            c.frame2(a);
            a.push("green").pushUndefined().op(Action::SetVariable);
            a.op(Action::Stop);
        }));
        m.add(swftest::showFrame());
        start(m);
        tick();
        ASSERT_EQ(2u, bitmaps().size()) << "the let-go bitmap is still drawn";
        EXPECT_EQ(kGreen565, pixel(20, 20));
        EXPECT_EQ(kBlue565, pixel(50, 20));
        expectFullRedrawChangesNothing();
        // The shape's count on each; the script's too on the bitmap it still names.
        std::vector<int> counts;
        for (ScriptObject* o : bitmaps()) {
            counts.push_back(o->refCount);
            EXPECT_EQ(1, users(o));
        }
        std::sort(counts.begin(), counts.end());
        EXPECT_EQ((std::vector<int>{1, 2}), counts);
        // Nothing draws them any more.
        for (int32_t depth : {kClipDepth, kClipDepth + 1}) {
            if (Actor* clip = rootAt(depth + QVA_SCRIPT_DEPTH_BASE)) {
                ASSERT_EQ(1, qv_vgiClear(vgi(), clip));
            }
        }
        tick();
        ASSERT_EQ(1u, bitmaps().size()) << "the let-go bitmap is freed";
        EXPECT_EQ(1, bitmaps()[0]->refCount);
        EXPECT_EQ(0, users(bitmaps()[0]));

        qvwi_destroy(handle);
        handle = nullptr;
        testhost_playerForget(host);
    }
}
