// The fuzz host's scripted sockets (fuzz_net.cpp): every connection receives this reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// chunk: at most this many bytes per receive (0: as many as asked).
void fuzznet_setReply(const uint8_t* data, size_t size, uint32_t chunk);
