#pragma once
// What the QEMU backend's tests share: whether QEMU is there at all, free UDP
// ports for links between QEMU and a simulated bench, and the QEMU processes
// a program has started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qemu/qemu_machine.h"

// Empty when the QEMU binary of the default machine can be run, otherwise why not.
inline std::string QemuMissing() {
  const std::string binary = QemuBinary(DefaultQemuMachine());
  if (binary.find('/') != std::string::npos)
    return access(binary.c_str(), X_OK) == 0 ? "" : binary + " cannot be run";
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + binary).c_str(), X_OK) == 0) return "";
  return binary + " is not installed (Debian's qemu-system-x86 package)";
}

#define SKIP_WITHOUT_QEMU()                                      \
  do {                                                           \
    if (const std::string why = QemuMissing(); !why.empty())     \
      GTEST_SKIP() << "QEMU backend not tested: " << why;        \
  } while (0)

// A UDP port on 127.0.0.1 that nothing is bound to just now.
inline uint16_t FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// What /proc/PID/stat says of a process: its command name, state and parent.
struct ProcessStat {
  std::string command;
  char state = 0;
  pid_t parent = 0;
};
inline std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessStat result;
  result.command = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  rest >> result.state >> result.parent;
  return result;
}

// The QEMU processes whose parent is `parent`.
inline std::vector<pid_t> QemuChildren(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const std::optional<ProcessStat> stat = ReadProcessStat(pid);
    if (stat && stat->parent == parent && stat->command.rfind("qemu", 0) == 0) children.push_back(pid);
  }
  return children;
}

// True while `pid` runs; a process that has died and waits to be reaped by
// whoever inherited it does not count.
inline bool ProcessRunning(pid_t pid) {
  const std::optional<ProcessStat> stat = ReadProcessStat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}
