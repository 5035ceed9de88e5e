/*
 * Turns the extension on by editing the shell's settings for the current user. enable() first
 * makes sure that the schema and the three keys exist, then changes only those settings that still
 * keep the extension off, so a second run writes nothing new.
 */
#include "platform/wayland/gnome/extension_switch.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/gnome/names.h"

namespace GnomeExtensionSwitch {
namespace {

constexpr const char* kSchema = "org.gnome.shell";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

std::vector<std::string> strings(GSettings* settings, const char* key) {
  std::vector<std::string> values;
  gchar** list = g_settings_get_strv(settings, key);
  for (gchar** item = list; item != nullptr && *item != nullptr; ++item) values.emplace_back(*item);
  // The array and its strings belong to us; the values were copied out before this frees them.
  g_strfreev(list);
  return values;
}

bool store(GSettings* settings, const char* key, const std::vector<std::string>& values) {
  // Holds borrowed pointers into values, closed by the null that GSettings needs to find the end.
  std::vector<const gchar*> list;
  for (const std::string& value : values) list.push_back(value.c_str());
  list.push_back(nullptr);
  return g_settings_set_strv(settings, key, list.data()) != FALSE;
}

}  // namespace

bool enable() {
  // g_settings_new ends the whole process when the schema is not installed, and so does reading a
  // key it lacks, so both are checked beforehand.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
  if (schema == nullptr) return false;
  const bool complete = g_settings_schema_has_key(schema, "enabled-extensions") &&
                        g_settings_schema_has_key(schema, "disabled-extensions") &&
                        g_settings_schema_has_key(schema, "disable-user-extensions");
  g_settings_schema_unref(schema);
  if (!complete) return false;

  std::unique_ptr<GSettings, Unref> settings(g_settings_new(kSchema));
  const std::string uuid = GnomeNames::kExtensionUuid;
  bool ok = true;
  auto enabled = strings(settings.get(), "enabled-extensions");
  if (std::find(enabled.begin(), enabled.end(), uuid) == enabled.end()) {
    enabled.push_back(uuid);
    // The write stands before "&& ok" so that it is tried even after an earlier one failed.
    ok = store(settings.get(), "enabled-extensions", enabled) && ok;
  }
  auto disabled = strings(settings.get(), "disabled-extensions");
  if (std::erase(disabled, uuid) > 0) {
    ok = store(settings.get(), "disabled-extensions", disabled) && ok;
  }
  if (g_settings_get_boolean(settings.get(), "disable-user-extensions")) {
    ok = g_settings_set_boolean(settings.get(), "disable-user-extensions", FALSE) && ok;
  }
  // Written through before we return: the probe's process ends right after.
  g_settings_sync();
  return ok;
}

}  // namespace GnomeExtensionSwitch
