// libFuzzer target: parsing and validating a launch configuration.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/helper_error.h"
#include "config/launch_config.h"
#include "platform/platform_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    LaunchConfig config =
        LaunchConfig::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    // What a loaded configuration promises its users.
    if (config.token.size() != 32) __builtin_trap();
    // Forty characters are 20 bytes in hex. An upper-case digit traps too, so whoever compares
    // these hashes may rely on lower case.
    for (const auto& hash : config.peerCdhashes) {
      if (hash.size() != 40) __builtin_trap();
      for (char c : hash) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) __builtin_trap();
      }
    }
  } catch (const HelperError& error) {
    // Bad input may surface as badConfig or as a PlatformError; another kind traps, and another
    // exception type escapes and ends the run.
    if (error.kind() != HelperError::Kind::badConfig) __builtin_trap();
  } catch (const PlatformError&) {
  }
  return 0;
}
