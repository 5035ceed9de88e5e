#pragma once
// The rules that turn facts read from X11 client windows into running-app
// facts. Pure: x11_window_reader does the reading, so these rules are tested
// with plain values.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/running_apps.h"

// The first entry of a window's _NET_WM_WINDOW_TYPE, reduced to what the
// activation policy needs. Chrome: the desktop's own furniture and an app's
// passing popups (dock, desktop, notification, tooltip, menus, combo list,
// splash), never a window of an app.
enum class WindowType { Unset, Normal, Dialog, Chrome, Other };

// The _NET_WM_WINDOW_TYPE atoms of chrome.
inline constexpr std::array<const char*, 9> kChromeTypeAtoms = {
    "_NET_WM_WINDOW_TYPE_DOCK",         "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_MENU",         "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",   "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_SPLASH"};

struct ClientWindow {
  std::int32_t pid = 0;  // the owner the X server knows; 0 when unknown
  WindowType type = WindowType::Unset;
  bool overrideRedirect = false;
  bool viewable = false;
  bool iconic = false;                       // minimised: WM_STATE iconic or _NET_WM_STATE_HIDDEN
  bool offScreen = false;                    // shown, and not one pixel of it on the screen
  std::optional<std::string> applicationId;  // _GTK_APPLICATION_ID
  std::optional<std::string> classInstance;  // WM_CLASS instance name
  std::optional<std::string> className;      // WM_CLASS class name
  std::optional<std::string> title;          // _NET_WM_NAME, else WM_NAME
};

struct WindowSnapshot {
  std::vector<ClientWindow> windows;  // client windows in the order they appeared
  std::int32_t activePid = 0;         // owner of the focused top-level window; 0 for none
};

// Reads /proc/<pid>/comm; a function so that tests can stand in for /proc.
using CommReader = std::function<std::optional<std::string>(std::int32_t)>;

// An installed app (desktop entry) a window belongs to.
struct DesktopMatch {
  std::string id;
  std::optional<std::string> name;
};
// Finds a window's desktop entries, the one that names the app first; empty
// when none matches.
using DesktopLookup = std::function<std::vector<DesktopMatch>(const ClientWindow&)>;

namespace AppFacts {

// A window counts towards the regular policy: type normal or dialog (or no
// type), not override-redirect, and not off screen. An app is regular only
// for such a window.
[[nodiscard]] bool ordinary(const ClientWindow& window);

// Desktop chrome: never an app's window, whoever owns it.
[[nodiscard]] bool chrome(const ClientWindow& window);

// Whether a rectangle (root coordinates) lies wholly outside a root window of
// this size: a window parked at -9999,-9999 shows nothing.
[[nodiscard]] bool offScreen(long x, long y, long width, long height, long rootWidth,
                             long rootHeight);

// The processes that own client windows, in the order of their first window.
// Bundle id: the first application id, else the first window's desktop entry
// id, else the first WM_CLASS class lower-cased; a text holding '/' (a path)
// is never one. Name: the desktop entry's name, else the WM_CLASS class, else
// the command name. Identities: every application id, WM_CLASS part and
// id of every desktop entry its windows match; names: every WM_CLASS class
// and every such entry's name. Chrome windows give identities (a refusal)
// but neither the policy nor the hidden state.
[[nodiscard]] std::vector<RunningApp> list(const WindowSnapshot& snapshot, const CommReader& comm,
                                           const DesktopLookup& desktop = nullptr);

// The facts of one live process; prohibited when it owns no client window.
[[nodiscard]] RunningApp forProcess(std::int32_t pid, const WindowSnapshot& snapshot,
                                    const CommReader& comm, const DesktopLookup& desktop = nullptr);

// WM_CLASS holds the instance and the class name, each ended by a NUL byte.
// Empty or missing parts are absent; text that is not UTF-8 is repaired.
struct WmClass {
  std::optional<std::string> instance;
  std::optional<std::string> className;
};
[[nodiscard]] WmClass parseWmClass(std::string_view bytes);

// A property text: absent when empty, repaired when not UTF-8.
[[nodiscard]] std::optional<std::string> text(std::string_view bytes);

}  // namespace AppFacts
