// Fuzz target: one DoAction block run. The input is the block's bytes; a writer-made movie of
// one frame (a shape, a text field and a sprite to reach, then the block) carries it.
#include <cstdint>
#include <vector>

#include "fuzz_play.h"
#include "fuzz_target.h"
#include "swf_writer.h"

namespace {
constexpr uint32_t kFrames = 2;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace swftest;
    Movie m;
    m.version = 8;
    m.add(defineSprite(1, {showFrame(), showFrame()}));
    Place p = Place::character(1, 1);
    p.name = "clip";
    m.add(placeObject2(p, m.version));
    EditText field;
    field.id = 2;
    field.bounds = pixelRect(0, 0, 100, 20);
    field.variableName = "v";
    field.initialText = "text";
    m.add(defineEditText(field));
    Place q = Place::character(2, 2);
    q.name = "field";
    m.add(placeObject2(q, m.version));
    m.add(doAction(Bytes(data, data + size)));
    m.add(showFrame());
    Bytes movie = buildMovie(m);
    fuzz_playMovie(movie.data(), movie.size(), kFrames);
    return 0;
}
