// The test host's sockets: the host socket calls (qvwa_net*) over real TCP sockets on this
// machine, answering at once (state 1) as a blocking host would. A test can make receives
// answer "pending" now and then, and deliver the data events itself, to drive the engine's
// partial-line and event paths; every wait is bounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EngineHandle;

struct TestNet {
    uint32_t recvLimit = 0;        // at most this many bytes per receive (0: no limit)
    uint32_t pendingEvery = 0;     // every Nth receive answers "pending" (0: never)
    uint32_t maxWaitMs = 2000;     // a receive waits at most this long, then fails (246)
    std::string headerLine;        // the host's extra request-header line
    std::vector<std::string> getUrls;   // "url|window|method" of every getURL handed out
    // Engine socket ids whose receive answered "pending" and wait for event 53.
    std::vector<uint32_t> waiting;
    uint32_t recvCalls = 0;
};

// The one state of this process's test sockets (tests run one at a time).
TestNet& testnet_state();
void testnet_reset();
// Sends event 53 to every waiting socket (through the HTTP client's dispatcher) until none
// waits or the rounds run out; the number of events sent.
uint32_t testnet_pump(EngineHandle* handle, uint32_t rounds = 10000);
