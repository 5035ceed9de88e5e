#include "launch/hold.h"

#include <locale.h>
#include <stdlib.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <string>

namespace Hold {
namespace {

// A "C" locale object of our own, so that the reading never depends on the
// process's locale. Made once and kept for the life of the process.
locale_t cLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

double seconds(std::string_view text) {
  // strtod would skip leading white space; the rule does not.
  // The C locale's white space is exactly these six bytes.
  if (text.empty() ||
      std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos) {
    return 0;
  }
  // A copy ends in NUL; an embedded NUL stops the reading early and so fails
  // the whole-text test below.
  std::string copy(text);
  char* end = nullptr;
  locale_t locale = cLocale();
  // Out-of-range values still count: overflow reads as infinity (600 s) and
  // underflow as a tiny number or zero.
  double value = locale != static_cast<locale_t>(0) ? strtod_l(copy.c_str(), &end, locale)
                                                    : strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return 0;
  if (std::isnan(value) || !(value > 0)) return 0;
  return value < maxSeconds ? value : maxSeconds;
}

void sleep(double seconds) {
  if (!(seconds > 0)) return;
  if (seconds > maxSeconds) seconds = maxSeconds;
  timespec remaining;
  remaining.tv_sec = static_cast<time_t>(seconds);
  remaining.tv_nsec = static_cast<long>((seconds - static_cast<double>(remaining.tv_sec)) * 1e9);
  if (remaining.tv_nsec >= 1000000000L) remaining.tv_nsec = 999999999L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace Hold
