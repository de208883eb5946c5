// Pool registries: load-request look-up by URL prefix, kind and owner; download file names;
// event and stream sound instance numbers; sockets; drawing records.
#include "actors_fixture.h"

namespace {

class RegistryTest : public ActorsTest {
protected:
    char* text(const char* s)
    {
        size_t n = std::strlen(s) + 1;
        auto* t = static_cast<char*>(qv_knlMalloc(heap(), static_cast<uint32_t>(n)));
        std::memcpy(t, s, n);
        return t;
    }
    // Builds a request from zeroed memory, gives url and localPath separate copies and one target,
    // adds it to the pool and returns it so the test can compare look-up results by address.
    LoadRequest* request(const char* url, uint32_t kind, void* owner)
    {
        auto* r = static_cast<LoadRequest*>(qv_knlMalloc(heap(), sizeof(LoadRequest)));
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        r->url = text(url);
        r->localPath = text(url);
        r->kind = kind;
        r->owner = owner;
        // The targets list must be initialised on the heap before the first append.
        typed_list_init(heap(), &r->targets);
        typed_list_append(&r->targets, text("_level0.target"));
        qva_actorsPoolAddRequest(pool, r);
        return r;
    }
    // Only the addresses of these two fields matter: they serve as two distinct owner keys.
    int ownerA = 0;
    int ownerB = 0;
};

TEST_F(RegistryTest, RequestLookUpByUrlPrefixKindAndOwner)
{
    LoadRequest* withQuery = request("http://a/x.txt?q=1", QVA_LOAD_VARIABLES, nullptr);
    LoadRequest* plain = request("http://a/x.txt", QVA_LOAD_VARIABLES, nullptr);
    LoadRequest* vars = request("http://a/v", QVA_LOAD_VARS_LOAD, &ownerA);
    LoadRequest* sound = request("http://a/s.mp3", QVA_LOAD_SOUND, &ownerA);
    request("http://a/other", 17, nullptr);
    struct Case {
        void* owner;
        const char* url;
        uint32_t kind;
        LoadRequest* expected;
    };
    const Case cases[] = {
        {nullptr, "http://a/x.txt?q=1", QVA_LOAD_VARIABLES, withQuery},  // both are prefixes: the first
        {nullptr, "http://a/x.txt", QVA_LOAD_VARIABLES, plain},
        {nullptr, "http://a/x.txt", QVA_LOAD_VARIABLES_GET, nullptr},    // other kind
        {&ownerA, "http://a/v", QVA_LOAD_VARS_LOAD, vars},
        {&ownerB, "http://a/v", QVA_LOAD_VARS_LOAD, nullptr},            // owner must match
        {&ownerB, "http://a/s.mp3", QVA_LOAD_SOUND, sound},              // kind 13: URL alone
        {nullptr, "http://a/other", 17, nullptr},                        // never matches
        {nullptr, nullptr, QVA_LOAD_VARIABLES, nullptr},
    };
    for (const Case& c : cases) {
        // The streamed URL, or "null" for the last row, names the failing row.
        EXPECT_EQ(c.expected, qva_actorsPoolFindRequest(pool, c.owner, c.url, c.kind)) << (c.url ? c.url : "null");
    }
    // vars and sound share ownerA, and the look-up by object returns vars, the earlier of the two.
    EXPECT_EQ(vars, qva_actorsPoolFindRequestByObject(pool, &ownerA));
    EXPECT_EQ(nullptr, qva_actorsPoolFindRequestByObject(pool, &ownerB));
    qva_actorsPoolRemoveRequest(pool, plain);
    EXPECT_EQ(nullptr, qva_actorsPoolFindRequest(pool, nullptr, "http://a/x.txt", QVA_LOAD_VARIABLES));
    // A zeroed record on the stack that was never added; removing it must leave the pool's list as
    // it was.
    LoadRequest stranger;
    std::memset(static_cast<void*>(&stranger), 0, sizeof stranger);
    qva_actorsPoolRemoveRequest(pool, &stranger);   // not in the list: left alone
    // The rest go with the pool (leak check).
}

TEST_F(RegistryTest, DownloadFileNameStaysInsideTheFolder)
{
    // The expected names are only checked with no player attached to the heap.
    ASSERT_EQ(nullptr, heap()->player);
    std::vector<char> out(qva_actorsPoolTempFileNameSize(pool));
    qva_actorsPoolTempFileName(pool, 42, out.data());
    // The number is written as five zero-padded digits, so 42 gives "00042".
    EXPECT_STREQ("swf_temp/00042", out.data());
    qva_actorsPoolTempFileName(pool, 65535, out.data());
    EXPECT_STREQ("swf_temp/65535", out.data());
    // "swf_temp/65535" plus its terminator is 15 bytes, so the reported size must be 16.
    EXPECT_EQ(std::strlen("swf_temp/65535") + 1, out.size() - 1) << "room for a folder without a slash";
}

TEST_F(RegistryTest, EventSoundInstanceRules)
{
    int owner = 0;
    // A fresh owned start must get a non-zero number.
    uint16_t first = qva_actorsPoolGetSoundInstance(pool, 5, &owner, 0);
    ASSERT_NE(0, first);
    EXPECT_EQ(first, qva_actorsPoolGetSoundInstance(pool, 7, &owner, 0)) << "the owner keeps its number";
    // The owner's entry now records the latest sound id, 7, not the first one, 5.
    EXPECT_EQ(7, qva_actorsPoolFindSoundByOwner(pool, &owner)->soundId);
    uint16_t free1 = qva_actorsPoolGetSoundInstance(pool, 9, nullptr, 0);
    EXPECT_EQ(free1, qva_actorsPoolGetSoundInstance(pool, 9, nullptr, 0)) << "two unowned starts share";
    // An owned entry for sound 7: an unowned start without reuse gets a new number...
    uint16_t other = qva_actorsPoolGetSoundInstance(pool, 7, nullptr, 0);
    EXPECT_NE(first, other);
    EXPECT_NE(free1, other);
    // ...and with reuse the owned one.
    EXPECT_EQ(first, qva_actorsPoolGetSoundInstance(pool, 7, nullptr, 1));
    EXPECT_EQ(&owner, qva_actorsPoolFindSoundByInstance(pool, first)->owner);
    // Removing an instance drops its entry, so a look-up by the same number comes back null.
    qva_actorsPoolRemoveSoundInstance(pool, first);
    EXPECT_EQ(nullptr, qva_actorsPoolFindSoundByInstance(pool, first));
    qva_actorsPoolRemoveSoundInstance(pool, 999);   // nothing to remove
}

TEST_F(RegistryTest, InstanceNumbersSkipZeroAndNumbersStillInUse)
{
    uint16_t one = qva_actorsPoolGetSoundInstance(pool, 3, nullptr, 0);
    // On a new pool the first event sound number is 1.
    EXPECT_EQ(1, one);
    // Forcing the counter to its maximum makes the next number wrap. 0 is never handed out and 1
    // is still live, so the next number is 2.
    pool->soundCounter = 0xFFFF;
    EXPECT_EQ(2, qva_actorsPoolGetSoundInstance(pool, 4, nullptr, 0)) << "0 and the live 1 are skipped";
    // Streams count on their own counter: 0xFFFE gives 0xFFFF next, and then the wrap skips 0 and
    // gives 1.
    pool->streamCounter = 0xFFFE;
    EXPECT_EQ(0xFFFF, qva_actorsPoolGetStreamInstance(pool, 8, nullptr, 0));
    EXPECT_EQ(1, qva_actorsPoolGetStreamInstance(pool, 9, nullptr, 0));
}

TEST_F(RegistryTest, StreamInstanceRules)
{
    int owner = 0;
    // Streams follow the same rules as event sounds. The owner keeps its number, an unowned start
    // without reuse gets a new one, and reuse returns the owned one.
    uint16_t mine = qva_actorsPoolGetStreamInstance(pool, 5, &owner, 0);
    EXPECT_EQ(mine, qva_actorsPoolGetStreamInstance(pool, 6, &owner, 0));
    EXPECT_EQ(6, qva_actorsPoolFindStreamByOwner(pool, &owner)->soundId);
    EXPECT_NE(mine, qva_actorsPoolGetStreamInstance(pool, 6, nullptr, 0));
    EXPECT_EQ(mine, qva_actorsPoolGetStreamInstance(pool, 6, nullptr, 1));
    // Two streams now play sound 6, and the look-up by id returns the owned one.
    EXPECT_EQ(mine, qva_actorsPoolFindStreamById(pool, 6)->instance);
}

TEST_F(RegistryTest, SocketsAreFoundAndRemovedById)
{
    int owner = 0;
    int connection = 0;
    // The socket and its buffer come from the engine heap, and the record is installed by hand as
    // the pool's only socket.
    auto* s = static_cast<XmlSocketRecord*>(qv_knlMalloc(heap(), sizeof(XmlSocketRecord)));
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->socketId = 4;
    s->owner = &owner;
    s->connection = &connection;
    s->buffer = static_cast<uint8_t*>(qv_knlMalloc(heap(), 32));
    pool->sockets = s;
    EXPECT_EQ(s, qva_actorsPoolFindSocketById(pool, 4));
    EXPECT_EQ(s, qva_actorsPoolFindSocketByObject(pool, &owner));
    EXPECT_EQ(s, qva_actorsPoolFindSocketByConnection(pool, &connection));
    // Id 5 is not in the list.
    qva_actorsPoolRemoveSocket(pool, 5);
    EXPECT_EQ(s, pool->sockets) << "an unknown id changes nothing";
    qva_actorsPoolRemoveSocket(pool, 4);
    EXPECT_EQ(nullptr, pool->sockets);
}

TEST_F(RegistryTest, DrawingRecordsFollowTheOwnersPlacement)
{
    define(2, QVA_CHAR_SPRITE);
    Actor* clip = place(2, 1);
    // With the create flag at 0, a missing record is not made.
    EXPECT_EQ(nullptr, qva_actorsPoolGetDrawing(pool, clip, nullptr, 0));
    DrawingApiRecord* rootDrawing = qva_actorsPoolGetDrawing(pool, nullptr, nullptr, 1);
    DrawingApiRecord* clipDrawing = qva_actorsPoolGetDrawing(pool, clip, nullptr, 1);
    ASSERT_NE(nullptr, rootDrawing);
    ASSERT_NE(nullptr, clipDrawing);
    EXPECT_EQ(clipDrawing, pool->drawings) << "new records go first";
    // A new record starts with a single path, so its first and last paths coincide.
    EXPECT_EQ(1, clipDrawing->pathCount);
    EXPECT_EQ(clipDrawing->firstPath, clipDrawing->lastPath);
    DrawingApiRecord* previous = nullptr;
    // The out parameter receives the record before the one found, because clipDrawing precedes
    // rootDrawing in the list.
    EXPECT_EQ(rootDrawing, qva_actorsPoolGetDrawing(pool, nullptr, &previous, 0));
    EXPECT_EQ(clipDrawing, previous);
    // A gradient command with its three blocks goes with the record.
    auto* command = static_cast<DrawCommand*>(qv_knlMalloc(heap(), sizeof(DrawCommand)));
    auto* data = static_cast<DrawGradientData*>(qv_knlMalloc(heap(), sizeof(DrawGradientData)));
    data->ratios = qv_knlMalloc(heap(), 8);
    data->colours = qv_knlMalloc(heap(), 8);
    data->alphas = qv_knlMalloc(heap(), 8);
    command->next = nullptr;
    command->data = data;
    command->kind = QVA_DRAW_BEGIN_GRADIENT_FILL;
    // The command hangs off the record's only path.
    clipDrawing->firstPath->firstCommand = command;
    clipDrawing->firstPath->commandCount = 1;
    qva_actorsPoolRemoveActor(pool, clip);   // releasing the clip removes its drawing
    EXPECT_EQ(rootDrawing, pool->drawings);
    // A null owner selects the root's record.
    qva_actorsPoolRemoveDrawing(pool, nullptr);
    EXPECT_EQ(nullptr, pool->drawings);
}

}  // namespace
