#pragma once

// The files: drives and directories, opening and creating, reading and
// writing, cutting and closing, and the devices that open as files.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/outcome.h"

namespace morvalin {

class FileServices {
 public:
  FileServices() = default;
  FileServices(const FileServices&) = delete;
  FileServices& operator=(const FileServices&) = delete;
  FileServices(FileServices&&) = delete;
  FileServices& operator=(FileServices&&) = delete;
  virtual ~FileServices() = default;

  // Paths are full DOS paths: drive letter, colon, backslash, components
  // separated by backslashes or slashes.

  // False when an open cannot ask for an access right (DOS before 3.0).
  virtual bool honours_access_rights() = 0;
  virtual char current_drive() = 0;
  // The current directory of a drive, without drive and leading backslash;
  // invalid_drive when the drive has none.
  virtual Outcome current_directory(char drive, std::string& directory) = 0;
  // Opens an existing file, never creating one, with no sharing restriction.
  // Opened for writing right after the close of its create's handle, a file
  // the run created is reached as it was made: the opening is not refused by
  // the file's mode, and whatever has taken its name since is not opened.
  virtual Outcome open(std::string_view path, OpenAccess access, Handle& handle) = 0;
  // Creates an ordinary file with no attributes, open for writing, with the
  // permissions the host gives new files.
  virtual Outcome create(std::string_view path, CreateMode mode, Handle& handle) = 0;
  // Reads up to size bytes; count is how many came (0 at the end).
  virtual Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) = 0;
  // Writes size bytes; count is how many were written (fewer on a full disk).
  virtual Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) = 0;
  // Cuts the file to length 0 and puts its position at the start.
  virtual Outcome truncate(Handle handle) = 0;
  // The close of a handle that writes a file the run created reports
  // access_denied when, its last byte written, the file's name no longer
  // leads to that file (another file has taken the name, or it has none);
  // whatever has the name is left as it is.
  virtual Outcome close(Handle handle) = 0;
  virtual Outcome is_character_device(Handle handle, bool& device) = 0;
  // Switches a character device to raw transfer (no translation of bytes).
  virtual Outcome set_raw_mode(Handle handle) = 0;
  // The keyboard as a character device open for reading.
  virtual Outcome open_keyboard(Handle& handle) = 0;
  // A serial port (1 or 2), set up from the text after the device word's colon.
  virtual Outcome open_serial(int port, std::string_view settings, Handle& handle) = 0;
};

}  // namespace morvalin
