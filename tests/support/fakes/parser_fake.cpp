// Recording fake of the tag parser's context and tag step. It walks the real tag headers of
// the timeline (ShowFrame gives 1, End or the end of the data 0, any other tag its code),
// unless the test queued results to hand out first.
// Definitions are weak, so that a real function that has landed wins at link time.
// Replaced by the real tag parser (engine/intModuleSrc/qva_parser.cpp) when it lands.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qva_parser.h"

namespace {
constexpr uint32_t kLongLength = 63;
}

[[gnu::weak]] ParseContext* qva_cacheCreateParseContext(EngineHandle* heap, ResourceCache* cache, ActorsPool* pool)
{
    fake_record("parserCreate");
    if (fake_state().failParserCreate) {
        return nullptr;
    }
    auto* context = static_cast<ParseContext*>(qv_knlMalloc(heap, sizeof(ParseContext)));
    if (context != nullptr) {
        std::memset(context, 0, sizeof *context);
        context->heap = heap;
        context->cache = cache;
        context->pool = pool;
        cache->parser = context;
    }
    return context;
}

[[gnu::weak]] void qva_cacheSetParseScript(ParseContext* context, void* script)
{
    context->script = script;
}

[[gnu::weak]] void qva_cacheDestroyParseContext(ParseContext* context)
{
    fake_record("parserDestroy");
    if (context != nullptr) {
        qv_knlFree(context->heap, context);
    }
}

[[gnu::weak]] int32_t qva_parserParseTag(ParseContext*, ByteStream* stream)
{
    FakeEngineState& s = fake_state();
    if (!s.parseResults.empty()) {
        int32_t r = s.parseResults.front();
        s.parseResults.pop_front();
        fake_record("parseTag " + std::to_string(r));
        return r;
    }
    uint8_t header[2];
    if (qva_streamRead(stream, header, 2) != 2) {
        fake_record("parseTag end");
        return 0;
    }
    uint32_t word = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8;
    uint32_t code = word >> 6;
    uint32_t length = word & kLongLength;
    if (length == kLongLength) {
        length = qva_streamReadU32(stream);
    }
    qva_streamSeek(stream, static_cast<int32_t>(length), QVWA_SEEK_CUR);
    fake_record("parseTag " + std::to_string(code));
    return static_cast<int32_t>(code);
}
