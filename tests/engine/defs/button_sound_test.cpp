// Buttons (records, action tables, attachments) and sounds (definitions, stream blocks).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "defs_fixture.h"
#include "qv_knlServices.h"
#include "qv_knl_object.h"
#include "qva_actorsPool.h"
#include "qva_parserButton.h"
#include "qva_parserSound.h"
#include "test_host_player.h"

using namespace swftest;

namespace {

// Fixture whose helpers read fields straight out of a loaded character's bytes, through offsets
// that the engine's parser headers define.
class ButtonSoundTest : public DefsTest {
protected:
    // Loads the movie and then walks every tag, so that get() finds the definitions the tags made.
    void play(const Movie& m)
    {
        loadMovie(m);
        walkAll();
    }
    // The action table's offset sits in the two bytes at byte 4 of the definition; 0 means the
    // button has no table, and the head is then returned zeroed, so callers check the offset
    // before using it.
    ButtonActionTableHead table(const uint8_t* d, uint16_t* offset)
    {
        *offset = at<uint16_t>(d, 4);
        ButtonActionTableHead h{};
        if (*offset != 0) {
            h = at<ButtonActionTableHead>(d, *offset);
        }
        return h;
    }
    ::ButtonRecord record(const uint8_t* d, uint32_t i)
    {
        return at<::ButtonRecord>(d, QVA_BUTTON_RECORDS_FIELD + i * sizeof(::ButtonRecord));
    }
};

// Builds a test-side record with only id, depth and states set; the rest keep their defaults, such
// as an empty cxform.
swftest::ButtonRecord rec(uint16_t id, uint16_t depth, uint8_t states)
{
    swftest::ButtonRecord r;
    r.characterId = id;
    r.depth = depth;
    r.states = states;
    return r;
}

// A DefineButton's single action list becomes one condition block; an empty list (only End) leaves
// no table at all.
TEST_F(ButtonSoundTest, DefineButtonHasOneReleaseBlockWithoutItsEndByte)
{
    for (bool withActions : {false, true}) {
        Bytes actions = withActions ? Bytes{0x07, 0x06, 0x00} : Bytes{0x00};  // Stop, Play, End
        Movie m;
        m.add(defineButton(5, {rec(1, 2, button::Up | button::Over)}, actions));
        play(m);
        uint8_t* d = get(5);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(QVA_CHAR_BUTTON, at<uint16_t>(d, 0));
        EXPECT_EQ(1, at<uint16_t>(d, QVA_BUTTON_COUNT_FIELD));
        ::ButtonRecord r = at<::ButtonRecord>(d, QVA_BUTTON_RECORDS_FIELD);
        EXPECT_EQ(1, r.characterId);
        EXPECT_EQ(2, r.depth);
        // A record that carries no transform is stored with an alpha multiplier of 256.
        EXPECT_EQ(256, r.cxform.aMul);
        uint16_t off = 0;
        ButtonActionTableHead h = table(d, &off);
        if (!withActions) {
            EXPECT_EQ(0, off);
        } else {
            ASSERT_NE(0, off);
            EXPECT_EQ(1, h.count);
            // The one block DefineButton gets is stored under the condition value 0x0008.
            EXPECT_EQ(0x0008, at<uint16_t>(d, off + h.conditionsOffset));
            // Length 2 counts Stop and Play; the End byte is not kept.
            EXPECT_EQ(2, at<uint16_t>(d, off + h.lengthsOffset));
            // Entries are found through 32-bit offsets relative to the table start, and each entry
            // points back into the movie's bytes at its first action.
            uint32_t entry = at<uint32_t>(d, off + h.entryTableOffset);
            ButtonActionEntry e = at<ButtonActionEntry>(d, off + entry);
            EXPECT_EQ(0x07, bytes[e.movieOffset]);
        }
        TearDownLoad();
    }
}

// The same button is read under versions 7 and 8, and only version 8 records carry a filter list
// and a blend mode; the checks on records and conditions must pass in both.
TEST_F(ButtonSoundTest, DefineButton2ConditionTableAndVersionGatedFilters)
{
    for (uint8_t version : {7, 8}) {
        swftest::ButtonRecord r = rec(1, 3, button::Down);
        r.cxform = Cxform::multiply(128, 256, 256);
        if (version == 8) {
            r.filterList = Bytes{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // one blur
            r.blendMode = 2;
        }
        Movie m;
        m.version = version;
        m.add(defineButton2(6, true, {r, rec(2, 4, button::HitTest)},
                            {{button::OverDownToOverUp, {0x07, 0x00}}, {button::keyCond(13), {0x06, 0x06, 0x00}}}));
        play(m);
        uint8_t* d = get(6);
        ASSERT_NE(nullptr, d) << int(version);
        // The true passed to defineButton2 is stored as 1 in the flags byte.
        EXPECT_EQ(1, d[QVA_BUTTON_FLAGS_FIELD]);
        ASSERT_EQ(2, at<uint16_t>(d, QVA_BUTTON_COUNT_FIELD));
        EXPECT_EQ(128, record(d, 0).cxform.rMul);
        EXPECT_EQ(2, record(d, 1).characterId);
        uint16_t off = 0;
        ButtonActionTableHead h = table(d, &off);
        ASSERT_EQ(2, h.count);
        EXPECT_EQ(button::OverDownToOverUp, at<uint16_t>(d, off + h.conditionsOffset));
        EXPECT_EQ(button::keyCond(13), at<uint16_t>(d, off + h.conditionsOffset + 2));
        // Each stored length leaves out its list's End byte: {Stop, End} gives 1 and {Play, Play,
        // End} gives 2.
        EXPECT_EQ(1, at<uint16_t>(d, off + h.lengthsOffset));
        EXPECT_EQ(2, at<uint16_t>(d, off + h.lengthsOffset + 2));
        // The second entry's offset lies 4 bytes into the entry table, one 32-bit offset per
        // entry; its first action is Play (0x06).
        ButtonActionEntry e1 = at<ButtonActionEntry>(d, off + at<uint32_t>(d, off + h.entryTableOffset + 4));
        EXPECT_EQ(0x06, bytes[e1.movieOffset]);
        TearDownLoad();
    }
}

// A DefineButton2 built by hand whose CondActionSize of 200 runs past the end of the tag.
TEST_F(ButtonSoundTest, CondActionSizeBeyondTheTagFails)
{
    BitWriter w;
    w.u16(6);
    w.u8(0);
    w.u16(3);
    w.u8(0);       // no records
    w.u16(200);    // CondActionSize past the tag
    w.u16(8);
    w.u8(0);
    Movie m;
    m.add(rawTag(tag::DefineButton2, w.data()));
    loadMovie(m);
    // The walk reports QVA_ERR_DATA for that first tag rather than reading beyond it.
    EXPECT_EQ(QVA_ERR_DATA, walkAll()[0]);
}

// A second DefineButtonCxform for the same button is ignored, so the first offset of 10 stays; of
// the four sound entries only the last names a sound.
TEST_F(ButtonSoundTest, CxformAndSoundAttachOnce)
{
    SoundInfo si;
    si.loops = 3;
    si.envelope = std::vector<SoundEnvelopePoint>{{10, 1, 2}};
    Movie m;
    m.add(defineButton2(6, false, {rec(1, 1, button::Up), rec(1, 2, button::Over)}, {}));
    m.add(defineButtonCxform(6, Cxform::offset(10, 0, 0)));
    m.add(defineButtonCxform(6, Cxform::offset(99, 0, 0)));
    m.add(defineButtonSound(6, {{0, {}}, {0, {}}, {0, {}}, {9, si}}));
    play(m);
    // The last argument selects the attachment: 1 gives the colour transforms, 0 gives the sound
    // block.
    uint16_t cx = qva_cacheGetAttachment(cache, 6, 0, 1);
    ASSERT_NE(0, cx);
    auto* x = static_cast<const ColorXform*>(qva_cacheHandleData(cache, cx));
    EXPECT_EQ(10, x[0].rAdd);
    EXPECT_EQ(0, x[1].rAdd);  // the tag holds one transform: the rest are not read past it
    uint16_t sound = qva_cacheGetAttachment(cache, 6, 0, 0);
    ASSERT_NE(0, sound);
    auto* b = static_cast<const uint8_t*>(qva_cacheHandleData(cache, sound));
    ButtonSoundBlock head = at<ButtonSoundBlock>(b, 0);
    EXPECT_EQ(9, head.soundIds[3]);
    // Entries 0 and 3 point at the same info offset, and the size check shows that the head is
    // followed by one info record and 8 bytes, which hold the single envelope point.
    EXPECT_EQ(head.infoOffsets[0], head.infoOffsets[3]);
    EXPECT_EQ(sizeof(SoundInfoRecord) + 8, qva_cacheHandleSize(cache, sound) - sizeof head);
    SoundInfoRecord info = at<SoundInfoRecord>(b, head.infoOffsets[3]);
    EXPECT_EQ(3, info.loopCount);
    EXPECT_EQ(1, info.envelopeCount);
    // The first 32-bit word of the envelope point holds its position, 10.
    EXPECT_EQ(10u, at<uint32_t>(b, head.infoOffsets[3] + info.envelopeOffset));
}

// Format fields, sample count and data are kept as given; byte 4 of the 5-byte data reads 5.
TEST_F(ButtonSoundTest, DefineSoundKeepsFormatAndData)
{
    Movie m;
    m.add(defineSound(4, SoundFormat{2, 1, true, true}, 1152, Bytes{1, 2, 3, 4, 5}));
    play(m);
    uint8_t* d = get(4);
    ASSERT_NE(nullptr, d);
    SoundDefinitionHead h = at<SoundDefinitionHead>(d, 0);
    EXPECT_EQ(QVA_CHAR_SOUND, h.characterType);
    EXPECT_EQ(2, h.format.format);
    EXPECT_EQ(1, h.format.rate);
    EXPECT_EQ(1, h.format.is16Bit);
    EXPECT_EQ(1, h.format.stereo);
    EXPECT_EQ(1152u, h.format.sampleCount);
    EXPECT_EQ(5u, h.dataLength);
    // The last data byte confirms that dataOffset and dataLength mark out the full payload.
    EXPECT_EQ(5, d[h.dataOffset + 4]);
}

// The head and 43 blocks make 44 tags; the second block, 90 bytes, does not fit in the room the
// first block left.
TEST_F(ButtonSoundTest, StreamStartsWithTwoBlocksAndChangesIdEvery21)
{
    Movie m;
    m.add(soundStreamHead(SoundFormat{}, SoundFormat{3, 3, true, false}, 100));
    m.add(soundStreamBlock(Bytes(10, 1)));
    m.add(soundStreamBlock(Bytes(90, 2)));  // larger than the room the first block left
    for (int i = 0; i < 41; ++i) {
        m.add(soundStreamBlock(Bytes(4, 3)));
    }
    loadMovie(m);
    // Rewinding and parsing in normal mode replays the tags one by one, so the stream state can be
    // read after each of them.
    pool->parseMode = QVA_PARSE_NORMAL;
    qva_streamSeek(timeline, 0, QVWA_SEEK_SET);
    std::vector<uint16_t> ids;
    for (int i = 0; i < 44; ++i) {
        ASSERT_GT(qva_parserParseTag(context, timeline), 0);
        ids.push_back(timeline->sound.streamId);
        // After the head and two blocks the stream has started, nothing is left gathered and one
        // block has been played.
        if (i == 2) {
            EXPECT_EQ(QVA_STREAM_STARTED, timeline->sound.blockDispatchCount);
            EXPECT_EQ(nullptr, timeline->sound.gatherBuffer);
            EXPECT_EQ(1u, timeline->sound.blocksPlayed);
        }
    }
    EXPECT_EQ(1, ids[21]);   // head, two starting blocks, 19 more
    EXPECT_EQ(2, ids[22]);   // the 20th block after the start
    EXPECT_EQ(2, ids[42]);
    EXPECT_EQ(3, ids[43]);   // 21 blocks later
    // Frees the stream sounds and the host stream-id map so that nothing outlives the test.
    qva_actorsPoolFreeStreamSounds(pool);
    EngineContext* ec = qv_knlGetContext(heap());
    qv_knlStreamIdFreeAll(heap(), ec->streamMap);
    ec->streamMap = nullptr;
}

// The player pauses, resumes and stops streams by their instance numbers: every host stream
// that played a block of the timeline's stream is reached that way, and only those.
TEST_F(ButtonSoundTest, StreamBlocksPlayUnderTheInstancesThePlayerStops)
{
    // Drops any log the host kept from earlier, so only this movie's lines are counted.
    testhost_playerForget(host);
    Movie m;
    m.add(soundStreamHead(SoundFormat{}, SoundFormat{3, 3, true, false}, 100));
    for (int i = 0; i < 43; ++i) {
        m.add(soundStreamBlock(Bytes(4, 3)));
    }
    loadMovie(m);
    pool->parseMode = QVA_PARSE_NORMAL;
    qva_streamSeek(timeline, 0, QVWA_SEEK_SET);
    for (int i = 0; i < 44; ++i) {
        ASSERT_GT(qva_parserParseTag(context, timeline), 0);
    }
    std::set<std::string> played;
    for (const std::string& line : testhost_player(host).soundLog) {
        if (line.rfind("streamPlay ", 0) == 0) {
            // "streamPlay " is 11 characters long; the host stream id runs from there to the next
            // space.
            played.insert(line.substr(11, line.find(' ', 11) - 11));
        }
    }
    // 43 blocks after the head take three stream ids, the id changing every 21 blocks, and each id
    // must have played under one host stream.
    EXPECT_EQ(3u, played.size()) << "one host stream per stream id";
    testhost_player(host).soundLog.clear();
    // Stops each of the pool's stream instances by its number; each "streamStop " line then
    // carries the host id that was reached.
    for (SoundInstance* s = pool->streamSounds; s != nullptr; s = s->next) {
        qv_knlStreamStop(heap(), s->instance);
    }
    std::set<std::string> stopped;
    for (const std::string& line : testhost_player(host).soundLog) {
        if (line.rfind("streamStop ", 0) == 0) {
            stopped.insert(line.substr(11));
        }
    }
    // The stops must reach exactly the streams that played, no more and no fewer.
    EXPECT_EQ(played, stopped);
    qva_actorsPoolFreeStreamSounds(pool);
    EngineContext* ec = qv_knlGetContext(heap());
    qv_knlStreamIdFreeAll(heap(), ec->streamMap);
    ec->streamMap = nullptr;
}

TEST_F(ButtonSoundTest, StartSoundPlaysALoadedSoundAndSyncStopStopsIt)
{
    testhost_playerForget(host);  // a record left by an earlier host at the same address
    SoundInfo stop;
    stop.syncStop = true;
    Movie m;
    m.add(defineSound(4, SoundFormat{}, 10, Bytes(12, 1)));
    m.add(startSound(4, SoundInfo{}));
    m.add(startSound(99, SoundInfo{}));  // not a sound: nothing plays
    m.add(startSound(4, stop));
    play(m);
    const std::vector<std::string>& log = testhost_player(host).soundLog;
    // Three lines: the id lookup, the play with the sound's 12 data bytes, and the stop from
    // syncStop; the start of id 99 logs nothing.
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("soundID", log[0]);
    EXPECT_EQ("play 1 12", log[1]);
    EXPECT_EQ("stop 1", log[2]);
    // After the sync stop the pool no longer holds a sound for id 4.
    EXPECT_EQ(nullptr, qva_actorsPoolFindSoundById(pool, 4));
    EngineContext* ec = qv_knlGetContext(heap());
    // Frees the host sound-id map and clears its pointer, so that the context keeps no stale map.
    qv_knlSoundIdFreeAll(heap(), ec->soundMap);
    ec->soundMap = nullptr;
    testhost_playerForget(host);
}

}  // namespace
