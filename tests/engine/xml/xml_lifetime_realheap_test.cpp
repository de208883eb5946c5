// XML documents on the engine's real heap: a movie that parses a document and drops it (and
// copies and new elements made from it) ten thousand times runs within a fixed heap, because
// each dropped document is freed as it is dropped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "qv_knl_object.h"
#include "qvwi_engine.h"
#include "swf_events.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace {

using swftest::Action;
using swftest::Assembler;

constexpr uint32_t kHeapSize = 4u << 20;
constexpr int32_t kRounds = 10000;
constexpr const char* kDoc =
    "<list><item id='1'>one</item><item id='2'>two</item><item id='3'>three</item><note>n</note></list>";

// Pushes the value of a variable followed by members ("x", "firstChild", ...).
void get(Assembler& a, const std::vector<std::string>& path) {
    a.push(path[0]).op(Action::GetVariable);
    for (size_t i = 1; i < path.size(); ++i) a.push(path[i]).op(Action::GetMember);
}

void newXml(Assembler& a) { a.push(kDoc).push(1).push("XML").op(Action::NewObject); }

// One round: a dropped new XML(text), one held in x (replacing the last), a dropped deep copy
// of its root element and a dropped new element.
void round(Assembler& a) {
    newXml(a);
    a.op(Action::Pop);
    a.push("x");
    newXml(a);
    a.op(Action::SetVariable);
    a.push(true).push(1);
    get(a, {"x", "firstChild"});
    a.push("cloneNode").op(Action::CallMethod).op(Action::Pop);
    a.push("e").push(1);
    get(a, {"x"});
    a.push("createElement").op(Action::CallMethod).op(Action::Pop);
}

swftest::Movie loopMovie(int32_t rounds) {
    Assembler a;
    Assembler::Label top = a.newLabel();
    a.push("i").push(0).op(Action::SetVariable);
    a.bind(top);
    round(a);
    a.push("i").push("i").op(Action::GetVariable).op(Action::Increment).op(Action::SetVariable);
    a.push("i").op(Action::GetVariable).push(rounds).op(Action::Less2).ifTrue(top);
    get(a, {"x", "firstChild", "lastChild", "firstChild", "nodeValue"});
    a.op(Action::Trace);
    get(a, {"i"});
    a.op(Action::Trace);
    swftest::Movie m;
    m.version = 8;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    return m;
}

TEST(XmlLifetimeRealHeap, ParsingAndDroppingTenThousandDocumentsStaysWithinTheHeap) {
    TestHost* host = testhost_create();
    void* heap = std::malloc(kHeapSize);
    swftest::Bytes movie = swftest::buildMovie(loopMovie(kRounds));
    EngineHandle* handle =
        qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
    ASSERT_NE(nullptr, handle);
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    // The heap is what it is: the host gives no further memory.
    host->failMallocAfter = static_cast<int32_t>(host->mallocCalls);
    KnlAllocTest& alloc = handle->context->allocTest;
    const uint64_t before = alloc.liveBytes;
    qvwi_start(handle, 0, 0, 0, 0);
    qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"n", "10000"}), testhost_player(host).traces);
    // One document and the objects of the last round stay; ten thousand would need megabytes.
    EXPECT_LT(alloc.peakBytes - before, 256u * 1024u) << "peak " << alloc.peakBytes << " from " << before;
    qvwi_destroy(handle);
    std::free(heap);
    testhost_playerForget(host);
    testhost_destroy(host);
}

}  // namespace
