// The drawing pass of the actors pool: the dirty-rectangle list.
//
// Rectangles are screen pixels with inclusive corners. After every insertion the stored
// rectangles neither overlap nor touch: a new rectangle swallows every stored one it meets
// (touching counts), and the scan restarts until nothing more merges. Thirty separate areas
// are the most the list keeps; one more turns the frame into a full redraw.
#include "qva_actorsPoolDrawing.h"

#include "qva_actorsPool.h"

namespace {

int32_t lowHalf(uint32_t corner)
{
    return static_cast<int16_t>(static_cast<uint16_t>(corner & 0xFFFF));
}

int32_t highHalf(uint32_t corner)
{
    return static_cast<int16_t>(static_cast<uint16_t>(corner >> 16));
}

}  // namespace

void qva_actorsPoolDrawingAddDirtyRect(ActorsPool* pool, uint32_t corner1, uint32_t corner2)
{
    if (pool->dirtyCount >= QVA_DIRTY_MAX) {
        pool->fullRedraw = 1;
        return;
    }
    int32_t x1 = lowHalf(corner1);
    int32_t y1 = highHalf(corner1);
    int32_t x2 = lowHalf(corner2);
    int32_t y2 = highHalf(corner2);
    const Rect16& view = pool->viewRect;
    if (view.x1 > x2 || view.y1 > y2 || view.x2 < x1 || view.y2 < y1) {
        return;
    }
    int32_t width = pool->display != nullptr ? pool->display->w : 0;
    int32_t height = pool->display != nullptr ? pool->display->h : 0;
    if (x1 < 0) {
        x1 = 0;
    }
    if (y1 < 0) {
        y1 = 0;
    }
    if (x2 >= width) {
        x2 = width - 1;
    }
    if (y2 >= height) {
        y2 = height - 1;
    }
    bool merged = true;
    while (merged) {
        merged = false;
        uint32_t i = 0;
        while (i < pool->dirtyCount) {
            const Rect16& r = pool->dirtyRects[i];
            if (r.x1 <= x2 && x1 <= r.x2 && r.y1 <= y2 && y1 <= r.y2) {
                x1 = r.x1 < x1 ? r.x1 : x1;
                y1 = r.y1 < y1 ? r.y1 : y1;
                x2 = r.x2 > x2 ? r.x2 : x2;
                y2 = r.y2 > y2 ? r.y2 : y2;
                for (uint32_t j = i + 1; j < pool->dirtyCount; ++j) {
                    pool->dirtyRects[j - 1] = pool->dirtyRects[j];
                }
                --pool->dirtyCount;
                merged = true;
                continue;
            }
            ++i;
        }
    }
    pool->dirtyRects[pool->dirtyCount] = {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                                          static_cast<int16_t>(y2)};
    ++pool->dirtyCount;
}
