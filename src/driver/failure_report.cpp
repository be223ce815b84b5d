#include "driver/failure_report.h"

#include <cstdio>

#include "driver/fixed_texts.h"

namespace morvalin {

std::string startup_report(std::uint16_t number) {
  std::string report = "\r\n";
  report += failure_text(number);
  report += "\r\n";
  return report;
}

std::string untrapped_report(const Failure& failure, std::optional<int> phase_mark) {
  if (is_startup_failure(failure.number())) {
    return startup_report(failure.number());
  }
  std::string report = "\r\n";
  report += failure_text(failure.number());
  report += " in line ";
  if (phase_mark) {
    report += std::to_string(*phase_mark);
    report += " of ";
  } else {
    report += "No line number in ";
  }
  report += "module ";
  report += text::module_name;
  report += " at address ";
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", failure.position().segment,
                failure.position().offset);
  report += address;
  report += "\r\n";
  return report;
}

}  // namespace morvalin
