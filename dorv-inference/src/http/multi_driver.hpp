// dorv_inference::http::MultiDriver — one curl multi handle serviced on one strand of the runtime.
//
// curl reports which sockets it wants watched (socket callback) and when it wants a timeout
// (timer callback); the driver waits for readiness and calls curl_multi_socket_action. Every curl
// call on the multi handle and its transfers happens on the strand.
//
// The sockets are watched in an epoll set of the driver's own; the runtime's reactor watches only
// that set's descriptor, which the driver opens and closes itself. A socket number is registered,
// changed and removed only in the set of the driver whose curl handle named it: whatever one driver
// does with a number (curl reports some sockets unwatched only after closing them, as for a
// transfer removed mid-flight) never reaches a socket another driver watches under that number,
// and each number's registration lives where curl's own bookkeeping of it is, on the strand.
//
// Each entry reports once (EPOLLONESHOT) and is armed again after curl has acted on it, so the set
// is read level-wise; each carries the serial of its registration. An entry whose socket was closed
// while another descriptor keeps it open (a forked child holds the parent's sockets) matches no
// number's serial: it reports at most once more and is passed over.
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
  // Throws std::system_error when no epoll set can be made, std::bad_alloc when no multi handle.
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
  void action(curl_socket_t fd, int bits);
  void service();
  // Arms the reactor's wait on the watch set unless it is armed already.
  void arm();
  void watch(int fd, int what);
  void rearm(int fd, std::uint32_t serial);
  void unwatch(int fd);
  void finish_done();
  void remove(Transfer& t);

  std::uint64_t generation_;
  ClientSettings settings_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  CURLM* multi_ = nullptr;
  // One socket's entry in the watch set: tagged with its serial, armed until it reports.
  struct Watched {
    std::uint32_t serial;
    std::uint32_t events;
    bool armed;
  };

  asio::posix::stream_descriptor watch_set_;  // the epoll set of the sockets curl wants watched
  bool waiting_ = false;                      // a wait on the watch set is armed
  std::map<int, Watched> watched_;            // what the set holds, by number
  std::uint32_t next_serial_ = 0;
  std::map<CURL*, std::shared_ptr<Transfer>> transfers_;
  bool servicing_ = false;
};

}  // namespace dorv_inference::http
