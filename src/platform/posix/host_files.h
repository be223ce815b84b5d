#pragma once

// The files of a POSIX host: DOS paths resolved on the host's file system
// (host_paths.h), host file descriptors as handles, host errors as DOS
// outcomes (host_errors.h). A terminal opened as a file and switched to raw
// transfer gets its settings back when it is closed, and at the end of the
// run at the latest.

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <string_view>

#include "platform/file_services.h"

namespace morvalin::posix {

class HostFiles final : public FileServices {
 public:
  // Gives every terminal switched to raw transfer its old settings back.
  ~HostFiles() override { restore_terminals(); }

  // Every open may ask for an access right.
  bool honours_access_rights() override { return true; }
  // Drive C stands for the host's root directory; it is the only drive.
  char current_drive() override { return 'C'; }
  Outcome current_directory(char drive, std::string& directory) override;
  // A file this platform created is opened for writing only when the name
  // still leads to that very file; anything that has taken its name since is
  // refused with access_denied and left untouched.
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override;
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  Outcome truncate(Handle handle) override;
  Outcome close(Handle handle) override;
  Outcome is_character_device(Handle handle, bool& device) override;
  Outcome set_raw_mode(Handle handle) override;
  // The controlling terminal; unknown_unit when the process has none.
  Outcome open_keyboard(Handle& handle) override;
  // The host offers no serial port: unknown_unit.
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override;

  // Gives every terminal switched to raw transfer its old settings back.
  void restore_terminals();

 private:
  // A file the run created: where it was made, and which file it was.
  struct CreatedFile {
    std::string host_path;
    dev_t device = 0;
    ino_t inode = 0;
  };

  Outcome reopen_created(const CreatedFile& created, const std::string& host_path, Handle& handle);

  // The settings of the terminals switched to raw transfer, by handle.
  std::map<Handle, termios> terminals_;
  // The files created by the run, by their DOS paths.
  std::map<std::string, CreatedFile> created_;
};

}  // namespace morvalin::posix
