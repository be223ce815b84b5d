// morvalin-batch ended by a signal in the middle of a batch: a file of the
// batch is a FIFO that the test holds open, so the signal comes while that
// file is being converted and after the files before it are done. What the
// batch leaves: every output whole and right, none for the file in progress,
// its lines and the summary so far, and an end by that signal, without
// waiting for the held input. (POSIX hosts.)

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/held_input.h"
#include "e2e/program.h"
#include "testkit/text_of.h"

namespace morvalin::e2e {
namespace {

using namespace std::chrono_literals;

// A number with its thousands set off by commas, as the summary writes it.
long summary_number(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c != ',') {
      digits += c;
    }
  }
  return std::stol(digits);
}

constexpr int before_held = 40;
constexpr int after_held = 400;

// The n-th file of the batch (F0.PCB, F1.PCB, ...).
Display nth_file(int n) {
  return display_lines(testkit::text_of("F", n), n % 50 + 1);
}

// A batch of files with the held one, IN.TXT, after the first 40, run until
// it has read the held file's first line (with one job, every file before
// it is then done), then sent the signal. The held input ends `release`
// after the signal, or once the batch has ended, whichever comes first.
struct SignalledBatch {
  RunResult run;
  std::chrono::steady_clock::duration took{};  // from the signal to the batch's end
  Files left;                                  // the files the batch left
};

SignalledBatch signal_mid_batch(int signal, const char* jobs,
                                std::chrono::steady_clock::duration release) {
  SignalledBatch result;
  ScratchDir dir;
  std::vector<std::string> args = {jobs};
  for (int n = 0; n < before_held + after_held; ++n) {
    if (n == before_held) {
      args.push_back("IN.TXT");
    }
    const std::string name = testkit::text_of("F", n, ".PCB");
    dir.write(name, nth_file(n).input);
    args.push_back(name);
  }
  HeldInput held(dir);
  if (!held.held()) {
    ADD_FAILURE() << "no input FIFO, or its first line was not taken";
    return result;
  }
  RunningProgram batch(dir.path(), args, {.program = batch_program_path(), .capture_error = true});
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!held.taken() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(2ms);
  }
  if (!held.taken()) {
    ADD_FAILURE() << "the batch never read the held file";
    return result;
  }
  batch.send_signal(signal);
  const auto sent = std::chrono::steady_clock::now();
  std::atomic<bool> ended = false;
  std::thread releaser([&] {
    while (!ended && std::chrono::steady_clock::now() < sent + release) {
      std::this_thread::sleep_for(5ms);
    }
    held.end();
  });
  result.run = batch.finish();
  result.took = std::chrono::steady_clock::now() - sent;
  ended = true;
  releaser.join();
  result.left = dir.files();
  return result;
}

struct SignalCase {
  int signal;
  const char* jobs;
};

// Every output left is whole and the held file has none; a line for each
// file stopped, the held one among them, then the summary of the files done
// so far; the batch ends by the signal. The held input ends a moment after
// the signal, whether or not the batch has ended by then.
TEST(BatchSignal, AnEndingSignalKeepsTheOutputsDoneAndLeavesNoneInProgress) {
  const SignalCase cases[] = {{SIGTERM, "-j1"}, {SIGINT, "-j1"}, {SIGHUP, "-j1"}, {SIGTERM, "-j4"}};
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.jobs);
    const SignalledBatch batch = signal_mid_batch(c.signal, c.jobs, 100ms);
    const RunResult& run = batch.run;
    EXPECT_TRUE(run.signal == c.signal || run.status == 128 + c.signal)
        << "status " << run.status << ", signal " << run.signal;
    EXPECT_EQ(run.error, "");

    long outputs = 0;
    for (const auto& [name, bytes] : batch.left) {
      if (name.ends_with(".NEW")) {
        ASSERT_TRUE(name.starts_with("F")) << name;
        EXPECT_EQ(bytes, nth_file(std::stoi(name.substr(1))).output) << name;
        ++outputs;
      } else {
        EXPECT_TRUE(name.starts_with("F") && name.ends_with(".PCB")) << name << " is not an input";
      }
    }
    EXPECT_EQ(batch.left.count("IN.NEW"), 0U);
    // The files are taken in order: those before the held one are done, but
    // for those the other jobs may still have in hand.
    const bool one_job = std::string(c.jobs) == "-j1";
    EXPECT_GE(outputs, one_job ? before_held : before_held - 3);

    std::istringstream lines(run.console);
    std::vector<std::string> stopped;
    std::string summary;
    for (std::string line; std::getline(lines, line);) {
      if (!summary.empty()) {
        ADD_FAILURE() << "a line after the summary: " << line;
      }
      if (line.ends_with(": stopped")) {
        stopped.push_back(line.substr(0, line.size() - 9));
      } else {
        summary = line;
      }
    }
    EXPECT_TRUE(run.console.ends_with("\n"));
    EXPECT_NE(std::find(stopped.begin(), stopped.end(), "IN.TXT"), stopped.end()) << run.console;
    std::smatch parts;
    const std::regex form("([0-9,]+) files?: ([0-9,]+) converted, ([0-9,]+) stopped");
    ASSERT_TRUE(std::regex_match(summary, parts, form)) << run.console;
    EXPECT_EQ(summary_number(parts[2]), outputs);
    EXPECT_EQ(summary_number(parts[3]), static_cast<long>(stopped.size()));
    EXPECT_EQ(summary_number(parts[1]), outputs + static_cast<long>(stopped.size()));
    if (one_job) {
      EXPECT_EQ(run.console, "IN.TXT: stopped\n41 files: 40 converted, 1 stopped\n");
    }
  }
}

// A conversion waiting for its input (a FIFO, a slow device) does not hold
// the batch's end: the batch ends by the signal while the input still
// waits, as morvalin itself does.
TEST(BatchSignal, AnEndingSignalDoesNotWaitForAnInputThatWaits) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const SignalledBatch batch = signal_mid_batch(signal, "-j1", 2s);
    EXPECT_LT(batch.took, 2s) << "the batch went on until its held input ended";
    EXPECT_TRUE(batch.run.signal == signal || batch.run.status == 128 + signal)
        << "status " << batch.run.status << ", signal " << batch.run.signal;
    EXPECT_EQ(batch.run.console, "IN.TXT: stopped\n41 files: 40 converted, 1 stopped\n");
    EXPECT_EQ(batch.left.count("IN.NEW"), 0U);
  }
}

}  // namespace
}  // namespace morvalin::e2e
