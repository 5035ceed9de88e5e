// The /dev/input scan on a directory that holds no real devices: which names
// count, and that files that answer no evdev request are not keyboards.
#include "linux/evdev_nodes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class TempDirectory {
 public:
  TempDirectory() {
    char base[] = "/tmp/qfk-input-XXXXXX";
    path_ = ::mkdtemp(base);
  }
  ~TempDirectory() {
    for (const std::string& name : created_) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  void file(const std::string& name) {
    std::ofstream(path_ + "/" + name) << "not a device";
    created_.push_back(name);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> created_;
};

TEST(DevInputNodes, ListsEventNodesInOrder) {
  TempDirectory input;
  for (const char* name : {"event2", "mouse0", "event10", "js0", "event0", "by-id"}) {
    input.file(name);
  }
  DevInputNodes nodes(input.path());
  EXPECT_EQ(nodes.list(),
            (std::vector<std::string>{input.path() + "/event0", input.path() + "/event10",
                                      input.path() + "/event2"}));
}

TEST(DevInputNodes, FindsNothingWithoutTheDirectory) {
  DevInputNodes nodes("/nonexistent/input");
  EXPECT_TRUE(nodes.list().empty());
  EXPECT_EQ(nodes.openKeyboard("/nonexistent/input/event0"), -1);
}

TEST(DevInputNodes, TakesNoFileThatIsNotAnInputDeviceForAKeyboard) {
  TempDirectory input;
  input.file("event0");
  DevInputNodes nodes(input.path());
  // Opens for reading, but the capability request fails: not a keyboard, and
  // the descriptor is not kept.
  int before = ::dup(0);
  ::close(before);
  EXPECT_EQ(nodes.openKeyboard(input.path() + "/event0"), -1);
  int after = ::dup(0);
  ::close(after);
  EXPECT_EQ(after, before) << "a descriptor leaked";
  int file = ::open((input.path() + "/event0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_EQ(nodes.heldKeys(file), std::nullopt);
  ::close(file);
}

}  // namespace
