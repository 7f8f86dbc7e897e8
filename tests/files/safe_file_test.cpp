/*
 * Tests atomic file replacement, exclusive creation and file locking from safe_file and FileLock.
 * Each test works in a directory named after the process ID, which SetUp recreates empty and
 * TearDown removes. Names lists that directory's entries sorted, so a test can assert that no
 * stray temporaries remain beside the target. The Replace tests check the written content, the
 * kept permissions, that planted symlinks are not written through, and that a dead writer's
 * leftovers are removed while a live writer's stay.
 */
#include "files/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>
#include <atomic>
#include <chrono>
#include <fstream>

#include "files/file_lock.h"
#include "support/run_orvdiag.h"

namespace fs = std::filesystem;

namespace {

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  const fs::path dir = fs::temp_directory_path() / ("orv-safe-file-" + std::to_string(getpid()));
  const std::string target = (dir / "kept.txt").string();
};

TEST_F(SafeFileTest, ReplaceLeavesTheWholeNewFileAndNothingElse) {
  safe_file::Replace(target, "one\n");
  ::chmod(target.c_str(), 0600);
  safe_file::Replace(target, "two\n");
  EXPECT_EQ(ReadFileText(target), "two\n");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "an existing file keeps its permissions";
  EXPECT_EQ(Names(), std::vector<std::string>{"kept.txt"}) << "no temporary is left";
}

// A name planted where the temporary would go is never written through.
TEST_F(SafeFileTest, PlantedTemporaryNamesAreNotFollowed) {
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "mine\n";
  for (int n = 0; n < 2000; ++n)
    fs::create_symlink(victim, dir / (".kept.txt.tmp." + std::to_string(getpid()) + "." + std::to_string(n)));
  try {
    // Replace may give up with an Error when every name is taken; only the victim's content
    // matters here.
    safe_file::Replace(target, "new\n");
  } catch (const safe_file::Error&) {
  }
  EXPECT_EQ(ReadFileText(victim), "mine\n");
}

TEST_F(SafeFileTest, FailuresRemoveTheirTemporaryAndDeadWritersLeftoversGo) {
  // Leftovers are looked for once per file and run: a file of its own here.
  const std::string swept = (dir / "swept.txt").string();
  // The child exits at once and is reaped, so its process ID names a writer that no longer runs.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string stale = ".swept.txt.tmp." + std::to_string(child) + ".0";  // a killed writer's
  std::ofstream(dir / stale) << "half";
  // The parent process is still running, so its leftover must survive the sweep.
  const std::string live = ".swept.txt.tmp." + std::to_string(getppid()) + ".0";  // a running writer's
  std::ofstream(dir / live) << "busy";

  fs::create_directories(swept);  // the target is a directory: the rename fails
  EXPECT_THROW(safe_file::Replace(swept, "x\n"), safe_file::Error);
  // The dead writer's leftover and the failed call's own temporary are gone; the live writer's
  // file stays.
  EXPECT_EQ(Names(), (std::vector<std::string>{live, "swept.txt"}));
  EXPECT_THROW(safe_file::Replace((dir / "missing" / "f").string(), "x\n"), safe_file::Error);
}

TEST_F(SafeFileTest, CreateNewNeverReplaces) {
  EXPECT_TRUE(safe_file::CreateNew(target, "first\n"));
  EXPECT_FALSE(safe_file::CreateNew(target, "second\n"));
  EXPECT_EQ(ReadFileText(target), "first\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"kept.txt"});
}

// Two holders of one lock file (each with its own opening, as two processes
// have) take turns.
TEST_F(SafeFileTest, LockIsExclusiveBetweenHolders) {
  const std::string lockPath = (dir / "pool.lock").string();
  auto lock = std::make_unique<FileLock>(lockPath);
  std::atomic<bool> gotIt{false};
  std::thread other([&] {
    FileLock mine(lockPath);
    gotIt = true;
  });
  // If the lock did not exclude the thread, the thread would have set gotIt within this wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(gotIt) << "the lock is held";
  // Releasing the first holder lets the thread's FileLock constructor return, so join finishes.
  lock.reset();
  other.join();
  EXPECT_TRUE(gotIt);
}

}  // namespace
