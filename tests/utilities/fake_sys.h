// A fake SysOps table for the utilities' tests: every call appends one transcript line
// (with its arguments) and is answered from a script set up by the test. Nothing
// reaches the real system.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "frame.h"
#include "sysops.h"

struct FakeSys {
  // --- script ---
  std::map<std::string, int> commandStatus;          // runShell answers (default 0)
  std::map<std::string, int> openFailures;           // path -> failing opens left (-1: always)
  std::map<unsigned long, std::deque<int32_t>> ioctlAnswers;  // fills words[0], in order
  std::map<unsigned long, int> ioctlResult;          // ioctl return per request (default 0)
  std::map<std::string, SysPathKind> paths;          // pathKind answers (default missing)
  std::map<std::string, std::string> textFiles;      // openText contents (absent: fails)
  std::map<std::string, int> textOpenFailures;       // path -> failing openText calls left
  std::map<std::string, std::string> env;            // getEnv answers (absent: unset)
  std::deque<pid_t> forkAnswers;                     // fork answers in order (default 1234)
  bool mapFails = false;
  int iniOpenResult = 1;

  // --- observed ---
  std::vector<std::string> transcript;
  std::vector<uint16_t> frame = std::vector<uint16_t>(kPicturePixels, 0);
  std::string output;  // everything printed

  SysOps Ops();
  void Log(std::string line) { transcript.push_back(std::move(line)); }
  // The transcript lines that begin with `prefix`.
  std::vector<std::string> Lines(const std::string& prefix) const;

  int nextFd = 3;
};

// A synthetic 320 x 240 picture whose every pixel tells its own position.
std::vector<uint16_t> PositionPicture(uint16_t salt);
