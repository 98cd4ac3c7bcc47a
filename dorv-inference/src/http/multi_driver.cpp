#include "dorv-inference/src/http/multi_driver.hpp"
#include "dorv-inference/src/http/curl_api.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <vector>

namespace dorv_inference::http {

Transfer::~Transfer() { release_handles(); }

void Transfer::release_handles() {
  if (easy != nullptr) curl_api().easy_cleanup(easy);
  easy = nullptr;
  if (headers != nullptr) curl_api().slist_free_all(headers);
  headers = nullptr;
}

MultiDriver::MultiDriver(runtime::Runtime& rt, ClientSettings settings)
    : generation_(rt.generation()), settings_(settings), strand_(asio::make_strand(rt.io())), timer_(strand_) {
  multi_ = curl_api().multi_init();
  if (multi_ == nullptr) throw std::bad_alloc();
  curl_api().multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &MultiDriver::on_socket);
  curl_api().multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_api().multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &MultiDriver::on_timer);
  curl_api().multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

void MultiDriver::add(std::shared_ptr<Transfer> t) {
  asio::post(strand_, [self = shared_from_this(), t = std::move(t)]() mutable {
    if (self->multi_ == nullptr) {
      std::lock_guard lock(t->state->mutex);
      t->state->failure = "error sending request for url (" + t->url + "): client closed";
      if (t->state->notify) t->state->notify();
      return;
    }
    CURL* easy = t->easy;
    self->transfers_[easy] = t;
    t->active = true;
    if (curl_api().multi_add_handle(self->multi_, easy) != CURLM_OK) {
      self->transfers_.erase(easy);
      t->active = false;
      std::lock_guard lock(t->state->mutex);
      t->state->failure = "error sending request for url (" + t->url + "): could not start the transfer";
      if (t->state->notify) t->state->notify();
      return;
    }
    self->service();
  });
}

void MultiDriver::remove(Transfer& t) {
  if (!t.active) return;
  t.active = false;
  if (multi_ != nullptr) curl_api().multi_remove_handle(multi_, t.easy);
  transfers_.erase(t.easy);
  t.release_handles();
}

void MultiDriver::abandon(std::shared_ptr<Transfer> t) {
  asio::post(strand_, [self = shared_from_this(), t = std::move(t)] {
    self->remove(*t);
    t->release_handles();
    self->service();
  });
}

void MultiDriver::shutdown() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->multi_ == nullptr) return;
    auto transfers = self->transfers_;
    for (auto& [easy, t] : transfers) self->remove(*t);
    curl_api().multi_cleanup(self->multi_);  // closes the pooled connections through on_close
    self->multi_ = nullptr;
    self->timer_.cancel();
    while (!self->sockets_.empty()) self->forget_socket(self->sockets_.begin()->first);
  });
}

void MultiDriver::forget_socket(int fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  asio::error_code ignored;
  it->second->d.cancel(ignored);
  (void)it->second->d.release();
  sockets_.erase(it);
}

curl_socket_t MultiDriver::on_open(void* clientp, curlsocktype, curl_sockaddr* address) {
  auto* self = static_cast<MultiDriver*>(clientp);
  int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  // curl closes some descriptors of its own (the resolver's) before it says it no longer wants
  // them watched; a number reused here must not keep that stale registration.
  self->forget_socket(fd);
  if (address->family == AF_INET || address->family == AF_INET6) {
    unsigned int user_timeout_ms = 30000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
    int probes = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  }
  return fd;
}

int MultiDriver::on_close(void* clientp, curl_socket_t fd) {
  static_cast<MultiDriver*>(clientp)->forget_socket(fd);
  return ::close(fd);
}

int MultiDriver::on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
  auto* self = static_cast<MultiDriver*>(userp);
  if (what == CURL_POLL_REMOVE) {
    self->forget_socket(fd);
    return 0;
  }
  auto it = self->sockets_.find(fd);
  if (it == self->sockets_.end()) {
    auto s = std::make_unique<Socket>(self->strand_, fd, self->next_socket_id_++);
    it = self->sockets_.emplace(fd, std::move(s)).first;
  }
  it->second->want = what;
  return 0;
}

int MultiDriver::on_timer(CURLM*, long timeout_ms, void* userp) {
  auto* self = static_cast<MultiDriver*>(userp);
  if (timeout_ms < 0) {
    self->timer_.cancel();
    return 0;
  }
  self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  self->timer_.async_wait(asio::bind_executor(self->strand_, [w = self->weak_from_this()](asio::error_code ec) {
    auto s = w.lock();
    if (!s || ec) return;
    s->action(CURL_SOCKET_TIMEOUT, 0);
    s->service();
  }));
  return 0;
}

void MultiDriver::action(curl_socket_t fd, int bits) {
  if (multi_ == nullptr) return;
  int running = 0;
  curl_api().multi_socket_action(multi_, fd, bits, &running);
  finish_done();
}

bool MultiDriver::arm(int fd, Socket& s) {
  bool armed = false;
  auto handler = [this, self = shared_from_this(), fd, id = s.id](bool read, asio::error_code ec) {
    auto it = sockets_.find(fd);
    if (it == sockets_.end() || it->second->id != id) return;
    Socket& sock = *it->second;
    (read ? sock.reading : sock.writing) = false;
    if (ec == asio::error::operation_aborted) return;
    int bit = read ? CURL_POLL_IN : CURL_POLL_OUT;
    if (sock.want & bit) action(fd, ec ? CURL_CSELECT_ERR : (read ? CURL_CSELECT_IN : CURL_CSELECT_OUT));
    service();
  };
  if ((s.want & CURL_POLL_IN) && !s.reading) {
    s.reading = armed = true;
    s.d.async_wait(asio::posix::stream_descriptor::wait_read,
                   asio::bind_executor(strand_, [handler](asio::error_code ec) { handler(true, ec); }));
  }
  if ((s.want & CURL_POLL_OUT) && !s.writing) {
    s.writing = armed = true;
    s.d.async_wait(asio::posix::stream_descriptor::wait_write,
                   asio::bind_executor(strand_, [handler](asio::error_code ec) { handler(false, ec); }));
  }
  return armed;
}

void MultiDriver::service() {
  if (servicing_ || multi_ == nullptr) return;
  servicing_ = true;
  for (int round = 0; round < 16 && multi_ != nullptr; ++round) {
    // Only a socket whose wait was armed just now can have become ready unseen: a wait that was
    // already pending completes on any readiness since it was armed.
    std::vector<pollfd> fds;
    for (auto& [fd, s] : sockets_) {
      if (!arm(fd, *s)) continue;
      short events = static_cast<short>(((s->want & CURL_POLL_IN) ? POLLIN : 0) | ((s->want & CURL_POLL_OUT) ? POLLOUT : 0));
      if (events != 0) fds.push_back({fd, events, 0});
    }
    if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) {
      servicing_ = false;
      return;
    }
    for (const pollfd& p : fds) {
      int bits = 0;
      if (p.revents & (POLLIN | POLLHUP)) bits |= CURL_CSELECT_IN;
      if (p.revents & POLLOUT) bits |= CURL_CSELECT_OUT;
      if (p.revents & (POLLERR | POLLNVAL)) bits |= CURL_CSELECT_ERR;
      if (bits != 0 && sockets_.count(p.fd)) action(p.fd, bits);
    }
  }
  servicing_ = false;
  // Still busy after many rounds: let other work run, then continue.
  asio::post(strand_, [self = shared_from_this()] { self->service(); });
}

void MultiDriver::finish_done() {
  int left = 0;
  while (CURLMsg* msg = curl_api().multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = transfers_.find(msg->easy_handle);
    if (it == transfers_.end()) continue;
    std::shared_ptr<Transfer> t = it->second;
    CURLcode code = msg->data.result;
    {
      std::lock_guard lock(t->state->mutex);
      ExchangeState& st = *t->state;
      if (code == CURLE_OK) {
        if (!st.head) {
          long status = 0;
          curl_api().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
          st.head = Head{status, {}};
        }
        st.finished = true;
      } else if (!st.failure) {
        std::string detail = t->errbuf[0] != '\0' ? std::string(t->errbuf) : std::string(curl_api().easy_strerror(code));
        st.failure = st.head ? "error reading a body from connection: " + detail
                             : "error sending request for url (" + t->url + "): " + detail;
      }
      if (st.notify) st.notify();
    }
    remove(*t);
  }
}

}  // namespace dorv_inference::http
