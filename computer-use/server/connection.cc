/*
 * Admits or refuses a connected peer, then runs its session with a callback that checks the same
 * admission record again. A refused peer gets one general line; the reason goes only to the log.
 */
#include "server/connection.h"

#include "peer/admission.h"
#include "common/log.h"
#include "server/write_line.h"

bool serveConnection(int fd, const std::optional<std::string>& requirement,
                     const SessionSetup& setup) {
  Admission::Admitted admitted;
  Admission::Verdict verdict = Admission::peerAllowed(fd, requirement, setup.identity, &admitted);
  if (!verdict.allowed) {
    log("peer refused: " + verdict.detail);
    Json::Document reply;
    reply.SetObject();
    auto& allocator = reply.GetAllocator();
    reply.AddMember("id", 0, allocator);
    reply.AddMember("ok", false, allocator);
    reply.AddMember("error", "This helper answers Quenlor only.", allocator);
    writeLine(fd, reply);
    return false;
  }
  log("peer accepted: " + verdict.detail);
  // Empty means still allowed, otherwise the reason. `admitted` is held by reference, so it must
  // be declared before the session to outlive it.
  PeerRecheck recheck = [&admitted, fd, &setup]() -> std::optional<std::string> {
    Admission::Verdict again = Admission::stillAllowed(admitted, fd, setup.identity);
    if (again.allowed) return std::nullopt;
    return again.detail;
  };
  Session session(fd, setup, std::move(recheck));
  return session.run();
}
