// Allocation failures on the in-memory platform: the program's allocations
// failed (failing_allocations.h) in a table of cases of each kind, and then
// every allocation of a few whole runs failed in turn. The platform stands
// in for the host, so its own bookkeeping is never starved; where the host's
// own work is to find no memory, the stand-in throws std::bad_alloc from the
// call, as a host's containers would. As in main, the caching layer stands
// in front of the files.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "platform/caching_files.h"
#include "platform/memory_platform.h"
#include "reliability/failing_allocations.h"
#include "testkit/console_bytes.h"

namespace morvalin::reliability {
namespace {

using testing::MemoryPlatform;

// The in-memory platform with its own allocations never starved; the
// `throwing` operation throws std::bad_alloc at its first call from then on,
// before it does anything, as a host whose path or listing finds no memory.
class HostStandIn final : public ProcessServices, public FileServices, public ConsoleServices {
 private:
  // Runs a call on the platform with starving paused. The decltype(auto) return lets one helper
  // serve calls that return a value and calls that return nothing.
  template <typename Call>
  decltype(auto) pass(Call&& call) {
    // The pause lasts until the result has been made, so a string returned by the platform is
    // built before starving resumes.
    const Starve::Pause pause;
    return call();
  }

  // As pass, for the file operations that report an outcome. The name in `op` is what `throwing`
  // is compared with, so each override below has to give its own operation's name.
  template <typename Call>
  Outcome file_call(std::string_view op, Call&& call) {
    // An empty `throwing` equals no name, so without a request every call goes through.
    if (throwing == op) {
      // Cleared before the throw, so that only one call fails: a later call of the same operation
      // reaches the platform.
      throwing.reset();
      throw std::bad_alloc();
    }
    return pass(call);
  }

  // Not owned: the platform has to outlive this object.
  MemoryPlatform& platform_;

 public:
 public:
  explicit HostStandIn(MemoryPlatform& platform) : platform_(platform) {}
  // All three services are this object, so no service reaches the platform without passing through
  // the wrappers.
  operator Platform() { return Platform{*this, *this, *this}; }
  // The name of the file operation to fail, spelled as its override passes it to file_call. It
  // stays set until that operation is called.
  std::optional<std::string> throwing;

  // The process services go through pass alone, so naming one of them in `throwing` has no effect.
  std::string command_line() override {
    return pass([&] { return platform_.command_line(); });
  }
  std::optional<DosVersion> dos_version() override {
    return pass([&] { return platform_.dos_version(); });
  }
  bool break_checking() override {
    return pass([&] { return platform_.break_checking(); });
  }
  void set_break_checking(bool on) override {
    pass([&] { platform_.set_break_checking(on); });
  }
  void end_process(int status) override {
    pass([&] { platform_.end_process(status); });
  }
  [[noreturn]] void end_at_once(int status) override { platform_.end_at_once(status); }

  // This and current_drive report no outcome and use pass; the file operations after them use
  // file_call and can be made to throw.
  bool honours_access_rights() override {
    return pass([&] { return platform_.honours_access_rights(); });
  }
  char current_drive() override {
    return pass([&] { return platform_.current_drive(); });
  }
  Outcome current_directory(char drive, std::string& directory) override {
    return file_call("current_directory",
                     [&] { return platform_.current_directory(drive, directory); });
  }
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override {
    return file_call("open", [&] { return platform_.open(path, access, handle); });
  }
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override {
    return file_call("create", [&] { return platform_.create(path, mode, handle); });
  }
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override {
    return file_call("read", [&] { return platform_.read(handle, buffer, size, count); });
  }
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override {
    return file_call("write", [&] { return platform_.write(handle, data, size, count); });
  }
  Outcome truncate(Handle handle) override {
    return file_call("truncate", [&] { return platform_.truncate(handle); });
  }
  Outcome close(Handle handle) override {
    return file_call("close", [&] { return platform_.close(handle); });
  }
  Outcome is_character_device(Handle handle, bool& device) override {
    return file_call("is_character_device",
                     [&] { return platform_.is_character_device(handle, device); });
  }
  Outcome set_raw_mode(Handle handle) override {
    return file_call("set_raw_mode", [&] { return platform_.set_raw_mode(handle); });
  }
  Outcome open_keyboard(Handle& handle) override {
    return file_call("open_keyboard", [&] { return platform_.open_keyboard(handle); });
  }
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override {
    return file_call("open_serial", [&] { return platform_.open_serial(port, settings, handle); });
  }

  // The console services pause starving too, so the text and screen kept for the checks are stored
  // even while the program's allocations fail.
  bool stdin_is_console() override {
    return pass([&] { return platform_.stdin_is_console(); });
  }
  bool stdout_is_console() override {
    return pass([&] { return platform_.stdout_is_console(); });
  }
  void write_stdout(std::string_view bytes) override {
    pass([&] { platform_.write_stdout(bytes); });
  }
  void discard_typed_ahead() override {
    pass([&] { platform_.discard_typed_ahead(); });
  }
  void wait_for_key() override {
    pass([&] { platform_.wait_for_key(); });
  }
  std::optional<ScreenSize> screen_size() override {
    return pass([&] { return platform_.screen_size(); });
  }
  std::optional<ScreenPlace> cursor_position() override {
    return pass([&] { return platform_.cursor_position(); });
  }
  void start_screen(int text_rows) override {
    pass([&] { platform_.start_screen(text_rows); });
  }
  void show_glyphs(std::string_view bytes) override {
    pass([&] { platform_.show_glyphs(bytes); });
  }
  void new_line() override {
    pass([&] { platform_.new_line(); });
  }
  void move_cursor(int rows, int column) override {
    pass([&] { platform_.move_cursor(rows, column); });
  }
  void home_cursor() override {
    pass([&] { platform_.home_cursor(); });
  }
  void clear_text_area() override {
    pass([&] { platform_.clear_text_area(); });
  }
  void beep() override {
    pass([&] { platform_.beep(); });
  }
  void end_screen() override {
    pass([&] { platform_.end_screen(); });
  }
};

// The input and what a whole run makes of it: the @X codes with their two digits go, while the
// text, the space before Bulletins and the empty last line stay.
const std::string typical_input = "@X0FWelcome@X07 to the board\r\n@X1F Bulletins\r\n\r\n";
const std::string typical_output = "Welcome to the board\r\n Bulletins\r\n\r\n";

// One run of the program as main makes it.
struct ProgramRun {
  // Declared before the host, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  MemoryPlatform platform;
  HostStandIn host{platform};
  // No run expects -1, so a run that never returned a status cannot pass for one that did.
  int status = -1;
  bool open_after = false;  // a channel or a handle was left open

  // Sets up the files and the console before anything is starved. The command line names the input
  // without a directory, so it is found through the current directory C:\WORK. The output looked
  // for is BULLETIN.NEW beside it.
  explicit ProgramRun(bool console = false, bool output_exists = false,
                      const std::string& command_line = "BULLETIN.TXT") {
    platform.set_current_directory('C', "WORK");
    platform.add_file("C:\\WORK\\BULLETIN.TXT", typical_input);
    if (output_exists) {
      platform.add_file("C:\\WORK\\BULLETIN.NEW", "earlier\r\n");
    }
    platform.set_console(console, console);
    platform.set_cursor_report(ScreenPlace{1, 1});
    platform.set_command_line(command_line);
  }

  // Makes the run under the condition that `during` sets up. Whatever `during` returns is held for
  // the length of the run and no longer.
  template <typename During>
  void go(During&& during) {
    Platform services = host;
    CachingFiles files(host);
    Driver driver(Platform{services.process, files, services.console});
    {
      // Called only once the cache and the driver are built, so allocation 1 is counted from here
      // and not from their construction. The inner block ends the starving before the checks
      // below.
      auto hold = during();
      status = driver.run();
    }
    // Asked while the driver and the cache still exist, so that their destruction cannot close
    // something the run left open.
    open_after = driver.open_channels() != 0 || platform.open_handles() != 0;
  }

  // What the user saw, as one string: the screen's rows if nothing went to standard output,
  // otherwise the standard output unchanged.
  [[nodiscard]] std::string shown() const {
    if (!platform.screen_text().empty() && platform.stdout_bytes().empty()) {
      std::string rows;
      for (const auto& row : platform.screen_text()) {
        // Empty rows are left out, so rows "A", "" and "B" give "A\r\nB\r\n". Text that begins
        // with a line end, as the start-up report does, can therefore match only through standard
        // output.
        if (!row.empty()) {
          rows += row + "\r\n";
        }
      }
      return rows;
    }
    return platform.stdout_bytes();
  }
};

// Each kind of allocation failed, with the failure the step gives.
TEST(AllocationFailures, EachKindEndsWithTheFailureOfItsStep) {
  // Each case names its condition in `during` and then the ending it expects. An `output` of
  // nullopt means that no output file may be there afterwards. The 300-letter name in the first
  // case is too long for a string to hold without allocating.
  const struct {
    const char* what;
    bool console;
    bool output_exists;
    std::string command_line;
    std::function<std::optional<Starve>(HostStandIn&)> during;
    int status;
    std::string console_text;  // what the console shows, or its start when `starts` is set
    bool starts;
    std::optional<std::string> output;
  } cases[] = {
      {"a text string: the command tail", false, false, std::string(300, 'B') + ".TXT",
       [](HostStandIn&) { return std::optional<Starve>(std::in_place, Starve::Which::one, 1); }, 1,
       expected::banner + "\r\nOut of string space in line No line number in module MORVALIN", true,
       std::nullopt},
      {"the whole-buffer pass's blocks and the cache's: lines go one at a time", false, false,
       "BULLETIN.TXT",
       [](HostStandIn&) { return std::optional<Starve>(std::in_place, Starve::Which::aligned); }, 0,
       expected::banner + expected::success, false, typical_output},
      {"the console writer's set-up at the console: the start-up report", true, false,
       "BULLETIN.TXT",
       [](HostStandIn&) { return std::optional<Starve>(std::in_place, Starve::Which::every); }, 1,
       "\r\nOut of memory\r\n", false, std::nullopt},
      {"the host's work in a call (an open): the catch-all message", false, false, "BULLETIN.TXT",
       [](HostStandIn& host) {
         // Only the host throws here: the empty optional starves nothing. The expected ending has
         // no output file, since the throw comes before the platform creates one.
         host.throwing = "create";
         return std::optional<Starve>();
       },
       1, expected::banner + expected::catch_all, false, std::nullopt},
      {"the host's work in the overwrite guard's open: on to the translation", false, false,
       "BULLETIN.TXT",
       [](HostStandIn& host) {
         // Fails the first open only. The input can still be opened afterwards, which is why this
         // case expects status 0 and the whole output.
         host.throwing = "open";
         return std::optional<Starve>();
       },
       0, expected::banner + expected::success, false, typical_output},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run(c.console, c.output_exists, c.command_line);
    run.go([&] { return c.during(run.host); });
    EXPECT_EQ(run.status, c.status);
    // The status run returned must also have been given to the process's end. With no status
    // recorded the optional is empty and the comparison fails.
    EXPECT_EQ(run.platform.exit_status(), c.status);
    EXPECT_FALSE(run.open_after);
    EXPECT_FALSE(run.platform.screen_started());
    const std::string shown = run.shown();
    // A start is compared where the case fixes only the beginning of the report; otherwise the
    // whole text must match.
    if (c.starts) {
      EXPECT_TRUE(shown.starts_with(c.console_text)) << ::testing::PrintToString(shown);
    } else {
      EXPECT_EQ(shown, c.console_text);
    }
    EXPECT_EQ(run.platform.file("C:\\WORK\\BULLETIN.NEW"), c.output);
  }
}

// Every allocation of a whole run failed in turn: the run ends as runs end,
// with the whole output only after the success message and a prefix of it
// otherwise, and a report only of a memory failure.
TEST(AllocationFailures, EveryAllocationOfARunFailedInTurnEndsCleanly) {
  for (const bool console : {false, true}) {
    for (const bool output_exists : {false, true}) {
      SCOPED_TRACE(std::string(console ? "at the console" : "redirected") +
                   (output_exists ? ", the output exists" : ""));
      ProgramRun clean(console, output_exists);
      std::size_t allocations = 0;
      // With 0 no allocation is picked to fail, as the numbers tried below begin at 1. This run is
      // made for its count of allocations.
      clean.go([&] { return std::optional<Starve>(std::in_place, Starve::Which::one, 0); });
      allocations = Starve::asked();
      // With a count of 0 the loop below would not run once and the test would pass without
      // checking anything.
      ASSERT_GT(allocations, 0U);
      int failed_runs = 0;
      // Stops after ten bad runs, counted afresh for each of the four combinations, so that one
      // common fault does not flood the report.
      for (std::size_t n = 1; n <= allocations && failed_runs < 10; ++n) {
        // A new platform for each number, so that no run finds the output or the state of an
        // earlier one.
        ProgramRun run(console, output_exists);
        run.go([&] { return std::optional<Starve>(std::in_place, Starve::Which::one, n); });
        const std::string shown = run.shown();
        std::vector<std::string> broken;
        if (run.open_after) {
          broken.emplace_back("left a channel or handle open");
        }
        // Break checking is on when the platform is made, so it has to be on again at the end,
        // whatever the run did with it in between.
        if (run.platform.exit_status() != run.status || run.platform.screen_started() ||
            !run.platform.break_setting()) {
          broken.emplace_back("did not end the run and put the console back");
        }
        const auto output = run.platform.file("C:\\WORK\\BULLETIN.NEW");
        if (output_exists) {
          // A missing file differs from the text too, so deleting the earlier output counts as
          // changing it.
          if (output != "earlier\r\n") {
            broken.emplace_back("changed the existing output");
          }
        } else if (output && !typical_output.starts_with(*output)) {
          // No file at all is accepted, and so is an empty one or one cut short, such as "Welcome
          // to"; bytes that differ from the whole output are not.
          broken.emplace_back("an output that is not a prefix of the whole");
        }
        // Searched for anywhere in the text, because more may follow the message, as the line and
        // module do after "Out of string space".
        const bool memory_report = shown.find("Out of memory") != std::string::npos ||
                                   shown.find("Out of string space") != std::string::npos;
        // Where the output existed, status 0 can never pass: the file must still hold "earlier",
        // which is not the whole output. Those runs have to end with status 1.
        if (run.status == 0) {
          if (output != typical_output || !shown.ends_with(expected::success)) {
            broken.emplace_back("status 0 without the success message and the whole output");
          }
        } else if (run.status != 1 ||
                   !(shown.ends_with(expected::catch_all) || memory_report ||
                     (output_exists && shown.ends_with(expected::overwrite("BULLETIN"))))) {
          // Status 1 needs one of three endings: the catch-all message, a memory report or, only
          // where the output existed, the refusal to overwrite it.
          broken.emplace_back("no ending of its own");
        }
        if (!broken.empty()) {
          ++failed_runs;
          // One failure for each allocation number, showing the first thing found broken. The
          // number makes the run repeatable, and the trace above adds which combination it was.
          ADD_FAILURE() << "allocation " << n << " of " << allocations << " failed: " << broken[0]
                        << "\n  status " << run.status
                        << ", console: " << ::testing::PrintToString(shown);
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvalin::reliability
