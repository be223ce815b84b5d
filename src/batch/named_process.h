#pragma once

// The process of one conversion of a batch: its command tail is the file's
// own name, and its end is only noted.

#include <optional>
#include <string>
#include <utility>

#include "platform/process_services.h"

namespace morvalin::batch {

// A process whose command line is one name and whose end is only noted.
class NamedProcess final : public ProcessServices {
 public:
  explicit NamedProcess(std::string name) : name_(std::move(name)) {}

  std::string command_line() override { return name_; }
  std::optional<DosVersion> dos_version() override { return std::nullopt; }
  bool break_checking() override { return false; }
  void set_break_checking(bool /*on*/) override {}
  void end_process(int /*status*/) override {}
  // Reached only from the process's last resort, which a conversion of a
  // batch does not take over.
  [[noreturn]] void end_at_once(int /*status*/) override;

 private:
  std::string name_;
};

}  // namespace morvalin::batch
