// The one network question the launcher asks itself: whether a UDP port is free on this machine.
#pragma once

#include <cstdint>

// True when an IPv4 datagram socket can be bound to 0.0.0.0:port (network byte order) and was
// closed again; false for any socket or bind failure and for a port outside 1..65535.
bool platform_udp_port_bindable(int32_t port);
