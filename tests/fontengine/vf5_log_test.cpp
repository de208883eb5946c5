// Debug log: messages go to standard output and to vf5.debug.txt.
#include "vf5_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "log_folder.h"

namespace {

// Reads vf5.debug.txt from the working directory and returns its whole contents as one string, so
// each test can check what the logger wrote to the file.
std::string ReadLog() {
  std::ifstream in("vf5.debug.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each print writes its formatted text unchanged, so the trace message and the next debug message
// share one line. The file may hold lines from earlier tests or runs, so only its tail is
// compared.
TEST(Vf5Log, MessagesAppendToTheLogFileWithoutAddedLineEnds) {
  testing::internal::CaptureStdout();
  vf5_DebugPrint("<VF5 Debug Message> first %d \n", 1);
  vf5_TracePrint("OFF_CURVE OF START_POINT IS NOT SUPPORTED YET .. ");
  // vf5_LogPtr(nullptr) goes through %x and prints as 0x0.
  vf5_DebugPrint("<VF5 Debug Message> pMemory is NULL!!! ( 0x%x ) \n", vf5_LogPtr(nullptr));
  std::string out = testing::internal::GetCapturedStdout();
  const std::string expected =
      "<VF5 Debug Message> first 1 \n"
      "OFF_CURVE OF START_POINT IS NOT SUPPORTED YET .. <VF5 Debug Message> pMemory is NULL!!! ( 0x0 ) \n";
  EXPECT_EQ(out, expected);
  std::string log = ReadLog();
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(log.substr(log.size() - expected.size()), expected);
}

// A message twice the buffer size is printed whole to standard output, but the file copy stops at
// kVf5LogBufferSize - 1 characters. The check uses a run of that length, which is found, and a run
// one longer, which is not.
TEST(Vf5Log, LongMessagesAreCutToTheBuffer) {
  std::string big(kVf5LogBufferSize * 2, 'x');
  testing::internal::CaptureStdout();
  vf5_DebugPrint("%s", big.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.size(), big.size()) << "standard output gets the whole message";
  std::string log = ReadLog();
  EXPECT_NE(log.find(std::string(kVf5LogBufferSize - 1, 'x')), std::string::npos);
  EXPECT_EQ(log.find(std::string(kVf5LogBufferSize, 'x')), std::string::npos);
}

TEST(Vf5LogDeathTest, FatalWriterExitsWith773) {
  // 773 & 255 = 5 is what a Linux parent sees.
  EXPECT_EXIT(vf5_FatalPrint("<VF5 Exit Message> Pool Memory Init Failed!!! \n"), ::testing::ExitedWithCode(5),
              "");
  // EXPECT_EXIT runs the writer in a child process, so this check shows the line reached the file
  // before the process exited.
  EXPECT_NE(ReadLog().find("<VF5 Exit Message> Pool Memory Init Failed!!! \n"), std::string::npos);
}

}  // namespace
