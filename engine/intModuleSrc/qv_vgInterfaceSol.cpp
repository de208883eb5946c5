// SharedObject files: "<name>.sol" next to the movie, in the Local Shared Object layout
// (big-endian integers, AMF0 value markers). Written whole by flush, read once by getLocal.
#include "qv_vgInterfaceSol.h"

#include <cstdio>
#include <cstring>

#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "qv_knl_object.h"
#include "qv_porting.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceUrl.h"
#include "qva_parser.h"
#include "vhashtable.h"

namespace {

// The type markers written before each value; the reader sets properties only for number, boolean,
// string and array, while null and undefined are read back as nothing, with no payload.
constexpr uint8_t kTypeNumber = 0;
constexpr uint8_t kTypeBoolean = 1;
constexpr uint8_t kTypeString = 2;
constexpr uint8_t kTypeNull = 5;
constexpr uint8_t kTypeUndefined = 6;
constexpr uint8_t kTypeArray = 8;

// The header is 2 marker bytes, the 4-byte length, the 10-byte signature, the 2-byte name length
// and 4 zero bytes after the name: 2+4+10+2+4 = 22, plus the name's bytes.
constexpr uint32_t kHeaderFixed = 22;  // the header less the name
// The stored length leaves out the 2 marker bytes and the length field itself, so it counts
// everything from the signature to the end.
constexpr uint32_t kLengthExcluded = 6;
// Every name and text length goes into a 16-bit field, so longer texts are cut to this many bytes.
constexpr uint32_t kMaxShortLength = 0xFFFF;
// Arrays longer than this are not written (their element walk would not end in useful time);
// nested arrays deeper than kMaxDepth are not read.
constexpr uint32_t kMaxArrayLength = 1000000;
// Depth starts at 0 for a top-level member, so arrays can nest 32 levels below it; readMember
// refuses the next one as truncated.
constexpr int32_t kMaxDepth = 32;
// Room for the decimal form of any 32-bit index (at most 10 digits) plus the NUL.
constexpr uint32_t kIndexText = 12;
// A member cut short by the end of the file (or nested too deep): reading stops there.
constexpr uint32_t kTruncated = 0xFFFFFFFF;

// Written right after the length field and compared byte for byte on load; a file whose bytes
// differ is not read.
const uint8_t kSignature[10] = {'T', 'C', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};

// Null when the VG interface has no parser, and every public entry here then does nothing or
// returns its empty result.
ScriptEngineContext* scriptOf(VgI* vgi)
{
    return vgi->parser != nullptr ? static_cast<ScriptEngineContext*>(vgi->parser->script) : nullptr;
}

// The length written for a name or text; with it, a 70000-byte string gives 65535 and only that
// many bytes are copied.
uint32_t shortLength(const char* text)
{
    size_t n = std::strlen(text);
    return n > kMaxShortLength ? kMaxShortLength : static_cast<uint32_t>(n);
}

// Properties with these names are neither measured nor written, so they never reach the file.
bool skippedName(const char* name)
{
    return std::strcmp(name, "__proto__") == 0 || std::strcmp(name, "data") == 0;
}

// Big-endian: putU16(p, 0x1234) stores 0x12 then 0x34; the returned pointer is just past the
// field.
uint8_t* putU16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
    return p + 2;
}

uint8_t* putU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
    return p + 4;
}

// The writer's view of a value; Other covers every object class but Date and Array, and every
// value type not listed, all stored as undefined.
enum class Kind { Number, Date, Boolean, String, Array, Null, Other };

Kind kindOf(ScriptEngineContext* engine, ScriptValue value)
{
    switch (qv_scriptValueType(engine, value)) {
        case VT_NUMBER: return Kind::Number;
        case VT_TRUE:
        case VT_FALSE: return Kind::Boolean;
        case VT_TEXT: return Kind::String;
        case VT_NULL: return Kind::Null;
        case VT_OBJECT: {
            // An object value is a ScriptObject pointer, and its class id picks between Date,
            // Array and Other.
            int32_t id = static_cast<ScriptObject*>(value)->classId;
            if (id == CLASS_DATE) return Kind::Date;
            if (id == CLASS_ARRAY) return Kind::Array;
            return Kind::Other;
        }
        default: return Kind::Other;
    }
}

// The array's length lives in its numeric value; zero, negative, NaN or a length above
// kMaxArrayLength all give 0, so such an array is written with no elements.
uint32_t arrayLength(ScriptObject* array)
{
    double d = array->value;
    return d > 0 && d <= kMaxArrayLength ? static_cast<uint32_t>(d) : 0;
}

// Checked only on top-level members by flush, which then writes nothing; a nested array past the
// limit is written empty through arrayLength.
bool arrayTooLong(ScriptEngineContext* engine, ScriptValue value)
{
    return kindOf(engine, value) == Kind::Array && static_cast<ScriptObject*>(value)->value > kMaxArrayLength;
}

// Reads exactly n bytes; false at the end of the file.
bool readExact(FileRecord* file, void* buffer, uint32_t n)
{
    // A zero count succeeds without touching the file, which lets an empty name or text be read.
    return n == 0 || qv_fileRead(file, buffer, n) == static_cast<int32_t>(n);
}

bool readU16(FileRecord* file, uint32_t* v)
{
    uint8_t b[2];
    if (!readExact(file, b, 2)) return false;
    *v = static_cast<uint32_t>(b[0]) << 8 | b[1];
    return true;
}

bool readU32(FileRecord* file, uint32_t* v)
{
    uint8_t b[4];
    if (!readExact(file, b, 4)) return false;
    *v = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         b[3];
    return true;
}

// Takes over the value: when the store fails the value is released here, so callers never release
// it twice; a null value is a failure.
bool setMember(ScriptEngineContext* engine, ScriptObject* target, const char* name, ScriptValue value)
{
    if (value == nullptr) return false;
    if (!qv_scriptSetProperty(engine, target, name, value)) {
        qv_scriptReleaseValue(engine, value);
        return false;
    }
    return true;
}

// The bytes one member took, 0 when an allocation or a property store failed, kTruncated when
// the file ended inside it.
uint32_t readMember(VgI* vgi, ScriptEngineContext* engine, FileRecord* file, ScriptObject* target, bool inside,
                    int32_t depth)
{
    // Past the depth limit the member counts as truncated, which makes the load stop and remove
    // the file.
    if (depth > kMaxDepth) return kTruncated;
    uint32_t nameLength = 0;
    if (!readU16(file, &nameLength)) return kTruncated;
    // nameLength is at most 0xFFFF, so the +1 for the NUL cannot wrap.
    auto* name = static_cast<char*>(qv_knlMalloc(vgi->kernel, nameLength + 1));
    if (name == nullptr) return 0;
    uint8_t type = 0;
    if (!readExact(file, name, nameLength) || !readExact(file, &type, 1)) {
        qv_knlFree(vgi->kernel, name);
        return kTruncated;
    }
    name[nameLength] = '\0';
    // Name-length field, name and type byte: a member named "hi" starts at 2+2+1 = 5 bytes.
    uint32_t consumed = 2 + nameLength + 1;
    uint32_t result = 1;  // 1 read, 0 failed, kTruncated cut short
    // Only number, boolean and string carry the one zero byte after a top-level value; arrays end
    // with their own four bytes and null and undefined with nothing.
    bool trailing = false;
    switch (type) {
        case kTypeNumber: {
            uint8_t b[8];
            if (!readExact(file, b, 8)) {
                result = kTruncated;
                break;
            }
            uint64_t bits = 0;
            // The eight bytes are big-endian; they are packed into a 64-bit word and copied into
            // the double bit for bit.
            for (uint8_t byte : b) bits = bits << 8 | byte;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            if (!setMember(engine, target, name, qv_scriptNewNumber(engine, d))) result = 0;
            consumed += 8;
            trailing = true;
            break;
        }
        case kTypeBoolean: {
            uint8_t b = 0;
            if (!readExact(file, &b, 1)) {
                result = kTruncated;
                break;
            }
            if (!setMember(engine, target, name, b != 0 ? qv_scriptTrue() : qv_scriptFalse())) result = 0;
            consumed += 1;
            trailing = true;
            break;
        }
        case kTypeString: {
            uint32_t length = 0;
            if (!readU16(file, &length)) {
                result = kTruncated;
                break;
            }
            auto* text = static_cast<char*>(qv_knlMalloc(vgi->kernel, length + 1));
            if (text == nullptr) {
                result = 0;
                break;
            }
            if (!readExact(file, text, length)) {
                qv_knlFree(vgi->kernel, text);
                result = kTruncated;
                break;
            }
            text[length] = '\0';
            if (!setMember(engine, target, name, text)) result = 0;
            consumed += 2 + length;
            trailing = true;
            break;
        }
        case kTypeArray: {
            uint32_t count = 0;
            // A count past what the writer ever stores is a damaged file: taken as the array's
            // length it would make every later walk over the array run for minutes.
            if (!readU32(file, &count) || count > kMaxArrayLength) {
                result = kTruncated;
                break;
            }
            // The array is stored on the target before its elements are read, so a failure partway
            // leaves a partly filled array in place.
            ScriptObject* array = qv_scriptNewObject(engine, CLASS_ARRAY);
            if (array == nullptr || !setMember(engine, target, name, array)) {
                result = 0;
                break;
            }
            // Sets the length from the stored count even when fewer elements are then read.
            array->value = static_cast<double>(count);
            consumed += 4;
            for (uint32_t i = 0; result == 1 && i < count; ++i) {
                uint32_t used = readMember(vgi, engine, file, array, true, depth + 1);
                if (used == 0 || used == kTruncated) {
                    result = used;
                } else {
                    consumed += used;
                }
            }
            uint8_t end[4];
            // The four end bytes are read but not checked; a file ending inside them is truncated.
            if (result == 1 && !readExact(file, end, 4)) result = kTruncated;
            consumed += 4;
            break;
        }
        // Covers null, undefined and unknown markers; with nothing further read, the member took 2
        // + name + 1 bytes.
        default:
            break;  // a type this layout does not keep: nothing set, nothing more read
    }
    qv_knlFree(vgi->kernel, name);
    if (result != 1) return result;
    // Elements inside an array have no trailing byte, matching writeMember with inside true.
    if (trailing && !inside) {
        uint8_t skip = 0;
        if (!readExact(file, &skip, 1)) return kTruncated;
        consumed += 1;
    }
    return consumed;
}

uint32_t writeMember(ScriptEngineContext* engine, const char* name, ScriptValue value, uint8_t* p, bool inside);

// Measures when p is null and writes otherwise, so the same walk gives flush both the size and the
// bytes; each element is found by its decimal index as a property name.
uint32_t arrayBody(ScriptEngineContext* engine, ScriptObject* array, uint8_t* p)
{
    uint32_t length = arrayLength(array);
    uint32_t written = 0;
    if (p != nullptr) putU32(p, length);
    written += 4;
    // Elements are named "0", "1", … and each is written without a trailing byte.
    char index[kIndexText];
    for (uint32_t i = 0; i < length; ++i) {
        std::snprintf(index, sizeof index, "%u", i);
        ScriptValue element = qv_scriptGetOwnProperty(engine, array, index);
        written += writeMember(engine, index, element, p != nullptr ? p + written : nullptr, true);
    }
    // Four zero bytes end the array; an array [5] costs 4 + (2+1+9) + 4 = 20 bytes after its
    // marker.
    if (p != nullptr) std::memset(p + written, 0, 4);
    return written + 4;
}

// Writes (p not null) or measures (p null) one member.
uint32_t writeMember(ScriptEngineContext* engine, const char* name, ScriptValue value, uint8_t* p, bool inside)
{
    // The name is cut like any text, so a longer name gets the first 65535 bytes.
    const uint32_t nameLength = shortLength(name);
    uint32_t n = 2 + nameLength;
    if (p != nullptr) {
        putU16(p, nameLength);
        std::memcpy(p + 2, name, nameLength);
    }
    // The value starts right after the name; in measure mode v stays null and only n grows.
    uint8_t* v = p != nullptr ? p + n : nullptr;
    switch (kindOf(engine, value)) {
        case Kind::Number:
        case Kind::Date: {
            if (v != nullptr) {
                v[0] = kTypeNumber;
                uint64_t bits = 0;
                if (kindOf(engine, value) == Kind::Number) {
                    double d = qv_scriptToNumber(engine, value);
                    std::memcpy(&bits, &d, sizeof bits);
                }
                for (int i = 0; i < 8; ++i) v[1 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
            }
            n += 9;
            break;
        }
        case Kind::Boolean:
            if (v != nullptr) {
                v[0] = kTypeBoolean;
                v[1] = qv_scriptValueType(engine, value) == VT_TRUE ? 1 : 0;
            }
            // Marker plus one byte: 1 for true, 0 for false.
            n += 2;
            break;
        case Kind::String: {
            const auto* text = static_cast<const char*>(value);
            uint32_t length = shortLength(text);
            if (v != nullptr) {
                v[0] = kTypeString;
                putU16(v + 1, length);
                std::memcpy(v + 3, text, length);
            }
            n += 3 + length;
            break;
        }
        // An array returns at once, so the trailing byte below never follows one.
        case Kind::Array:
            if (v != nullptr) v[0] = kTypeArray;
            n += 1 + arrayBody(engine, static_cast<ScriptObject*>(value), v != nullptr ? v + 1 : nullptr);
            return n;  // arrays end with their four zero bytes, no trailing byte
        // Null and undefined are just a marker byte with no trailing byte, the size readMember's
        // default case expects.
        case Kind::Null:
            if (v != nullptr) v[0] = kTypeNull;
            return n + 1;
        case Kind::Other:
            if (v != nullptr) v[0] = kTypeUndefined;
            return n + 1;
    }
    // Only number, boolean and string reach here; at top level they get one zero byte, so a number
    // named "hi" takes 2+2+9+1 = 14 bytes.
    if (!inside) {
        if (p != nullptr) p[n] = 0;
        n += 1;
    }
    return n;
}

// The local path of the shared object's file, or null.
char* localPath(VgI* vgi, const char* name, char** owned)
{
    *owned = qv_vgiSolPath(vgi, name);
    if (*owned == nullptr) return nullptr;
    char* path = *owned;
    qv_vgiFileUrlToPath(&path);
    return path;
}

// Keeps the name a single file name: empty names, any "..", control bytes, both slash kinds and
// colons are refused, so "a.b" passes but "a..b" does not.
bool unsafeName(const char* name)
{
    if (name == nullptr || name[0] == '\0') return true;
    if (std::strstr(name, "..") != nullptr) return true;
    for (const char* c = name; *c != '\0'; ++c) {
        auto b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b == '/' || b == '\\' || b == ':') return true;
    }
    return false;
}

}  // namespace

char* qv_vgiSolPath(VgI* vgi, const char* name)
{
    if (vgi == nullptr || unsafeName(name)) return nullptr;
    size_t length = std::strlen(name);
    if (length > QV_FILE_PATH_FIELD) return nullptr;
    // Name, ".sol" and the NUL: the five-byte copy below also takes the NUL of ".sol".
    auto* file = static_cast<char*>(qv_knlMalloc(vgi->kernel, static_cast<uint32_t>(length) + 5));
    if (file == nullptr) return nullptr;
    std::memcpy(file, name, length);
    std::memcpy(file + length, ".sol", 5);
    // The name is resolved against the kernel's initText2 when set, against an empty base
    // otherwise; the result belongs to the caller.
    const char* base = vgi->kernel != nullptr && vgi->kernel->initText2 != nullptr ? vgi->kernel->initText2 : "";
    char* url = qv_vgiResolveUrl(vgi, base, file);
    qv_knlFree(vgi->kernel, file);
    return url;
}

uint32_t qv_vgiSolValueSize(ScriptEngineContext* engine, const char* name, ScriptValue value, int32_t inside)
{
    return writeMember(engine, name, value, nullptr, inside != 0);
}

// Walks the properties oldest first, the same order and the same skips flush writes in, so the
// size matches the bytes written.
uint32_t qv_vgiSolDataSize(VgI* vgi, ScriptObject* object, const char* name)
{
    ScriptEngineContext* engine = scriptOf(vgi);
    uint32_t size = kHeaderFixed + shortLength(name);
    if (engine == nullptr || object == nullptr) return size;
    for (PropertySlot* s = object->props.oldest; s != nullptr; s = s->newer) {
        if (!skippedName(s->name)) size += qv_vgiSolValueSize(engine, s->name, s->value, 0);
    }
    return size;
}

uint32_t qv_vgiSolWriteValue(ScriptEngineContext* engine, const char* name, ScriptValue value, uint8_t* destination,
                             int32_t inside)
{
    return writeMember(engine, name, value, destination, inside != 0);
}

// Checks every top-level array first so no partial file is written, then builds the whole file in
// memory and writes it in one call.
int32_t qv_vgiSolFlush(VgI* vgi, ScriptObject* object, const char* name)
{
    ScriptEngineContext* engine = scriptOf(vgi);
    if (engine == nullptr || object == nullptr || name == nullptr) return 0;
    for (PropertySlot* s = object->props.oldest; s != nullptr; s = s->newer) {
        if (!skippedName(s->name) && arrayTooLong(engine, s->value)) return 0;
    }
    uint32_t size = qv_vgiSolDataSize(vgi, object, name);
    auto* buffer = static_cast<uint8_t*>(qv_knlMalloc(vgi->kernel, size));
    if (buffer == nullptr) return 0;
    // The zeroing supplies the four zero bytes after the name, which the pointer steps over.
    std::memset(buffer, 0, size);
    const uint32_t nameLength = shortLength(name);
    uint8_t* p = buffer;
    *p++ = 0x00;
    *p++ = 0xBF;
    // For a name "so" and one number member "hi": size 22+2+14 = 38, stored length 32.
    p = putU32(p, size - kLengthExcluded);
    std::memcpy(p, kSignature, sizeof kSignature);
    p += sizeof kSignature;
    p = putU16(p, nameLength);
    std::memcpy(p, name, nameLength);
    p += nameLength + 4;
    for (PropertySlot* s = object->props.oldest; s != nullptr; s = s->newer) {
        if (!skippedName(s->name)) p += qv_vgiSolWriteValue(engine, s->name, s->value, p, 0);
    }
    // The caller frees owned, not path.
    char* owned = nullptr;
    char* path = localPath(vgi, name, &owned);
    FileRecord* file = path != nullptr ? qv_fileOpen(vgi->kernel, path, QVWA_FILE_CREATE) : nullptr;
    qv_knlFree(vgi->kernel, owned);
    if (file == nullptr) {
        qv_knlFree(vgi->kernel, buffer);
        return 0;
    }
    qv_fileWrite(file, buffer, size);
    qv_fileClose(file);
    qv_knlFree(vgi->kernel, buffer);
    return 1;
}

// Hides the difference between a failed member and a truncated one: both give 0.
uint32_t qv_vgiSolReadValue(VgI* vgi, FileRecord* file, ScriptObject* target, int32_t inside)
{
    ScriptEngineContext* engine = scriptOf(vgi);
    if (engine == nullptr || file == nullptr || target == nullptr) return 0;
    uint32_t used = readMember(vgi, engine, file, target, inside != 0, 0);
    return used == kTruncated ? 0 : used;
}

// A missing file is not an error: the shared object keeps no data member and the result is 1.
int32_t qv_vgiSolLoad(VgI* vgi, ScriptObject* sharedObject, const char* name)
{
    ScriptEngineContext* engine = scriptOf(vgi);
    if (engine == nullptr || sharedObject == nullptr) return 0;
    char* owned = nullptr;
    char* path = localPath(vgi, name, &owned);
    FileRecord* file = path != nullptr ? qv_fileOpen(vgi->kernel, path, QVWA_FILE_READ) : nullptr;
    if (file == nullptr) {
        qv_knlFree(vgi->kernel, owned);
        return 1;
    }
    // data is set even if the header then proves invalid; an invalid header leaves it empty and
    // the file in place.
    ScriptObject* data = qv_scriptNewObject(engine, CLASS_OBJECT);
    if (data == nullptr || !setMember(engine, sharedObject, "data", data)) {
        qv_fileClose(file);
        qv_knlFree(vgi->kernel, owned);
        return 0;
    }
    uint8_t head[2];
    uint8_t signature[sizeof kSignature];
    uint32_t length = 0, nameLength = 0, zero = 1;
    bool valid = readExact(file, head, 2) && head[0] == 0x00 && head[1] == 0xBF && readU32(file, &length) &&
                 readExact(file, signature, sizeof signature) &&
                 std::memcmp(signature, kSignature, sizeof kSignature) == 0 && readU16(file, &nameLength);
    if (valid) {
        // The stored name is skipped, not compared.
        for (uint32_t i = 0; valid && i < nameLength; ++i) {
            uint8_t skip;
            valid = readExact(file, &skip, 1);
        }
        valid = valid && readU32(file, &zero) && zero == 0;
    }
    int32_t result = 1;
    bool damaged = false;
    // The stored length minus signature (10), name-length field (2), zero word (4) and name leaves
    // the member bytes: 32-16-2 = 14 in the example above.
    int64_t remaining = static_cast<int64_t>(length) - 16 - nameLength;
    while (valid && remaining >= 1) {
        uint32_t used = readMember(vgi, engine, file, data, false, 0);
        if (used == 0) {
            result = 0;
            break;
        }
        if (used == kTruncated) {
            // The members read so far stay; the damaged file goes.
            damaged = true;
            break;
        }
        remaining -= used;
    }
    qv_fileClose(file);
    // A file whose members ran past its stored length, or that ended inside one, is deleted once
    // its readable members are kept.
    if (valid && result == 1 && (remaining < 0 || damaged)) qv_fileRemove(vgi->kernel, path);
    qv_knlFree(vgi->kernel, owned);
    return result;
}

// The file goes first; then every property but __proto__ is removed, the next slot taken before
// each removal so the walk survives it.
void qv_vgiSolClear(VgI* vgi, ScriptObject* sharedObject, const char* name)
{
    ScriptEngineContext* engine = scriptOf(vgi);
    char* owned = nullptr;
    char* path = localPath(vgi, name, &owned);
    if (path != nullptr) qv_fileRemove(vgi->kernel, path);
    qv_knlFree(vgi->kernel, owned);
    if (engine == nullptr || sharedObject == nullptr) return;
    PropertySlot* s = sharedObject->props.oldest;
    while (s != nullptr) {
        PropertySlot* next = s->newer;
        if (std::strcmp(s->name, "__proto__") != 0) vhashtable_Remove(engine, &sharedObject->props, s);
        s = next;
    }
}
