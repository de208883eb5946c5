// The text-field frame tests watch the field drawer through a link-time wrap: each call records
// whether colour work is needed, the rotation and the visible rectangle it was handed.
#include <string>

#include "fake_log.h"
#include "vis_textframe.h"

extern "C" int32_t __wrap__Z16qv_fontDrawFieldP10ActorsPoolPK18EditTextDefinitionP5ActorPvP13EditSelectioniP14TextDrawRecord(
    ActorsPool*, const EditTextDefinition*, Actor*, void*, EditSelection*, int32_t colourTransformNeeded,
    TextDrawRecord* record)
{
    fake_record("fontDrawField " + std::to_string(colourTransformNeeded) + " " + std::to_string(record->rotation) +
                " " + std::to_string(record->clip[0]) + "," + std::to_string(record->clip[1]) + "," +
                std::to_string(record->clip[2]) + "," + std::to_string(record->clip[3]));
    return 1;
}
