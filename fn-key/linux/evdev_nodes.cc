/*
 * Finds keyboards by scanning a directory for event nodes and asking the kernel, through ioctl,
 * which keys each one can send and which are down now. System call failures come back as an empty
 * list, -1 or nullopt.
 */
#include "linux/evdev_nodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

DevInputNodes::DevInputNodes(std::string directory) : directory_(std::move(directory)) {}

std::vector<std::string> DevInputNodes::list() {
  std::vector<std::string> paths;
  DIR* dir = ::opendir(directory_.c_str());
  if (dir == nullptr) {
    return paths;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with("event")) {
      paths.push_back(directory_ + "/" + entry->d_name);
    }
  }
  ::closedir(dir);
  // readdir() promises no order. The sort is by text, so event10 comes before event2.
  std::sort(paths.begin(), paths.end());
  return paths;
}

int DevInputNodes::openKeyboard(const std::string& path) {
  // Read-only and never EVIOCGRAB'd: other readers (the desktop itself) keep
  // getting every event.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  KeyBits capabilities{};
  if (::ioctl(fd, EVIOCGBIT(EV_KEY, capabilities.size()), capabilities.data()) < 0 ||
      !EvdevTranslate::isKeyboard(capabilities)) {
    ::close(fd);
    return -1;
  }
  // The descriptor now belongs to the caller, which has to close it.
  return fd;
}

std::optional<KeyBits> DevInputNodes::heldKeys(int fd) {
  KeyBits held{};
  if (::ioctl(fd, EVIOCGKEY(held.size()), held.data()) < 0) {
    return std::nullopt;
  }
  return held;
}
