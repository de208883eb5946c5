// Recording fake of the VG interface operations that the player calls.
// Definitions are weak, so that a real function that has landed wins at link time.
// Replaced by the player services (engine/intModuleSrc/qv_vgInterface*.cpp) when they land.
#include <string>

#include "fake_log.h"
#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "swf_neighbours.h"

[[gnu::weak]] int32_t qv_vgiCallFrame(VgI*, Actor*, uint32_t frame)
{
    fake_record("callFrame " + std::to_string(frame));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiCallFrameLabel(VgI*, Actor*, const char* label)
{
    fake_record(std::string("callFrameLabel ") + label);
    return 1;
}

[[gnu::weak]] void qv_vgiRedrawAll(VgI* vgi)
{
    fake_record("redrawAll");
    if (vgi != nullptr && vgi->pool != nullptr) {
        vgi->pool->fullRedraw = 1;
    }
}

[[gnu::weak]] void qv_vgiUpdateDisplay(VgI*)
{
    fake_record("updateDisplay");
}

[[gnu::weak]] int32_t qv_vgiSetMouseState(VgI*, uint32_t state)
{
    fake_record("setMouseState " + std::to_string(state));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiSendLoadedEvent(VgI*, Actor*, int32_t flag)
{
    fake_record("sendLoadedEvent " + std::to_string(flag));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiLoadMovie(VgI*, Actor*, const char* localPath, const char* url)
{
    fake_record(std::string("loadMovie ") + (localPath != nullptr ? localPath : "-") + " " + (url != nullptr ? url : "-"));
    return 1;
}

// Reads the file through the engine's own file layer, as the player services do.
[[gnu::weak]] char* qv_vgiReadFile(EngineHandle* handle, const char* path)
{
    fake_record(std::string("readFile ") + (path != nullptr ? path : "-"));
    FileRecord* file = path != nullptr ? qv_fileOpen(handle, path, QVWA_FILE_READ) : nullptr;
    if (file == nullptr) {
        return nullptr;
    }
    uint32_t size = file->fileSize;
    auto* text = static_cast<char*>(qv_knlMalloc(handle, size + 2));
    if (text != nullptr) {
        int32_t got = qv_fileRead(file, text, size);
        uint32_t used = got > 0 ? static_cast<uint32_t>(got) : 0;
        text[used] = '\0';
        text[used + 1] = '\0';
    }
    qv_fileClose(file);
    return text;
}
