// Recording fakes of the text-field creation service and the drawing-API methods that the
// MovieClip methods call and that other modules are building now. Weak: each real definition
// replaces its fake once it lands.
#include <string>

#include "fake_log.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"

namespace {

std::string num(int64_t v) { return std::to_string(v); }

}  // namespace

[[gnu::weak]] Actor* qv_scriptVgiCreateTextField(VgI*, Actor* parent, const char* name, int32_t depth, int32_t x,
                                                 int32_t y, int32_t width, int32_t height)
{
    std::string parentName = parent == nullptr ? "root" : "clip";
    fake_record("createTextField " + parentName + " " + (name != nullptr ? name : "-") + " " + num(depth) + " " +
                num(x) + " " + num(y) + " " + num(width) + " " + num(height));
    return nullptr;
}
