// The host's socket calls as the HTTP client needs them. Every call is non-blocking: it
// finishes at once (state 1) or answers "pending" (state 2), and the host later sends the
// engine socket event 50 to 54 through qvwi_sendEvent. Failure states: 245 resolution failed,
// 246 error, 247 closed. Addresses are IPv4 in the host's own 32-bit form.
#pragma once

#include <cstdint>

#include "qv_porting.h"

// 1 with *address at once, 2 pending (event 50 with the request id follows), else failure.
int32_t qvwa_netResolve(QvHostContext host, const char* name, uint16_t requestId, uint32_t* address);
// A host socket of type 0 (stream) or 1; *status 1 when it was created.
intptr_t qvwa_netSocket(QvHostContext host, int32_t type, int32_t* status);
// 1 connected, 2 pending (event 51 with the final state follows), else failure.
int32_t qvwa_netConnect(QvHostContext host, int32_t engineSocket, intptr_t hostSocket, uint32_t address,
                        uint16_t port, uint32_t timeoutMs);
// Bytes taken; *status 1 all taken, 2 part taken (event 52 follows), 246 or 247.
int32_t qvwa_netSend(QvHostContext host, intptr_t socket, const void* data, uint32_t length, uint32_t timeoutMs,
                     int32_t* status);
// Bytes read; *status 1 with at least one byte, 2 nothing now (event 53 follows), 246 or 247.
int32_t qvwa_netRecv(QvHostContext host, intptr_t socket, void* buffer, uint32_t size, uint32_t timeoutMs,
                     int32_t* status);
void qvwa_netClose(QvHostContext host, intptr_t socket);
// Opens a URL in a named window outside the player; method 0 none, 1 GET, 2 POST.
void qvwa_netGetUrl(QvHostContext host, const char* url, const char* window, int32_t method);
void qvwa_netOpenLink(QvHostContext host, const char* link);
// Length of the host's extra request-header line, written into the buffer when it fits.
int32_t qvwa_netGetHeaders(QvHostContext host, char* buffer, uint32_t size);
