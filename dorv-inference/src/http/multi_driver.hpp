// dorv_inference::http::MultiDriver — one curl multi handle serviced on one strand of the runtime.
//
// curl reports which sockets it wants watched (socket callback) and when it wants a timeout
// (timer callback); the driver waits for readiness through Asio and calls curl_multi_socket_action.
// Asio's reactor is edge-triggered, so after arming its waits the driver also checks readiness
// level-wise with a zero-timeout poll: readiness that came before a wait was armed is never lost.
// Every curl call on the multi handle and its transfers happens on the strand.
#pragma once

#include <curl/curl.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <map>
#include <memory>
#include <string>

#include "dorv-inference/src/http/client.hpp"
#include "dorv-inference/src/http/exchange.hpp"
#include "dorv-inference/src/runtime/runtime.hpp"

namespace dorv_inference::http {

// One request's curl handle and what its callbacks need.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::shared_ptr<ExchangeState> state;
  std::string url;
  bool active = false;          // in the multi handle (strand only)
  bool block_has_location = false;
  long block_status = 0;
  int redirects = 0;
  ~Transfer();
  void release_handles();
};

class MultiDriver : public std::enable_shared_from_this<MultiDriver> {
 public:
  MultiDriver(runtime::Runtime& rt, ClientSettings settings);
  std::uint64_t generation() const { return generation_; }
  const ClientSettings& settings() const { return settings_; }

  // From any thread.
  void add(std::shared_ptr<Transfer> transfer);
  void abandon(std::shared_ptr<Transfer> transfer);
  void shutdown();

  // curl callbacks (strand only).
  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
  static int on_timer(CURLM* multi, long timeout_ms, void* userp);
  static curl_socket_t on_open(void* clientp, curlsocktype purpose, curl_sockaddr* address);
  static int on_close(void* clientp, curl_socket_t fd);

 private:
  struct Socket {
    Socket(asio::any_io_executor ex, int fd, std::uint64_t id) : d(ex, fd), id(id) {}
    asio::posix::stream_descriptor d;
    std::uint64_t id;
    int want = 0;
    bool reading = false, writing = false;
  };

  void action(curl_socket_t fd, int bits);
  void service();
  // Arms the waits the socket lacks; true when it armed one.
  bool arm(int fd, Socket& s);
  void finish_done();
  void forget_socket(int fd);
  void remove(Transfer& t);

  std::uint64_t generation_;
  ClientSettings settings_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  CURLM* multi_ = nullptr;
  std::map<int, std::unique_ptr<Socket>> sockets_;
  std::map<CURL*, std::shared_ptr<Transfer>> transfers_;
  std::uint64_t next_socket_id_ = 1;
  bool servicing_ = false;
};

}  // namespace dorv_inference::http
