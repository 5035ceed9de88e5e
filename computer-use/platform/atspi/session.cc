#include "platform/atspi/session.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/atspi/reads.h"

AtspiSession::AtspiSession(std::shared_ptr<DbusLink> bus, int timeoutMs, int window,
                           Clock::time_point deadline)
    : bus_(std::move(bus)), timeoutMs_(timeoutMs), window_(window), deadline_(deadline) {}

int AtspiSession::timeoutMs() const {
  auto now = Clock::now();
  if (now >= deadline_) return 0;
  if (deadline_ - now >= std::chrono::milliseconds(timeoutMs_)) return timeoutMs_;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count());
}

std::vector<DbusLink::Answer> AtspiSession::ask(const std::string& app,
                                                std::vector<DbusMessagePtr> requests,
                                                std::span<DbusLink* const> links,
                                                const DbusLink::Reader& reader, int window) {
  // Past the request's deadline, no app gets another call.
  if (pastDeadline()) markSilent(app);
  if (!answering(app) || pastCutoff()) {
    std::vector<DbusLink::Answer> answers(requests.size());
    for (auto& answer : answers) answer.outcome = DbusLink::Outcome::Timeout;
    return answers;
  }
  DbusLink* bus = bus_.get();
  if (links.empty()) links = std::span<DbusLink* const>(&bus, 1);
  auto answers = DbusLink::exchange(links, std::move(requests), window > 0 ? window : window_,
                                    timeoutMs_, std::min(deadline_, cutoff_), reader);
  // Given up at the cutoff is no sign of a silent app.
  bool cut = pastCutoff() && !pastDeadline();
  for (const auto& answer : answers) {
    if (answer.outcome == DbusLink::Outcome::Timeout && !cut) {
      markSilent(app);
      break;
    }
  }
  return answers;
}

DbusLink::Answer AtspiSession::askOne(const std::string& app, DbusMessagePtr request,
                                      std::span<DbusLink* const> links) {
  std::vector<DbusMessagePtr> one;
  one.push_back(std::move(request));
  return std::move(ask(app, std::move(one), links.first(links.empty() ? 0 : 1)).front());
}

bool AtspiSession::answering(const std::string& app) const {
  return std::find(silent_.begin(), silent_.end(), app) == silent_.end();
}

void AtspiSession::markSilent(const std::string& app) {
  if (answering(app)) silent_.push_back(app);
}

AtspiQuirks AtspiSession::quirks(const std::string& app) {
  for (const auto& [bus, known] : quirks_) {
    if (bus == app) return known;
  }
  std::vector<DbusMessagePtr> requests;
  requests.push_back(AtspiWire::toolkitName(app));
  requests.push_back(AtspiWire::toolkitVersion(app));
  auto answers = ask(app, std::move(requests));
  auto name = AtspiWire::stringProperty(AtspiRead::reply(answers[0]));
  auto version = AtspiWire::stringProperty(AtspiRead::reply(answers[1]));
  quirks_.emplace_back(app, AtspiToolkit::quirks(name.value_or(""), version.value_or("")));
  return quirks_.back().second;
}
