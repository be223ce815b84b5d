// The files of one conversion of a batch on the Windows host (under Wine on
// Linux): drive C the input's folder and D the output's, the host's error of
// a failure kept beside its outcome, and the removal of what a conversion
// created, only while its name still leads to it.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program.h"
#include "platform/win32/batch_folders.h"
#include "testkit/text_of.h"
#include "windows/folders.h"

namespace morvalin {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Creates a file of the conversion and writes it as a run does: created,
// closed, opened again for writing, written and closed.
Outcome write_new(ConversionFiles& files, const std::string& path, const std::string& bytes) {
  Handle handle = -1;
  Outcome outcome = files.create(path, CreateMode::new_only, handle);
  if (outcome != Outcome::ok || (outcome = files.close(handle)) != Outcome::ok ||
      (outcome = files.open(path, OpenAccess::write, handle)) != Outcome::ok) {
    return outcome;
  }
  std::size_t written = 0;
  outcome = files.write(handle, bytes.data(), bytes.size(), written);
  const Outcome closed = files.close(handle);
  return outcome != Outcome::ok ? outcome : closed;
}

// The files of a conversion, as the batch's folders hand them out.
std::unique_ptr<ConversionFiles> conversion(const std::string& input,
                                            const std::string& output = "") {
  return win32::HostFolders().files_for(input, output);
}

std::string read_whole(ConversionFiles& files, const std::string& path) {
  Handle handle = -1;
  if (files.open(path, OpenAccess::read, handle) != Outcome::ok) {
    return "(not opened)";
  }
  std::string bytes(256, '\0');
  std::size_t count = 0;
  files.read(handle, bytes.data(), bytes.size(), count);
  files.close(handle);
  bytes.resize(count);
  return bytes;
}

TEST(WindowsConversionFiles, DrivesCAndDAreTheFoldersOfTheConversion) {
  e2e::ScratchDir dir;
  dir.write("in/IN.PCB", "input");
  dir.write("in/SUB/DEEP.PCB", "deep");
  dir.make_dir("out");
  const std::unique_ptr<ConversionFiles> files =
      conversion(dir.path() + "\\in\\", dir.path() + "/out");
  EXPECT_EQ(files->current_drive(), 'C');
  for (const char drive : {'C', 'D'}) {
    std::string directory = "left over";
    EXPECT_EQ(files->current_directory(drive, directory), Outcome::ok) << drive;
    EXPECT_EQ(directory, "") << drive;
  }
  std::string directory;
  EXPECT_EQ(files->current_directory('E', directory), Outcome::invalid_drive);
  EXPECT_EQ(read_whole(*files, "C:\\in.pcb"), "input");
  EXPECT_EQ(read_whole(*files, "C:\\SUB\\DEEP.PCB"), "deep");
  EXPECT_EQ(write_new(*files, "C:\\IN.NEW", "beside"), Outcome::ok);
  EXPECT_EQ(write_new(*files, "D:\\IN.PCB", "into"), Outcome::ok);
  Handle handle = -1;
  EXPECT_EQ(files->open("E:\\IN.PCB", OpenAccess::read, handle), Outcome::file_not_found);
  EXPECT_EQ(dir.files(), (Files{{"in/IN.PCB", "input"},
                                {"in/SUB/DEEP.PCB", "deep"},
                                {"in/IN.NEW", "beside"},
                                {"out/IN.PCB", "into"}}));

  // Without an output folder there is no drive D; "" is the working folder.
  const std::unique_ptr<ConversionFiles> alone = conversion("");
  EXPECT_EQ(alone->current_directory('C', directory), Outcome::ok);
  EXPECT_EQ(alone->current_directory('D', directory), Outcome::invalid_drive);
}

TEST(WindowsConversionFiles, AFolderOfAnyLengthServes) {
  e2e::ScratchDir dir;
  const windows_tests::LongFolder folder(dir.path());
  ASSERT_NE(folder.path(), "") << "no folder of that length could be made";
  const std::unique_ptr<ConversionFiles> files = conversion(folder.path());
  ASSERT_EQ(write_new(*files, "C:\\LONG.NEW", "far down"), Outcome::ok);
  EXPECT_EQ(read_whole(*files, "C:\\long.new"), "far down");
  EXPECT_EQ(files->remove_created(), Outcome::ok);
  Handle handle = -1;
  EXPECT_EQ(files->open("C:\\LONG.NEW", OpenAccess::read, handle), Outcome::file_not_found);
}

TEST(WindowsConversionFiles, AFailureKeepsTheSystemsErrorAndAnOwnRefusalNone) {
  e2e::ScratchDir dir;
  dir.write("TAKEN.NEW", "taken");
  const std::unique_ptr<ConversionFiles> files = conversion(dir.path());
  EXPECT_EQ(files->last_host_error().number, 0);
  const struct {
    const char* name;
    std::function<Outcome()> call;
    Outcome outcome;
    DWORD error;
  } cases[] = {
      {"open of a missing file",
       [&] {
         Handle handle = -1;
         return files->open("C:\\MISSING.PCB", OpenAccess::read, handle);
       },
       Outcome::file_not_found, ERROR_FILE_NOT_FOUND},
      {"new file over an existing one",
       [&] {
         Handle handle = -1;
         return files->create("C:\\TAKEN.NEW", CreateMode::new_only, handle);
       },
       Outcome::file_exists, ERROR_FILE_EXISTS},
      {"a drive the conversion has not",
       [&] {
         Handle handle = -1;
         return files->open("E:\\X.PCB", OpenAccess::read, handle);
       },
       Outcome::file_not_found, ERROR_SUCCESS},
      {"open in a missing folder",
       [&] {
         Handle handle = -1;
         return files->open("C:\\NONE\\X.PCB", OpenAccess::read, handle);
       },
       Outcome::path_not_found, ERROR_PATH_NOT_FOUND},
      {"close of a handle never opened", [&] { return files->close(99); }, Outcome::general_failure,
       ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_name(c.call()), std::string(outcome_name(c.outcome))) << c.name;
    const HostError error = files->last_host_error();
    EXPECT_EQ(error.number, static_cast<int>(c.error)) << c.name;
    EXPECT_EQ(error.text.empty(), c.error == ERROR_SUCCESS) << c.name << ": " << error.text;
  }
  EXPECT_EQ(dir.files(), (Files{{"TAKEN.NEW", "taken"}}));
}

// What a conversion created goes, and only that: a file that had the name
// before, or took it since, stays, and so does the conversion's own file
// once its name leads elsewhere.
TEST(WindowsConversionFiles, OnlyTheFilesCreatedWhoseNamesStillLeadToThemAreRemoved) {
  e2e::ScratchDir dir;
  dir.write("OLD.PCB", "old");
  dir.write("OTHER.TXT", "other");
  const std::unique_ptr<ConversionFiles> files = conversion(dir.path());
  ASSERT_EQ(write_new(*files, "C:\\GONE.NEW", "gone"), Outcome::ok);
  ASSERT_EQ(write_new(*files, "C:\\TAKEN.NEW", "moved away"), Outcome::ok);
  ASSERT_EQ(write_new(*files, "C:\\DELETED.NEW", "deleted"), Outcome::ok);
  Handle handle = -1;
  ASSERT_EQ(files->open("C:\\OLD.PCB", OpenAccess::write, handle), Outcome::ok);
  ASSERT_EQ(files->close(handle), Outcome::ok);
  const auto at = [&](const char* name) { return (fs::path(dir.path()) / name).wstring(); };
  ASSERT_NE(MoveFileExW(at("TAKEN.NEW").c_str(), at("KEPT.NEW").c_str(), 0), 0);
  ASSERT_NE(MoveFileExW(at("OTHER.TXT").c_str(), at("TAKEN.NEW").c_str(), 0), 0);
  ASSERT_NE(DeleteFileW(at("DELETED.NEW").c_str()), 0);
  EXPECT_EQ(files->remove_created(), Outcome::ok);
  EXPECT_EQ(dir.files(),
            (Files{{"OLD.PCB", "old"}, {"KEPT.NEW", "moved away"}, {"TAKEN.NEW", "other"}}));
  // Once only: what is removed is forgotten.
  dir.write("GONE.NEW", "again");
  EXPECT_EQ(files->remove_created(), Outcome::ok);
  EXPECT_EQ(dir.files().count("GONE.NEW"), 1U);
}

// A create whose close was never followed by its opening for writing still
// holds its handle: the removal closes it first.
TEST(WindowsConversionFiles, ACreatedFileStillHeldIsRemovedToo) {
  e2e::ScratchDir dir;
  const std::unique_ptr<ConversionFiles> files = conversion(dir.path());
  Handle handle = -1;
  ASSERT_EQ(files->create("C:\\HELD.NEW", CreateMode::new_only, handle), Outcome::ok);
  ASSERT_EQ(files->close(handle), Outcome::ok);
  EXPECT_EQ(files->remove_created(), Outcome::ok);
  EXPECT_EQ(dir.files(), Files{});
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "HELD.NEW"));
}

// Conversions at once on threads of their own, in one folder and in folders
// of their own, each removing what it made every other time.
TEST(WindowsConversionFiles, ConversionsRunAtOnceOnThreadsOfTheirOwn) {
  constexpr int conversions = 8;
  constexpr int files_each = 25;
  e2e::ScratchDir dir;
  std::vector<std::thread> threads;
  std::vector<int> failures(conversions, 0);
  for (int t = 0; t < conversions; ++t) {
    dir.make_dir("OWN" + std::to_string(t));
    threads.emplace_back([&, t] {
      for (int i = 0; i < files_each; ++i) {
        const std::unique_ptr<ConversionFiles> files =
            conversion(dir.path(), dir.path() + "\\OWN" + std::to_string(t));
        const std::string name = testkit::text_of("T", t, "F", i, ".NEW");
        const std::string bytes = name + " bytes";
        failures[t] += write_new(*files, "C:\\" + name, bytes) != Outcome::ok;
        failures[t] += write_new(*files, "D:\\" + name, bytes) != Outcome::ok;
        failures[t] += read_whole(*files, "D:\\" + name) != bytes;
        if (i % 2 == 1) {
          failures[t] += files->remove_created() != Outcome::ok;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  Files expected;
  for (int t = 0; t < conversions; ++t) {
    EXPECT_EQ(failures[t], 0) << "conversion " << t;
    for (int i = 0; i < files_each; i += 2) {
      const std::string name = testkit::text_of("T", t, "F", i, ".NEW");
      expected[name] = name + " bytes";
      expected["OWN" + std::to_string(t) + "/" + name] = name + " bytes";
    }
  }
  EXPECT_EQ(dir.files(), expected);
}

}  // namespace
}  // namespace morvalin
