// Fuzz target: a shared-object file (.sol) read by SharedObject.getLocal. The input is written
// next to a writer-made movie, which loads it, walks every member of its data (a for-in over the
// object, each value read and turned to text) and flushes it back.
#include <string>

#include "as_assembler.h"
#include "fuzz_play.h"
#include "fuzz_target.h"
#include "swf_writer.h"

namespace {

constexpr uint32_t kFrames = 2;

swftest::Bytes solMovie()
{
    using namespace swftest;
    Assembler a;
    // so = SharedObject.getLocal("f"); for (k in so.data) trace(k + "=" + so.data[k]);
    a.push("so").push("f").push(1).push("SharedObject").op(Action::GetVariable).push("getLocal");
    a.op(Action::CallMethod).op(Action::SetVariable);
    a.push("so").op(Action::GetVariable).push("data").op(Action::GetMember).op(Action::Enumerate2);
    Assembler::Label loop = a.newLabel();
    Assembler::Label done = a.newLabel();
    a.bind(loop);
    a.storeRegister(0).pushNull().op(Action::Equals2).ifTrue(done);
    a.pushRegister(0).push("=").op(Action::StringAdd);
    a.push("so").op(Action::GetVariable).push("data").op(Action::GetMember).pushRegister(0).op(Action::GetMember);
    a.op(Action::ToString).op(Action::StringAdd).op(Action::Trace);
    a.jump(loop);
    a.bind(done);
    a.push(0).push("so").op(Action::GetVariable).push("flush").op(Action::CallMethod).op(Action::Pop);
    Movie m;
    m.version = 8;
    m.add(doAction(a.finish())).add(showFrame());
    return buildMovie(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const swftest::Bytes movie = solMovie();
    static const std::string folder = fuzz_scratchFolder();
    static const std::string sol = folder + "/f.sol";
    static const std::string base = "file://" + folder + "/movie.swf";
    if (!fuzz_writeFile(sol.c_str(), data, size)) {
        return 0;
    }
    fuzz_playMovie(movie.data(), movie.size(), kFrames, base.c_str());
    return 0;
}
