/*
 * Checks how desktop entries are located, parsed, matched to a window and loaded from disk. The
 * first tests work on strings alone: directory lists from environment-like values, entries from
 * literal text, and matches over hand-built lists. The DesktopDirs fixture then builds a throwaway
 * tree with a home and a system directory, writes files into it and loads it through the same
 * ordered list, so that precedence between directories can be seen. Several tests load more than
 * once in one process, because results remembered from an earlier load must not hide a later
 * change on disk.
 */
#include "platform/xdg/desktop_entries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(DesktopEntriesTest, ApplicationDirsFollowTheBaseDirectoryRules) {
  using Dirs = std::vector<std::string>;
  // With no data directory given, the home directory supplies one; with no search list, the two
  // system defaults follow it.
  EXPECT_EQ(DesktopEntries::applicationDirs(nullptr, "/home/u", nullptr),
            (Dirs{"/home/u/.local/share/applications", "/usr/local/share/applications",
                  "/usr/share/applications"}));
  // Of the pieces "/a", "relative", "", "/b/" and "/a", only absolute ones count, a trailing slash
  // is dropped and the second "/a" is a duplicate, which leaves /a and /b. The home directory is
  // not consulted, as the data directory is set.
  EXPECT_EQ(DesktopEntries::applicationDirs("/d/home/", "/home/u", "/a:relative::/b/:/a"),
            (Dirs{"/d/home/applications", "/a/applications", "/b/applications"}));
  // A relative data directory is ignored, and with no home to fall back on there is no user
  // directory at all. An empty search list acts like an unset one.
  EXPECT_EQ(DesktopEntries::applicationDirs("relative", nullptr, ""),
            (Dirs{"/usr/local/share/applications", "/usr/share/applications"}));
  // Forty distinct absolute directories, so only the bound can shorten the result, not the removal
  // of duplicates.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "/d" + std::to_string(i) + ":";
  EXPECT_EQ(DesktopEntries::applicationDirs(nullptr, nullptr, many.c_str()).size(),
            DesktopEntries::kMaxDirs);
}

TEST(DesktopEntriesTest, ParseReadsOnlyTheMainGroup) {
  // The raw string hands the parser a backslash and an "s", which it must turn into a space.
  // Name[de] comes before the plain Name and must not be taken for it, and the keys of the action
  // group come last, so a parser that ignored groups would end up with "New Window" and "wrong".
  auto entry = DesktopEntries::parse("org.example.Ed", R"(# comment
[Desktop Entry]
Type=Application
Name[de]=Bearbeiter
Name = Editor\sPlus
StartupWMClass=ed-main
Exec=ed %U

[Desktop Action new]
Name=New Window
StartupWMClass=wrong
)");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->id, "org.example.Ed");
  EXPECT_EQ(entry->name, "Editor Plus");
  EXPECT_EQ(entry->startupWmClass, "ed-main");
  EXPECT_FALSE(entry->hidden);

  struct Case {
    const char* why;
    const char* text;
    bool entry;
  };
  // Only a Type that is present and different rules an entry out; a missing one is accepted. The
  // main group itself is required.
  const Case cases[] = {
      {"no group", "Name=X\n", false},
      {"another group only", "[Desktop Action a]\nName=X\n", false},
      {"a link", "[Desktop Entry]\nType=Link\nName=X\n", false},
      {"no type", "[Desktop Entry]\nName=X\n", true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopEntries::parse("x", c.text).has_value(), c.entry) << c.why;
  }
  // A hidden entry needs no name to parse. It has to come back as an entry, since load uses it to
  // mask the same id in later directories.
  auto hidden = DesktopEntries::parse("x", "[Desktop Entry]\nHidden=true\n");
  ASSERT_TRUE(hidden.has_value());
  EXPECT_TRUE(hidden->hidden);
}

TEST(DesktopEntriesTest, ValuesAreBoundedCleanText) {
  std::string longName(10000, 'n');
  // The two control bytes are dropped while the printable rest of the escape sequence, "[31m",
  // stays as plain text. The byte 0xff is not valid UTF-8 and becomes the three-byte replacement
  // character.
  auto entry = DesktopEntries::parse(
      "x", "[Desktop Entry]\nName=" + longName + "\nStartupWMClass=a\x01\x1b[31mb\xff\n");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->name->size(), DesktopEntries::kMaxValueBytes);
  EXPECT_EQ(entry->startupWmClass, "a[31mb\xef\xbf\xbd");
  // An empty value reads as no name, so callers need not tell an empty string from a missing one.
  auto empty = DesktopEntries::parse("x", "[Desktop Entry]\nName=\n");
  EXPECT_EQ(empty->name, std::nullopt);
}

struct Row {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> startupWmClass;
  bool hidden;
};
// Keeps the order of the rows, which stands for directory precedence when several entries fit.
// Programs stay empty, as matching here rests on ids and startup classes.
std::vector<DesktopEntry> entries(std::initializer_list<Row> rows) {
  std::vector<DesktopEntry> list;
  for (const Row& row : rows) {
    DesktopEntry entry;
    entry.id = row.id;
    entry.name = row.name;
    entry.startupWmClass = row.startupWmClass;
    entry.hidden = row.hidden;
    list.push_back(entry);
  }
  return list;
}

TEST(DesktopEntriesTest, MatchPrefersAppIdThenStartupClassThenFileName) {
  const auto all = entries({
      {"firefox-esr", "Firefox ESR", "Firefox-esr", false},
      {"navigator", "Wrong: a file named like an instance", std::nullopt, false},
      {"org.example.Calc", "Calculator", std::nullopt, false},
      {"libreoffice-writer", "Writer", "libreoffice-writer", false},
      {"xeyes", "Eyes", std::nullopt, false},
      {"gone", "Gone", "gone", true},
  });
  struct Case {
    const char* why;
    std::optional<std::string> appId, instance, className;
    std::optional<std::string> id;
  };
  // Comparison ignores case. In the first row the instance "Navigator" equals the file name
  // navigator, yet the class "firefox-esr" equals the startup class "Firefox-esr" and wins. In the
  // third row no file is called org.other.Writer, so an unknown application id must not end the
  // search.
  const Case cases[] = {
      {"startup class over a file named like the instance", std::nullopt, "Navigator",
       "firefox-esr", "firefox-esr"},
      {"application id names the file", "org.example.Calc", "calc", "Calc", "org.example.Calc"},
      {"application id without a file falls to the class", "org.other.Writer", "soffice",
       "libreoffice-writer", "libreoffice-writer"},
      {"file name, any case", std::nullopt, "XEYES", std::nullopt, "xeyes"},
      {"file name of the class", std::nullopt, std::nullopt, "XEyes", "xeyes"},
      {"a hidden entry never matches", std::nullopt, "gone", "Gone", std::nullopt},
      {"nothing", std::nullopt, "unknown", "Unknown", std::nullopt},
      {"no facts", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const DesktopEntry* found = DesktopEntries::match(all, c.appId, c.instance, c.className);
    // A null result becomes nullopt, so "no match" compares like any other expected id and a
    // failure prints the id that was found.
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.why;
  }
}

TEST(DesktopEntriesTest, AnEntryNamedAfterTheAppGoesBeforeOneThatClaimsItsClass) {
  // The user's own directory comes first: its entry claims pterm's class.
  const auto all = entries({
      {"com.example.Notes", "Notes", "Pterm", false},
      {"org.example.Viewer", "Viewer", "viewer", false},
      {"pterm", "PuTTY terminal emulator", std::nullopt, false},
      {"viewer", "Viewer (file)", std::nullopt, false},
  });
  // The class "Pterm" is claimed by the first entry's startup class, but the file pterm bears the
  // application's own name and is chosen although it comes later in the list.
  const DesktopEntry* found = DesktopEntries::match(all, std::nullopt, "pterm", "Pterm");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, "pterm");
  std::vector<std::string> ids;
  // Gives all candidates, best first: the entry that match would pick, then the one that only
  // claims the class.
  for (const DesktopEntry* e : DesktopEntries::matches(all, std::nullopt, "pterm", "Pterm")) {
    ids.push_back(e->id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"pterm", "com.example.Notes"}));
  ids.clear();
  // Here the application id puts org.example.Viewer first. That entry also claims the class
  // "viewer", yet it is listed once, followed by the file named viewer.
  for (const DesktopEntry* e :
       DesktopEntries::matches(all, "org.example.Viewer", "viewer", "Viewer")) {
    ids.push_back(e->id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"org.example.Viewer", "viewer"}));
  EXPECT_TRUE(DesktopEntries::matches(all, std::nullopt, "x", "X").empty());
}

TEST(DesktopEntriesTest, ParseKeepsTheProgramsAnEntryStarts) {
  // TryExec gives the first program and Exec the second. For Exec, env and its assignment are
  // passed over, the quoted path keeps its space, and the arguments after it are dropped.
  auto entry = DesktopEntries::parse("t", R"([Desktop Entry]
Type=Application
TryExec=xfce4-terminal
Exec=env GDK_BACKEND=x11 "/opt/my term/bin/term" --class T %U
)");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->programs, (std::vector<std::string>{"xfce4-terminal", "/opt/my term/bin/term"}));
  // What flatpak starts cannot be told from the command line, so the entry parses but names no
  // program, not even flatpak itself.
  auto sandboxed = DesktopEntries::parse(
      "f", "[Desktop Entry]\nExec=/usr/bin/flatpak run --branch=stable org.example.Term\n");
  ASSERT_TRUE(sandboxed.has_value());
  EXPECT_TRUE(sandboxed->programs.empty());
}

class DesktopDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char pattern[] = "/tmp/desktop-entries-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "home/applications");
    fs::create_directories(root_ / "system/applications");
  }
  void TearDown() override {
    // The overload with an error code keeps a failed removal from throwing out of TearDown.
    // Symbolic links are removed, not followed, so the link to /dev/zero does no harm.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Rewriting an existing name truncates that file in place, so it stays the same file with new
  // content.
  void write(const std::string& dir, const std::string& file, const std::string& text) {
    std::ofstream(root_ / dir / "applications" / file) << text;
  }
  static std::vector<std::string> ids(const std::vector<DesktopEntry>& entries) {
    std::vector<std::string> out;
    for (const DesktopEntry& e : entries) out.push_back(e.id);
    return out;
  }
  // Pairs each id with its name, "-" standing for none, so tests can see which of two files with
  // one id was taken.
  static std::vector<std::string> names(const std::vector<DesktopEntry>& entries) {
    std::vector<std::string> out;
    for (const DesktopEntry& e : entries) out.push_back(e.id + "=" + e.name.value_or("-"));
    return out;
  }
  // Highest precedence first. The middle directory is never created, so each load also has to pass
  // over one that does not exist.
  std::vector<std::string> dirs() {
    return {(root_ / "home/applications").string(), (root_ / "missing/applications").string(),
            (root_ / "system/applications").string()};
  }
  fs::path root_;
};

TEST_F(DesktopDirs, LoadReadsRegularDesktopFilesWithEarlierDirsWinning) {
  write("home", "ed.desktop", "[Desktop Entry]\nName=Mine\n");
  write("system", "ed.desktop", "[Desktop Entry]\nName=System\nStartupWMClass=ed\n");
  write("system", "zed.desktop", "[Desktop Entry]\nName=Zed\n");
  write("system", "alpha.desktop", "[Desktop Entry]\nName=Alpha\n");
  write("home", "removed.desktop", "[Desktop Entry]\nHidden=true\n");
  write("system", "removed.desktop", "[Desktop Entry]\nName=Removed\n");
  write("system", "notes.txt", "[Desktop Entry]\nName=Not a desktop file\n");
  // Nothing is left of this name once the suffix is cut, so there is no id to file it under.
  write("system", ".desktop", "[Desktop Entry]\nName=No id\n");
  // Hostile shapes: a FIFO (would block a plain open), an endless device, a
  // directory and a huge file.
  ASSERT_EQ(mkfifo((root_ / "system/applications/fifo.desktop").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root_ / "system/applications/zero.desktop");
  fs::create_directory(root_ / "system/applications/dir.desktop");
  // One MiB of "#" is a single comment line, which pushes the startup class far behind the name.
  write("system", "huge.desktop",
        "[Desktop Entry]\nName=Huge\n" + std::string(1 << 20, '#') + "\nStartupWMClass=late\n");

  // The second load takes the unchanged files from the first.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load == 0 ? "read" : "remembered");
    std::vector<DesktopEntry> loaded = DesktopEntries::load(dirs());
    // Directories keep their order and files are sorted by name within each: ed and removed from
    // home, then alpha, huge and zed from system. The FIFO, the device, the directory and
    // notes.txt leave no entry.
    ASSERT_EQ(ids(loaded), (std::vector<std::string>{"ed", "removed", "alpha", "huge", "zed"}));
    EXPECT_EQ(loaded[0].name, "Mine");
    // The system's ed has a startup class, but the two files are not merged: the earlier one
    // replaces the later one whole.
    EXPECT_EQ(loaded[0].startupWmClass, std::nullopt);
    EXPECT_TRUE(loaded[1].hidden);
    // Only the first part of a huge file is read.
    EXPECT_EQ(loaded[3].name, "Huge");
    EXPECT_EQ(loaded[3].startupWmClass, std::nullopt);
    // The hidden entry stays in the list, where it blocks the system's file, but it can never be
    // matched itself.
    EXPECT_EQ(DesktopEntries::match(loaded, std::nullopt, "removed", std::nullopt), nullptr);
  }
}

TEST_F(DesktopDirs, LoadEveryKeepsTheEntriesAnotherHides) {
  write("home", "xterm.desktop", "[Desktop Entry]\nName=Notes\nExec=/bin/true\n");
  write("system", "xterm.desktop", "[Desktop Entry]\nName=XTerm\nExec=xterm\n");
  write("system", "ed.desktop", "[Desktop Entry]\nHidden=true\nExec=ed\n");
  std::vector<DesktopEntry> every = DesktopEntries::loadEvery(dirs());
  // Both files called xterm are kept in directory order, and so is the hidden ed, which has no
  // name.
  EXPECT_EQ(names(every), (std::vector<std::string>{"xterm=Notes", "ed=-", "xterm=XTerm"}));
  EXPECT_EQ(every[2].programs, (std::vector<std::string>{"xterm"}));
  EXPECT_EQ(ids(DesktopEntries::load(dirs())), (std::vector<std::string>{"xterm", "ed"}));
}

// Each load sees the files as they are now: a file changed in place with
// the same size (only its time differs), one replaced by another file with
// the same size and time, one removed, one added, one hidden by a new file
// of the same id in an earlier directory.
TEST_F(DesktopDirs, ALoadSeesEveryChangeSinceTheLast) {
  // The names written later have the same length as these, so file sizes cannot give a change
  // away.
  write("system", "ed.desktop", "[Desktop Entry]\nName=AAAA\n");
  write("system", "fmt.desktop", "[Desktop Entry]\nName=CCCC\n");
  write("system", "gone.desktop", "[Desktop Entry]\nName=Gone\n");
  ASSERT_EQ(names(DesktopEntries::load(dirs())),
            (std::vector<std::string>{"ed=AAAA", "fmt=CCCC", "gone=Gone"}));

  const fs::path system = root_ / "system/applications";
  struct stat before {};
  ASSERT_EQ(stat((system / "ed.desktop").c_str(), &before), 0);
  write("system", "ed.desktop", "[Desktop Entry]\nName=BBBB\n");
  // Moves the modification time on by a full second, as two quick writes might otherwise carry the
  // same timestamp. The array holds access time first, then modification time.
  timespec later[2] = {before.st_atim, before.st_mtim};
  later[1].tv_sec += 1;
  ASSERT_EQ(utimensat(AT_FDCWD, (system / "ed.desktop").c_str(), later, 0), 0);

  struct stat old {};
  ASSERT_EQ(stat((system / "fmt.desktop").c_str(), &old), 0);
  // Written under a name without the .desktop suffix while the old file still exists, so it is a
  // different file on disk. With size and modification time made equal, only its identity or
  // change time can reveal the swap.
  std::ofstream(system / "fmt.new") << "[Desktop Entry]\nName=DDDD\n";
  timespec same[2] = {old.st_atim, old.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (system / "fmt.new").c_str(), same, 0), 0);
  fs::rename(system / "fmt.new", system / "fmt.desktop");

  fs::remove(system / "gone.desktop");
  write("system", "new.desktop", "[Desktop Entry]\nName=New\n");
  EXPECT_EQ(names(DesktopEntries::load(dirs())),
            (std::vector<std::string>{"ed=BBBB", "fmt=DDDD", "new=New"}));

  // The home copy takes over the id and also moves to the front, since home is read first.
  write("home", "fmt.desktop", "[Desktop Entry]\nName=Mine\n");
  EXPECT_EQ(names(DesktopEntries::load(dirs())),
            (std::vector<std::string>{"fmt=Mine", "ed=BBBB", "new=New"}));
}

TEST_F(DesktopDirs, ManyFilesAreCutAtTheBound) {
  // Ten files more than the bound. Entries without a name still count, so the bare group header is
  // enough.
  for (std::size_t i = 0; i < DesktopEntries::kMaxFilesPerDir + 10; ++i) {
    write("system", "app" + std::to_string(100000 + i) + ".desktop", "[Desktop Entry]\n");
  }
  EXPECT_EQ(DesktopEntries::load(dirs()).size(), DesktopEntries::kMaxFilesPerDir);
}

}  // namespace
