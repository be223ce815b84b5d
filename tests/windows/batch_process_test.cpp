// The process of a batch on the Windows host (under Wine on Linux): the
// wildcards of an argument matched in a scratch folder, the processors of
// the process's affinity mask, the clock, and the console's control events
// as ending signals. Wine has no console here, so an event's handler is
// called as the system calls it, from a thread of its own, each in a process
// of its own (a death test), which the batch then ends by the signal.

#include "platform/win32/batch_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program.h"
#include "windows/folders.h"

namespace morvalin {
namespace {

using Names = std::vector<std::string>;
using windows_tests::WorkingFolder;

Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsBatchProcess, WildcardsInTheFinalNameMatchFilesWithoutRegardToCase) {
  e2e::ScratchDir dir;
  for (const char* name :
       {"alpha.pcb", "BETA.PCB", "Gamma.Pcb", "a1.pcb", "a22.pcb", "note.txt", "SUB/inner.pcb"}) {
    dir.write(name, "x");
  }
  dir.make_dir("folder.pcb");
  const std::string folder = dir.path() + "\\";
  const Names pcb_files = {"BETA.PCB", "Gamma.Pcb", "a1.pcb", "a22.pcb", "alpha.pcb"};
  const auto in = [](const std::string& prefix, const Names& names) {
    Names named;
    for (const std::string& name : names) {
      named.push_back(prefix + name);
    }
    return named;
  };
  const struct {
    const char* name;
    std::string argument;
    Names names;
  } cases[] = {
      {"capitals", folder + "*.PCB", in(folder, pcb_files)},
      {"small letters", folder + "*.pcb", in(folder, pcb_files)},
      {"mixed, in a pattern's name part", folder + "ALPHA.*", in(folder, {"alpha.pcb"})},
      {"one character", folder + "A?.pcb", in(folder, {"a1.pcb"})},
      {"a folder part with slashes", dir.path() + "/SUB/*.PcB",
       in(dir.path() + "/SUB/", {"inner.pcb"})},
      {"nothing matched", folder + "*.xyz", {}},
      {"no such folder", folder + "NONE\\*.pcb", {}},
      {"no wildcard, an existing name", folder + "beta.pcb", {folder + "beta.pcb"}},
      {"no wildcard, no such file", folder + "none.pcb", {folder + "none.pcb"}},
      {"a wildcard in the folder part only",
       dir.path() + "\\S*\\inner.pcb",
       {dir.path() + "\\S*\\inner.pcb"}},
  };
  win32::HostBatchProcess process;
  for (const auto& c : cases) {
    EXPECT_EQ(sorted(process.expand(c.argument)), sorted(c.names)) << c.name;
  }
}

TEST(WindowsBatchProcess, AnArgumentWithoutAFolderMatchesInTheWorkingFolder) {
  e2e::ScratchDir dir;
  dir.write("one.pcb", "1");
  dir.write("TWO.PCB", "2");
  dir.write("three.txt", "3");
  const WorkingFolder working(dir.path());
  win32::HostBatchProcess process;
  EXPECT_EQ(sorted(process.expand("*.Pcb")), (Names{"TWO.PCB", "one.pcb"}));
  // After a drive, the current directory of that drive.
  const std::string drive = dir.path().substr(0, 2);
  EXPECT_EQ(sorted(process.expand(drive + "t*.*")),
            (Names{drive + "TWO.PCB", drive + "three.txt"}));
}

// The processors are those of the process's affinity mask, as it is set.
TEST(WindowsBatchProcess, TheProcessorsAreThoseTheProcessMayUse) {
  DWORD_PTR mask = 0;
  DWORD_PTR system = 0;
  ASSERT_NE(GetProcessAffinityMask(GetCurrentProcess(), &mask, &system), 0);
  win32::HostBatchProcess process;
  std::vector<DWORD_PTR> masks;
  DWORD_PTR chosen = 0;
  for (DWORD_PTR bit = 1; bit != 0 && masks.size() < 3; bit <<= 1) {
    if ((mask & bit) != 0) {
      chosen |= bit;
      masks.push_back(chosen);
    }
  }
  for (std::size_t i = 0; i < masks.size(); ++i) {
    if (SetProcessAffinityMask(GetCurrentProcess(), masks[i]) == 0) {
      GTEST_SKIP() << "the affinity mask cannot be set here: error " << GetLastError();
    }
    EXPECT_EQ(process.processors(), i + 1) << "mask " << masks[i];
  }
  ASSERT_NE(SetProcessAffinityMask(GetCurrentProcess(), mask), 0);
  EXPECT_EQ(process.processors(), static_cast<unsigned>(std::popcount(mask)));
}

// The tick count goes on by the steps of the system's timer (about 16 ms).
TEST(WindowsBatchProcess, TheClockGoesOnInMilliseconds) {
  constexpr std::uint64_t slept = 200;
  constexpr std::uint64_t timer_steps = 2 * 16;
  win32::HostBatchProcess process;
  const std::uint64_t start = process.milliseconds();
  Sleep(static_cast<DWORD>(slept));
  const std::uint64_t later = process.milliseconds();
  EXPECT_GE(later - start, slept - timer_steps);
  EXPECT_LT(later - start, 5000U);
  EXPECT_EQ(process.ending_signal(), 0);
}

// Exit statuses of a process whose handler did not answer as it should.
constexpr UINT not_handled = 90;
constexpr UINT not_waiting = 91;

bool is_closing(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// The first event comes on a thread of its own, as the system sends it; the
// batch stops at its next step and ends the process by the signal noted,
// once any later events have come too. Every handler but that of a closing
// has returned TRUE by then; that of a closing is still waiting.
[[noreturn]] void run_batch(const std::vector<DWORD>& events) {
  win32::HostBatchProcess process;
  std::atomic<int> returned{-1};
  std::thread([&returned, first = events.front()] {
    returned = win32::on_batch_event(first);
  }).detach();
  while (process.ending_signal() == 0) {
    Sleep(1);
  }
  for (std::size_t i = 1; i < events.size(); ++i) {
    if (win32::on_batch_event(events[i]) != TRUE) {
      ExitProcess(not_handled);
    }
  }
  if (is_closing(events.front())) {
    Sleep(100);
    if (returned != -1) {
      ExitProcess(not_waiting);
    }
  } else {
    while (returned == -1) {
      Sleep(1);
    }
    if (returned != TRUE) {
      ExitProcess(not_handled);
    }
  }
  process.end_by_signal(process.ending_signal());
}

// Ctrl-C is SIGINT, Ctrl-Break SIGQUIT; the closing of the console, a logoff
// and a shutdown SIGHUP. The first event is the one noted.
TEST(WindowsBatchProcessDeathTest, EachConsoleEventEndsTheBatchByItsSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    std::vector<DWORD> events;
    int signal;
  } cases[] = {
      {"Ctrl-C", {CTRL_C_EVENT}, 2},
      {"Ctrl-Break", {CTRL_BREAK_EVENT}, 3},
      {"closing", {CTRL_CLOSE_EVENT}, 1},
      {"logoff", {CTRL_LOGOFF_EVENT}, 1},
      {"shutdown", {CTRL_SHUTDOWN_EVENT}, 1},
      {"Ctrl-C, then Ctrl-Break", {CTRL_C_EVENT, CTRL_BREAK_EVENT}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(run_batch(c.events), ::testing::ExitedWithCode(128 + c.signal), "") << c.name;
  }
}

}  // namespace
}  // namespace morvalin
