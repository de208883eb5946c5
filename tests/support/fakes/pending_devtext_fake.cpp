// Recording fakes of the functions that the device-font text fields call and that other modules
// are building now: the word bounds of the text-field methods and the host's text drawer (for
// hosts without a font service). Weak: each real definition replaces its fake once it lands.
#include <string>

#include "fake_log.h"
#include "qv_fontField.h"
#include "qv_scriptText.h"
#include "vis_textframe.h"

[[gnu::weak]] int qv_scriptWordBoundsAt(ScriptEngineContext*, Actor*, int32_t index, int32_t*, int32_t*)
{
    fake_record("wordBoundsAt " + std::to_string(index));
    return 0;
}

// The run handed to the host: position, RGB565 colour and character count.
[[gnu::weak]] int32_t qvwa_fontDrawText(QvHostContext, const TextDrawRecord* record)
{
    fake_record("qvwa_fontDrawText " + std::to_string(record->x) + " " + std::to_string(record->y) + " " +
                std::to_string(record->color) + " " + std::to_string(record->count));
    return 1;
}
