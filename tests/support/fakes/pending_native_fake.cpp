// Recording fakes of the functions that the member, native-dispatch and constructor modules
// call and that other modules are building now (clip paths and properties, the clip property
// bridge, TextFormat objects, the Stage services, bitmaps). Weak: each real definition
// replaces its fake once it lands.
#include <string>

#include "fake_log.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"

namespace {
// Stage state the fakes keep, so that a write can be read back.
int32_t g_stageAlign = 4;
int32_t g_stageScaleMode = 1;
int32_t g_showMenu = 1;
}  // namespace

// ---- clip names, properties and paths ----

