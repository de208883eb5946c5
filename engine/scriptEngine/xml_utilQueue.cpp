// Queueing of XML loads (module xml_util): the XML natives record their requests in the
// engine's pending-load list like the other classes; the frame step issues them.
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptLoads.h"
#include "xml_util.h"

static_assert(XML_LOAD_KIND_LOAD == LOAD_KIND_XML && XML_LOAD_KIND_SEND_AND_LOAD == LOAD_KIND_XML_SEND_AND_LOAD,
              "the XML load kinds are the pending-load kinds");

int32_t xml_util_queueLoad(ScriptEngineContext* engine, uint32_t kind, ScriptObject* listener, ScriptObject* sender,
                           const char* url) {
    if (!engine || !listener || !url) return 0;
    uint32_t n = static_cast<uint32_t>(std::strlen(url));
    char* copy = static_cast<char*>(qv_knlMalloc(engine->allocCtx, n + 1));
    if (!copy) return 0;
    std::memcpy(copy, url, n + 1);
    PendingLoad* r = qv_scriptNewPendingLoad(engine, kind);
    if (!r) {
        qv_knlFree(engine->allocCtx, copy);
        return 0;
    }
    r->url = copy;
    r->listener = listener;
    qv_scriptObjectRef(engine, listener);
    if (sender) {
        r->windowOrSender = sender;
        qv_scriptObjectRef(engine, sender);
    }
    return qv_scriptAppendPendingLoad(engine, r);
}
