/*
 * Writes a batch's messages to the standard streams and reads its lists of names whole into
 * memory. Both public writes pass through one private write, whose mutex keeps the output of
 * several threads from mixing. A list comes from standard input or a file, and either way read_all
 * returns one Windows code, from which both the host error and the outcome are made. Reading takes
 * no lock.
 */
#include "platform/win32/batch_streams.h"

#include <windows.h>

#include <new>
#include <optional>

#include "platform/win32/errors.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/host_console.h"
#include "platform/win32/host_paths.h"

namespace morvalin::win32 {

namespace {

// The bytes asked for by each read of a list.
constexpr DWORD read_size = 64 * 1024;

// GetConsoleMode fails on a file or a pipe, so a redirected stream gives false.
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Reads a handle to its end into `bytes`; the Windows error code of a read
// that failed, or ERROR_SUCCESS.
DWORD read_all(HANDLE from, std::string& bytes) {
  bytes.clear();
  try {
    for (;;) {
      const std::size_t held = bytes.size();
      // Makes room for a full read, then trims to what came: 65536 bytes held and 100 read go to
      // 131072, then to 65636.
      bytes.resize(held + read_size);
      DWORD got = 0;
      const BOOL read = ReadFile(from, bytes.data() + held, read_size, &got, nullptr);
      bytes.resize(held + got);
      if (read == 0) {
        const DWORD code = GetLastError();
        // The other end of a pipe has gone: the end of the list.
        return code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF ? ERROR_SUCCESS : code;
      }
      // Only an empty read ends the list; a short one, common with pipes, goes round again.
      if (got == 0) {
        return ERROR_SUCCESS;
      }
    }
  } catch (const std::bad_alloc&) {
    // Returned as a code, not thrown, so that read_list still reaches its CloseHandle.
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

bool HostBatchStreams::write(DWORD which, std::string_view bytes) {
  const std::lock_guard lock(writing_);
  HANDLE stream = GetStdHandle(which);
  return write_stream(stream, is_console(stream), bytes);
}

bool HostBatchStreams::write_out(std::string_view bytes) {
  return write(STD_OUTPUT_HANDLE, bytes);
}

bool HostBatchStreams::write_error(std::string_view bytes) {
  return write(STD_ERROR_HANDLE, bytes);
}

bool HostBatchStreams::error_is_terminal() {
  return is_console(GetStdHandle(STD_ERROR_HANDLE));
}

// When the file cannot be opened, `bytes` keeps its old content; when a read fails, it holds what
// came before the failure.
Outcome HostBatchStreams::read_list(std::string_view path, std::string& bytes, HostError& error) {
  error = {};
  if (path == "-") {
    // The standard input handle belongs to the process and is not closed here.
    const DWORD code = read_all(GetStdHandle(STD_INPUT_HANDLE), bytes);
    error = host_error_of(code);
    return outcome_of(code, Step::transfer);
  }
  const std::optional<std::wstring> name = host_name(path);
  if (!name) {
    error = host_error_of(ERROR_INVALID_NAME);
    return outcome_of(ERROR_INVALID_NAME, Step::open);
  }
  HANDLE list = CreateFileW(name->c_str(), GENERIC_READ, no_sharing_restriction, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (list == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = host_error_of(code);
    return outcome_of(code, Step::open);
  }
  const DWORD code = read_all(list, bytes);
  CloseHandle(list);
  error = host_error_of(code);
  return outcome_of(code, Step::transfer);
}

}  // namespace morvalin::win32
