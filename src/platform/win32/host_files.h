#pragma once

// The files on a Windows host: drives and their current directories as
// Windows keeps them (drives.h), and files and devices reached through
// Windows handles, named by full DOS paths in the PC character set (turned
// into Windows names through code page 437). The platform's small handle
// numbers stand for Windows handles in a table.
//
// A file created here is written through the handle of its create: the
// close of that handle holds it open, and the opening for writing of the
// same path that follows takes it up again, without asking the file system
// (so neither the file's attributes nor whatever has taken its name since
// stand in the way). The close of that handle then checks that the name
// still leads to that very file (the same volume serial number and file
// index, reached without following a reparse point), which still has a link
// and is not to be deleted; otherwise it reports access_denied, and
// whatever has the name is left untouched.

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_services.h"

namespace morvalin::win32 {

class HostFiles final : public FileServices {
 public:
  HostFiles() = default;
  // Closes what is still open; a console input switched to raw transfer gets
  // its mode back.
  ~HostFiles() override;

  bool honours_access_rights() override { return true; }
  char current_drive() override;
  Outcome current_directory(char drive, std::string& directory) override;
  // An opening for writing of the path whose create's handle was closed last
  // reuses that handle. Any other open, create or close closes the spare
  // handle for good first.
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override;
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  Outcome truncate(Handle handle) override;
  // The close of a created file's handle holds it for the opening for writing
  // that follows; the close of the handle that opening reused checks the
  // file's name (see above).
  Outcome close(Handle handle) override;
  Outcome is_character_device(Handle handle, bool& device) override;
  // The console's input without line input and echo; other devices pass
  // their bytes unchanged already.
  Outcome set_raw_mode(Handle handle) override;
  // The console's input, CONIN$.
  Outcome open_keyboard(Handle& handle) override;
  // The serial ports are not available on this host.
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override;

  // Gives every console input switched to raw transfer its old mode back.
  // Safe to call from the thread of a console control event.
  void restore_console_modes();

 private:
  struct Open {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool mode_saved = false;  // a console input whose mode raw transfer changed
    DWORD saved_mode = 0;
  };
  // A disk file a create made: the DOS path and the Windows name it was
  // created by, and whether an opening for writing has reused its handle.
  struct Created {
    std::string path;
    std::wstring name;
    bool reused = false;
  };

  Handle add(HANDLE handle);
  [[nodiscard]] HANDLE find(Handle handle) const;
  // Takes a handle out of the table, its console mode restored.
  HANDLE remove(Handle handle);
  // Closes the spare handle held for an opening for writing, if there is one.
  void close_spare();

  std::vector<Open> open_;             // by handle number less first_handle
  std::map<Handle, Created> created_;  // the created files still open, by handle
  Handle spare_ = -1;                  // the spare handle a create's close held, or -1
  std::mutex modes_;                   // held while a saved console mode changes
};

}  // namespace morvalin::win32
