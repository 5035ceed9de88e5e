#pragma once
// Facts about this program and the Linux system it runs on.

#include <memory>
#include <string_view>

#include "platform/system_facts.h"

std::unique_ptr<SystemFacts> makeLinuxSystemFacts();

namespace LinuxSystem {

// The version in a kernel release text: its first three numeric components,
// each the digits that start it, a missing one 0 ("6.1.0-18-amd64" gives
// 6.1.0, "5.15" gives 5.15.0, text without a leading digit gives 0.0.0).
[[nodiscard]] OsVersion parseRelease(std::string_view release);

}  // namespace LinuxSystem
