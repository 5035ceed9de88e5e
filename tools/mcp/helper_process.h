#pragma once
// The real link: quenlor-computer-use started as this process's child with a
// fresh private directory, token and launch configuration naming this
// program's code hash and pid, then greeted. A helper that has ended is
// replaced by a new one at the next call.

#include <memory>
#include <string>
#include <vector>

#include "helper_link.h"
#include "parent.h"

namespace Mcp {

// Where the helper is looked for when no path is given: beside this
// program's executable, then in ../libexec/quenlor/ from there.
[[nodiscard]] std::vector<std::string> helperCandidates(const std::string& selfPath);
// The first executable candidate, else the first candidate.
[[nodiscard]] std::string findHelper(const std::string& selfPath);

class HelperProcess : public HelperLink {
 public:
  explicit HelperProcess(std::string helperPath);
  ~HelperProcess() override;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Starts and greets a helper unless one is running; false (and problem
  // set) when that fails.
  bool ensure(std::string& problem);
  HelperReply call(std::string_view method, const Json::Value& params,
                   const Interrupted& interrupted) override;
  // Ends the session; the helper ends with it, or is killed after a grace.
  void stop();

 private:
  std::string helperPath_;
  std::vector<std::string> ownHash_;
  std::unique_ptr<Parent::Launch> launch_;
  Parent::Connection connection_;
  std::int64_t nextId_ = 1;
};

}  // namespace Mcp
