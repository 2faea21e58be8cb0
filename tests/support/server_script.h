// A scripted peer, shared by the loopback server, which plays it on real sockets, and the fake
// connector, which plays it without any.
#pragma once

#include <string>

namespace pelliton::testing {

// What the peer does with each connection it accepts.
struct ServerScript {
  enum class Read {
    Nothing,         // reply at once
    UntilBlankLine,  // an HTTP request: up to its empty line
    UntilClose,      // everything the client sends until it closes
  };
  enum class After {
    Close,  // orderly close
    Reset,  // abortive close: the client sees a reset
    Hold,   // keep the connection open until the server stops
  };
  Read read = Read::UntilBlankLine;
  std::string reply;  // sent in one write after reading
  After after = After::Close;
  int repeat = 1;   // how often the reply is sent: a peer that keeps sending
  int pauseMs = 0;  // between two sends of the reply: a peer that sends slowly
};

}  // namespace pelliton::testing
