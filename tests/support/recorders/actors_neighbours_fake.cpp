// Recording fakes of the operations the actors pool calls in modules not built yet:
// the script runtime's clip objects, clip events, bound variables and matrix decomposition
// (qv_scriptEngine), text-format and field-layout release (qv_font), the player services'
// text runs (qv_vgInterface) and bitmap users.
// Replaced by those modules as they land; weak, so a real definition always wins.
#include "actors_neighbours_fake.h"

#include <cmath>
#include <cstring>

#include "qv_knl_memory.h"
#include "qva_actorsPool.h"

struct ScriptEngineContext;
struct ScriptObject;

ActorsNeighboursFake& actors_fake()
{
    static ActorsNeighboursFake state;
    return state;
}

void actors_fakeReset()
{
    actors_fake() = ActorsNeighboursFake{};
}

