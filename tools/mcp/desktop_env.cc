/*
 * Works out which display and session bus the helper should use, taking what the environment names
 * first and otherwise looking for sockets that belong to the user. findDesktop settles the runtime
 * directory before anything else, because the searches for the bus, the Wayland display and sway
 * all look inside it. File checks go by lstat type and owner, and numbered names are compared by
 * their number. What is discovered goes into found and notes, and whatever is still lacking at the
 * end becomes the problem text.
 */
#include "desktop_env.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Mcp {
namespace {

// lstat: a symbolic link is never taken for what it points to.
bool owned(const std::string& path, uid_t uid, mode_t type) {
  struct stat st {};
  // A path that does not exist fails lstat and so counts as not owned.
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == uid;
}

// A runtime directory is this user's own and closed to everyone else.
bool privateDirectory(const std::string& path, uid_t uid) {
  struct stat st {};
  // The mask 077 picks out the group and other permissions: 0700 leaves 0 and passes, 0755 leaves
  // 055 and fails. A symbolic link to a directory fails too, since lstat reports the link.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & 077) == 0;
}

// An empty variable counts as unset, so a bare DISPLAY= does not stop the search for a display.
std::optional<std::string> given(const Environment& environment, const char* name) {
  std::optional<std::string> value = environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The number after prefix when name is prefix followed by digits only.
std::optional<long> numbered(const std::string& name, const std::string& prefix,
                             const std::string& suffix = "") {
  // The name has to be longer than prefix and suffix together, which leaves at least one character
  // between them and keeps the length given to substr from wrapping around.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // The digits-only test turns away neighbours such as wayland-1.lock, where "1.lock" would
  // remain. Six digits at most keep strtol well inside the range of long.
  if (digits.empty() || digits.size() > 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::strtol(digits.c_str(), nullptr, 10);
}

// The entries of a directory; at most a few thousand are looked at.
std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  // A directory that cannot be opened looks the same as an empty one, so callers simply find
  // nothing there.
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    if (names.size() >= 4096) break;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the notes and the choice between equal numbers
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// The lowest-numbered socket of this user's named prefix<n>suffix.
std::optional<std::pair<long, std::string>> lowestSocket(const std::string& directory,
                                                         const std::string& prefix, uid_t uid,
                                                         std::vector<std::string>& notes) {
  std::optional<std::pair<long, std::string>> best;
  for (const std::string& name : entries(directory)) {
    std::optional<long> n = numbered(name, prefix);
    if (!n) continue;
    std::string path = directory + "/" + name;
    if (!owned(path, uid, S_IFSOCK)) {
      notes.push_back("passed over " + path + ": not a socket of this user's");
      continue;
    }
    // Numbers are compared, not names: X10 sorts before X2 as text, yet X2 wins here. On a tie the
    // earlier name stays.
    if (!best || *n < best->first) best = std::make_pair(*n, name);
  }
  return best;
}

bool alive(long pid) {
  // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it exists but
  // may not be signalled. The pid > 0 test matters because kill takes 0 and negative numbers as
  // process groups.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

// Bytes that a D-Bus address may not carry as they are become % and two hex digits: /tmp/a b gives
// unix:path=/tmp/a%20b.
std::string busAddress(const std::string& socketPath) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "unix:path=";
  for (char c : socketPath) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      out.push_back(c);
    } else {
      // Where char is signed, a byte above 127 would be negative and index outside digits; as
      // unsigned, 0xC3 becomes %c3.
      auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(digits[b >> 4]);
      out.push_back(digits[b & 15]);
    }
  }
  return out;
}

Desktop findDesktop(const Environment& environment, const DesktopPlaces& places) {
  Desktop desktop;
  // Only discovered values pass through set. Those the environment already holds are used below
  // without being added to found.
  auto set = [&](const char* name, const std::string& value) {
    desktop.found.emplace_back(name, value);
    desktop.notes.push_back(std::string("found ") + name + "=" + value);
  };

  // This user's runtime directory: the one named, when it is the user's
  // own, else the standard place.
  std::optional<std::string> runtime;
  if (auto named = given(environment, "XDG_RUNTIME_DIR")) {
    // A named directory that fails the check leaves runtime empty, and the searches that need it
    // are skipped. The standard place is tried only when the variable is unset or empty.
    if (privateDirectory(*named, places.uid)) runtime = *named;
  } else {
    std::string standard = places.runtimeRoot + "/" + std::to_string(places.uid);
    if (privateDirectory(standard, places.uid)) {
      runtime = standard;
      set("XDG_RUNTIME_DIR", standard);
    }
  }

  if (auto address = given(environment, "DBUS_SESSION_BUS_ADDRESS")) {
    desktop.bus = *address;
  } else if (auto accessibility = given(environment, "AT_SPI_BUS_ADDRESS")) {
    // An accessibility bus address is enough to count as a bus, so no socket is looked for then.
    desktop.bus = *accessibility;
  } else if (runtime && owned(*runtime + "/bus", places.uid, S_IFSOCK)) {
    desktop.bus = busAddress(*runtime + "/bus");
    set("DBUS_SESSION_BUS_ADDRESS", desktop.bus);
  }

  // A display named by the environment ends the matter: neither Wayland nor X sockets are
  // searched, and Wayland goes first when both are named.
  if (auto wayland = given(environment, "WAYLAND_DISPLAY")) {
    desktop.display = "WAYLAND_DISPLAY=" + *wayland;
  } else if (auto x = given(environment, "DISPLAY")) {
    desktop.display = "DISPLAY=" + *x;
  } else {
    if (runtime) {
      if (auto socket = lowestSocket(*runtime, "wayland-", places.uid, desktop.notes)) {
        set("WAYLAND_DISPLAY", socket->second);
        desktop.display = "WAYLAND_DISPLAY=" + socket->second;
        // sway's own socket, when exactly one of this user's sway
        // instances runs; with several, which display it serves is unknown.
        if (!given(environment, "SWAYSOCK")) {
          std::vector<std::string> sway;
          std::string prefix = "sway-ipc." + std::to_string(places.uid) + ".";
          for (const std::string& name : entries(*runtime)) {
            // With uid 1000, sway-ipc.1000.4242.sock gives pid 4242. The alive test then leaves
            // out sockets whose process has gone.
            std::optional<long> pid = numbered(name, prefix, ".sock");
            if (pid && alive(*pid) && owned(*runtime + "/" + name, places.uid, S_IFSOCK)) {
              sway.push_back(*runtime + "/" + name);
            }
          }
          if (sway.size() == 1) set("SWAYSOCK", sway.front());
        }
      }
    }
    // An X server whose socket is this user's own: one the user started
    // (an Xwayland of the user's compositor, a nested or virtual server).
    if (auto socket = lowestSocket(places.xSockets, "X", places.uid, desktop.notes)) {
      // The socket X1 stands for display :1.
      std::string display = ":" + std::to_string(socket->first);
      std::optional<std::string> authority = given(environment, "XAUTHORITY");
      std::optional<std::string> home = given(environment, "HOME");
      // Without XAUTHORITY, X clients read .Xauthority in the home directory, so that is the file
      // to check.
      if (!authority && home) authority = *home + "/.Xauthority";
      struct stat st {};
      // A missing authority file is no obstacle, as lstat then fails and strange stays false. A
      // symbolic link or another user's file rules the display out.
      bool strange = authority && ::lstat(authority->c_str(), &st) == 0 &&
                     (!S_ISREG(st.st_mode) || st.st_uid != places.uid);
      if (strange) {
        desktop.notes.push_back("passed over display " + display + ": " + *authority +
                                " is not a file of this user's");
      } else {
        set("DISPLAY", display);
        // DISPLAY is added to found even beside a Wayland socket, but the Wayland display found
        // earlier remains the one reported.
        if (desktop.display.empty()) desktop.display = "DISPLAY=" + display;
      }
    }
  }

  std::vector<std::string> missing;
  if (desktop.display.empty()) missing.push_back("no display (DISPLAY or WAYLAND_DISPLAY)");
  if (desktop.bus.empty()) missing.push_back("no session bus (DBUS_SESSION_BUS_ADDRESS)");
  if (!missing.empty()) {
    std::string runtimePlace = places.runtimeRoot + "/" + std::to_string(places.uid);
    desktop.problem = "The desktop session was not found: this server was started with ";
    // With both missing, the two phrases are joined by "and" into one sentence.
    for (std::size_t i = 0; i < missing.size(); ++i) {
      desktop.problem += (i ? " and " : "") + missing[i];
    }
    desktop.problem +=
        ", and none of this user's own was found in " + runtimePlace + " or " + places.xSockets +
        " (MCP clients often start servers with only HOME, PATH and a few other variables). "
        "Add the session's variables under \"env\" in this server's entry of the MCP client's "
        "configuration, for example \"env\": {\"DISPLAY\": \":0\", \"DBUS_SESSION_BUS_ADDRESS\": "
        "\"unix:path=" +
        runtimePlace +
        "/bus\"} (in a terminal of the desktop session, echo $DISPLAY $WAYLAND_DISPLAY "
        "$DBUS_SESSION_BUS_ADDRESS prints them), then restart the server.";
  }
  return desktop;
}

}  // namespace Mcp
