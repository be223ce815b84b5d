#include "platform/posix/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/posix/host_errors.h"

namespace morvalin::posix {

namespace {

// The block one getdents64 call fills. Chosen by timing the listing of a
// folder of 100,000 entries (medians of 15): on ext4 37 ms with the C
// library's 32 KiB block and 26 ms with 256 KiB, on tmpfs 24 and 21 ms;
// 512 KiB and 1 MiB gained nothing more. A small folder touches only the
// first page of the block.
constexpr std::size_t block_size = std::size_t{256} * 1024;

// The longest name in a host folder: its length fits the one byte before it.
constexpr std::size_t max_name_size = 255;

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(const char* a, std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) {
      return false;
    }
  }
  return true;
}

// Closes the folder's descriptor however the listing ends.
struct FolderDescriptor {
  explicit FolderDescriptor(int descriptor) : fd(descriptor) {}
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  FolderDescriptor(FolderDescriptor&&) = delete;
  FolderDescriptor& operator=(FolderDescriptor&&) = delete;
  ~FolderDescriptor() { ::close(fd); }
  int fd;
};

}  // namespace

Outcome FolderListing::read(const std::string& path) {
  names_.clear();
  unlisted_ = false;
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES) {
      // The folder may be passed through but not listed: only the name as
      // given can be reached, and the host decides whether it exists.
      unlisted_ = true;
      return Outcome::ok;
    }
    return outcome_of(errno, Step::lookup);
  }
  const FolderDescriptor folder(fd);
  const std::unique_ptr<char[]> block(new char[block_size]);
  for (;;) {
    const ssize_t got = getdents64(folder.fd, block.get(), block_size);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return outcome_of(errno, Step::lookup);
    }
    if (got == 0) {
      return Outcome::ok;
    }
    // Records of the host's own layout (struct dirent64), read field by
    // field so that nothing depends on the block's alignment.
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, block.get() + at + offsetof(dirent64, d_reclen), sizeof length);
      const char* name = block.get() + at + offsetof(dirent64, d_name);
      const std::size_t name_size = std::strlen(name);
      names_.push_back(static_cast<char>(name_size));
      names_.append(name, name_size);
      at += length;
    }
  }
}

bool FolderListing::has(std::string_view name) const {
  const char* at = names_.data();
  const char* const end = at + names_.size();
  while (at < end) {
    const auto size = static_cast<unsigned char>(*at++);
    if (size == name.size() && std::memcmp(at, name.data(), size) == 0) {
      return true;
    }
    at += size;
  }
  return false;
}

std::string_view FolderListing::first_other_case(std::string_view name) const {
  std::string_view first;
  const char* at = names_.data();
  const char* const end = at + names_.size();
  while (at < end) {
    const auto size = static_cast<unsigned char>(*at++);
    if (size == name.size() && same_ignoring_case(at, name)) {
      const std::string_view entry(at, size);
      if (entry != name && (first.empty() || entry < first)) {
        first = entry;
      }
    }
    at += size;
  }
  return first;
}

void FolderListing::add(std::string_view name) {
  if (name.size() > max_name_size) {
    return;  // no host folder holds such a name
  }
  names_.reserve(names_.size() + 1 + name.size());  // all or nothing
  names_.push_back(static_cast<char>(name.size()));
  names_.append(name);
}

}  // namespace morvalin::posix
