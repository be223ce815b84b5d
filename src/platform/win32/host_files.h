#pragma once

// The files on a Windows host: drives and their current directories as
// Windows keeps them (drives.h), and files and devices reached through
// Windows handles, named by full DOS paths in the PC character set (turned
// into Windows names through code page 437). The platform's small handle
// numbers stand for Windows handles in a table.
//
// A file created here is opened for writing again only when its name still
// leads to that very file (the same volume serial number and file index,
// reached without following a reparse point); anything that has taken its
// name since is refused with access_denied and left untouched.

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
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override;
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  Outcome truncate(Handle handle) override;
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
  // Which file a create made: its Windows name, and its identity.
  struct Created {
    std::wstring path;
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
  };

  Handle add(HANDLE handle);
  [[nodiscard]] HANDLE find(Handle handle) const;
  Outcome reopen_created(const Created& created, const std::wstring& path, Handle& handle);

  std::vector<Open> open_;                  // by handle number less first_handle
  std::map<std::string, Created> created_;  // by DOS path
  std::mutex modes_;                        // held while a saved console mode changes
};

}  // namespace morvalin::win32
