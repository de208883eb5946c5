// The entry point every fuzz target defines. Built with -DSWF_FUZZ=ON each target links with
// libFuzzer; in the ordinary builds it links with fuzz_replay_main.cpp, which feeds it the
// committed seeds and regression inputs.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
