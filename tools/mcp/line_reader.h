#pragma once
// Newline-delimited messages from a descriptor (standard input), read ahead
// into a queue so that a cancellation can be seen while a call is running.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace Mcp {

class LineReader {
 public:
  // Lines longer than maxLine are not kept: they come out as tooLong. While
  // the queued lines hold maxQueued bytes or more, nothing more is read (the
  // writer waits), so that a peer cannot pile up lines without end while the
  // reader is busy.
  LineReader(int fd, std::size_t maxLine, std::size_t maxQueued = 16 * 1024 * 1024);

  struct Line {
    std::string text;
    bool tooLong = false;
    bool seen = false;  // looked at while queued, and left to wait its turn
  };

  // Reads what is there within timeout (none: only what is ready now) and
  // queues the complete lines; the number of lines added.
  std::size_t pump(std::chrono::milliseconds timeout);
  // The next line, waiting as long as it takes; nothing once the input has
  // ended and the queue is empty.
  std::optional<Line> next();
  // The queued line at position i from the front.
  [[nodiscard]] Line& queued(std::size_t i) { return lines_[i]; }
  // Takes the queued line at position i out of the queue.
  void drop(std::size_t i);
  [[nodiscard]] std::size_t queuedCount() const { return lines_.size(); }
  [[nodiscard]] bool ended() const { return ended_; }

 private:
  void take(const char* bytes, std::size_t size);

  int fd_;
  std::size_t maxLine_;
  std::size_t maxQueued_;
  std::size_t queuedBytes_ = 0;
  std::string partial_;
  bool skipping_ = false;  // inside a line that has grown too long
  bool ended_ = false;
  std::deque<Line> lines_;
};

}  // namespace Mcp
