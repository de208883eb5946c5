// Recording fakes of the colour-transform forwarders that the Color methods call, until the
// forwarders land. Weak: the real definitions win.
#include "fake_log.h"
#include "basic_types.h"
#include "qv_vgInterface.h"

[[gnu::weak]] int32_t qv_scriptVgiGetColorTransform(VgI*, Actor*, ColorXform* out)
{
    fake_record("getColorTransform");
    *out = ColorXform{256, 256, 256, 256, 0, 0, 0, 0};
    return 1;
}

[[gnu::weak]] int32_t qv_scriptVgiSetColorTransform(VgI*, Actor*, const ColorXform*)
{
    fake_record("setColorTransform");
    return 1;
}
