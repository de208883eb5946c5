// The engine's error reports as swfplay and swfrun print them: every text the engine reports has
// its English meaning, looked up by the text (one code has several texts), and the line carries
// the code and the text in UTF-8.
#include "engine_report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qvwi_engine.h"
#include "swf_ActiveComponent.h"

namespace {

TEST(EngineReportTest, EveryEngineTextHasItsOwnMeaning)
{
    const char* const texts[] = {SWF_MSG_UPDATE_MOVIE_CLIP, SWF_MSG_TAG_PARSING,    SWF_MSG_UNPLAYABLE,
                                 SWF_MSG_UNKNOWN,           SWF_MSG_REMOVE_USELESS, SWF_MSG_SCRIPT,
                                 SWF_MSG_MAKE_RENDERING,    SWF_MSG_BUTTON_ACTIONS, SWF_MSG_DRAW,
                                 SWF_MSG_FRAME_INFO,        QVWI_MSG_FRAME_INFO,    "Image Parsing Error"};
    std::set<std::string> meanings;
    for (const char* text : texts) {
        const char* meaning = HostEngineErrorMeaning(text);
        ASSERT_NE(nullptr, meaning) << text;
        meanings.insert(meaning);
    }
    EXPECT_EQ(std::size(texts), meanings.size());
    // Code -1 stands for three of them: the meaning follows the text.
    EXPECT_STRNE(HostEngineErrorMeaning(SWF_MSG_UNKNOWN), HostEngineErrorMeaning(SWF_MSG_SCRIPT));
    EXPECT_STRNE(HostEngineErrorMeaning(SWF_MSG_SCRIPT), HostEngineErrorMeaning(SWF_MSG_BUTTON_ACTIONS));
    // A shortage at a stage the table does not name still reads as one; other texts have none.
    EXPECT_STREQ("out of memory; play stops",
                 HostEngineErrorMeaning("cache\xb0\xa1 \xba\xce\xc1\xb7\xc7\xd5\xb4\xcf\xb4\xd9(Elsewhere)."));
    EXPECT_EQ(nullptr, HostEngineErrorMeaning("something else"));
    EXPECT_EQ(nullptr, HostEngineErrorMeaning(""));
    EXPECT_EQ(nullptr, HostEngineErrorMeaning(nullptr));
}

TEST(EngineReportTest, LineHoldsTheCodeTheTextInUtf8AndTheMeaning)
{
    // "cache가 부족합니다(Draw). Play를 중지합니다."
    EXPECT_EQ("engine error -11: cache\xEA\xB0\x80 \xEB\xB6\x80\xEC\xA1\xB1\xED\x95\xA9\xEB\x8B\x88\xEB\x8B\xA4(Draw). "
              "Play\xEB\xA5\xBC \xEC\xA4\x91\xEC\xA7\x80\xED\x95\xA9\xEB\x8B\x88\xEB\x8B\xA4. "
              "(in English: out of memory while drawing the frame; play stops)",
              HostEngineErrorLine(-11, SWF_MSG_DRAW));
    EXPECT_EQ("engine error -7: something else", HostEngineErrorLine(-7, "something else"));
    EXPECT_EQ("engine error -7: ", HostEngineErrorLine(-7, nullptr));
    // A lead byte cut off by the end is dropped, not read past.
    EXPECT_EQ("engine error -2: ab", HostEngineErrorLine(-2, "ab\xb0"));
}

}  // namespace
