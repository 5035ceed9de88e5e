#pragma once
// The one way replies reach a socket.

#include "common/json.h"

// Writes object as one compact JSON line to fd. Never fails towards the
// caller: a value that cannot be serialised writes nothing, a short write goes
// on with the rest, EINTR is repeated, and any other failure drops the rest of
// the line.
void writeLine(int fd, const Json::Value& object) noexcept;
