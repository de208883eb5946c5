#include <gtest/gtest.h>

#include "fake_sys.h"
#include "menureturn.h"

namespace {

using Lines = std::vector<std::string>;

// The mark is written and the menu started whether or not the settings file opens.
TEST(Menureturn, MarksReturnThenStartsMenu) {
  for (int iniResult : {1, 0}) {
    SCOPED_TRACE(iniResult);
    FakeSys f;
    f.iniOpenResult = iniResult;
    EXPECT_EQ(menureturn_Main(f.Ops()), 0);
    menureturn_Terminate(f.Ops());
    EXPECT_EQ(f.transcript, (Lines{"INI_Open /usr/orvo/common.ini", "INI_WriteBool main extrun 1", "INI_Close",
                                   "chdir /usr/orvo", "execv /usr/orvo/orvomenu {/usr/orvo/orvomenu}"}));
  }
}

}  // namespace
