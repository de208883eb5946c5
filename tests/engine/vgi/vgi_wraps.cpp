// Recording wrappers (linked with --wrap) of the kernel's host calls behind FSCommand, FSCommand2
// and stopping all sounds: each call is logged in the fake log, then handed to the real function.
// FSCommand2 answers the number of arguments plus 40, so that a test sees the answer pushed.
#include <cstdint>
#include <string>

#include "fake_log.h"

extern "C" {

void __real__Z19qv_knlSetHostOptionPKvPKcS2_(const void*, const char*, const char*);
int32_t __real__Z16qv_knlFsCommand2PKvPKciPKS2_(const void*, const char*, int32_t, const char* const*);
void __real__Z15qv_knlSoundStopPKvj(const void*, uint32_t);

void __wrap__Z19qv_knlSetHostOptionPKvPKcS2_(const void* object, const char* name, const char* value)
{
    fake_record(std::string("hostOption ") + (name != nullptr ? name : "(null)") + " " +
                (value != nullptr ? value : "(null)"));
    __real__Z19qv_knlSetHostOptionPKvPKcS2_(object, name, value);
}

int32_t __wrap__Z16qv_knlFsCommand2PKvPKciPKS2_(const void* object, const char* command, int32_t count,
                                                const char* const* arguments)
{
    std::string line = std::string("fsCommand2 ") + (command != nullptr ? command : "(null)") + " " +
                       std::to_string(count);
    for (int32_t i = 0; i < count; ++i) {
        line += std::string(" ") + (arguments[i] != nullptr ? arguments[i] : "(null)");
    }
    fake_record(line);
    __real__Z16qv_knlFsCommand2PKvPKciPKS2_(object, command, count, arguments);
    return count + 40;
}

void __wrap__Z15qv_knlSoundStopPKvj(const void* object, uint32_t id)
{
    fake_record("soundStop " + std::to_string(id));
    __real__Z15qv_knlSoundStopPKvj(object, id);
}

}  // extern "C"
