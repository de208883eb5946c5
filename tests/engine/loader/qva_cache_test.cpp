// Resource cache without a player: handles, character ids and tables, labels, exports, fonts,
// init actions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "loader_fixture.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "swf_writer.h"

namespace {

class CacheTest : public LoaderTest {
protected:
    void make(uint32_t fileLength)
    {
        movie = swftest::buildMovie(swftest::Movie{});
        timeline = qva_streamOpenMemory(heap(), movie.data(), static_cast<uint32_t>(movie.size()), 0);
        cache = qva_cacheCreate(heap(), timeline, "ROOT", QVA_SLOT_SWF, 10, fileLength, 0, 1, movie.data(),
                                static_cast<uint32_t>(movie.size()));
        ASSERT_NE(nullptr, cache);
    }
    void TearDown() override
    {
        qva_cacheDestroy(cache);
        LoaderTest::TearDown();
    }
    FrameLabelNode* label(const char* text, uint32_t frame)
    {
        FrameLabelNode* n = qva_cacheNewLabelNode(cache, static_cast<uint32_t>(std::strlen(text)));
        std::strcpy(qva_cacheLabelText(n), text);
        n->frame = frame;
        return n;
    }
    swftest::Bytes movie;
    ByteStream* timeline = nullptr;
    ResourceCache* cache = nullptr;
};

TEST_F(CacheTest, CreationSizesTablesFromTheFileLength)
{
    make(20000);
    EXPECT_EQ(50u, cache->handleCapacity);
    EXPECT_EQ(1u, cache->slotCount);
    MovieSlot* s = qva_cacheGetSlot(cache, 0);
    EXPECT_EQ(50u, s->capacity);
    EXPECT_EQ(timeline, qva_cacheSlotStream(cache, 0));
    EXPECT_STREQ("ROOT", qva_cacheSlotPath(cache, 0));
    EXPECT_EQ(10, qva_cacheSlotVersion(cache, 0));
    EXPECT_EQ(nullptr, qva_cacheGetSlot(cache, 1));
    // A memory timeline is shared by the action stream: bytecode offsets read the same bytes.
    ASSERT_NE(nullptr, s->actions);
    EXPECT_EQ(movie.data(), qva_streamMemoryPointer(s->actions));
    qva_cacheDestroy(cache);
    make(400000);
    EXPECT_EQ(400u, cache->handleCapacity);
    EXPECT_EQ(200u, qva_cacheGetSlot(cache, 0)->capacity);
}

TEST_F(CacheTest, HandlesGrowByTheirStepAndAreZeroedAndRounded)
{
    make(20000);
    uint16_t handles[60];
    for (uint16_t i = 0; i < 60; ++i) {
        handles[i] = qva_cacheAllocHandle(cache, 5);
        ASSERT_EQ(i + 1, handles[i]);
        if (i == 49) {
            EXPECT_EQ(50u, cache->handleCapacity);
        }
    }
    EXPECT_EQ(100u, cache->handleCapacity);
    EXPECT_EQ(8u, qva_cacheHandleSize(cache, handles[3]));
    auto* data = static_cast<uint8_t*>(qva_cacheHandleData(cache, handles[3]));
    EXPECT_EQ(0, data[0] | data[7]);
    qva_cacheFreeHandle(cache, handles[3]);
    EXPECT_EQ(nullptr, qva_cacheHandleData(cache, handles[3]));
    EXPECT_EQ(nullptr, qva_cacheHandleData(cache, 0));
    EXPECT_EQ(nullptr, qva_cacheHandleData(cache, 5000));
    // A freed number is handed out again; live ones never are.
    EXPECT_EQ(handles[3], qva_cacheAllocHandle(cache, 1));
    for (uint16_t h : handles) {
        qva_cacheFreeHandle(cache, h);
    }
}

TEST_F(CacheTest, IdsFromTheFileAreCheckedAndRuntimeIdsLiveApart)
{
    make(1000);
    // Id 0, the root id and ids from 0xE000 never reach a table.
    for (uint32_t id : {0u, 0xC000u, 0xE000u, 0xFFFFu}) {
        EXPECT_EQ(QVA_ERR_DATA, qva_cacheRegisterCharacter(cache, static_cast<uint16_t>(id), 0, 257, 10)) << id;
        EXPECT_EQ(nullptr, qva_cacheGetCharacter(cache, static_cast<uint16_t>(id), 0, nullptr));
    }
    EXPECT_EQ(nullptr, qva_cacheNewDefinition(cache, 0xE000, 0, 257, 4, 0));
    EXPECT_EQ(0, qva_cacheRegisterCharacter(cache, 7, 0, 257, 0x7FFFFFFF));
    // A run-time id grows the dynamic table two entries at a time and is never evicted.
    void* d = qva_cacheNewDefinition(cache, 0xC005, 0, 294, 16, 0);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(6u, qva_cacheGetSlot(cache, 0)->dynamicCapacity);
    EXPECT_EQ(1u, qva_cacheDefinitionHeader(d)->keepMark);
    EXPECT_EQ(d, qva_cacheGetCharacter(cache, 0xC005, 0, nullptr));
    EXPECT_EQ(294u, qva_cacheCharacterType(cache, 0xC003, 0));
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 0xC005, 0));
    EXPECT_EQ(0xC001u, qva_cacheFreeRuntimeId(cache, 0));
    // A file id beyond the table grows it by its step.
    EXPECT_EQ(1, qva_cacheRegisterCharacter(cache, 120, 0, 257, 44));
    EXPECT_EQ(150u, qva_cacheCharacterCapacity(cache, 0));
    EXPECT_EQ(257u, qva_cacheCharacterType(cache, 120, 0));
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 120, 0));
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 5000, 0));
    // A registered entry is parsed on first use only with a parser; an entry that no tag
    // registered is never parsed (its offset 0 would name another tag).
    EXPECT_EQ(nullptr, qva_cacheGetCharacter(cache, 120, 0, nullptr));
    EXPECT_EQ(nullptr, qva_cacheGetCharacter(cache, 121, 0, nullptr));
    EXPECT_EQ(nullptr, qva_cacheGetCharacter(cache, 0xC000, 0, nullptr));  // slot 0 has no root record
    // Pins and attachments of ids without a loaded record change nothing.
    EXPECT_EQ(0, qva_cachePinCharacter(cache, 120, 0, 1));
    EXPECT_EQ(0, qva_cachePinCharacter(cache, 0, 0, 1));
    qva_cacheSetAttachment(cache, 120, 0, 9, 1);
    EXPECT_EQ(9u, qva_cacheGetAttachment(cache, 120, 0, 1));
    EXPECT_EQ(0u, qva_cacheGetAttachment(cache, 0, 0, 1));
}

TEST_F(CacheTest, LabelsCompareWithoutCaseAndAreFoundOnlyWhenComplete)
{
    make(1000);
    ASSERT_EQ(1, qva_cacheRegisterCharacter(cache, 3, 0, 294, 0));
    EXPECT_EQ(QVA_LABELS_NONE, qva_cacheLabelState(cache, 3, 0));
    EXPECT_EQ(1, qva_cacheAddLabel(cache, 3, 0, label("intro", 0)));
    FrameLabelNode* dup = label("Intro", 4);
    EXPECT_EQ(0, qva_cacheAddLabel(cache, 3, 0, dup));
    qv_knlFree(heap(), dup);
    EXPECT_EQ(1, qva_cacheAddLabel(cache, 3, 0, label("end", 2)));
    EXPECT_EQ(QVA_LABELS_BUILDING, qva_cacheLabelState(cache, 3, 0));
    EXPECT_EQ(-1, qva_cacheFindLabel(cache, 3, 0, "intro"));
    qva_cacheCompleteLabels(cache, 3, 0);
    EXPECT_EQ(0, qva_cacheFindLabel(cache, 3, 0, "INTRO"));
    EXPECT_EQ(2, qva_cacheFindLabel(cache, 3, 0, "End"));
    EXPECT_EQ(-1, qva_cacheFindLabel(cache, 3, 0, "missing"));
    // Root labels (0xC000) and a sprite without labels.
    qva_cacheCompleteLabels(cache, 0xC000, 0);
    EXPECT_EQ(QVA_LABELS_EMPTY, qva_cacheLabelState(cache, 0xC000, 0));
    EXPECT_EQ(QVA_LABELS_EMPTY, qva_cacheLabelState(cache, 0, 0));
    EXPECT_EQ(-1, qva_cacheFindLabel(cache, 0, 0, "intro"));
    // Adding to a complete list appends all the same and opens it again.
    EXPECT_EQ(1, qva_cacheAddLabel(cache, 3, 0, label("late", 7)));
    EXPECT_EQ(QVA_LABELS_BUILDING, qva_cacheLabelState(cache, 3, 0));
}

ExportEntry* entry(EngineHandle* heap, uint16_t id, const char* name)
{
    size_t n = std::strlen(name);
    auto* e = static_cast<ExportEntry*>(qv_knlMalloc(heap, static_cast<uint32_t>(sizeof(ExportEntry) + n + 1)));
    e->id = id;
    e->next = nullptr;
    std::memcpy(qva_cacheExportEntryName(e), name, n + 1);
    return e;
}

ExportBlock* block(EngineHandle* heap, uint32_t kind)
{
    auto* b = static_cast<ExportBlock*>(qv_knlMalloc(heap, sizeof(ExportBlock)));
    std::memset(b, 0, sizeof *b);
    b->kind = kind;
    return b;
}

TEST_F(CacheTest, ExportBlocksOfOneKindAndUrlMerge)
{
    make(1000);
    ExportBlock* a = block(heap(), 0);
    qva_cacheAppendExportEntry(cache, a, entry(heap(), 4, "Ball"));
    qva_cacheAddExportBlock(cache, a, 0);
    ExportBlock* b = block(heap(), 0);
    qva_cacheAppendExportEntry(cache, b, entry(heap(), 4, "Again"));  // id already exported
    qva_cacheAppendExportEntry(cache, b, entry(heap(), 6, "Star"));
    qva_cacheAddExportBlock(cache, b, 0);
    MovieSlot* s = qva_cacheGetSlot(cache, 0);
    EXPECT_EQ(s->firstExport, s->lastExport);
    EXPECT_EQ(4u, qva_cacheFindExport(cache, "BALL", 0));
    EXPECT_EQ(6u, qva_cacheFindExport(cache, "star", 0));
    EXPECT_EQ(0u, qva_cacheFindExport(cache, "Again", 0));
    EXPECT_STREQ("Star", qva_cacheExportName(cache, 6, 0));
    EXPECT_EQ(nullptr, qva_cacheExportName(cache, 5, 0));
    // Another kind makes its own block.
    ExportBlock* c = block(heap(), 1);
    qva_cacheAppendExportEntry(cache, c, entry(heap(), 9, "Import"));
    qva_cacheAddExportBlock(cache, c, 0);
    EXPECT_EQ(c, s->lastExport);
}

TEST_F(CacheTest, FontsAreFoundByNameAndInitActionsOnce)
{
    make(1000);
    // A DefineFont2 record laid out as the font reader writes it: the name in its info block.
    constexpr uint32_t kInfo = 24;
    constexpr uint32_t kNameAt = 16;
    auto* font = static_cast<uint8_t*>(qva_cacheNewDefinition(cache, 8, 0, QVA_CHAR_FONT2, 64, 0));
    ASSERT_NE(nullptr, font);
    std::memset(font, 0, 64);
    uint16_t type = QVA_CHAR_FONT2;
    std::memcpy(font, &type, 2);
    std::memcpy(font + QVA_FONT_INFO_FIELD, &kInfo, 4);
    font[kInfo + QVA_FONT_INFO_NAME_LENGTH_FIELD] = 5;
    std::memcpy(font + kInfo + QVA_FONT_INFO_NAME_FIELD, &kNameAt, 4);
    std::memcpy(font + kInfo + kNameAt, "Arial", 6);
    EXPECT_EQ(1, qva_cacheAddFont(cache, 8, 0));
    EXPECT_EQ(8u, qva_cacheFindFontByName(cache, "ARIAL", 0));
    EXPECT_EQ(0u, qva_cacheFindFontByName(cache, "Times", 0));
    // A name offset pointing outside the record is not followed.
    uint32_t wild = 0x7FFFFFF0;
    std::memcpy(font + kInfo + QVA_FONT_INFO_NAME_FIELD, &wild, 4);
    EXPECT_EQ(0u, qva_cacheFindFontByName(cache, "Arial", 0));
    ASSERT_EQ(1, qva_cacheRegisterCharacter(cache, 9, 0, QVA_CHAR_SHAPE, 0));
    EXPECT_EQ(0, qva_cacheAddFont(cache, 9, 0));

    EXPECT_EQ(nullptr, qva_cacheFindInitAction(cache, 0, 12));
    ASSERT_NE(nullptr, qva_cacheAddInitAction(cache, 0, 12));
    EXPECT_NE(nullptr, qva_cacheFindInitAction(cache, 0, 12));
    EXPECT_EQ(nullptr, qva_cacheFindInitAction(cache, 0, 13));
}

}  // namespace
