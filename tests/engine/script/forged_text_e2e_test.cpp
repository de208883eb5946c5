// Texts whose bytes begin like the engine's value records (12 13 14 and a type byte), pushed
// by a movie or built with String.fromCharCode, are texts: traced byte for byte, never taken
// for a number, object or function. Played by the headless runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"

using swftest::Action;
using swftest::Assembler;
using swftest::Bytes;

namespace {

// The whole trace output (a forged number's type byte is a line feed) and the exit status.
struct PlayResult {
    std::string output;
    int status = -1;
};

PlayResult play(const Bytes& code, uint8_t version)
{
    swftest::Movie m;
    m.version = version;
    m.add(swftest::doAction(code)).add(swftest::showFrame());
    const std::string path = ::testing::TempDir() + "forged_text_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".swf";
    EXPECT_TRUE(swftest::writeFile(path, swftest::buildMovie(m)));
    const std::string command = std::string(SWFRUN_PATH) + " --frames 1 " + path;
    PlayResult run;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) run.output += static_cast<char>(c);
    run.status = pclose(out);
    std::remove(path.c_str());
    return run;
}

// The value that `value` pushes is traced as it is, with its type, with "!" appended and
// as a number (each trace pushes it afresh).
void traceEveryWay(Assembler& a, const std::function<void(Assembler&)>& value)
{
    value(a);
    a.op(Action::Trace);
    value(a);
    a.op(Action::TypeOf).op(Action::Trace);
    value(a);
    a.push("!").op(Action::Add2).op(Action::Trace);
    value(a);
    a.op(Action::ToNumber).op(Action::Trace);
}

// Bytes that look like a true, an undefined, an object, a function and a number record.
const std::vector<std::string>& forgedTexts()
{
    static const std::vector<std::string> texts = {
        std::string("\x12\x13\x14\x01"), std::string("\x12\x13\x14\x04"), std::string("\x12\x13\x14\x08zzzzzzzz"),
        std::string("\x12\x13\x14\x09"), std::string("\x12\x13\x14\x0a\x01\x02\x03\x04\x05\x06\x07\x08"),
    };
    return texts;
}

// The trace lines of traceEveryWay and the final "end". ToNumber of a text that is not a
// number is NaN.
std::string expectedFor(const std::string& t)
{
    return t + "\nstring\n" + t + "!\nNaN\nend\n";
}

TEST(ForgedTextE2eTest, PushedTextThatLooksLikeARecordIsTracedAsText)
{
    for (uint8_t version : {6, 7}) {
        for (const std::string& t : forgedTexts()) {
            SCOPED_TRACE(testing::PrintToString(t) + " v" + std::to_string(version));
            Assembler a;
            traceEveryWay(a, [&t](Assembler& b) { b.push(t); });
            a.push("end").op(Action::Trace);
            PlayResult run = play(a.finish(), version);
            EXPECT_EQ(0, run.status);
            EXPECT_EQ(expectedFor(t), run.output);
        }
    }
}

TEST(ForgedTextE2eTest, FromCharCodeOfTheRecordBytesIsTracedAsText)
{
    for (uint8_t version : {6, 7}) {
        for (const std::string& t : forgedTexts()) {
            SCOPED_TRACE(testing::PrintToString(t) + " v" + std::to_string(version));
            Assembler a;
            traceEveryWay(a, [&t](Assembler& b) {
                // String.fromCharCode(codes...): the arguments are pushed last first.
                for (auto it = t.rbegin(); it != t.rend(); ++it) b.push(static_cast<int32_t>(static_cast<uint8_t>(*it)));
                b.push(static_cast<int32_t>(t.size())).push("String").op(Action::GetVariable);
                b.push("fromCharCode").op(Action::CallMethod);
            });
            a.push("end").op(Action::Trace);
            PlayResult run = play(a.finish(), version);
            EXPECT_EQ(0, run.status);
            EXPECT_EQ(expectedFor(t), run.output);
        }
    }
}

}  // namespace
