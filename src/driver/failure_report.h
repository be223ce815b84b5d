#pragma once

// The untrapped-failure report: the bytes the driver writes straight out when
// a failure cannot go to the error trap. A report is made when memory may
// have run out, so its text is kept in the object itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/failure.h"

namespace morvalin {

// The text of a report, in room of its own; text beyond the room is cut.
class ReportText {
 public:
  void append(std::string_view text);
  [[nodiscard]] std::string_view view() const { return {bytes_.data(), size_}; }
  operator std::string_view() const { return view(); }
  friend bool operator==(const ReportText& report, std::string_view text) {
    return report.view() == text;
  }

 private:
  static constexpr std::size_t room = 160;
  std::array<char, room> bytes_{};
  std::size_t size_ = 0;
};

// CR LF, the failure's text, then where it was raised: " in line ", the phase
// mark of the failing step and " of " (or "No line number in " when the trap
// was not armed yet, so that there is no phase mark to show), "module ", the
// module name and " at address SSSS:OOOO"; then CR LF. A start-up failure
// gets the start-up report instead.
ReportText untrapped_report(const Failure& failure, std::optional<int> phase_mark);

// CR LF, the text of a start-up failure, CR LF: no position.
ReportText startup_report(std::uint16_t number);

}  // namespace morvalin
