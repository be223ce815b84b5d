#pragma once

// The files of one conversion of a batch on a POSIX host: the host's files
// (host_files.h) with the conversion's drives and the batch's listings of
// their folders, each failed call's host error kept.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/conversion_files.h"
#include "platform/posix/folder_index.h"
#include "platform/posix/host_files.h"
#include "platform/posix/host_paths.h"

namespace morvalin::posix {

class HostConversionFiles final : public ConversionFiles {
 public:
  // Drive C stands for `input`, D for `output` when there is one.
  HostConversionFiles(FolderIndex& index, DriveRoot input, std::optional<DriveRoot> output)
      : files_(index, std::move(input), std::move(output)) {}

  bool honours_access_rights() override { return files_.honours_access_rights(); }
  char current_drive() override { return files_.current_drive(); }
  Outcome current_directory(char drive, std::string& directory) override;
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override;
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  Outcome truncate(Handle handle) override;
  Outcome close(Handle handle) override;
  Outcome is_character_device(Handle handle, bool& device) override;
  Outcome set_raw_mode(Handle handle) override;
  Outcome open_keyboard(Handle& handle) override;
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override;

  HostError last_host_error() override;
  // Removes the files the conversion's exclusive creates made.
  Outcome remove_created() override;

 private:
  // A call of the host's files, whose host error is kept when it fails; a
  // std::bad_alloc from its work is insufficient_memory, with no host error.
  template <typename Call>
  Outcome kept(Call&& call);

  HostFiles files_;
  int last_error_ = 0;
};

}  // namespace morvalin::posix
