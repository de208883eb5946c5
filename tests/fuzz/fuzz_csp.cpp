// Fuzz target: libcsp's text and file-container readers. The first byte chooses the reader:
// Base64 decoding, PEM to DER (each of its three line forms through the one entry point), the
// line-break form of PEM text, or the encrypted-file container's header readers (algorithm id,
// key and IV) over the input written as a file.
#include <cstdint>
#include <string>
#include <vector>

#include "csp.h"
#include "fuzz_scratch.h"
#include "fuzz_target.h"

namespace {
constexpr uint8_t kReaders = 5;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    static const std::string path = std::string(fuzz_scratchFolder()) + "/container.enc";
    uint8_t which = data[0] % kReaders;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    CspBuffer out = {0, nullptr};
    switch (which) {
        case 0:
            CSP_Base64Decode(text.c_str(), &out);
            break;
        case 1:
            CSP_PEM2DER(text.c_str(), &out);
            break;
        case 2: {
            std::vector<char> piped(text.size() * 2 + 2);
            CSP_Pipe2Enter(text.c_str(), piped.data());
            break;
        }
        case 3: {
            int nid = 0;
            if (fuzz_writeFile(path.c_str(), data + 1, size - 1)) {
                CSP_GetAlgoNIDFromEncFile(path.c_str(), &nid);
            }
            break;
        }
        default: {
            char* keyiv = nullptr;
            if (fuzz_writeFile(path.c_str(), data + 1, size - 1) && CSP_GetKEYIVFromEncFile(path.c_str(), &keyiv) == 0) {
                CSP_FreeBuf(keyiv);
            }
            break;
        }
    }
    if (out.data != nullptr) {
        CSP_FreeBuf(out.data);
    }
    return 0;
}
