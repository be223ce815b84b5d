// The Windows host's files, drives and names on the host itself (under Wine
// on Linux), in scratch directories.

#include "platform/win32/host_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "e2e/program.h"
#include "platform/win32/code_page.h"

namespace morvalin {
namespace {

namespace fs = std::filesystem;
using e2e::ScratchDir;
using Files = std::map<std::string, std::string>;

class WindowsHostTest : public ::testing::Test {
 protected:
  // The DOS path of a name in the scratch directory.
  [[nodiscard]] std::string dos(const std::string& name) const {
    return fs::path(dir_.path()).make_preferred().string() + "\\" + name;
  }

  // A handle with no sharing at all, as another program holds a file.
  [[nodiscard]] HANDLE hold_exclusively(const std::string& name) const {
    return CreateFileW(fs::path(dos(name)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  ScratchDir dir_;
  win32::HostFiles host_;
};

TEST_F(WindowsHostTest, RefusalsOfAnOpenForReading) {
  dir_.write("SUB/X.TXT", "x");
  dir_.write("HELD.TXT", "held");
  HANDLE held = hold_exclusively("HELD.TXT");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const struct {
    const char* name;
    Outcome outcome;
  } cases[] = {
      {"MISSING.TXT", Outcome::file_not_found},
      {"NODIR\\X.TXT", Outcome::path_not_found},
      {"SUB", Outcome::access_denied},
      {"HELD.TXT", Outcome::sharing_violation},
  };
  for (const auto& c : cases) {
    Handle handle = -1;
    EXPECT_EQ(outcome_name(host_.open(dos(c.name), OpenAccess::read, handle)),
              std::string(outcome_name(c.outcome)))
        << c.name;
  }
  CloseHandle(held);
  EXPECT_EQ(dir_.files(), (Files{{"SUB/X.TXT", "x"}, {"HELD.TXT", "held"}}));
}

TEST_F(WindowsHostTest, NamesMatchWithoutRegardToCaseAndCreatedNamesKeepTheirCapitals) {
  dir_.write("lower.txt", "bytes");
  Handle handle = -1;
  ASSERT_EQ(host_.open(dos("LOWER.TXT"), OpenAccess::read, handle), Outcome::ok);
  char buffer[16];
  std::size_t count = 0;
  ASSERT_EQ(host_.read(handle, buffer, sizeof buffer, count), Outcome::ok);
  EXPECT_EQ(std::string(buffer, count), "bytes");
  EXPECT_EQ(host_.close(handle), Outcome::ok);
  ASSERT_EQ(host_.create(dos("OUT.NEW"), CreateMode::new_only, handle), Outcome::ok);
  EXPECT_EQ(host_.close(handle), Outcome::ok);
  EXPECT_EQ(dir_.files(), (Files{{"lower.txt", "bytes"}, {"OUT.NEW", ""}}));
}

TEST_F(WindowsHostTest, ANewFileOnlyIsRefusedWhenTheNameIsTakenAndTheFileLeftAsItWas) {
  dir_.write("OUT.NEW", "precious");
  Handle handle = -1;
  EXPECT_EQ(host_.create(dos("out.new"), CreateMode::new_only, handle), Outcome::file_exists);
  EXPECT_EQ(dir_.files(), (Files{{"OUT.NEW", "precious"}}));
}

// Between the create and the close of its handle for writing, something
// else tries to take the name, at one moment or another, while the run
// holds the file. A name deleted makes the close report access denied,
// the run's bytes only in the file it created (kept here under a second
// name, CREATED). Another file moved onto the name is refused while the run
// holds the file, on Windows and under Wine; where a host lets it happen,
// the close must report access denied and the other file keep its bytes.
TEST_F(WindowsHostTest, ACreatedFileWhoseNameIsTakenOverFailsItsClose) {
  enum class Moment { before_reopen, before_write, before_close };
  for (const Moment moment : {Moment::before_reopen, Moment::before_write, Moment::before_close}) {
    for (const bool deleting : {true, false}) {
      SCOPED_TRACE(std::string(deleting ? "deleted" : "another file moved onto it") +
                   " at moment " + std::to_string(static_cast<int>(moment)));
      ScratchDir dir;
      const fs::path name = fs::path(dir.path()) / "OUT.NEW";
      const fs::path moved = fs::path(dir.path()) / "MOVED.TXT";
      dir.write("MOVED.TXT", "precious");
      bool taken = false;
      const auto take_at = [&](Moment when) {
        if (when != moment) {
          return;
        }
        taken = deleting ? DeleteFileW(name.c_str()) != 0
                         : MoveFileExW(moved.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        if (deleting) {
          ASSERT_TRUE(taken) << GetLastError();
        }
      };
      const std::string dos_name = name.string();
      Handle handle = -1;
      ASSERT_EQ(host_.create(dos_name, CreateMode::new_only, handle), Outcome::ok);
      ASSERT_NE(CreateHardLinkW((fs::path(dir.path()) / "CREATED").c_str(), name.c_str(), nullptr),
                0);
      ASSERT_EQ(host_.close(handle), Outcome::ok);
      take_at(Moment::before_reopen);
      ASSERT_EQ(host_.open(dos_name, OpenAccess::write, handle), Outcome::ok);
      take_at(Moment::before_write);
      std::size_t written_bytes = 0;
      EXPECT_EQ(host_.write(handle, "run bytes", 9, written_bytes), Outcome::ok);
      EXPECT_EQ(written_bytes, 9U);
      take_at(Moment::before_close);
      EXPECT_EQ(host_.close(handle), taken ? Outcome::access_denied : Outcome::ok);
      Files left{{"CREATED", "run bytes"}};
      if (deleting || !taken) {
        left["MOVED.TXT"] = "precious";
      }
      if (!deleting) {
        left["OUT.NEW"] = taken ? "precious" : "run bytes";
      }
      EXPECT_EQ(dir.files(), left);
    }
  }
}

// The opening for writing that follows the create's close takes up the
// create's own handle: the file stays open all along, so no other program
// can hold it exclusively in between, and the read-only attribute given to
// it in between does not refuse the opening. Any other open in between
// closes the kept handle for good, and the opening is then an ordinary one,
// which a program that holds the file exclusively refuses.
TEST_F(WindowsHostTest, TheOpeningForWritingAfterACreateReusesItsHandle) {
  dir_.write("OTHER.TXT", "other");
  for (const bool open_between : {false, true}) {
    SCOPED_TRACE(open_between ? "another file opened in between" : "nothing in between");
    const std::string name = open_between ? "SECOND.NEW" : "FIRST.NEW";
    Handle created = -1;
    ASSERT_EQ(host_.create(dos(name), CreateMode::new_only, created), Outcome::ok);
    ASSERT_EQ(host_.close(created), Outcome::ok);
    if (open_between) {
      Handle other = -1;
      ASSERT_EQ(host_.open(dos("OTHER.TXT"), OpenAccess::read, other), Outcome::ok);
      EXPECT_EQ(host_.close(other), Outcome::ok);
    }
    ASSERT_NE(SetFileAttributesW(fs::path(dos(name)).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    HANDLE held = hold_exclusively(name);
    EXPECT_EQ(held == INVALID_HANDLE_VALUE, !open_between);
    Handle handle = -1;
    const Outcome reopened = host_.open(dos(name), OpenAccess::write, handle);
    if (open_between) {
      EXPECT_EQ(reopened, Outcome::sharing_violation);
      CloseHandle(held);
      continue;
    }
    ASSERT_EQ(reopened, Outcome::ok);
    EXPECT_EQ(handle, created);
    std::size_t written = 0;
    ASSERT_EQ(host_.write(handle, "line\r\n", 6, written), Outcome::ok);
    EXPECT_EQ(written, 6U);
    EXPECT_EQ(host_.close(handle), Outcome::ok);
  }
  EXPECT_EQ(dir_.files(),
            (Files{{"OTHER.TXT", "other"}, {"FIRST.NEW", "line\r\n"}, {"SECOND.NEW", ""}}));
}

TEST_F(WindowsHostTest, TruncateCutsTheFileAndRewinds) {
  dir_.write("OLD.TXT", "old contents");
  Handle handle = -1;
  ASSERT_EQ(host_.open(dos("OLD.TXT"), OpenAccess::write, handle), Outcome::ok);
  ASSERT_EQ(host_.truncate(handle), Outcome::ok);
  std::size_t written = 0;
  ASSERT_EQ(host_.write(handle, "new", 3, written), Outcome::ok);
  EXPECT_EQ(host_.close(handle), Outcome::ok);
  EXPECT_EQ(dir_.files(), (Files{{"OLD.TXT", "new"}}));
}

// Windows's own device names are character devices in any folder, with or
// without an extension; files are not.
TEST_F(WindowsHostTest, ReservedDeviceNamesAreCharacterDevices) {
  dir_.write("FILE.TXT", "x");
  dir_.make_dir("SUB");
  const struct {
    const char* name;
    bool device;
  } cases[] = {{"NUL", true}, {"nul.txt", true}, {"SUB\\NUL", true}, {"FILE.TXT", false}};
  for (const auto& c : cases) {
    Handle handle = -1;
    ASSERT_EQ(host_.open(dos(c.name), OpenAccess::read, handle), Outcome::ok) << c.name;
    bool device = !c.device;
    EXPECT_EQ(host_.is_character_device(handle, device), Outcome::ok) << c.name;
    EXPECT_EQ(device, c.device) << c.name;
    EXPECT_EQ(host_.set_raw_mode(handle), Outcome::ok) << c.name;
    std::size_t count = 1;
    char byte = 0;
    EXPECT_EQ(host_.read(handle, &byte, 1, count), Outcome::ok) << c.name;
    EXPECT_EQ(host_.close(handle), Outcome::ok) << c.name;
  }
}

// Names reach the file system exactly as shaped: a blank or a dot at the
// end of a component is part of the name, so the file of the trimmed name
// beside it is not opened, and a device name with a blank is no device.
TEST_F(WindowsHostTest, BlanksAndDotsAtTheEndOfANameAreKept) {
  dir_.write("AB", "ab");
  dir_.write("FILE.TX", "tx");
  dir_.write("FILE", "file");
  for (const char* name : {"AB  ", "FILE.TX ", "FILE .", "FILE. ", "NUL ", "CON .TXT"}) {
    Handle handle = -1;
    EXPECT_EQ(outcome_name(host_.open(dos(name), OpenAccess::read, handle)),
              std::string(outcome_name(Outcome::file_not_found)))
        << '"' << name << '"';
  }
  EXPECT_EQ(dir_.files(), (Files{{"AB", "ab"}, {"FILE.TX", "tx"}, {"FILE", "file"}}));
}

TEST_F(WindowsHostTest, DrivesAndTheirCurrentDirectories) {
  wchar_t cwd[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, cwd), 2U);
  const char drive = host_.current_drive();
  EXPECT_EQ(drive, static_cast<char>(towupper(cwd[0])));
  std::string directory;
  ASSERT_EQ(host_.current_directory(drive, directory), Outcome::ok);
  std::wstring expected(cwd + 3);
  if (!expected.empty() && expected.back() == L'\\') {
    expected.pop_back();
  }
  EXPECT_EQ(win32::wide_from_pc(directory), expected);
  // Under Wine, C: is the prefix's drive and Z: the Linux root; no other
  // letter but a mapped one is a drive.
  EXPECT_EQ(host_.current_directory('Q', directory), Outcome::invalid_drive);
  EXPECT_EQ(host_.current_directory('@', directory), Outcome::invalid_drive);
}

TEST(WindowsCodePage, NamesGoThroughCodePage437) {
  // 0x82 e acute, 0x90 capital E acute, 0xE1 sharp s, 0xB0 light shade.
  EXPECT_EQ(win32::wide_from_pc("\x82T\x90\xE1\xB0"), std::wstring(L"\u00e9T\u00c9\u00df\u2591"));
  EXPECT_EQ(win32::pc_from_wide_exactly(L"\u00e9T\u00c9\u00df\u2591"),
            std::string("\x82T\x90\xE1\xB0"));
  // A character with no form there: A with macron, a Cyrillic letter, an
  // emoji (a surrogate pair).
  for (const std::wstring text : {L"\u0100", L"\u0416", L"\U0001F600"}) {
    EXPECT_EQ(win32::pc_from_wide_exactly(L"A" + text), std::nullopt);
    const std::string substituted = win32::pc_from_wide(L"A" + text);
    ASSERT_GE(substituted.size(), 2U);
    EXPECT_EQ(substituted.substr(0, 2), std::string("A") + win32::no_form);
  }
}

}  // namespace
}  // namespace morvalin
