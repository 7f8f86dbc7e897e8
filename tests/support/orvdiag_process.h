#pragma once
// The built orvdiag as a child process, its standard output and error on one
// pipe, for tests that talk to a running command (an echo server, a command
// interrupted with Ctrl-C).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class OrvdiagProcess {
 public:
  // `workDir`: the directory the command runs in (default: this process's);
  // `environment`: NAME=value settings on top of this process's.
  explicit OrvdiagProcess(const std::vector<std::string>& arguments, const std::string& workDir = {},
                          const std::vector<std::string>& environment = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv{const_cast<char*>(ORVDIAG_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& setting : environment) envp.push_back(const_cast<char*>(setting.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);  // the first of a name counts
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, ORVDIAG_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~OrvdiagProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  OrvdiagProcess(const OrvdiagProcess&) = delete;
  OrvdiagProcess& operator=(const OrvdiagProcess&) = delete;

  bool Started() const { return pid_ > 0 || exited_; }
  pid_t pid() const { return pid_; }

  // Reads output until `text` shows, the output ends or the time is up.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return output_.find(text) != std::string::npos;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // The exit status once the process has ended by itself within `limit`;
  // -1 when it died by a signal, -2 when it was still running (it is then
  // killed).
  int WaitExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -2;
      }
      WaitFor("\x01", std::chrono::milliseconds(20));  // keep the pipe drained
    }
    pid_ = -1;
    exited_ = true;
    WaitFor("\x01", std::chrono::milliseconds(500));  // what is left
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Ctrl-C, then the exit status.
  int Interrupt(std::chrono::milliseconds limit = std::chrono::seconds(30)) { return Signal(SIGINT, limit); }
  // A signal, then the exit status.
  int Signal(int signal, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    kill(pid_, signal);
    return WaitExit(limit);
  }

  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
};
