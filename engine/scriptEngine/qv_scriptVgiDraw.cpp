// Script-side forwarders of the drawing API. A script may hold a clip that has since been
// removed or replaced: each forwarder draws only on a live clip (the root, or a current clip
// whose script object is not a removed-clip object) and otherwise answers 1 without acting.
#include "qv_scriptVariables.h"
#include "qv_vgInterfaceDraw.h"

namespace {

bool live(Actor* clip)
{
    return qv_scriptIsClipLive(clip) != 0;
}

}  // namespace

int32_t qv_scriptVgiBeginFill(VgI* vgi, Actor* clip, uint32_t rgb, int32_t alpha)
{
    return live(clip) ? qv_vgiBeginFill(vgi, clip, rgb, alpha) : 1;
}

int32_t qv_scriptVgiBeginGradientFill(VgI* vgi, Actor* clip, int32_t type, uint32_t count, const uint32_t* colours,
                                      const uint32_t* alphas, const uint32_t* ratios, const Matrix16* matrix)
{
    return live(clip) ? qv_vgiBeginGradientFill(vgi, clip, type, count, colours, alphas, ratios, matrix) : 1;
}

int32_t qv_scriptVgiBeginBitmapFill(VgI* vgi, Actor* clip, void* bitmap, const Matrix16* matrix, int32_t repeat)
{
    return live(clip) ? qv_vgiBeginBitmapFill(vgi, clip, bitmap, matrix, repeat) : 1;
}

int32_t qv_scriptVgiClear(VgI* vgi, Actor* clip)
{
    return live(clip) ? qv_vgiClear(vgi, clip) : 1;
}

int32_t qv_scriptVgiCurveTo(VgI* vgi, Actor* clip, int32_t controlX, int32_t controlY, int32_t anchorX,
                            int32_t anchorY)
{
    return live(clip) ? qv_vgiCurveTo(vgi, clip, controlX, controlY, anchorX, anchorY) : 1;
}

int32_t qv_scriptVgiEndFill(VgI* vgi, Actor* clip)
{
    return live(clip) ? qv_vgiEndFill(vgi, clip) : 1;
}

int32_t qv_scriptVgiLineStyle(VgI* vgi, Actor* clip, uint8_t thickness, uint32_t rgb, uint8_t alpha)
{
    return live(clip) ? qv_vgiLineStyle(vgi, clip, thickness, rgb, alpha) : 1;
}

int32_t qv_scriptVgiLineTo(VgI* vgi, Actor* clip, int32_t x, int32_t y)
{
    return live(clip) ? qv_vgiLineTo(vgi, clip, x, y) : 1;
}

int32_t qv_scriptVgiMoveTo(VgI* vgi, Actor* clip, int32_t x, int32_t y)
{
    return live(clip) ? qv_vgiMoveTo(vgi, clip, x, y) : 1;
}
