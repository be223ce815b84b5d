/*
 * Turns a Windows error code into an Outcome with a single switch that keeps no state. The step
 * changes the answer only for the codes that report a full disk or an existing file; the others
 * map the same way wherever they arose. A code without a case of its own becomes general_failure.
 */
#include "platform/win32/errors.h"

namespace morvalin::win32 {

Outcome outcome_of(DWORD error, Step step) {
  // True for both creating steps, whether or not an existing file may be replaced.
  const bool creating = step == Step::create || step == Step::create_new;
  switch (error) {
    case ERROR_SUCCESS:
      return Outcome::ok;
    case ERROR_FILE_NOT_FOUND:
      return Outcome::file_not_found;
    // A malformed name, a missing drive and an unreachable network share all count as a path that
    // was not found.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return Outcome::path_not_found;
    case ERROR_ACCESS_DENIED:
      return Outcome::access_denied;
    case ERROR_SHARING_VIOLATION:
      return Outcome::sharing_violation;
    case ERROR_LOCK_VIOLATION:
      return Outcome::lock_violation;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Outcome::too_many_open_files;
    case ERROR_CANNOT_MAKE:
      // The directory has no room for another entry.
      return Outcome::directory_full;
    // While creating, lack of space is reported as a full directory; the same code from a transfer
    // gives disk_full.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return creating ? Outcome::directory_full : Outcome::disk_full;
    // Only create_new demands that the name be free, so at another step an existing file is a
    // general failure.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return step == Step::create_new ? Outcome::file_exists : Outcome::general_failure;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Outcome::insufficient_memory;
    case ERROR_WRITE_PROTECT:
      return Outcome::write_protected;
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return Outcome::unknown_unit;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return Outcome::drive_not_ready;
    case ERROR_NOT_DOS_DISK:
    case ERROR_WRONG_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
      return Outcome::unknown_media;
    case ERROR_OUT_OF_PAPER:
      return Outcome::out_of_paper;
    case ERROR_WRITE_FAULT:
      return Outcome::write_fault;
    case ERROR_SEM_TIMEOUT:
      // A character device that did not answer in time.
      return Outcome::device_not_ready;
    // These labels share the default's result. Giving one its own outcome means moving its label
    // out of this group, since a repeated case does not compile.
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_BAD_LENGTH:
    case ERROR_IO_DEVICE:
    default:
      return Outcome::general_failure;
  }
}

}  // namespace morvalin::win32
