// ActionScript bytecode assembler for tests: builds the action blocks of DoAction, DoInitAction,
// clip actions and button actions.
//
//   swftest::Assembler a;
//   a.push("x").push(1.5).op(Action::SetVariable);
//   auto skip = a.newLabel();
//   a.push(true).ifTrue(skip).push("not reached").op(Action::Trace).bind(skip);
//   Bytes code = a.finish();     // labels resolved, End action (0) appended
//
// Action records: a code below 0x80 is one byte; a code from 0x80 is followed by a u16 length
// and that many operand bytes. Branch offsets (Jump, If) count from the end of the branch
// action; DefineFunction/DefineFunction2 body sizes, With sizes and Try block sizes count bytes
// from the end of the action record to a label. Labels may be bound before or after their use;
// finish() fails loudly (std::logic_error) on an unbound label or an offset that does not fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace swftest {

using Bytes = std::vector<uint8_t>;

// Action codes by their names.
// clang-format off
enum class Action : uint8_t {
    End = 0x00,
    NextFrame = 0x04, PreviousFrame = 0x05, Play = 0x06, Stop = 0x07, ToggleQuality = 0x08, StopSounds = 0x09,
    Add = 0x0A, Subtract = 0x0B, Multiply = 0x0C, Divide = 0x0D, Equals = 0x0E, Less = 0x0F, And = 0x10,
    Or = 0x11, Not = 0x12, StringEquals = 0x13, StringLength = 0x14, StringExtract = 0x15, Pop = 0x17,
    ToInteger = 0x18, GetVariable = 0x1C, SetVariable = 0x1D, SetTarget2 = 0x20, StringAdd = 0x21,
    GetProperty = 0x22, SetProperty = 0x23, CloneSprite = 0x24, RemoveSprite = 0x25, Trace = 0x26,
    StartDrag = 0x27, EndDrag = 0x28, StringLess = 0x29, Throw = 0x2A, CastOp = 0x2B, ImplementsOp = 0x2C,
    FSCommand2 = 0x2D, RandomNumber = 0x30, MBStringLength = 0x31, CharToAscii = 0x32, AsciiToChar = 0x33,
    GetTime = 0x34, MBStringExtract = 0x35, MBCharToAscii = 0x36, MBAsciiToChar = 0x37, Delete = 0x3A,
    Delete2 = 0x3B, DefineLocal = 0x3C, CallFunction = 0x3D, Return = 0x3E, Modulo = 0x3F, NewObject = 0x40,
    DefineLocal2 = 0x41, InitArray = 0x42, InitObject = 0x43, TypeOf = 0x44, TargetPath = 0x45,
    Enumerate = 0x46, Add2 = 0x47, Less2 = 0x48, Equals2 = 0x49, ToNumber = 0x4A, ToString = 0x4B,
    PushDuplicate = 0x4C, StackSwap = 0x4D, GetMember = 0x4E, SetMember = 0x4F, Increment = 0x50,
    Decrement = 0x51, CallMethod = 0x52, NewMethod = 0x53, InstanceOf = 0x54, Enumerate2 = 0x55,
    BitAnd = 0x60, BitOr = 0x61, BitXor = 0x62, BitLShift = 0x63, BitRShift = 0x64, BitURShift = 0x65,
    StrictEquals = 0x66, Greater = 0x67, StringGreater = 0x68, Extends = 0x69,
    // Long actions (operands: use the named methods below, or raw()).
    GotoFrame = 0x81, GetURL = 0x83, StoreRegister = 0x87, ConstantPool = 0x88, WaitForFrame = 0x8A,
    SetTarget = 0x8B, GotoLabel = 0x8C, WaitForFrame2 = 0x8D, DefineFunction2 = 0x8E, Try = 0x8F,
    With = 0x94, Push = 0x96, Jump = 0x99, GetURL2 = 0x9A, DefineFunction = 0x9B, If = 0x9D, Call = 0x9E,
    GotoFrame2 = 0x9F,
};
// clang-format on

// DefineFunction2 flags as the little-endian word of the two flag bytes.
namespace fn2 {
constexpr uint16_t PreloadThis = 0x0001, SuppressThis = 0x0002, PreloadArguments = 0x0004,
                   SuppressArguments = 0x0008, PreloadSuper = 0x0010, SuppressSuper = 0x0020,
                   PreloadRoot = 0x0040, PreloadParent = 0x0080, PreloadGlobal = 0x0100;
}

// One Push value. Type bytes: 0 string, 1 float, 2 null, 3 undefined, 4 register, 5 boolean,
// 6 double, 7 integer, 8 constant8, 9 constant16. Doubles are written as two 32-bit
// little-endian halves, high half first.
struct PushValue {
    uint8_t type = 3;
    std::string text;    // string
    double number = 0;   // float, double
    int64_t integer = 0; // integer, register, boolean, constants

    static PushValue string(std::string_view s);
    static PushValue floatValue(float f);
    static PushValue null();
    static PushValue undefined();
    static PushValue reg(uint8_t r);
    static PushValue boolean(bool b);
    static PushValue doubleValue(double d);
    static PushValue integerValue(int32_t i);
    static PushValue constant8(uint8_t index);
    static PushValue constant16(uint16_t index);
    // Any type byte with raw payload bytes (hostile-input tests: unknown types, short payloads).
    static PushValue raw(uint8_t type, Bytes payload);
    Bytes rawPayload;
};

class Assembler {
  public:
    using Label = int;

    Label newLabel();
    // Binds the label to the current position; binding twice is an error at finish().
    Assembler& bind(Label l);
    size_t offset() const { return code_.size(); }

    // Any action without operands; codes from 0x80 get a zero length field.
    Assembler& op(Action a);
    Assembler& op(uint8_t code);
    // Any action with explicit operand bytes (codes from 0x80 get the u16 length; codes below
    // 0x80 get the bytes straight after the code, which makes a malformed block on purpose).
    Assembler& raw(uint8_t code, const Bytes& operands);
    // Bytes appended as they are.
    Assembler& bytes(const Bytes& b);

    // Push, one value per action.
    Assembler& push(const char* s) { return push(PushValue::string(s)); }
    Assembler& push(const std::string& s) { return push(PushValue::string(s)); }
    Assembler& push(double d) { return push(PushValue::doubleValue(d)); }
    Assembler& push(int32_t i) { return push(PushValue::integerValue(i)); }
    Assembler& push(bool b) { return push(PushValue::boolean(b)); }
    Assembler& push(const PushValue& v);
    Assembler& pushFloat(float f) { return push(PushValue::floatValue(f)); }
    Assembler& pushNull() { return push(PushValue::null()); }
    Assembler& pushUndefined() { return push(PushValue::undefined()); }
    Assembler& pushRegister(uint8_t r) { return push(PushValue::reg(r)); }
    // constant8 for indices below 256, else constant16.
    Assembler& pushConstant(uint16_t index);
    // Several values in one Push action.
    Assembler& pushValues(const std::vector<PushValue>& values);

    Assembler& gotoFrame(uint16_t frame);
    Assembler& getURL(std::string_view url, std::string_view target);
    Assembler& storeRegister(uint8_t r);
    Assembler& constantPool(const std::vector<std::string>& strings);
    Assembler& waitForFrame(uint16_t frame, uint8_t skipCount);
    Assembler& setTarget(std::string_view name);
    Assembler& gotoLabel(std::string_view label);
    Assembler& waitForFrame2(uint8_t skipCount);
    // method: 0 none, 1 GET, 2 POST.
    Assembler& getURL2(uint8_t method, bool loadTarget, bool loadVariables);
    Assembler& gotoFrame2(bool play, std::optional<uint16_t> sceneBias = std::nullopt);
    Assembler& call();

    Assembler& jump(Label target);
    Assembler& ifTrue(Label target);
    Assembler& jumpOffset(int16_t offset); // raw offset, no label
    Assembler& ifOffset(int16_t offset);

    // Function body = from the end of this action to `end` (bind it after the body).
    Assembler& defineFunction(std::string_view name, const std::vector<std::string>& params, Label end);
    struct Param {
        uint8_t reg = 0; // 0: the parameter is a named local, not a register
        std::string name;
    };
    Assembler& defineFunction2(std::string_view name, uint8_t registerCount, uint16_t flags,
                               const std::vector<Param>& params, Label end);
    // With block = from the end of this action to `end`.
    Assembler& with(Label end);
    // Try: try block from the end of this action to catchStart, catch block to finallyStart,
    // finally block to end. The catch/finally-present flags are set when those blocks are not
    // empty. The caught value goes to catchRegister when set, else to the variable catchName.
    struct TrySpec {
        Label catchStart = -1, finallyStart = -1, end = -1;
        std::optional<uint8_t> catchRegister;
        std::string catchName = "e";
    };
    Assembler& tryBlock(const TrySpec& t);

    // Resolves labels and returns the block, End action appended (unless appendEnd is false).
    Bytes finish(bool appendEnd = true) const;

  private:
    enum class Fix { Branch, Size };
    struct Fixup {
        size_t at;         // where the u16 goes
        size_t origin;     // offsets count from here ...
        Label originLabel; // ... or from this label when it is not -1
        Label label;
        Fix kind;
    };
    Assembler& longAction(uint8_t code, const Bytes& operands);
    void u16At(size_t pos, uint16_t v);

    Bytes code_;
    std::vector<long> labels_; // -1 unbound, -2 bound twice
    std::vector<Fixup> fixups_;
    std::vector<size_t> tryFlags_; // positions of Try flag bytes
};

} // namespace swftest
