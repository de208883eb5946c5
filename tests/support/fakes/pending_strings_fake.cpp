// Recording fake of the player service that Object.registerClass calls, until the player
// services' class registration lands. Weak, so the real function wins at link time.
#include <cstdint>
#include <string>

#include "fake_log.h"

struct VgI;
struct ScriptFunction;

[[gnu::weak]] int32_t qv_vgiRegisterClass(VgI*, const char* name, ScriptFunction* constructor)
{
    fake_record(std::string("registerClass ") + (name != nullptr ? name : "-") + (constructor != nullptr ? " fn" : " none"));
    return 1;
}
