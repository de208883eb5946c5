// Script-side forwarders of the text-field services. A script may hold a field or clip that
// has since been removed or replaced; each forwarder checks it first (live: the root, or a
// current clip whose script object is not a removed-clip object; current: the root, or a
// clip whose two script stamps agree) and answers a fixed value without acting when the check
// fails.
#include "qv_scriptEngine.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"

namespace {

bool live(Actor* clip)
{
    return qv_scriptIsClipLive(clip) != 0;
}

bool current(Actor* clip)
{
    return qv_scriptIsClipCurrent(clip) != 0;
}

}  // namespace

int32_t qv_scriptVgiGetClipKind(VgI* vgi, Actor* clip, uint32_t* kind)
{
    return current(clip) ? qv_vgiGetClipKind(vgi, clip, kind) : 1;
}

Actor* qv_scriptVgiCreateTextField(VgI* vgi, Actor* parent, const char* name, int32_t depth, int32_t x, int32_t y,
                                   int32_t width, int32_t height)
{
    return live(parent) ? qv_vgiCreateTextField(vgi, parent, name, depth, x, y, width, height) : nullptr;
}

int32_t qv_scriptVgiGetChildClipNames(VgI* vgi, Actor* clip, char*** names, int32_t* count)
{
    return live(clip) ? qv_vgiGetChildClipNames(vgi, clip, names, count) : 1;
}

int32_t qv_scriptVgiRemoveTextField(VgI* vgi, Actor* field)
{
    return live(field) ? qv_vgiRemoveTextField(vgi, field) : 1;
}

int32_t qv_scriptVgiGetNewTextFormat(VgI* vgi, Actor* field, TextFormatRec* out)
{
    return live(field) ? qv_vgiGetNewTextFormat(vgi, field, out) : 1;
}

int32_t qv_scriptVgiGetTextFormat(VgI* vgi, Actor* field, TextFormatRec* out, int32_t begin, int32_t end)
{
    return live(field) ? qv_vgiGetTextFormat(vgi, field, out, begin, end) : 1;
}

int32_t qv_scriptVgiSetNewTextFormat(VgI* vgi, Actor* field, const TextFormatRec* format)
{
    return live(field) ? qv_vgiSetNewTextFormat(vgi, field, format) : 1;
}

int32_t qv_scriptVgiSetTextFormat(VgI* vgi, Actor* field, const TextFormatRec* format, int32_t begin, int32_t end)
{
    return live(field) ? qv_vgiSetTextFormat(vgi, field, format, begin, end) : 1;
}

int32_t qv_scriptVgiGetTextExtent(VgI* vgi, const TextFormatRec* format, const char* text, int32_t width,
                                  TextExtent* out, int32_t swfVersion)
{
    return qv_vgiGetTextExtent(vgi, format, text, width, out, swfVersion);
}

const char* qv_scriptVgiGetDefaultFontName(VgI* vgi, Actor* clip)
{
    return current(clip) ? qv_vgiGetDefaultFontName(vgi) : nullptr;
}

int32_t qv_scriptVgiReplaceSel(VgI* vgi, Actor* field, const char* text)
{
    return current(field) ? qv_vgiReplaceSel(vgi, field, text) : 0;
}

int32_t qv_scriptVgiReplaceText(VgI* vgi, Actor* field, int32_t begin, int32_t end, const char* text)
{
    return current(field) ? qv_vgiReplaceText(vgi, field, begin, end, text) : 0;
}
