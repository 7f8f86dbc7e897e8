// The Windows implementations of the file units (safe files, locks, process
// liveness, file access), cross-built and run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "files/file_access.h"
#include "files/file_lock.h"
#include "files/process_liveness.h"
#include "files/safe_file.h"

namespace fs = std::filesystem;

namespace {

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orv-files-" + std::to_string(CurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(dir, error);
  }

  std::string Path(const std::string& name) const { return (dir / name).string(); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  fs::path dir;
};

// A process that has run and ended; its handle stays open until `Close`.
class FinishedProcess {
 public:
  FinishedProcess() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring command = std::wstring(L"\"") + system + L"\\cmd.exe\" /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info))
      return;
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, 30000);
    process_ = info.hProcess;
    pid = static_cast<long>(info.dwProcessId);
  }
  ~FinishedProcess() { Close(); }
  void Close() {
    if (process_) CloseHandle(process_);
    process_ = nullptr;
  }
  long pid = 0;

 private:
  HANDLE process_ = nullptr;
};

TEST_F(WindowsFiles, ReplaceLeavesTheWholeNewFileAndNoTemporary) {
  const std::string target = Path("kept.txt");
  safe_file::Replace(target, "first\n");
  EXPECT_EQ(Read(target), "first\n");
  // More than one write call's worth, over an existing file.
  const std::string large(3 << 20, 'x');
  safe_file::Replace(target, large);
  EXPECT_EQ(Read(target), large);
  EXPECT_EQ(Names(), std::vector<std::string>{"kept.txt"});
}

TEST_F(WindowsFiles, AFailedReplaceReportsTheFileAndRemovesItsTemporary) {
  fs::create_directory(dir / "taken");  // a folder where the file should go
  try {
    safe_file::Replace(Path("taken"), "text");
    ADD_FAILURE() << "replaced a folder";
  } catch (const safe_file::Error& e) {
    EXPECT_NE(std::string(e.what()).find("taken: cannot replace: "), std::string::npos) << e.what();
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
  EXPECT_THROW(safe_file::Replace(Path("missing\\kept.txt"), "text"), safe_file::Error);
}

TEST_F(WindowsFiles, CreateNewNeverReplaces) {
  const std::string path = Path("backup.txt");
  EXPECT_TRUE(safe_file::CreateNew(path, "one"));
  EXPECT_FALSE(safe_file::CreateNew(path, "two"));
  EXPECT_EQ(Read(path), "one");
  EXPECT_EQ(Names(), std::vector<std::string>{"backup.txt"});
}

TEST_F(WindowsFiles, DeadWritersTemporariesGoAndRunningWritersStay) {
  FinishedProcess dead;
  ASSERT_NE(dead.pid, 0);
  dead.Close();
  const std::string deadTemp = ".swept.txt.tmp." + std::to_string(dead.pid) + ".0";
  const std::string liveTemp = ".swept.txt.tmp." + std::to_string(CurrentProcessId()) + ".900";
  const std::string otherFile = ".other.txt.tmp." + std::to_string(dead.pid) + ".0";
  for (const std::string& name : {deadTemp, liveTemp, otherFile}) Write(Path(name), "left over");
  safe_file::Replace(Path("swept.txt"), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{otherFile, liveTemp, "swept.txt"}));
}

TEST_F(WindowsFiles, ProcessLiveness) {
  EXPECT_TRUE(ProcessRunning(CurrentProcessId()));
  FinishedProcess ended;
  ASSERT_NE(ended.pid, 0);
  EXPECT_FALSE(ProcessRunning(ended.pid)) << "ended, its handle still open";
  ended.Close();
  EXPECT_FALSE(ProcessRunning(ended.pid)) << "ended and gone";
  EXPECT_FALSE(ProcessRunning(0));
  EXPECT_FALSE(ProcessRunning(-4));
}

TEST_F(WindowsFiles, LockIsExclusiveBetweenHolders) {
  const std::string lockPath = Path("pool.txt.lock");
  auto first = std::make_unique<FileLock>(lockPath);
  std::atomic<bool> secondHeld{false};
  std::thread second([&] {
    FileLock lock(lockPath);
    secondHeld = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(secondHeld) << "the second holder got the lock while the first held it";
  first.reset();
  second.join();
  EXPECT_TRUE(secondHeld);
  EXPECT_THROW(FileLock(Path("missing\\x.lock")), safe_file::Error);
}

TEST_F(WindowsFiles, FileAccessTellsRegularFilesFromTheRest) {
  using file_access::ReadStatus;
  Write(Path("settings.ini"), "[Section]\r\nkey=value\r\n");
  fs::create_directory(dir / "folder");
  std::string text;
  unsigned mode = 123;
  EXPECT_EQ(file_access::ReadRegularFile(Path("settings.ini"), text, &mode), ReadStatus::kOk);
  EXPECT_EQ(text, "[Section]\r\nkey=value\r\n");
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(file_access::ReadRegularFile(Path("missing.ini"), text, nullptr), ReadStatus::kMissing);
  EXPECT_EQ(file_access::ReadRegularFile(Path("folder"), text, nullptr), ReadStatus::kError);

  EXPECT_TRUE(file_access::IsRegularFile(Path("settings.ini")));
  EXPECT_FALSE(file_access::IsRegularFile(Path("folder")));
  EXPECT_FALSE(file_access::IsRegularFile(Path("missing.ini")));

  EXPECT_TRUE(file_access::MayWrite(Path("settings.ini")));
  EXPECT_FALSE(file_access::MayWrite(Path("missing.ini")));
  EXPECT_EQ(file_access::FollowLink(Path("settings.ini")), Path("settings.ini"));
}

TEST(WindowsPaths, DirectoryOfKnowsDrivesAndBothSeparators) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\state\\eeprom.txt", "C:\\state"}, {"C:\\eeprom.txt", "C:\\"},   {"C:/state/eeprom.txt", "C:/state"},
      {"state\\eeprom.txt", "state"},         {"eeprom.txt", "."},          {"\\\\server\\share\\x.txt", "\\\\server\\share"}};
  for (const auto& [path, directory] : cases) EXPECT_EQ(safe_file::DirectoryOf(path), directory) << path;
}

}  // namespace
