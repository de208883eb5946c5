// Plays a movie with the headless runner (swfrun) and returns its trace lines: the shared
// driver of the script end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "swfrun_play.h"

namespace scripttest {

inline std::vector<std::string> swfrunTrace(const swftest::Movie& movie, int frames = 1, const std::string& tag = "")
{
    return swftest::swfrunPlay(movie, frames, tag).lines;
}

}  // namespace scripttest
