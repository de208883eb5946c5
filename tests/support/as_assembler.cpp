// ActionScript bytecode assembler for tests; see as_assembler.h for the contracts.
#include "as_assembler.h"

#include <cstring>
#include <stdexcept>

namespace swftest {

namespace {
// Action codes 0x80 and above are long actions, followed by a u16 length and that many operand
// bytes. Lower codes are a single byte.
constexpr uint8_t kLongActionFirst = 0x80; // codes from here carry a u16 length
// labels_ holds a code position for each bound label. These two negative values mark the states
// that are not positions.
constexpr long kUnbound = -1;
constexpr long kBoundTwice = -2;

// Type bytes of Push values; codes above PushConstant16 have no encoding here.
enum PushType : uint8_t {
    PushString = 0,
    PushFloat = 1,
    PushNull = 2,
    PushUndefined = 3,
    PushRegister = 4,
    PushBoolean = 5,
    PushDouble = 6,
    PushInteger = 7,
    PushConstant8 = 8,
    PushConstant16 = 9,
};

// Little-endian: put16(0x1234) appends 34 12.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Strings are written NUL-terminated, as Push strings, URLs, names and pool entries all expect.
void putString(Bytes& b, std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// A non-empty raw payload, or a type above 9, writes its payload bytes as given. A known type with
// an empty payload falls through to the normal encoding of the default fields. For example, raw(7,
// {}) writes 07 00 00 00 00.
void putPushValue(Bytes& b, const PushValue& v) {
    b.push_back(v.type);
    if (!v.rawPayload.empty() || v.type > PushConstant16) {
        b.insert(b.end(), v.rawPayload.begin(), v.rawPayload.end());
        return;
    }
    switch (v.type) {
    case PushString:
        putString(b, v.text);
        break;
    case PushFloat: {
        float f = static_cast<float>(v.number);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        put32(b, bits);
        break;
    }
    // Writes the high 32 bits first, each half little-endian. 1.0 (bits 0x3FF0000000000000)
    // becomes 00 00 F0 3F 00 00 00 00.
    case PushDouble: {
        uint64_t bits;
        std::memcpy(&bits, &v.number, sizeof bits);
        put32(b, static_cast<uint32_t>(bits >> 32)); // high half first
        put32(b, static_cast<uint32_t>(bits));
        break;
    }
    case PushInteger:
        put32(b, static_cast<uint32_t>(v.integer));
        break;
    // These are written as one byte, so only the low 8 bits of integer are kept.
    case PushRegister:
    case PushBoolean:
    case PushConstant8:
        b.push_back(static_cast<uint8_t>(v.integer));
        break;
    case PushConstant16:
        put16(b, static_cast<uint16_t>(v.integer));
        break;
    default: // null, undefined: no payload
        break;
    }
}
} // namespace

PushValue PushValue::string(std::string_view s) {
    PushValue v;
    v.type = PushString;
    v.text = std::string(s);
    return v;
}

PushValue PushValue::floatValue(float f) {
    PushValue v;
    v.type = PushFloat;
    v.number = f;
    return v;
}

PushValue PushValue::null() {
    PushValue v;
    v.type = PushNull;
    return v;
}

// The default PushValue already has type 3, which is undefined, with no payload.
PushValue PushValue::undefined() {
    return PushValue{};
}

PushValue PushValue::reg(uint8_t r) {
    PushValue v;
    v.type = PushRegister;
    v.integer = r;
    return v;
}

PushValue PushValue::boolean(bool b) {
    PushValue v;
    v.type = PushBoolean;
    v.integer = b ? 1 : 0;
    return v;
}

PushValue PushValue::doubleValue(double d) {
    PushValue v;
    v.type = PushDouble;
    v.number = d;
    return v;
}

PushValue PushValue::integerValue(int32_t i) {
    PushValue v;
    v.type = PushInteger;
    v.integer = i;
    return v;
}

PushValue PushValue::constant8(uint8_t index) {
    PushValue v;
    v.type = PushConstant8;
    v.integer = index;
    return v;
}

PushValue PushValue::constant16(uint16_t index) {
    PushValue v;
    v.type = PushConstant16;
    v.integer = index;
    return v;
}

PushValue PushValue::raw(uint8_t type, Bytes payload) {
    PushValue v;
    v.type = type;
    v.rawPayload = std::move(payload);
    return v;
}

// A label is an index into labels_ and starts unbound, so it can be used in jumps before it is
// bound.
Assembler::Label Assembler::newLabel() {
    labels_.push_back(kUnbound);
    return static_cast<Label>(labels_.size() - 1);
}

Assembler& Assembler::bind(Label l) {
    if (l < 0 || static_cast<size_t>(l) >= labels_.size())
        throw std::logic_error("assembler: bind of an unknown label");
    // Records the current code size as the position. A second bind turns it into kBoundTwice,
    // which is only reported when finish() resolves the label.
    labels_[l] = labels_[l] == kUnbound ? static_cast<long>(code_.size()) : kBoundTwice;
    return *this;
}

Assembler& Assembler::op(Action a) {
    return op(static_cast<uint8_t>(a));
}

// Long codes go through longAction, so op(Action::Call) writes 9E 00 00.
Assembler& Assembler::op(uint8_t code) {
    if (code >= kLongActionFirst)
        return longAction(code, {});
    code_.push_back(code);
    return *this;
}

// Operands for a short code follow it directly with no length field.
Assembler& Assembler::raw(uint8_t code, const Bytes& operands) {
    if (code >= kLongActionFirst)
        return longAction(code, operands);
    code_.push_back(code);
    return bytes(operands);
}

Assembler& Assembler::bytes(const Bytes& b) {
    code_.insert(code_.end(), b.begin(), b.end());
    return *this;
}

// Writes code, u16 operand length, then the operands. The size check comes first, so an oversized
// call throws with code_ unchanged.
Assembler& Assembler::longAction(uint8_t code, const Bytes& operands) {
    if (operands.size() > 0xFFFF)
        throw std::logic_error("assembler: action operands longer than 65535 bytes");
    code_.push_back(code);
    put16(code_, static_cast<uint16_t>(operands.size()));
    return bytes(operands);
}

Assembler& Assembler::push(const PushValue& v) {
    return pushValues({v});
}

// Index 255 is written as constant8 (1 byte); 256 needs constant16 (2 bytes).
Assembler& Assembler::pushConstant(uint16_t index) {
    return push(index < 256 ? PushValue::constant8(static_cast<uint8_t>(index))
                            : PushValue::constant16(index));
}

// All values share one Push record; an empty list gives 96 00 00.
Assembler& Assembler::pushValues(const std::vector<PushValue>& values) {
    Bytes b;
    for (const PushValue& v : values)
        putPushValue(b, v);
    return longAction(static_cast<uint8_t>(Action::Push), b);
}

Assembler& Assembler::gotoFrame(uint16_t frame) {
    Bytes b;
    put16(b, frame);
    return longAction(static_cast<uint8_t>(Action::GotoFrame), b);
}

Assembler& Assembler::getURL(std::string_view url, std::string_view target) {
    Bytes b;
    putString(b, url);
    putString(b, target);
    return longAction(static_cast<uint8_t>(Action::GetURL), b);
}

Assembler& Assembler::storeRegister(uint8_t r) {
    return longAction(static_cast<uint8_t>(Action::StoreRegister), {r});
}

Assembler& Assembler::constantPool(const std::vector<std::string>& strings) {
    Bytes b;
    put16(b, static_cast<uint16_t>(strings.size()));
    for (const std::string& s : strings)
        putString(b, s);
    return longAction(static_cast<uint8_t>(Action::ConstantPool), b);
}

Assembler& Assembler::waitForFrame(uint16_t frame, uint8_t skipCount) {
    Bytes b;
    put16(b, frame);
    b.push_back(skipCount);
    return longAction(static_cast<uint8_t>(Action::WaitForFrame), b);
}

Assembler& Assembler::setTarget(std::string_view name) {
    Bytes b;
    putString(b, name);
    return longAction(static_cast<uint8_t>(Action::SetTarget), b);
}

Assembler& Assembler::gotoLabel(std::string_view label) {
    Bytes b;
    putString(b, label);
    return longAction(static_cast<uint8_t>(Action::GotoLabel), b);
}

Assembler& Assembler::waitForFrame2(uint8_t skipCount) {
    return longAction(static_cast<uint8_t>(Action::WaitForFrame2), {skipCount});
}

Assembler& Assembler::getURL2(uint8_t method, bool loadTarget, bool loadVariables) {
    // Bit 7 is load variables, bit 6 load target, and the low two bits are the method: POST with
    // loadTarget gives 0x42.
    uint8_t flags = static_cast<uint8_t>((loadVariables ? 0x80 : 0) | (loadTarget ? 0x40 : 0) | (method & 3));
    return longAction(static_cast<uint8_t>(Action::GetURL2), {flags});
}

Assembler& Assembler::gotoFrame2(bool play, std::optional<uint16_t> sceneBias) {
    Bytes b;
    // Bit 1 means a scene bias follows, bit 0 means play. The u16 bias is written only when bit 1
    // is set.
    b.push_back(static_cast<uint8_t>((sceneBias ? 2 : 0) | (play ? 1 : 0)));
    if (sceneBias)
        put16(b, *sceneBias);
    return longAction(static_cast<uint8_t>(Action::GotoFrame2), b);
}

Assembler& Assembler::call() {
    return longAction(static_cast<uint8_t>(Action::Call), {});
}

// Writes a zero offset, then records a fixup. It patches the last two bytes of the record and
// measures from the end of the record (code_.size() right after it) to the target label.
Assembler& Assembler::jump(Label target) {
    longAction(static_cast<uint8_t>(Action::Jump), {0, 0});
    fixups_.push_back({code_.size() - 2, code_.size(), -1, target, Fix::Branch});
    return *this;
}

Assembler& Assembler::ifTrue(Label target) {
    longAction(static_cast<uint8_t>(Action::If), {0, 0});
    fixups_.push_back({code_.size() - 2, code_.size(), -1, target, Fix::Branch});
    return *this;
}

// The offset is used as given, with no fixup and no range check beyond int16_t.
Assembler& Assembler::jumpOffset(int16_t offset) {
    Bytes b;
    put16(b, static_cast<uint16_t>(offset));
    return longAction(static_cast<uint8_t>(Action::Jump), b);
}

Assembler& Assembler::ifOffset(int16_t offset) {
    Bytes b;
    put16(b, static_cast<uint16_t>(offset));
    return longAction(static_cast<uint8_t>(Action::If), b);
}

// The body size is the last u16 of the record. A Size fixup fills it with the distance from the
// end of the record to end, which must not be before the record.
Assembler& Assembler::defineFunction(std::string_view name, const std::vector<std::string>& params,
                                     Label end) {
    Bytes b;
    putString(b, name);
    put16(b, static_cast<uint16_t>(params.size()));
    for (const std::string& p : params)
        putString(b, p);
    put16(b, 0); // body size, patched
    longAction(static_cast<uint8_t>(Action::DefineFunction), b);
    fixups_.push_back({code_.size() - 2, code_.size(), -1, end, Fix::Size});
    return *this;
}

Assembler& Assembler::defineFunction2(std::string_view name, uint8_t registerCount, uint16_t flags,
                                      const std::vector<Param>& params, Label end) {
    Bytes b;
    putString(b, name);
    put16(b, static_cast<uint16_t>(params.size()));
    b.push_back(registerCount);
    put16(b, flags);
    for (const Param& p : params) {
        b.push_back(p.reg);
        putString(b, p.name);
    }
    put16(b, 0); // body size, patched
    longAction(static_cast<uint8_t>(Action::DefineFunction2), b);
    fixups_.push_back({code_.size() - 2, code_.size(), -1, end, Fix::Size});
    return *this;
}

Assembler& Assembler::with(Label end) {
    longAction(static_cast<uint8_t>(Action::With), {0, 0});
    fixups_.push_back({code_.size() - 2, code_.size(), -1, end, Fix::Size});
    return *this;
}

// All three TrySpec labels must be valid and bound; the default -1 makes finish() throw for an
// unknown label.
Assembler& Assembler::tryBlock(const TrySpec& t) {
    // Flags byte: 5 reserved bits, catch-in-register, finally-present, catch-present. The
    // presence bits depend on the block sizes, so they are patched with the sizes (see finish).
    Bytes b;
    b.push_back(t.catchRegister ? 0x04 : 0x00);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    if (t.catchRegister)
        b.push_back(*t.catchRegister);
    else
        putString(b, t.catchName);
    // start is the position of the flags byte, after the code byte and the two length bytes. The
    // try, catch and finally sizes sit at start+1, start+3 and start+5.
    size_t start = code_.size() + 3; // after code and length
    longAction(static_cast<uint8_t>(Action::Try), b);
    size_t end = code_.size();
    // Try size: end of action -> catchStart; catch size: catchStart -> finallyStart;
    // finally size: finallyStart -> end.
    fixups_.push_back({start + 1, end, -1, t.catchStart, Fix::Size});
    // These sizes measure from labels (originLabel) rather than a fixed position: catchStart to
    // finallyStart, and finallyStart to end.
    fixups_.push_back({start + 3, 0, t.catchStart, t.finallyStart, Fix::Size});
    fixups_.push_back({start + 5, 0, t.finallyStart, t.end, Fix::Size});
    // finish() needs the flags positions to set the presence bits after the sizes are patched.
    tryFlags_.push_back(start);
    return *this;
}

void Assembler::u16At(size_t pos, uint16_t v) {
    code_[pos] = static_cast<uint8_t>(v);
    code_[pos + 1] = static_cast<uint8_t>(v >> 8);
}

// Patches a copy, so finish() can be called again and code can still be added afterwards. Each
// fixup's delta is label position minus origin. A jump at 10 fills bytes 10-14 with origin 15: a
// label at 20 gives 5, and a label at 0 gives -15 (F1 FF).
Bytes Assembler::finish(bool appendEnd) const {
    Assembler copy = *this;
    auto where = [&](Label l) -> long {
        if (l < 0 || static_cast<size_t>(l) >= labels_.size())
            throw std::logic_error("assembler: unknown label");
        long pos = labels_[l];
        if (pos == kUnbound)
            throw std::logic_error("assembler: label " + std::to_string(l) + " never bound");
        if (pos == kBoundTwice)
            throw std::logic_error("assembler: label " + std::to_string(l) + " bound twice");
        return pos;
    };
    for (const Fixup& f : fixups_) {
        long origin = f.originLabel >= 0 ? where(f.originLabel) : static_cast<long>(f.origin);
        long delta = where(f.label) - origin;
        if (f.kind == Fix::Branch) {
            // Branch offsets must fit a signed 16-bit value; block sizes below must fit an
            // unsigned one, so a size fixup whose label comes before its origin throws.
            if (delta < INT16_MIN || delta > INT16_MAX)
                throw std::logic_error("assembler: branch offset out of range");
            copy.u16At(f.at, static_cast<uint16_t>(static_cast<int16_t>(delta)));
        } else {
            if (delta < 0 || delta > 0xFFFF)
                throw std::logic_error("assembler: block size out of range");
            copy.u16At(f.at, static_cast<uint16_t>(delta));
        }
    }
    // This runs after the fixups, so it reads the patched sizes. A non-zero catch size sets bit 0
    // and a non-zero finally size sets bit 1.
    for (size_t start : tryFlags_) {
        uint16_t catchSize = static_cast<uint16_t>(copy.code_[start + 3] | copy.code_[start + 4] << 8);
        uint16_t finallySize = static_cast<uint16_t>(copy.code_[start + 5] | copy.code_[start + 6] << 8);
        if (catchSize)
            copy.code_[start] |= 0x01;
        if (finallySize)
            copy.code_[start] |= 0x02;
    }
    // End is the 0x00 byte that terminates an action block.
    if (appendEnd)
        copy.code_.push_back(static_cast<uint8_t>(Action::End));
    return copy.code_;
}

} // namespace swftest
