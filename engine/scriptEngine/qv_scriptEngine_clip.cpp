// Clip helpers of the script core that read the display list's records.
#include "qv_scriptEngine.h"
#include "qva_actorsPool.h"

Actor* qv_scriptClipParent(Actor* clip) { return clip ? clip->parent : nullptr; }
