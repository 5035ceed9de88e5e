// libFuzzer target: a desktop entry file, whose text belongs to whoever could
// write to a data directory, and the lookup of a window's entry in it.
//
// Input: one byte n, then n bytes of file id, then the file's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "platform/xdg/desktop_entries.h"

namespace {

// What a parsed value promises: bounded, UTF-8, no control characters.
void checkValue(const std::optional<std::string>& value) {
  if (!value) return;
  // At most kMaxValueBytes before repair, each byte at most U+FFFD after.
  if (value->empty() || value->size() > 3 * DesktopEntries::kMaxValueBytes ||
      !Utf8::valid(*value)) {
    __builtin_trap();
  }
  for (char c : *value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t idSize = std::min<std::size_t>(data[0], size - 1);
  const std::string_view id(reinterpret_cast<const char*>(data + 1), idSize);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + idSize), size - 1 - idSize);
  const auto entry = DesktopEntries::parse(id, text);
  if (!entry) return 0;
  if (entry->id != id) __builtin_trap();
  checkValue(entry->name);
  checkValue(entry->startupWmClass);

  // The entry found by its own id, by its WM class, or not at all.
  const std::vector<DesktopEntry> entries{*entry};
  const std::optional<std::string> ownId(std::string{id});
  const DesktopEntry* byId = DesktopEntries::match(entries, ownId, std::nullopt, std::nullopt);
  if ((byId != nullptr) == entry->hidden) __builtin_trap();
  if (entry->startupWmClass) {
    const DesktopEntry* byClass =
        DesktopEntries::match(entries, std::nullopt, std::nullopt, entry->startupWmClass);
    if ((byClass != nullptr) == entry->hidden) __builtin_trap();
  }
  (void)DesktopEntries::match(entries, entry->name, entry->name, entry->name);
  return 0;
}
