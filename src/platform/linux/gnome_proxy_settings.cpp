// GNOME's proxy setting through GIO. The schema is looked up before any GSettings object is
// made, because g_settings_new on a schema that is not installed aborts the process.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <utility>

#include "platform/linux/linux_proxy_sources.h"

namespace pelliton {

namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";
constexpr const char* kHttpSchema = "org.gnome.system.proxy.http";

// Owns one GLib reference and drops it on every path.
template <typename T>
class GRef {
 public:
  explicit GRef(T* p = nullptr) : p_(p) {}
  ~GRef() {
    if (p_ != nullptr) Unref(p_);
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  T* get() const { return p_; }

 private:
  static void Unref(GSettingsSchemaSource* s) { g_settings_schema_source_unref(s); }
  static void Unref(GSettingsSchema* s) { g_settings_schema_unref(s); }
  static void Unref(GSettingsBackend* b) { g_object_unref(b); }
  static void Unref(GSettings* s) { g_object_unref(s); }
  T* p_;
};

bool HasKey(GSettingsSchema* schema, const char* key) {
  return g_settings_schema_has_key(schema, key) != FALSE;
}

std::string StringKey(GSettings* settings, GSettingsSchema* schema, const char* key) {
  if (!HasKey(schema, key)) return {};
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

std::string JoinedListKey(GSettings* settings, GSettingsSchema* schema, const char* key) {
  if (!HasKey(schema, key)) return {};
  gchar** values = g_settings_get_strv(settings, key);
  std::string joined;
  for (gchar** v = values; v != nullptr && *v != nullptr; ++v) {
    if (!joined.empty()) joined += ',';
    joined += *v;
  }
  g_strfreev(values);
  return joined;
}

// Only keys of the expected type are read: a schema of another shape must not trip GLib's
// type checks (they abort too).
bool KeyHasType(GSettingsSchema* schema, const char* key, const char* type) {
  if (!HasKey(schema, key)) return false;
  GSettingsSchemaKey* k = g_settings_schema_get_key(schema, key);
  bool ok =
      g_variant_type_equal(g_settings_schema_key_get_value_type(k), G_VARIANT_TYPE(type)) != FALSE;
  g_settings_schema_key_unref(k);
  return ok;
}

GSettingsSchemaSource* OpenSchemaDir(const std::string& dir) {
  GError* error = nullptr;
  GSettingsSchemaSource* source =
      g_settings_schema_source_new_from_directory(dir.c_str(), nullptr, FALSE, &error);
  if (error != nullptr) g_error_free(error);
  return source;
}

}  // namespace

DesktopProxy ReadGnomeProxy(const GnomeProxyOptions& options) {
  DesktopProxy result;

  GRef<GSettingsSchemaSource> own(options.schemaDir.empty() ? nullptr
                                                            : OpenSchemaDir(options.schemaDir));
  // The default source is not ours to drop; it is null when no schema is installed at all.
  GSettingsSchemaSource* source =
      options.schemaDir.empty() ? g_settings_schema_source_get_default() : own.get();
  if (source == nullptr) return result;

  GRef<GSettingsSchema> proxySchema(g_settings_schema_source_lookup(source, kProxySchema, TRUE));
  if (proxySchema.get() == nullptr || !KeyHasType(proxySchema.get(), "mode", "s")) return result;

  GRef<GSettingsBackend> backend(
      options.keyfilePath.empty()
          ? nullptr
          : g_keyfile_settings_backend_new(options.keyfilePath.c_str(), "/", nullptr));
  GRef<GSettings> proxy(g_settings_new_full(proxySchema.get(), backend.get(), nullptr));

  std::string mode = StringKey(proxy.get(), proxySchema.get(), "mode");
  if (mode != "manual") {
    result.mode = DesktopProxy::Mode::None;
    return result;
  }
  result.mode = DesktopProxy::Mode::Manual;
  if (KeyHasType(proxySchema.get(), "ignore-hosts", "as")) {
    result.noProxy = JoinedListKey(proxy.get(), proxySchema.get(), "ignore-hosts");
  }

  GRef<GSettingsSchema> httpSchema(g_settings_schema_source_lookup(source, kHttpSchema, TRUE));
  if (httpSchema.get() == nullptr || !KeyHasType(httpSchema.get(), "host", "s")) return result;
  GRef<GSettings> http(g_settings_new_full(httpSchema.get(), backend.get(), nullptr));
  std::string host = StringKey(http.get(), httpSchema.get(), "host");
  if (host.empty()) return result;  // manual without a host: the caller says so
  int port = 0;
  if (KeyHasType(httpSchema.get(), "port", "i")) port = g_settings_get_int(http.get(), "port");
  result.serverText = host + ":" + std::to_string(port);
  if (KeyHasType(httpSchema.get(), "use-authentication", "b") &&
      g_settings_get_boolean(http.get(), "use-authentication") != FALSE) {
    for (auto [key, field] : {std::pair{"authentication-user", &result.user},
                              std::pair{"authentication-password", &result.password}}) {
      if (KeyHasType(httpSchema.get(), key, "s"))
        *field = StringKey(http.get(), httpSchema.get(), key);
    }
  }
  return result;
}

}  // namespace pelliton
