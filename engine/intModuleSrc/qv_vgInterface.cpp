// The VG interface record.
#include "qv_vgInterface.h"

void qv_vgiInit(EngineHandle* kernel, VgI* vgi, ResourceCache* cache, ActorsPool* pool,
                ParseContext* parser)
{
    if (vgi == nullptr) {
        return;
    }
    vgi->kernel = kernel;
    vgi->cache = cache;
    vgi->pool = pool;
    vgi->parser = parser;
}
