#pragma once

// The platform of a POSIX host (Linux): one object that hands out the
// process (host_process.h), the files (host_files.h) and the console
// (host_console.h) of a run.

#include "platform/host.h"
#include "platform/posix/host_console.h"
#include "platform/posix/host_files.h"
#include "platform/posix/host_process.h"

namespace morvalin::posix {

class HostPlatform final : public Host {
 public:
  // Sets the process up for the run (see host_process.h); argv[0] is the
  // program's name.
  HostPlatform(int argc, const char* const* argv) : process_(argc, argv, files_, console_) {}

  HostProcess& process() override { return process_; }
  HostFiles& files() override { return files_; }
  HostConsole& console() override { return console_; }

 private:
  HostFiles files_;
  HostConsole console_;
  // Last, so that it goes first: its end restores what the others changed.
  HostProcess process_;
};

}  // namespace morvalin::posix
