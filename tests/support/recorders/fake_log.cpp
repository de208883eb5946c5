// Shared state of the recording fakes (goes with the last fake).
#include "fake_log.h"

FakeEngineState& fake_state()
{
    static FakeEngineState state;
    return state;
}

void fake_reset()
{
    fake_state() = FakeEngineState{};
}

void fake_record(const std::string& call)
{
    fake_state().calls.push_back(call);
}

size_t fake_count(const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& c : fake_state().calls) {
        if (c.compare(0, prefix.size(), prefix) == 0) {
            ++n;
        }
    }
    return n;
}
