#pragma once

// One file of a batch converted as the program converts it when run in the
// file's folder with the file's own name: the same phases, names, guard,
// pass and host calls, through a console that shows nothing. A file that is
// not converted leaves nothing: the output its conversion created is
// removed, while it is still that file.

#include <string>
#include <string_view>

#include "batch/file_result.h"
#include "platform/batch_process.h"
#include "platform/folder_services.h"

namespace morvalin::batch {

struct FileJob {
  std::string_view folder;  // the input's folder as given ("" the working folder)
  std::string_view name;    // the input's own name
  std::string_view into;    // the folder that takes the output, or "" for BASE.NEW beside it
};

// The DOS name of the output as the program makes it from the file's own
// name: BASE.NEW, or with an output folder the input's name; in capitals.
// Empty when the name gives no command tail.
std::string output_name_of(std::string_view name, bool into);

// Converts the file; an ending signal makes the conversion stop at its next
// host call and end as stopped.
FileResult convert_file(FolderServices& folders, BatchProcess& process, const FileJob& job);

// A folder as given with a name after it: a separator put between the two
// where the folder does not end in one.
std::string in_folder(std::string_view folder, std::string_view name);

}  // namespace morvalin::batch
