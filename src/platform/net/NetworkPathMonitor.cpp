#include "platform/net/NetworkPathMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace halvora {
namespace {

constexpr std::size_t kBufferSize = 32 * 1024;

// Closes a descriptor when the scope ends.
struct Fd {
  int fd;
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

int openRouteSocket(unsigned groups) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = groups;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One datagram; -1 on an error other than an interrupted call. Datagrams
// that do not come from the kernel are dropped (length 0 is returned).
ssize_t receiveFromKernel(int fd, std::vector<char>& buffer, int flags) {
  for (;;) {
    sockaddr_nl sender{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    const ssize_t length = ::recvmsg(fd, &message, flags);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) return -1;
    if ((message.msg_flags & MSG_TRUNC) != 0) return -1;
    return sender.nl_pid == 0 ? length : 0;
  }
}

struct Tables {
  std::map<int, unsigned> linkFlags;  // interface index -> IFF_* flags
  std::set<int> defaultRouteInterfaces;
};

void readLink(const nlmsghdr* header, Tables& tables) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
  tables.linkFlags[info->ifi_index] = info->ifi_flags;
}

void readRoute(const nlmsghdr* header, Tables& tables) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
  if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return;
  std::uint32_t table = route->rtm_table;
  std::vector<int> interfaces;
  int length = static_cast<int>(RTM_PAYLOAD(header));
  for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t)) {
      std::memcpy(&table, RTA_DATA(attribute), sizeof table);
    } else if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(std::int32_t)) {
      std::int32_t index;
      std::memcpy(&index, RTA_DATA(attribute), sizeof index);
      interfaces.push_back(index);
    } else if (attribute->rta_type == RTA_MULTIPATH) {
      // A route over several next hops: each names its own interface.
      auto remaining = static_cast<long>(RTA_PAYLOAD(attribute));
      auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
      while (remaining >= static_cast<long>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
             hop->rtnh_len <= remaining) {
        interfaces.push_back(hop->rtnh_ifindex);
        remaining -= RTNH_ALIGN(hop->rtnh_len);
        hop = RTNH_NEXT(hop);
      }
    }
  }
  if (table != RT_TABLE_MAIN) return;
  tables.defaultRouteInterfaces.insert(interfaces.begin(), interfaces.end());
}

// Sends one dump request and reads its answer into the tables.
bool dump(int fd, std::uint16_t type, unsigned char family, std::uint32_t sequence, Tables& tables) {
  struct {
    nlmsghdr header;
    union {
      ifinfomsg link;
      rtmsg route;
    } body;
  } request{};
  const std::size_t bodySize = type == RTM_GETLINK ? sizeof(ifinfomsg) : sizeof(rtmsg);
  request.header.nlmsg_len = NLMSG_LENGTH(bodySize);
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  if (type == RTM_GETLINK) request.body.link.ifi_family = family;
  else request.body.route.rtm_family = family;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return false;

  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t received = receiveFromKernel(fd, buffer, 0);
    if (received < 0) return false;
    auto length = static_cast<unsigned>(received);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_seq != sequence) continue;
      if (header->nlmsg_type == NLMSG_DONE) return true;
      if (header->nlmsg_type == NLMSG_ERROR) return false;
      if (header->nlmsg_type == RTM_NEWLINK) readLink(header, tables);
      else if (header->nlmsg_type == RTM_NEWROUTE) readRoute(header, tables);
    }
  }
}

}  // namespace

NetworkPathMonitor::NetworkPathMonitor()
    : stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      queue_(std::make_unique<SerialQueue>("com.halvora.app.netmon")) {}

NetworkPathMonitor::~NetworkPathMonitor() {
  if (stopFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopFd_, &one, sizeof one);
  }
  queue_.reset();
  if (stopFd_ >= 0) ::close(stopFd_);
}

std::optional<bool> NetworkPathMonitor::readUsable() {
  const Fd fd(openRouteSocket(0));
  if (fd.fd < 0) return std::nullopt;
  Tables tables;
  if (!dump(fd.fd, RTM_GETLINK, AF_UNSPEC, 1, tables) || !dump(fd.fd, RTM_GETROUTE, AF_INET, 2, tables) ||
      !dump(fd.fd, RTM_GETROUTE, AF_INET6, 3, tables))
    return std::nullopt;
  for (const int index : tables.defaultRouteInterfaces) {
    const auto link = tables.linkFlags.find(index);
    if (link == tables.linkFlags.end()) continue;
    // Running: the link itself is up (a carrier), not only switched on.
    const unsigned flags = link->second;
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) return true;
  }
  return false;
}

bool NetworkPathMonitor::start(Handler handler) {
  if (started_ || stopFd_ < 0) return false;
  // Subscribed before the first read, so no change between the two is missed.
  const int listener = openRouteSocket(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
  if (listener < 0) return false;
  started_ = true;
  queue_->async([this, listener, handler = std::move(handler)] { watch(listener, handler); });
  return true;
}

void NetworkPathMonitor::watch(int listener, Handler handler) {
  const Fd owned(listener);
  std::optional<bool> reported;
  std::vector<char> buffer(kBufferSize);
  auto reportIfChanged = [&] {
    const std::optional<bool> usable = readUsable();
    if (!usable || usable == reported) return;
    reported = usable;
    handler(*usable);
  };
  reportIfChanged();
  for (;;) {
    pollfd watched[2] = {{stopFd_, POLLIN, 0}, {listener, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) return;
    // Drains the burst; an overrun (ENOBUFS) is harmless, the tables are read whole.
    while (receiveFromKernel(listener, buffer, MSG_DONTWAIT) >= 0 || errno == ENOBUFS) {
    }
    reportIfChanged();
  }
}

}  // namespace halvora
