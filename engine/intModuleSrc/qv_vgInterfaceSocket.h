// XMLSocket connections of the VG interface. The script-facing operations (connect, send,
// close) are declared with the XML module (xml_util.h); this header adds the socket layer's
// callbacks and the state queries.
#pragma once

#include <cstdint>

struct EngineHandle;
struct ScriptObject;
struct VgI;

// Host-name resolution finished for the record id: state 1 opens the socket, anything else
// reports onConnect(false) and removes the record. A record that is gone prints the engine's
// assertion line.
void qv_vgiXmlSocketOnResolved(EngineHandle* handle, uint16_t recordId, int32_t state, uint32_t address);
// Connect and error callback: 1 connected (onConnect(true)); 247 closed by the peer (onClose,
// record removed); any other state onConnect(false), record removed.
void qv_vgiXmlSocketOnConnect(EngineHandle* handle, uint32_t socketId, int32_t state);
// Receive callback: reads what arrived and hands every NUL-ended message to the script.
void qv_vgiXmlSocketOnData(EngineHandle* handle, uint32_t socketId, int32_t state);
// Send callback: a part the host did not take at once is not sent later.
void qv_vgiXmlSocketSent(EngineHandle* handle, uint32_t socketId, int32_t state);
// The connected flag of the owner's connection (0 without one); 1 when the owner has one.
int32_t qv_vgiXmlSocketIsConnected(VgI* vgi, ScriptObject* owner);
int32_t qv_vgiXmlSocketExists(VgI* vgi, ScriptObject* owner);
