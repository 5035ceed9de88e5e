/*
 * Checks how the listening socket is made: openDirectory vets the directory and returns a
 * descriptor for it, listenOn binds inside that descriptor, and removeSocket deletes through it.
 * Keeping the descriptor between these steps is what ties the socket to the directory that was
 * checked, even if its path changes meaning. The helpers turn a thrown HelperError into its text,
 * with an empty string for success, so most tests compare strings. Others look at the file system,
 * the process's file mode mask, or a client racing the listener.
 */
#include "server/listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/helper_error.h"

namespace {

class TempDir {
 public:
  // mkdtemp creates the directory with mode 0700, so it passes the directory check as it is.
  TempDir() {
    char pattern[] = "/tmp/listener-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  // The mode is reset first, since a test may leave the directory unreadable (0300), and rm could
  // then not list it.
  ~TempDir() {
    ::chmod(path_.c_str(), 0700);
    std::string command = "rm -rf '" + path_ + "'";
    (void)std::system(command.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Gives the refusal's text, or an empty string if the directory was accepted. An error of another
// kind fails the test as well.
std::string unsafeText(const std::string& socketPath) {
  try {
    ::close(Listener::openDirectory(socketPath));
    return "";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.kind(), HelperError::Kind::unsafeDirectory);
    return error.text();
  }
}

// Listens in the socket's directory as it is now, checked or not.
int listenAt(const std::string& socketPath) {
  // O_PATH gives a handle on the directory without asking for read permission on it.
  int directory = ::open(Listener::directoryOf(socketPath).c_str(), O_PATH | O_CLOEXEC);
  try {
    int fd = Listener::listenOn(directory, socketPath);
    ::close(directory);
    return fd;
  } catch (...) {
    if (directory >= 0) ::close(directory);
    throw;
  }
}

// Uses lstat, so a symbolic link that leads to a socket does not count as one.
bool isSocket(const std::string& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 && S_ISSOCK(entry.st_mode);
}

bool connects(const std::string& path) {
  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy adds no terminator; the zeroed structure provides it.
  path.copy(address.sun_path, path.size());
  bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return connected;
}

std::string socketText(const std::string& socketPath) {
  try {
    int fd = listenAt(socketPath);
    ::close(fd);
    return "";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.kind(), HelperError::Kind::socket);
    return error.text();
  }
}

TEST(Listener, DirectoryOf) {
  // Repeated and trailing slashes are ignored, so "/tmp/d/s/" still has the parent "/tmp/d". A
  // bare name gives an empty string, not ".".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/tmp/d/s", "/tmp/d"},
      {"/tmp/d//s", "/tmp/d"},
      {"/s", "/"},
      {"s", ""},
      {"", ""},
      {"/tmp/d/s/", "/tmp/d"},
      {"/", "/"},
      {"a/b", "a"},
  };
  for (const auto& [path, directory] : cases) {
    EXPECT_EQ(Listener::directoryOf(path), directory) << path;
  }
}

TEST(Listener, DirectoryModes) {
  struct Case {
    mode_t mode;
    bool passes;
  };
  // What decides is whether group or others have any permission: 0710 leaves 010 and fails, while
  // 0500 and 0300 pass although the owner lacks some bits.
  const std::vector<Case> cases = {{0700, true},  {0500, true},  {0300, true},  {0750, false},
                                   {0701, false}, {0777, false}, {0710, false}, {0704, false}};
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), c.mode), 0);
    std::string expected =
        c.passes ? "" : dir.path() + " is not a 0700 directory owned by this user";
    EXPECT_EQ(unsafeText(dir.path() + "/s"), expected) << std::oct << c.mode;
  }
}

TEST(Listener, SymbolicLinksMissingDirectoriesAndStrangersFail) {
  TempDir dir;
  std::string real = dir.path() + "/real";
  std::string link = dir.path() + "/link";
  std::string file = dir.path() + "/file";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  std::ofstream(file) << "x";
  ::chmod(file.c_str(), 0600);

  EXPECT_EQ(unsafeText(real + "/s"), "");
  // The link's target was accepted just above, so it is the link itself that is refused.
  EXPECT_EQ(unsafeText(link + "/s"), link + " is not a 0700 directory owned by this user");
  // The file is private to its owner, so only its not being a directory can cause this.
  EXPECT_EQ(unsafeText(file + "/s"), file + " is not a 0700 directory owned by this user");
  EXPECT_EQ(unsafeText(dir.path() + "/absent/s"), "missing " + dir.path() + "/absent");
  // A bare name has an empty directory part, hence nothing after "missing ".
  EXPECT_EQ(unsafeText("s"), "missing ");
}

TEST(Listener, ADirectoryOfAnotherUserFails) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  TempDir dir;
  std::string other = dir.path() + "/other";
  // The mode is the accepted one, which leaves the owner as the only reason to refuse.
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  EXPECT_EQ(unsafeText(other + "/s"), other + " is not a 0700 directory owned by this user");
}

TEST(Listener, PathLengthLimit) {
  TempDir dir;
  std::string prefix = dir.path() + "/";
  // The prefix is 21 characters, so 82 more make 103, the longest path accepted; one more is
  // refused.
  std::string fits = prefix + std::string(103 - prefix.size(), 'a');
  std::string tooLong = prefix + std::string(104 - prefix.size(), 'b');
  ASSERT_EQ(fits.size(), 103u);
  EXPECT_EQ(socketText(fits), "");
  EXPECT_EQ(socketText(tooLong), "path too long");
  // The length is checked before anything is left at the path.
  EXPECT_NE(::access(tooLong.c_str(), F_OK), 0);
}

TEST(Listener, ReplacesAStaleFileWithASocketOfMode0600) {
  TempDir dir;
  std::string path = dir.path() + "/s";
  std::ofstream(path) << "stale";
  // With an empty mask nothing is withheld from new files, so the 0600 seen below has to come from
  // the listener itself.
  mode_t inherited = ::umask(0);
  int fd = listenAt(path);
  // umask returns the mask it replaces, so this one call both reads what listenAt left behind and
  // restores the test's own.
  mode_t after = ::umask(inherited);
  EXPECT_EQ(after, 0u) << "the file-creation mask was not restored";

  struct stat entry {};
  ASSERT_EQ(::lstat(path.c_str(), &entry), 0);
  EXPECT_TRUE(S_ISSOCK(entry.st_mode));
  EXPECT_EQ(entry.st_mode & 07777, 0600u);

  // It listens: a client can connect.
  EXPECT_TRUE(connects(path));
  ::close(fd);
}

TEST(Listener, BindFailureNamesTheErrorNumberAndRestoresTheMask) {
  TempDir dir;
  mode_t inherited = ::umask(022);
  // A directory that is gone since it was opened.
  std::string gone = dir.path() + "/gone";
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  // The descriptor outlives the directory's name, but no new name can be made in a removed
  // directory, so bind fails with error 2, ENOENT.
  int directory = ::open(gone.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  try {
    ::close(Listener::listenOn(directory, gone + "/s"));
    ADD_FAILURE() << "bound in a removed directory";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.text(), "bind: 2");
  }
  ::close(directory);
  EXPECT_EQ(::umask(inherited), 022u);
}

TEST(Listener, TheSocketStaysInTheDirectoryThatWasChecked) {
  // The directory is checked, then swapped for a symbolic link to another
  // private directory, and for a directory of its own, before the bind.
  for (bool toLink : {true, false}) {
    TempDir dir;
    std::string checked = dir.path() + "/run";
    std::string moved = dir.path() + "/moved";
    std::string elsewhere = dir.path() + "/elsewhere";
    ASSERT_EQ(::mkdir(checked.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    std::string path = checked + "/s";

    // The descriptor follows the directory through the rename below, while the path comes to mean
    // something else.
    int directory = Listener::openDirectory(path);
    ASSERT_EQ(::rename(checked.c_str(), moved.c_str()), 0);
    if (toLink) {
      ASSERT_EQ(::symlink(elsewhere.c_str(), checked.c_str()), 0);
    } else {
      ASSERT_EQ(::mkdir(checked.c_str(), 0777), 0);
    }
    // Lies in the directory that was checked, under its new name, so the listener has to replace
    // it there.
    std::ofstream(moved + "/s") << "stale";

    int fd = Listener::listenOn(directory, path);
    EXPECT_TRUE(isSocket(moved + "/s")) << "the socket left the checked directory";
    EXPECT_TRUE(connects(moved + "/s"));
    EXPECT_FALSE(isSocket(elsewhere + "/s"));
    EXPECT_FALSE(isSocket(checked + "/s"));

    // Removal goes through the descriptor too; by its path it would look in the wrong directory.
    Listener::removeSocket(directory, path);
    EXPECT_NE(::access((moved + "/s").c_str(), F_OK), 0);
    ::close(fd);
    ::close(directory);
  }
}

// A parent connects the moment the path appears: that first connect must
// succeed, so the path may only appear once the socket listens. The client
// spins on the path from another thread while the socket is made; many
// rounds, as the moment it looks at is short.
TEST(Listener, ThePathAppearsOnlyOnceTheSocketListens) {
  constexpr int rounds = 300;
  int refused = 0;
  TempDir dir;
  std::string path = dir.path() + "/s";
  for (int round = 0; round < rounds; ++round) {
    ::unlink(path.c_str());
    // Lets the client stop spinning if listening fails; otherwise the path would never appear and
    // join would wait forever.
    std::atomic<bool> failed{false};
    bool connected = false;
    std::thread client([&] {
      struct stat entry {};
      while (::lstat(path.c_str(), &entry) != 0) {
        if (failed.load()) return;
      }
      connected = connects(path);
    });
    int fd = -1;
    try {
      fd = listenAt(path);
    } catch (const HelperError& error) {
      ADD_FAILURE() << error.text();
      failed = true;
    }
    // The join also makes it correct to read connected, which is a plain bool written by the other
    // thread.
    client.join();
    if (fd < 0) break;
    if (!connected) ++refused;
    ::close(fd);
  }
  EXPECT_EQ(refused, 0) << "of " << rounds << " first connects";
}

// The iteration order is unspecified, so comparing the result directly suits only directories with
// a single entry.
std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The temporary name never stays beside the socket, also when the socket
// cannot take the path (a directory is there).
TEST(Listener, NothingButTheSocketIsLeftInTheDirectory) {
  TempDir dir;
  std::string path = dir.path() + "/s";
  int fd = listenAt(path);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"s"});
  ::close(fd);

  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  // Error 21 is EISDIR: a socket cannot be renamed over a directory. The failure comes at the last
  // step, when the temporary name already exists.
  EXPECT_EQ(socketText(path), "rename: 21");
  // The one name left is the directory made above, so the temporary socket was cleaned up.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"s"});
}

}  // namespace
