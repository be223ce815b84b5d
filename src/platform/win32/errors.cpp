/*
 * Translates a Windows error code in two independent ways: into one line of text for people and
 * into an outcome for the program. The text is tried in US English, then in the default language,
 * and ends as a bare number if neither gives anything. The outcome comes from a single switch, in
 * which the step that failed decides the codes with more than one meaning.
 */
#include "platform/win32/errors.h"

#include <string>

#include "platform/win32/code_page.h"

namespace morvalin::win32 {

namespace {

// The system's message for a code in one language; empty when it has none.
std::wstring message_of(DWORD error, DWORD language) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER Windows reserves the text itself and stores its address through the cast
  // pointer, so the block must be copied and then released with LocalFree. IGNORE_INSERTS leaves
  // placeholders such as %1 as they stand, since no arguments are passed for them.
  const DWORD size =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, error, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (text == nullptr) {
    return {};
  }
  std::wstring message(text, size);
  LocalFree(text);
  return message;
}

}  // namespace

HostError host_error_of(DWORD error) {
  if (error == ERROR_SUCCESS) {
    return {};
  }
  std::wstring message = message_of(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (message.empty()) {
    message = message_of(error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
  }
  // One line: the message's own line end, and its full stop, left out.
  const std::size_t end = message.find_last_not_of(L" \r\n");
  // A message of nothing but blanks and line ends is cut to nothing here, and so takes the
  // numbered form below. "Access is denied. \r\n" first loses its last three characters, which
  // brings the full stop to the end for the next test.
  message.resize(end == std::wstring::npos ? 0 : end + 1);
  if (!message.empty() && message.back() == L'.') {
    message.pop_back();
  }
  std::string text = pc_from_wide(message);
  if (text.empty()) {
    text = "error " + std::to_string(error);
  }
  return HostError{static_cast<int>(error), std::move(text)};
}

Outcome outcome_of(DWORD error, Step step) {
  // Both ways of creating count here; only create_new makes an existing file a result of its own.
  const bool creating = step == Step::create || step == Step::create_new;
  switch (error) {
    case ERROR_SUCCESS:
      return Outcome::ok;
    case ERROR_FILE_NOT_FOUND:
      return Outcome::file_not_found;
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
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      // The same code means no room for a new entry when a file is being made, and no room for
      // data when one is being written.
      return creating ? Outcome::directory_full : Outcome::disk_full;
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
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_BAD_LENGTH:
    case ERROR_IO_DEVICE:
    // The codes listed above share this result with every code not named in the switch, so a new
    // Windows code needs a case only when it should give something else.
    default:
      return Outcome::general_failure;
  }
}

}  // namespace morvalin::win32
