// Recording fake of the actors pool's button, pointer and focus operations (the buttons,
// pointer input and keyboard focus of the display list, built with their own issue) that the
// player and its frame step call. Weak, so the real functions win when they land.
#include <string>

#include "fake_log.h"
#include "qva_actorsPool.h"

[[gnu::weak]] int32_t qv_actorPoolLoadEventButtonActions(ActorsPool*, PlayerEvent*, ScriptEngineContext*)
{
    fake_record("buttonActions");
    return fake_state().buttonActionsResult;
}

[[gnu::weak]] int32_t qva_actorsPoolHandleInput(ActorsPool*, PlayerEvent* event, ScriptEngineContext*)
{
    fake_record("handleInput " + std::to_string(event->kind));
    return fake_state().handleInputResult;
}

[[gnu::weak]] void qva_actorsPoolFocusCommand(ActorsPool*, int32_t command)
{
    fake_record("focusCommand " + std::to_string(command));
}

[[gnu::weak]] void qva_actorsPoolSetFocus(ActorsPool*, Actor*)
{
    fake_record("setFocus");
}
