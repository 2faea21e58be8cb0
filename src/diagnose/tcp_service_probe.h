// The TCP service probe with its lines going to a ProbeLog, and several of them run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "diagnose/probe_connection.h"

namespace pelliton {

class RunContext;

// Troubleshooter::ProbeTcpService, its verbose lines and failure line going to log.
int32_t ProbeTcpService(RunContext& context, const char* host, uint16_t port, ProbeLog& log);

// Several ports of a host probed at the same time, each on a thread of its own, so that a host
// that drops every packet costs one connect limit, not one per port. The lookups and the
// connections share nothing but the platform's resolver and connector, which take calls from
// several threads; each probe's lines are kept until the sequence reports that probe.
class ServiceProbesAtOnce {
 public:
  ServiceProbesAtOnce(RunContext& context, const char* host, const std::vector<uint16_t>& ports);
  ~ServiceProbesAtOnce();  // waits for every probe still running
  ServiceProbesAtOnce(const ServiceProbesAtOnce&) = delete;
  ServiceProbesAtOnce& operator=(const ServiceProbesAtOnce&) = delete;

  // Waits for the probe of ports[index], hands its lines on to the report and tells whether
  // the service took the connection.
  bool Finish(size_t index);

 private:
  struct Probe {
    uint16_t port = 0;
    bool up = false;
    ProbeLog log{nullptr};
    std::thread thread;
  };
  RunContext& context_;
  std::vector<Probe> probes_;
};

}  // namespace pelliton
