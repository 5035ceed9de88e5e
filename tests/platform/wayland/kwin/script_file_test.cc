/*
 * Follows a KWin script from template to temporary file: located from the program's path, read
 * within a size limit, filled with a bus name and a run token, and written to a private copy. The
 * steps are tested apart from each other, and the first three also with input they must refuse.
 * TempTree provides real directories, because locating and reading work on the file system. The
 * copy lives as long as its object, so its path must not be used after that.
 */
#include "platform/wayland/kwin/script_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() {
    std::string pattern = (fs::temp_directory_path() / "kwin-script-XXXXXX").string();
    // mkdtemp() writes the chosen name over the X's in place, which is why it gets the string's
    // mutable data; root_ is set only on success.
    if (mkdtemp(pattern.data())) root_ = pattern;
  }
  ~TempTree() {
    // The overload with an error code doesn't throw on a file system error, which in a destructor
    // would end the whole test program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string make(const std::string& relative, const std::string& text) const {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller gets the path.
    std::ofstream(path) << text;
    return path.string();
  }
  [[nodiscard]] const std::string& root() const { return root_; }

 private:
  std::string root_;
};

TEST(KWinScriptFileTest, FillsTheBusNameAndTokenIntoEveryPlace) {
  const auto filled = KWinScriptFile::fill(
      "callDBus(\"@QUENLOR_BUS_NAME@\", \"@QUENLOR_RUN_TOKEN@\"); // @QUENLOR_BUS_NAME@", ":1.42",
      "12345");
  ASSERT_TRUE(filled);
  EXPECT_EQ(*filled, "callDBus(\":1.42\", \"12345\"); // :1.42");
}

TEST(KWinScriptFileTest, RefusesWhatCouldLeaveTheJavaScriptString) {
  const std::string text = "a(\"@QUENLOR_BUS_NAME@\", \"@QUENLOR_RUN_TOKEN@\")";
  // A quote or backslash could end or alter the string literal in the script. Each text is tried
  // as the name and then as the token, since both are placed between quotes.
  for (const char* name : {"", ":1.4\"); evil(\"", ":1.4\\", "a b", "x\n"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(KWinScriptFile::fill(text, name, "1"));
    EXPECT_FALSE(KWinScriptFile::fill(text, ":1.2", name));
  }
  // D-Bus limits bus names to 255 bytes; this is one more.
  EXPECT_FALSE(KWinScriptFile::fill(text, std::string(256, 'a'), "1"));
  // A template without the places is not ours.
  EXPECT_FALSE(KWinScriptFile::fill("callDBus()", ":1.2", "1"));
  EXPECT_FALSE(KWinScriptFile::fill("\"@QUENLOR_BUS_NAME@\"", ":1.2", "1"));
}

TEST(KWinScriptFileTest, FindsTheTemplateOfTheInstalledOrTheBuildLayout) {
  TempTree tree;
  // The program's own folder is there: the paths are resolved through it.
  tree.make("usr/libexec/quenlor/quenlor-computer-use", "");
  tree.make("build/bin/quenlor-computer-use", "");
  tree.make("elsewhere/bin/quenlor-computer-use", "");
  const std::string installed = tree.make("usr/share/quenlor/kwin/windows.js", "x");
  // Both sides are made canonical, so that links or .. in either path don't matter to the
  // comparison.
  EXPECT_EQ(fs::canonical(
                KWinScriptFile::locate(tree.root() + "/usr/libexec/quenlor/quenlor-computer-use")),
            fs::canonical(installed));
  const std::string built = tree.make("build/share/quenlor/kwin/windows.js", "x");
  EXPECT_EQ(fs::canonical(KWinScriptFile::locate(tree.root() + "/build/bin/quenlor-computer-use")),
            fs::canonical(built));
  // The program exists here but no template does, so the answer is an empty path and not a guess.
  EXPECT_EQ(KWinScriptFile::locate(tree.root() + "/elsewhere/bin/quenlor-computer-use"), "");
  EXPECT_EQ(KWinScriptFile::locate("quenlor-computer-use"), "");
}

TEST(KWinScriptFileTest, ReadsOnlySmallRegularFiles) {
  TempTree tree;
  EXPECT_EQ(KWinScriptFile::read(tree.make("small.js", "var a;")), "var a;");
  EXPECT_FALSE(KWinScriptFile::read(
      tree.make("large.js", std::string(KWinScriptFile::maxTemplateBytes + 1, 'a'))));
  // A directory can be opened on Linux, so it takes a check of the file type to refuse it.
  EXPECT_FALSE(KWinScriptFile::read(tree.root()));
  EXPECT_FALSE(KWinScriptFile::read(tree.root() + "/missing.js"));
  EXPECT_FALSE(KWinScriptFile::read(""));
}

TEST(KWinScriptFileTest, TheCopyIsPrivateAndGoesWithItsObject) {
  // Declared outside the block, so the path can still be checked once the copy is destroyed.
  std::string file;
  {
    KWinScriptCopy copy("print(1);");
    file = copy.path();
    ASSERT_FALSE(file.empty());
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "print(1);");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask leaves out the file type bits, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(fs::path(file).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));
}

}  // namespace
