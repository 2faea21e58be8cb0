// Giving up every privilege once the ICMP socket is open.
#pragma once

namespace pelliton::tools {

// Root becomes nobody; a set-id or capability-carrying binary returns to the caller's ids with
// no capabilities left, and can never regain any. False when a step fails (then the tool must
// not go on).
bool DropPrivileges();

}  // namespace pelliton::tools
