/* Sets the congestion control of every TCP socket a process opens to $PELLITON_BENCH_CC.
 * Loaded with LD_PRELOAD into a root process of the bench, which may choose per socket a
 * module that the namespace's sysctl may not set (cubic here). Listeners pass it on to the
 * connections they accept. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

int socket(int domain, int type, int protocol) {
  static int (*real)(int, int, int);
  if (!real) real = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
  const int fd = real(domain, type, protocol);
  const char* cc = getenv("PELLITON_BENCH_CC");
  if (fd >= 0 && cc && (domain == AF_INET || domain == AF_INET6) &&
      (type & 0xf) == SOCK_STREAM)
    setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, cc, (socklen_t)strlen(cc));
  return fd;
}
