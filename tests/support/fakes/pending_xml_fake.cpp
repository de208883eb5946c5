// Recording fakes of the player services that the XML objects call and that are not built
// yet (XML loads, request headers and load byte counts). Weak, so the real definitions win
// once they land.
#include <cstdint>
#include <string>

#include "fake_log.h"
#include "qv_vgInterface.h"

struct ScriptObject;

[[gnu::weak]] int32_t qv_vgiXmlLoad(VgI*, ScriptObject*, const char* url)
{
    fake_record(std::string("qv_vgiXmlLoad ") + (url ? url : ""));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiXmlSendAndLoad(VgI*, ScriptObject*, const char* url, ScriptObject*)
{
    fake_record(std::string("qv_vgiXmlSendAndLoad ") + (url ? url : ""));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiAddRequestHeader(VgI*, ScriptObject*, const char* name, const char* value)
{
    fake_record(std::string("qv_vgiAddRequestHeader ") + (name ? name : "") + "=" + (value ? value : ""));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiLoadVarsBytesLoaded(VgI*, ScriptObject*)
{
    fake_record("qv_vgiLoadVarsBytesLoaded");
    return -1;
}

[[gnu::weak]] int32_t qv_vgiLoadVarsBytesTotal(VgI*, ScriptObject*)
{
    fake_record("qv_vgiLoadVarsBytesTotal");
    return -1;
}

[[gnu::weak]] int32_t qv_vgiXmlSocketConnect(VgI*, ScriptObject*, int32_t flag, const char* host, int32_t port)
{
    fake_record("qv_vgiXmlSocketConnect " + std::to_string(flag) + " " + (host ? host : "") + " " +
                std::to_string(port));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiXmlSocketSend(VgI*, ScriptObject*, const char* text)
{
    fake_record(std::string("qv_vgiXmlSocketSend ") + (text ? text : ""));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiXmlSocketClose(VgI*, ScriptObject*)
{
    fake_record("qv_vgiXmlSocketClose");
    return 1;
}
