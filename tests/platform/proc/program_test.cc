// What a process runs, read from /proc, against processes started under
// names that hide it.
#include "platform/proc/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A version suffix may be digits alone, digits with dots or set off by a dash, and case is
// ignored: "Python3" counts like "python3".
TEST(ProgramTest, InterpretersAreKnownWithOrWithoutAVersion) {
  for (const char* name : {"sh", "bash", "dash", "python3", "python3.11", "perl", "perl5.36.0",
                           "ruby3.1", "guile-3.0", "gjs-console", "java", "ksh93", "Python3"}) {
    EXPECT_TRUE(Proc::interpreter(name)) << name;
  }
  // A known name at the start is not enough: "shell" begins with "sh" and "pythonista" with
  // "python", yet neither is an interpreter. "3.11" is a version with no name before it.
  for (const char* name : {"xterm", "terminator", "shell", "pythonista", "", "3.11", "kitty"}) {
    EXPECT_FALSE(Proc::interpreter(name)) << name;
  }
}

TEST(ProgramTest, ArgumentsFollowTheProgramsOwnName) {
  using Args = std::vector<std::string>;
  // The explicit length keeps the NULs inside the literal. The text with its written NULs is 44
  // bytes; the 45th is the literal's own terminator, so the line ends in two NULs. That empty
  // argument and the one after -O are both dropped.
  const std::string line("python3\0-O\0\0/usr/bin/terminator\0--class\0Foo\0", 45);
  EXPECT_EQ(Proc::arguments(line, 8), (Args{"-O", "/usr/bin/terminator", "--class", "Foo"}));
  // The limit counts the arguments kept: the empty one between these two uses up none of it.
  EXPECT_EQ(Proc::arguments(line, 2), (Args{"-O", "/usr/bin/terminator"}));
  EXPECT_EQ(Proc::arguments(std::string("a", 1), 8), Args{});
  EXPECT_EQ(Proc::arguments("", 8), Args{});
  EXPECT_EQ(Proc::arguments(std::string("a\0b", 3), 8), Args{"b"});  // no final NUL
}

// A scratch directory and the children started in it, all gone afterwards.
class Children : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/proc-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Resolved once here, so that paths built from dir_ compare equal to the resolved paths the
    // lookups return, even where /tmp is itself a link.
    dir_ = fs::canonical(pattern);
  }
  void TearDown() override {
    // Each child is killed and then collected before the directory goes, so none is left running
    // in it or stays behind as a zombie. A child that has already ended keeps its pid until
    // waitpid, so the signal cannot reach a stranger.
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs argv (argv[0] as the name it goes by) in the scratch directory.
  pid_t start(const std::string& program, std::vector<std::string> argv) {
    // The program file and argv[0] are given separately, which lets a test start a program under a
    // name that is not its own. The child leaves by _exit when chdir or exec fails, so it never
    // goes on to run the test code it inherited.
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(program.c_str(), args.data());
      _exit(127);
    }
    children_.push_back(pid);
    return pid;
  }

  // The program once the child has started it (its exec done).
  static ProgramFacts once(pid_t pid, std::string_view exe, std::size_t files) {
    // Until its exec is done the child is still a copy of this test program, so the first file's
    // base name is checked too. `files` must be at least 1, since that count is what guards
    // files[0]. After 500 tries 10 ms apart, about 5 seconds, the last reading is returned as it
    // is and the caller's assertions decide.
    ProgramFacts facts;
    for (int i = 0; i < 500; ++i) {
      facts = Proc::program(pid);
      if (facts.readable && facts.files.size() >= files &&
          Proc::baseName(facts.files[0].path) == exe) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return facts;
  }

  // Both stat and canonical follow links, so the identity of a link is that of the file it leads
  // to. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  static FileIdentity identity(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return FileIdentity{fs::canonical(path).string(), static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_nlink)};
  }

  // Files made here have no execute permission; a test that needs it adds it afterwards.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }

  fs::path dir_;
  // Filled by start and emptied of life in TearDown; a child started any other way must be
  // collected by its own test.
  std::vector<pid_t> children_;
};

// The link count is not compared, so a difference there alone does not fail a test.
void expectSame(const FileIdentity& got, const FileIdentity& expected) {
  EXPECT_EQ(got.path, expected.path);
  EXPECT_EQ(got.device, expected.device);
  EXPECT_EQ(got.inode, expected.inode);
}

TEST_F(Children, ALinkNamedNotesRunsTheFileItPointsAt) {
  const fs::path sleep = fs::canonical("/bin/sleep");
  fs::create_symlink(sleep, dir_ / "notes");
  pid_t pid = start((dir_ / "notes").string(), {"notes", "30"});
  ProgramFacts facts = once(pid, sleep.filename().string(), 1);
  ASSERT_TRUE(facts.readable);
  ASSERT_EQ(facts.files.size(), 1u);  // sleep is no interpreter: its arguments are not read
  expectSame(facts.files[0], identity(sleep));
}

// The script is reached through a link, and the file expected is the link's target. The command
// after sleep keeps the shell in place: a shell that replaces itself with its last command would
// otherwise turn into sleep.
TEST_F(Children, AnInterpretersScriptIsItsProgramFromItsWorkingDirectory) {
  write("real-terminal", "sleep 30\nexit 0\n");
  fs::create_symlink(dir_ / "real-terminal", dir_ / "notes");
  // Resolved because /proc names the real file: where /bin/sh leads to dash, once has to wait for
  // "dash", not "sh".
  const fs::path sh = fs::canonical("/bin/sh");
  // Relative to the child's working directory, which is not ours.
  pid_t pid = start(sh.string(), {"sh", "notes"});
  ProgramFacts facts = once(pid, sh.filename().string(), 2);
  ASSERT_TRUE(facts.readable);
  ASSERT_EQ(facts.files.size(), 2u);
  expectSame(facts.files[0], identity(sh));
  expectSame(facts.files[1], identity(dir_ / "real-terminal"));
}

// Which argument is an option's value is not worked out: both files are reported, in the order of
// the arguments, after the interpreter itself. "-I" names no file and adds nothing.
TEST_F(Children, AFileNamedLikeAnOptionsValueDoesNotHideTheScript) {
  // perl -I lib script: "lib" is a file here, and the script comes after it.
  write("lib", "");
  write("real-script", "sleep 30;\n");
  const fs::path perl = fs::canonical("/usr/bin/perl");
  pid_t pid = start(perl.string(), {"perl", "-I", "lib", "real-script"});
  ProgramFacts facts = once(pid, perl.filename().string(), 3);
  ASSERT_TRUE(facts.readable);
  ASSERT_EQ(facts.files.size(), 3u);
  expectSame(facts.files[1], identity(dir_ / "lib"));
  expectSame(facts.files[2], identity(dir_ / "real-script"));
}

// Unlike a symbolic link, a hard link has no target to resolve to, so the path cannot show that
// the two names are one program. Device and inode do.
TEST_F(Children, AHardLinkIsTheSameFile) {
  write("program", "sleep 30\n");
  fs::create_hard_link(dir_ / "program", dir_ / "notes");
  const FileIdentity original = identity(dir_ / "program");
  auto linked = Proc::fileIdentity(AT_FDCWD, (dir_ / "notes").string());
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(linked->path, (dir_ / "notes").string());  // a hard link has its own path
  EXPECT_EQ(linked->inode, original.inode);
  EXPECT_EQ(linked->device, original.device);
  EXPECT_EQ(linked->links, 2u);
}

// Opening a fifo for reading normally waits for a writer, and none ever comes here, so a lookup
// that did so would hang the test.
TEST_F(Children, OnlyRegularFilesAreFilesAndNothingBlocks) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(Proc::fileIdentity(AT_FDCWD, (dir_ / "fifo").string()));
  EXPECT_FALSE(Proc::fileIdentity(AT_FDCWD, dir_.string()));
  EXPECT_FALSE(Proc::fileIdentity(AT_FDCWD, "/dev/zero"));
  EXPECT_FALSE(Proc::fileIdentity(AT_FDCWD, (dir_ / "missing").string()));
  EXPECT_FALSE(Proc::fileIdentity(AT_FDCWD, ""));
}

TEST_F(Children, LocateSearchesThePathThenTheUsualDirectories) {
  write("tool", "");
  fs::permissions(dir_ / "tool", fs::perms::owner_all);
  write("plain", "");  // not executable
  // The relative entry is passed over and the search goes on to the next directory.
  auto found = Proc::locate("tool", "relative:" + dir_.string());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, (dir_ / "tool").string());
  EXPECT_FALSE(Proc::locate("plain", dir_.string()));
  auto sh = Proc::locate("sh", "/nowhere");
  ASSERT_TRUE(sh.has_value());
  EXPECT_EQ(sh->path, fs::canonical("/bin/sh").string());
  // A name with a slash is not searched for: it is refused when relative, and taken as it stands
  // when absolute, even with an empty search path.
  EXPECT_FALSE(Proc::locate("relative/sh", "/bin"));
  EXPECT_EQ(Proc::locate((dir_ / "tool").string(), "")->path, (dir_ / "tool").string());
}

TEST(ProgramTest, AProcessThatIsGoneTellsNothing) {
  EXPECT_FALSE(Proc::program(0).readable);
  EXPECT_FALSE(Proc::program(-5).readable);
  pid_t child = fork();
  if (child == 0) _exit(0);
  // Collecting the child removes its /proc entry; as a zombie it would still have one.
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(Proc::program(child).readable);
  ProgramFacts self = Proc::program(getpid());
  ASSERT_TRUE(self.readable);
  EXPECT_EQ(self.files.at(0).path, fs::canonical("/proc/self/exe").string());
}

}  // namespace
