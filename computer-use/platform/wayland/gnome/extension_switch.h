#pragma once
// Turning our GNOME Shell extension on for this user: GNOME's counterpart of
// granting screen recording. The shell loads an extension it found at login
// as soon as it is enabled; one installed since then waits for the next
// login.

namespace GnomeExtensionSwitch {

// Adds the extension to org.gnome.shell's enabled-extensions (and takes it
// off disabled-extensions, and user extensions off the switch that disables
// them all). False when the settings schema is not installed or the setting
// could not be written.
bool enable();

}  // namespace GnomeExtensionSwitch
