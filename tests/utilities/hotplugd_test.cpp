/*
 * Tests hotplugd: Main takes exactly one word and picks a CommandTable entry by prefix. That
 * entry's handler reads ACTION and dispatches through GadgetActionTable or PowerOffActionTable.
 * The handlers log, then fork, and the child runs commands or execs scripts. FakeSys::forkAnswers
 * chooses which side each test sees: the default 1234 gives the parent, 0 gives the child and -1
 * gives a fork failure. The remaining tests cover the exec helpers, ReplaceCharInLine and
 * SplitWords.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_sys.h"
#include "hotplugd.h"

namespace {

using Lines = std::vector<std::string>;

const char kAddLog[] = "syslog gadget_add++++++++++++++call\n";
const char kRemoveLog[] = "syslog gadget_remove++++++++++++++call\n";
const char kKill[] = "system ps -ef | grep usbconnect.kze | awk '{print $1}' | xargs kill -9";
const char kFlush[] = "system /usr/orvo/flushcache /dev/ubiblock0";

// Builds argv with the program name first and a null terminator; argc leaves out the terminator,
// so one word gives argc 2.
int RunAgent(FakeSys& f, std::vector<const char*> args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("hotplugd"));
  for (const char* a : args) {
    argv.push_back(const_cast<char*>(a));
  }
  argv.push_back(nullptr);
  return hotplugd::Main(f.Ops(), static_cast<int>(argv.size() - 1), argv.data());
}

// The three tables, in their search order, each ended by an empty entry.
TEST(Hotplugd, Tables) {
  struct Row {
    const char* name;
    hotplugd::Handler handler;
  };
  struct Table {
    const hotplugd::Entry* entries;
    std::vector<Row> rows;
  } tables[] = {
      {hotplugd::CommandTable, {{"gadget", hotplugd::GadgetEvent}, {"power_off", hotplugd::PowerOffEvent}}},
      {hotplugd::GadgetActionTable, {{"add", hotplugd::GadgetAdd}, {"remove", hotplugd::GadgetRemove}}},
      {hotplugd::PowerOffActionTable,
       {{"change", hotplugd::PowerOffChange}, {"remove", hotplugd::PowerOffRemove}}},
  };
  // The loop reads index rows.size() after the rows, so each table must hold exactly these names
  // in this order before its null entry.
  for (const Table& t : tables) {
    size_t i = 0;
    for (; i < t.rows.size(); ++i) {
      SCOPED_TRACE(t.rows[i].name);
      ASSERT_NE(t.entries[i].name, nullptr);
      EXPECT_STREQ(t.entries[i].name, t.rows[i].name);
      EXPECT_EQ(t.entries[i].handler, t.rows[i].handler);
    }
    EXPECT_EQ(t.entries[i].name, nullptr);
    EXPECT_EQ(t.entries[i].handler, nullptr);
  }
}

// DispatchAction over any table: the first entry the word is a prefix of, through
// the handler it names; 1 when nothing matches.
TEST(Hotplugd, DispatchActionOverATable) {
  // The counters are static so that capture-free lambdas can reach them; only capture-free lambdas
  // convert to the Handler function pointer.
  static int calls[2];
  const hotplugd::Entry table[] = {
      {"alpha", [](const SysOps&) { ++calls[0]; return 7; }},
      {"alps", [](const SysOps&) { ++calls[1]; return 9; }},
      {nullptr, nullptr},
  };
  FakeSys f;
  struct Case {
    const char* word;
    int status;
  } cases[] = {{"al", 7}, {"alp", 7}, {"alps", 9}, {"", 7}, {"alpsx", 1}, {"b", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(hotplugd::DispatchAction(f.Ops(), c.word, table), c.status);
  }
  EXPECT_EQ(calls[0], 3);
  EXPECT_EQ(calls[1], 1);
  // DispatchAction itself makes no system calls; only the handlers do.
  EXPECT_TRUE(f.transcript.empty());
}

// The agent's side (fork answers a child pid): which handler ran, and the status.
TEST(Hotplugd, DispatchByPrefix) {
  // On the parent side, gadget add returns 1, gadget remove returns 0 and every power_off action
  // returns 1. A word matching no command returns 1 without reading ACTION. An unset or unknown
  // ACTION stops right after getenv. An empty ACTION matches the first action, just as an empty
  // word matches the first command.
  struct Case {
    const char* word;
    const char* action;  // null: ACTION unset
    int status;
    Lines transcript;
  } cases[] = {
      {"gadget", "add", 1, {"getenv ACTION", kAddLog, "fork"}},
      {"g", "add", 1, {"getenv ACTION", kAddLog, "fork"}},
      {"", "add", 1, {"getenv ACTION", kAddLog, "fork"}},  // empty word: first entry
      {"gadgets", "add", 1, {}},                           // longer than the name
      {"usb", "add", 1, {}},
      {"gadget", "remove", 0, {"getenv ACTION", kRemoveLog, "fork"}},
      {"gadget", "re", 0, {"getenv ACTION", kRemoveLog, "fork"}},
      {"gadget", "", 1, {"getenv ACTION", kAddLog, "fork"}},  // empty ACTION: "add"
      {"gadget", "change", 1, {"getenv ACTION"}},
      {"gadget", nullptr, 1, {"getenv ACTION"}},
      {"power", "change", 1, {"getenv ACTION", "fork"}},
      {"power_off", "", 1, {"getenv ACTION", "fork"}},  // empty ACTION: "change"
      {"power_off", "remove", 1, {"getenv ACTION", "fork"}},
      {"power_off", "add", 1, {"getenv ACTION"}},
      {"power_off", nullptr, 1, {"getenv ACTION"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " / " + (c.action ? c.action : "(unset)"));
    FakeSys f;
    if (c.action != nullptr) {
      f.env["ACTION"] = c.action;
    }
    EXPECT_EQ(RunAgent(f, {c.word}), c.status);
    EXPECT_EQ(f.transcript, c.transcript);
  }
}

// With zero words or two words, only the error is logged and ACTION is never read.
TEST(Hotplugd, WrongArgumentCountLogsAndFails) {
  for (std::vector<const char*> args : {std::vector<const char*>{}, {"gadget", "extra"}}) {
    FakeSys f;
    f.env["ACTION"] = "add";
    EXPECT_EQ(RunAgent(f, args), 1);
    EXPECT_EQ(f.transcript, (Lines{"syslog .....error........."}));
  }
}

// The child's side (fork answers 0): what it runs, and the status it ends with.
// Exec always fails in the fake, so the children also show their failure path.
TEST(Hotplugd, ChildTranscripts) {
  // Both gadget children return 0 after their exec fails and logs. remove first kills
  // usbconnect.kze through the shell and then execs ugadget.sh. The power_off children make no
  // exec: change sends a kill and remove runs sync, and both end by flushing the cache with status
  // 1.
  struct Case {
    const char* word;
    const char* action;
    int status;
    Lines transcript;
  } cases[] = {
      {"gadget", "add", 0,
       {"getenv ACTION", kAddLog, "fork", "execv /etc/hotplug/gadget.sh {/etc/hotplug/gadget.sh}",
        "syslog .....error debug.........."}},
      {"gadget", "remove", 0,
       {"getenv ACTION", kRemoveLog, "fork", kKill,
        "execv /etc/hotplug/ugadget.sh {/etc/hotplug/ugadget.sh}", "syslog .....error debug.........."}},
      {"power_off", "change", 1, {"getenv ACTION", "fork", "kill -1 3", kFlush}},
      {"power_off", "remove", 1, {"getenv ACTION", "fork", "system sync", kFlush}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " / " + c.action);
    FakeSys f;
    f.env["ACTION"] = c.action;
    f.forkAnswers = {0};
    EXPECT_EQ(RunAgent(f, {c.word}), c.status);
    EXPECT_EQ(f.transcript, c.transcript);
  }
}

// Each case returns the same status as on the parent side. power_off remove is the only case that
// logs nothing after a failed fork.
TEST(Hotplugd, ForkFailure) {
  struct Case {
    const char* word;
    const char* action;
    int status;
    Lines transcript;
  } cases[] = {
      {"gadget", "add", 1, {"getenv ACTION", kAddLog, "fork", "syslog fork failed."}},
      {"gadget", "remove", 0, {"getenv ACTION", kRemoveLog, "fork", "syslog fork failed."}},
      {"power_off", "change", 1, {"getenv ACTION", "fork", "syslog fork failed."}},
      {"power_off", "remove", 1, {"getenv ACTION", "fork"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " / " + c.action);
    FakeSys f;
    f.env["ACTION"] = c.action;
    f.forkAnswers = {-1};
    EXPECT_EQ(RunAgent(f, {c.word}), c.status);
    EXPECT_EQ(f.transcript, c.transcript);
  }
}

// The first three forks answer 0, so each helper runs its exec with a full argument list. The
// fourth answers 1234, so that UmountForce logs only the fork. All four calls return 0.
TEST(Hotplugd, UnreachedHelpersExecWithArgumentLists) {
  FakeSys f;
  f.forkAnswers = {0, 0, 0, 1234};
  EXPECT_EQ(hotplugd::LoadModule(f.Ops(), "g_file_storage"), 0);
  EXPECT_EQ(hotplugd::MountVfatDevice(f.Ops(), "/dev/sda1", "/mnt/usb"), 0);
  EXPECT_EQ(hotplugd::UmountForce(f.Ops(), "/mnt/usb"), 0);
  EXPECT_EQ(hotplugd::UmountForce(f.Ops(), "/mnt/usb"), 0);  // parent: nothing run
  EXPECT_EQ(f.transcript,
            (Lines{"syslog .....load module..........", "fork",
                   "execv /sbin/modprobe {/sbin/modprobe, g_file_storage}", "fork",
                   "execv /bin/mount {/bin/mount, -t, vfat, -o, codepage=949,iocharset=cp949, /dev/sda1, "
                   "/mnt/usb}",
                   "fork", "execv /bin/umount {/bin/umount, -f, /mnt/usb}", "fork"}));
}

// Replacement stops at the first '\n' or '\r', and an empty string stays empty. The 16-byte buffer
// holds every input.
TEST(Hotplugd, ReplaceCharInLineStopsAtLineEnd) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a,b,c", "a b c"}, {"a,b\n,c", "a b\n,c"}, {"a,\r,", "a \r,"}, {"", ""}};
  for (const Case& c : cases) {
    char buffer[16];
    strcpy(buffer, c.in);
    hotplugd::ReplaceCharInLine(buffer, ',', ' ');
    EXPECT_STREQ(buffer, c.out);
  }
}

// Leading and repeated spaces are skipped and the split ends at the newline. firstChars keeps each
// word's first character.
TEST(Hotplugd, SplitWords) {
  const hotplugd::SplitTable& split = hotplugd::SplitWords("  add  usb0 gadget\nignored");
  ASSERT_EQ(split.count, 3u);
  EXPECT_STREQ(split.words[0], "add");
  EXPECT_STREQ(split.words[1], "usb0");
  EXPECT_STREQ(split.words[2], "gadget");
  EXPECT_EQ(split.firstChars[1], 'u');

  // Words that no longer fit the 128-byte text area end the split.
  std::string longLine;
  // Each "wordN " takes 6 bytes with its terminator, so 128 / 6 = 21 words fit (126 bytes). The
  // 21st word has index 20, and 20 % 10 = 0 gives "word0".
  for (int i = 0; i < 40; ++i) {
    longLine += "word" + std::to_string(i % 10) + " ";
  }
  EXPECT_EQ(&hotplugd::SplitWords(longLine.c_str()), &split);  // one static table
  EXPECT_EQ(split.count, 128u / 6u);
  EXPECT_STREQ(split.words[split.count - 1], "word0");

  // More than 128 words: at most 128 are kept.
  std::string many(300, 'x');
  // This makes 150 alternating one-letter words, each taking 2 bytes with its terminator.
  for (size_t i = 1; i < many.size(); i += 2) {
    many[i] = ' ';
  }
  hotplugd::SplitWords(many.c_str());
  EXPECT_EQ(split.count, 64u);  // 64 one-letter words fill the 128 bytes
  // An empty line resets the shared table to no words.
  hotplugd::SplitWords("");
  EXPECT_EQ(split.count, 0u);
}

}  // namespace
