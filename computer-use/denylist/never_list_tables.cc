// The three tables of the deny list. Every key is lower-case ASCII, so the
// lower-cased identifier or name word can be compared byte for byte.
#include <array>

#include "denylist/never_list.h"

namespace NeverList {
namespace {

constexpr std::array<Entry, 21> exactRows{{
    {"com.apple.systempreferences", "system"},
    {"com.apple.settings", "system"},
    {"com.apple.securityagent", "system"},
    {"com.apple.loginwindow", "system"},
    {"com.apple.localauthentication.uiagent", "system"},
    {"com.apple.usernotificationcenter", "system"},
    {"com.apple.coreservicesuiagent", "system"},
    {"com.apple.screensaver.engine", "system"},
    {"com.apple.installer", "system"},
    {"com.apple.keychainaccess", "password"},
    {"com.apple.passwords", "password"},
    {"com.apple.terminal", "terminal"},
    {"com.googlecode.iterm2", "terminal"},
    {"net.kovidgoyal.kitty", "terminal"},
    {"org.alacritty", "terminal"},
    {"io.alacritty", "terminal"},
    {"com.github.wez.wezterm", "terminal"},
    {"co.zeit.hyper", "terminal"},
    {"com.mitchellh.ghostty", "terminal"},
    {"org.tabby", "terminal"},
    {"com.raphaelamorim.rio", "terminal"},
}};

// Six rows lack the trailing dot on purpose: they also catch identifiers
// that continue the last word (com.termiusx, com.roboformx).
constexpr std::array<Entry, 34> prefixRows{{
    {"com.quenlor.", "quenlor"},
    {"com.apple.preference.", "system"},
    {"com.apple.systempreferences.", "system"},
    {"com.apple.security.", "system"},
    {"dev.warp.", "terminal"},
    {"com.termius", "terminal"},
    {"com.panic.prompt", "terminal"},
    {"com.agilebits.", "password"},
    {"com.1password.", "password"},
    {"com.bitwarden.", "password"},
    {"com.lastpass.", "password"},
    {"com.dashlane.", "password"},
    {"org.keepassxc.", "password"},
    {"com.keepersecurity.", "password"},
    {"com.nordsec.nordpass", "password"},
    {"me.proton.pass", "password"},
    {"in.sinew.enpass", "password"},
    {"com.roboform", "password"},
    {"com.intuit.", "finance"},
    {"com.quicken.", "finance"},
    {"com.paypal.", "finance"},
    {"com.coinbase.", "finance"},
    {"com.binance.", "finance"},
    {"com.kraken.", "finance"},
    {"com.ledger.", "finance"},
    {"com.ledgerwallet.", "finance"},
    {"io.exodus.", "finance"},
    {"com.exodus.", "finance"},
    {"io.trezor.", "finance"},
    {"com.moneymoney-app.", "finance"},
    {"com.moneywiz.", "finance"},
    {"com.robinhood.", "finance"},
    {"com.zerodha.", "finance"},
    {"com.revolut.", "finance"},
}};

// The order decides between two matching words of one name.
constexpr std::array<Entry, 38> wordRows{{
    {"quenlor", "quenlor"},    {"terminal", "terminal"},  {"iterm", "terminal"},
    {"kitty", "terminal"},     {"alacritty", "terminal"}, {"wezterm", "terminal"},
    {"ghostty", "terminal"},   {"termius", "terminal"},   {"password", "password"},
    {"passwords", "password"}, {"keychain", "password"},  {"1password", "password"},
    {"bitwarden", "password"}, {"lastpass", "password"},  {"dashlane", "password"},
    {"keepass", "password"},   {"keepassxc", "password"}, {"enpass", "password"},
    {"bank", "finance"},       {"banking", "finance"},    {"wallet", "finance"},
    {"crypto", "finance"},     {"bitcoin", "finance"},    {"brokerage", "finance"},
    {"paypal", "finance"},     {"coinbase", "finance"},   {"binance", "finance"},
    {"kraken", "finance"},     {"venmo", "finance"},      {"revolut", "finance"},
    {"zerodha", "finance"},    {"paytm", "finance"},      {"phonepe", "finance"},
    {"quicken", "finance"},    {"quickbooks", "finance"}, {"turbotax", "finance"},
    {"trezor", "finance"},     {"metamask", "finance"},
}};

}  // namespace

const std::unordered_map<std::string_view, std::string_view>& exact() {
  // A function-local static: the language makes its one-time build safe
  // against threads asking at once.
  static const std::unordered_map<std::string_view, std::string_view> table = [] {
    std::unordered_map<std::string_view, std::string_view> map;
    map.reserve(exactRows.size());
    for (const Entry& row : exactRows) map.emplace(row.key, row.category);
    return map;
  }();
  return table;
}

std::span<const Entry> prefixes() { return prefixRows; }

std::span<const Entry> words() { return wordRows; }

}  // namespace NeverList
