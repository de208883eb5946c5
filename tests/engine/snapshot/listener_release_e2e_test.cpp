// A text field's listeners are released with the field: once the field is gone, a listener
// object that nothing else holds is freed.
#include <string>
#include <vector>

#include "snapshot_fixture.h"

namespace snapshot {
namespace {

using namespace mcscript;
using namespace swftest;

constexpr uint16_t kFieldId = 1;
constexpr uint16_t kFieldDepth = 1;
// The own property that marks the listener objects among the engine's objects.
constexpr const char* kMark = "listenerMark";

// Two listeners (one added twice) on `field`; the script keeps no reference to them.
void addListeners(Assembler& a, const std::string& field)
{
    for (const char* name : {"l1", "l2"}) {
        newObject(a, name);
        get(a, name).push(kMark).push(1).op(Action::SetMember);
        call(a, field, "addListener", {var(name)}).op(Action::Pop);
    }
    call(a, field, "addListener", {var("l2")}).op(Action::Pop);
    for (const char* name : {"l1", "l2"}) {
        a.push(name).push(0).op(Action::SetVariable);
    }
}

using ListenerRelease = PlayerTest;

TEST_F(ListenerRelease, ListenersGoWithTheirField)
{
    struct Case {
        const char* name;
        bool scriptField;  // made by createTextField and removed by removeTextField
    };
    for (const Case& c : {Case{"placed field, RemoveObject", false}, Case{"script field, removeTextField", true}}) {
        SCOPED_TRACE(c.name);
        Movie m;
        m.version = 8;
        Assembler first;
        if (c.scriptField) {
            call(first, "_root", "createTextField",
                 {mcscript::text("field"), number(5), number(0), number(0), number(100), number(20)})
                .op(Action::Pop);
        } else {
            EditText t;
            t.id = kFieldId;
            t.bounds = pixelRect(0, 0, 100, 20);
            t.initialText = "hello";
            m.add(defineEditText(t));
            Place p = Place::character(kFieldId, kFieldDepth);
            p.name = "field";
            m.add(placeObject2(p, 8));
        }
        addListeners(first, "field");
        m.add(doAction(first.finish())).add(showFrame());
        Assembler second;
        if (c.scriptField) {
            call(second, "field", "removeTextField").op(Action::Pop);
        } else {
            m.add(removeObject2(kFieldDepth));
        }
        second.op(Action::Stop);
        m.add(doAction(second.finish())).add(showFrame());
        start(m, 0);
        EXPECT_EQ(2, liveObjectsWith(kMark));
        tick();
        tick();
        EXPECT_EQ(0, liveObjectsWith(kMark));
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace snapshot
