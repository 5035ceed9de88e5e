// The Linux rows of the deny list against the ids that Debian 12's packages
// of these apps show: desktop file id, GTK application id, WM_CLASS instance
// and class (as X11 reports them; the rule lower-cases). Each app is refused
// by its id alone, whatever its name; ordinary apps pass.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "denylist/never_list.h"
#include "denylist/unicode_text.h"

namespace {

// One row of the tables below. The ids are tried one at a time, and package is only a label for
// test names and output that never reaches the rule. An empty expected means the app is allowed.
// name is last and has a default, so rows that must be refused by id alone can leave it out.
struct App {
  const char* package;
  std::vector<std::string> ids;
  std::optional<std::string> expected;
  std::optional<std::string> name = std::nullopt;
};

// gtest prints a parameter through this operator. It has to stay in the namespace of App, or it is
// not found and the raw bytes of the struct are printed instead.
std::ostream& operator<<(std::ostream& out, const App& app) { return out << app.package; }

class LinuxIdsTest : public testing::TestWithParam<App> {};

// Runs once for each App in the two instantiations further down. EXPECT rather than ASSERT lets
// the loop go on, so one run reports all the ids of an app that give a wrong category.
TEST_P(LinuxIdsTest, EveryIdFormGivesTheCategory) {
  const App& app = GetParam();
  for (const std::string& id : app.ids) {
    auto got = NeverList::category(id, app.name);
    std::optional<std::string> text;
    // Copied into a std::string so that both sides of the comparison have the same type, and an
    // empty optional still means "not refused".
    if (got) text = std::string(*got);
    EXPECT_EQ(text, app.expected) << id;
  }
}

// Has to stay above the tables that copy it: objects at namespace scope in one file are
// initialized in the order of their definitions.
const std::optional<std::string> none;

// Each row holds a label, the ids and the category all of them must give. No row sets a name, so a
// match can come only from the id. Capitals are kept as the apps show them, which also tests the
// lower-casing: "XTerm" and "xterm" must give the same answer. A label must still be unique after
// appName() has removed its punctuation, since gtest does not accept two cases of the same name in
// one instantiation.
const App refused[] = {
    // Terminals.
    {"xterm",
     {"xterm", "XTerm", "UXTerm", "KOI8RXTerm", "debian-xterm", "debian-uxterm"},
     "terminal"},
    {"konsole", {"konsole", "org.kde.konsole"}, "terminal"},
    {"yakuake", {"yakuake", "org.kde.yakuake"}, "terminal"},
    {"gnome-console", {"kgx", "Kgx", "org.gnome.Console"}, "terminal"},
    {"gnome-terminal",
     {"gnome-terminal-server", "Gnome-terminal-server", "gnome-terminal", "Gnome-terminal",
      "org.gnome.Terminal", "org.gnome.Terminal.Preferences", "gnome-terminal-preferences"},
     "terminal"},
    {"tilix", {"tilix", "Tilix", "com.gexperts.Tilix"}, "terminal"},
    {"foot", {"foot", "footclient", "foot-server"}, "terminal"},
    {"xfce4-terminal", {"xfce4-terminal", "Xfce4-terminal", "xfce4-terminal-settings"}, "terminal"},
    {"lxterminal", {"lxterminal", "Lxterminal"}, "terminal"},
    {"terminator", {"terminator", "Terminator"}, "terminal"},
    {"alacritty", {"Alacritty", "alacritty"}, "terminal"},
    {"kitty", {"kitty"}, "terminal"},
    {"rxvt-unicode", {"urxvt", "URxvt", "rxvt", "rxvt-unicode"}, "terminal"},
    {"mate-terminal", {"mate-terminal", "Mate-terminal"}, "terminal"},
    {"qterminal", {"qterminal", "QTerminal", "qterminal-drop"}, "terminal"},
    {"terminology", {"terminology"}, "terminal"},
    {"sakura", {"sakura", "Sakura"}, "terminal"},
    {"guake", {"guake", "Guake", "guake-prefs"}, "terminal"},
    {"tilda", {"tilda", "Tilda"}, "terminal"},
    {"cool-retro-term", {"cool-retro-term"}, "terminal"},
    {"stterm", {"st-256color", "St", "st", "stterm"}, "terminal"},
    {"zutty", {"zutty", "Zutty"}, "terminal"},
    {"deepin-terminal", {"deepin-terminal"}, "terminal"},
    {"eterm", {"Eterm"}, "terminal"},
    // Password and secret managers and prompts.
    {"pinentry",
     {"pinentry-gtk-2", "Pinentry-gtk-2", "pinentry-gnome3", "pinentry-qt", "pinentry-fltk",
      "pinentry-x2go"},
     "password"},
    {"gcr",
     {"gcr-prompter", "Gcr-prompter", "org.gnome.keyring.SystemPrompter",
      "org.gnome.keyring.PrivatePrompter", "gcr-ssh-askpass"},
     "password"},
    {"ssh-askpass",
     {"ssh-askpass", "x11-ssh-askpass", "SshAskpass", "gnome-ssh-askpass", "Gnome-ssh-askpass",
      "ssh-askpass-fullscreen", "ksshaskpass"},
     "password"},
    {"polkit agents",
     {"polkit-gnome-authentication-agent-1", "Polkit-gnome-authentication-agent-1",
      "polkit-kde-authentication-agent-1", "org.kde.polkit-kde-authentication-agent-1",
      "polkit-mate-authentication-agent-1", "lxpolkit", "org.lxde.lxpolkit",
      "lxqt-policykit-agent"},
     "password"},
    {"seahorse", {"seahorse", "Seahorse", "org.gnome.seahorse.Application"}, "password"},
    {"kwalletmanager",
     {"kwalletmanager5", "org.kde.kwalletmanager5", "kwalletmanager5-kwalletd"},
     "password"},
    {"keepassxc", {"keepassxc", "KeePassXC", "org.keepassxc.KeePassXC"}, "password"},
    {"keepass2", {"keepass2"}, "password"},
    {"secrets", {"secrets", "org.gnome.World.Secrets"}, "password"},
    {"gnupg key managers",
     {"kleopatra", "org.kde.kleopatra", "kgpg", "org.kde.kgpg", "gpa", "Gpa"},
     "password"},
    {"passwordsafe", {"pwsafe"}, "password"},
    {"password-gorilla", {"password-gorilla"}, "password"},
    // System settings and security surfaces.
    {"gnome-control-center",
     {"gnome-control-center", "Gnome-control-center", "org.gnome.Settings"},
     "system"},
    {"systemsettings", {"systemsettings", "systemsettings5", "kdesystemsettings"}, "system"},
    {"xfce4-settings",
     {"xfce4-settings-manager", "Xfce4-settings-manager", "xfce-settings-manager",
      "xfce4-display-settings", "xfce-display-settings", "xfce4-keyboard-settings",
      "xfce4-mouse-settings", "xfce4-appearance-settings", "xfce-ui-settings",
      "xfce4-accessibility-settings", "xfce4-color-settings", "xfce4-mime-settings",
      "xfce4-settings-editor"},
     "system"},
    {"lxqt-config",
     {"lxqt-config", "lxqt-config-appearance", "lxqt-config-monitor", "lxqt-config-input",
      "lxqt-admin-user", "lxqt-admin-time"},
     "system"},
    {"mate-control-center",
     {"mate-control-center", "matecc", "mate-about-me", "mate-display-properties",
      "mate-network-properties", "mate-time-admin", "mate-keybinding", "mate-settings-mouse"},
     "system"},
    {"cinnamon-control-center", {"cinnamon-settings", "cinnamon-control-center"}, "system"},
    {"firewalls", {"gufw", "Gufw", "firewall-config"}, "system"},
    {"gnome-initial-setup", {"gnome-initial-setup", "org.gnome.InitialSetup"}, "system"},
    // Screen lockers and display managers.
    {"screen lockers",
     {"light-locker", "xscreensaver", "XScreenSaver", "xscreensaver-auth", "xscreensaver-settings",
      "mate-screensaver", "mate-screensaver-dialog", "cinnamon-screensaver",
      "org.cinnamon.ScreenSaver", "cs-backup-locker", "gnome-screensaver-dialog", "i3lock",
      "xsecurelock", "auth_x11", "slock", "slimlock", "kscreenlocker_greet"},
     "system"},
    {"display managers",
     {"lightdm-gtk-greeter", "Lightdm-gtk-greeter", "slick-greeter", "arctica-greeter",
      "sddm-greeter", "lxdm-greeter-gtk", "Xlogin", "slim", "gdm-host-chooser", "lightdm-settings"},
     "system"},
    // Installers and disk tools that ask for an administrator password.
    {"installers",
     {"synaptic", "Synaptic", "gnome-software", "org.gnome.Software", "plasma-discover",
      "org.kde.discover", "org.kde.discover.notifier", "DiscoverNotifier", "gdebi", "gdebi-gtk",
      "software-properties-gtk", "software-properties-qt", "apper", "org.kde.apper",
      "gpk-application", "org.gnome.Packages", "gpk-prefs"},
     "system"},
    {"disk tools",
     {"gnome-disks", "Gnome-disks", "org.gnome.DiskUtility", "gparted", "gpartedbin", "GParted",
      "partitionmanager", "org.kde.partitionmanager"},
     "system"},
    // Finance.
    {"finance",
     {"gnucash", "Gnucash", "kmymoney", "org.kde.kmymoney", "homebank", "skrooge",
      "org.kde.skrooge", "grisbi", "electrum", "Electrum"},
     "finance"},
    // Found listed and readable on Debian 12.
    {"more terminals",
     {"termit", "Termit", "pterm", "Pterm", "putty", "mlterm", "xiterm", "XiTerm", "yeahconsole",
      "lomiri-terminal-app", "Terminal"},
     "terminal"},
    {"password stores, one-time passwords, privilege prompts",
     {"qtpass", "QtPass", "otpclient", "com.github.paolostivanin.OTPClient", "yubioath-desktop",
      "com.yubico.yubioath", "ykman-gui", "org.postmarketos.Numberstation", "revelation", "kdesu",
      "lxqt-sudo", "lxsudo", "userpasswd", "redhat-userpasswd"},
     "password"},
    {"settings tools of every desktop",
     {"xfwm4-settings",
      "xfwm4-tweaks-settings",
      "xfwm4-workspace-settings",
      "xfce4-session-settings",
      "xfdesktop-settings",
      "xfce-wm-settings",
      "xfce-session-settings",
      "xfce4-power-manager-settings",
      "xfce4-notifyd-config",
      "nm-connection-editor",
      "kcmshell5",
      "kcm_users",
      "org.gnome.tweaks",
      "dconf-editor",
      "org.gnome.Extensions",
      "mate-session-properties",
      "mate-power-preferences",
      "cinnamon-settings-users",
      "lxqt-config-session",
      "lxappearance",
      "obconf",
      "system-config-printer",
      "users-admin"},
     "system"},
    {"panels, docks, shells and notification daemons",
     {"xfce4-panel", "Xfce4-panel", "mate-panel", "lxpanel", "lxqt-panel", "plasmashell",
      "org.kde.plasmashell", "gnome-shell", "budgie-panel", "tint2", "polybar", "waybar",
      "xfdesktop", "plank", "cairo-dock", "dunst", "xfce4-notifyd", "cinnamon"},
     "system"},
    // Ours.
    {"ours", {"quenlor", "quenlor-computer-use", "quenlor-fn-key", "com.quenlor.app"}, "quenlor"},
};

// Ordinary apps, with their desktop file's Name, including ids that share a
// start with a row above (gnome-screenshot, stellarium, konqueror, lxqt-archiver).
const App passed[] = {
    {"gnome-text-editor", {"org.gnome.TextEditor", "gnome-text-editor"}, none, "Text Editor"},
    {"firefox-esr", {"firefox-esr", "Firefox-esr", "Navigator"}, none, "Firefox ESR"},
    {"gnome-calculator", {"gnome-calculator", "org.gnome.Calculator"}, none, "Calculator"},
    {"libreoffice-writer",
     {"libreoffice-writer", "libreoffice", "soffice"},
     none,
     "LibreOffice Writer"},
    {"kcalc", {"kcalc", "org.kde.kcalc"}, none, "KCalc"},
    {"near misses",
     {"gnome-screenshot", "org.gnome.Screenshot", "stellarium", "konqueror", "lxqt-archiver",
      "xfce4-taskmanager", "gnome-system-monitor", "org.gnome.Nautilus", "org.gnome.Evince",
      "mousepad"},
     none},
};

// The package in CamelCase ("gnome-console" gives GnomeConsole), so that a
// failing case is named by its app rather than by its index.
std::string appName(const testing::TestParamInfo<App>& info) {
  // gtest allows only ASCII letters, digits and underscores in the name of a case, so other
  // characters cannot simply be copied from the label.
  std::string name;
  bool upper = true;
  for (const char* p = info.param.package; *p != '\0'; ++p) {
    // std::isalnum() and std::toupper() are undefined for negative values other than EOF, which a
    // plain char can hold.
    unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c)) {
      // A separator is dropped and only marks the next character for a capital, so a run such as
      // ", " counts once: "polkit agents" gives PolkitAgents and "xfce4-terminal" gives
      // Xfce4Terminal.
      upper = true;
      continue;
    }
    name.push_back(upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c));
    upper = false;
  }
  return name;
}

// Must follow the tables and appName(). The prefix keeps the two sets apart in names and filters:
// the first row runs as Refused/LinuxIdsTest.EveryIdFormGivesTheCategory/Xterm.
INSTANTIATE_TEST_SUITE_P(Refused, LinuxIdsTest, testing::ValuesIn(refused), appName);
// The same test body with an empty expected category, so here a match of any kind is the failure.
// Most of these rows also carry the app's visible name, which must not cause a refusal either.
INSTANTIATE_TEST_SUITE_P(Passed, LinuxIdsTest, testing::ValuesIn(passed), appName);

// Checks the tables themselves, so that a mistyped row fails even if no app above happens to use
// it.
TEST(NeverListLinuxTables, RowsAreLowerCaseWithAKnownCategory) {
  // The full set of categories a row may name. A new category has to be added here and in the
  // matching set of the program table test below.
  const std::set<std::string_view> categories{"system", "password", "terminal", "finance",
                                              "quenlor"};
  // Ids are lower-cased before they are compared, so a key with a capital could never match. An
  // empty key is refused as well: as a prefix it would be the start of every id.
  auto lowerAscii = [](std::string_view key) {
    for (char c : key) {
      if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
    }
    return !key.empty();
  };
  std::set<std::string_view> keys;
  for (const auto& row : NeverList::linuxExact()) {
    EXPECT_TRUE(categories.count(row.category)) << row.key;
    EXPECT_TRUE(lowerAscii(row.key)) << row.key;
    // insert() returns false in second when the key is already present, so a repeated row is
    // caught even if both rows name the same category.
    EXPECT_TRUE(keys.insert(row.key).second) << "twice: " << row.key;
    // A key in both tables would leave two places to edit for one app, with the answer depending
    // on which is consulted first.
    EXPECT_FALSE(NeverList::exact().count(row.key)) << "already a key of exact: " << row.key;
    // Sends the key back through the whole rule, so it also fails if another table answers first
    // with a different category. No name is given, so the name rules cannot supply the answer.
    EXPECT_EQ(NeverList::category(std::string(row.key), std::nullopt), row.category) << row.key;
  }
  for (const auto& row : NeverList::linuxPrefixes()) {
    EXPECT_TRUE(categories.count(row.category)) << row.key;
    EXPECT_TRUE(lowerAscii(row.key)) << row.key;
    // The added "x" makes the id longer than the key, so the row has to work as a prefix and not
    // just as an equal string.
    EXPECT_EQ(NeverList::category(std::string(row.key) + "x", std::nullopt), row.category)
        << row.key;
  }
  // The three original tables are unchanged by the Linux rows.
  EXPECT_EQ(NeverList::exact().size(), 21u);
  // These sizes are fixed numbers, so adding or removing a row in those tables means changing the
  // count here too.
  EXPECT_EQ(NeverList::prefixes().size(), 34u);
  EXPECT_EQ(NeverList::words().size(), 38u);
}

// A program is known by the name of its real file: xterm -class Foo is
// still the file xterm, a link named "notes" to a terminal the terminal's.
TEST(NeverListLinuxPrograms, EveryProgramOfTheseAppsGivesItsCategory) {
  // One category with many file names, each looked up on its own. An empty category means the
  // program is not refused.
  struct Case {
    std::vector<std::string_view> files;
    std::optional<std::string_view> category;
  };
  // "Eterm" shows that capitals do not matter here either. The last group holds names that must
  // pass: interpreters such as python3.11 and sh, names that merely start like a terminal, such as
  // xterm.py and xterm-viewer, and the empty name.
  const Case cases[] = {
      {{"xterm", "uxterm", "xfce4-terminal", "terminator", "kitty", "gnome-terminal-server",
        "konsole", "urxvt", "st", "Eterm", "termit", "pterm", "mlterm", "yeahconsole"},
       "terminal"},
      {{"pinentry-gtk-2", "pinentry-gnome3", "pinentry-curses", "gnome-ssh-askpass", "ssh-askpass",
        "ssh-askpass-fullscreen", "x11-ssh-askpass", "ksshaskpass", "keepassxc", "qtpass",
        "otpclient", "kdesu", "lxqt-sudo", "userpasswd", "kwalletmanager5"},
       "password"},
      {{"xfwm4-settings", "xfce4-session-settings", "xfce4-panel", "xfdesktop", "plasmashell",
        "gnome-shell", "nm-connection-editor", "kcmshell5", "lxqt-config-monitor",
        "cinnamon-settings"},
       "system"},
      {{"gnucash", "electrum"}, "finance"},
      {{"quenlor-computer-use"}, "quenlor"},
      {{"python3.11", "perl", "sh", "firefox-esr", "gedit", "notes", "xterm.py", "xterm-viewer",
        "mousepad", "thunar", ""},
       std::nullopt},
  };
  for (const Case& c : cases) {
    for (std::string_view file : c.files) {
      // programCategory() sees nothing but the file name, and for an unknown or empty one it
      // returns no category, where category() without an identifier falls back to "system".
      EXPECT_EQ(NeverList::programCategory(file), c.category) << file;
    }
  }
}

// The counterpart for programs of the table test above. These rows are looked up with
// programCategory() and not with category(), so they need a check of their own.
TEST(NeverListLinuxTables, ProgramRowsAreLowerCaseWithAKnownCategory) {
  const std::set<std::string_view> categories{"system", "password", "terminal", "finance",
                                              "quenlor"};
  std::set<std::string_view> keys;
  for (const auto& row : NeverList::linuxPrograms()) {
    EXPECT_TRUE(categories.count(row.category)) << row.key;
    // Compares the key with its own lower-cased form, made by the function NeverList itself
    // provides: the two are equal only if the key holds nothing left to lower.
    EXPECT_EQ(std::string(row.key), NeverList::lowerCase(row.key)) << row.key;
    // Uniqueness is checked within this table only. The same key may well stand in the id tables
    // too, as xterm has to be known both as an id and as a program.
    EXPECT_TRUE(keys.insert(row.key).second) << "twice: " << row.key;
    EXPECT_EQ(NeverList::programCategory(row.key), row.category) << row.key;
  }
  for (const auto& row : NeverList::linuxProgramPrefixes()) {
    EXPECT_TRUE(categories.count(row.category)) << row.key;
    // Adds "-x" to get a name longer than the key, so the prefix has to do the matching. A dash
    // after a known program is not enough by itself: xterm-viewer passes in the test above.
    EXPECT_EQ(NeverList::programCategory(std::string(row.key) + "-x"), row.category) << row.key;
  }
}

// Tries the id rule and the name rule separately. Each returns no category when it has no match,
// so a caller can tell "nothing found" from a refusal; the fallback to "system" belongs to
// category() alone.
TEST(NeverListParts, IdAndNameRulesAloneHaveNoFallback) {
  EXPECT_EQ(NeverList::idCategory(""), std::nullopt);
  // An id in capitals still matches, so the id rule does its own lower-casing and does not rely on
  // category() for it.
  EXPECT_EQ(NeverList::idCategory("COM.APPLE.Terminal"), "terminal");
  EXPECT_EQ(NeverList::idCategory("com.example.notes"), std::nullopt);
  EXPECT_EQ(NeverList::nameCategory(""), std::nullopt);
  // The name matches although it is longer than a single word and has capitals, while "Notes"
  // below gives nothing.
  EXPECT_EQ(NeverList::nameCategory("Online Banking"), "finance");
  EXPECT_EQ(NeverList::nameCategory("Notes"), std::nullopt);
  // The whole rule still falls back for an app without an identifier.
  EXPECT_EQ(NeverList::category(std::nullopt, "Notes"), "system");
}

}  // namespace
