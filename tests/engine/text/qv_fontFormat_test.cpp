// Text formats: unset fields survive merges, copies own their texts, a field's default format
// comes from its DefineEditText values or fills the gaps of the script's format, and the font
// name comes from the field's font (or the default name).
#include "text_fixture.h"

namespace {

// Test base that writes raw DefineEditText blocks and DefineFont2 records straight into the test
// cache, so the format functions read the same byte layouts the parser would leave.
class FormatTest : public TextTest {
protected:
    // An EditTextDefinition block with its strings area (class name at the end).
    std::vector<uint8_t> definition(const EditTextDefinition& d, const char* className = nullptr)
    {
        // The block is the struct followed by 64 zero bytes. A class name is copied there with its
        // terminator, so it must fit in 64 bytes. classNameOffset is set on a local copy so the
        // caller's definition stays unchanged.
        std::vector<uint8_t> block(sizeof d + 64, 0);
        EditTextDefinition copy = d;
        if (className != nullptr) {
            copy.classNameOffset = sizeof d;
            std::memcpy(block.data() + sizeof d, className, std::strlen(className) + 1);
        }
        // The struct goes in last so that the stored header carries the offset set just above.
        std::memcpy(block.data(), &copy, sizeof copy);
        return block;
    }
    // The tests below depend on these values. The colour 0xF800 must come out as 0xF80000, and a
    // height of 250 twips must give size 12 (250 / 20 = 12.5, truncated).
    static EditTextDefinition baseDefinition()
    {
        EditTextDefinition d{};
        d.characterType = QVA_CHAR_EDIT_TEXT;
        d.flags = QV_EDIT_HAS_FONT;
        d.fontId = 7;
        d.colour = 0xF800;
        d.height = 250;
        return d;
    }
    // A DefineFont2 record named `name` under an id.
    void defineFont(uint16_t id, const char* name)
    {
        // The info block starts at byte 32 and the name starts 8 bytes into it. For "Verdana" the
        // size is 32 + 8 + 7 + 1 = 48. After the memset, the extra byte stays zero after the name.
        constexpr uint32_t kInfoAt = 32;
        uint32_t n = static_cast<uint32_t>(std::strlen(name));
        uint32_t size = kInfoAt + 8 + n + 1;
        auto* data = static_cast<uint8_t*>(qva_cacheNewDefinition(cache, id, 0, QVA_CHAR_FONT2, size, 0));
        ASSERT_NE(nullptr, data);
        std::memset(data, 0, size);
        // The record's first two bytes hold its character type, as the cache's own definitions do.
        uint16_t type = QVA_CHAR_FONT2;
        std::memcpy(data, &type, 2);
        std::memcpy(data + QVA_FONT_INFO_FIELD, &kInfoAt, 4);
        uint8_t* info = data + kInfoAt;
        info[QVA_FONT_INFO_NAME_LENGTH_FIELD] = static_cast<uint8_t>(n);
        uint32_t nameAt = 8;
        std::memcpy(info + QVA_FONT_INFO_NAME_FIELD, &nameAt, 4);
        std::memcpy(info + nameAt, name, n);
    }
};

// Each case starts from a fresh source with every field unset and a destination with size 14, bold
// 1 and colour 0x123456 set. Only what the case sets on the source may change the destination.
TEST_F(FormatTest, MergeTakesOnlyTheSourcesSetFields)
{
    struct Case {
        const char* name;
        void (*setSource)(TextFormatRec*);
        void (*check)(const TextFormatRec*);
    };
    const Case cases[] = {
        {"all unset changes nothing", [](TextFormatRec*) {},
         [](const TextFormatRec* d) {
             EXPECT_EQ(14, d->size);
             EXPECT_EQ(1, d->bold);
             EXPECT_EQ(0x123456u, d->color);
             EXPECT_EQ(QV_FONT_UNSET, d->indent);
         }},
        {"size only", [](TextFormatRec* s) { s->size = 30; },
         [](const TextFormatRec* d) {
             EXPECT_EQ(30, d->size);
             EXPECT_EQ(1, d->bold);
             EXPECT_EQ(0x123456u, d->color);
         }},
        {"bytes and words", [](TextFormatRec* s) {
             s->bold = 0;
             s->indent = -5;
             s->color = 0;
         },
         [](const TextFormatRec* d) {
             EXPECT_EQ(0, d->bold);
             EXPECT_EQ(-5, d->indent);
             EXPECT_EQ(0u, d->color);
             EXPECT_EQ(14, d->size);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFormatRec* d = newFormat();
        TextFormatRec* s = newFormat();
        d->size = 14;
        d->bold = 1;
        d->color = 0x123456;
        c.setSource(s);
        EXPECT_EQ(1, qv_fontMergeFormat(&pool, d, s));
        c.check(d);
        freeFormat(d);
        freeFormat(s);
    }
}

// Merging copies texts and tab stops into new buffers (d->align differs from s->align). The
// destination's fontId of 9 survives because the source sets none.
TEST_F(FormatTest, MergeAndCopyDuplicateTextsAndKeepTheFontIdUnlessGiven)
{
    TextFormatRec* s = newFormat();
    s->align = heapText("center");
    s->alignCode = QV_FONT_ALIGN_CENTER;
    s->url = heapText("http://x");
    std::vector<uint16_t> name = wide("Arial");
    s->font = qv_knlMalloc(heap(), 12);
    std::memcpy(s->font, name.data(), 12);
    s->fontNameLength = 5;
    s->tabStopCount = 2;
    s->tabStops = static_cast<int32_t*>(qv_knlMalloc(heap(), 8));
    s->tabStops[0] = 10;
    s->tabStops[1] = 20;

    TextFormatRec* d = newFormat();
    d->fontId = 9;
    ASSERT_EQ(1, qv_fontMergeFormat(&pool, d, s));
    EXPECT_STREQ("center", d->align);
    EXPECT_NE(s->align, d->align);
    EXPECT_EQ(QV_FONT_ALIGN_CENTER, d->alignCode);
    EXPECT_EQ(9, d->fontId);                  // the source names no embedded font
    EXPECT_EQ("Arial", narrow(d->font, 5, true));
    ASSERT_NE(nullptr, d->tabStops);
    EXPECT_EQ(20, d->tabStops[1]);

    // The copy releases the destination's own target and leaves it null, because the source's
    // target is unset. Freeing s and d before reading c->font checks that the copy holds its own
    // buffers.
    TextFormatRec* c = newFormat();
    c->target = heapText("old");              // released by the copy
    ASSERT_EQ(1, qv_fontCopyFormat(&pool, c, d));
    EXPECT_EQ(nullptr, c->target);
    EXPECT_STREQ("http://x", c->url);
    EXPECT_NE(d->url, c->url);
    freeFormat(s);
    freeFormat(d);
    EXPECT_EQ("Arial", narrow(c->font, 5, true));   // the copy outlives its source
    freeFormat(c);
}

TEST_F(FormatTest, CopyStopsCleanlyWhenMemoryRunsOut)
{
    TextFormatRec* s = newFormat();
    s->align = heapText("right");
    s->url = heapText("u");
    s->target = heapText("t");
    // Passes 1 to 3 fail one allocation each time, one pass for each of the three source texts.
    // Each must return 0 and leave d in a state that freeFormat can still release.
    for (uint32_t nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        TextFormatRec* d = newFormat();
        failAllocation(nth);
        EXPECT_EQ(0, qv_fontCopyFormat(&pool, d, s));
        failAllocation(0);
        freeFormat(d);
    }
    freeFormat(s);
}

// A new range keeps its begin and end. Its format starts with word fields at QV_FONT_UNSET and
// byte fields at QV_FONT_UNSET_BYTE, two distinct markers.
TEST_F(FormatTest, RangesStartAllUnset)
{
    TextFormatRange* r = qv_fontNewFormatRange(&pool, 1, 3);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1, r->begin);
    EXPECT_EQ(3, r->end);
    EXPECT_EQ(QV_FONT_UNSET, r->format->size);
    EXPECT_EQ(QV_FONT_UNSET_BYTE, r->format->underline);
    qv_fontFreeFormatRange(heap(), r);
}

TEST_F(FormatTest, DefaultFormatFromTheDefinitionAlone)
{
    struct Case {
        uint16_t alignment;
        uint16_t leading;     // twips, read signed
        uint16_t indent;
        uint16_t height;
        const char* align;
        int32_t alignCode;
        int32_t leadingPx;
        int32_t indentPx;
        int32_t size;
    };
    // Twips become whole pixels by dividing by 20 and truncating. Leading 40 gives 2, indent 200
    // gives 10, indent 19 gives 0, height 400 gives 20, and a leading of -40 read as signed gives
    // -2.
    const Case cases[] = {
        {0, 40, 200, 250, "left", 0, 2, 10, 12},
        {1, static_cast<uint16_t>(-40), 0, 240, "right", 1, -2, 0, 12},
        {2, 0, 19, 400, "center", 2, 0, 0, 20},
        {3, 0, 0, 250, "left", 3, 0, 0, 12},    // justify is drawn as left, its code kept
    };
    // out is set up and released inside the loop, so no case sees texts left over from the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        EditTextDefinition d = baseDefinition();
        d.alignment = c.alignment;
        d.leading = c.leading;
        d.indent = c.indent;
        d.height = c.height;
        // A leftMargin of 100 twips must come out as 5 in every case, next to the
        // alignment-specific values.
        d.leftMargin = 100;
        d.bold = 1;
        std::vector<uint8_t> def = definition(d);
        TextFormatRec out;
        qv_fontInitFormat(&out);
        qv_fontFormatFromEditText(&pool, def.data(), &actor, &out);
        EXPECT_STREQ(c.align, out.align);
        EXPECT_EQ(c.alignCode, out.alignCode);
        EXPECT_EQ(c.leadingPx, out.leading);
        EXPECT_EQ(c.indentPx, out.indent);
        EXPECT_EQ(c.size, out.size);
        EXPECT_EQ(5, out.leftMargin);
        EXPECT_EQ(1, out.bold);
        EXPECT_EQ(0, out.italic);
        EXPECT_EQ(0xF80000u, out.color);
        EXPECT_EQ(QV_FONT_UNSET_BYTE, out.underline);
        EXPECT_EQ(QV_FONT_UNSET, out.letterSpacing);
        EXPECT_EQ(7, out.fontId);
        // No font definition under id 7: the default name, 16-bit in a version 8 movie.
        EXPECT_EQ(15, out.fontNameLength);
        EXPECT_EQ("Times New Roman", narrow(out.font, 15, true));
        qv_fontFreeFormat(heap(), &out);
    }
}

// The script's format object wins for every field it sets. The definition fills the rest: a
// rightMargin of 60 twips gives 3, and alignment 1 gives right.
TEST_F(FormatTest, DefaultFormatFillsTheScriptFormatsGaps)
{
    EditTextDefinition d = baseDefinition();
    d.alignment = 1;
    d.rightMargin = 60;
    std::vector<uint8_t> def = definition(d);
    TextFormatRec* object = newFormat();
    object->size = 30;
    object->align = heapText("center");
    // Set wrong on purpose. The expected CENTER below can only come from the "center" text.
    object->alignCode = QV_FONT_ALIGN_LEFT;     // recomputed from the text
    actor.textFormat = object;
    TextFormatRec out;
    qv_fontInitFormat(&out);
    qv_fontFormatFromEditText(&pool, def.data(), &actor, &out);
    EXPECT_EQ(30, out.size);
    EXPECT_STREQ("center", out.align);
    EXPECT_EQ(QV_FONT_ALIGN_CENTER, out.alignCode);
    EXPECT_EQ(3, out.rightMargin);
    EXPECT_EQ(0xF80000u, out.color);
    EXPECT_EQ(0, out.underline);               // unset becomes 0 with a format object
    EXPECT_EQ(0, out.letterSpacing);
    EXPECT_EQ("Times New Roman", narrow(out.font, 15, true));   // no name in the object
    EXPECT_EQ(7, out.fontId);

    // A temporary override wins over the whole-field format.
    TextFormatRec* aux = newFormat();
    // With an override present, the object's "center" is not used: only the override's set fields
    // are laid over the definition.
    aux->size = 8;
    actor.textFormatAux = aux;
    qv_fontFormatFromEditText(&pool, def.data(), &actor, &out);
    EXPECT_EQ(8, out.size);
    EXPECT_STREQ("right", out.align);          // unset in the override: the definition's
    EXPECT_EQ(QV_FONT_ALIGN_RIGHT, out.alignCode);
    qv_fontFreeFormat(heap(), &out);
    freeFormat(object);
    freeFormat(aux);
}

TEST_F(FormatTest, FontNameFromTheFieldsFontInTheMoviesForm)
{
    // Each case picks the movie version, whether HasFont is flagged, and whether font 7 is
    // defined. The name only comes from the font when both of the last two hold.
    struct Case {
        uint8_t version;
        uint16_t flags;
        bool define;
        std::string name;
    };
    const Case cases[] = {
        {8, QV_EDIT_HAS_FONT, true, "Verdana"},
        {5, QV_EDIT_HAS_FONT, true, "Verdana"},
        {5, 0, true, "Times New Roman"},             // no HasFont
        {6, QV_EDIT_HAS_FONT, false, "Times New Roman"},  // font not there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.name);
        // The cache is rebuilt with each case's version, so a font defined in one case is not seen
        // by the next. Versions 6 and up expect 16-bit names.
        makeCache(c.version);
        if (c.define) {
            defineFont(7, "Verdana");
        }
        EditTextDefinition d = baseDefinition();
        d.flags = c.flags;
        std::vector<uint8_t> def = definition(d);
        bool sixteen = c.version >= 6;
        int16_t length = 0;
        // The name comes back in a heap buffer that the caller frees with qv_knlFree. Its length
        // counts characters, not bytes.
        void* name = qv_fontGetFontName(&pool, &actor, def.data(), sixteen ? 1 : 0, &length);
        ASSERT_NE(nullptr, name);
        EXPECT_EQ(static_cast<int16_t>(c.name.size()), length);
        EXPECT_EQ(c.name, narrow(name, length, sixteen));
        qv_knlFree(heap(), name);
        // A found name is kept with the actor; the second call takes it from there.
        EXPECT_EQ(c.define && c.flags != 0, actor.fontNameHandle != 0);
    }
}

}  // namespace
