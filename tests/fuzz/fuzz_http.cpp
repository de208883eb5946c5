// Fuzz target: an HTTP reply read by the player's HTTP client (status line, headers, then a
// chunked, fixed-length or unframed body). A writer-made movie asks for variables and for an XML
// document over HTTP; every connection receives the input as the server's reply. The first byte
// sets how many bytes one receive gives (1 to 63; 0 as many as asked), so that lines and chunk
// sizes arrive split.
#include "as_assembler.h"
#include "fuzz_net.h"
#include "fuzz_play.h"
#include "fuzz_target.h"
#include "swf_writer.h"

namespace {

constexpr uint32_t kFrames = 6;
constexpr uint32_t kChunkSpan = 64;

swftest::Bytes httpMovie()
{
    using namespace swftest;
    Assembler a;
    // loadVariablesNum("http://fuzz.test/vars", 0)
    a.push("http://fuzz.test/vars").push("_level0").getURL2(0, false, true);
    // x = new XML(); x.onLoad = nothing; x.load("http://fuzz.test/doc.xml")
    a.push("x").push(0).push("XML").op(Action::NewObject).op(Action::SetVariable);
    a.push("http://fuzz.test/doc.xml").push(1).push("x").op(Action::GetVariable).push("load");
    a.op(Action::CallMethod).op(Action::Pop);
    Assembler later;
    // Frame 5: what arrived is read.
    later.push("x").op(Action::GetVariable).op(Action::ToString).op(Action::Trace);
    later.push("x").op(Action::GetVariable).push("status").op(Action::GetMember).op(Action::Trace);
    later.push("a").op(Action::GetVariable).op(Action::Trace);
    Movie m;
    m.version = 8;
    m.add(doAction(a.finish())).add(showFrame()).add(showFrame()).add(showFrame()).add(showFrame());
    m.add(doAction(later.finish())).add(showFrame()).add(showFrame());
    return buildMovie(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const swftest::Bytes movie = httpMovie();
    if (size == 0) {
        return 0;
    }
    fuzznet_setReply(data + 1, size - 1, data[0] % kChunkSpan);
    fuzz_playMovie(movie.data(), movie.size(), kFrames);
    return 0;
}
