// The report's pieces up to the proxy check on a machine whose own part is sound: one adapter,
// connected, with DHCP, a working IP stack and a default gateway.
#pragma once

#include <string>
#include <vector>

namespace pelliton {

inline const std::vector<std::string> kHealthyHead = {
    "Probing Network Adapters... ",
    "passed.\r\n",
    "1 adapters are found.\r\n\r\n",
    "Probing connected network adapters... ",
    "passed. \r\nAt lease one Adpater is connected - OK!\r\n\r\n",
    "Probing DHCP configurations... ",
    "successful.\r\n\r\n",
    "Probing local IP statck... ",
    "passed. \r\nLocal IP stack intact! \r\n\r\n",
    "Probing the gateway configuration... ",
    "passed.\r\nDefault gateway is configured.\r\n\r\n",
};

}  // namespace pelliton
