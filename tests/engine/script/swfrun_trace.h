// Plays a movie with the headless runner (swfrun) and returns its trace lines: the shared
// driver of the script end-to-end tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_play.h"

namespace scripttest {

inline std::vector<std::string> swfrunTrace(const swftest::Movie& movie, int frames = 1, const std::string& tag = "")
{
    return swftest::swfrunPlay(movie, frames, tag).lines;
}

// Plays one frame whose action block the callback writes, in a movie of that version.
inline std::vector<std::string> traceProgram(uint8_t version, const std::function<void(swftest::Assembler&)>& program)
{
    swftest::Assembler a;
    program(a);
    swftest::Movie m;
    m.version = version;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    return swfrunTrace(m);
}

// A row of a table of programs: played in every version listed, it traces these lines.
struct ProgramCase {
    const char* name;
    std::vector<uint8_t> versions;
    std::function<void(swftest::Assembler&)> program;
    std::vector<std::string> expected;
};

inline void expectProgramTable(const std::vector<ProgramCase>& cases)
{
    for (const ProgramCase& c : cases) {
        for (uint8_t v : c.versions) {
            EXPECT_EQ(traceProgram(v, c.program), c.expected) << c.name << " in SWF " << int(v);
        }
    }
}

}  // namespace scripttest
