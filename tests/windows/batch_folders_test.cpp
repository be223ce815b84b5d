// The folders of a batch on the Windows host (under Wine on Linux): host
// paths cut before their final names, folders told apart by what they are
// whatever spelling names them, entries found in their own spelling, and the
// files of a conversion in its folders.

#include "platform/win32/batch_folders.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "e2e/program.h"
#include "windows/folders.h"

namespace morvalin {
namespace {

namespace fs = std::filesystem;
using windows_tests::WorkingFolder;

// The cut comes after the last backslash or slash, and the separator stays with the folder, so
// folder + name gives the path again. With no separator, a drive such as "C:" is the folder;
// otherwise the folder is empty.
TEST(WindowsBatchFolders, APathIsCutAfterItsLastSeparatorOrItsDrive) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"NAME.PCB", "", "NAME.PCB"},
      {"dir\\NAME.PCB", "dir\\", "NAME.PCB"},
      {"dir/sub/name.pcb", "dir/sub/", "name.pcb"},
      {"dir\\sub/name", "dir\\sub/", "name"},
      {"C:NAME.PCB", "C:", "NAME.PCB"},
      {"c:\\NAME.PCB", "c:\\", "NAME.PCB"},
      {"\\\\server\\share\\x.pcb", "\\\\server\\share\\", "x.pcb"},
      {"dir\\", "dir\\", ""},
      {"", "", ""},
      // Only a letter and a colon make a drive.
      {"1:NAME", "", "1:NAME"},
  };
  win32::HostFolders folders;
  for (const auto& c : cases) {
    const SplitPath split = folders.split(c.path);
    EXPECT_EQ(split.folder, c.folder) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
  }
}

TEST(WindowsBatchFolders, EverySpellingOfAFolderGivesOneKey) {
  e2e::ScratchDir dir;
  dir.make_dir("Data/Inner");
  dir.make_dir("Other");
  // The relative spellings below resolve against this folder, and the last three checks compare it
  // with itself.
  const WorkingFolder working(dir.path());
  win32::HostFolders folders;
  // An EXPECT that fails in here does not stop the test: the key is returned as it stands. A
  // success must leave the error number at 0.
  const auto key_of = [&](const std::string& folder) {
    FolderKey key;
    HostError error;
    EXPECT_EQ(folders.identify(folder, key, error), Outcome::ok) << folder << ": " << error.text;
    EXPECT_EQ(error.number, 0) << folder;
    return key;
  };
  const FolderKey data = key_of(dir.path() + "\\Data");
  // These differ in capitals, separators, a trailing separator, and steps through "." and "..":
  // "other\..\data" leads back to Data.
  for (const std::string& spelling :
       {dir.path() + "\\DATA\\", dir.path() + "/data/", std::string("data"),
        std::string(".\\DaTa\\"), std::string("Data\\Inner\\.."), std::string("other\\..\\data")}) {
    EXPECT_EQ(key_of(spelling), data) << spelling;
  }
  // Without these two, a key that was equal for every folder would pass.
  EXPECT_NE(key_of("Other"), data);
  EXPECT_NE(key_of("Data\\Inner"), data);
  // "" is the working folder, as "." and the current directory of its drive
  // are.
  EXPECT_EQ(key_of(""), key_of("."));
  EXPECT_EQ(key_of(""), key_of(dir.path().substr(0, 2)));
  EXPECT_EQ(key_of(""), key_of(dir.path()));
}

TEST(WindowsBatchFolders, WhatIsNotAFolderIsRefusedWithTheSystemsError) {
  e2e::ScratchDir dir;
  dir.write("FILE.TXT", "x");
  // A file where a folder is wanted and a missing parent are both path_not_found, told apart only
  // by the system's number; a missing last part is file_not_found.
  const struct {
    const char* folder;
    Outcome outcome;
    DWORD error;
  } cases[] = {
      {"FILE.TXT", Outcome::path_not_found, ERROR_DIRECTORY},
      {"NONE", Outcome::file_not_found, ERROR_FILE_NOT_FOUND},
      {"NONE\\SUB", Outcome::path_not_found, ERROR_PATH_NOT_FOUND},
  };
  win32::HostFolders folders;
  for (const auto& c : cases) {
    FolderKey key;
    HostError error;
    // Compared as names so that a mismatch prints readably; the std::string makes it a comparison
    // of text.
    EXPECT_EQ(outcome_name(folders.identify(dir.path() + "\\" + c.folder, key, error)),
              std::string(outcome_name(c.outcome)))
        << c.folder;
    EXPECT_EQ(error.number, static_cast<int>(c.error)) << c.folder;
    EXPECT_FALSE(error.text.empty()) << c.folder;
  }
}

TEST(WindowsBatchFolders, AnEntryIsFoundInItsOwnSpelling) {
  e2e::ScratchDir dir;
  dir.write("ReadMe.New", "x");
  dir.make_dir("SubDir");
  const std::string folder = dir.path() + "\\";
  // No match is a success with an empty name. "README.*" and "READ?E.NEW" would match ReadMe.New
  // as patterns, so their empty results show that wildcards are not expanded here.
  const struct {
    std::string folder;
    const char* name;
    const char* found;
  } cases[] = {
      {folder, "README.NEW", "ReadMe.New"},
      {folder, "readme.new", "ReadMe.New"},
      {folder, "ReadMe.New", "ReadMe.New"},
      {dir.path() + "/", "subdir", "SubDir"},
      {folder, "OTHER.NEW", ""},
      {folder, "README.*", ""},
      {folder, "READ?E.NEW", ""},
  };
  win32::HostFolders folders;
  for (const auto& c : cases) {
    // Starts non-empty so that a miss must clear it.
    std::string found = "left over";
    EXPECT_EQ(folders.find_entry(c.folder, c.name, found), Outcome::ok) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
  std::string found;
  // A missing folder, unlike a missing entry, is a failure.
  EXPECT_EQ(folders.find_entry(folder + "NONE\\", "README.NEW", found), Outcome::path_not_found);
  EXPECT_EQ(found, "");
}

TEST(WindowsBatchFolders, AnEntryIsFoundInAFolderOfAnyLength) {
  e2e::ScratchDir dir;
  const windows_tests::LongFolder folder(dir.path());
  ASSERT_NE(folder.path(), "") << "no folder of that length could be made";
  HANDLE file = CreateFileW((L"\\\\?\\" + fs::path(folder.path()).wstring() + L"\\Far.Pcb").c_str(),
                            GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
  win32::HostFolders folders;
  std::string found;
  EXPECT_EQ(folders.find_entry(folder.path() + "\\", "FAR.PCB", found), Outcome::ok);
  EXPECT_EQ(found, "Far.Pcb");
  FolderKey key;
  HostError error;
  EXPECT_EQ(folders.identify(folder.path(), key, error), Outcome::ok) << error.text;
}

// The files of a conversion have drive C in the input's folder and drive D,
// when there is an output folder, in that one.
TEST(WindowsBatchFolders, TheFilesOfAConversionAreInItsFolders) {
  e2e::ScratchDir dir;
  dir.make_dir("in");
  dir.make_dir("out");
  win32::HostFolders folders;
  const struct {
    const char* name;
    std::string input;
    std::string output;
    // The files expected after both creates; without an output folder drive D has no place, so
    // D.NEW is not among them.
    std::map<std::string, std::string> files;
  } cases[] = {
      {"with an output folder",
       dir.path() + "\\in",
       dir.path() + "/out/",
       {{"in/C.NEW", ""}, {"out/D.NEW", ""}}},
      {"without one", dir.path() + "\\in\\", "", {{"in/C.NEW", ""}}},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<ConversionFiles> files = folders.files_for(c.input, c.output);
    for (const char* path : {"C:\\C.NEW", "D:\\D.NEW"}) {
      Handle handle = -1;
      // A create may fail, as drive D's must in the second case; the comparison of files below
      // decides whether that was right.
      if (files->create(path, CreateMode::new_only, handle) == Outcome::ok) {
        EXPECT_EQ(files->close(handle), Outcome::ok) << c.name;
      }
    }
    EXPECT_EQ(dir.files(), c.files) << c.name;
    // Clears the folders for the next case: an "out/D.NEW" left from the first would show up in
    // the second's files, and new_only would not replace "in/C.NEW".
    EXPECT_EQ(files->remove_created(), Outcome::ok) << c.name;
  }
}

}  // namespace
}  // namespace morvalin
