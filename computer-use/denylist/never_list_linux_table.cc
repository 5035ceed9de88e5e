// The Linux rows of the deny list. An X11 app is known by its GTK application
// id, the id of its desktop file, and its WM_CLASS instance and class; every
// form an app of these categories shows is listed, lower-cased. The rows come
// from the desktop files (file name, StartupWMClass, Exec) and programs of
// Debian 12's packages of these apps; scripts/denylist-ids prints them again
// from the packages and checks this file against them. GTK takes WM_CLASS
// from the program name (class capitalised), Qt from the program name and the
// app's name, Xt from the program name and a fixed class.
#include "denylist/never_list.h"

namespace NeverList {
namespace {

constexpr Entry linuxExactRows[] = {
    // Terminals.
    {"xterm", "terminal"},       // instance and class XTerm
    {"uxterm", "terminal"},      // xterm -class UXTerm
    {"koi8rxterm", "terminal"},  // xterm -class KOI8RXTerm
    {"debian-xterm", "terminal"},
    {"debian-uxterm", "terminal"},
    {"konsole", "terminal"},
    {"org.kde.konsole", "terminal"},
    {"yakuake", "terminal"},
    {"org.kde.yakuake", "terminal"},
    {"kgx", "terminal"},
    {"org.gnome.console", "terminal"},
    {"gnome-terminal", "terminal"},
    {"gnome-terminal-server", "terminal"},  // the process that owns the windows
    {"org.gnome.terminal", "terminal"},
    {"gnome-terminal-preferences", "terminal"},
    {"org.gnome.terminal.preferences", "terminal"},
    {"tilix", "terminal"},
    {"com.gexperts.tilix", "terminal"},
    {"foot", "terminal"},
    {"footclient", "terminal"},
    {"foot-server", "terminal"},
    {"xfce4-terminal", "terminal"},
    {"xfce4-terminal-settings", "terminal"},
    {"lxterminal", "terminal"},
    {"terminator", "terminal"},
    {"alacritty", "terminal"},
    {"kitty", "terminal"},
    {"rxvt", "terminal"},
    {"urxvt", "terminal"},  // rxvt-unicode's instance and class URxvt
    {"rxvt-unicode", "terminal"},
    {"mate-terminal", "terminal"},
    {"qterminal", "terminal"},
    {"qterminal-drop", "terminal"},
    {"terminology", "terminal"},
    {"sakura", "terminal"},
    {"guake", "terminal"},
    {"guake-prefs", "terminal"},
    {"tilda", "terminal"},
    {"cool-retro-term", "terminal"},
    {"st", "terminal"},           // class St; exact only, as a prefix it would be far too broad
    {"st-256color", "terminal"},  // st's instance name
    {"stterm", "terminal"},
    {"zutty", "terminal"},
    {"deepin-terminal", "terminal"},
    {"eterm", "terminal"},
    {"mlterm", "terminal"},  // its instance is xterm, its class mlterm
    {"pterm", "terminal"},
    {"putty", "terminal"},  // an SSH client is a terminal
    {"termit", "terminal"},
    {"xiterm", "terminal"},  // xiterm+thai's class XiTerm
    {"xiterm+thai", "terminal"},
    {"txiterm", "terminal"},
    {"yeahconsole", "terminal"},
    {"lomiri-terminal-app", "terminal"},
    {"terminal", "terminal"},  // GNUstep's Terminal

    // Password and secret managers, passphrase and authentication prompts.
    // pinentry-* is a prefix row below.
    {"gcr-prompter", "password"},
    {"org.gnome.keyring.systemprompter", "password"},  // gcr-prompter's application ids
    {"org.gnome.keyring.privateprompter", "password"},
    {"gcr-ssh-askpass", "password"},
    {"ssh-askpass", "password"},  // the alternative's name, and seahorse's helper
    {"x11-ssh-askpass", "password"},
    {"sshaskpass", "password"},  // x11-ssh-askpass's class SshAskpass
    {"gnome-ssh-askpass", "password"},
    {"ssh-askpass-fullscreen", "password"},
    {"ksshaskpass", "password"},
    {"polkit-gnome-authentication-agent-1", "password"},
    {"polkit-kde-authentication-agent-1", "password"},
    {"org.kde.polkit-kde-authentication-agent-1", "password"},
    {"polkit-mate-authentication-agent-1", "password"},
    {"lxpolkit", "password"},
    {"org.lxde.lxpolkit", "password"},
    {"lxqt-policykit-agent", "password"},
    {"seahorse", "password"},
    {"org.gnome.seahorse.application", "password"},
    {"keepassxc", "password"},  // org.keepassxc.* is already a prefix row
    {"keepass2", "password"},
    {"secrets", "password"},
    {"org.gnome.world.secrets", "password"},
    {"kleopatra", "password"},  // key managers hold private keys and their passphrases
    {"org.kde.kleopatra", "password"},
    {"kgpg", "password"},
    {"org.kde.kgpg", "password"},
    {"gpa", "password"},
    {"pwsafe", "password"},
    {"password-gorilla", "password"},
    {"qtpass", "password"},
    {"otpclient", "password"},  // one-time passwords are passwords
    {"com.github.paolostivanin.otpclient", "password"},
    {"yubioath-desktop", "password"},
    {"com.yubico.yubioath", "password"},
    {"ykman-gui", "password"},
    {"numberstation", "password"},
    {"org.postmarketos.numberstation", "password"},
    {"revelation", "password"},
    {"info.olasagasti.revelation", "password"},
    // Prompts that ask for a password to run something as another user.
    {"kdesu", "password"},
    {"lxqt-sudo", "password"},
    {"lxsudo", "password"},
    {"lxsu", "password"},
    {"userpasswd", "password"},
    {"redhat-userpasswd", "password"},
    {"userhelper", "password"},
    {"consolehelper-gtk", "password"},
    {"budgie-polkit-dialog", "password"},
    {"org.buddiesofbudgie.budgiepolkit", "password"},

    // System settings and security surfaces.
    {"gnome-control-center", "system"},
    {"org.gnome.settings", "system"},
    {"systemsettings", "system"},
    {"systemsettings5", "system"},
    {"kdesystemsettings", "system"},
    {"xfce4-settings-manager", "system"},
    {"xfce-settings-manager", "system"},
    {"xfce4-settings-editor", "system"},
    {"xfce4-display-settings", "system"},
    {"xfce-display-settings", "system"},
    {"xfce4-keyboard-settings", "system"},
    {"xfce-keyboard-settings", "system"},
    {"xfce4-mouse-settings", "system"},
    {"xfce-mouse-settings", "system"},
    {"xfce4-appearance-settings", "system"},
    {"xfce-ui-settings", "system"},
    {"xfce4-accessibility-settings", "system"},
    {"xfce4-color-settings", "system"},
    {"xfce4-mime-settings", "system"},
    {"xfwm4-settings", "system"},
    {"xfce-wm-settings", "system"},
    {"xfwm4-tweaks-settings", "system"},
    {"xfce-wmtweaks-settings", "system"},
    {"xfwm4-workspace-settings", "system"},
    {"xfce-workspaces-settings", "system"},
    {"xfce4-session-settings", "system"},  // edits the commands run at login
    {"xfce-session-settings", "system"},
    {"xfce4-session-logout", "system"},
    {"xfdesktop-settings", "system"},
    {"xfce-backdrop-settings", "system"},
    {"xfce4-power-manager-settings", "system"},
    {"xfce4-notifyd-config", "system"},
    {"thunar-volman-settings", "system"},
    {"lightdm-gtk-greeter-settings", "system"},
    {"nm-connection-editor", "system"},  // holds the network passwords
    {"nm-applet", "system"},
    {"gnome-tweaks", "system"},
    {"org.gnome.tweaks", "system"},
    {"dconf-editor", "system"},
    {"ca.desrt.dconf-editor", "system"},
    {"org.gnome.extensions", "system"},
    {"gnome-extensions-app", "system"},
    {"org.gnome.shell.extensions", "system"},
    {"kcmshell5", "system"},
    {"kinfocenter", "system"},
    {"org.kde.kinfocenter", "system"},
    {"keditfiletype", "system"},
    {"keditfiletype5", "system"},
    {"org.kde.keditfiletype", "system"},
    {"ksmserver-logout-greeter", "system"},
    {"mate-session-properties", "system"},  // edits the commands run at login
    {"mate-power-preferences", "system"},
    {"mate-power-manager", "system"},
    {"mate-notification-properties", "system"},
    {"cinnamon-session", "system"},
    {"cinnamon-screensaver-lock-dialog", "system"},
    {"lxqt-session", "system"},
    {"lxqt-leave", "system"},
    {"lxqt-powermanagement", "system"},
    {"obconf", "system"},
    {"obconf-qt", "system"},
    {"lxappearance", "system"},
    {"lxinput", "system"},
    {"lxrandr", "system"},
    {"lxsession-edit", "system"},
    {"lxsession-default-apps", "system"},
    {"budgie-desktop-settings", "system"},
    {"system-config-printer", "system"},
    {"blueman-manager", "system"},
    {"blueman-adapters", "system"},
    {"users-admin", "system"},
    {"time-admin", "system"},
    {"shares-admin", "system"},
    {"tint2conf", "system"},

    // Panels, docks, desktops, notification daemons and the shells: what
    // they show (a taskbar's titles, a switcher's windows) is every app's.
    {"xfce4-panel", "system"},
    {"panel-preferences", "system"},
    {"xfdesktop", "system"},
    {"xfce4-notifyd", "system"},
    {"xfce4-power-manager", "system"},
    {"mate-panel", "system"},
    {"mate-notification-daemon", "system"},
    {"lxpanel", "system"},
    {"lxqt-panel", "system"},
    {"lxqt-notificationd", "system"},
    {"plasmashell", "system"},
    {"org.kde.plasmashell", "system"},
    {"krunner", "system"},
    {"ksplashqml", "system"},
    {"gnome-shell", "system"},
    {"org.gnome.shell", "system"},
    {"gnome-panel", "system"},
    {"gnome-flashback", "system"},
    {"cinnamon", "system"},
    {"cinnamon2d", "system"},
    {"budgie-panel", "system"},
    {"budgie-wm", "system"},
    {"budgie-daemon", "system"},
    {"budgie-run-dialog", "system"},
    {"budgie-power-dialog", "system"},
    {"org.buddiesofbudgie.budgiepanel", "system"},
    {"org.buddiesofbudgie.budgiewm", "system"},
    {"org.buddiesofbudgie.budgiedaemon", "system"},
    {"org.buddiesofbudgie.budgiedesktopsettings", "system"},
    {"org.buddiesofbudgie.budgiepowerdialog", "system"},
    {"tint2", "system"},
    {"polybar", "system"},
    {"waybar", "system"},
    {"plank", "system"},
    {"cairo-dock", "system"},
    {"wbar", "system"},
    {"trayer", "system"},
    {"dunst", "system"},
    {"notification-daemon", "system"},
    // lxqt-config* and lxqt-admin* are prefix rows below.
    {"mate-control-center", "system"},
    {"matecc", "system"},
    {"mate-about-me", "system"},  // changes the user's password
    {"mate-appearance-properties", "system"},
    {"mate-at-properties", "system"},
    {"mate-default-applications-properties", "system"},
    {"mate-display-properties", "system"},
    {"mate-keybinding-properties", "system"},
    {"mate-keybinding", "system"},
    {"mate-keyboard-properties", "system"},
    {"mate-keyboard", "system"},
    {"mate-mouse-properties", "system"},
    {"mate-settings-mouse", "system"},
    {"mate-network-properties", "system"},
    {"mate-time-admin", "system"},
    {"mate-window-properties", "system"},
    {"cinnamon-settings", "system"},
    {"cinnamon-control-center", "system"},
    {"gufw", "system"},
    {"firewall-config", "system"},
    {"gnome-initial-setup", "system"},
    {"org.gnome.initialsetup", "system"},
    {"lightdm-settings", "system"},

    // Screen lockers, their unlock dialogs, and display managers' greeters.
    {"light-locker", "system"},
    {"xscreensaver", "system"},
    {"xscreensaver-auth", "system"},
    {"xscreensaver-gfx", "system"},
    {"xscreensaver-settings", "system"},
    {"xscreensaver-demo", "system"},
    {"mate-screensaver", "system"},
    {"mate-screensaver-dialog", "system"},
    {"mate-screensaver-preferences", "system"},
    {"cinnamon-screensaver", "system"},
    {"org.cinnamon.screensaver", "system"},
    {"cs-backup-locker", "system"},
    {"cinnamon-unlock-desktop", "system"},
    {"gnome-screensaver", "system"},
    {"gnome-screensaver-dialog", "system"},
    {"i3lock", "system"},
    {"xsecurelock", "system"},
    {"auth_x11", "system"},  // xsecurelock's password window
    {"slock", "system"},
    {"slimlock", "system"},
    {"slim", "system"},
    {"kscreenlocker_greet", "system"},
    {"lightdm-gtk-greeter", "system"},
    {"slick-greeter", "system"},
    {"arctica-greeter", "system"},
    {"sddm-greeter", "system"},
    {"lxdm-greeter-gtk", "system"},
    {"lxdm-greeter-gdk", "system"},
    {"xlogin", "system"},  // xdm's greeter, class Xlogin
    {"gdm-host-chooser", "system"},
    {"gdm-simple-chooser", "system"},

    // Package installers and disk tools that ask for an administrator password.
    {"synaptic", "system"},
    {"gnome-software", "system"},
    {"org.gnome.software", "system"},
    {"plasma-discover", "system"},
    {"org.kde.discover", "system"},
    {"discovernotifier", "system"},
    {"gnome-disks", "system"},
    {"org.gnome.diskutility", "system"},
    {"gparted", "system"},
    {"gpartedbin", "system"},  // the program gparted's script runs
    {"partitionmanager", "system"},
    {"org.kde.partitionmanager", "system"},
    {"gdebi", "system"},
    {"gdebi-gtk", "system"},
    {"software-properties-gtk", "system"},
    {"software-properties-qt", "system"},
    {"apper", "system"},
    {"org.kde.apper", "system"},
    {"gpk-application", "system"},
    {"org.gnome.packages", "system"},
    {"gpk-prefs", "system"},

    // Finance.
    {"gnucash", "finance"},
    {"kmymoney", "finance"},
    {"org.kde.kmymoney", "finance"},
    {"homebank", "finance"},
    {"skrooge", "finance"},
    {"org.kde.skrooge", "finance"},
    {"grisbi", "finance"},
    {"electrum", "finance"},
};

// Prefixes only where every id that can begin with them belongs to one
// family of apps; a shared start like "org.gnome." or "xfce4-" would refuse
// ordinary apps.
constexpr Entry linuxPrefixRows[] = {
    {"quenlor", "quenlor"},    // our programs' names: quenlor-computer-use, quenlor-fn-key
    {"pinentry", "password"},  // pinentry-gtk-2, -gnome3, -qt, -fltk, -x2go
    {"kwallet", "password"},   // kwalletmanager5, kwalletmanager5-kwalletd
    {"org.kde.kwalletmanager", "password"},
    {"lxqt-config", "system"},        // lxqt-config and its -appearance, -input, -monitor tools
    {"lxqt-admin", "system"},         // lxqt-admin-time, -user
    {"cinnamon-settings", "system"},  // cinnamon-settings and its -users, -panel, ... modules
    {"kcm_", "system"},               // KDE's settings modules
    {"org.kde.discover.", "system"},  // Discover's notifier and url handlers
};

}  // namespace

std::span<const Entry> linuxExact() { return linuxExactRows; }

std::span<const Entry> linuxPrefixes() { return linuxPrefixRows; }

}  // namespace NeverList
