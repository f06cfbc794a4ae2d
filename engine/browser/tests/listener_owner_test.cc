/*
 * Checks who owns the listeners on a loopback port, judged from text in the layout of Linux's
 * /proc/net/tcp and /proc/net/tcp6. The rows are built by hand and passed as two strings with the
 * port and the user id, so the cases need no real sockets or second user.
 */
#include "engine/browser/listener_owner.h"

#include <gtest/gtest.h>

namespace orvanel::engine {
namespace {

constexpr char kHeading[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// The state is in hex: "0A" is a listening socket, "01" an established connection.
std::string row(const std::string& local, const std::string& state, int uid) {
  return "   0: " + local + " 00000000:0000 " + state +
         " 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) +
         "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ListenerOwner, RequiresEveryLoopbackListenerOfThePortToBeTheUsers) {
  // Port 9222 is 0x2406. Addresses are words in the machine's byte order, as the kernel
  // prints them; these rows are those of a little-endian machine.
  const std::string v4Loopback = "0100007F:2406";
  const std::string v4Any = "00000000:2406";
  // Read from the last byte to the first, C0 A8 02 02, this is 192.168.2.2.
  const std::string v4Outside = "0202A8C0:2406";
  const std::string v6Loopback = "00000000000000000000000001000000:2406";
  // Of the four words, the third, FFFF0000, holds the bytes 00 00 FF FF that mark a mapped IPv4
  // address.
  const std::string v6Mapped = "0000000000000000FFFF00000100007F:2406";
  struct Case {
    std::string name;
    std::string tcp;
    std::string tcp6;
    bool owned;
  };
  const Case cases[] = {
      {"own listener on 127.0.0.1", row(v4Loopback, "0A", 1000), "", true},
      {"own wildcard listener", row(v4Any, "0A", 1000), "", true},
      {"own listener on ::1", "", row(v6Loopback, "0A", 1000), true},
      {"own listener on ::ffff:127.0.0.1", "", row(v6Mapped, "0A", 1000), true},
      {"another user's listener", row(v4Loopback, "0A", 65534), "", false},
      {"ours on 127.0.0.1, another user's on ::1", row(v4Loopback, "0A", 1000),
       row(v6Loopback, "0A", 65534), false},
      {"no listener at all", "", "", false},
      {"an established connection is no listener", row(v4Loopback, "01", 1000), "", false},
      {"a listener on another port", row("0100007F:2407", "0A", 1000), "", false},
      {"a listener outside loopback does not count",
       row(v4Outside, "0A", 65534) + row(v4Loopback, "0A", 1000), "", true},
      {"a malformed row is ignored", "   0: garbage\n" + row(v4Loopback, "0A", 1000), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The heading goes into both tables, so an empty case is a table without rows.
    EXPECT_EQ(loopbackListenersOwnedBy(kHeading + c.tcp, kHeading + c.tcp6, 9222, 1000), c.owned);
  }
}

}  // namespace
}  // namespace orvanel::engine
