#pragma once
// Shared set-up of the inspection tests: a fake platform, an allocator for
// results, and a way to read a result as nlohmann::json.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/json.h"
#include "fake_platform.h"
#include "common/inspect_error.h"

class InspectTest : public testing::Test {
 protected:
  FakePlatform fake;
  Platform platform = fake.platform();
  Json::Document document;
  Json::Allocator& allocator = document.GetAllocator();

  // The value as it would go over the wire.
  static nlohmann::json read(const Json::Value& value) {
    auto text = Json::write(value);
    if (!text) {
      ADD_FAILURE() << "result cannot be written as JSON";
      return nullptr;
    }
    return nlohmann::json::parse(*text);
  }
};

// Runs call, which must throw InspectError, and gives "code: message".
template <typename Call>
std::string refusal(Call&& call) {
  try {
    call();
  } catch (const InspectError& error) {
    return error.code() + ": " + error.message();
  }
  return "no InspectError";
}

// prefix followed by the number ("w" and 2 give "w2").
inline std::string named(std::string prefix, int number) {
  prefix += std::to_string(number);
  return prefix;
}
