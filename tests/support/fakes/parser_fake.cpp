// Recording fake of the imported-movie loading of the tag parser that the player's load events
// call. Definitions are weak, so that a real function that has landed wins at link time.
// Replaced by the sprite, export and import tags of the tag parser (engine/intModuleSrc) when
// they land.
#include <string>

#include "fake_log.h"
#include "swf_neighbours.h"

[[gnu::weak]] int32_t qva_parserLoadImportedMovie(ParseContext*, const char* localPath, void*)
{
    fake_record(std::string("loadImportedMovie ") + (localPath != nullptr ? localPath : "-"));
    return 1;
}
