#pragma once

// The host of a batch (the morvalin-batch program): its process, its folders
// and its streams. Each host folder defines open_batch_host beside
// open_host; nothing above the seam knows which host it is.

#include "platform/batch_process.h"
#include "platform/batch_streams.h"
#include "platform/folder_services.h"

namespace morvalin {

class BatchHost {
 public:
  BatchHost() = default;
  BatchHost(const BatchHost&) = delete;
  BatchHost& operator=(const BatchHost&) = delete;
  BatchHost(BatchHost&&) = delete;
  BatchHost& operator=(BatchHost&&) = delete;
  virtual ~BatchHost() = default;

  virtual BatchProcess& process() = 0;
  virtual FolderServices& folders() = 0;
  virtual BatchStreams& streams() = 0;
};

// The one batch host of the process, set up at the first call; argv[0] is
// the program's name. The ending signals are caught from then on.
BatchHost& open_batch_host(int argc, const char* const* argv);

}  // namespace morvalin
