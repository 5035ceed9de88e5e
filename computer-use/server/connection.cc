#include "server/connection.h"

#include "peer/admission.h"
#include "server/log.h"
#include "server/write_line.h"

bool serveConnection(int fd, const std::optional<std::string>& requirement,
                     const SessionSetup& setup) {
  Admission::Verdict verdict = Admission::peerAllowed(fd, requirement, setup.identity);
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
  Session session(fd, setup);
  return session.run();
}
