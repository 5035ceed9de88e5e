#pragma once
// The KWin script the helper loads: the installed template (windows.js, from
// the package's data folder beside the helper's libexec folder), and the
// copy with this connection's bus name and this run's token written into a
// private directory of the helper's own for KWin to read.

#include <optional>
#include <string>
#include <string_view>

namespace KWinScriptFile {

// Templates larger than this are not ours.
inline constexpr std::size_t maxTemplateBytes = 64 * 1024;

// Where the template is for a helper at programPath: share/quenlor/kwin/ two
// folders up (the installed libexec/quenlor/ layout), else one folder up (a
// build tree's bin/). Empty when neither holds it.
[[nodiscard]] std::string locate(std::string_view programPath);

// The template's text; none when missing, unreadable or too large.
[[nodiscard]] std::optional<std::string> read(const std::string& path);

// The template with the bus name and the run's token in place; none when
// either is no plain D-Bus name or token (they are written into JavaScript
// strings) or the template lacks their places.
[[nodiscard]] std::optional<std::string> fill(std::string_view text, std::string_view busName,
                                              std::string_view token);

}  // namespace KWinScriptFile

// One filled copy on disk: a new 0700 directory (in XDG_RUNTIME_DIR when that
// is a directory of ours, else the temporary folder) holding the file, mode
// 0600. Both are removed when this goes.
class KWinScriptCopy {
 public:
  explicit KWinScriptCopy(const std::string& text);
  ~KWinScriptCopy();
  KWinScriptCopy(const KWinScriptCopy&) = delete;
  KWinScriptCopy& operator=(const KWinScriptCopy&) = delete;

  // Empty when it could not be written.
  [[nodiscard]] const std::string& path() const { return file_; }

 private:
  std::string directory_;
  std::string file_;
};
