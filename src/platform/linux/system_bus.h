// A connection to the system's D-Bus for the short property reads of the adapter source, with
// a call time limit so that a busy service cannot stall the caller.
#pragma once

#include <map>
#include <string>
#include <vector>

struct sd_bus;

namespace pelliton {

class SystemBus {
 public:
  SystemBus();  // not connected when there is no system bus
  ~SystemBus();
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  bool connected() const { return bus_ != nullptr; }
  sd_bus* get() const { return bus_; }

  // One property of type "o" or "s"; false when the service or the property is not there.
  bool GetString(const char* service, const std::string& path, const char* interface,
                 const char* property, const char* type, std::string* value);
  bool GetUint32(const char* service, const std::string& path, const char* interface,
                 const char* property, uint32_t* value);

 private:
  sd_bus* bus_ = nullptr;
};

}  // namespace pelliton
