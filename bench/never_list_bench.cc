// NeverList::category over a mix of apps as a desktop runs them: table hits
// of each rule, ordinary apps that pass every rule, and long non-ASCII names.
// Goal: well under 1 µs per call (median over repetitions).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "denylist/never_list.h"

namespace {

// Either field may be absent, as for a process without an id or a window known by its id alone;
// run passes both on as they are.
struct App {
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
};

// Built on the first call and kept until the program ends, so the reference stays valid. The last
// entry has no id, which leaves only its name to decide.
const std::vector<App>& hits() {
  static const std::vector<App> apps = {
      {"com.apple.Terminal", "Terminal"},
      {"com.googlecode.iterm2", "iTerm2"},
      {"com.apple.systempreferences", "System Settings"},
      {"com.1password.1password", "1Password"},
      {"com.quenlor.app", "Quenlor"},
      {"com.revolut.desktop", "Revolut"},
      {"org.example.unknown", "My Bank Statements"},
      {"io.example.tool", "Crypto-Tracker Pro"},
      {std::nullopt, "Background Agent"},
  };
  return apps;
}

// These entries must keep passing every rule: one that starts to match would mix the cost of a hit
// into the figure for misses.
const std::vector<App>& misses() {
  static const std::vector<App> apps = {
      {"com.google.Chrome", "Google Chrome"},
      {"org.mozilla.firefox", "Firefox"},
      {"com.microsoft.VSCode", "Visual Studio Code"},
      {"com.tinyspeck.slackmacgap", "Slack"},
      {"com.apple.finder", "Finder"},
      {"org.gnome.TextEditor", "Text Editor"},
      {"com.spotify.client", "Spotify"},
      {"org.libreoffice.LibreOffice", "LibreOffice Calc — Untitled 1"},
  };
  return apps;
}

// The Greek entry has non-ASCII letters in its id too, so both arguments are covered. The others
// bring in text such as the Turkish dotted capital İ, the German ß and emoji joined from several
// code points.
const std::vector<App>& unicode() {
  static const std::vector<App> apps = {
      {"jp.example.memo", "メモ帳プロフェッショナル エディション 2024 — 新しいドキュメント"},
      {"de.example.Textverarbeitung", "Ünïcödé Téxtvërärbëitüng Prö Édition für Größere Dokumente"},
      {"gr.example.ΕΠΕΞΕΡΓΑΣΤΗΣ", "ΕΠΕΞΕΡΓΑΣΤΗΣ ΚΕΙΜΕΝΟΥ ΓΙΑ ΠΟΛΥ ΜΕΓΑΛΑ ΑΡΧΕΙΑ"},
      {"ru.example.notes", "Заметки и Задачи — Рабочее Пространство Команды"},
      {"com.example.emoji",
       "🚀 Rocket Launcher 👨‍👩‍👧‍👦 Family Edition 🇯🇵"},
      {"tr.example.banka", "İstanbul Şehir Bankası Mobil İşlemler"},
  };
  return apps;
}

// Linux desktops: ids as the X11 adapter reads them (application id, desktop
// file id, WM_CLASS), refused and ordinary, with their desktop files' names.
const std::vector<App>& linuxApps() {
  // Two entries have no name, so the id alone must decide for them.
  static const std::vector<App> apps = {
      {"org.gnome.Console", "Console"},
      {"gnome-terminal-server", "Terminal"},
      {"Gcr-prompter", std::nullopt},
      {"pinentry-gtk-2", std::nullopt},
      {"org.gnome.Settings", "Settings"},
      {"lxqt-config-monitor", "Monitor settings"},
      {"org.gnome.TextEditor", "Text Editor"},
      {"firefox-esr", "Firefox ESR"},
      {"Navigator", "Firefox-esr"},
      {"libreoffice-writer", "LibreOffice Writer"},
      {"org.kde.dolphin", "Dolphin"},
      {"gimp-2.10", "GNU Image Manipulation Program"},
  };
  return apps;
}

// Copies the three sets one after another, 9 + 8 + 6 = 23 apps. The Linux set stays out and is
// measured only by its own benchmark.
std::vector<App> mix() {
  std::vector<App> all;
  for (const auto* set : {&hits(), &misses(), &unicode()}) {
    all.insert(all.end(), set->begin(), set->end());
  }
  return all;
}

// Goes round the list one app per iteration, so the time is an average over the set. The list must
// not be empty, since the first entry is read without a check.
void run(benchmark::State& state, const std::vector<App>& apps) {
  std::size_t i = 0;
  for (auto _ : state) {
    const App& app = apps[i];
    // Wraps by comparison, which keeps a division out of the timed loop: with 23 apps, 22 is
    // followed by 0.
    i = i + 1 == apps.size() ? 0 : i + 1;
    // Keeps the compiler from dropping a call whose result nobody uses.
    benchmark::DoNotOptimize(NeverList::category(app.bundleId, app.name));
  }
  // One item is one call, so the items per second reported are calls per second.
  state.SetItemsProcessed(state.iterations());
}

// The list is built before run enters its timed loop, and the temporary lives until run returns.
void BM_CategoryMix(benchmark::State& state) { run(state, mix()); }
void BM_CategoryHits(benchmark::State& state) { run(state, hits()); }
void BM_CategoryMisses(benchmark::State& state) { run(state, misses()); }
void BM_CategoryUnicode(benchmark::State& state) { run(state, unicode()); }
void BM_CategoryLinux(benchmark::State& state) { run(state, linuxApps()); }

// Ten repetitions give the median that the goal is stated for; the single runs are not printed.
BENCHMARK(BM_CategoryMix)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_CategoryHits)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_CategoryMisses)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_CategoryUnicode)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_CategoryLinux)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
