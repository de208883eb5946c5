// Recording fake of a function that the device-font text fields call and that another module is
// building now: the word bounds of the text-field methods. Weak: the real definition replaces it
// once it lands.
#include <string>

#include "fake_log.h"
#include "qv_scriptText.h"

[[gnu::weak]] int qv_scriptWordBoundsAt(ScriptEngineContext*, Actor*, int32_t index, int32_t*, int32_t*)
{
    fake_record("wordBoundsAt " + std::to_string(index));
    return 0;
}
