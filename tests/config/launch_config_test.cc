/*
 * Checks how a launch configuration is read from disk, validated and turned into a socket path, a
 * token, a parent pid and peer hashes. The file tests go through load() with real files in a fresh
 * temporary directory and also look at whether the path was deleted; the parsing tests give
 * fromText() a string and need no disk. Failures come as two types: PlatformError when the path is
 * refused or its text is not usable JSON, and HelperError with badConfig when the socket or token
 * does not pass. A bad parentPid or hash does not refuse the configuration, but falls back to 0 or
 * is dropped.
 */
#include "config/launch_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "config/helper_error.h"
#include "platform/platform_error.h"

namespace {

// 64 hex digits, which decode to the 32 bytes a token must have. The refused tokens below are made
// by cutting or extending this one.
const std::string tokenHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Peer hashes are 40 hex digits. The two differ from the first digit on, so a test can tell which
// was kept and in what order.
const std::string hashA = "0123456789abcdef0123456789abcdef01234567";
const std::string hashB = "fedcba9876543210fedcba9876543210fedcba98";

// Gives each test its own directory. rmdir() removes only an empty one, and TearDown unlinks
// nothing but config.json, so a test that makes other entries has to remove them itself.
class LaunchConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/launch-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/config.json";
  }
  void TearDown() override {
    ::chmod(path_.c_str(), 0600);
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before
  // load() opens the path. It also creates the file anew, which the loops need because load() has
  // deleted the previous one.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  bool exists() const { return ::access(path_.c_str(), F_OK) == 0; }

  std::string dir_;
  std::string path_;
};

// extra lands directly behind the token's closing quote, so it must be empty or begin with a
// comma: config(",\"parentPid\":5") ends in ...","parentPid":5}.
std::string config(const std::string& extra) {
  return R"({"socket":"/tmp/d/s","token":")" + tokenHex + "\"" + extra + "}";
}

TEST_F(LaunchConfigFile, ReadsAndDeletesAValidFile) {
  // The unknown key "other" is there on purpose: it must be ignored, not refused.
  write(R"({"socket":"/run/q/s","token":")" + tokenHex + R"(","parentPid":4242,"peerCdhashes":[")" +
        hashA + "\",\"" + hashB + R"("],"other":true})");
  LaunchConfig loaded = LaunchConfig::load(path_);
  EXPECT_FALSE(exists());
  EXPECT_EQ(loaded.socketPath, "/run/q/s");
  // The token is kept as decoded bytes, not as hex text, so 64 digits become a string of 32 bytes.
  EXPECT_EQ(loaded.token, *hexString(tokenHex));
  EXPECT_EQ(loaded.token.size(), 32u);
  EXPECT_EQ(loaded.parentPid, 4242);
  EXPECT_EQ(loaded.peerCdhashes, (std::vector<std::string>{hashA, hashB}));
}

TEST_F(LaunchConfigFile, MissingFileIsAPlatformError) {
  EXPECT_THROW((void)LaunchConfig::load(dir_ + "/absent.json"), PlatformError);
}

TEST_F(LaunchConfigFile, UnreadableFileIsKept) {
  // A directory opens but cannot be read.
  std::string directory = dir_ + "/sub";
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  try {
    (void)LaunchConfig::load(directory);
    // Without this line the test would pass when load() throws nothing at all.
    ADD_FAILURE() << "a directory was read as a configuration";
  } catch (const PlatformError& error) {
    EXPECT_NE(std::string(error.what()).find(directory), std::string::npos) << error.what();
  }
  struct stat entry {};
  EXPECT_EQ(::stat(directory.c_str(), &entry), 0);
  ::rmdir(directory.c_str());
}

TEST_F(LaunchConfigFile, TextThatIsNotJsonIsAPlatformErrorAndDeleted) {
  // A top-level string, number or true is valid JSON, yet it is refused here like broken text. An
  // array gets further: "[]" in the next test ends in badConfig.
  for (const std::string text :
       {"", "not json", "{\"socket\":", "\"a string\"", "42", "true", "{} {}", "\xff{}"}) {
    write(text);
    EXPECT_THROW((void)LaunchConfig::load(path_), PlatformError) << text;
    EXPECT_FALSE(exists()) << text;
  }
}

TEST_F(LaunchConfigFile, FailedValidationIsBadConfigAndDeleted) {
  // 62 digits, one byte short. Adding "0x" or "zz" brings it back to 64 characters, so those cases
  // can be refused only for what the characters are, not for the length.
  const std::string shortToken = tokenHex.substr(0, 62);
  const std::vector<std::string> cases = {
      "[]",
      R"([{"socket":"/s","token":")" + tokenHex + "\"}]",
      "{}",
      R"({"token":")" + tokenHex + "\"}",
      R"({"socket":7,"token":")" + tokenHex + "\"}",
      R"({"socket":"/s"})",
      R"({"socket":"/s","token":null})",
      R"({"socket":"/s","token":12})",
      R"({"socket":"/s","token":")" + shortToken + "\"}",
      R"({"socket":"/s","token":")" + tokenHex.substr(0, 63) + "\"}",
      R"({"socket":"/s","token":")" + tokenHex + "0\"}",
      R"({"socket":"/s","token":")" + tokenHex + "00\"}",
      R"({"socket":"/s","token":"0x)" + shortToken + "\"}",
      R"({"socket":"/s","token":" )" + tokenHex.substr(1) + "\"}",
      R"({"socket":"/s","token":""})",
      R"({"socket":"/s","token":")" + shortToken + "zz\"}",
  };
  for (const auto& text : cases) {
    write(text);
    try {
      (void)LaunchConfig::load(path_);
      ADD_FAILURE() << "accepted " << text;
    } catch (const HelperError& error) {
      // HelperError has several kinds, so catching the type is not enough; the kind must be
      // badConfig.
      EXPECT_EQ(error.kind(), HelperError::Kind::badConfig) << text;
      EXPECT_EQ(error.description(), "badConfig");
    }
    EXPECT_FALSE(exists()) << text;
  }
}

// What load() refuses, and the text that says why.
std::string refusalOf(const std::string& path) {
  // Turns each outcome into text, so that a path that loads by mistake shows up as "(loaded)" in
  // the comparison. An exception of another type is not caught and fails the test.
  try {
    (void)LaunchConfig::load(path);
    return "(loaded)";
  } catch (const PlatformError& error) {
    return error.what();
  } catch (const HelperError& error) {
    return error.description();
  }
}

TEST_F(LaunchConfigFile, OnlyARegularFileOfThisUserIsReadAndNothingElseIsDeleted) {
  // The target holds a usable configuration, token and all.
  std::string target = dir_ + "/target.json";
  std::ofstream(target) << config("");
  std::string link = dir_ + "/link.json";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string directory = dir_ + "/directory";
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);

  struct Case {
    std::string path;
    std::string text;  // after "the launch configuration <path> "
  };
  std::vector<Case> cases = {
      {link, "is a symbolic link; refused"},
      // Opening a FIFO for reading would wait for a writer without O_NONBLOCK.
      {fifo, "is a FIFO, not a regular file; refused"},
      // Would be read until memory runs out.
      {"/dev/zero", "is a character device, not a regular file; refused"},
      {directory, "is a directory, not a regular file; refused"},
  };
  std::string foreign = dir_ + "/foreign.json";
  // Only root may give a file to another user, so this case is added only then. Otherwise foreign
  // is never created and the unlink() at the end simply finds nothing.
  if (::getuid() == 0) {
    std::ofstream(foreign) << config("");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({foreign, "is not owned by this user; refused"});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(refusalOf(c.path), "the launch configuration " + c.path + " " + c.text);
    struct stat entry {};
    // lstat() looks at the link itself; stat() would follow it and report on the target instead.
    EXPECT_EQ(::lstat(c.path.c_str(), &entry), 0) << c.path << " was deleted";
  }
  // The link is refused, not followed: its target, with the token, is untouched.
  EXPECT_EQ(refusalOf(target), "(loaded)");

  // target is not listed because the successful load() above has already deleted it.
  for (const auto& path : {link, fifo, foreign}) ::unlink(path.c_str());
  ::rmdir(directory.c_str());
}

TEST_F(LaunchConfigFile, AtMost64KibAreRead) {
  // Blank space is valid JSON around the object.
  std::string text = config("");
  // Pads the file to exactly 65536 bytes, the largest size that is still accepted.
  write(text + std::string(65536 - text.size(), ' '));
  LaunchConfig loaded = LaunchConfig::load(path_);
  EXPECT_EQ(loaded.socketPath, "/tmp/d/s");
  EXPECT_FALSE(exists());

  // One byte more is refused, and, being the parent's own file with the
  // token in it, deleted all the same.
  write(text + std::string(65537 - text.size(), ' '));
  EXPECT_EQ(refusalOf(path_),
            "the launch configuration " + path_ + " is larger than 64 KiB; refused");
  EXPECT_FALSE(exists());
}

TEST(LaunchConfig, UpperCaseTokenGivesTheSameBytes) {
  std::string upper = tokenHex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  LaunchConfig lower = LaunchConfig::fromText(config(""));
  LaunchConfig fromUpper = LaunchConfig::fromText(R"({"socket":"/s","token":")" + upper + "\"}");
  EXPECT_EQ(fromUpper.token, lower.token);
}

TEST(LaunchConfig, ParentPid) {
  struct Case {
    std::string value;  // JSON text, empty for absent
    std::int32_t pid;
  };
  // Absent, non-numeric and out-of-range values give 0, and fractions are cut towards zero, so
  // -7.9 gives -7. The range is checked before narrowing: 2147483648 gives 0 and does not wrap
  // round to a negative pid. Booleans count as 1 and 0.
  const std::vector<Case> cases = {
      {"", 0},
      {"123", 123},
      {"123.9", 123},
      {"-7", -7},
      {"-7.9", -7},
      {"\"123\"", 0},
      {"null", 0},
      {"[1]", 0},
      {"true", 1},
      {"false", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648LL},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"1e20", 0},
      {"9223372036854775808", 0},
      {"0.5", 0},
  };
  for (const auto& c : cases) {
    // An empty value leaves the key out altogether, which is a different case from "null".
    std::string extra = c.value.empty() ? "" : ",\"parentPid\":" + c.value;
    EXPECT_EQ(LaunchConfig::fromText(config(extra)).parentPid, c.pid) << c.value;
  }
}

TEST(LaunchConfig, PeerCdhashes) {
  std::string upper = hashB;
  upper[0] = 'F';
  struct Case {
    std::string value;
    std::vector<std::string> hashes;
  };
  // One element that is not a string empties the whole list, while a string that is no lower-case
  // 40-digit hash drops only itself. The malformed ones have 41 digits, 39 digits, and a space
  // before 39, which is 40 characters again. Order and duplicates are kept.
  const std::vector<Case> cases = {
      {"", {}},
      {"\"" + hashA + "\"", {}},
      {"{}", {}},
      {"[]", {}},
      {"[\"" + hashA + "\",\"" + upper + "\",\"" + hashB + "\"]", {hashA, hashB}},
      {"[\"" + hashA + "\",7,\"" + hashB + "\"]", {}},
      {"[\"" + hashA + "\",null]", {}},
      {"[\"" + hashA + "0\",\"" + hashA.substr(1) + "\",\" " + hashA.substr(1) + "\"]", {}},
      {"[\"" + hashB + "\",\"" + hashA + "\",\"" + hashB + "\"]", {hashB, hashA, hashB}},
  };
  for (const auto& c : cases) {
    std::string extra = c.value.empty() ? "" : ",\"peerCdhashes\":" + c.value;
    EXPECT_EQ(LaunchConfig::fromText(config(extra)).peerCdhashes, c.hashes) << c.value;
  }
}

TEST(LaunchConfig, DeepNestingIsNotJson) {
  // The brackets balance, so the text is well formed and its depth alone can be the reason for the
  // refusal.
  std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_THROW((void)LaunchConfig::fromText(deep), PlatformError);
}

TEST(HelperError, Descriptions) {
  EXPECT_EQ(HelperError::badConfig().description(), "badConfig");
  EXPECT_EQ(HelperError::socket("path too long").description(), "socket(\"path too long\")");
  EXPECT_EQ(HelperError::socket("bind: 13").description(), "socket(\"bind: 13\")");
  EXPECT_EQ(HelperError::unsafeDirectory("missing /a b").description(),
            "unsafeDirectory(\"missing /a b\")");
  EXPECT_EQ(HelperError::unsafeDirectory("/x\"y\\z\n\x01\x7f\xc3\xa9").description(),
            "unsafeDirectory(\"/x\\\"y\\\\z\\n\\u0001\\u007f\xc3\xa9\")");
  EXPECT_EQ(HelperError::unsafeDirectory("x").text(), "x");
  EXPECT_EQ(HelperError::socket("x").kind(), HelperError::Kind::socket);
}

}  // namespace
