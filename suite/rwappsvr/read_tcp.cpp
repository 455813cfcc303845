// librwappsvr.so: stand-in for the suite's application-server library. It exports one
// routine, ReadTcp, which tells the caller this server's primary network address.
//
//   int32_t ReadTcp(const char* request, char* buffer, int32_t buffer_size)
//
// `request` is accepted and not read (callers pass an empty text; it may be null).
// On success the routine writes the address as text, ended by a NUL character, into
// `buffer` (never more than `buffer_size` bytes, the NUL included) and returns 1:
// the IPv4 address of the first network interface that is up and not the loopback, or,
// when there is none, of the first such IPv6 interface. It returns 0 and leaves the
// buffer empty (when there is room for the NUL) when there is no such interface, the
// interfaces cannot be read, or the address does not fit the buffer. Thread-safe.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string PrimaryAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::string();
  std::string v4;
  std::string v6;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET && v4.empty()) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) v4 = text;
    } else if (a->ifa_addr->sa_family == AF_INET6 && v6.empty()) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;
      if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) != nullptr) v6 = text;
    }
  }
  ::freeifaddrs(list);
  return v4.empty() ? v6 : v4;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t ReadTcp(const char* /*request*/,
                                                                  char* buffer,
                                                                  int32_t buffer_size) {
  if (buffer == nullptr || buffer_size <= 0) return 0;
  buffer[0] = '\0';
  const std::string address = PrimaryAddress();
  if (address.empty() || address.size() + 1 > static_cast<size_t>(buffer_size)) return 0;
  std::memcpy(buffer, address.c_str(), address.size() + 1);
  return 1;
}
