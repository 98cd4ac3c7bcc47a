#include "dorv-inference/src/http/multi_driver.hpp"
#include "dorv-inference/src/http/curl_api.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <system_error>

namespace dorv_inference::http {

Transfer::~Transfer() { release_handles(); }

void Transfer::release_handles() {
  if (easy != nullptr) curl_api().easy_cleanup(easy);
  easy = nullptr;
  if (headers != nullptr) curl_api().slist_free_all(headers);
  headers = nullptr;
}

namespace {

int open_watch_set() {
  int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  return fd;
}

}  // namespace

MultiDriver::MultiDriver(runtime::Runtime& rt, ClientSettings settings)
    : generation_(rt.generation()),
      settings_(settings),
      strand_(asio::make_strand(rt.io())),
      timer_(strand_),
      watch_set_(strand_, open_watch_set()) {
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
    asio::error_code ignored;
    self->watch_set_.close(ignored);
    self->watched_.clear();
  });
}

// An entry's tag is its number and the serial of its registration: an entry of a socket closed
// unannounced whose file lives on elsewhere keeps its old serial, and is told apart by it.
namespace {

std::uint64_t tag_of(int fd, std::uint32_t serial) {
  return (std::uint64_t{serial} << 32) | static_cast<std::uint32_t>(fd);
}

}  // namespace

void MultiDriver::watch(int fd, int what) {
  epoll_event ev{};
  ev.events = EPOLLONESHOT | ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
  int set = watch_set_.native_handle();
  // Modifying finds only the entry of the socket the number names now.
  if (auto it = watched_.find(fd); it != watched_.end()) {
    ev.data.u64 = tag_of(fd, it->second.serial);
    if (::epoll_ctl(set, EPOLL_CTL_MOD, fd, &ev) == 0) {
      it->second.events = ev.events;
      it->second.armed = true;
      return;
    }
  }
  std::uint32_t serial = ++next_serial_;
  ev.data.u64 = tag_of(fd, serial);
  if (::epoll_ctl(set, EPOLL_CTL_ADD, fd, &ev) == 0)
    watched_[fd] = Watched{serial, ev.events, true};
  else
    watched_.erase(fd);
}

// Arms the entry that reported readiness again, unless curl did so meanwhile or replaced it.
void MultiDriver::rearm(int fd, std::uint32_t serial) {
  auto it = watched_.find(fd);
  if (it == watched_.end() || it->second.serial != serial || it->second.armed) return;
  epoll_event ev{};
  ev.events = it->second.events;
  ev.data.u64 = tag_of(fd, serial);
  if (::epoll_ctl(watch_set_.native_handle(), EPOLL_CTL_MOD, fd, &ev) == 0)
    it->second.armed = true;
  else
    watched_.erase(it);  // closed unannounced: the number names another socket, or none
}

// A socket curl has closed already is out of the set with its last descriptor (or passed over,
// while another descriptor holds it); the number then names nothing here, whatever it names elsewhere.
void MultiDriver::unwatch(int fd) {
  watched_.erase(fd);
  if (watch_set_.is_open()) (void)::epoll_ctl(watch_set_.native_handle(), EPOLL_CTL_DEL, fd, nullptr);
}

curl_socket_t MultiDriver::on_open(void*, curlsocktype, curl_sockaddr* address) {
  int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  if (address->family == AF_INET || address->family == AF_INET6) {
    unsigned int user_timeout_ms = 30000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
    int probes = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  }
  return fd;
}

int MultiDriver::on_close(void* clientp, curl_socket_t fd) {
  static_cast<MultiDriver*>(clientp)->unwatch(fd);
  return ::close(fd);
}

int MultiDriver::on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
  auto* self = static_cast<MultiDriver*>(userp);
  if (what == CURL_POLL_REMOVE)
    self->unwatch(fd);
  else
    self->watch(fd, what);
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

void MultiDriver::arm() {
  if (waiting_ || !watch_set_.is_open()) return;
  waiting_ = true;
  watch_set_.async_wait(asio::posix::stream_descriptor::wait_read,
                        asio::bind_executor(strand_, [self = shared_from_this()](asio::error_code ec) {
                          self->waiting_ = false;
                          if (!ec) self->service();
                        }));
}

void MultiDriver::service() {
  if (servicing_ || multi_ == nullptr) return;
  servicing_ = true;
  for (int round = 0; round < 16 && multi_ != nullptr; ++round) {
    // The set is read level-wise after the wait is armed: readiness that came before the wait
    // is read here, and any that comes after completes the wait.
    arm();
    epoll_event ready[64];
    int n = ::epoll_wait(watch_set_.native_handle(), ready, 64, 0);
    if (n <= 0) {
      servicing_ = false;
      return;
    }
    for (int i = 0; i < n && multi_ != nullptr; ++i) {
      int fd = static_cast<int>(static_cast<std::uint32_t>(ready[i].data.u64));
      auto serial = static_cast<std::uint32_t>(ready[i].data.u64 >> 32);
      // Entries report once (EPOLLONESHOT): one of a socket closed unannounced, which no number
      // names, reports at most once more and is passed over here.
      auto it = watched_.find(fd);
      if (it == watched_.end() || it->second.serial != serial) continue;
      it->second.armed = false;
      std::uint32_t e = ready[i].events;
      int bits = 0;
      if (e & (EPOLLIN | EPOLLHUP)) bits |= CURL_CSELECT_IN;
      if (e & EPOLLOUT) bits |= CURL_CSELECT_OUT;
      if (e & EPOLLERR) bits |= CURL_CSELECT_ERR;
      action(fd, bits);
      rearm(fd, serial);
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
