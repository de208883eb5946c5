// Shared state of the actors-pool tests' link-time wraps of the neighbours the pool calls
// (script runtime clip operations, text formats, the player services' text runs). Tests read
// the log and choose the results.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ActorsPool;
struct Actor;
struct EngineHandle;

struct ActorsNeighboursFake {
    std::vector<std::string> log;
    EngineHandle* heap = nullptr;        // texts handed out are allocated here
    int syncResult = 1;
    int32_t failQueueEventAt = -1;       // >= 0: the clip-event queueing call with this index fails
    int32_t queueEventCalls = 0;
    std::map<std::string, std::string> variables;
    // Timeline stepping, for tests that wrap it: null runs the real stepping.
    std::function<int32_t(ActorsPool*, Actor*)> advance;
};

ActorsNeighboursFake& actors_fake();
void actors_fakeReset();
