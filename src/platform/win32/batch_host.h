#pragma once

// The host of a batch on Windows: one object that hands out the process
// (batch_process.h), the folders (batch_folders.h) and the streams
// (batch_streams.h) of a batch.

#include "platform/batch_host.h"
#include "platform/win32/batch_folders.h"
#include "platform/win32/batch_process.h"
#include "platform/win32/batch_streams.h"

namespace morvalin::win32 {

class HostBatch final : public BatchHost {
 public:
  HostBatchProcess& process() override { return process_; }
  HostFolders& folders() override { return folders_; }
  HostBatchStreams& streams() override { return streams_; }

 private:
  HostBatchProcess process_;
  HostFolders folders_;
  HostBatchStreams streams_;
};

}  // namespace morvalin::win32
