#pragma once
// orv_pool_station as a child process, its standard output on a pipe, for the
// tests that run many stations at once and kill them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

class StationProcess {
 public:
  explicit StationProcess(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv{const_cast<char*>(ORV_POOL_STATION_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, ORV_POOL_STATION_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~StationProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Kill() { kill(pid_, SIGKILL); }

  // Reads everything it printed until it ended; its exit status, -1 when a
  // signal ended it.
  int Wait() {
    char buffer[4096];
    for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;) output_.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The addresses of the lines starting with `kind` ('R' reserved, 'I' issued).
  std::vector<uint64_t> Addresses(char kind) const {
    std::vector<uint64_t> out;
    std::istringstream lines(output_);
    for (std::string line; std::getline(lines, line);)
      if (line.size() > 2 && line[0] == kind && line[1] == ' ') out.push_back(std::stoull(line.substr(2)));
    return out;
  }
  // The lines saying the database could not be reached.
  std::vector<std::string> Unreachable() const {
    std::vector<std::string> out;
    std::istringstream lines(output_);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("U ", 0) == 0) out.push_back(line.substr(2));
    return out;
  }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};
