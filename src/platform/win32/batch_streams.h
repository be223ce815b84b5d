#pragma once

// The streams of a batch on a Windows host: standard output and standard
// error written whole, one write at a time for both, to a console as the
// program's own console output is written (text in the PC character set),
// to anything else as the bytes themselves; and the lists of names, read
// whole from a file or from standard input. A host error is the Windows
// error code and the system's message for it (errors.h).

#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>

#include "platform/batch_streams.h"

namespace morvalin::win32 {

class HostBatchStreams final : public BatchStreams {
 public:
  bool write_out(std::string_view bytes) override;
  bool write_error(std::string_view bytes) override;
  // Standard error is a console.
  bool error_is_terminal() override;
  Outcome read_list(std::string_view path, std::string& bytes, HostError& error) override;

 private:
  bool write(DWORD which, std::string_view bytes);

  std::mutex writing_;  // held by every write, to either stream
};

}  // namespace morvalin::win32
