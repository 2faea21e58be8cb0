#include "platform/linux/system_bus.h"

#include <systemd/sd-bus.h>

namespace pelliton {

namespace {
constexpr uint64_t CALL_LIMIT_USEC = 2'000'000;
}  // namespace

SystemBus::SystemBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return;
  sd_bus_set_method_call_timeout(bus, CALL_LIMIT_USEC);
  bus_ = bus;
}

SystemBus::~SystemBus() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

bool SystemBus::GetString(const char* service, const std::string& path, const char* interface,
                          const char* property, const char* type, std::string* value) {
  if (bus_ == nullptr) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  bool ok = false;
  if (sd_bus_get_property(bus_, service, path.c_str(), interface, property, &error, &reply, type) >=
      0) {
    const char* text = nullptr;
    if (sd_bus_message_read_basic(reply, type[0], &text) >= 0 && text != nullptr) {
      *value = text;
      ok = true;
    }
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return ok;
}

bool SystemBus::GetUint32(const char* service, const std::string& path, const char* interface,
                          const char* property, uint32_t* value) {
  if (bus_ == nullptr) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_get_property_trivial(bus_, service, path.c_str(), interface, property, &error, 'u',
                                      value);
  sd_bus_error_free(&error);
  return r >= 0;
}

}  // namespace pelliton
