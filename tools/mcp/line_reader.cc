/*
 * Cuts the bytes of a descriptor into lines and queues them. pump does at most one read and hands
 * the bytes to take, which keeps an unfinished line in partial_ until its newline comes; next
 * calls pump until a line is there or the stream has ended.
 */
#include "line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Mcp {

LineReader::LineReader(int fd, std::size_t maxLine, std::size_t maxQueued)
    : fd_(fd), maxLine_(maxLine), maxQueued_(maxQueued) {}

// i must be the index of a queued line; it is not checked.
void LineReader::drop(std::size_t i) {
  queuedBytes_ -= lines_[i].text.size();
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

void LineReader::take(const char* bytes, std::size_t size) {
  while (size > 0) {
    const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', size));
    std::size_t part = newline ? static_cast<std::size_t>(newline - bytes) : size;
    if (!skipping_) {
      // A line of exactly maxLine_ bytes is kept: with a limit of 10, 8 bytes held and 2 more
      // pass, 3 more do not.
      if (partial_.size() + part > maxLine_) {
        // The text of an overlong line is dropped as it comes, so memory
        // stays bounded however long it grows.
        partial_.clear();
        skipping_ = true;
      } else {
        partial_.append(bytes, part);
      }
    }
    if (!newline) return;
    // An overlong line still takes its place in the queue, empty and marked, so the reader can
    // tell that it came.
    lines_.push_back({skipping_ ? std::string() : std::move(partial_), skipping_});
    queuedBytes_ += lines_.back().text.size();
    partial_.clear();
    skipping_ = false;
    bytes = newline + 1;
    size -= part + 1;
  }
}

std::size_t LineReader::pump(std::chrono::milliseconds timeout) {
  std::size_t before = lines_.size();
  // With maxQueued_ bytes queued, nothing more is read and the data waits in the descriptor.
  if (ended_ || queuedBytes_ >= maxQueued_) return 0;
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return 0;
  char chunk[65536];
  ssize_t n = ::read(fd_, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  // End of file and lasting read errors both end the stream.
  if (n <= 0) {
    ended_ = true;
    // A last line without its newline still counts.
    if (!partial_.empty() || skipping_) take("\n", 1);
    return lines_.size() - before;
  }
  take(chunk, static_cast<std::size_t>(n));
  return lines_.size() - before;
}

std::optional<LineReader::Line> LineReader::next() {
  while (lines_.empty() && !ended_) pump(std::chrono::milliseconds(-1));
  if (lines_.empty()) return std::nullopt;
  Line line = std::move(lines_.front());
  // The size is taken from line because the move may have emptied the queued text.
  queuedBytes_ -= line.text.size();
  lines_.pop_front();
  return line;
}

}  // namespace Mcp
