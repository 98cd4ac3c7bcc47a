/*
 * Tests host and endpoint locality, including the owned-suffix list that can be set only once.
 */
#include "dorv-core/src/config/backend/endpoint_locality.hpp"

#include <gtest/gtest.h>

namespace dorv_core::config::backend {
namespace {

TEST(EndpointLocality, HostsAndEndpoints) {
  for (const char* h : {"127.0.0.1", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.10", "169.254.0.1",
                        "0.0.0.0", "::1", "::", "[::1]", "LOCALHOST", "", "gpu-box", "fd12:3456::1", "fe80::1",
                        "printer.local", "a.b.home.arpa", "x.TEST"})
    EXPECT_TRUE(host_is_local(h)) << h;
  for (const char* h : {"172.32.0.1", "192.169.0.1", "8.8.8.8", "2001:db8::1", "::ffff:127.0.0.1", "example.com",
                        "a.mylocal", "notlocal.com", "foo.xlocal"})
    EXPECT_FALSE(host_is_local(h)) << h;
  EXPECT_TRUE(host_is_local("test") && host_is_local("local"));  // single labels
  // "127.1" counts because the URL parser serialises that host as 127.0.0.1.
  for (const char* e : {"http://127.0.0.1:11434", "http://127.1:8000/v1", "http://LOCALHOST", "https://[fe80::1]/"})
    EXPECT_TRUE(endpoint_host_is_local(e)) << e;
  // Under WHATWG parsing, "localhost:11434" and "foo:/path" are a scheme with a path and no host,
  // so they are not local.
  for (const char* e : {"not a url", "", "foo:/path", "localhost:11434", "http://8.8.8.8:80"})
    EXPECT_FALSE(endpoint_host_is_local(e)) << e;
  EXPECT_FALSE(endpoint_host_is_local(std::nullopt));
}

// The owned-suffix cell is set once per process; this is the only test that sets it.
TEST(EndpointLocality, OwnedSuffixesFirstListWins) {
  // Checked before any list is set, while no owned suffix exists.
  EXPECT_FALSE(host_is_local("gpu.corp.example"));
  normalise_owned_suffixes({"  Corp.Example ", "", "lab2.example.org"});
  // This second call is ignored, so "a.other.example" stays non-local below.
  normalise_owned_suffixes({"other.example"});
  EXPECT_TRUE(host_is_local("gpu.corp.example"));
  EXPECT_TRUE(endpoint_host_is_local("http://GPU.Lab2.Example.org:8000"));
  EXPECT_FALSE(host_is_local("corp.example"));
  EXPECT_FALSE(host_is_local("a.other.example"));
}

}  // namespace
}  // namespace dorv_core::config::backend
