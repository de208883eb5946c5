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

[[gnu::weak]] char* qv_scriptGetVariableTextNotObject(ScriptEngineContext*, Actor*, const char* name)
{
    ActorsNeighboursFake& f = actors_fake();
    auto it = f.variables.find(name);
    if (it == f.variables.end() || f.heap == nullptr) {
        return nullptr;
    }
    auto* text = static_cast<char*>(qv_knlMalloc(f.heap, static_cast<uint32_t>(it->second.size() + 1)));
    if (text != nullptr) {
        std::memcpy(text, it->second.c_str(), it->second.size() + 1);
    }
    return text;
}

[[gnu::weak]] int qv_scriptSetClipVariable(ScriptEngineContext*, Actor*, const char* name, const char* text)
{
    actors_fake().variables[name] = text;
    actors_fake().log.push_back(std::string("setVariable ") + name);
    return 1;
}

[[gnu::weak]] int qv_scriptBitmapRemoveUser(ScriptEngineContext*, void*, Actor*)
{
    actors_fake().log.push_back("bitmapRemoveUser");
    return 1;
}

[[gnu::weak]] void qv_vgiFreeTextRuns(EngineHandle*, Actor*)
{
    actors_fake().log.push_back("freeTextRuns");
}

[[gnu::weak]] void qv_fontFreeFormat(EngineHandle*, TextFormatRec*)
{
    actors_fake().log.push_back("freeFormat");
}

[[gnu::weak]] void qv_fontFreeFieldLayout(EngineHandle*, void*)
{
    actors_fake().log.push_back("freeFieldLayout");
}
