// The benchmark's yardstick: the least a download server can do. It reads one request head,
// answers 200 and writes one 1 MiB buffer in a loop with blocking send() for SECONDS, then
// closes. A thread per connection.
//   reference_server PORT SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void Serve(int fd, double seconds, const std::vector<char>* block) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    if (recv(fd, &c, 1, 0) != 1) {
      close(fd);
      return;
    }
    head.push_back(c);
  }
  const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                       "Connection: close\r\n\r\n";
  send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end)
    if (send(fd, block->data(), block->size(), MSG_NOSIGNAL) <= 0) break;
  shutdown(fd, SHUT_WR);
  while (recv(fd, &c, 1, 0) > 0) {
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reference_server PORT SECONDS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  static std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(rand());
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1024) != 0) {
    std::perror("reference_server");
    return 1;
  }
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread(Serve, fd, seconds, &block).detach();
  }
}
