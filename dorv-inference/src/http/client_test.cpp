// The HTTP client against a loopback server made of plain sockets: head and body, a server that
// closes early, abandonment, and descriptors given back when the client is dropped.
#include "dorv-inference/src/http/client.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/steady_timer.hpp>

#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "dorv-inference/src/http/curl_api.hpp"
#include "dorv-inference/src/http/multi_driver.hpp"
#include "dorv-inference/src/runtime/run_task.hpp"
#include "dorv-inference/src/runtime/runtime.hpp"

namespace dorv_inference::http {
namespace {

using runtime::Clock;

// A listening socket on 127.0.0.1 whose connections the test accepts itself.
struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
};

// What a client sent on `fd` up to the end of its request head (or its end of the stream).
std::string read_head(int fd) {
  std::string got;
  char buf[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A one-shot server: accepts one connection, reads the request head, sends `reply`, then
// optionally keeps the connection open for `linger`.
class OneShotServer {
 public:
  OneShotServer(std::string reply, std::chrono::milliseconds linger = {}) {
    thread_ = std::thread([this, reply = std::move(reply), linger] {
      int c = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      request_.set_value(read_head(c));
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(linger);
      ::close(c);
    });
  }
  ~OneShotServer() {
    ::shutdown(listener_.fd, SHUT_RDWR);
    thread_.join();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(listener_.port) + std::string(path); }
  std::future<std::string> request() { return request_.get_future(); }

 private:
  Listener listener_;
  std::promise<std::string> request_;
  std::thread thread_;
};

struct Collected {
  long status = -1;
  std::string body;
  std::string failure;
};

// Runs one exchange to its end on the runtime.
Collected fetch(HttpClient& client, Request req, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  std::promise<Collected> done;
  runtime::spawn<Collected>(
      [&client, req = std::move(req), limit](runtime::Task& task) mutable -> asio::awaitable<Collected> {
        Collected c;
        auto ex = client.start(std::move(req), [w = task.weak_from_this()] {
          if (auto t = w.lock()) t->notify();
        });
        if (!ex) {
          c.failure = ex.error();
          co_return c;
        }
        auto deadline = Clock::now() + limit;
        while (true) {
          auto head = (*ex)->poll_head();
          if (auto* h = std::get_if<Head>(&head)) {
            c.status = h->status;
            break;
          }
          if (auto* f = std::get_if<Failure>(&head)) {
            c.failure = f->text;
            co_return c;
          }
          runtime::Wake w = co_await task.wait_until(deadline);
          if (w == runtime::Wake::DeadlineReached) co_return c;
        }
        while (true) {
          auto b = (*ex)->poll_body();
          if (auto* s = std::get_if<std::string>(&b)) {
            c.body += *s;
            continue;
          }
          if (std::holds_alternative<BodyEnd>(b)) co_return c;
          if (auto* f = std::get_if<Failure>(&b)) {
            c.failure = f->text;
            co_return c;
          }
          runtime::Wake w = co_await task.wait_until(deadline);
          if (w == runtime::Wake::DeadlineReached) co_return c;
        }
      },
      [&done](runtime::Outcome<Collected> out) { done.set_value(std::get<0>(std::move(out.v))); });
  return done.get_future().get();
}

// The descriptors open now, each with what it refers to (a reused number shows a new target).
std::map<int, std::string> open_fds() {
  std::map<int, std::string> fds;
  DIR* d = ::opendir("/proc/self/fd");
  int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd == own) continue;
    char target[256];
    ssize_t n = ::readlinkat(own, e->d_name, target, sizeof target);
    fds.emplace(fd, n < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(n)));
  }
  ::closedir(d);
  return fds;
}

// The descriptors of `now` that `before` does not hold under the same number and target.
std::map<int, std::string> added_since(const std::map<int, std::string>& before,
                                       const std::map<int, std::string>& now) {
  std::map<int, std::string> added;
  for (const auto& [fd, target] : now) {
    auto it = before.find(fd);
    if (it == before.end() || it->second != target) added.emplace(fd, target);
  }
  return added;
}

TEST(HttpClient, ReadsHeadAndBody) {
  OneShotServer server("HTTP/1.1 201 Created\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello");
  HttpClient client({});
  Request req{"POST", server.url("/x"), {{"Content-Type", "application/json"}}, "{\"a\":1}", {}};
  Collected c = fetch(client, req);
  EXPECT_EQ(c.status, 201);
  EXPECT_EQ(c.body, "hello");
  EXPECT_EQ(c.failure, "");
  std::string seen = server.request().get();
  EXPECT_TRUE(seen.starts_with("POST /x HTTP/1.1\r\n")) << seen;
  EXPECT_NE(seen.find("Content-Type: application/json\r\n"), std::string::npos) << seen;
}

TEST(HttpClient, BodyCutShortIsAFailureAfterTheHead) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  HttpClient client({});
  Collected c = fetch(client, {"GET", server.url("/"), {}, {}, {}});
  EXPECT_EQ(c.status, 200);
  EXPECT_EQ(c.body, "abc");
  EXPECT_TRUE(c.failure.starts_with("error reading a body from connection: ")) << c.failure;
}

TEST(HttpClient, RefusesWhatIsNotAnHttpUrlBeforeSending) {
  HttpClient client({});
  struct Case {
    const char* url;
    const char* text;
  } cases[] = {
      {"localhost:1/api/chat", "builder error for url (localhost:1/api/chat): URL scheme is not allowed"},
      {"/api/chat", "builder error for url (/api/chat): relative URL without a base"},
      {"file:///etc/passwd", "builder error for url (file:///etc/passwd): URL scheme is not allowed"},
  };
  for (const Case& k : cases) EXPECT_EQ(fetch(client, {"GET", k.url, {}, {}, {}}).failure, k.text);
  Collected c = fetch(client, {"GET", "http://127.0.0.1:1/", {{"Authorization", "Bearer a\r\nb"}}, {}, {}});
  EXPECT_EQ(c.failure, "builder error for url (http://127.0.0.1:1/): invalid header value");
}

TEST(HttpClient, BodiesPastTheCapFail) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n";
  OneShotServer server(head + std::string(kMaxBodyBytes + 1, 'x'));
  HttpClient client({});
  Collected c = fetch(client, {"GET", server.url("/"), {}, {}, {}}, std::chrono::seconds(60));
  EXPECT_EQ(c.failure, "response body exceeds 67108864 bytes");
  EXPECT_LE(c.body.size(), kMaxBodyBytes);
}

TEST(HttpClient, DroppedClientsGiveTheirDescriptorsBack) {
  // The runtime's reactor (its epoll, eventfd and timerfd descriptors, kept for the life of the
  // process) is made on the first timer or socket: make it before the count, as libcurl's load.
  asio::steady_timer{runtime::Runtime::get().io()};
  (void)curl_api();
  const std::map<int, std::string> before = open_fds();
  {
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", std::chrono::milliseconds(200));
    HttpClient client({});
    EXPECT_EQ(fetch(client, {"GET", server.url("/"), {}, {}, {}}).body, "ok");
  }
  // The client's pool is closed on its strand after the drop: wait for it. Descriptors that
  // other threads close meanwhile do no harm; every one open now must have been open before.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  std::map<int, std::string> left = added_since(before, open_fds());
  while (!left.empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = added_since(before, open_fds());
  }
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

// A number one driver still knows after curl closed its socket, and that another client's transfer
// has taken since, names that transfer's socket only: the first driver unwatching the number, or
// waiting on it again, leaves the transfer's reply to be read.
TEST(HttpClient, AnotherDriversStaleNumberLeavesASocketAlone) {
  asio::steady_timer{runtime::Runtime::get().io()};
  (void)curl_api();
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  for (bool waits_again : {false, true}) {
    SCOPED_TRACE(waits_again ? "the stale number is waited on again" : "the stale number is unwatched");
    auto other = std::make_shared<MultiDriver>(runtime::Runtime::get(), ClientSettings{});
    HttpClient client({});
    {
      OneShotServer warm(reply);  // makes the client's driver, whose multi handle holds descriptors
      ASSERT_EQ(fetch(client, {"GET", warm.url("/"), {}, {}, {}}).body, "ok");
    }
    Listener server;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int number = pair[0];  // the lowest free number: the next one opened takes it again
    MultiDriver::on_socket(nullptr, number, CURL_POLL_IN, other.get(), nullptr);
    ::close(pair[0]);  // closed behind the other driver's back (its peer stays open: no end of stream)
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    auto result = std::async(std::launch::async, [&] { return fetch(client, {"GET", url, {}, {}, {}}, std::chrono::seconds(3)); });
    // accept takes its number before it waits: only once the transfer has opened its socket.
    for (auto until = Clock::now() + std::chrono::seconds(2); ::fcntl(number, F_GETFD) < 0 && Clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int conn = ::accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);
    (void)read_head(conn);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ASSERT_EQ(::getpeername(number, reinterpret_cast<sockaddr*>(&peer), &len), 0);
    ASSERT_EQ(ntohs(peer.sin_port), server.port) << "the transfer's socket did not take the freed number";
    // The transfer waits for the reply, and curl's own timers of the connection have passed (run,
    // they would read the socket whatever the reactor says).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (waits_again)
      other->abandon(std::make_shared<Transfer>());  // services the other driver: it waits on what it watches
    else
      MultiDriver::on_socket(nullptr, number, CURL_POLL_REMOVE, other.get(), nullptr);
    (void)::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
    Collected c = result.get();
    ::close(conn);
    ::close(pair[1]);
    EXPECT_EQ(c.body, "ok");
    EXPECT_EQ(c.failure, "");
    other->shutdown();
  }
}

// A watched socket that curl closes unannounced while another descriptor keeps it open (a forked
// child) stays in the watch set, where no number names it. Ready and read by nobody, it does not
// keep the driver busy, with or without curl's later removal of its number.
TEST(HttpClient, AWatchNoNumberNamesDoesNotKeepTheDriverBusy) {
  auto cpu = [] {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
  };
  for (bool said : {true, false}) {
    SCOPED_TRACE(said ? "curl then says so" : "curl never says so");
    auto driver = std::make_shared<MultiDriver>(runtime::Runtime::get(), ClientSettings{});
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    MultiDriver::on_socket(nullptr, pair[0], CURL_POLL_IN, driver.get(), nullptr);
    const int held = ::dup(pair[0]);
    ::close(pair[0]);
    if (said) MultiDriver::on_socket(nullptr, pair[0], CURL_POLL_REMOVE, driver.get(), nullptr);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);  // readable from now on
    auto before = cpu();
    driver->abandon(std::make_shared<Transfer>());  // services the driver
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(cpu() - before, std::chrono::milliseconds(100));
    driver->shutdown();
    ::close(held);
    ::close(pair[1]);
  }
}

}  // namespace
}  // namespace dorv_inference::http
