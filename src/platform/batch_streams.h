#pragma once

// The streams of a batch: standard output for what became of the files,
// standard error for the progress line (only when it is a terminal, which is
// written to and never read), and the lists of names a batch reads. Every
// call may come from any thread; each write is delivered whole.

#include <string>
#include <string_view>

#include "platform/host_error.h"
#include "platform/outcome.h"

namespace morvalin {

class BatchStreams {
 public:
  BatchStreams() = default;
  BatchStreams(const BatchStreams&) = delete;
  BatchStreams& operator=(const BatchStreams&) = delete;
  BatchStreams(BatchStreams&&) = delete;
  BatchStreams& operator=(BatchStreams&&) = delete;
  virtual ~BatchStreams() = default;

  // Writes all of `bytes`; false when the stream took less (a closed pipe,
  // a full disk).
  virtual bool write_out(std::string_view bytes) = 0;
  virtual bool write_error(std::string_view bytes) = 0;
  virtual bool error_is_terminal() = 0;
  // The whole of a file of names by its host path, or standard input for
  // "-"; an outcome and the host's error when it cannot be read.
  virtual Outcome read_list(std::string_view path, std::string& bytes, HostError& error) = 0;
};

}  // namespace morvalin
