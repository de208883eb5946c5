// Recording stand-in of the load callback the run loop's onLoadInit delivery calls, built with
// the pending loads. Weak: the real definition replaces it at link time. Tests and desktop
// tools only.
#include "fake_log.h"
#include "qv_scriptActions.h"

[[gnu::weak]] int qv_scriptOnLoadInit(ScriptEngineContext*, ScriptObject*, Actor*)
{
    fake_record("onLoadInit clip");
    return 0;
}
