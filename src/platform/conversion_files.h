#pragma once

// The files of one conversion of a batch: drive C is the folder of the
// input, its current directory that folder itself, so that "C:\NAME" names
// the entry NAME there; drive D, when there is one, is the folder that takes
// the output. Each folder is looked up from the batch's one listing of it,
// kept up to date with the creates and removals of every conversion of the
// batch, so that no lookup asks the host for the spellings of a name one by
// one. Everything else is as the host's files of a single run.
//
// One object serves one conversion on one thread.

#include "platform/file_services.h"
#include "platform/host_error.h"

namespace morvalin {

class ConversionFiles : public FileServices {
 public:
  // The host's error of the last call that failed, number 0 when none has.
  // A name that no entry of its folder has is the host's own error for a
  // missing entry, whether or not the host was asked.
  virtual HostError last_host_error() = 0;
  // Removes each file this object created, only while its name still leads
  // to the file created (the same device and inode, or volume and file
  // index); nothing else is removed. Call it once every handle is closed.
  virtual Outcome remove_created() = 0;
};

}  // namespace morvalin
