// Player services: the script drawing API (recording, flushing, building the shape).
//
// The built shape is laid out exactly as the tag parser lays out a DefineShape3 definition
// (qva_parserShape.h): one style set per drawing path, each with its one fill style and its
// line-style table, then the edges of all sets, then their style changes. A path's style
// changes ("groups") say which fill and line the following edges use; each records the running
// edge count at its end.
//
// A path's line table has room for every lineStyle command plus two copies of the line style
// in force carried into a group that a fill or a first edge opens.
#include "qv_vgInterfaceDraw.h"

#include <cstddef>
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_parserResource.h"
#include "qva_parserShape.h"

namespace {

constexpr const char* kModule = "intModuleSrc/qv_vgInterface";
constexpr int32_t kDrawingDepth = -QVA_SCRIPT_DEPTH_BASE;
constexpr uint32_t kShapeFlags = QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM;  // 0x0C
constexpr uint32_t kNoScriptSeq = 0xFFFFFFFFu;
constexpr uint16_t kNone = kVisNoStyle;
constexpr int32_t kPercent = 100;
constexpr int32_t kFull = 255;
constexpr int64_t kSubpixel = 16;
constexpr int64_t kEdgeLimit = 32700;
constexpr uint32_t kCarriedLines = 2;
constexpr uint32_t kAlign = 8;
constexpr uint32_t kIndexListSize = 8;  // one u16 index, padded
constexpr uint64_t kMaxShapeBytes = 0x7FFFFFF0u;
constexpr uint32_t kMaxGradientColours = 255;

// The per-path counters kept in the path's reserved words.
struct PathState {
    uint32_t pointCount;      // moveTo, lineTo, curveTo and endFill
    uint32_t styleCount;      // fill, gradient, bitmap-fill and line-style commands
    uint16_t lineStyleCount;
    uint8_t gradientCount;
    uint8_t colourCount;      // of the last gradient
    uint8_t fillBegun;        // a fill or a moveTo was recorded
    uint8_t fillEnded;        // endFill was recorded
    uint8_t bitmapFillCount;
};
static_assert(sizeof(PathState) <= sizeof(DrawingPath::reserved));

// Command data.
struct FillCommand {
    uint8_t red, green, blue, alpha;  // alpha in percent
};
struct GradientCommand {
    DrawGradientData arrays;  // ratios (u8), colours (u32 0xRRGGBB), alphas (u8 percent); owned
    Matrix16 matrix;
    uint8_t count;
    uint8_t type;             // 1 linear, 0 radial
};
struct LineCommand {
    uint8_t red, green, blue, alpha, thickness;
};
struct PointCommand {
    int32_t x, y, controlX, controlY;
};
struct BitmapCommand {
    Matrix16 matrix;
    uint8_t clip;             // 1: the bitmap does not repeat
    void* bitmap;
};

PathState stateOf(const DrawingPath* path)
{
    PathState s{};
    std::memcpy(&s, path->reserved, sizeof s);
    return s;
}

void storeState(DrawingPath* path, const PathState& s) { std::memcpy(path->reserved, &s, sizeof s); }

ActorsPool* poolOf(VgI* vgi) { return vgi != nullptr ? vgi->pool : nullptr; }

// ---- bitmap fills and their BitmapData objects ----
// A bitmap fill names pixels inside a BitmapData object. The object must outlive every shape
// that draws them, and changes of its pixels must reach those shapes: so a drawing shape holds
// one count on each object its fills name (`bitmapObject`, then `moreBitmaps`) and stands in
// each object's user list. The count is taken by the beginBitmapFill native (once per object
// while the record waits), which also puts an empty entry in the list; the record keeps both
// (`pendingBitmap`, then `pendingMore`) until a flush hands them to the new shape, together with
// those of the shape it replaces (its drawing is drawn again whole). The actor's release gives
// them back (user entry out, count dropped, object released), unless its drawing stays while
// the shape goes (a disposed bitmap): then the counts go back to the record for the next flush.

BitmapBuffer* bufferOf(void* object)
{
    auto* o = static_cast<ScriptObject*>(object);
    return o != nullptr && o->classId == CLASS_BITMAPDATA ? static_cast<BitmapBuffer*>(o->native) : nullptr;
}

// The first user entry of the buffer that names the given actor (null: an empty entry).
BitmapUser* userEntry(BitmapBuffer* buffer, const Actor* actor)
{
    for (BitmapUser* u = buffer != nullptr ? buffer->dependents : nullptr; u != nullptr; u = u->next) {
        if (u->actor == actor) {
            return u;
        }
    }
    return nullptr;
}

// The shape takes over a count on the object: it fills an empty user entry (one is added when
// none is left, as when two drawings wait on one bitmap). 0 when no entry can be had.
int32_t adoptBitmap(ActorsPool* pool, Actor* shape, void* object)
{
    BitmapBuffer* buffer = bufferOf(object);
    if (buffer != nullptr) {
        BitmapUser* entry = userEntry(buffer, nullptr);
        if (entry != nullptr) {
            entry->actor = shape;
        } else if (qv_bitmapAddUser(qva_actorsPoolScript(pool), buffer, shape) == 0) {
            return 0;
        }
    }
    shape->bitmapObject = object;
    return 1;
}

// Gives back a count that no shape took: one empty entry leaves the list and the object is
// released, freed when nothing else holds it.
void dropBitmap(ActorsPool* pool, void* object)
{
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    if (object == nullptr || script == nullptr) {
        return;
    }
    qv_scriptBitmapRemoveUser(script, object, nullptr);
    qv_scriptObjectUnref(script, static_cast<ScriptObject*>(object));
    qv_scriptReleaseValue(script, static_cast<ScriptValue>(object));
}

void dropPendingBitmap(ActorsPool* pool, DrawingApiRecord* record)
{
    qv_vgiDropPendingBitmaps(pool, record);
}

// Objects held as a first object and a list of further ones.
struct HeldSet {
    void* first = nullptr;
    HeldBitmap* more = nullptr;

    bool holds(const void* object) const
    {
        if (object == first) {
            return true;
        }
        for (const HeldBitmap* h = more; h != nullptr; h = h->next) {
            if (h->object == object) {
                return true;
            }
        }
        return false;
    }
};

// Adds an object with its count to the set, in the node given (null: one is allocated when
// needed). An object already in the set gives its count back instead. 0 when no node can be
// had (the count is then given back too).
int32_t addHeld(ActorsPool* pool, HeldSet* set, void* object, HeldBitmap* node)
{
    if (set->holds(object)) {
        dropBitmap(pool, object);
        qv_knlFree(pool->engine, node);
        return 1;
    }
    if (set->first == nullptr) {
        set->first = object;
        qv_knlFree(pool->engine, node);
        return 1;
    }
    if (node == nullptr) {
        node = static_cast<HeldBitmap*>(qv_knlMalloc(pool->engine, sizeof(HeldBitmap)));
        if (node == nullptr) {
            dropBitmap(pool, object);
            return 0;
        }
    }
    node->object = object;
    node->next = set->more;
    set->more = node;
    return 1;
}

// Gives back every count of the set.
void dropHeld(ActorsPool* pool, HeldSet* set)
{
    dropBitmap(pool, set->first);
    set->first = nullptr;
    while (set->more != nullptr) {
        HeldBitmap* h = set->more;
        set->more = h->next;
        dropBitmap(pool, h->object);
        qv_knlFree(pool->engine, h);
    }
}

// The shape takes every count of the set, each with a user entry. 0 when an entry cannot be
// had: the counts not taken are given back (the caller removes the shape).
int32_t adoptHeld(ActorsPool* pool, Actor* shape, HeldSet* set)
{
    if (set->first != nullptr) {
        void* first = set->first;
        set->first = nullptr;
        if (adoptBitmap(pool, shape, first) == 0) {
            dropBitmap(pool, first);
            dropHeld(pool, set);
            return 0;
        }
    }
    while (set->more != nullptr) {
        HeldBitmap* h = set->more;
        set->more = h->next;
        BitmapBuffer* buffer = bufferOf(h->object);
        BitmapUser* entry = userEntry(buffer, nullptr);
        if (entry != nullptr) {
            entry->actor = shape;
        } else if (buffer != nullptr && qv_bitmapAddUser(qva_actorsPoolScript(pool), buffer, shape) == 0) {
            dropBitmap(pool, h->object);
            qv_knlFree(pool->engine, h);
            dropHeld(pool, set);
            return 0;
        }
        h->next = shape->moreBitmaps;
        shape->moreBitmaps = h;
    }
    return 1;
}

// Takes a shape's counts into the set, its user entries left empty for the next shape.
// 0 when a node cannot be had (the set's counts and the shape's are then all given back).
int32_t takeShapeHeld(ActorsPool* pool, Actor* shape, HeldSet* set)
{
    int32_t ok = 1;
    void* first = shape->bitmapObject;
    shape->bitmapObject = nullptr;
    HeldBitmap* more = shape->moreBitmaps;
    shape->moreBitmaps = nullptr;
    if (first != nullptr) {
        if (BitmapUser* entry = userEntry(bufferOf(first), shape)) {
            entry->actor = nullptr;
        }
        ok = addHeld(pool, set, first, nullptr);
    }
    while (more != nullptr) {
        HeldBitmap* h = more;
        more = h->next;
        if (BitmapUser* entry = userEntry(bufferOf(h->object), shape)) {
            entry->actor = nullptr;
        }
        if (ok != 0) {
            ok = addHeld(pool, set, h->object, h);
        } else {
            dropBitmap(pool, h->object);
            qv_knlFree(pool->engine, h);
        }
    }
    if (ok == 0) {
        dropHeld(pool, set);
    }
    return ok;
}

// Any allocation failure drops every drawing of the pool.
int32_t fail(ActorsPool* pool)
{
    for (DrawingApiRecord* r = pool->drawings; r != nullptr; r = r->next) {
        dropPendingBitmap(pool, r);
    }
    qva_actorsPoolFreeDrawings(pool);
    return 0;
}

void* allocData(ActorsPool* pool, size_t size)
{
    void* p = qv_knlMalloc(pool->engine, static_cast<uint32_t>(size));
    if (p != nullptr) {
        std::memset(p, 0, size);
    }
    return p;
}

// The record's current path, a new one first when `fresh` says so. Null on failure.
DrawingPath* currentPath(VgI* vgi, DrawingApiRecord* record, bool fresh)
{
    DrawingPath* path = record->lastPath;
    if (path != nullptr && fresh) {
        path = qv_vgiNewDrawingPath(vgi, record, path);
    }
    return path;
}

// Appends a command with its data block; null (nothing appended) when out of memory.
void* appendCommand(VgI* vgi, DrawingPath* path, uint32_t kind, size_t dataSize)
{
    void* data = allocData(vgi->pool, dataSize);
    if (data == nullptr) {
        return nullptr;
    }
    DrawCommand* node = qv_vgiAddDrawCommand(vgi, path, kind);
    if (node == nullptr) {
        qv_knlFree(vgi->pool->engine, data);
        return nullptr;
    }
    node->data = data;
    return data;
}

// Common head of the three fill commands: the path to record on (a new one when this path
// already began a fill), its counters updated.
DrawingPath* fillPath(VgI* vgi, Actor* clip, uint32_t kind, uint8_t colours)
{
    DrawingApiRecord* record = qva_actorsPoolGetDrawing(vgi->pool, clip, nullptr, 1);
    if (record == nullptr) {
        return nullptr;
    }
    DrawingPath* path = currentPath(vgi, record, stateOf(record->lastPath).fillBegun != 0);
    if (path == nullptr) {
        return nullptr;
    }
    PathState s = stateOf(path);
    s.fillBegun = 1;
    ++s.styleCount;
    if (kind == QVA_DRAW_BEGIN_GRADIENT_FILL) {
        ++s.gradientCount;
        s.colourCount = colours;
    } else if (kind == QVA_DRAW_BEGIN_BITMAP_FILL) {
        ++s.bitmapFillCount;
    }
    storeState(path, s);
    return path;
}

void splitRgb(uint32_t rgb, uint8_t* r, uint8_t* g, uint8_t* b)
{
    *r = static_cast<uint8_t>(rgb >> 16);
    *g = static_cast<uint8_t>(rgb >> 8);
    *b = static_cast<uint8_t>(rgb);
}

bool validPool(VgI* vgi) { return poolOf(vgi) != nullptr && vgi->pool->engine != nullptr; }

// ---- shape building ----

uint32_t align(uint64_t v) { return static_cast<uint32_t>((v + kAlign - 1) / kAlign * kAlign); }

uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) { return qva_parserRgb565(r, g, b); }

uint16_t rgb565Of(uint32_t rgb)
{
    uint8_t r, g, b;
    splitRgb(rgb, &r, &g, &b);
    return rgb565(r, g, b);
}

// Percent to 0..255; a value past 100 (a byte from an unchecked caller) stays opaque.
uint8_t alphaOf(uint32_t percent)
{
    uint32_t a = percent * kFull / kPercent;
    return static_cast<uint8_t>(a > kFull ? kFull : a);
}

int32_t sixteenths(int64_t pixels)
{
    int64_t v = pixels * kSubpixel;
    if (v < INT16_MIN || v > INT16_MAX) {
        return static_cast<int32_t>(v > 0 ? kEdgeLimit : -kEdgeLimit);
    }
    return static_cast<int32_t>(v);
}

int16_t clampPixel(int64_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v)); }

// What one path needs in the block, measured from its commands.
struct PathSize {
    const DrawCommand* fill;  // the path's last fill command
    uint32_t points;
    uint32_t styles;
    uint32_t lines;
    uint32_t fillBytes;
    uint32_t setBytes;
};

uint32_t fillBytesOf(const DrawCommand* c)
{
    if (c == nullptr) {
        return 0;
    }
    switch (c->kind) {
    case QVA_DRAW_BEGIN_GRADIENT_FILL: {
        const auto* g = static_cast<const GradientCommand*>(c->data);
        return align(sizeof(VisGradient) + uint64_t(g->count) * sizeof(VisGradientStop)) + kIndexListSize;
    }
    case QVA_DRAW_BEGIN_BITMAP_FILL:
        return align(sizeof(VisBitmapFill)) + kIndexListSize;
    default:
        return align(sizeof(VisSolidFill));
    }
}

PathSize measure(const DrawingPath* path)
{
    PathSize z{};
    for (const DrawCommand* c = path->firstCommand; c != nullptr; c = c->next) {
        if (c->data == nullptr && c->kind != QVA_DRAW_END_FILL) {
            continue;
        }
        switch (c->kind) {
        case QVA_DRAW_BEGIN_FILL:
        case QVA_DRAW_BEGIN_GRADIENT_FILL:
        case QVA_DRAW_BEGIN_BITMAP_FILL:
            z.fill = c;
            ++z.styles;
            break;
        case QVA_DRAW_LINE_STYLE:
            ++z.styles;
            ++z.lines;
            break;
        case QVA_DRAW_MOVE_TO:
        case QVA_DRAW_LINE_TO:
        case QVA_DRAW_CURVE_TO:
        case QVA_DRAW_END_FILL:
            ++z.points;
            break;
        default:
            break;
        }
    }
    z.fillBytes = fillBytesOf(z.fill);
    const uint64_t lines = uint64_t(z.lines) + kCarriedLines;
    z.setBytes = align(align(sizeof(StyleSet) + 4u * (z.fill != nullptr ? 1u : 0u)) + uint64_t(z.fillBytes) +
                       lines * sizeof(VisLineStyle));
    return z;
}

// The pen and line state that carries from one path to the next.
struct Pen {
    int64_t x, y;             // current point, pixels
    int64_t startX, startY;   // start of the current subpath
    bool haveLine;
    VisLineStyle line;        // the latest line style
    bool grown;
    int64_t minX, minY, maxX, maxY;

    void include(int64_t px, int64_t py)
    {
        if (!grown) {
            minX = maxX = px;
            minY = maxY = py;
            grown = true;
            return;
        }
        minX = px < minX ? px : minX;
        maxX = px > maxX ? px : maxX;
        minY = py < minY ? py : minY;
        maxY = py > maxY ? py : maxY;
    }
};

// Writes one path's set, edges and groups.
struct PathWriter {
    uint8_t* block;
    uint32_t set;             // offsets in the block
    uint32_t lines;           // line-style table
    uint32_t lineCapacity;
    uint32_t edges;
    uint32_t edgeCapacity;
    uint32_t changes;
    uint32_t changeCapacity;
    uint32_t lineCount = 0;
    uint32_t edgeCount = 0;
    uint32_t changeCount = 0;
    uint16_t fill = kNone;    // fill in force
    uint8_t maxWidth = 0;
    uint32_t previousKind = UINT32_MAX;

    StyleChange* change(uint32_t i) { return reinterpret_cast<StyleChange*>(block + changes) + i; }

    uint16_t addLine(const VisLineStyle& l)
    {
        if (lineCount >= lineCapacity) {
            return kNone;
        }
        std::memcpy(block + lines + lineCount * sizeof(VisLineStyle), &l, sizeof l);
        const uint8_t low = static_cast<uint8_t>(l.width & 0xFF);
        maxWidth = low > maxWidth ? low : maxWidth;
        return static_cast<uint16_t>(lineCount++);
    }

    uint16_t carry(const Pen& pen) { return pen.haveLine ? addLine(pen.line) : kNone; }

    void openGroup(uint16_t fill0, uint16_t line)
    {
        if (changeCount >= changeCapacity) {
            return;
        }
        if (changeCount > 0) {
            change(changeCount - 1)->endIndex = edgeCount;
        }
        StyleChange c{};
        c.endIndex = edgeCount;
        c.fillStyle0 = fill0;
        c.fillStyle1 = kNone;
        c.lineStyle = line;
        std::memcpy(change(changeCount), &c, sizeof c);
        ++changeCount;
    }

    void edge(uint8_t straight, int64_t x0, int64_t y0, int32_t cx, int32_t cy, int64_t x1, int64_t y1)
    {
        if (edgeCount >= edgeCapacity) {
            return;
        }
        ShapeEdge e{};
        e.straight = straight;
        e.x0 = sixteenths(x0);
        e.y0 = sixteenths(y0);
        e.cx = cx;
        e.cy = cy;
        e.x1 = sixteenths(x1);
        e.y1 = sixteenths(y1);
        std::memcpy(block + edges + edgeCount * sizeof(ShapeEdge), &e, sizeof e);
        ++edgeCount;
    }

    // The straight edge back to the subpath start, when a fill is in force and it is open; the
    // pen ends where the subpath began.
    void close(Pen& pen)
    {
        if (fill == kNone || (pen.x == pen.startX && pen.y == pen.startY)) {
            return;
        }
        const int32_t cx = static_cast<int32_t>((int64_t{sixteenths(pen.x)} + sixteenths(pen.startX)) >> 1);
        const int32_t cy = static_cast<int32_t>((int64_t{sixteenths(pen.y)} + sixteenths(pen.startY)) >> 1);
        edge(1, pen.x, pen.y, cx, cy, pen.startX, pen.startY);
        pen.x = pen.startX;
        pen.y = pen.startY;
    }

    void ensureGroup(const Pen& pen)
    {
        if (changeCount == 0) {
            openGroup(kNone, carry(pen));
        }
    }
};

void writeFill(ActorsPool* pool, uint8_t* block, uint32_t at, const DrawCommand* c, StyleSet* set, uint32_t setAt)
{
    switch (c->kind) {
    case QVA_DRAW_BEGIN_FILL: {
        const auto* d = static_cast<const FillCommand*>(c->data);
        VisSolidFill f{};
        f.head.kind = kVisFillSolid;
        f.alpha = alphaOf(d->alpha);
        f.fillIndex = 0;
        f.colour = rgb565(d->red, d->green, d->blue);
        std::memcpy(block + at, &f, sizeof f);
        return;
    }
    case QVA_DRAW_BEGIN_GRADIENT_FILL: {
        const auto* d = static_cast<const GradientCommand*>(c->data);
        auto* g = reinterpret_cast<VisGradient*>(block + at);
        g->head.kind = kVisFillGradient;
        g->radial = d->type == 0 ? 1 : 0;
        g->stopCount = d->count;
        g->fillIndex = 0;
        g->stopsOffset = sizeof(VisGradient);
        g->matrix = d->matrix;
        if (g->radial != 0) {
            // The ramp runs over the square's half width from its centre: a radial fill
            // spans half the units of a linear one, as the shapes of a movie file do.
            g->matrix.a = d->matrix.a / 2;
            g->matrix.b = d->matrix.b / 2;
            g->matrix.c = d->matrix.c / 2;
            g->matrix.d = d->matrix.d / 2;
        }
        const auto* colours = static_cast<const uint32_t*>(d->arrays.colours);
        const auto* alphas = static_cast<const uint8_t*>(d->arrays.alphas);
        const auto* ratios = static_cast<const uint8_t*>(d->arrays.ratios);
        bool opaque = true;
        for (uint32_t i = 0; i < d->count; ++i) {
            VisGradientStop stop{};
            stop.alpha = alphaOf(alphas[i]);
            stop.ratio = ratios[i];
            stop.colour = rgb565Of(colours[i]);
            opaque = opaque && stop.alpha == kFull;
            std::memcpy(block + at + sizeof(VisGradient) + i * sizeof stop, &stop, sizeof stop);
        }
        g->hasAlpha = opaque ? 0 : 1;
        if (opaque) {
            qva_parserBuildGradientRamp(pool->canvas, g);
            std::memset(g->alphaRamp, kFull, sizeof g->alphaRamp);
        } else {
            qva_parserBuildGradientRampAlpha(pool->canvas, g);
        }
        const uint32_t list = at + align(sizeof(VisGradient) + uint64_t(d->count) * sizeof(VisGradientStop));
        set->gradientCount = 1;
        set->gradientListOffset = list - setAt;
        set->bitmapListOffset = list - setAt;
        return;
    }
    case QVA_DRAW_BEGIN_BITMAP_FILL: {
        const auto* d = static_cast<const BitmapCommand*>(c->data);
        VisBitmapFill f{};
        f.head.kind = kVisFillBitmap;
        f.alpha = kFull;
        f.clipped = d->clip;
        f.bitmapId = 0xFFFF;
        f.fillIndex = 0;
        f.matrix = d->matrix;
        f.runTimeBitmap = 1;
        f.runTimeBitmapRef = d->bitmap;
        std::memcpy(block + at, &f, sizeof f);
        const uint32_t list = at + align(sizeof(VisBitmapFill));
        set->bitmapCount = 1;
        set->bitmapListOffset = list - setAt;
        set->gradientListOffset = list - setAt + 2;
        return;
    }
    default:
        return;
    }
}

// One path: its set head, fill and line tables, edges and groups.
void writePath(ActorsPool* pool, PathWriter& w, const DrawingPath* path, const PathSize& z, Pen& pen)
{
    uint8_t* block = w.block;
    auto* set = reinterpret_cast<StyleSet*>(block + w.set);
    const uint32_t table = w.set + static_cast<uint32_t>(sizeof(StyleSet));
    set->fillTableOffset = table - w.set;
    uint32_t at = align(table + 4u * (z.fill != nullptr ? 1u : 0u));
    if (z.fill != nullptr) {
        set->fillCount = 1;
        const uint32_t entry = at - w.set;
        std::memcpy(block + table, &entry, sizeof entry);
        writeFill(pool, block, at, z.fill, set, w.set);
        at += z.fillBytes;
    }
    w.lines = at;
    set->lineStylesOffset = at - w.set;
    for (const DrawCommand* c = path->firstCommand; c != nullptr; c = c->next) {
        if (c->data == nullptr && c->kind != QVA_DRAW_END_FILL) {
            continue;
        }
        switch (c->kind) {
        case QVA_DRAW_BEGIN_FILL:
        case QVA_DRAW_BEGIN_GRADIENT_FILL:
        case QVA_DRAW_BEGIN_BITMAP_FILL:
            // A fill starts its outline at the pen: that is where it closes.
            set->edges.fillsUsed = 1;
            w.openGroup(0, w.carry(pen));
            w.fill = 0;
            pen.startX = pen.x;
            pen.startY = pen.y;
            break;
        case QVA_DRAW_LINE_STYLE: {
            const auto* d = static_cast<const LineCommand*>(c->data);
            VisLineStyle l{};
            l.width = d->thickness != 0 ? d->thickness : 1;
            l.alpha = alphaOf(d->alpha);
            l.colour = rgb565(d->red, d->green, d->blue);
            pen.line = l;
            pen.haveLine = true;
            const uint16_t index = w.addLine(l);
            const bool afterEdge = w.previousKind == QVA_DRAW_LINE_TO || w.previousKind == QVA_DRAW_CURVE_TO;
            if (!afterEdge && w.changeCount > 0) {
                w.change(w.changeCount - 1)->lineStyle = index;
            } else {
                w.openGroup(w.fill, index);
            }
            break;
        }
        case QVA_DRAW_MOVE_TO: {
            const auto* d = static_cast<const PointCommand*>(c->data);
            w.close(pen);
            pen.x = pen.startX = d->x;
            pen.y = pen.startY = d->y;
            pen.include(d->x, d->y);
            break;
        }
        case QVA_DRAW_LINE_TO: {
            const auto* d = static_cast<const PointCommand*>(c->data);
            w.ensureGroup(pen);
            const int32_t cx = sixteenths((pen.x + d->x) >> 1);
            const int32_t cy = sixteenths((pen.y + d->y) >> 1);
            pen.include(pen.x, pen.y);
            w.edge(1, pen.x, pen.y, cx, cy, d->x, d->y);
            pen.x = d->x;
            pen.y = d->y;
            pen.include(d->x, d->y);
            break;
        }
        case QVA_DRAW_CURVE_TO: {
            const auto* d = static_cast<const PointCommand*>(c->data);
            w.ensureGroup(pen);
            pen.include(pen.x, pen.y);
            w.edge(0, pen.x, pen.y, sixteenths(d->controlX), sixteenths(d->controlY), d->x, d->y);
            pen.x = d->x;
            pen.y = d->y;
            pen.include(d->x, d->y);
            break;
        }
        case QVA_DRAW_END_FILL:
            w.close(pen);
            w.fill = kNone;
            break;
        default:
            break;
        }
        w.previousKind = c->kind;
    }
    w.close(pen);
    if (w.changeCount > 0) {
        w.change(w.changeCount - 1)->endIndex = w.edgeCount;
    }
    set->lineCount = w.lineCount;
    set->edges.maxLineWidth = w.maxWidth;
    set->edges.edgeCount = w.edgeCount;
    set->edges.changeCount = w.changeCount;
    const uint32_t run = w.set + static_cast<uint32_t>(offsetof(StyleSet, edges));
    set->edges.edgesOffset = w.edges - run;
    set->edges.changesOffset = w.changes - run;
}

Actor* drawingShapeOf(ActorsPool* pool, Actor* clip)
{
    for (Actor* a = clip != nullptr ? clip->firstChild : pool->rootFirst; a != nullptr; a = a->next) {
        if (a->depth == kDrawingDepth) {
            return a;
        }
        if (a->depth > kDrawingDepth) {
            break;
        }
    }
    return nullptr;
}

// Removes the clip's drawing shape, its area redrawn.
void removeShape(ActorsPool* pool, Actor* clip)
{
    Actor* shape = drawingShapeOf(pool, clip);
    if (shape == nullptr) {
        return;
    }
    if (pool->fullRedraw == 0) {
        qva_actorsPoolDirtyRect(pool, &shape->worldBounds);
    }
    Actor* saved = pool->currentParent;
    pool->currentParent = clip;
    qva_actorsPoolRemoveAtDepth(pool, kDrawingDepth);
    pool->currentParent = saved;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------------------------

int32_t qv_vgiBeginFill(VgI* vgi, Actor* clip, uint32_t rgb, int32_t alpha)
{
    if (!validPool(vgi)) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    DrawingPath* path = fillPath(vgi, clip, QVA_DRAW_BEGIN_FILL, 0);
    auto* d = path != nullptr
                  ? static_cast<FillCommand*>(appendCommand(vgi, path, QVA_DRAW_BEGIN_FILL, sizeof(FillCommand)))
                  : nullptr;
    if (d == nullptr) {
        return fail(pool);
    }
    splitRgb(rgb, &d->red, &d->green, &d->blue);
    d->alpha = static_cast<uint8_t>(alpha < 0 ? 0 : (alpha > kPercent ? kPercent : alpha));
    pool->drawingsChanged = 1;
    return 1;
}

int32_t qv_vgiBeginGradientFill(VgI* vgi, Actor* clip, int32_t type, uint32_t count, const uint32_t* colours,
                                const uint32_t* alphas, const uint32_t* ratios, const Matrix16* matrix)
{
    if (!validPool(vgi)) {
        return 1;
    }
    // The colour count is a byte of the command: a longer gradient is refused, not wrapped.
    if (count == 0 || count > kMaxGradientColours || colours == nullptr || alphas == nullptr || ratios == nullptr ||
        matrix == nullptr) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    DrawingPath* path = fillPath(vgi, clip, QVA_DRAW_BEGIN_GRADIENT_FILL, static_cast<uint8_t>(count));
    auto* d = path != nullptr ? static_cast<GradientCommand*>(
                                    appendCommand(vgi, path, QVA_DRAW_BEGIN_GRADIENT_FILL, sizeof(GradientCommand)))
                              : nullptr;
    if (d == nullptr) {
        return fail(pool);
    }
    d->matrix = *matrix;
    d->count = static_cast<uint8_t>(count);
    d->type = type == QV_DRAW_GRADIENT_LINEAR ? 1 : 0;
    auto* c = static_cast<uint32_t*>(allocData(pool, count * sizeof(uint32_t)));
    d->arrays.colours = c;
    auto* a = static_cast<uint8_t*>(allocData(pool, count));
    d->arrays.alphas = a;
    auto* r = static_cast<uint8_t*>(allocData(pool, count));
    d->arrays.ratios = r;
    if (c == nullptr || a == nullptr || r == nullptr) {
        return fail(pool);
    }
    for (uint32_t i = 0; i < count; ++i) {
        c[i] = colours[i];
        a[i] = static_cast<uint8_t>(alphas[i]);
        r[i] = static_cast<uint8_t>(ratios[i]);
    }
    pool->drawingsChanged = 1;
    return 1;
}

int32_t qv_vgiBeginBitmapFill(VgI* vgi, Actor* clip, void* bitmap, const Matrix16* matrix, int32_t repeat)
{
    if (!validPool(vgi)) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    DrawingPath* path = fillPath(vgi, clip, QVA_DRAW_BEGIN_BITMAP_FILL, 0);
    auto* d = path != nullptr ? static_cast<BitmapCommand*>(
                                    appendCommand(vgi, path, QVA_DRAW_BEGIN_BITMAP_FILL, sizeof(BitmapCommand)))
                              : nullptr;
    if (d == nullptr) {
        return fail(pool);
    }
    if (matrix != nullptr) {
        d->matrix = *matrix;
    } else {
        basic_types_matrixIdentity(&d->matrix);
    }
    d->clip = repeat == 0 ? 1 : 0;
    d->bitmap = bitmap;
    pool->drawingsChanged = 1;
    return 1;
}

int32_t qv_vgiLineStyle(VgI* vgi, Actor* clip, uint8_t thickness, uint32_t rgb, uint8_t alpha)
{
    if (!validPool(vgi)) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    DrawingApiRecord* record = qva_actorsPoolGetDrawing(pool, clip, nullptr, 1);
    DrawingPath* path = record != nullptr ? record->lastPath : nullptr;
    auto* d = path != nullptr
                  ? static_cast<LineCommand*>(appendCommand(vgi, path, QVA_DRAW_LINE_STYLE, sizeof(LineCommand)))
                  : nullptr;
    if (d == nullptr) {
        return fail(pool);
    }
    PathState s = stateOf(path);
    ++s.styleCount;
    ++s.lineStyleCount;
    storeState(path, s);
    splitRgb(rgb, &d->red, &d->green, &d->blue);
    d->alpha = alpha;
    d->thickness = thickness;
    pool->drawingsChanged = 1;
    return 1;
}

int32_t qv_vgiMoveTo(VgI* vgi, Actor* clip, int32_t x, int32_t y)
{
    return qv_vgiAddDrawPoint(vgi, clip, 0, 0, x, y, QVA_DRAW_MOVE_TO);
}

int32_t qv_vgiLineTo(VgI* vgi, Actor* clip, int32_t x, int32_t y)
{
    return qv_vgiAddDrawPoint(vgi, clip, 0, 0, x, y, QVA_DRAW_LINE_TO);
}

int32_t qv_vgiCurveTo(VgI* vgi, Actor* clip, int32_t controlX, int32_t controlY, int32_t anchorX, int32_t anchorY)
{
    return qv_vgiAddDrawPoint(vgi, clip, controlX, controlY, anchorX, anchorY, QVA_DRAW_CURVE_TO);
}

int32_t qv_vgiEndFill(VgI* vgi, Actor* clip)
{
    if (!validPool(vgi)) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    DrawingApiRecord* record = qva_actorsPoolGetDrawing(pool, clip, nullptr, 0);
    if (record == nullptr || record->lastPath == nullptr) {
        return 0;
    }
    DrawingPath* path = record->lastPath;
    if (qv_vgiAddDrawCommand(vgi, path, QVA_DRAW_END_FILL) == nullptr) {
        return fail(pool);
    }
    PathState s = stateOf(path);
    s.fillEnded = 1;
    ++s.pointCount;
    storeState(path, s);
    pool->drawingsChanged = 1;
    return 1;
}

int32_t qv_vgiClear(VgI* vgi, Actor* clip)
{
    if (!validPool(vgi)) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    dropPendingBitmap(pool, qva_actorsPoolGetDrawing(pool, clip, nullptr, 0));
    qva_actorsPoolRemoveDrawing(pool, clip);
    removeShape(pool, clip);
    pool->drawingsChanged = 1;
    return 1;
}

int32_t qv_vgiAddDrawPoint(VgI* vgi, Actor* clip, int32_t controlX, int32_t controlY, int32_t x, int32_t y,
                           uint32_t kind)
{
    if (!validPool(vgi)) {
        return 1;
    }
    if (kind != QVA_DRAW_MOVE_TO && kind != QVA_DRAW_LINE_TO && kind != QVA_DRAW_CURVE_TO) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    DrawingApiRecord* record = qva_actorsPoolGetDrawing(pool, clip, nullptr, 1);
    if (record == nullptr) {
        return 0;
    }
    DrawingPath* path = currentPath(vgi, record, stateOf(record->lastPath).fillEnded != 0);
    auto* d = path != nullptr ? static_cast<PointCommand*>(appendCommand(vgi, path, kind, sizeof(PointCommand)))
                              : nullptr;
    if (d == nullptr) {
        return fail(pool);
    }
    PathState s = stateOf(path);
    if (kind == QVA_DRAW_MOVE_TO) {
        s.fillBegun = 1;
    }
    ++s.pointCount;
    storeState(path, s);
    d->x = x;
    d->y = y;
    d->controlX = kind == QVA_DRAW_CURVE_TO ? controlX : 0;
    d->controlY = kind == QVA_DRAW_CURVE_TO ? controlY : 0;
    pool->drawingsChanged = 1;
    return 1;
}

DrawingPath* qv_vgiNewDrawingPath(VgI* vgi, DrawingApiRecord* record, DrawingPath* current)
{
    if (!validPool(vgi) || record == nullptr || current == nullptr) {
        return nullptr;
    }
    auto* path = static_cast<DrawingPath*>(allocData(vgi->pool, sizeof(DrawingPath)));
    if (path == nullptr) {
        return nullptr;
    }
    path->next = current->next;
    current->next = path;
    if (record->lastPath == current) {
        record->lastPath = path;
    }
    ++record->pathCount;
    return path;
}

DrawCommand* qv_vgiAddDrawCommand(VgI* vgi, DrawingPath* path, uint32_t kind)
{
    if (!validPool(vgi) || path == nullptr) {
        return nullptr;
    }
    auto* node = static_cast<DrawCommand*>(allocData(vgi->pool, sizeof(DrawCommand)));
    if (node == nullptr) {
        return nullptr;
    }
    node->kind = kind;
    if (path->lastCommand != nullptr) {
        path->lastCommand->next = node;
    } else {
        path->firstCommand = node;
    }
    path->lastCommand = node;
    ++path->commandCount;
    return node;
}

// ---------------------------------------------------------------------------------------------
// Flushing and building
// ---------------------------------------------------------------------------------------------

int32_t qv_vgiFlushDrawings(VgI* vgi)
{
    if (!validPool(vgi)) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    if (pool->drawingsChanged == 0) {
        return 1;
    }
    Actor* savedParent = pool->currentParent;
    for (DrawingApiRecord* record = pool->drawings; record != nullptr; record = record->next) {
        Actor* owner = record->owner;
        if (owner != nullptr && owner->placeSeq != record->ownerSeq) {
            continue;  // the owner is on its way out; its record goes with it
        }
        pool->currentParent = owner;
        ActorImage image;
        std::memset(static_cast<void*>(&image), 0, sizeof image);
        image.scriptSeq = kNoScriptSeq;
        image.flags = kShapeFlags;
        basic_types_matrixIdentity(&image.matrix);
        basic_types_matrixIdentity(&image.worldMatrix);
        basic_types_cxformIdentity(&image.cxform);
        basic_types_cxformIdentity(&image.worldCxform);
        image.hasDrawnShape = 1;
        image.characterType = QVA_CHAR_SHAPE3;
        image.depth = kDrawingDepth;
        image.slot = owner != nullptr ? owner->slot : pool->rootSlot;
        qva_actorsPoolDrawingSetEmptyRect(&image.worldBounds);
        if (qv_vgiBuildDrawingShape(vgi, &image, record) == 0) {
            pool->currentParent = savedParent;
            return fail(pool);
        }
        // The rebuilt shape draws every command again, the previous shape's bitmap fills too:
        // it takes the counts of the fills waiting in the record and those of the previous
        // shape (one per object; the previous shape's user entries are left empty for it).
        HeldSet held;
        held.first = record->pendingBitmap;
        held.more = record->pendingMore;
        record->pendingBitmap = nullptr;
        record->pendingMore = nullptr;
        Actor* previous = drawingShapeOf(pool, owner);
        const bool kept = previous == nullptr || takeShapeHeld(pool, previous, &held) != 0;
        // The counts stay out of the record while the previous shape goes, so that its release
        // has none to hand to the drawing.
        removeShape(pool, owner);
        const uint16_t handle = image.drawnShapeHandle;
        if (!kept) {
            qva_cacheFreeHandle(pool->cache, handle);
            pool->currentParent = savedParent;
            return fail(pool);
        }
        pool->currentParent = owner;
        Actor* shape = qva_actorsPoolPlaceActor(pool, &image, QVA_PLACE_SCRIPT);
        if (shape == nullptr) {
            Actor* taken = drawingShapeOf(pool, owner);
            if (taken == nullptr || taken->drawnShapeHandle != handle) {
                qva_cacheFreeHandle(pool->cache, handle);
                dropHeld(pool, &held);
            } else if (adoptHeld(pool, taken, &held) == 0) {
                removeShape(pool, owner);
            }
            pool->currentParent = savedParent;
            return fail(pool);
        }
        if (adoptHeld(pool, shape, &held) == 0) {
            // A shape whose bitmaps nothing keeps must not be drawn.
            removeShape(pool, owner);
            pool->currentParent = savedParent;
            return fail(pool);
        }
        pool->currentParent = savedParent;
    }
    pool->drawingsChanged = 0;
    return 1;
}

int32_t qv_vgiBuildDrawingShape(VgI* vgi, ActorImage* image, DrawingApiRecord* record)
{
    if (!validPool(vgi) || image == nullptr || record == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    ResourceCache* cache = pool->cache;
    uint32_t paths = 0;
    uint64_t setBytes = 0, edgeTotal = 0, changeTotal = 0;
    for (const DrawingPath* p = record->firstPath; p != nullptr; p = p->next) {
        const PathSize z = measure(p);
        ++paths;
        setBytes += z.setBytes;
        edgeTotal += uint64_t(z.points) + 1;
        changeTotal += uint64_t(z.styles) + 1;
    }
    const uint64_t setBase = align(QVA_SHAPE_HEAD_SIZE + 4ull * paths);
    const uint64_t edgesBase = align(setBase + setBytes);
    const uint64_t changesBase = edgesBase + edgeTotal * sizeof(ShapeEdge);
    const uint64_t total = changesBase + changeTotal * sizeof(StyleChange);
    if (paths > 0xFFFF || total > kMaxShapeBytes) {
        return 0;
    }
    if (image->renderHandle != 0) {
        qva_cacheFreeHandle(cache, image->renderHandle);
        image->renderHandle = 0;
    }
    const uint16_t handle = qva_cacheAllocHandle(cache, static_cast<uint32_t>(total));
    if (handle == 0) {
        return 0;
    }
    auto* block = static_cast<uint8_t*>(qva_cacheHandleData(cache, handle));
    if (block == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        qva_cacheFreeHandle(cache, handle);
        return 0;
    }
    std::memset(block, 0, static_cast<size_t>(total));
    ShapeDefinitionHead head{};
    head.characterType = QVA_CHAR_SHAPE3;
    head.setCount = static_cast<uint16_t>(paths);
    head.setTableOffset = QVA_SHAPE_HEAD_SIZE;

    Pen pen{};
    uint32_t set = static_cast<uint32_t>(setBase);
    uint32_t edges = static_cast<uint32_t>(edgesBase);
    uint32_t changes = static_cast<uint32_t>(changesBase);
    uint32_t index = 0;
    for (const DrawingPath* p = record->firstPath; p != nullptr; p = p->next, ++index) {
        const PathSize z = measure(p);
        std::memcpy(block + QVA_SHAPE_HEAD_SIZE + 4u * index, &set, sizeof set);
        PathWriter w{};
        w.block = block;
        w.set = set;
        w.lineCapacity = z.lines + kCarriedLines;
        w.edges = edges;
        w.edgeCapacity = z.points + 1;
        w.changes = changes;
        w.changeCapacity = z.styles + 1;
        writePath(pool, w, p, z, pen);
        set += z.setBytes;
        edges += w.edgeCapacity * static_cast<uint32_t>(sizeof(ShapeEdge));
        changes += w.changeCapacity * static_cast<uint32_t>(sizeof(StyleChange));
    }
    if (pen.grown) {
        head.bounds = Rect16{clampPixel(pen.minX), clampPixel(pen.minY), clampPixel(pen.maxX), clampPixel(pen.maxY)};
    } else {
        head.bounds = Rect16{0, 0, 0, 0};
    }
    std::memcpy(block, &head, sizeof head);
    image->hasDrawnShape = 1;
    image->drawnShapeHandle = handle;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Counts of bitmap fills
// ---------------------------------------------------------------------------------------------

int32_t qv_vgiHoldPendingBitmap(ActorsPool* pool, DrawingApiRecord* record, void* object)
{
    if (pool == nullptr || record == nullptr || object == nullptr) {
        return 0;
    }
    HeldSet set;
    set.first = record->pendingBitmap;
    set.more = record->pendingMore;
    if (set.holds(object)) {
        return 1;
    }
    qv_scriptObjectRef(qva_actorsPoolScript(pool), static_cast<ScriptObject*>(object));
    const int32_t ok = addHeld(pool, &set, object, nullptr);
    record->pendingBitmap = set.first;
    record->pendingMore = set.more;
    if (ok == 0) {
        return fail(pool);
    }
    return 1;
}

void qv_vgiDropPendingBitmaps(ActorsPool* pool, DrawingApiRecord* record)
{
    if (pool == nullptr || record == nullptr) {
        return;
    }
    HeldSet set;
    set.first = record->pendingBitmap;
    set.more = record->pendingMore;
    record->pendingBitmap = nullptr;
    record->pendingMore = nullptr;
    dropHeld(pool, &set);
}

int32_t qv_vgiReleaseShapeBitmaps(ActorsPool* pool, Actor* shape, DrawingApiRecord* stays)
{
    int32_t missing = 0;
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    HeldBitmap node{shape->bitmapObject, shape->moreBitmaps};
    shape->bitmapObject = nullptr;
    shape->moreBitmaps = nullptr;
    HeldBitmap* h = node.object != nullptr ? &node : node.next;
    HeldSet back;
    if (stays != nullptr) {
        back.first = stays->pendingBitmap;
        back.more = stays->pendingMore;
    }
    bool handing = stays != nullptr;
    while (h != nullptr) {
        HeldBitmap* next = h->next;
        void* object = h->object;
        HeldBitmap* spare = h != &node ? h : nullptr;
        if (qv_scriptBitmapRemoveUser(script, object, shape) == 0) {
            ++missing;
        }
        if (handing) {
            // A drawing shape taken away while its drawing stays (a bitmap disposed) hands its
            // counts back to the drawing: the next flush draws the same fills again and takes
            // them. Without a node for one, the drawing goes (nothing may draw it unheld).
            if (back.holds(object)) {
                qv_scriptObjectUnref(script, static_cast<ScriptObject*>(object));
                qv_scriptReleaseValue(script, static_cast<ScriptValue>(object));
                qv_knlFree(pool->engine, spare);
            } else if (addHeld(pool, &back, object, spare) == 0) {
                handing = false;
            }
        } else {
            qv_scriptObjectUnref(script, static_cast<ScriptObject*>(object));
            // The shape may have been the bitmap's last holder.
            if (script != nullptr) {
                qv_scriptReleaseValue(script, static_cast<ScriptValue>(object));
            }
            qv_knlFree(pool->engine, spare);
        }
        h = next;
    }
    if (stays != nullptr) {
        stays->pendingBitmap = back.first;
        stays->pendingMore = back.more;
        if (!handing) {
            qv_vgiDropPendingBitmaps(pool, stays);
            qva_actorsPoolRemoveDrawing(pool, shape->parent);
        }
    }
    return missing;
}

int32_t qv_vgiHoldCopiedBitmaps(ActorsPool* pool, const Actor* source, Actor* copy)
{
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    HeldBitmap first{source->bitmapObject, source->moreBitmaps};
    for (const HeldBitmap* h = first.object != nullptr ? &first : first.next; h != nullptr; h = h->next) {
        qv_scriptObjectRef(script, static_cast<ScriptObject*>(h->object));
        HeldSet set;
        set.first = copy->bitmapObject;
        set.more = copy->moreBitmaps;
        HeldBitmap* node = nullptr;
        if (set.first != nullptr) {
            node = static_cast<HeldBitmap*>(qv_knlMalloc(pool->engine, sizeof(HeldBitmap)));
        }
        BitmapBuffer* buffer = bufferOf(h->object);
        if ((set.first != nullptr && node == nullptr) ||
            (buffer != nullptr && qv_bitmapAddUser(script, buffer, copy) == 0)) {
            qv_knlFree(pool->engine, node);
            qv_scriptObjectUnref(script, static_cast<ScriptObject*>(h->object));
            qv_scriptReleaseValue(script, static_cast<ScriptValue>(h->object));
            return 0;
        }
        if (set.first == nullptr) {
            copy->bitmapObject = h->object;
        } else {
            node->object = h->object;
            node->next = copy->moreBitmaps;
            copy->moreBitmaps = node;
        }
    }
    return 1;
}
