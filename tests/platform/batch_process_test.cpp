/*
 * Checks how the host process object reports arguments, clock, processor count and ending signals,
 * and how the stream object writes output and reads name lists. Whatever would change or end the
 * test program itself, such as signals, affinity and a broken pipe, runs inside
 * testkit::run_child, which hands back what was written to its descriptor, the exit status and the
 * ending signal. The parent compares these, so a child does no checking of its own and sends its
 * findings as text. List reading leaves no such mark and runs in the test itself.
 */
#include "platform/posix/batch_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/batch_streams.h"
#include "testkit/child_process.h"
#include "testkit/text_of.h"

namespace morvalin::posix {
namespace {

namespace fs = std::filesystem;

std::string text(Outcome outcome) {
  return outcome_name(outcome);
}

// The first entry is the program's name: a count of 3 yields the two arguments after it, and a
// count of 1 yields none.
const char* const kArgv[] = {"morvalin-batch", "a", "b c"};

std::uint64_t monotonic_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

TEST(BatchProcess, GivesItsArgumentsAndItsClock) {
  const testkit::ChildResult child = testkit::run_child([](int output) {
    HostBatchProcess process(3, kArgv);
    const std::vector<std::string> arguments = process.arguments();
    const std::vector<std::string> expanded = process.expand("*.PCB");
    // Two readings of the monotonic clock bracket the one under test. All are whole milliseconds,
    // so equal values count as in order.
    const std::uint64_t before = monotonic_milliseconds();
    const std::uint64_t now = process.milliseconds();
    const std::uint64_t after = monotonic_milliseconds();
    testkit::write_all(output, std::to_string(arguments.size()) + "|" + arguments.at(0) + "|" +
                                   arguments.at(1) + "|" + std::to_string(expanded.size()) + "|" +
                                   expanded.at(0) + "|" +
                                   (before <= now && now <= after ? "in order" : "out of order"));
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.output, "2|a|b c|1|*.PCB|in order");
}

// The processors are those the process may run on.
TEST(BatchProcess, CountsTheProcessorsOfItsAffinity) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  // On a machine with one processor the 2 is skipped, and the last entry repeats an earlier one
  // when one or two are allowed.
  for (std::size_t wanted : {std::size_t{1}, std::size_t{2}, cpus.size()}) {
    if (wanted > cpus.size()) continue;
    SCOPED_TRACE(std::to_string(wanted) + " processors");
    const testkit::ChildResult child = testkit::run_child([&](int output) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < wanted; ++i) CPU_SET(cpus[i], &set);
      // The mask is narrowed before the object exists, and in the child, so the test program keeps
      // its own. Exit status 4 marks a failed setup, apart from a wrong count.
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(4);
      HostBatchProcess process(1, kArgv);
      testkit::write_all(output, std::to_string(process.processors()));
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.output, std::to_string(wanted));
  }
}

// The first ending signal is noted and the process goes on; end_by_signal
// ends it as the signal's default action does, or with 128 + n where the
// signal's default leaves it running.
TEST(BatchProcess, NotesTheFirstEndingSignalAndEndsByIt) {
  const testkit::ChildResult noted = testkit::run_child([](int output) {
    HostBatchProcess process(1, kArgv);
    const int before = process.ending_signal();
    // SIGUSR1 would end a process by default, so reaching the write below shows it was caught. The
    // two signals after it must not replace it.
    raise(SIGUSR1);
    raise(SIGTERM);
    raise(SIGINT);
    testkit::write_all(output,
                       std::to_string(before) + " " + std::to_string(process.ending_signal()));
  });
  EXPECT_EQ(noted.status, 0);
  EXPECT_EQ(noted.output, testkit::text_of("0 ", SIGUSR1));

  struct Case {
    const char* what;
    int signal;
    bool blocked;  // held back before the end
    int status;    // -1: ended by the signal
  };
  const std::vector<Case> cases = {
      {"SIGTERM", SIGTERM, false, -1},
      {"SIGTERM held back", SIGTERM, true, -1},
      {"SIGINT, after it was caught", SIGINT, false, -1},
      {"SIGPIPE", SIGPIPE, false, -1},
      {"a signal whose default leaves the process running", SIGURG, false, 128 + SIGURG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testkit::ChildResult child = testkit::run_child([&](int /*output*/) {
      HostBatchProcess process(1, kArgv);
      // A blocked signal stays pending after raise, so ending_signal is still 0 and the case's own
      // signal is passed on. The child can then die by it only if end_by_signal lets it through.
      if (c.blocked) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, c.signal);
        sigprocmask(SIG_BLOCK, &set, nullptr);
      }
      raise(c.signal);
      process.end_by_signal(process.ending_signal() != 0 ? process.ending_signal() : c.signal);
    });
    EXPECT_EQ(child.status, c.status);
    EXPECT_EQ(child.signal, c.status == -1 ? c.signal : 0);
  }
}

// Writes are delivered whole; one to a pipe nobody reads fails, and the
// SIGPIPE that came with it is noted, not acted on.
TEST(BatchStreams, WritesWholeOrSaysItCouldNot) {
  const testkit::ChildResult child = testkit::run_child([](int output) {
    // Must stand before the writes: SIGPIPE's default action would end the child at the write to
    // the closed pipe.
    HostBatchProcess process(1, kArgv);
    int unread[2];
    if (pipe(unread) != 0) _exit(4);
    ::close(unread[0]);
    HostBatchStreams streams(output, unread[1]);
    // Larger than the 64 KiB a Linux pipe holds by default, so a pipe takes it only as the other
    // end is read.
    const std::string large(256 * 1024, 'x');
    const bool out = streams.write_out("line\n") && streams.write_out(large);
    const bool error = streams.write_error("progress");
    const int signal = process.ending_signal();
    // The verdicts follow the data on the same output, so the parent's one comparison covers both.
    streams.write_out(std::string(out ? "|written" : "|short") + (error ? "|written" : "|short") +
                      "|" + std::to_string(signal));
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.output,
            testkit::text_of("line\n", std::string(256 * 1024, 'x'), "|written|short|", SIGPIPE));
}

// A list of names from a file or from standard input, and the host's error
// when it cannot be read.
TEST(BatchStreams, ReadsAListFromAFileOrStandardInput) {
  // A writable array, since mkdtemp replaces the X's in place with the name it made.
  char pattern[] = "/tmp/morvalin-list-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::string large;
  // Comes to 268890 bytes, far more than a small read buffer would hold.
  for (int i = 0; i < 20000; ++i) large += testkit::text_of("NAME", i, ".PCB\n");
  std::ofstream(dir + "/list") << large;
  std::ofstream(dir + "/empty");
  struct Case {
    const char* what;
    std::string path;
    const char* outcome;
    int error;
    std::string bytes;
  };
  const std::string piped = "A.PCB\nB.PCB\r\n";
  const std::vector<Case> cases = {
      {"a file", dir + "/list", "ok", 0, large},
      {"an empty file", dir + "/empty", "ok", 0, ""},
      {"standard input", "-", "ok", 0, piped},
      {"a missing file", dir + "/none", "file not found", ENOENT, ""},
      {"a folder", dir, "access denied", EISDIR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    // The 13 bytes fit in the pipe with no reader yet. Closing the write end afterwards is what
    // lets a reader of standard input see the end instead of waiting.
    ASSERT_EQ(write(input[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
    ::close(input[1]);
    HostBatchStreams streams(STDOUT_FILENO, STDERR_FILENO, input[0]);
    // Neither starting value is an expected result, so read_list has to set both: the bytes become
    // empty on failure, and the error becomes 0 with no text on success.
    std::string bytes = "unset";
    HostError error{-1, "unset"};
    EXPECT_EQ(text(streams.read_list(c.path, bytes, error)), c.outcome);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(error.number, c.error);
    // strerror(0) gives a text of its own, so success is compared with an empty string instead.
    EXPECT_EQ(error.text, c.error == 0 ? "" : std::strerror(c.error));
    ::close(input[0]);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace morvalin::posix
