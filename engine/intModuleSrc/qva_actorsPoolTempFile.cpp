// Download file names of the pool's load requests: the player's download folder, then the
// request id as five decimal digits.
#include <cstring>

#include "qva_actorsPool.h"
#include "swfPlayer.h"

namespace {

constexpr uint32_t kDigitCount = 5;
constexpr uint16_t kFirstDigitDivisor = 10000;
constexpr char kSeparator = '/';

const char* downloadFolder(ActorsPool* pool)
{
    const PlayerComponent* player = pool->engine != nullptr ? pool->engine->player : nullptr;
    const char* folder = player != nullptr ? player->tempDir : nullptr;
    return folder != nullptr ? folder : SWF_DEFAULT_TEMP_DIR;
}

}  // namespace

uint32_t qva_actorsPoolTempFileNameSize(ActorsPool* pool)
{
    return static_cast<uint32_t>(std::strlen(downloadFolder(pool))) + kDigitCount + 2;
}

void qva_actorsPoolTempFileName(ActorsPool* pool, uint16_t requestId, char* out)
{
    const char* folder = downloadFolder(pool);
    size_t n = std::strlen(folder);
    if (n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) {
        --n;
    }
    std::memcpy(out, folder, n);
    // '/' keeps the file inside the folder on this system.
    out[n++] = kSeparator;
    uint16_t divisor = kFirstDigitDivisor;
    for (uint32_t i = 0; i < kDigitCount; ++i) {
        out[n++] = static_cast<char>('0' + (requestId / divisor) % 10);
        divisor = static_cast<uint16_t>(divisor / 10);
    }
    out[n] = '\0';
}
