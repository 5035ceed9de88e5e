// Program names remembered between lookups: every change that could move a
// name to another file is seen, and a remembered answer is never stale.
#include "platform/proc/located.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

const std::string kName = "quenlor-located-tool";

// Three search directories, a/ b/ c/, with the program in b/; every time set
// an hour back, so that a change made by the test shows in the times
// whatever the clock's resolution.
class Located : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/proc-located-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern);
    for (const char* d : {"a", "b", "c"}) fs::create_directory(dir_ / d);
    program(dir_ / "b" / kName);
    age();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void program(const fs::path& path, bool executable = true) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
  }

  // Sets the times of everything below the scratch directory `ago` back.
  void age(int seconds = 3600) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }

  std::string searchPath() const {
    return (dir_ / "a").string() + ":" + (dir_ / "b").string() + ":" + (dir_ / "c").string();
  }

  std::optional<std::string> where(Proc::LocatedPrograms& memo) {
    auto found = memo.locate({kName}, searchPath());
    if (found.size() != 1 || !found[0]) return std::nullopt;
    return found[0]->path;
  }

  fs::path dir_;
};

TEST_F(Located, AnAnswerIsRememberedWhileNothingChanged) {
  Proc::LocatedPrograms memo(std::chrono::nanoseconds(0));
  EXPECT_EQ(where(memo), (dir_ / "b" / kName).string());
  EXPECT_EQ(where(memo), (dir_ / "b" / kName).string());
  EXPECT_EQ(where(memo), (dir_ / "b" / kName).string());
  EXPECT_EQ(memo.lookups(), 1u);
}

// Each change, made after the answer was remembered, and where the name is
// found afterwards (nothing: not found).
TEST_F(Located, EveryChangeThatMovesTheNameIsSeen) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    std::optional<std::string> after;  // below the scratch directory
  };
  const std::vector<Case> cases{
      {"a program of that name put in an earlier directory",
       [](const fs::path& d) {
         std::ofstream(d / "a" / kName) << "#!/bin/sh\n";
         fs::permissions(d / "a" / kName, fs::perms::owner_all);
       },
       "a/" + kName},
      {"the file removed", [](const fs::path& d) { fs::remove(d / "b" / kName); }, std::nullopt},
      {"the file removed, another of that name later on the path",
       [](const fs::path& d) {
         std::ofstream(d / "c" / kName) << "#!/bin/sh\n";
         fs::permissions(d / "c" / kName, fs::perms::owner_all);
         fs::remove(d / "b" / kName);
       },
       "c/" + kName},
      {"the file moved away and a link to another program put in its place",
       [](const fs::path& d) {
         std::ofstream(d / "c" / "other") << "#!/bin/sh\n";
         fs::permissions(d / "c" / "other", fs::perms::owner_all);
         fs::rename(d / "b" / kName, d / "c" / "old");
         fs::create_symlink(d / "c" / "other", d / "b" / kName);
       },
       "c/other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Proc::LocatedPrograms memo(std::chrono::nanoseconds(0));
    ASSERT_EQ(where(memo), (dir_ / "b" / kName).string());
    c.change(dir_);
    auto expected = c.after ? std::optional<std::string>((dir_ / *c.after).string()) : std::nullopt;
    EXPECT_EQ(where(memo), expected);
    EXPECT_EQ(where(memo), expected);
  }
}

// A link re-pointed in place of the name: the directory's times may stay as
// they were (a link replaced by rename), the file it leads to does not.
TEST_F(Located, ALinkPointedElsewhereIsSeen) {
  for (const char* target : {"one", "two"}) program(dir_ / "c" / target);
  fs::remove(dir_ / "b" / kName);
  fs::create_symlink(dir_ / "c" / "one", dir_ / "b" / kName);
  age();
  Proc::LocatedPrograms memo(std::chrono::nanoseconds(0));
  ASSERT_EQ(where(memo), (dir_ / "c" / "one").string());
  fs::create_symlink(dir_ / "c" / "two", dir_ / "b" / "next");
  age();  // the directory's times as they were before
  fs::rename(dir_ / "b" / "next", dir_ / "b" / kName);
  EXPECT_EQ(where(memo), (dir_ / "c" / "two").string());
}

// A name there but not executable in an earlier directory may become
// executable without its directory changing: such an answer is looked up
// every time, and the change is seen.
TEST_F(Located, ANameThereButNotUsableIsNeverRemembered) {
  program(dir_ / "a" / kName, false);
  age();
  Proc::LocatedPrograms memo(std::chrono::nanoseconds(0));
  EXPECT_EQ(where(memo), (dir_ / "b" / kName).string());
  EXPECT_EQ(where(memo), (dir_ / "b" / kName).string());
  EXPECT_EQ(memo.lookups(), 2u);
  fs::permissions(dir_ / "a" / kName, fs::perms::owner_all);
  EXPECT_EQ(where(memo), (dir_ / "a" / kName).string());
}

// A link to nothing yet in an earlier directory leads to a program once its
// target appears, elsewhere: never remembered either.
TEST_F(Located, ALinkToNothingYetIsNeverRemembered) {
  fs::create_symlink(dir_ / "c" / "later", dir_ / "a" / kName);
  age();
  Proc::LocatedPrograms memo(std::chrono::nanoseconds(0));
  EXPECT_EQ(where(memo), (dir_ / "b" / kName).string());
  program(dir_ / "c" / "later");
  EXPECT_EQ(where(memo), (dir_ / "c" / "later").string());
}

// Times younger than the settling time may hide a change made in the same
// tick of the file system's clock: nothing that new is remembered.
TEST_F(Located, RecentTimesAreNotTrusted) {
  age(0);
  Proc::LocatedPrograms memo(std::chrono::hours(1));
  EXPECT_EQ(where(memo), (dir_ / "b" / kName).string());
  EXPECT_EQ(where(memo), (dir_ / "b" / kName).string());
  EXPECT_EQ(memo.lookups(), 2u);
}

// Past its capacity the memo starts over: answers stay right.
TEST_F(Located, AFullMemoStartsOver) {
  for (const char* name : {"x1", "x2", "x3"}) program(dir_ / "c" / name);
  age();
  Proc::LocatedPrograms memo(std::chrono::nanoseconds(0), 2);
  for (int round = 0; round < 2; ++round) {
    auto found = memo.locate({"x1", "x2", "x3", "x-missing"}, searchPath());
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0]->path, (dir_ / "c" / "x1").string());
    EXPECT_EQ(found[1]->path, (dir_ / "c" / "x2").string());
    EXPECT_EQ(found[2]->path, (dir_ / "c" / "x3").string());
    EXPECT_FALSE(found[3]);
  }
  EXPECT_GT(memo.lookups(), 4u);
}

}  // namespace
