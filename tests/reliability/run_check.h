#pragma once

// What every run of the program must leave behind, whatever failed during
// it: the banner and exactly one of the fixed endings on the console, the exit
// status of that ending, no channel or handle open, every file that was there
// before unchanged, and at most one new file, the output, holding a prefix of
// the output of a clean run (all of it after the success message). An
// untrapped-failure report may only follow a platform call that was made to
// fail after the ending message, during the end of run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "driver/driver.h"
#include "platform/memory_platform.h"
#include "runtime/failure.h"
#include "testkit/console_bytes.h"

namespace morvalin::reliability {

using expected::banner;
inline const std::string& success_line = expected::success;
inline const std::string& catch_all_line = expected::catch_all;
inline const std::string overwrite_last_line = expected::line::overwrite_end + "\r\n";

// The overwrite message as the console writer renders it on a line of 80
// columns: the line after the first piece starts a new line when it does not
// fit in the 66 columns left, and a line feed inside the base name is shown
// as a line end.
inline std::string overwrite_message(const std::string& base) {
  const std::string line = base + expected::line::overwrite_after_base;
  std::string shown = expected::line::overwrite_start;
  if (line.size() > 80 - shown.size()) {
    shown += "\r\n";
  }
  for (const char c : line) {
    shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return shown + "\r\n" + overwrite_last_line;
}

// What is known about a run before it starts.
struct RunSetup {
  std::string base;                        // the base name, as the overwrite message shows it
  std::optional<std::string> output_path;  // the output's path as the platform keeps it
  std::optional<std::string> full_output;  // what a clean translation writes, when one can
  std::map<std::string, std::string> files_before;
  bool console = false;               // standard input and output are both the console
  std::vector<std::size_t> injected;  // the numbers of the calls made to fail
};

enum class Ending { success, overwrite, catch_all, report };

inline const char* ending_name(Ending ending) {
  switch (ending) {
    case Ending::success:
      return "success";
    case Ending::overwrite:
      return "overwrite refusal";
    case Ending::catch_all:
      return "catch-all";
    case Ending::report:
      return "untrapped-failure report";
  }
  return "?";
}

struct RunVerdict {
  std::optional<Ending> ending;
  std::vector<std::string> broken;  // every invariant the run broke, described
};

namespace detail {

inline bool is_catalogue_text(const std::string& text) {
  for (unsigned number = 1; number <= 255; ++number) {
    const std::string known = failure_text(static_cast<std::uint16_t>(number));
    if (known != "Unprintable error" && known == text) {
      return true;
    }
  }
  return false;
}

// True when one of the calls made to fail comes after position `from` of
// the call log.
inline bool injected_after(const testing::MemoryPlatform& platform, std::size_t from,
                           const std::vector<std::size_t>& injected) {
  const auto& calls = platform.calls();
  for (std::size_t i = from + 1; i < calls.size(); ++i) {
    if (calls[i].number != 0 &&
        std::find(injected.begin(), injected.end(), calls[i].number) != injected.end()) {
      return true;
    }
  }
  return false;
}

// The position in the call log of the console write of `line`, the last one:
// the bytes written to standard output, or the glyphs shown on the screen
// (there without the line end).
inline std::optional<std::size_t> console_write_of(const testing::MemoryPlatform& platform,
                                                   const std::string& line) {
  const std::string shown = line.substr(0, line.size() - 2);
  const auto& calls = platform.calls();
  for (std::size_t i = calls.size(); i-- > 0;) {
    if ((calls[i].op == "write_stdout" && calls[i].path == line) ||
        (calls[i].op == "show_glyphs" && calls[i].path == shown)) {
      return i;
    }
  }
  return std::nullopt;
}

// What the run showed, as the bytes the stream form would have written: at
// the console, the screen's rows from the top down to the row above the
// cursor, each followed by a line end. (Runs at the console start on a blank
// screen with the cursor at its top left, and show only texts that fit in a
// row and end in no blank.)
inline std::string console_transcript(const testing::MemoryPlatform& platform, bool screen) {
  if (!screen) {
    return platform.stdout_bytes();
  }
  const auto rows = platform.screen_text();
  std::string shown;
  for (int row = 1; row < platform.screen_cursor().row; ++row) {
    shown += rows[static_cast<std::size_t>(row - 1)] + "\r\n";
  }
  return shown;
}

}  // namespace detail

// Checks a finished run against every invariant.
inline RunVerdict check_run(const testing::MemoryPlatform& platform, const Driver& driver,
                            int status, const RunSetup& setup) {
  RunVerdict verdict;
  auto broken = [&verdict](std::string what) { verdict.broken.push_back(std::move(what)); };
  const std::string console = detail::console_transcript(platform, setup.console);

  // The console: the banner, then one ending.
  bool keyed_report = false;
  if (!console.starts_with(banner)) {
    broken("the console does not begin with the banner");
  } else {
    const std::string rest = console.substr(banner.size());
    const std::string overwrite = overwrite_message(setup.base);
    if (rest == success_line) {
      verdict.ending = Ending::success;
    } else if (rest == overwrite) {
      verdict.ending = Ending::overwrite;
    } else if (rest == catch_all_line) {
      verdict.ending = Ending::catch_all;
    } else {
      static const std::regex report(
          "\r\n([^\r\n]+) in line ([0-9]) of module MORVALIN at address "
          "[0-9A-F]{4}:[0-9A-F]{4}\r\n((?:" +
          expected::key_wait + ")?)");
      for (const auto& [before, line, phase] :
           {std::tuple{&catch_all_line, &catch_all_line, "2"},
            std::tuple{&overwrite, &overwrite_last_line, "1"}}) {
        std::smatch match;
        if (!rest.starts_with(*before)) {
          continue;
        }
        const std::string tail = rest.substr(before->size());
        if (!std::regex_match(tail, match, report)) {
          continue;
        }
        verdict.ending = Ending::report;
        keyed_report = match[3].length() > 0;
        if (!detail::is_catalogue_text(match[1].str())) {
          broken("the report names no failure of the catalogue: " + match[1].str());
        }
        if (match[2].str() != phase) {
          broken("the report after that message gives line " + match[2].str());
        }
        const auto message_at = detail::console_write_of(platform, *line);
        if (!message_at || !detail::injected_after(platform, *message_at, setup.injected)) {
          broken("an untrapped-failure report without a failed call in the end of run");
        }
      }
    }
    if (!verdict.ending) {
      broken("the console shows no single ending after the banner");
    }
  }

  // The key-wait prompt: after a report, and then only at the console.
  const bool wants_key = verdict.ending == Ending::report && setup.console;
  if (keyed_report != wants_key || platform.keys_waited() != (wants_key ? 1 : 0)) {
    broken(wants_key ? "no key-wait after the report at the console"
                     : "a key-wait prompt where none belongs");
  }

  // The exit status of the ending, given once, as the last thing the run does.
  if (verdict.ending) {
    const int expected =
        verdict.ending == Ending::success ? exit_status::success : exit_status::refused;
    if (status != expected) {
      broken("exit status " + std::to_string(status) + " after the " +
             ending_name(*verdict.ending));
    }
  }
  if (platform.exit_status() != status) {
    broken("the process did not end with the status run() returned");
  }
  const auto ends = platform.calls_of("end_process");
  if (ends.size() != 1 || platform.calls().back().op != "end_process") {
    broken("the run did not end the process exactly once, as its last step");
  }
  if (!platform.break_setting()) {
    broken("break checking was not restored");
  }

  // Nothing left open.
  if (driver.open_channels() != 0) {
    broken(std::to_string(driver.open_channels()) + " channel(s) open after the end of run");
  }
  if (platform.open_handles() != 0) {
    broken(std::to_string(platform.open_handles()) + " handle(s) open after the end of run");
  }

  // The files: the old ones unchanged, at most the output added.
  const auto& files = platform.files();
  for (const auto& [path, bytes] : setup.files_before) {
    const auto it = files.find(path);
    if (it == files.end()) {
      broken(path + " is gone");
    } else if (it->second != bytes) {
      broken(path + ", which existed before the run, was changed");
    }
  }
  const bool output_existed = setup.output_path && setup.files_before.contains(*setup.output_path);
  for (const auto& [path, bytes] : files) {
    if (setup.files_before.contains(path)) {
      continue;
    }
    if (path != setup.output_path) {
      broken("the run created " + path);
    } else if (!setup.full_output || !setup.full_output->starts_with(bytes)) {
      broken("the output is not a prefix of the clean run's output");
    }
  }
  if (verdict.ending == Ending::success) {
    if (output_existed) {
      broken("success over an output file that existed before");
    } else if (!setup.output_path || !setup.full_output ||
               platform.file(*setup.output_path) != setup.full_output) {
      broken("after the success message the output is not the clean run's output");
    }
  }
  if (verdict.ending == Ending::overwrite && !output_existed) {
    broken("the overwrite refusal without an existing output file");
  }
  return verdict;
}

}  // namespace morvalin::reliability
