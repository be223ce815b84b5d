#pragma once

// The command driver: the banner, the command tail, the phases of the run in
// their fixed order, the one error trap that decides by phase what a failure
// means, the untrapped-failure report and the end of run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runtime/failure.h"
#include "runtime/string_space.h"
#include "textio/channels.h"
#include "textio/console.h"

namespace morvalin {

// Fixed texts of the driver.
namespace text {
inline constexpr std::string_view banner =
    "Morvalin v1. - Strips PCBoard(tm) @Xhh codes from files.";
inline constexpr std::string_view notice = "Removes colour codes; writes the result to BASE.NEW.";
inline constexpr std::string_view usage_error = "Error - Invalid command line parameter!";
inline constexpr std::string_view usage = "Usage:  Morvalin <filename>";
inline constexpr std::string_view catch_all = "Error! Invalid filename or file structure!";
inline constexpr std::string_view module_name = "MORVALIN";
inline constexpr std::string_view key_wait = "Hit any key to return to system";
inline constexpr std::string_view success = "Translation sucessful.";
}  // namespace text

// Exit statuses, so that a script can tell the endings apart.
namespace exit_status {
inline constexpr int success = 0;
inline constexpr int refused = 1;  // overwrite refusal, catch-all, untrapped failure, start-up
inline constexpr int usage = 2;
}  // namespace exit_status

class Driver {
 public:
  explicit Driver(Platform& platform, std::size_t string_space = StringSpace::host_capacity);

  // Runs the program from its start to the end of run and ends the process
  // through the platform; returns the exit status it ended with.
  int run();

  // The channels still open; none once the run has ended.
  [[nodiscard]] std::size_t open_channels() const { return channels_.open_count(); }

 private:
  int run_phases(const std::string& tail);
  int handle(const Failure& failure);
  int untrapped(const Failure& failure);
  void write_report(const Failure& failure);
  void write_startup_report(std::uint16_t number);
  int end_of_run(int status, bool from_report = false);
  void key_wait();
  void write_direct(std::string_view bytes);
  std::string take_command_tail();

  Platform& platform_;
  StringSpace strings_;
  Channels channels_;
  std::optional<Console> console_;

  int phase_ = 0;
  bool armed_ = false;
  bool handling_ = false;
  std::uint16_t failure_number_ = 0;
  int failure_phase_ = 0;
  bool saved_break_ = true;
  bool break_saved_ = false;

  std::string base_;
  std::string extension_;
  std::string output_name_;
};

}  // namespace morvalin
