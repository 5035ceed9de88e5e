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
// The Linux programs: names of the executables (and interpreted programs'
// scripts) of deny-listed apps, as they are installed, and name prefixes.
[[nodiscard]] std::span<const Entry> linuxPrograms();
[[nodiscard]] std::span<const Entry> linuxProgramPrefixes();

// The category of the first rule that matches the app, or nothing when the
// app may be used. The identifier is tested (exact, then prefixes) before the
// name's words; an app without an identifier is always refused.
[[nodiscard]] std::optional<std::string_view> category(std::optional<std::string_view> bundleId,
                                                       std::optional<std::string_view> name);

// The parts of `category`, for an app known by several ids and names: the
// identifier rules alone (exact, then prefixes; nothing for an empty id), and
// the name's words alone (no fallback).
[[nodiscard]] std::optional<std::string_view> idCategory(std::string_view id);
[[nodiscard]] std::optional<std::string_view> nameCategory(std::string_view name);

// The category of a program by the name of its file (the last part of its
// real path), lower-cased: an exact row, else a prefix row.
[[nodiscard]] std::optional<std::string_view> programCategory(std::string_view fileName);

}  // namespace NeverList
