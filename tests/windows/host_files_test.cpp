// The Windows host's files, drives and names on the host itself (under Wine
// on Linux), in scratch directories.

#include "platform/win32/host_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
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

// Between the create and the opening again for writing, something else takes
// the name: the opening is refused and what the name now reaches is not
// touched. (Wine makes no symbolic link through the Windows API; a Linux
// one it follows, which reaches another file, as here.)
TEST_F(WindowsHostTest, ReopenOfACreatedFileReachesThatFileOrNothing) {
  const struct {
    const char* what;
    std::function<bool(const fs::path& name, const fs::path& other)> take_the_name;
  } cases[] = {
      {"another file moved onto it",
       [](const fs::path& name, const fs::path& other) {
         const fs::path moved = other.parent_path() / "MOVED.TMP";
         return fs::copy_file(other, moved) &&
                MoveFileExW(moved.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
       }},
      {"a second link to another file",
       [](const fs::path& name, const fs::path& other) {
         return DeleteFileW(name.c_str()) != 0 &&
                CreateHardLinkW(name.c_str(), other.c_str(), nullptr) != 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path name = fs::path(dir.path()) / "OUT.NEW";
    const fs::path other = fs::path(dir.path()) / "OTHER.TXT";
    dir.write("OTHER.TXT", "precious");
    const std::string dos_name = name.string();
    Handle created = -1;
    ASSERT_EQ(host_.create(dos_name, CreateMode::new_only, created), Outcome::ok);
    ASSERT_EQ(host_.close(created), Outcome::ok);
    ASSERT_TRUE(c.take_the_name(name, other));
    Handle handle = -1;
    EXPECT_EQ(host_.open(dos_name, OpenAccess::write, handle), Outcome::access_denied);
    EXPECT_EQ(dir.files().at("OTHER.TXT"), "precious");
  }
}

TEST_F(WindowsHostTest, ReopenOfACreatedFileThatKeptItsNameWritesIntoIt) {
  Handle handle = -1;
  ASSERT_EQ(host_.create(dos("OUT.NEW"), CreateMode::new_only, handle), Outcome::ok);
  ASSERT_EQ(host_.close(handle), Outcome::ok);
  ASSERT_EQ(host_.open(dos("OUT.NEW"), OpenAccess::write, handle), Outcome::ok);
  std::size_t taken = 0;
  ASSERT_EQ(host_.write(handle, "line\r\n", 6, taken), Outcome::ok);
  EXPECT_EQ(taken, 6U);
  EXPECT_EQ(host_.close(handle), Outcome::ok);
  EXPECT_EQ(dir_.files(), (Files{{"OUT.NEW", "line\r\n"}}));
}

TEST_F(WindowsHostTest, TruncateCutsTheFileAndRewinds) {
  dir_.write("OLD.TXT", "old contents");
  Handle handle = -1;
  ASSERT_EQ(host_.open(dos("OLD.TXT"), OpenAccess::write, handle), Outcome::ok);
  ASSERT_EQ(host_.truncate(handle), Outcome::ok);
  std::size_t taken = 0;
  ASSERT_EQ(host_.write(handle, "new", 3, taken), Outcome::ok);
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
