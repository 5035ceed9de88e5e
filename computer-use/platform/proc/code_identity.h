#pragma once
// The code identity of a peer, read from /proc: programs carry no signatures
// here, so a process is pinned by a pidfd and known by its executable's hash.

#include <memory>

#include "platform/code_identity.h"

std::unique_ptr<CodeIdentity> makeLinuxCodeIdentity();
