// Recording fakes of the XML wrapper links (module xml_util) that the script core calls when
// it copies and frees XML objects. Replaced by xml_util when it lands; weak, so a real
// definition always wins.
#include <cstdint>

#include "qv_scriptEngine.h"

[[gnu::weak]] void xml_util_addRefs(XmlNodeRef*, int32_t) {}
[[gnu::weak]] void xml_util_incRef(XmlNodeRef*) {}
[[gnu::weak]] void xml_util_subtractRefs(XmlNodeRef*, int32_t) {}
[[gnu::weak]] void xml_util_decRef(XmlNodeRef*) {}
[[gnu::weak]] void xml_util_release(XmlNodeRef*, int32_t) {}
[[gnu::weak]] void xml_util_releaseOne(XmlNodeRef*) {}
[[gnu::weak]] void xml_util_releaseXmlObject(ScriptEngineContext*, ScriptObject*) {}
[[gnu::weak]] char* xml_util_toString(ScriptEngineContext*, XmlNodeRef*)
{
    return nullptr;
}
