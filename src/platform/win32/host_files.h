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
//
// The same files serve one conversion of a batch, with drives C and D
// standing for the folders of the conversion (host_paths.h), each with the
// folder itself as its current directory. Every failure keeps the Windows
// error code it came from, and every file a create made is remembered by
// what it is, so that it can be removed again while its name still leads to
// it.

#include <windows.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/conversion_files.h"
#include "platform/win32/errors.h"
#include "platform/win32/host_paths.h"

namespace morvalin::win32 {

class HostFiles final : public ConversionFiles {
 public:
  // The system's drives and their current directories.
  HostFiles() = default;
  // Drives C and D of a conversion: the folders named, and no other drive.
  explicit HostFiles(DriveFolders folders);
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

  HostError last_host_error() override;
  // Closes the spare handle first. A file whose name cannot be opened (gone,
  // or something else there) is left; the outcome is that of the first
  // removal that failed.
  Outcome remove_created() override;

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

  // A file a create made, by its Windows name and what it is.
  struct Made {
    std::wstring name;
    BY_HANDLE_FILE_INFORMATION file{};
  };

  [[nodiscard]] std::optional<std::wstring> name_of(std::string_view path) const;
  // The outcome of a failed host call, its error code kept.
  Outcome host_failure(Step step) { return host_failure(GetLastError(), step); }
  Outcome host_failure(DWORD error, Step step);
  // An outcome of the program's own checks, no error code kept.
  Outcome own_failure(Outcome outcome);

  Handle add(HANDLE handle);
  [[nodiscard]] HANDLE find(Handle handle) const;
  // Takes a handle out of the table, its console mode restored.
  HANDLE remove(Handle handle);
  // Closes the spare handle held for an opening for writing, if there is one.
  void close_spare();

  std::vector<Open> open_;               // by handle number less first_handle
  std::map<Handle, Created> created_;    // the created files still open, by handle
  Handle spare_ = -1;                    // the spare handle a create's close held, or -1
  std::mutex modes_;                     // held while a saved console mode changes
  std::optional<DriveFolders> folders_;  // none: the system's drives
  std::vector<Made> made_;               // every file a create made
  DWORD last_error_ = ERROR_SUCCESS;     // of the last host call that failed
};

}  // namespace morvalin::win32
