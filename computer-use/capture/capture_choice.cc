#include "capture/capture_choice.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "common/utf8.h"
#include "platform/normalised_rect.h"

namespace {

constexpr double kFrameTolerance = 3.0;

// NaN and infinities give NaN differences, which never compare below the limit.
bool close(double a, double b) { return std::fabs(a - b) < kFrameTolerance; }

bool sameFrame(const WindowRect& a, const WindowRect& b) {
  const WindowRect na = normalised(a);
  const WindowRect nb = normalised(b);
  return close(na.x, nb.x) && close(na.y, nb.y) && close(na.width, nb.width) &&
         close(na.height, nb.height);
}

// The text in Unicode normalisation form C, or absent when it is not
// well-formed UTF-8 (such text can then only equal itself byte for byte).
std::optional<icu::UnicodeString> composed(const std::string& text) {
  if (!Utf8::valid(text)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString result = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status)) return std::nullopt;
  return result;
}

// Title equality under canonical equivalence.
class TitleMatcher {
 public:
  explicit TitleMatcher(const std::string& wanted) : wanted_(wanted), composed_(composed(wanted)) {}

  bool matches(const std::string& title) const {
    if (title == wanted_) return true;
    if (!composed_) return false;
    const auto other = composed(title);
    return other && *other == *composed_;
  }

 private:
  const std::string& wanted_;
  std::optional<icu::UnicodeString> composed_;
};

double area(const WindowRect& r) {
  const WindowRect n = normalised(r);
  return n.width * n.height;
}

// side × scale truncated toward zero and kept within [1, longest side]; NaN
// (from an infinite frame) becomes 1. For finite frames the upper bound never
// changes the result.
std::uint32_t pixels(double side, double scale) {
  const double value = std::trunc(side * scale);
  if (!(value >= 1.0)) return 1;
  if (value > Inspect::kLongestCaptureSide) {
    return static_cast<std::uint32_t>(Inspect::kLongestCaptureSide);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

namespace Inspect {

std::optional<CaptureChoice> chooseCapture(std::int32_t pid, const WindowRect& frame,
                                           const std::optional<std::string>& title,
                                           const std::vector<CaptureWindow>& windows,
                                           const CaptureSize& size) {
  std::vector<const CaptureWindow*> candidates;
  for (const auto& window : windows) {
    if (window.ownerPid && *window.ownerPid == pid) candidates.push_back(&window);
  }
  if (candidates.empty()) return std::nullopt;

  const CaptureWindow* chosen = nullptr;
  for (const auto* candidate : candidates) {
    if (sameFrame(candidate->frame, frame)) {
      chosen = candidate;
      break;
    }
  }
  if (!chosen && title) {
    const TitleMatcher matcher(*title);
    for (const auto* candidate : candidates) {
      if (candidate->title && matcher.matches(*candidate->title)) {
        chosen = candidate;
        break;
      }
    }
  }
  if (!chosen) {
    chosen = candidates.front();
    double largest = area(chosen->frame);
    for (const auto* candidate : candidates) {
      const double a = area(candidate->frame);
      if (a > largest) {
        chosen = candidate;
        largest = a;
      }
    }
  }

  // NaN fails every comparison, so it takes the default.
  const double perPoint = size.pixelsPerPoint > 0.0
                              ? std::min(size.pixelsPerPoint, kMostPixelsPerPoint)
                              : kMostPixelsPerPoint;
  const double side = size.longestSide >= 1.0 ? std::min(size.longestSide, kLongestCaptureSide)
                                              : kLongestCaptureSide;
  const WindowRect own = normalised(chosen->frame);
  const double longest = std::max(own.width, own.height);
  const double scale = longest <= 1.0 ? perPoint : std::min(perPoint, side / longest);
  return CaptureChoice{*chosen, pixels(own.width, scale), pixels(own.height, scale)};
}

}  // namespace Inspect
