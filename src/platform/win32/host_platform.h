#pragma once

// The platform of a Windows host: one object that hands out the process
// (host_process.h), the files (host_files.h) and the console
// (host_console.h) of a run. Drives, their current directories and the
// matching of names (without regard to case) are the system's own; names are
// bytes of the PC character set, turned into Windows names through code page
// 437.

#include "platform/host.h"
#include "platform/win32/host_console.h"
#include "platform/win32/host_files.h"
#include "platform/win32/host_process.h"

namespace morvalin::win32 {

class HostPlatform final : public Host {
 public:
  HostPlatform() : process_(files_, console_) {}

  HostProcess& process() override { return process_; }
  HostFiles& files() override { return files_; }
  HostConsole& console() override { return console_; }

 private:
  // First, so that the others see every standard handle open.
  struct StandardHandles {
    StandardHandles() { open_missing_standard_handles(); }
  } standard_handles_;
  HostFiles files_;
  HostConsole console_;
  // Last, so that it goes first: its end restores what the others changed.
  HostProcess process_;
};

}  // namespace morvalin::win32
