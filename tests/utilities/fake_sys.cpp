/*
 * Implements the SysOps callbacks over a FakeSys: each callback recovers the FakeSys from ctx,
 * logs one text line through Log into the transcript, then answers from the tables a test fills in
 * (openFailures, ioctlAnswers, ioctlResult, commandStatus, forkAnswers, paths, textFiles, env,
 * iniOpenResult), with a fixed default when no entry matches. FakeSys::Ops binds these callbacks
 * with ctx set to the object itself, so the FakeSys must outlive the ops it returns. Tests then
 * compare the transcript, filter it by prefix with Lines, or read output and frame.
 */
#include "fake_sys.h"

#include <cstdio>
#include <fcntl.h>
#include <sstream>

namespace {

// ctx is always the FakeSys pointer that Ops stored.
FakeSys& F(void* ctx) { return *static_cast<FakeSys*>(ctx); }

// Only the access mode and O_NONBLOCK are written; O_RDWR|O_NONBLOCK gives "O_RDWR|O_NONBLOCK",
// and any other flag bits are dropped.
std::string FlagsText(int flags) {
  std::string text = (flags & O_ACCMODE) == O_RDWR ? "O_RDWR"
                     : (flags & O_ACCMODE) == O_WRONLY ? "O_WRONLY"
                                                       : "O_RDONLY";
  if (flags & O_NONBLOCK) {
    text += "|O_NONBLOCK";
  }
  return text;
}

int FakeRunShell(void* ctx, const char* command) {
  FakeSys& f = F(ctx);
  f.Log(std::string("system ") + command);
  // The status is looked up by the exact command text and is 0 when there is no entry.
  auto it = f.commandStatus.find(command);
  return it == f.commandStatus.end() ? 0 : it->second;
}

int FakeExecProgram(void* ctx, const char* path, char* const argv[]) {
  std::string line = std::string("execv ") + path + " {";
  if (argv == nullptr) {
    line += "NULL ARGV";
  } else {
    for (size_t i = 0; argv[i] != nullptr; ++i) {
      line += (i ? ", " : "") + std::string(argv[i]);
    }
  }
  F(ctx).Log(line + "}");
  // Returns -1 on every call, so code after the exec keeps running inside the test.
  return -1;
}

pid_t FakeForkProcess(void* ctx) {
  FakeSys& f = F(ctx);
  f.Log("fork");
  // Queued pids are used in order; once the queue is empty every fork answers 1234, a nonzero pid,
  // so the caller takes the parent path.
  if (f.forkAnswers.empty()) {
    return 1234;
  }
  pid_t answer = f.forkAnswers.front();
  f.forkAnswers.pop_front();
  return answer;
}

int FakeKillProcess(void* ctx, pid_t pid, int signal) {
  F(ctx).Log("kill " + std::to_string(pid) + " " + std::to_string(signal));
  return 0;
}

void FakeLogInfo(void* ctx, const char* message) { F(ctx).Log(std::string("syslog ") + message); }

int FakeOpenFile(void* ctx, const char* path, int flags) {
  FakeSys& f = F(ctx);
  f.Log(std::string("open ") + path + " " + FlagsText(flags));
  auto it = f.openFailures.find(path);
  // A negative count fails every open of that path, a positive count fails that many opens and
  // then counts down, and zero opens normally; each attempt is logged, failed or not.
  if (it != f.openFailures.end() && it->second != 0) {
    if (it->second > 0) {
      --it->second;
    }
    return -1;
  }
  // Descriptors only increase and closing one never frees its number.
  return f.nextFd++;
}

int FakeCloseFile(void* ctx, int fd) {
  F(ctx).Log("close " + std::to_string(fd));
  return 0;
}

int FakeIoctlWords(void* ctx, int fd, unsigned long request, int32_t* words, size_t count) {
  FakeSys& f = F(ctx);
  std::ostringstream line;
  line << "ioctl " << fd << " 0x" << std::hex << request << std::dec;
  // The words are logged before any answer is written, so the line shows what the caller sent.
  if (words != nullptr) {
    line << " {";
    for (size_t i = 0; i < count; ++i) {
      line << (i ? ", " : "") << words[i];
    }
    line << "}";
  }
  f.Log(line.str());
  auto answers = f.ioctlAnswers.find(request);
  // An answer replaces only words[0], and each call uses up one queued answer; the return value
  // comes separately from ioctlResult, so a request can fail and still write a word.
  if (words != nullptr && answers != f.ioctlAnswers.end() && !answers->second.empty()) {
    words[0] = answers->second.front();
    answers->second.pop_front();
  }
  auto result = f.ioctlResult.find(request);
  return result == f.ioctlResult.end() ? 0 : result->second;
}

void* FakeMapMemory(void* ctx, size_t length, int fd, off_t offset) {
  FakeSys& f = F(ctx);
  std::ostringstream line;
  line << "mmap " << length << " " << fd << " 0x" << std::hex << offset;
  f.Log(line.str());
  // A mapping larger than the frame in bytes is refused like mapFails; otherwise the caller draws
  // straight into f.frame.
  if (f.mapFails || length > f.frame.size() * sizeof(uint16_t)) {
    return nullptr;
  }
  return f.frame.data();
}

int FakeUnmapMemory(void* ctx, void*, size_t length) {
  F(ctx).Log("munmap " + std::to_string(length));
  return 0;
}

SysPathKind FakePathKind(void* ctx, const char* path) {
  FakeSys& f = F(ctx);
  f.Log(std::string("lstat ") + path);
  auto it = f.paths.find(path);
  // Unlisted paths are reported missing.
  return it == f.paths.end() ? kSysPathMissing : it->second;
}

int FakeMakeDir(void* ctx, const char* path, mode_t mode) {
  std::ostringstream line;
  // The mode is written in octal after a literal 0, so 0755 is logged as "0755".
  line << "mkdir " << path << " 0" << std::oct << mode;
  F(ctx).Log(line.str());
  return 0;
}

int FakeChangeDir(void* ctx, const char* path) {
  F(ctx).Log(std::string("chdir ") + path);
  return 0;
}

FILE* FakeOpenText(void* ctx, const char* path) {
  FakeSys& f = F(ctx);
  f.Log(std::string("fopen ") + path);
  auto failures = f.textOpenFailures.find(path);
  // Only a positive count makes the open fail, and it counts down; an unlisted path also gives
  // null.
  if (failures != f.textOpenFailures.end() && failures->second > 0) {
    --failures->second;
    return nullptr;
  }
  auto it = f.textFiles.find(path);
  if (it == f.textFiles.end()) {
    return nullptr;
  }
  // fmemopen refuses an empty buffer on some libcs; /dev/null reads as empty.
  FILE* stream = it->second.empty() ? fopen("/dev/null", "r")
                                    : fmemopen(it->second.data(), it->second.size(), "r");
  return stream;
}

void FakeCloseText(void* ctx, FILE* stream) {
  F(ctx).Log("fclose");
  fclose(stream);
}

void FakeSyncDisks(void* ctx) { F(ctx).Log("sync"); }

void FakeSleepSeconds(void* ctx, unsigned seconds) { F(ctx).Log("sleep " + std::to_string(seconds)); }

void FakeSleepMillis(void* ctx, unsigned ms) { F(ctx).Log("msleep " + std::to_string(ms)); }

void FakePrint(void* ctx, const char* text) {
  FakeSys& f = F(ctx);
  f.Log(std::string("print ") + text);
  // Printed text is also gathered in output, so tests can check messages without the rest of the
  // transcript.
  f.output += text;
}

const char* FakeGetEnv(void* ctx, const char* name) {
  FakeSys& f = F(ctx);
  f.Log(std::string("getenv ") + name);
  auto it = f.env.find(name);
  // The returned pointer points into the env map and stays valid only while that entry is
  // unchanged.
  return it == f.env.end() ? nullptr : it->second.c_str();
}

int FakeIniOpen(void* ctx, const char* path) {
  F(ctx).Log(std::string("INI_Open ") + path);
  // Open, write and close all return the same iniOpenResult.
  return F(ctx).iniOpenResult;
}

int FakeIniWriteBool(void* ctx, const char* section, const char* key, int value) {
  F(ctx).Log(std::string("INI_WriteBool ") + section + " " + key + " " + std::to_string(value));
  return F(ctx).iniOpenResult;
}

int FakeIniClose(void* ctx) {
  F(ctx).Log("INI_Close");
  return F(ctx).iniOpenResult;
}

}  // namespace

SysOps FakeSys::Ops() {
  // Value-initialising the struct zeroes any member that is not set below.
  SysOps ops{};
  ops.ctx = this;
  ops.runShell = FakeRunShell;
  ops.execProgram = FakeExecProgram;
  ops.forkProcess = FakeForkProcess;
  ops.killProcess = FakeKillProcess;
  ops.logInfo = FakeLogInfo;
  ops.openFile = FakeOpenFile;
  ops.closeFile = FakeCloseFile;
  ops.ioctlWords = FakeIoctlWords;
  ops.mapMemory = FakeMapMemory;
  ops.unmapMemory = FakeUnmapMemory;
  ops.pathKind = FakePathKind;
  ops.makeDir = FakeMakeDir;
  ops.changeDir = FakeChangeDir;
  ops.openText = FakeOpenText;
  ops.closeText = FakeCloseText;
  ops.syncDisks = FakeSyncDisks;
  ops.sleepSeconds = FakeSleepSeconds;
  ops.sleepMillis = FakeSleepMillis;
  ops.print = FakePrint;
  ops.getEnv = FakeGetEnv;
  ops.iniOpen = FakeIniOpen;
  ops.iniWriteBool = FakeIniWriteBool;
  ops.iniClose = FakeIniClose;
  return ops;
}

std::vector<std::string> FakeSys::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : transcript) {
    // A plain prefix test: "system" matches every shell command line, and "open /dev/GPIO" matches
    // that path with any flags.
    if (line.compare(0, prefix.size(), prefix) == 0) {
      out.push_back(line);
    }
  }
  return out;
}


std::vector<uint16_t> PositionPicture(uint16_t salt) {
  std::vector<uint16_t> picture(kPicturePixels);
  for (size_t i = 0; i < picture.size(); ++i) {
    // Each value depends on position and salt, so a pixel drawn in the wrong place shows; index 2
    // with salt 5 gives 19.
    picture[i] = static_cast<uint16_t>((i * 7 + salt) & 0xFFFF);
  }
  return picture;
}
