// Reading newline-delimited messages from a pipe (split reads, a last line
// without its newline, an overlong line that is dropped but reported), and
// where the helper is looked for and what a call gets when it cannot start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "helper_process.h"
#include "line_reader.h"

namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    closeWriter();
    ::close(fds_[0]);
  }
  void write(const std::string& bytes) {
    EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int reader() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST(LineReaderTest, LinesAcrossReadsAndAtTheEnd) {
  Pipe pipe;
  Mcp::LineReader reader(pipe.reader(), 16);
  pipe.write("{\"a\":");
  EXPECT_EQ(reader.pump(std::chrono::milliseconds(1000)), 0u);
  pipe.write("1}\n\nxy");
  EXPECT_EQ(reader.pump(std::chrono::milliseconds(1000)), 2u);
  EXPECT_EQ(reader.queued(0).text, "{\"a\":1}");
  EXPECT_EQ(reader.queued(1).text, "");
  pipe.write("z-this-line-is-far-too-long\nok\nlast");
  pipe.closeWriter();
  std::vector<std::pair<std::string, bool>> seen;
  while (auto line = reader.next()) seen.emplace_back(line->text, line->tooLong);
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, bool>>{
                {"{\"a\":1}", false}, {"", false}, {"", true}, {"ok", false}, {"last", false}}));
  EXPECT_TRUE(reader.ended());
}

TEST(HelperPlacesTest, BesideTheProgramThenInLibexec) {
  EXPECT_EQ(Mcp::helperCandidates("/opt/q/bin/quenlor-mcp"),
            (std::vector<std::string>{"/opt/q/bin/quenlor-computer-use",
                                      "/opt/q/bin/../libexec/quenlor/quenlor-computer-use"}));
  // Nothing executable in either place: the first is named, to fail clearly.
  EXPECT_EQ(Mcp::findHelper("/nonexistent/bin/quenlor-mcp"),
            "/nonexistent/bin/quenlor-computer-use");
}

TEST(HelperPlacesTest, AHelperThatCannotStartMakesTheCallUnavailable) {
  Mcp::HelperProcess process("/nonexistent/quenlor-computer-use");
  Json::Document params;
  params.SetObject();
  for (int attempt = 0; attempt < 2; ++attempt) {
    Mcp::HelperReply reply = process.call("status", params, nullptr);
    EXPECT_EQ(reply.kind, Mcp::HelperReply::Kind::unavailable);
    EXPECT_EQ(
        reply.message,
        "cannot start the helper /nonexistent/quenlor-computer-use: No such file or directory");
  }
}

}  // namespace
