// Fuzz target: XML text parsed, then written back out. The first byte chooses the reader (bit 0:
// a script XML object, else the HTML text reader) and ignoreWhite (bit 1); the rest is the text.
// The written text is parsed again, which must work the same way.
#include <cstring>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "qv_gxml.h"

namespace {

void parseAndWrite(TestEngine* e, uint8_t mode, const char* text, uint32_t length, std::vector<char>* written)
{
    // The parser works in place and keeps pointers into the text: it outlives the document.
    std::vector<char> buffer(text, text + length);
    buffer.push_back('\0');
    GxmlNode* doc = qv_gxmlNewDocument(e->handle);
    if (doc == nullptr) {
        return;
    }
    qv_gxmlSetIgnoreWhite(doc, (mode & 2) != 0 ? 1 : 0);
    int dummyLink = 0;
    XmlNodeRef* link = (mode & 1) != 0 ? reinterpret_cast<XmlNodeRef*>(&dummyLink) : nullptr;
    qv_gxmlParse(link, doc, buffer.data(), static_cast<int32_t>(length), 1, length);
    for (int32_t compact : {0, 1}) {
        uint32_t outLength = 0;
        char* out = qv_gxmlToString(e->handle, doc, &outLength, compact);
        if (out != nullptr) {
            if (written != nullptr && compact == 1) {
                written->assign(out, out + outLength);
            }
            qv_knlFree(e->handle, out);
        }
    }
    qv_gxmlFreeNode(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    TestEngine* e = fuzz_engine();
    std::vector<char> written;
    uint8_t mode = data[0];
    parseAndWrite(e, mode, reinterpret_cast<const char*>(data + 1), static_cast<uint32_t>(size - 1), &written);
    parseAndWrite(e, mode, written.data(), static_cast<uint32_t>(written.size()), nullptr);
    fuzz_engineCheck(e);
    return 0;
}
