#pragma once
// The real link: quenlor-computer-use started as this process's child with a
// fresh private directory, token and launch configuration naming this
// program's code hash and pid, then greeted. A helper that has ended, that
// missed its deadline or whose call was cancelled is replaced by a new one
// at the next call.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helper_link.h"
#include "line_reader.h"
#include "parent.h"

namespace Mcp {

// Where the helper is looked for when no path is given: beside this
// program's executable, then in ../libexec/quenlor/ from there.
[[nodiscard]] std::vector<std::string> helperCandidates(const std::string& selfPath);
// The first executable candidate, else the first candidate.
[[nodiscard]] std::string findHelper(const std::string& selfPath);

// How long a call waits for the helper: the helper's own bound for the
// method (10 s for a state, 5 s for the others, a screenshot's captures
// 15 s more) and a margin.
[[nodiscard]] std::chrono::milliseconds replyBound(std::string_view method,
                                                   const Json::Value& params);

// A reply line longer than this is dropped unread (a state of 1,500
// elements with a full-size screenshot takes a few MiB).
inline constexpr std::size_t maxReply = 32 * 1024 * 1024;

class HelperProcess : public HelperLink {
 public:
  using Bound =
      std::function<std::chrono::milliseconds(std::string_view method, const Json::Value& params)>;
  explicit HelperProcess(std::string helperPath, Bound bound = replyBound);
  ~HelperProcess() override;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Starts and greets a helper unless one is running; false (and problem
  // set) when that fails. interrupted is asked while the helper starts (a
  // client's pings are answered meanwhile); true gives the start up, and
  // gaveUp() says so.
  bool ensure(std::string& problem, const Interrupted& interrupted = {});
  [[nodiscard]] bool gaveUp() const { return gaveUp_; }
  HelperReply call(std::string_view method, const Json::Value& params,
                   const Interrupted& interrupted) override;
  // Ends the session; the helper ends with it, or is killed after a grace.
  void stop();

 private:
  // Kills the helper at once: it is stuck, or busy with what nobody wants.
  void end();

  std::string helperPath_;
  Bound bound_;
  std::vector<std::string> ownHash_;
  std::unique_ptr<Parent::Launch> launch_;
  Parent::Connection connection_;
  std::unique_ptr<LineReader> replies_;
  std::int64_t nextId_ = 1;
  bool gaveUp_ = false;
};

}  // namespace Mcp
