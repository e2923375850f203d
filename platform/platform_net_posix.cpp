/*
 * Checks whether a UDP port is free by binding a throwaway IPv4 socket to it on all addresses and
 * closing it at once. Another process may take the port before the caller uses it.
 */
#include "platform/platform_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool platform_udp_port_bindable(int32_t port) {
  if (port < 1 || port > 65535) return false;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;  // a socket that cannot be opened counts as a busy port
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons((uint16_t)port);
  bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}
