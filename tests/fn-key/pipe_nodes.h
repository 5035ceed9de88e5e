#pragma once
// Keyboard devices for the evdev reader's tests: pipes that carry input
// records. The test writes records into a node's write end; the source reads
// a non-blocking duplicate of its read end. `held` is what EVIOCGKEY would
// answer for the node.

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linux/evdev_nodes.h"

inline input_event record(unsigned type, unsigned code, int value) {
  input_event r{};
  r.type = static_cast<std::uint16_t>(type);
  r.code = static_cast<std::uint16_t>(code);
  r.value = value;
  return r;
}
inline input_event key(unsigned code, int value) { return record(EV_KEY, code, value); }

inline KeyBits bits(std::initializer_list<unsigned> codes) {
  KeyBits result{};
  for (unsigned code : codes) result[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
  return result;
}

class PipeNodes final : public EvdevNodes {
 public:
  struct Node {
    int readFd = -1;
    int writeFd = -1;
    bool keyboard = true;
    std::optional<KeyBits> held = KeyBits{};
  };

  ~PipeNodes() override {
    for (auto& [path, node] : nodes) {
      closeWriter(path);
      ::close(node.readFd);
    }
  }

  // False when no pipe could be made.
  bool add(const std::string& path, bool keyboard = true) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    nodes[path] = Node{fds[0], fds[1], keyboard, KeyBits{}};
    return true;
  }
  void closeWriter(const std::string& path) {
    Node& node = nodes.at(path);
    if (node.writeFd >= 0) ::close(node.writeFd);
    node.writeFd = -1;
  }
  void remove(const std::string& path) {
    closeWriter(path);
    ::close(nodes.at(path).readFd);
    nodes.erase(path);
  }
  // False when a record could not be written whole.
  bool write(const std::string& path, std::initializer_list<input_event> records) {
    for (const input_event& r : records) {
      if (::write(nodes.at(path).writeFd, &r, sizeof(r)) != ssize_t(sizeof(r))) return false;
    }
    return true;
  }

  std::vector<std::string> list() override {
    std::vector<std::string> paths;
    for (const auto& [path, node] : nodes) paths.push_back(path);
    return paths;
  }
  int openKeyboard(const std::string& path) override {
    auto found = nodes.find(path);
    if (found == nodes.end() || !found->second.keyboard) return -1;
    int fd = ::fcntl(found->second.readFd, F_DUPFD_CLOEXEC, 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    opened[fd] = path;
    return fd;
  }
  std::optional<KeyBits> heldKeys(int fd) override {
    auto found = nodes.find(opened.at(fd));
    return found == nodes.end() ? std::nullopt : found->second.held;
  }

  std::map<std::string, Node> nodes;
  std::map<int, std::string> opened;
};
