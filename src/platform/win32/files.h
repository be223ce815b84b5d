#pragma once

// Files and devices reached through Windows handles, named by full DOS paths
// in the PC character set (turned into Windows names through code page 437).
// The platform's small handle numbers stand for Windows handles in a table.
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

#include "platform/platform.h"

namespace morvalin::win32 {

class Files {
 public:
  Files() = default;
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;
  Files(Files&&) = delete;
  Files& operator=(Files&&) = delete;
  ~Files();

  Outcome open(std::string_view path, OpenAccess access, Handle& handle);
  Outcome create(std::string_view path, CreateMode mode, Handle& handle);
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count);
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count);
  Outcome truncate(Handle handle);
  Outcome close(Handle handle);
  Outcome is_character_device(Handle handle, bool& device);
  // The console's input without line input and echo; other devices pass
  // their bytes unchanged already.
  Outcome set_raw_mode(Handle handle);
  // The console's input, CONIN$.
  Outcome open_keyboard(Handle& handle);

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
