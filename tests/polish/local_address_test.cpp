#include "polish/local_address.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

struct Accepted {
  std::string address;
  std::string baseUrl;
  std::string unixSocket;
};

TEST(LocalAddress, AcceptsLoopbackAndUnixSockets) {
  const std::vector<Accepted> cases = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1", ""},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1", ""},
      {"http://127.0.0.1:11434/v1", "http://127.0.0.1:11434/v1", ""},
      {"http://127.0.0.1:11434/v1/", "http://127.0.0.1:11434/v1", ""},
      {"http://127.0.0.1:9000/api", "http://127.0.0.1:9000/api/v1", ""},
      {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080/v1", ""},
      {"  http://127.0.0.1:8080  ", "http://127.0.0.1:8080/v1", ""},
      {"http://127.0.0.1", "http://127.0.0.1/v1", ""},
      {"http://127.1.2.3:8080", "http://127.1.2.3:8080/v1", ""},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443/v1", ""},
      {"http://localhost:8080", "http://127.0.0.1:8080/v1", ""},
      {"http://LocalHost:8080", "http://127.0.0.1:8080/v1", ""},
      {"http://[::1]:8080", "http://[::1]:8080/v1", ""},
      {"http://[0:0:0:0:0:0:0:1]:8080", "http://[::1]:8080/v1", ""},
      {"http://127.0.0.1:08080", "http://127.0.0.1:8080/v1", ""},
      {"unix:/run/llama/llama.sock", "http://localhost/v1", "/run/llama/llama.sock"},
      {"unix:///run/llama.sock", "http://localhost/v1", "/run/llama.sock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    LocalAddressCheck check = checkLocalAddress(c.address);
    ASSERT_TRUE(check.endpoint) << check.refusal;
    EXPECT_EQ(check.endpoint->baseUrl, c.baseUrl);
    EXPECT_EQ(check.endpoint->unixSocket, c.unixSocket);
    EXPECT_TRUE(check.refusal.empty());
  }
}

TEST(LocalAddress, RefusesEverythingThatIsNotOnThisMachine) {
  const std::vector<std::string> addresses = {
      "http://10.0.0.5:8080",
      "http://192.168.1.10:8080",
      "http://8.8.8.8",
      "http://0.0.0.0:8080",
      "http://example.com:8080",
      "http://127.0.0.1.nip.io:8080",
      "http://localhost.example.com",
      "http://127.0.0.1@example.com:8080",
      "http://user:secret@127.0.0.1:8080",
      "http://[::ffff:8.8.8.8]:8080",
      "http://[fe80::1]:8080",
      "http://[2001:db8::1]",
      "http://2130706433:8080",
      "http://0x7f000001:8080",
      "http://017700000001",
      "http://127.1:8080",
      "ftp://127.0.0.1/",
      "file:///etc/passwd",
      "gopher://127.0.0.1:70",
      "ws://127.0.0.1:8080",
  };
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    LocalAddressCheck check = checkLocalAddress(address);
    EXPECT_FALSE(check.endpoint);
    EXPECT_NE(check.refusal.find("not on this machine"), std::string::npos) << check.refusal;
  }
}

TEST(LocalAddress, RefusesMalformedAddresses) {
  const std::vector<std::string> addresses = {
      "127.0.0.1:8080",
      "http://",
      "http://:8080",
      "http://127.0.0.1:",
      "http://127.0.0.1:0",
      "http://127.0.0.1:65536",
      "http://127.0.0.1:80a",
      "http://127.0.0.1:8080?x=http://10.0.0.1",
      "http://127.0.0.1:8080#@10.0.0.1",
      "http://127.0.0.1:8080/a b",
      "http://127.0.0.1:8080/../x",
      "http://[::1",
      "http://[::1]x",
      "unix:relative.sock",
      "unix:",
      "unix:/" + std::string(200, 'a'),
  };
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    LocalAddressCheck check = checkLocalAddress(address);
    EXPECT_FALSE(check.endpoint);
    EXPECT_FALSE(check.refusal.empty());
  }
}

TEST(LocalAddress, RefusalNamesTheAddressWithoutCredentials) {
  LocalAddressCheck check = checkLocalAddress("http://user:secret@10.0.0.5:8080");
  EXPECT_EQ(check.refusal.find("secret"), std::string::npos) << check.refusal;
  EXPECT_NE(check.refusal.find("10.0.0.5:8080"), std::string::npos) << check.refusal;
  EXPECT_EQ(checkLocalAddress("http://10.0.0.5:8080").refusal,
            "http://10.0.0.5:8080 is not on this machine; text is only sent to the loopback address or a Unix socket");
}

TEST(LocalAddress, EmptyAddressIsRefused) {
  EXPECT_FALSE(checkLocalAddress("").endpoint);
  EXPECT_FALSE(checkLocalAddress("   ").endpoint);
}

TEST(LocalAddress, DisplayNameIsTheGivenAddress) {
  EXPECT_EQ(checkLocalAddress("http://localhost:8080").endpoint->displayName, "http://localhost:8080");
  EXPECT_EQ(checkLocalAddress("unix:///run/llama.sock").endpoint->displayName, "unix:/run/llama.sock");
}

}  // namespace
}  // namespace orlin
