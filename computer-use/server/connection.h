#pragma once
// One accepted connection, from the peer check to the end of its session.
// Runs on the accept thread.

#include <optional>
#include <string>

#include "server/session.h"

// Decides from the peer's code identity whether it may be served, before
// anything is read: a refused peer gets the one refusal line (id 0). An
// admitted peer gets a session. Returns whether that session was greeted.
// Leaves closing fd to the caller.
[[nodiscard]] bool serveConnection(int fd, const std::optional<std::string>& requirement,
                                   const SessionSetup& setup);
