// The socket calls take every kind of address as a sockaddr, the common head each one begins
// with; this says so at the call, so no code outside the Linux layer spells the cast out.
#pragma once

#include <sys/socket.h>

namespace pelliton {

template <class Address>
sockaddr* SockaddrOf(Address* address) {
  return reinterpret_cast<sockaddr*>(address);
}

template <class Address>
const sockaddr* SockaddrOf(const Address* address) {
  return reinterpret_cast<const sockaddr*>(address);
}

}  // namespace pelliton
