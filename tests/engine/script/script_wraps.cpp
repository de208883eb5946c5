// Player services that the script unit tests observe, wrapped at link time (extra.cmake):
// these tests run the script core without a player, so the wraps record the calls and answer
// as a player at its defaults would (stage 320x240, show-all, centred, menu shown).
#include <string>

#include "fake_log.h"
#include "script_fakes.h"
#include "qv_scriptVariables.h"
namespace {
int32_t g_stageAlign = 4;
int32_t g_stageScaleMode = 1;
int32_t g_showMenu = 1;
}  // namespace
extern "C" {
int32_t __wrap__Z19qv_vgiGetStageAlignP3VgI(VgI*) { return g_stageAlign; }
int32_t __wrap__Z23qv_vgiGetStageScaleModeP3VgI(VgI*) { return g_stageScaleMode; }
int32_t __wrap__Z17qv_vgiGetShowMenuP3VgI(VgI*) { return g_showMenu; }
int32_t __wrap__Z19qv_vgiGetStageWidthP3VgI(VgI*) { return 320; }
int32_t __wrap__Z20qv_vgiGetStageHeightP3VgI(VgI*) { return 240; }
int32_t __wrap__Z19qv_vgiSetStageAlignP3VgIi(VgI*, int32_t code)
{
    fake_record("setStageAlign " + std::to_string(code));
    g_stageAlign = code;
    return 1;
}
int32_t __wrap__Z23qv_vgiSetStageScaleModeP3VgIi(VgI*, int32_t mode)
{
    fake_record("setStageScaleMode " + std::to_string(mode));
    g_stageScaleMode = mode;
    return 1;
}
int32_t __wrap__Z17qv_vgiSetShowMenuP3VgIi(VgI*, int32_t flag)
{
    fake_record("setShowMenu " + std::to_string(flag));
    g_showMenu = flag;
    return 1;
}
int32_t __wrap__Z19qv_vgiRegisterClassP3VgIPKcP14ScriptFunction(VgI*, const char* name, ScriptFunction* constructor)
{
    fake_record(std::string("registerClass ") + (name != nullptr ? name : "-") + (constructor != nullptr ? " fn" : " none"));
    return 1;
}
int32_t __real__Z23qv_scriptVgiGetPropertyP3VgIP5ActorP13PropertyValuei(VgI*, Actor*, PropertyValue*, int32_t);
int32_t __wrap__Z23qv_scriptVgiGetPropertyP3VgIP5ActorP13PropertyValuei(VgI* vgi, Actor* clip, PropertyValue* value,
                                                                         int32_t id)
{
    fake_record("getProperty " + std::to_string(id));
    return __real__Z23qv_scriptVgiGetPropertyP3VgIP5ActorP13PropertyValuei(vgi, clip, value, id);
}
// updateAfterEvent's display update is recorded, not drawn: these tests run without a player.
void __wrap__Z19qv_vgiUpdateDisplayP3VgI(VgI*)
{
    fake_record("updateDisplay");
}
// The bound-field reset counts on the fake clips of these tests instead of touching a player.
int __wrap__Z28qv_scriptResetBoundTextFieldP19ScriptEngineContextP5Actor(ScriptEngineContext*, Actor* clip)
{
    ++asFake(clip)->resets;
    return 1;
}
}  // extern "C"
