// Recording stand-in of the player services' imported-movie load, which the ImportAssets tag
// calls. Weak: the real definition replaces it at link time. Tests and desktop tools only.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_vgInterface.h"
#include "qva_parserSprite.h"

// Takes a relative URL as a local file named by it, as the services do for a movie played from
// the device: the parser loads it at once. Absolute paths, parent steps and network URLs are
// refused, since the desktop tools link this stand-in too.
[[gnu::weak]] int32_t qv_vgiLoadImportedMovie(VgI* vgi, void* importBlock, const char* url)
{
    fake_record(std::string("loadImportedMovie ") + (url != nullptr ? url : "-"));
    if (vgi == nullptr || vgi->parser == nullptr || url == nullptr || url[0] == '\0' || url[0] == '/' ||
        std::strstr(url, "..") != nullptr || std::strchr(url, ':') != nullptr) {
        return 0;
    }
    qva_parserLoadImportedMovie(vgi->parser, url, importBlock);
    return 1;
}
