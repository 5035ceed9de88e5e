#pragma once
// The built-in list of apps that an agent may never see or inspect: system
// settings and security surfaces, password managers, banking, payment and
// crypto apps, terminals, and our own programs. Fixed at build time.
//
// Threading: every function may be called from any thread; nothing is written
// after the one-time build of the exact table.

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace NeverList {

// One table row: a lower-case ASCII key (identifier, prefix or word) and the
// category it gives ("system", "password", "terminal", "finance", "quenlor").
struct Entry {
  std::string_view key;
  std::string_view category;
};

// Whole bundle identifiers and their categories; built on first use.
[[nodiscard]] const std::unordered_map<std::string_view, std::string_view>& exact();
// Identifier prefixes, in the order they are tested.
[[nodiscard]] std::span<const Entry> prefixes();
// Name words, in the order they are tested.
[[nodiscard]] std::span<const Entry> words();

// The Linux rows: whole app ids (GTK application id, desktop file id, WM_CLASS
// instance and class) and id prefixes. The exact rule consults them after
// `exact`, the prefix rule after `prefixes`.
[[nodiscard]] std::span<const Entry> linuxExact();
[[nodiscard]] std::span<const Entry> linuxPrefixes();

// The category of the first rule that matches the app, or nothing when the
// app may be used. The identifier is tested (exact, then prefixes) before the
// name's words; an app without an identifier is always refused.
[[nodiscard]] std::optional<std::string_view> category(std::optional<std::string_view> bundleId,
                                                       std::optional<std::string_view> name);

}  // namespace NeverList
