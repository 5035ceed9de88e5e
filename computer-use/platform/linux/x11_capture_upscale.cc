#include "platform/linux/x11_capture_upscale.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kWeightBits = 7;
constexpr std::uint32_t kOne = 1u << kWeightBits;
// Below this many output pixels a second thread costs more than it saves.
constexpr std::uint64_t kThreadedPixels = 256 * 1024;
// Output rows per band of work.
constexpr std::uint32_t kBandRows = 32;

// One output coordinate: the two source pixels it lies between and the
// weight of the second, as pixman samples (pixel centres, 16.16 steps).
struct Tap {
  std::uint32_t first = 0, second = 0;
  std::uint32_t weight = 0;
};

std::vector<Tap> taps(std::uint32_t from, std::uint32_t to) {
  std::vector<Tap> out(to);
  const auto step = static_cast<std::int64_t>(static_cast<double>(from) / to * 65536.0);
  const auto last = static_cast<std::int64_t>(from) - 1;
  for (std::uint32_t i = 0; i < to; ++i) {
    // The centre (i + 0.5) transformed with pixman's rounding, less half a
    // pixel: the source pixel grid.
    const std::int64_t at = static_cast<std::int64_t>(i) * step + (step + 1) / 2 - 0x8000;
    const std::int64_t whole = at >> 16;  // floor, also below zero
    out[i].first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(whole, 0, last));
    out[i].second = static_cast<std::uint32_t>(std::clamp<std::int64_t>(whole + 1, 0, last));
    out[i].weight = static_cast<std::uint32_t>((at >> (16 - kWeightBits)) & (kOne - 1));
  }
  return out;
}

struct Layout {
  unsigned red, green, blue;  // bit offsets of the channels in a pixel
};

Layout layoutOf(pixman_format_code_t format) {
  if (format == PIXMAN_b8g8r8x8) return {8, 16, 24};
  return {16, 8, 0};
}

// A source row interpolated across: three channels per output pixel, scaled
// by kOne.
void across(const std::uint32_t* row, const std::vector<Tap>& columns, Layout layout,
            std::uint16_t* out) {
  for (const Tap& t : columns) {
    const std::uint32_t a = row[t.first], b = row[t.second];
    const std::uint32_t wb = t.weight, wa = kOne - wb;
    *out++ = static_cast<std::uint16_t>(((a >> layout.red) & 0xff) * wa +
                                        ((b >> layout.red) & 0xff) * wb);
    *out++ = static_cast<std::uint16_t>(((a >> layout.green) & 0xff) * wa +
                                        ((b >> layout.green) & 0xff) * wb);
    *out++ = static_cast<std::uint16_t>(((a >> layout.blue) & 0xff) * wa +
                                        ((b >> layout.blue) & 0xff) * wb);
  }
}

// Two interpolated source rows, each columns x 3 values.
struct RowPair {
  std::vector<std::uint16_t> upper, lower;
  explicit RowPair(std::size_t values) : upper(values), lower(values) {}
};

void rows(const X11Capture::Grab& grab, const std::vector<Tap>& columns,
          const std::vector<Tap>& lines, std::uint32_t begin, std::uint32_t end, RowPair& pair,
          Image& out) {
  const Layout layout = layoutOf(grab.format);
  const std::size_t values = columns.size() * 3;
  std::vector<std::uint16_t>& upper = pair.upper;
  std::vector<std::uint16_t>& lower = pair.lower;
  std::int64_t upperRow = -1, lowerRow = -1;
  auto source = [&](std::uint32_t y) {
    return reinterpret_cast<const std::uint32_t*>(
        grab.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(grab.stride));
  };
  for (std::uint32_t y = begin; y < end; ++y) {
    const Tap& t = lines[y];
    if (upperRow != t.first) {
      if (lowerRow == t.first) {
        upper.swap(lower);
        std::swap(upperRow, lowerRow);
      } else {
        across(source(t.first), columns, layout, upper.data());
        upperRow = t.first;
      }
    }
    if (lowerRow != t.second) {
      across(source(t.second), columns, layout, lower.data());
      lowerRow = t.second;
    }
    const std::uint32_t wb = t.weight, wa = kOne - wb;
    std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y) * values;
    constexpr std::uint32_t kHalf = 1u << (2 * kWeightBits - 1);
    for (std::size_t i = 0; i < values; ++i) {
      to[i] =
          static_cast<std::uint8_t>((upper[i] * wa + lower[i] * wb + kHalf) >> (2 * kWeightBits));
    }
  }
}

}  // namespace

namespace X11Capture {

bool upscales(const Grab& grab, std::uint32_t width, std::uint32_t height) {
  return (grab.format == PIXMAN_x8r8g8b8 || grab.format == PIXMAN_b8g8r8x8) &&
         width >= grab.width && height >= grab.height && grab.width > 0 && grab.height > 0;
}

Image upscale(const Grab& grab, std::uint32_t width, std::uint32_t height) {
  Image out;
  out.width = width;
  out.height = height;
  out.channels = 3;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  const std::vector<Tap> columns = taps(grab.width, width);
  const std::vector<Tap> lines = taps(grab.height, height);
  RowPair first(std::size_t{width} * 3);
  if (static_cast<std::uint64_t>(width) * height < kThreadedPixels ||
      std::thread::hardware_concurrency() < 2) {
    rows(grab, columns, lines, 0, height, first, out);
    return out;
  }
  // Bands of rows taken in turn by this thread and one more, so that a
  // helper that the scheduler starts late costs nothing: this thread then
  // does every band itself. The helper's buffers are made here (nothing on
  // that thread can throw).
  RowPair other(std::size_t{width} * 3);
  std::atomic<std::uint32_t> next{0};
  auto work = [&](RowPair& pair) {
    for (std::uint32_t begin; (begin = next.fetch_add(kBandRows)) < height;) {
      rows(grab, columns, lines, begin, std::min(height, begin + kBandRows), pair, out);
    }
  };
  std::thread helper;
  try {
    helper = std::thread([&] { work(other); });
  } catch (const std::system_error&) {
    // This thread does all of it.
  }
  work(first);
  if (helper.joinable()) helper.join();
  return out;
}

}  // namespace X11Capture
