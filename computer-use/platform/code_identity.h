#pragma once
// Port: the code identity of a connected peer process and of this program.
// Exists so that it can be replaced by a fake in tests. Nothing here throws:
// every failure is a value (null, empty, non-zero status).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What the log line of every connection shows about a peer. Missing facts are
// empty texts (pid 0).
struct PeerFacts {
  std::int32_t pid = 0;
  std::string cdhash;      // 40 lower-case hex digits, or empty
  std::string team;        // signing team, empty when none
  std::string identifier;  // signing identifier, empty when missing
};

// The peer process's code, bound to the connection (not to a reusable pid).
// Released when the owner drops it.
class CodeObject {
 public:
  virtual ~CodeObject() = default;
};

// A compiled code requirement.
class CodeRequirement {
 public:
  virtual ~CodeRequirement() = default;
};

class CodeIdentity {
 public:
  virtual ~CodeIdentity() = default;

  // The code object of the process at the other end of a connected Unix
  // socket, or null. Never reads, writes or closes the socket.
  virtual std::unique_ptr<CodeObject> peerCode(int fd) = 0;
  // The facts of that peer; pieces that cannot be had stay empty.
  virtual PeerFacts facts(const CodeObject& code, int fd) = 0;
  // Compiles a requirement text, or null when the text is not valid.
  virtual std::unique_ptr<CodeRequirement> compile(std::string_view requirement) = 0;
  // 0 when the running peer meets the requirement, another status otherwise.
  // May be asked again later about the same code object: each call judges the
  // process as it runs at that moment, and facts() then describes it so.
  virtual std::int64_t checkValidity(const CodeObject& code,
                                     const CodeRequirement& requirement) = 0;
  // This program's own signing team; absent when it has none (an empty team
  // counts as none). Asks afresh on every call.
  virtual std::optional<std::string> ownTeamId() = 0;
};
