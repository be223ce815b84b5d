/*
 * Builds the bytes shown for a failure by appending pieces in order to a fixed-size ReportText.
 * untrapped_report hands start-up failures over to startup_report and otherwise adds the phase
 * mark, module name and position.
 */
#include "driver/failure_report.h"

#include <algorithm>
#include <cstdio>

#include "driver/fixed_texts.h"
#include "runtime/text_bytes.h"

namespace morvalin {

// Since size_ never passes room, the subtraction cannot wrap. With 150 of 160 bytes used, a
// 20-byte text loses its last 10.
void ReportText::append(std::string_view text) {
  const std::size_t size = std::min(text.size(), room - size_);
  std::copy_n(text.data(), size, bytes_.data() + size_);
  size_ += size;
}

ReportText startup_report(std::uint16_t number) {
  ReportText report;
  report.append(text_byte::line_end);
  report.append(failure_text(number));
  report.append(text_byte::line_end);
  return report;
}

ReportText untrapped_report(const Failure& failure, std::optional<int> phase_mark) {
  if (is_startup_failure(failure.number())) {
    return startup_report(failure.number());
  }
  ReportText report;
  report.append(text_byte::line_end);
  report.append(failure_text(failure.number()));
  report.append(" in line ");
  if (phase_mark) {
    // Fits the longest 32-bit int, "-2147483648": 11 characters and the terminator.
    char mark[12];
    std::snprintf(mark, sizeof mark, "%d", *phase_mark);
    report.append(mark);
    report.append(" of ");
  } else {
    report.append("No line number in ");
  }
  report.append("module ");
  report.append(text::module_name);
  report.append(" at address ");
  // Two 16-bit values at four hex digits each, the colon and the terminator fill exactly 10 bytes.
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", failure.position().segment,
                failure.position().offset);
  report.append(address);
  report.append(text_byte::line_end);
  return report;
}

}  // namespace morvalin
