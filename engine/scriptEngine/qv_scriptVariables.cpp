// Variable, member and scope actions. Until each is built its action leaves the stack as
// it is.
#include "qv_scriptVariables.h"

int qv_actionGetVariable(ScriptEngineContext*) { return 1; }
int qv_actionSetVariable(ScriptEngineContext*) { return 1; }
int qv_actionGetMember(ScriptEngineContext*) { return 1; }
int qv_actionSetMember(ScriptEngineContext*) { return 1; }
int qv_actionGetProperty(ScriptEngineContext*) { return 1; }
int qv_actionSetProperty(ScriptEngineContext*) { return 1; }
int qv_actionWith(ScriptEngineContext*, ActionContext*) { return 1; }
int qv_actionEnumerate(ScriptEngineContext*) { return 1; }
int qv_actionEnumerate2(ScriptEngineContext*) { return 1; }
int qv_actionTargetPath(ScriptEngineContext*) { return 1; }
