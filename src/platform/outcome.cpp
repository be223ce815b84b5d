/*
 * Turns an Outcome into fixed English text through a single switch that keeps no state; each
 * result is a string literal, so it stays valid for the whole run and callers must not free it.
 */
#include "platform/outcome.h"

namespace morvalin {

const char* outcome_name(Outcome outcome) {
  // With no default case, a compiler that checks enum switches can point out an enumerator added
  // without a name here.
  switch (outcome) {
    case Outcome::ok:
      return "ok";
    case Outcome::file_not_found:
      return "file not found";
    case Outcome::path_not_found:
      return "path not found";
    case Outcome::access_denied:
      return "access denied";
    case Outcome::sharing_violation:
      return "sharing violation";
    case Outcome::lock_violation:
      return "lock violation";
    case Outcome::too_many_open_files:
      return "too many open files";
    case Outcome::directory_full:
      return "directory full";
    case Outcome::file_exists:
      return "file exists";
    case Outcome::invalid_drive:
      return "invalid drive";
    case Outcome::insufficient_memory:
      return "insufficient memory";
    case Outcome::disk_full:
      return "disk full";
    // The one name spelled with a hyphen, where the others put spaces for the enumerator's
    // underscores.
    case Outcome::write_protected:
      return "write-protected";
    case Outcome::unknown_unit:
      return "unknown unit";
    case Outcome::drive_not_ready:
      return "drive not ready";
    case Outcome::unknown_media:
      return "unknown media";
    case Outcome::write_fault:
      return "write fault";
    case Outcome::out_of_paper:
      return "out of paper";
    case Outcome::device_not_ready:
      return "device not ready";
    case Outcome::general_failure:
      return "general failure";
  }
  // Reached only by a value that matches no enumerator, such as a cast from 200, so the result is
  // never null.
  return "unknown outcome";
}

}  // namespace morvalin
