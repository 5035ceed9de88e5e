#pragma once
// Apps and walks for the accessibility adapter's end-to-end tests. The tests
// run inside with-desktop --a11y; every app started here is killed by its own
// object, also when a test fails midway.

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/atspi/accessibility.h"

// A GTK app on the test's desktop, ready once it shows `windows` windows on
// the accessibility bus (check ok()).
class AtspiTestApp {
 public:
  AtspiTestApp(const std::vector<std::string>& argv, std::size_t windows);
  ~AtspiTestApp();
  AtspiTestApp(const AtspiTestApp&) = delete;
  AtspiTestApp& operator=(const AtspiTestApp&) = delete;

  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  void signal(int number) const;

 private:
  pid_t pid_ = -1;
  std::string error_;
};

// The app's window elements as the adapter lists them (empty when none).
[[nodiscard]] std::vector<ElementRef> windowsOf(Accessibility& accessibility, pid_t pid);

// A walk as the inspection service makes it: depth first, the first child
// first, at most maxNodes elements, children read above depth 40. Each
// element becomes one JSON object of everything the adapter says about it.
// With bulk, the walk runs inside the adapter's walk scope.
[[nodiscard]] std::vector<nlohmann::json> adapterWalk(Accessibility& accessibility,
                                                      const ElementRef& window,
                                                      std::int64_t maxNodes, bool bulk);

// The independent walk (atspi_walk.py) of window index `window`, in the same
// shape as adapterWalk's records, computed from the AT-SPI library's raw
// answers with the adapter's documented rules. Empty on failure.
[[nodiscard]] std::vector<nlohmann::json> independentWalk(pid_t pid, int window,
                                                          std::int64_t maxNodes,
                                                          double* seconds = nullptr);

// A printable form of an attribute value.
[[nodiscard]] nlohmann::json valueJson(const AttrValue& value);
