// The bytecode assembler: operand encodings, label-resolved branch offsets and block sizes.
#include "as_assembler.h"

#include <stdexcept>

#include <gtest/gtest.h>

using namespace swftest;

namespace {

// Start offsets of the action records of a block, checked to tile it exactly.
std::vector<size_t> actionStarts(const Bytes& code) {
    std::vector<size_t> starts;
    size_t pos = 0;
    while (pos < code.size()) {
        starts.push_back(pos);
        uint8_t c = code[pos++];
        // Codes of 0x80 and above carry a two-byte little-endian length after the code byte, and
        // their operands follow; codes below 0x80 are the code byte alone. For example, {0x81, 2,
        // 0, 5, 0} is one record starting at 0, and the next one would start at 5.
        if (c >= 0x80) {
            EXPECT_LE(pos + 2, code.size());
            size_t len = code[pos] | code[pos + 1] << 8;
            pos += 2 + len;
        }
    }
    // If the last record's length reaches past the block, pos ends beyond the size and this check
    // fails. A record that stops short would instead be read as further records.
    EXPECT_EQ(pos, code.size()) << "action records overrun the block";
    return starts;
}

// Branch offsets and block sizes are stored as little-endian signed 16-bit values, so bytes F0 FF
// read back as -16.
int16_t s16At(const Bytes& b, size_t pos) {
    return static_cast<int16_t>(b[pos] | b[pos + 1] << 8);
}

} // namespace

TEST(Assembler, PushEncodesEveryValueType) {
    struct Case {
        PushValue v;
        Bytes payload;
    } cases[] = {
        {PushValue::string("hi"), {0, 'h', 'i', 0}},
        {PushValue::floatValue(1.0f), {1, 0x00, 0x00, 0x80, 0x3F}},
        {PushValue::null(), {2}},
        {PushValue::undefined(), {3}},
        {PushValue::reg(3), {4, 3}},
        {PushValue::boolean(true), {5, 1}},
        {PushValue::doubleValue(1.0), {6, 0x00, 0x00, 0xF0, 0x3F, 0, 0, 0, 0}}, // high half first
        {PushValue::doubleValue(-2.5), {6, 0x00, 0x00, 0x04, 0xC0, 0, 0, 0, 0}},
        {PushValue::integerValue(-2), {7, 0xFE, 0xFF, 0xFF, 0xFF}},
        {PushValue::constant8(200), {8, 200}},
        {PushValue::constant16(0x1234), {9, 0x34, 0x12}},
        {PushValue::raw(10, {1, 2}), {10, 1, 2}},
    };
    // Each push becomes one 0x96 record whose one-byte length is the payload size, with a zero
    // high byte. finish() with no argument appends the End byte 0, and finish(false) leaves it
    // out. The float 1.0f is 0x3F800000 stored low byte first. Doubles store their high 32 bits
    // first, so 1.0 (0x3FF00000 00000000) gives 00 00 F0 3F and then four zeros.
    for (const Case& c : cases) {
        Assembler a;
        a.push(c.v);
        Bytes want = {0x96, static_cast<uint8_t>(c.payload.size()), 0};
        want.insert(want.end(), c.payload.begin(), c.payload.end());
        want.push_back(0); // End
        EXPECT_EQ(a.finish(), want) << "type " << int(c.v.type);
    }
    // The convenience overloads pick the types a test means.
    Assembler a;
    // The overloads map a C string to type 0, a double to 6, an int to 7 and a bool to 5.
    // pushConstant picks the one-byte form 8 for 3 and the two-byte form 9 for 300, which does not
    // fit in a byte.
    a.push("x").push(1.5).push(7).push(false).pushConstant(3).pushConstant(300);
    Bytes code = a.finish(false);
    std::vector<size_t> starts = actionStarts(code);
    ASSERT_EQ(starts.size(), 6u);
    // Offset 3 in each record is the first payload byte, after the code and the two length bytes,
    // and so it is the pushed value's type.
    EXPECT_EQ(code[starts[0] + 3], 0);
    EXPECT_EQ(code[starts[1] + 3], 6);
    EXPECT_EQ(code[starts[2] + 3], 7);
    EXPECT_EQ(code[starts[3] + 3], 5);
    EXPECT_EQ(code[starts[4] + 3], 8);
    EXPECT_EQ(code[starts[5] + 3], 9);
}

// Each expected array is the code, the two-byte length and the operands. call() keeps a zero
// length because its code is 0x9E. gotoFrame2 with a bias sets flag 2 and appends the bias as two
// bytes. The one-byte actions have no length field.
TEST(Assembler, LongActionOperands) {
    struct Case {
        const char* name;
        Bytes got, want;
    } cases[] = {
        {"gotoFrame", Assembler().gotoFrame(5).finish(false), {0x81, 2, 0, 5, 0}},
        {"getURL", Assembler().getURL("u", "_t").finish(false), {0x83, 5, 0, 'u', 0, '_', 't', 0}},
        {"storeRegister", Assembler().storeRegister(2).finish(false), {0x87, 1, 0, 2}},
        {"constantPool",
         Assembler().constantPool({"a", "bc"}).finish(false),
         {0x88, 7, 0, 2, 0, 'a', 0, 'b', 'c', 0}},
        {"waitForFrame", Assembler().waitForFrame(3, 1).finish(false), {0x8A, 3, 0, 3, 0, 1}},
        {"setTarget", Assembler().setTarget("/a").finish(false), {0x8B, 3, 0, '/', 'a', 0}},
        {"gotoLabel", Assembler().gotoLabel("L").finish(false), {0x8C, 2, 0, 'L', 0}},
        {"waitForFrame2", Assembler().waitForFrame2(4).finish(false), {0x8D, 1, 0, 4}},
        {"getURL2", Assembler().getURL2(2, true, false).finish(false), {0x9A, 1, 0, 0x42}},
        {"gotoFrame2", Assembler().gotoFrame2(true).finish(false), {0x9F, 1, 0, 1}},
        {"gotoFrame2 bias", Assembler().gotoFrame2(false, 7).finish(false), {0x9F, 3, 0, 2, 7, 0}},
        {"call", Assembler().call().finish(false), {0x9E, 0, 0}},
        {"one-byte", Assembler().op(Action::Trace).op(Action::Stop).finish(), {0x26, 0x07, 0x00}},
        {"raw", Assembler().raw(0x90, {1, 2, 3}).finish(false), {0x90, 3, 0, 1, 2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

// An offset counts from the first byte after the branch record. ifTrue covers bytes 5..9, so
// reaching out at 16 needs 16 - 10 = 6. jump ends at 16, so reaching top at 0 needs -16. The 18
// bytes are the 16 traced here plus Stop and End.
TEST(Assembler, BranchOffsetsCountFromTheEndOfTheBranch) {
    Assembler a;
    auto top = a.newLabel(), out = a.newLabel();
    a.bind(top);        // 0
    a.push(true);       // 0..4
    a.ifTrue(out);      // 5..9
    a.op(Action::Play); // 10
    a.jump(top);        // 11..15
    a.bind(out);        // 16
    a.op(Action::Stop);
    Bytes code = a.finish();
    ASSERT_EQ(code.size(), 18u);
    EXPECT_EQ(code[5], 0x9D);
    // The offset sits at 8, after the code at 5 and the length at 6..7.
    EXPECT_EQ(s16At(code, 8), 16 - 10);
    EXPECT_EQ(code[11], 0x99);
    EXPECT_EQ(s16At(code, 14), 0 - 16);
    // A branch to its own end is offset 0.
    Assembler b;
    auto next = b.newLabel();
    // The jump record covers bytes 0..4 and the label is bound at 5, which is exactly its end.
    b.jump(next).bind(next);
    EXPECT_EQ(b.finish(), (Bytes{0x99, 2, 0, 0, 0, 0}));
}

// The length 10 is the name "f\0" (2), a two-byte count (2), "x\0y\0" (4) and the two-byte body
// size (2). The 3 header bytes make the record 13 long, so bodyStart is 13. The outer body starts
// with push "x" (6 bytes) and GetVariable (1), which puts the inner record at bodyStart + 7.
TEST(Assembler, FunctionBodySizesCoverTheBody) {
    Assembler a;
    auto end = a.newLabel(), innerEnd = a.newLabel();
    a.defineFunction("f", {"x", "y"}, end);
    size_t bodyStart = a.offset();
    a.push("x").op(Action::GetVariable);
    a.defineFunction2("g", 3, fn2::PreloadThis | fn2::PreloadGlobal, {{1, "a"}, {0, "b"}}, innerEnd);
    size_t innerStart = a.offset();
    a.pushRegister(1).op(Action::Return);
    a.bind(innerEnd);
    a.op(Action::Return);
    a.bind(end);
    Bytes code = a.finish();
    // DefineFunction: name "f", 2 params, size
    EXPECT_EQ(Bytes(code.begin(), code.begin() + 11), (Bytes{0x9B, 10, 0, 'f', 0, 2, 0, 'x', 0, 'y', 0}));
    // The outer size covers the whole inner function and the outer Return, up to end. That label
    // is bound just before the End byte that finish() appends, hence the -1.
    EXPECT_EQ(static_cast<size_t>(s16At(code, bodyStart - 2)), code.size() - 1 - bodyStart);
    // DefineFunction2: name, 2 params, 3 registers, flags 0x0101 little-endian, (1,"a"), (0,"b"), size
    size_t f2 = bodyStart + 7;
    // The length 15 is the name (2), the parameter count (2), the register count (1), the flags
    // (2), the two (register, name) pairs (3 each) and the body size (2), so the record is 18
    // bytes long.
    EXPECT_EQ(Bytes(code.begin() + f2, code.begin() + f2 + 16),
              (Bytes{0x8E, 15, 0, 'g', 0, 2, 0, 3, 0x01, 0x01, 1, 'a', 0, 0, 'b', 0}));
    EXPECT_EQ(innerStart, f2 + 18);
    // The inner body is pushRegister(1), which is 0x96, length 2, type 4, register 1 (5 bytes),
    // followed by Return (1 byte).
    EXPECT_EQ(static_cast<size_t>(s16At(code, innerStart - 2)), 6u);
    // Function and With record lengths exclude their bodies, so the bodies must also tile as
    // ordinary records after their headers.
    actionStarts(code);
}

// With's header is the 0x94 code, the length and a two-byte body size. push "o" (6 bytes) plus
// GetVariable (1) puts it at 7, and the body starts at 12. The body, push "p" plus Trace, is 7
// bytes.
TEST(Assembler, WithAndTryBlockSizes) {
    Assembler a;
    auto withEnd = a.newLabel();
    a.push("o").op(Action::GetVariable).with(withEnd);
    size_t withBody = a.offset();
    a.push("p").op(Action::Trace);
    a.bind(withEnd);
    Bytes code = a.finish();
    EXPECT_EQ(code[withBody - 5], 0x94);
    EXPECT_EQ(static_cast<size_t>(s16At(code, withBody - 2)), 7u);

    for (bool inRegister : {false, true}) {
        Assembler t;
        // The three fresh labels serve as the catch start, the finally start and the end. Without
        // a register, the catch value is named "err".
        Assembler::TrySpec spec{t.newLabel(), t.newLabel(), t.newLabel(), std::nullopt, "err"};
        if (inRegister)
            spec.catchRegister = 2;
        // The Try header is the code, the length and the flags at 3, followed by the try, catch
        // and finally sizes at 4, 6 and 8. The catch name or register starts at 10. A catch
        // register adds 0x04 to the flags and takes one byte, so the body then starts at 11.
        t.tryBlock(spec);
        size_t tryBody = t.offset();
        // push(1) is an integer push: code, two length bytes, type 7 and four value bytes, which
        // is 8 bytes. Throw adds 1, giving the try size of 9.
        t.push(1).op(Action::Throw); // try: 9 bytes
        t.bind(spec.catchStart);
        t.op(Action::Pop);         // catch: 1 byte
        // finallyStart and end share an offset, so the finally size is 0.
        t.bind(spec.finallyStart); // no finally block
        t.bind(spec.end);
        Bytes c = t.finish();
        size_t flags = 3;
        EXPECT_EQ(c[0], 0x8F);
        EXPECT_EQ(c[flags], inRegister ? 0x05 : 0x01) << "catch present, no finally";
        EXPECT_EQ(s16At(c, flags + 1), 9);
        EXPECT_EQ(s16At(c, flags + 3), 1);
        EXPECT_EQ(s16At(c, flags + 5), 0);
        if (inRegister) {
            EXPECT_EQ(tryBody, flags + 8u);
            EXPECT_EQ(c[flags + 7], 2);
        } else {
            EXPECT_EQ(Bytes(c.begin() + flags + 7, c.begin() + tryBody), (Bytes{'e', 'r', 'r', 0}));
        }
        actionStarts(c);
    }
}

// None of these mistakes throws when the label is made, bound or used; each one is reported by
// finish(). That includes a second bind of the same label and a function whose end label was bound
// before the body starts, which gives a negative size.
TEST(Assembler, LabelMistakesAreReported) {
    Assembler a;
    auto never = a.newLabel();
    a.jump(never);
    EXPECT_THROW(a.finish(), std::logic_error);
    Assembler b;
    auto twice = b.newLabel();
    b.bind(twice).op(Action::Play).bind(twice).jump(twice);
    EXPECT_THROW(b.finish(), std::logic_error);
    Assembler c;
    auto back = c.newLabel();
    c.bind(back).defineFunction("f", {}, back);
    EXPECT_THROW(c.finish(), std::logic_error) << "a body cannot end before it starts";
}
