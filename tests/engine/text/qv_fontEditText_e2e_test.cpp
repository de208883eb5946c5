// A field's default format from a DefineEditText tag read by the real tag parser: the layout
// values in twips become pixels, the font's name and style come from its DefineFont2 tag, and
// the initial text lays out with that format.
#include <gtest/gtest.h>

#include <string>

#include "../defs/defs_fixture.h"
#include "qv_font.h"
#include "qva_parserText.h"

using namespace swftest;

namespace {

class EditTextFormatTest : public DefsTest {
protected:
    uint8_t* field(uint8_t version, uint16_t flags)
    {
        Font f;
        f.id = 3;
        f.name = "Verdana";
        f.italic = true;
        f.codes = {'h', 'i'};
        Shape g;
        g.setFill1(1).straight(100, 0).straight(0, 100).straight(-100, 0);
        f.glyphs = {g, g};
        EditText e;
        e.id = 9;
        e.flags = flags;
        e.fontId = 3;
        e.fontHeight = 300;
        e.color = Rgba{255, 0, 0, 255};
        e.layout = EditText::Layout{2, 40, 60, 100, -40};
        e.variableName = "";
        e.initialText = "hi there";
        Movie m;
        m.version = version;
        m.add(defineFont2(f));
        m.add(defineEditText(e));
        loadMovie(m);
        walkAll();
        pool->swfVersion = version;
        std::memset(static_cast<void*>(&actor), 0, sizeof actor);
        basic_types_matrixIdentity(&actor.worldMatrix);
        return get(9);
    }
    Actor actor;
};

TEST_F(EditTextFormatTest, DefaultFormatOfAParsedField)
{
    for (uint8_t version : {5, 8}) {
        SCOPED_TRACE(version);
        if (version == 8) {
            TearDownLoad();
        }
        uint8_t* d = field(version, edit::Multiline);
        ASSERT_NE(nullptr, d);
        TextFormatRec f;
        qv_fontInitFormat(&f);
        qv_fontFormatFromEditText(pool, d, &actor, &f);
        EXPECT_STREQ("center", f.align);
        EXPECT_EQ(QV_FONT_ALIGN_CENTER, f.alignCode);
        EXPECT_EQ(15, f.size);
        EXPECT_EQ(2, f.leftMargin);
        EXPECT_EQ(3, f.rightMargin);
        EXPECT_EQ(5, f.indent);
        EXPECT_EQ(-2, f.leading);
        EXPECT_EQ(0xF80000u, f.color);        // the colour as kept in RGB565, widened
        EXPECT_EQ(1, f.italic);
        EXPECT_EQ(0, f.bold);
        EXPECT_EQ(3, f.fontId);
        EXPECT_EQ(7, f.fontNameLength);
        bool sixteen = version >= 6;
        std::string name;
        for (int i = 0; i < 7; ++i) {
            name.push_back(sixteen ? static_cast<char>(static_cast<uint16_t*>(f.font)[i])
                                   : static_cast<char*>(f.font)[i]);
        }
        EXPECT_EQ("Verdana", name);

        // The initial text with that format: "hi " and "there" in a 48-pixel field.
        TextFieldFlags flags{};
        flags.sixteenBit = sixteen ? 1 : 0;
        const char* text = reinterpret_cast<const char*>(d) + reinterpret_cast<EditTextDefinition*>(d)->textOffset;
        std::vector<uint16_t> wideText(text, text + std::strlen(text) + 1);
        HtmlParagraph* paragraphs = nullptr;
        uint8_t multiline = 1;
        ASSERT_EQ(1, qv_fontTextToParagraphs(pool, heap(), sixteen ? static_cast<const void*>(wideText.data()) : text,
                                             8, &flags, &f, nullptr, &paragraphs, &multiline));
        TextLine* lines = nullptr;
        Matrix16 identity;
        basic_types_matrixIdentity(&identity);
        // Stand-in host: characters half the size wide (7 pixels at 15).
        ASSERT_EQ(1, qv_fontLayoutText(qv_knlGetContext(heap()), heap(), 0, f.size, f.font, paragraphs,
                                       sixteen ? QV_FONT_ENCODING_16BIT : QV_FONT_ENCODING_8BIT, 2 + 3 + 5 + 38, 1,
                                       1, f.indent, 0, &lines, &identity));
        ASSERT_NE(nullptr, lines);
        EXPECT_EQ(5, lines->indent);
        EXPECT_EQ(3, lines->firstRun->count);
        ASSERT_NE(nullptr, lines->next);
        EXPECT_EQ(5, lines->next->firstRun->count);
        EXPECT_EQ(QV_FONT_ALIGN_CENTER, lines->align);
        qv_fontFreeLines(heap(), lines);
        qv_fontFreeParagraphs(heap(), paragraphs);
        qv_fontFreeFormat(heap(), &f);
        ASSERT_NE(0, actor.fontNameHandle);   // the name is kept with the field
        qva_cacheFreeHandle(cache, actor.fontNameHandle);
    }
}

}  // namespace
