#pragma once

// An in-memory stand-in for the batch host, for tests: its folders and files
// are those of a MemoryPlatform (whose calls it records and fails on
// demand), each host path "A/B/NAME" standing for "C:\A\B\NAME" there. Its
// streams collect what is written, its lists and standard input are set by
// the test, and an ending signal can be made to come after a given number
// of file calls. Calls from many threads are taken one at a time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/batch_host.h"
#include "platform/memory_platform.h"

namespace morvalin::testing {

// What end_by_signal throws, so that a test sees the end.
struct EndedBySignal {
  int signal = 0;
};

class MemoryBatchHost final : public BatchHost,
                              public BatchProcess,
                              public FolderServices,
                              public BatchStreams {
 public:
  explicit MemoryBatchHost(MemoryPlatform& disk) : disk_(disk) {}

  // --- Setting up ---------------------------------------------------------
  void set_arguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  // The names an argument expands to; an argument not set stands for itself.
  void set_expansion(const std::string& argument, std::vector<std::string> names) {
    expansions_[argument] = std::move(names);
  }
  void set_list(const std::string& path, std::string bytes) { lists_[path] = std::move(bytes); }
  void set_processors(unsigned processors) { processors_ = processors; }
  void set_error_terminal(bool terminal) { error_terminal_ = terminal; }
  // Milliseconds the clock moves on at each look.
  void set_clock_step(std::uint64_t step) { clock_step_ = step; }
  // The ending signal `signal` comes once the disk has had `calls` calls.
  void signal_after_calls(std::size_t calls, int signal) { signal_after_ = {calls, signal}; }

  // --- Reading back --------------------------------------------------------
  [[nodiscard]] const std::string& out() const { return out_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  // The DOS path a host path stands for on the disk.
  [[nodiscard]] static std::string dos_path(std::string_view host_path);

  // --- BatchHost -----------------------------------------------------------
  BatchProcess& process() override { return *this; }
  FolderServices& folders() override { return *this; }
  BatchStreams& streams() override { return *this; }

  // --- BatchProcess ----------------------------------------------------------
  std::vector<std::string> arguments() override { return arguments_; }
  std::vector<std::string> expand(std::string_view argument) override;
  unsigned processors() override { return processors_; }
  std::uint64_t milliseconds() override;
  int ending_signal() override;
  // Nothing here waits.
  void interrupt_waits() override {}
  [[noreturn]] void end_by_signal(int signal) override;

  // --- FolderServices --------------------------------------------------------
  SplitPath split(std::string_view path) override;
  Outcome identify(std::string_view folder, FolderKey& key, HostError& error) override;
  std::unique_ptr<ConversionFiles> files_for(std::string_view input_folder,
                                             std::string_view output_folder) override;
  Outcome find_entry(std::string_view folder, std::string_view name, std::string& found) override;

  // --- BatchStreams ------------------------------------------------------------
  bool write_out(std::string_view bytes) override;
  bool write_error(std::string_view bytes) override;
  bool error_is_terminal() override { return error_terminal_; }
  Outcome read_list(std::string_view path, std::string& bytes, HostError& error) override;

  // The one lock of the host and its disk.
  std::mutex& lock() { return mutex_; }
  MemoryPlatform& disk() { return disk_; }

 private:
  MemoryPlatform& disk_;
  std::mutex mutex_;
  std::vector<std::string> arguments_;
  std::map<std::string, std::vector<std::string>, std::less<>> expansions_;
  std::map<std::string, std::string, std::less<>> lists_;
  unsigned processors_ = 1;
  bool error_terminal_ = false;
  std::uint64_t clock_ = 0;
  std::uint64_t clock_step_ = 0;
  std::optional<std::pair<std::size_t, int>> signal_after_;
  std::map<std::string, std::uint64_t> folder_keys_;
  std::string out_;
  std::string error_;
};

}  // namespace morvalin::testing
