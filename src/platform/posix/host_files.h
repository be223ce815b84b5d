#pragma once

// The files of a POSIX host: DOS paths resolved on the host's file system
// (host_paths.h), each folder listed at most once in the run, host file
// descriptors as handles, host errors as DOS
// outcomes (host_errors.h). A terminal opened as a file and switched to raw
// transfer gets its settings back when it is closed, and at the end of the
// run at the latest.
//
// A file the run creates is written through the descriptor of its create:
// the close of that handle holds the descriptor open, and the opening for
// writing of the same path that follows takes it up again, without asking
// the file system (so neither the file's mode nor whatever has taken its
// name since stands in the way). The close of that handle then checks that
// the name still leads to that very file, which still has a link.
//
// An exclusive create (CreateMode::new_only) looks the name up right before
// the create: another spelling there makes it file_exists, and a name not
// there is created as given. Right after it, where that costs few asks, the
// folder is looked at again: another spelling made in between makes it
// file_exists as well, the new empty file left as it is.
//
// The files of one conversion of a batch (conversion_files.h) are served
// the same way, with the drives and the names of host_paths.h's conversion,
// and remember the files their exclusive creates made, so that they can be
// removed again when the conversion fails.

#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_services.h"
#include "platform/posix/host_paths.h"

namespace morvalin::posix {

class HostFiles final : public FileServices {
 public:
  // The files of the program's own run: drive C the host's root.
  HostFiles() = default;
  // The files of one conversion of a batch: drive C the input's folder, D
  // the output's when there is one, whose names are looked up in the
  // batch's `index`. A terminal switched to raw transfer gets its settings
  // back when it is closed, or when the object goes: the batch meets the
  // ending signals itself.
  HostFiles(FolderIndex& index, DriveRoot input, std::optional<DriveRoot> output);
  // Gives every terminal switched to raw transfer its old settings back,
  // and closes a spare descriptor held for an opening for writing.
  ~HostFiles() override;

  // Every open may ask for an access right.
  bool honours_access_rights() override { return true; }
  // Drive C stands for the host's root directory, the only drive, or for
  // the folder of a conversion's input.
  char current_drive() override { return 'C'; }
  // A drive that stands for a conversion's folder is at its root: "".
  Outcome current_directory(char drive, std::string& directory) override;
  // An opening for writing of the path whose create's handle was closed last
  // reuses that create's descriptor. Any other open, create or close
  // closes the spare descriptor for good first.
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override;
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  Outcome truncate(Handle handle) override;
  // The close of a created file's handle holds its descriptor for the
  // opening for writing that follows. The close of the handle that opening
  // took up is access_denied when the file's name no longer leads to that
  // file, or it has no link left; whatever has the name is not touched.
  Outcome close(Handle handle) override;
  Outcome is_character_device(Handle handle, bool& device) override;
  Outcome set_raw_mode(Handle handle) override;
  // The controlling terminal; unknown_unit when the process has none.
  Outcome open_keyboard(Handle& handle) override;
  // The host offers no serial port: unknown_unit.
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override;

  // Gives every terminal switched to raw transfer its old settings back.
  void restore_terminals();

  // Removes each file the exclusive creates of a conversion made, only
  // while its name still leads to it (the same device and inode); nothing
  // else is removed.
  Outcome remove_made();

 private:
  // A regular file the run created: the DOS path it was created by, and
  // whether its descriptor has been reused by an opening for writing.
  struct CreatedFile {
    std::string path;
    bool reused = false;
  };

  // A file an exclusive create of a conversion made: its host path, and the
  // file as the create's descriptor saw it.
  struct MadeFile {
    HostPath target;
    dev_t device = 0;
    ino_t inode = 0;
  };

  // Removes the file `target` names while it is the one on that device
  // with that inode.
  Outcome remove_if_same(const HostPath& target, dev_t device, ino_t inode);
  // Remembers a file a conversion's exclusive create made on the handle;
  // insufficient_memory, the file removed and the handle closed, when there
  // is no memory for it.
  Outcome remember_made(const HostPath& target, const struct stat& info, Handle handle);
  // Closes the spare descriptor held for an opening for writing, if there is one.
  void close_spare();
  // Whether the DOS path still leads to the file open on the handle, and
  // the file still has a link.
  bool still_named(std::string_view path, Handle handle);

  // The run's DOS paths on the host.
  PathResolver paths_;
  // The settings of the terminals switched to raw transfer, by handle.
  std::map<Handle, termios> terminals_;
  // The files created by the run whose descriptors are open, by handle.
  std::map<Handle, CreatedFile> created_;
  // The spare descriptor a create's close held open, or -1.
  Handle spare_ = -1;
  // Whether the object serves a conversion of a batch.
  bool conversion_ = false;
  // The files a conversion's exclusive creates made.
  std::vector<MadeFile> made_;
};

}  // namespace morvalin::posix
