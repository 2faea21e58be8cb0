// A stand-in for the ping tool that answers each kind of probe with canned output, and the
// outputs it can give, in the platform's style.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace pelliton::testing {

inline constexpr const char* PING_ANSWERED =
    "Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n";
inline constexpr const char* PING_SILENT =
    "Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),\r\n";
inline constexpr const char* HOP_ANSWERED = "Reply from 127.0.0.9: TTL expired in transit.\r\n";
inline constexpr const char* HOP_SILENT = "Request timed out.\r\n";

// Writes a fake `ping` into dir: "-i TTL HOST" prints hop, 127.0.0.1 prints local, any other
// host prints gateway.
void WriteFakePing(const TempDir& dir, const std::string& local, const std::string& gateway,
                   const std::string& hop);

}  // namespace pelliton::testing
