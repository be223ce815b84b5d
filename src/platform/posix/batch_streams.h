#pragma once

// The streams of a batch on a POSIX host: standard output and standard
// error, each written whole under a lock of its own, and the lists of names
// read from files or from standard input.

#include <unistd.h>

#include <mutex>
#include <string>
#include <string_view>

#include "platform/batch_streams.h"

namespace morvalin::posix {

class HostBatchStreams final : public BatchStreams {
 public:
  // The descriptors of the standard streams; other ones for a test.
  explicit HostBatchStreams(int out = STDOUT_FILENO, int error = STDERR_FILENO,
                            int in = STDIN_FILENO)
      : out_(out), error_(error), in_(in) {}

  bool write_out(std::string_view bytes) override;
  bool write_error(std::string_view bytes) override;
  bool error_is_terminal() override { return isatty(error_) == 1; }
  Outcome read_list(std::string_view path, std::string& bytes, HostError& error) override;

 private:
  int out_;
  int error_;
  int in_;
  std::mutex out_mutex_;
  std::mutex error_mutex_;
};

}  // namespace morvalin::posix
