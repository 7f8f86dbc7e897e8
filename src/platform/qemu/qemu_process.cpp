/*
 * Forks and execs QEMU with stdout and stderr sent to a memfd, and reports a failed exec through a
 * close-on-exec pipe. Running and Stop record the wait status once the child is reaped.
 * ExitDescription reads that status together with the last output line.
 */
#include "platform/qemu/qemu_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

QemuProcess::QemuProcess(const std::vector<std::string>& argv, const std::vector<int>& inheritedFds) {
  if (argv.empty()) throw std::runtime_error("cannot start QEMU: no program given");
  // The child reports a failed exec through this pipe; a successful exec
  // closes it unread.
  int report[2];
  // O_CLOEXEC lets a successful exec close the write end, so the parent's read sees end of file.
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot start QEMU: pipe: ") + std::strerror(errno));

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error(std::string("cannot start QEMU: fork: ") + std::strerror(error));
  }
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the program died before the line above
    const int nullFd = open("/dev/null", O_RDONLY);
    if (nullFd >= 0) dup2(nullFd, STDIN_FILENO);
    dup2(output_.fd(), STDOUT_FILENO);
    dup2(output_.fd(), STDERR_FILENO);
    // Clearing FD_CLOEXEC keeps these descriptors open across exec; the memfds are made
    // close-on-exec.
    for (int fd : inheritedFds) fcntl(fd, F_SETFD, 0);
    // An ignored disposition would survive exec; the default lets these signals stop QEMU.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execvp(args[0], args.data());
    const int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  ::close(report[1]);
  int childError = 0;
  ssize_t n;
  do {
    n = read(report[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // Only a failed exec writes a full errno; zero bytes mean the exec succeeded. Stop reaps the
  // child, which has exited with 127.
  if (n == static_cast<ssize_t>(sizeof childError)) {
    Stop();
    std::string message = "cannot start QEMU (" + argv[0] + "): " + std::strerror(childError);
    if (childError == ENOENT) message += "; install Debian's qemu-system-x86 package";
    throw std::runtime_error(message);
  }
}

QemuProcess::~QemuProcess() { Stop(); }

bool QemuProcess::Running() {
  if (reaped_ || pid_ <= 0) return false;
  int status = 0;
  // Once reaped, the status is kept and the guard above stops further waitpid calls for this pid.
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return true;
}

std::string QemuProcess::ExitDescription() {
  if (Running() || pid_ <= 0) return {};
  std::string text;
  if (WIFEXITED(status_)) {
    text = "QEMU exited with status " + std::to_string(WEXITSTATUS(status_));
  } else if (WIFSIGNALED(status_)) {
    text = "QEMU was killed by signal " + std::to_string(WTERMSIG(status_));
  } else {
    text = "QEMU stopped";
  }
  const std::string last = LastOutputLine();
  if (!last.empty()) text += " (" + last + ")";
  return text;
}

std::string QemuProcess::LastOutputLine() const { return output_.LastLine(); }

bool QemuProcess::WaitExit(int milliseconds) {
  // Polls every 5 ms. The count adds 5 per poll and ignores time spent in waitpid, so 200 ms
  // allows up to 40 sleeps.
  for (int waited = 0; Running(); waited += 5) {
    if (waited >= milliseconds) return false;
    usleep(5000);
  }
  return true;
}

void QemuProcess::Stop() {
  if (pid_ <= 0 || reaped_) return;
  // SIGKILL cannot be caught, so the blocking waitpid returns once the kernel has ended the child.
  kill(pid_, SIGKILL);
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  reaped_ = true;
  status_ = status;
}
