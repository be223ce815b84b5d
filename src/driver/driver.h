#pragma once

// The command driver: the banner, the command tail, the phases of the run in
// their fixed order, the one error trap that decides by phase what a failure
// means, the untrapped-failure report and the end of run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/fixed_texts.h"
#include "platform/platform.h"
#include "runtime/failure.h"
#include "runtime/string_space.h"
#include "textio/channels.h"
#include "textio/console.h"

namespace morvalin {

// Exit statuses, so that a script can tell the endings apart.
namespace exit_status {
inline constexpr int success = 0;
inline constexpr int refused = 1;  // overwrite refusal, catch-all, untrapped failure, start-up
inline constexpr int usage = 2;
}  // namespace exit_status

// The phases of a run, in their order. The value of each is its phase mark,
// which the untrapped-failure report shows.
enum class Phase : std::uint8_t {
  split = 0,            // the command tail into base name and extension
  overwrite_guard = 1,  // the output name opened for reading, to refuse an existing output
  translation = 2,      // the translation pass, and the catch-all ending
};

constexpr int phase_mark(Phase phase) {
  return static_cast<int>(phase);
}

// How a run ended, for a caller that runs the program on a file of many:
// the way out of the phases, and the failure the error trap took or the
// report showed (0 for none).
enum class Ending : std::uint8_t {
  none,           // the run has not ended
  usage,          // no file named
  converted,      // the success message
  output_exists,  // the overwrite refusal
  catch_all,      // the catch-all message, after the trapped failure
  report,         // an untrapped-failure report
};

struct RunEnding {
  Ending way = Ending::none;
  std::uint16_t failure = 0;
  int status = 0;
};

// Where the output goes: BASE.NEW beside the input (the program's own), or
// the input's name on another drive.
struct OutputPlace {
  char drive = 0;  // 0: BASE.NEW; otherwise "D:" followed by the input's name
};

class Driver {
 public:
  explicit Driver(Platform platform, std::size_t string_space = StringSpace::host_capacity,
                  OutputPlace output = {});

  // Runs the program from its start to the end of run and ends the process
  // through the platform; returns the exit status it ended with.
  int run();
  // The same run without the process's last resort (the C++ runtime's
  // terminate handler), for a run among many in one process.
  int run_once();

  [[nodiscard]] const RunEnding& ending() const { return ending_; }

  // The channels still open; none once the run has ended.
  [[nodiscard]] std::size_t open_channels() const { return channels_.open_count(); }

 private:
  // What the error trap makes of a failure.
  enum class Trap : std::uint8_t { translate, catch_all, report };

  // The C++ runtime's last resort, when a failure cannot be raised for want
  // of memory: the start-up report written straight out, and the process
  // ended at once.
  [[noreturn]] static void end_without_runtime();

  // Start-up.
  std::optional<int> refuse_old_dos();
  bool set_up_run();
  std::string read_command_tail();

  // The phases and the error trap.
  int run_phases(const std::string& tail);
  void split(const std::string& tail);
  void guard_output();
  void translate();
  Trap trap_failure(const Failure& failure);
  int catch_all();

  // Reports and the end of run.
  int untrapped(const Failure& failure);
  void write_report(const Failure& failure);
  void write_direct(std::string_view bytes);
  int end_of_run(int status, bool from_report = false);
  int close_every_channel(int status);
  [[nodiscard]] bool wants_key_wait();
  void key_wait();

  Platform platform_;
  StringSpace strings_;
  Channels channels_;
  std::optional<Console> console_;

  Phase phase_ = Phase::split;
  bool armed_ = false;
  bool handling_ = false;
  std::uint16_t failure_number_ = 0;
  Phase failure_phase_ = Phase::split;
  OutputPlace output_place_;
  RunEnding ending_;
  std::optional<bool> saved_break_;  // the break-checking setting the run found

  std::string base_;
  std::string extension_;
  std::string output_name_;
};

}  // namespace morvalin
