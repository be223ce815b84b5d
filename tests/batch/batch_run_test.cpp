/*
 * Runs whole batches against a disk held in memory and checks what each one prints, the status it
 * ends with and the files it leaves. A test fills the disk and hands it to run_batch with a
 * command line; the outcome comes back as one BatchResult, and the disk is read afterwards for the
 * outputs. One test runs the single-file driver over the same inputs and takes its disk as the
 * measure for the batch. Two others end a batch by a signal or make one of its calls fail, and
 * look for partly written files.
 */
#include "batch/batch_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/memory_batch_host.h"
#include "platform/memory_platform.h"
#include "testkit/text_of.h"

namespace morvalin::batch {
namespace {

using testing::EndedBySignal;
using testing::MemoryBatchHost;
using testing::MemoryPlatform;

// A display file's lines and what they become.
constexpr std::string_view display = "@X1FWelcome@X07 to the board\r\n@X0EBye\r\n";
constexpr std::string_view stripped = "Welcome to the board\r\nBye\r\n";

// When a signal ends the run, status stays at -1, because run() never returns a value; signal is
// set in that case alone.
struct BatchResult {
  int status = -1;
  std::optional<int> signal;
  std::string out;
  std::string error;
};

// set_up is called once the arguments are in place and before the run starts, so a test can add a
// list, a terminal or a signal to the host. The printed text is collected after a signal as well,
// since the exception that carries the signal is caught here.
BatchResult run_batch(MemoryPlatform& disk, std::vector<std::string> arguments,
                      const std::function<void(MemoryBatchHost&)>& set_up = {}) {
  MemoryBatchHost host(disk);
  host.set_arguments(std::move(arguments));
  if (set_up) {
    set_up(host);
  }
  BatchResult result;
  try {
    result.status = BatchRun(host).run();
  } catch (const EndedBySignal& ended) {
    result.signal = ended.signal;
  }
  result.out = host.out();
  result.error = host.error();
  return result;
}

// What the program itself does with one file: run in its folder with its
// own name, on a disk of its own.
void run_program(MemoryPlatform& disk, const std::string& folder, const std::string& name) {
  // The folder comes as the batch's names have it, "D0/" for example, and is turned into a DOS
  // directory: the last slash goes and inner ones become backslashes.
  std::string directory = folder;
  if (!directory.empty() && directory.back() == '/') {
    directory.pop_back();
  }
  for (char& c : directory) {
    c = c == '/' ? '\\' : c;
  }
  disk.set_current_directory('C', directory);
  disk.set_command_line(name);
  Driver driver(disk);
  driver.run();
}

// Nine names with one kind of outcome after another. The report keeps the order of the command
// line and the spelling given there, while output names are in capitals: BBS/a.pcb becomes
// BBS/A.NEW.
TEST(BatchRun, SaysWhatBecameOfEachFileThatWasNotConverted) {
  MemoryPlatform disk;
  disk.add_file("C:\\BBS\\A.PCB", std::string(display));
  disk.add_file("C:\\BBS\\B.PCB", std::string(display));
  disk.add_file("C:\\BBS\\B.NEW", "kept");
  // C.PCB and C.BBS share the base name C, so both would be written to C.NEW. The one named first
  // gets it, and the other is reported as a clash instead of finding its output there already.
  disk.add_file("C:\\BBS\\C.PCB", std::string(display));
  disk.add_file("C:\\BBS\\C.BBS", std::string(display));
  // LONGNAME1 has nine characters before the dot, one more than a DOS name allows.
  disk.add_file("C:\\BBS\\LONGNAME1.PCB", std::string(display));
  // Both long lines have 40,000 characters, over the limit of 32,766. Only this one ends in LF
  // alone, so only its message carries the hint about line ends; in TWO.PCB the long line is the
  // second, and the message counts it so.
  disk.add_file("C:\\BBS\\LF.PCB", std::string(40000, 'x') + "\n");
  disk.add_file("C:\\BBS\\TWO.PCB", "short\r\n" + std::string(40000, 'y') + "\r\n");
  const BatchResult result = run_batch(
      disk, {"-v", "BBS/a.pcb", "BBS/B.PCB", "BBS/C.PCB", "BBS/c.bbs", "BBS/longname1.pcb",
             "BBS/LF.PCB", "BBS/TWO.PCB", "BBS/NONE.PCB", "NOWHERE/X.PCB"});
  EXPECT_EQ(result.out,
            "BBS/a.pcb: converted to BBS/A.NEW\n"
            "BBS/B.PCB: output exists: BBS/B.NEW\n"
            "BBS/C.PCB: converted to BBS/C.NEW\n"
            "BBS/c.bbs: clash: BBS/C.NEW is made from BBS/C.PCB\n"
            "BBS/longname1.pcb: not a DOS name (8.3)\n"
            "BBS/LF.PCB: line 1 is longer than 32,766 characters (its lines end in LF alone; DOS "
            "text ends them in CR LF)\n"
            "BBS/TWO.PCB: line 2 is longer than 32,766 characters\n"
            "BBS/NONE.PCB: cannot read: file not found\n"
            "NOWHERE/X.PCB: cannot read: No such file or directory\n"
            "9 files: 2 converted, 1 kept (output exists), 1 clash, 1 not a DOS name, 2 with lines "
            "too long, 2 failed\n");
  // Two files were converted, yet one that was not is enough for this status.
  EXPECT_EQ(result.status, exit_status::not_all);
  EXPECT_EQ(disk.file("C:\\BBS\\A.NEW"), std::string(stripped));
  EXPECT_EQ(disk.file("C:\\BBS\\B.NEW"), "kept");
  // A failed file leaves nothing.
  EXPECT_FALSE(disk.file("C:\\BBS\\LF.NEW"));
  // The first line of TWO.PCB was short enough to be written, so this also shows that a partial
  // output is removed.
  EXPECT_FALSE(disk.file("C:\\BBS\\TWO.NEW"));
}

// A device word names no file: the batch never reads the user's keyboard
// nor a serial port, as the program itself would.
TEST(BatchRun, ReadsNoDeviceThatADeviceWordNames) {
  MemoryPlatform disk;
  // With a line waiting at the keyboard, a batch that opened KYBD: would have something to read.
  disk.set_keyboard("typed\r");
  const BatchResult result = run_batch(disk, {"-q", "KYBD:", "com1:"});
  EXPECT_EQ(result.out,
            "KYBD:: cannot read: a device, not a file\n"
            "com1:: cannot read: a device, not a file\n");
  // The messages alone would not show that a device was opened and then given up, so the calls are
  // checked too.
  EXPECT_TRUE(disk.calls_of("open_keyboard").empty());
  EXPECT_TRUE(disk.calls_of("open_serial").empty());
  EXPECT_EQ(result.status, exit_status::not_all);
}

// The batch, whatever the number of jobs, leaves the folders as the program
// run on each file in turn does, once each failed run's output is removed.
TEST(BatchRun, LeavesWhatTheProgramLeavesFileByFile) {
  std::vector<std::string> names;
  MemoryPlatform reference;
  std::map<std::string, std::string> inputs;
  // Numbers 30 to 39 repeat the names of 0 to 9, because 30 is a multiple of both 2 and 3 and so
  // folder and extension come out the same. Those ten files are named twice in one batch, and the
  // second naming must behave as a second run of the program.
  for (int i = 0; i < 40; ++i) {
    const std::string base = testkit::text_of("F", i % 30);
    const std::string name = base + (i % 3 == 0 ? ".BBS" : ".pcb");
    // A line of 33,000 characters is too long to read, so these files fail. For a repeated name
    // the later number decides the bytes: F1 gets the long line from 31, and F3, long at 3, is
    // made short again by 33.
    std::string bytes = i % 7 == 3 ? std::string(33000, 'z') : std::string(display);
    inputs[testkit::text_of("C:\\D", i % 2, "\\") + name] = bytes;
    names.push_back(testkit::text_of("D", i % 2, "/") + name);
  }
  // The output of D0/F4.pcb is there beforehand, so that file must be refused and these bytes
  // kept.
  inputs["C:\\D0\\F4.NEW"] = "there before";
  for (const auto& [path, bytes] : inputs) {
    reference.add_file(path, bytes);
  }
  for (const std::string& name : names) {
    const std::size_t slash = name.find('/');
    // For "D0/F4.pcb" the slash is at 2 and the dot at 5, so two characters are taken and the path
    // is C:\D0\F4.NEW.
    const std::string output = "C:\\" + name.substr(0, slash) + "\\" +
                               name.substr(slash + 1, name.find('.') - slash - 1) + ".NEW";
    // This must be asked before the run. Afterwards a refused file with an old output looks like a
    // failed one with a partial output, and the old file would be removed.
    const bool there = reference.file(output).has_value();
    run_program(reference, name.substr(0, slash + 1), name.substr(slash + 1));
    if (!there && reference.exit_status() != 0) {
      reference.remove_file(output);
    }
  }
  // Each number of jobs starts from a fresh disk with the same inputs, so outputs of the first
  // round cannot count as existing in the second.
  for (const std::string jobs : {"-j1", "-j4"}) {
    MemoryPlatform disk;
    for (const auto& [path, bytes] : inputs) {
      disk.add_file(path, bytes);
    }
    std::vector<std::string> arguments{jobs, "-q"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const BatchResult result = run_batch(disk, arguments);
    // Whole disks are compared, so a changed input or a stray extra file fails the test as well as
    // a wrong output.
    EXPECT_EQ(disk.files(), reference.files()) << jobs;
    EXPECT_EQ(result.status, exit_status::not_all) << jobs;
  }
}

// With --into the output keeps the input's extension and takes capitals, so A/x.pcb goes to
// OUT/X.PCB. Two inputs from different folders can then meet in one output, and B/X.PCB clashes.
TEST(BatchRun, WritesIntoAnotherFolderUnderTheInputsDosName) {
  MemoryPlatform disk;
  disk.add_file("C:\\A\\x.pcb", std::string(display));
  disk.add_file("C:\\B\\X.PCB", std::string(display));
  disk.add_file("C:\\B\\Y.PCB", std::string(display));
  disk.add_file("C:\\OUT\\y.pcb", "kept");
  // The last input lies in the output folder itself, so its output would be the input; it is kept
  // as an existing output. The file y.pcb on the disk is found as Y.PCB, since case does not
  // count.
  const BatchResult result =
      run_batch(disk, {"--into=OUT", "-v", "A/x.pcb", "B/X.PCB", "B/Y.PCB", "OUT/Y.PCB"});
  EXPECT_EQ(result.out,
            "A/x.pcb: converted to OUT/X.PCB\n"
            "B/X.PCB: clash: OUT/X.PCB is made from A/x.pcb\n"
            "B/Y.PCB: output exists: OUT/Y.PCB\n"
            "OUT/Y.PCB: output exists: OUT/Y.PCB\n"
            "4 files: 1 converted, 2 kept (output exists), 1 clash\n");
  EXPECT_EQ(disk.file("C:\\OUT\\X.PCB"), std::string(stripped));
  EXPECT_EQ(disk.file("C:\\OUT\\Y.PCB"), "kept");
  EXPECT_EQ(disk.file("C:\\A\\X.PCB"), std::string(display));
}

// A name on the command line comes first even when --from precedes or follows it in some other
// order of words; the list's names are added behind it.
TEST(BatchRun, ReadsNamesFromAListAfterTheCommandLine) {
  struct ListCase {
    std::vector<std::string> arguments;
    std::string list;
    std::string out;
  };
  // In the first list the blank line is skipped and the last name needs no line end. In the
  // second, the count of 22 takes in the literal's own closing NUL, so the list ends in two NULs,
  // and the total of 3 files shows that the empty name between them is not counted. An empty list
  // is no usage error: it gives a total of 0 files.
  const std::vector<ListCase> cases{
      {{"-v", "ONE.PCB", "--from=L"},
       "TWO.PCB\r\n\nTHREE.PCB",
       "ONE.PCB: converted to ONE.NEW\nTWO.PCB: converted to TWO.NEW\n"
       "THREE.PCB: converted to THREE.NEW\n3 files: 3 converted\n"},
      // NUL-ended names keep their blanks, line ends and carriage returns.
      {{"-0", "--from", "L"},
       std::string("TWO.PCB\0a b\nc.PCB\0x\r\0", 22),
       // A command tail ends at a carriage return.
       "a b\\nc.PCB: not a DOS name (8.3)\nx\\r: cannot read: file not found\n"
       "3 files: 1 converted, 1 not a DOS name, 1 failed\n"},
      {{"--from=L"}, "", "0 files: 0 converted\n"},
  };
  for (const ListCase& c : cases) {
    MemoryPlatform disk;
    for (const char* name : {"C:\\ONE.PCB", "C:\\TWO.PCB", "C:\\THREE.PCB"}) {
      disk.add_file(name, std::string(display));
    }
    // The list is given to the host under the name L, which is what --from asks for; no file of
    // that name is on the disk.
    const BatchResult result =
        run_batch(disk, c.arguments, [&](MemoryBatchHost& host) { host.set_list("L", c.list); });
    EXPECT_EQ(result.out, c.out) << c.list;
  }
}

// A usage error prints nothing on standard output; the error stream gets the message followed by
// the hint.
TEST(BatchRun, EndsAUsageErrorWithStatusTwo) {
  const std::string try_help = "Try 'morvalin-batch --help' for more information.\n";
  struct UsageCase {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<UsageCase> cases{
      {{}, "morvalin-batch: missing file operand\n"},
      {{"-q"}, "morvalin-batch: missing file operand\n"},
      {{"--bogus", "A.PCB"}, "morvalin-batch: unrecognized option '--bogus'\n"},
      {{"--from=NONE"}, "morvalin-batch: cannot read 'NONE': No such file or directory\n"},
      {{"--into=NONE", "A.PCB"},
       "morvalin-batch: cannot use 'NONE' for output: No such file or directory\n"},
  };
  for (const UsageCase& c : cases) {
    MemoryPlatform disk;
    const BatchResult result = run_batch(disk, c.arguments);
    EXPECT_EQ(result.status, exit_status::usage);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.error, c.error + try_help);
  }
  MemoryPlatform disk;
  // An unknown option after --version still makes the line an error, so the whole line is parsed
  // before the version is printed.
  const BatchResult version = run_batch(disk, {"--version", "--bogus-is-not-read"});
  EXPECT_EQ(version.error,
            "morvalin-batch: unrecognized option '--bogus-is-not-read'\n" + try_help);
  // Here help wins over the file operand: A.PCB does not exist, and the status is still that of
  // success.
  const BatchResult help = run_batch(disk, {"A.PCB", "--help"});
  EXPECT_EQ(help.status, exit_status::converted);
  EXPECT_TRUE(help.out.starts_with("Usage: morvalin-batch [OPTION]... FILE...\n")) << help.out;
  EXPECT_EQ(run_batch(disk, {"--version"}).out, "morvalin-batch " MORVALIN_VERSION "\n");
}

TEST(BatchRun, AnEndingSignalKeepsTheFilesConvertedAndLeavesNothingOfTheRest) {
  // The signal comes at the first call, after 30 or after 75, so batches are cut off near their
  // start and further on. No exact number of converted files is expected; the test counts them on
  // the disk and builds the summary from that.
  for (const std::size_t calls : {std::size_t{1}, std::size_t{30}, std::size_t{75}}) {
    MemoryPlatform disk;
    std::vector<std::string> arguments{"-j2"};
    for (int i = 0; i < 20; ++i) {
      disk.add_file(testkit::text_of("C:\\F", i, ".PCB"), std::string(display));
      arguments.push_back(testkit::text_of("F", i, ".PCB"));
    }
    const BatchResult result = run_batch(
        disk, arguments, [&](MemoryBatchHost& host) { host.signal_after_calls(calls, 15); });
    EXPECT_EQ(result.signal, 15);
    std::size_t converted = 0;
    for (const auto& [path, bytes] : disk.files()) {
      if (path.ends_with(".NEW")) {
        // An output that exists must be whole, whichever moment the signal chose.
        EXPECT_EQ(bytes, stripped) << path;
        ++converted;
      }
    }
    EXPECT_LT(converted, 20U);
    // The summary so far counts the files converted and those stopped.
    std::size_t stopped = 0;
    // Stepping one past each match lets the search go on to the next; the loop ends when find
    // returns npos.
    for (std::size_t at = 0; (at = result.out.find(": stopped\n", at)) != std::string::npos; ++at) {
      ++stopped;
    }
    // Files not yet begun are left out of the total. With 3 converted and 2 stopped the line is "5
    // files: 3 converted, 2 stopped"; with one file in all it says "1 file", and without stopped
    // files that part is missing.
    std::string summary = std::to_string(converted + stopped) +
                          (converted + stopped == 1 ? " file: " : " files: ") +
                          std::to_string(converted) + " converted";
    if (stopped != 0) {
      summary += ", ";
      summary += std::to_string(stopped);
      summary += " stopped";
    }
    summary += '\n';
    EXPECT_TRUE(result.out.ends_with(summary)) << "after " << calls << " calls:\n" << result.out;
  }
}

// Every call of a batch failed in turn: each file is converted whole or
// leaves no output, and the batch says which.
TEST(BatchRun, AFailedCallLeavesNoOutputForItsFile) {
  const auto set_up = [](MemoryPlatform& disk) {
    disk.add_file("C:\\A.PCB", std::string(display));
    disk.add_file("C:\\B.PCB", std::string(display));
    disk.add_file("C:\\C.NEW", "kept");
    disk.add_file("C:\\C.PCB", std::string(display));
  };
  // A run without failures counts the calls that can be made to fail, and the loop below then
  // fails each one by its number. One job keeps the calls in one sequence, so a number means the
  // same call each time.
  MemoryPlatform clean;
  set_up(clean);
  const std::vector<std::string> arguments{"-j1", "A.PCB", "B.PCB", "C.PCB"};
  run_batch(clean, arguments);
  const std::size_t calls = clean.outcome_calls();
  // A count near zero would let the loop pass while testing next to nothing.
  ASSERT_GT(calls, 10U);
  for (std::size_t n = 1; n <= calls; ++n) {
    for (const Outcome outcome :
         {Outcome::access_denied, Outcome::disk_full, Outcome::write_fault}) {
      MemoryPlatform disk;
      set_up(disk);
      disk.fail_call(n, outcome);
      const BatchResult result = run_batch(disk, arguments);
      for (const char* name : {"A", "B"}) {
        const std::optional<std::string> output = disk.file("C:\\" + std::string(name) + ".NEW");
        const bool reported = result.out.find(std::string(name) + ".PCB: ") != std::string::npos;
        // Without -v a converted file gets no line of its own, so a line for A or B means that it
        // failed. Output and line must exclude each other.
        EXPECT_EQ(output.has_value(), !reported) << "call " << n << " " << name << "\n"
                                                 << result.out;
        if (output) {
          EXPECT_EQ(*output, stripped) << "call " << n;
        }
      }
      EXPECT_EQ(disk.file("C:\\C.NEW"), "kept");
      // C.PCB is refused for its existing output in each round, so the status is the same even
      // where the failed call did no harm to A or B.
      EXPECT_EQ(result.status, exit_status::not_all);
      EXPECT_EQ(disk.open_handles(), 0U) << "call " << n;
    }
  }
}

// The same batch runs with the error stream redirected and at a terminal. Standard output must be
// equal in both, as progress goes to the error stream alone.
TEST(BatchRun, DrawsItsProgressLineOnlyAtATerminalAndTakesItOff) {
  for (const bool terminal : {false, true}) {
    MemoryPlatform disk;
    std::vector<std::string> arguments{"-j1"};
    for (int i = 0; i < 5; ++i) {
      disk.add_file(testkit::text_of("C:\\F", i, ".PCB"), std::string(display));
      arguments.push_back(testkit::text_of("F", i, ".PCB"));
    }
    arguments.emplace_back("NONE.PCB");
    const BatchResult result = run_batch(disk, arguments, [&](MemoryBatchHost& host) {
      host.set_error_terminal(terminal);
      host.set_clock_step(150);
    });
    EXPECT_EQ(result.out,
              "NONE.PCB: cannot read: file not found\n6 files: 5 converted, 1 failed\n");
    if (!terminal) {
      EXPECT_EQ(result.error, "");
      continue;
    }
    // Each drawing begins with a carriage return; the last takes the line off.
    ASSERT_FALSE(result.error.empty());
    EXPECT_EQ(result.error.front(), '\r');
    EXPECT_NE(result.error.find(" of 6 files, "), std::string::npos) << result.error;
    // The search starts one before the last character, so a carriage return at the very end is
    // passed over and the one that begins the last drawing is found. From there on only blanks and
    // carriage returns may follow, which wipe the line.
    const std::size_t last = result.error.rfind('\r', result.error.size() - 2);
    EXPECT_EQ(result.error.substr(last).find_first_not_of(" \r"), std::string::npos)
        << result.error;
  }
}

}  // namespace
}  // namespace morvalin::batch
