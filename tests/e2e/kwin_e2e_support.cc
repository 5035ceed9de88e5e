/*
 * Puts each question or command to KWin by running a Python control script and reading what it
 * prints, as JSON or as a leading "ok". Window lookups fetch a fresh list each time, so a result
 * is a snapshot that goes stale once a window moves. The geometry helpers work on such snapshots
 * alone.
 */
#include "kwin_e2e_support.h"

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "wayland_e2e_support.h"

using nlohmann::json;

json kwinWindows() {
  auto out = commandOutput(std::string("/usr/bin/python3 ") + QUENLOR_KWIN_CONTROL + " windows");
  if (!out) return nullptr;
  // With exceptions off, bad JSON gives a discarded value, which is_null() would miss, so it
  // becomes null.
  json parsed = json::parse(*out, nullptr, false);
  return parsed.is_discarded() ? json() : parsed;
}

json kwinWindowOf(pid_t pid) {
  const json all = kwinWindows();
  if (!all.is_array()) return nullptr;
  for (const json& window : all) {
    if (window.value("pid", -1) == pid) return window;
  }
  return nullptr;
}

bool awaitKWinWindow(pid_t pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The deadline is checked only between tries, so zero seconds makes no try.
  while (std::chrono::steady_clock::now() < end) {
    if (!kwinWindowOf(pid).is_null()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool kwinDo(const std::string& action, pid_t pid, int x, int y) {
  auto out =
      commandOutput(std::string("/usr/bin/python3 ") + QUENLOR_KWIN_CONTROL + " " + action + " " +
                    std::to_string(pid) + " " + std::to_string(x) + " " + std::to_string(y));
  // Searching back from position 0 matches only a prefix.
  return out && out->rfind("ok", 0) == 0;
}

json contentOf(const json& window) {
  const json& f = window["frame"];
  const json& b = window["buffer"];
  // Frame x 100, w 200 and buffer x 90, w 220 give x 100, right 300, w 200.
  const int x = std::max(f["x"].get<int>(), b["x"].get<int>());
  const int y = std::max(f["y"].get<int>(), b["y"].get<int>());
  const int right =
      std::min(f["x"].get<int>() + f["w"].get<int>(), b["x"].get<int>() + b["w"].get<int>());
  const int bottom =
      std::min(f["y"].get<int>() + f["h"].get<int>(), b["y"].get<int>() + b["h"].get<int>());
  return {{"x", x}, {"y", y}, {"w", right - x}, {"h", bottom - y}};
}

bool inside(const json& frame, const json& outer) {
  const int x = frame["x"], y = frame["y"], w = frame["w"], h = frame["h"];
  const int ox = outer["x"], oy = outer["y"], ow = outer["w"], oh = outer["h"];
  // Shared edges count as inside.
  return x >= ox && y >= oy && x + w <= ox + ow && y + h <= oy + oh;
}

GtkApp::GtkApp(const std::string& appId, const std::string& backend, bool csd) {
  // The fixture takes its environment from the test's, set for its start only.
  setenv("GDK_BACKEND", backend.c_str(), 1);
  if (csd) setenv("GTK_CSD", "1", 1);
  app_ = std::make_unique<FixtureApp>(FixtureApp::Options{.appId = appId, .plain = true});
  // Cleared so the next app does not inherit them.
  unsetenv("GDK_BACKEND");
  unsetenv("GTK_CSD");
}
