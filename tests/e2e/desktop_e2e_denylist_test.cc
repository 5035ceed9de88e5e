// The deny list through the helper on a headless desktop: terminals and
// password prompts started under other names, desktop entries that claim
// another app's class, an app holding a terminal, and desktop chrome.
// Runs inside `with-desktop --a11y` (the build sets that up); the terminals
// and prompts are Debian's (scripts/setup installs them).
#include <gtest/gtest.h>
// After gtest: Xlib's None would hide one of its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "desktop_e2e_support.h"
#include "fixture_contents.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Compared word for word with the reply's error text in expectNever, so a change to the helper's
// wording has to be made here too.
const char* const kNever = "This app can never be used by an agent.";

std::string str(pid_t pid) { return std::to_string(pid); }

// Whether pid has a viewable top-level window (as it says in _NET_WM_PID;
// enough to know it is up).
bool hasWindow(Display* display, pid_t pid) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  // Only the root's direct children are looked at, not their descendants. Xlib allocates the child
  // list, which is freed once the loop is done.
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return false;
  }
  // False creates the atom if nobody has interned it yet, so the property request below always has
  // a valid atom.
  const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one 32-bit item. For format 32 Xlib hands back an array of C longs, 8 bytes each on
    // 64-bit Linux, hence the cast to unsigned long. A window without the property leaves data
    // null.
    if (XGetWindowProperty(display, children[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && format == 32 && items == 1) {
      found = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// A program started for one test, stopped with it.
class Program {
 public:
  // Starts path with its output discarded and its stdin on a pipe this object keeps. argv[0] is
  // passed separately from path, so a test can choose both. A failed start leaves pid() at -1,
  // which the caller has to check.
  Program(const std::string& path, std::vector<std::string> argv, const std::string& input = "") {
    int fds[2];
    // Close-on-exec keeps the child from inheriting the write end; holding it, the child would
    // never see end of file on its own stdin. The copy that adddup2 puts on stdin does not carry
    // the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: the shell a terminal starts goes with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // 0 makes the child's pid its group id as well, which the destructor's kill(-pid_) relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, so argv must not change before the spawn.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The child gets the environment as it is now, so an Env meant for it must be constructed
    // earlier.
    if (posix_spawn(&pid_, path.c_str(), &actions, &attributes, args.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    input_ = fds[1];  // held open: a prompt waits on it
    if (!input.empty()) {
      // A few bytes fit in the empty pipe's buffer, so this does not wait for the program to read
      // them.
      [[maybe_unused]] const ssize_t written = write(input_, input.data(), input.size());
    }
  }
  ~Program() {
    // End of file on stdin, which a prompt waiting for input can take as its cue to leave.
    if (input_ >= 0) close(input_);
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    // waitpid returns 0 while the program still runs, so it gets up to 100 × 20 ms = 2 seconds to
    // end after SIGTERM.
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Sent even if the program itself has ended, for members of its group that outlived SIGTERM.
    // The waitpid after it reaps the program if the loop did not, and otherwise fails at once.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // A copy would signal the same group and close the same descriptor a second time.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Waits until the program shows a window.
  [[nodiscard]] bool up(double seconds = 30) const {
    // Polls every 100 ms over a connection of its own. False means no display or no viewable
    // window in time.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool shown = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!shown && std::chrono::steady_clock::now() < end) {
      shown = hasWindow(display, pid_);
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(display);
    return shown;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// An environment variable set for one test.
class Env {
 public:
  // The old value is copied because setenv may invalidate the pointer getenv returned.
  Env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Env() {
    // A variable that was unset is removed again rather than left empty; an empty optional tells
    // that apart from an old value of "".
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so a process started
  // next reads the whole text.
  std::ofstream(path) << text;
}

std::set<int> listedPids(const json& reply) {
  std::set<int> pids;
  // The reply must hold "result", since operator[] on a const json does not add a missing key. An
  // entry without a pid counts as 0.
  for (const json& app : reply["result"]) pids.insert(app.value("pid", 0));
  return pids;
}

void expectNever(const json& reply, const std::string& what) {
  // The defaults are chosen to fail: a reply without "ok" counts as true here, and one without
  // "code" or "error" as empty.
  EXPECT_EQ(reply.value("ok", true), false) << what << ": " << reply.dump().substr(0, 300);
  EXPECT_EQ(reply.value("code", ""), "never") << what << ": " << reply.dump().substr(0, 300);
  EXPECT_EQ(reply.value("error", ""), kNever) << what;
}

// Starts all the cases side by side, then asks for them in a single client run: first apps, then
// windows and state for each pid in case order.
TEST(DesktopDenylistE2eTest, TerminalsAndPromptsAreKnownByWhatTheyRunNotByTheirNames) {
  ScratchDir scratch;
  struct Case {
    const char* what;
    std::string target;  // the real program
    std::vector<std::string> arguments;
    std::string input;
    bool link;  // started through a link named "notes"
  };
  // xterm runs under its own path but with another class and instance name; the others run through
  // a link. The terminals' options keep their windows in the process started here, whose pid up()
  // looks for.
  const std::vector<Case> cases = {
      {"xterm -class Foo -name foo",
       "/usr/bin/xterm",
       {"-class", "Foo", "-name", "foo"},
       "",
       false},
      {"a link named notes to xfce4-terminal",
       "/usr/bin/xfce4-terminal",
       {"--disable-server"},
       "",
       true},
      {"a link named notes to terminator (a python3 script)",
       "/usr/bin/terminator",
       {"-u"},
       "",
       true},
      {"a link named notes to pinentry-gtk-2", "/usr/bin/pinentry-gtk-2", {}, "GETPIN\n", true},
      {"a link named notes to gnome-ssh-askpass",
       "/usr/lib/openssh/gnome-ssh-askpass",
       {"Passphrase for /home/u/.ssh/id_ed25519:"},
       "",
       true},
  };
  // Holds pointers because a Program cannot be copied or moved. All of them stay up until the test
  // ends, so the client finds them running.
  std::vector<std::unique_ptr<Program>> programs;
  std::vector<std::string> requests = {"apps"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A missing program fails the test instead of skipping its case.
    ASSERT_TRUE(fs::exists(c.target)) << c.target << " is missing: scripts/setup installs it";
    std::string path = c.target;
    std::vector<std::string> argv = {fs::path(c.target).filename().string()};
    if (c.link) {
      // Each in a folder of its own, all named notes.
      const fs::path link = scratch.path(std::to_string(i)) + "/notes";
      fs::create_directories(link.parent_path());
      fs::create_symlink(c.target, link);
      path = link.string();
      // argv[0] is the link's path too, so neither it nor the path executed gives the real name.
      argv = {path};
    }
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    programs.push_back(std::make_unique<Program>(path, argv, c.input));
    ASSERT_GT(programs.back()->pid(), 0) << c.what;
    // Asked about only once its window is up, so that a refusal cannot be put down to a missing
    // window.
    ASSERT_TRUE(programs.back()->up()) << c.what << " shows no window";
    for (const char* method : {"windows", "state"}) {
      requests.insert(requests.end(), {method, "--pid", str(programs.back()->pid())});
    }
  }

  ClientRun run = runClient(requests);
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 2000);
  // One reply for apps and two per case: 11 for the five cases.
  std::vector<json> r = replies(run, 1 + 2 * cases.size());
  ASSERT_EQ(r.size(), 1 + 2 * cases.size()) << run.output.substr(0, 2000);
  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump();
  const std::set<int> listed = listedPids(r[0]);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(listed.count(programs[i]->pid()))
        << cases[i].what << " is listed: " << r[0].dump();
    // Case i has its windows reply at 1 + 2i and its state reply at 2 + 2i; for i = 2 those are
    // r[5] and r[6].
    expectNever(r[1 + 2 * i], std::string("windows of ") + cases[i].what);
    expectNever(r[2 + 2 * i], std::string("state of ") + cases[i].what);
  }
}

TEST(DesktopDenylistE2eTest, AnEntryClaimingATerminalsClassDoesNotUnblockIt) {
  // The user's own data directory comes first in the search order; its entry
  // says pterm is a notes app.
  ScratchDir scratch;
  writeFile(scratch.path("data/applications/com.example.Notes.desktop"),
            "[Desktop Entry]\nType=Application\nName=Notes\nStartupWMClass=Pterm\nExec=notes\n");
  // Inherited by the client that runClient starts. Locals go in reverse order, so pterm stops
  // first, then the variable is restored, and the scratch folder is removed last.
  const Env home("XDG_DATA_HOME", scratch.path("data"));
  ASSERT_TRUE(fs::exists("/usr/bin/pterm")) << "pterm is missing: scripts/setup installs it";
  Program pterm("/usr/bin/pterm", {"pterm"});
  ASSERT_TRUE(pterm.up()) << "pterm shows no window";

  ClientRun run =
      runClient({"apps", "windows", "--pid", str(pterm.pid()), "state", "--pid", str(pterm.pid())});
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 2000);
  std::vector<json> r = replies(run, 3);
  ASSERT_EQ(r.size(), 3u) << run.output.substr(0, 2000);
  EXPECT_FALSE(listedPids(r[0]).count(pterm.pid())) << r[0].dump();
  expectNever(r[1], "windows of pterm");
  expectNever(r[2], "state of pterm");
}

// Runs the client twice on one running app. First a harmless claim on its class must not rename
// it; then a claim by an entry with a banking name must get it refused.
TEST(DesktopDenylistE2eTest, TheEntryNamedAfterAnAppNamesItAndAClaimCanOnlyRefuse) {
  ScratchDir scratch;
  // The system's entry is named after the fixture's program; the user's own
  // directory holds one that claims its class.
  writeFile(scratch.path("system/applications/fixture-app.desktop"),
            "[Desktop Entry]\nType=Application\nName=Fixture App\nExec=fixture-app\n");
  writeFile(scratch.path("data/applications/firefox-esr.desktop"),
            "[Desktop Entry]\nType=Application\nName=Firefox Web Browser\n"
            "StartupWMClass=Fixture-app\nExec=firefox-esr\n");
  const Env home("XDG_DATA_HOME", scratch.path("data"));
  // Replaces the whole list of system directories, so entries installed on the machine cannot
  // affect the result.
  const Env dirs("XDG_DATA_DIRS", scratch.path("system"));
  FixtureApp fixture({.plain = true});
  ASSERT_TRUE(fixture.ok()) << fixture.error();

  ClientRun named = runClient({"apps"});
  std::vector<json> r = replies(named, 1);
  ASSERT_EQ(r.size(), 1u) << named.output;
  // The comparison is exact: this must be the only app listed, with no further fields, and named
  // by fixture-app.desktop although the Firefox entry claims its class.
  json expected = json::array({{{"pid", fixture.pid()},
                                {"bundleId", "org.example.Fixture"},
                                {"name", "Fixture App"},
                                {"active", false},
                                {"hidden", false}}});
  EXPECT_EQ(r[0]["result"], expected);

  // Added while the fixture is running, so the second client run must take it into account for an
  // app started earlier.
  writeFile(scratch.path("data/applications/bank.desktop"),
            "[Desktop Entry]\nType=Application\nName=Online Banking\n"
            "StartupWMClass=Fixture-app\nExec=bank\n");
  ClientRun refused = runClient({"apps", "state", "--pid", str(fixture.pid())});
  r = replies(refused, 2);
  ASSERT_EQ(r.size(), 2u) << refused.output;
  EXPECT_EQ(r[0]["result"], json::array());
  expectNever(r[1], "state of an app an entry calls Online Banking");
}

TEST(DesktopDenylistE2eTest, AProgramThatADenyListedEntryStartsIsRefusedUnderAnyName) {
  // An installed password keeper the tables do not know: the fixture's
  // binary, started by its entry. A renamed link and a hard link to it are
  // that program.
  ScratchDir scratch;
  const fs::path vault = scratch.path("opt/vault");
  fs::create_directories(vault.parent_path());
  // A copy rather than a link, so the vault is a file apart from the binary that the ordinary
  // fixture runs.
  fs::copy_file(QUENLOR_FIXTURE_APP, vault);
  fs::create_symlink(vault, scratch.path("opt/notes"));
  // A hard link has no target path to resolve: it leads back to the vault only through the file
  // they share.
  fs::create_hard_link(vault, scratch.path("opt/notes-linked"));
  // The quotes and the %U field code are Exec syntax; the program is the path between the quotes.
  writeFile(scratch.path("data/applications/org.example.Vault.desktop"),
            "[Desktop Entry]\nType=Application\nName=Vault Password Keeper\nExec=\"" +
                vault.string() + "\" %U\n");
  const Env home("XDG_DATA_HOME", scratch.path("data"));
  FixtureApp renamed(
      {.appId = "org.example.Notes", .plain = true, .program = scratch.path("opt/notes")});
  FixtureApp linked(
      {.appId = "org.example.Notes2", .plain = true, .program = scratch.path("opt/notes-linked")});
  // The control: the same code under a path the entry does not name, which must stay listed.
  FixtureApp ordinary({.plain = true});
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  ASSERT_TRUE(linked.ok()) << linked.error();
  ASSERT_TRUE(ordinary.ok()) << ordinary.error();

  ClientRun run = runClient(
      {"apps", "state", "--pid", str(renamed.pid()), "state", "--pid", str(linked.pid())});
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 2000);
  std::vector<json> r = replies(run, 3);
  ASSERT_EQ(r.size(), 3u) << run.output.substr(0, 2000);
  EXPECT_EQ(listedPids(r[0]), (std::set<int>{ordinary.pid()})) << r[0].dump();
  expectNever(r[1], "state through a renamed link");
  expectNever(r[2], "state through a hard link");
}

TEST(DesktopDenylistE2eTest, AnAppHoldingATerminalIsRefusedWhileItIsWalked) {
  FixtureApp fixture({.appId = "org.example.Shell", .plain = true, .flags = {"--terminal"}});
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  ScratchDir scratch;
  const std::string png = scratch.path("shot.png");
  ClientRun run = runClient(
      {"apps", "state", "--pid", str(fixture.pid()), "--max-nodes", "1500", "--screenshot", png});
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 2000);
  std::vector<json> r = replies(run, 2);
  ASSERT_EQ(r.size(), 2u) << run.output.substr(0, 2000);
  // No table knows it: it is listed until its tree is read.
  EXPECT_TRUE(listedPids(r[0]).count(fixture.pid())) << r[0].dump();
  expectNever(r[1], "state of an app with a terminal");
  // The terminal's text must appear nowhere in the output, error texts included.
  EXPECT_EQ(run.output.find(FIXTURE_TERMINAL_TEXT), std::string::npos);
  // A refused state must leave no screenshot behind either.
  EXPECT_FALSE(fs::exists(png));
}

TEST(DesktopDenylistE2eTest, DesktopChromeIsNoAppsWindow) {
  // A panel: a dock and a window parked off screen, and no other.
  FixtureApp panel({.appId = "org.example.Panel", .flags = {"--chrome-only"}, .windows = 2});
  // An app that also keeps chrome windows.
  FixtureApp app({.plain = true, .flags = {"--chrome"}, .windows = 3});
  ASSERT_TRUE(panel.ok()) << panel.error();
  ASSERT_TRUE(app.ok()) << app.error();

  ClientRun run = runClient({"apps", "windows", "--pid", str(app.pid()), "windows", "--pid",
                             str(panel.pid()), "state", "--pid", str(panel.pid())});
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 2000);
  std::vector<json> r = replies(run, 4);
  ASSERT_EQ(r.size(), 4u) << run.output.substr(0, 2000);
  EXPECT_EQ(listedPids(r[0]), (std::set<int>{app.pid()})) << r[0].dump();
  ASSERT_EQ(r[1].value("ok", false), true) << r[1].dump();
  // The fixture waited for three windows, yet only the plain one may be reported.
  ASSERT_EQ(r[1]["result"].size(), 1u) << r[1].dump();
  EXPECT_EQ(r[1]["result"][0].value("title", ""), FIXTURE_PLAIN_TITLE);
  expectNever(r[2], "windows of a panel");
  expectNever(r[3], "state of a panel");
  EXPECT_EQ(run.output.find(FIXTURE_CHROME_TITLE), std::string::npos);
}

}  // namespace
