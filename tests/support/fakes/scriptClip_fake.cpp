// Fakes of the script runtime's clip, path, variable, loader and bitmap operations that the
// script core calls (the clip-object and path modules of the script runtime, built with the
// interpreter). Each answers "nothing there". Replaced by those modules as they land; weak,
// so a real definition always wins.
#include "qv_scriptEngine.h"

