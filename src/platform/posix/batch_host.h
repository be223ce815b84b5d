#pragma once

// The host of a batch on a POSIX host: one object that hands out the
// batch's process (batch_process.h), folders (batch_folders.h) and streams
// (batch_streams.h).

#include "platform/batch_host.h"
#include "platform/posix/batch_folders.h"
#include "platform/posix/batch_process.h"
#include "platform/posix/batch_streams.h"

namespace morvalin::posix {

class HostBatch final : public BatchHost {
 public:
  // Readies the process for the batch (see batch_process.h); argv[0] is
  // the program's name.
  HostBatch(int argc, const char* const* argv) : process_(argc, argv) {}

  HostBatchProcess& process() override { return process_; }
  BatchFolders& folders() override { return folders_; }
  HostBatchStreams& streams() override { return streams_; }

 private:
  // First, so that the standard streams are open before anything else is.
  HostBatchProcess process_;
  BatchFolders folders_;
  HostBatchStreams streams_;
};

}  // namespace morvalin::posix
