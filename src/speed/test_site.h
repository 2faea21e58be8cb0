// A test site as one transfer uses it: where to connect, what to ask for, and both as the
// report may show them.
#pragma once

#include <string>

namespace pelliton {

struct TestSite {
  std::string server;       // host name, with ":port" if the address had one
  std::string object;       // the object's path, without its leading "/"
  std::string shownServer;  // the same as outside text the report can show
  std::string shownObject;
};

}  // namespace pelliton
