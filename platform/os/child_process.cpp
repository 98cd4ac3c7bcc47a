#include "platform/os/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/children_at_exit.hpp"

extern char** environ;

namespace os {

namespace {

using std::chrono::milliseconds;

// How often a child is looked at when the kernel gives no process descriptor.
constexpr milliseconds kStatusPoll{10};
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kPipeSize = 1 << 20;
constexpr std::size_t kReadSize = std::size_t{1} << 20;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A descriptor numbered 3 or above: 0 to 2 are the child's standard streams.
std::expected<UniqueFd, int> above_standard(int fd) {
  UniqueFd owned(fd);
  if (fd > 2) return owned;
  int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (d < 0) return std::unexpected(errno);
  return UniqueFd(d);
}

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  auto r = above_standard(fds[0]);
  auto w = above_standard(fds[1]);
  if (!r) return std::unexpected(r.error());
  if (!w) return std::unexpected(w.error());
  if (::fcntl(r->get(), F_SETFL, O_NONBLOCK) != 0) return std::unexpected(errno);
  // A larger pipe lets a busy writer run longer between the reader's wake-ups; the system may
  // refuse (a per-user limit), which changes nothing but speed.
  ::fcntl(w->get(), F_SETPIPE_SZ, kPipeSize);
  return Pipe{std::move(*r), std::move(*w)};
}

bool holds_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  posix_spawn_file_actions_t* get() { return &fa_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

class Attributes {
 public:
  Attributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~Attributes() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  posix_spawnattr_t* get() { return &attr_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// Milliseconds for poll until `until` (rounded up, so the wait never ends early); -1 for none.
int poll_timeout(std::optional<Clock::time_point> until) {
  if (!until) return -1;
  auto left = *until - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<milliseconds>(left).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 1'000'000));
}

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// One stream's capture: blocks that grow with what was captured (a small output never allocates
// a large buffer), joined once at the end, so no byte is copied twice.
class Capture {
 public:
  explicit Capture(std::size_t cap) : cap_(cap) {}

  // Reads what the pipe holds now (at most the cap kept, read straight into a block); the
  // descriptor is closed at end of file or at a read error, which ends that stream's capture.
  void drain_available(UniqueFd& fd) {
    while (fd) {
      const std::size_t room = cap_ - std::min(cap_, total_);
      ssize_t n;
      std::size_t asked;
      if (room == 0) {
        char dropped[kChunk];
        asked = sizeof dropped;
        n = ::read(fd.get(), dropped, asked);
      } else {
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
          blocks_.emplace_back();
          blocks_.back().reserve(std::clamp(total_, kChunk, kReadSize));
        }
        std::string& block = blocks_.back();
        const std::size_t have = block.size();
        asked = std::min(room, block.capacity() - have);
        n = -1;
        block.resize_and_overwrite(have + asked, [&](char* p, std::size_t) {
          n = ::read(fd.get(), p + have, asked);
          return have + (n > 0 ? static_cast<std::size_t>(n) : 0);
        });
        if (n > 0) total_ += static_cast<std::size_t>(n);
      }
      if (n > 0) {
        if (static_cast<std::size_t>(n) < asked) return;  // the pipe is empty for now
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.reset();
    }
  }

  std::string take() {
    if (blocks_.size() == 1) return std::move(blocks_.front());
    std::string out;
    out.reserve(total_);
    for (const std::string& b : blocks_) out += b;
    return out;
  }

 private:
  std::size_t cap_;
  std::size_t total_ = 0;
  std::vector<std::string> blocks_;
};

}  // namespace

std::optional<int> Collected::exit_code() const {
  if (timed_out || interrupted || !wait_status || !WIFEXITED(*wait_status)) return std::nullopt;
  return WEXITSTATUS(*wait_status);
}

Child::Child(pid_t pid, bool group, UniqueFd in, UniqueFd out, UniqueFd err)
    : pid_(pid), group_(group), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {
  // A process descriptor reports the child's end to poll at once; without one (an old kernel),
  // the child is looked at every few milliseconds instead.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) pidfd_.reset(static_cast<int>(fd));  // always close-on-exec
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      group_(o.group_),
      reaped_(o.reaped_),
      pidfd_(std::move(o.pidfd_)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)) {}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    kill_all();
    reap();
  }
}

void Child::kill_all() {
  if (reaped_) return;  // the id may belong to another process by now
  kill_child(pid_);     // nothing once the exit handler has reaped it
}

bool Child::has_ended() const {
  siginfo_t info;
  info.si_pid = 0;
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

std::optional<int> Child::reap() {
  // Waited for without being reaped, then forgotten by the exit handler's table, then reaped: the
  // table never names an id that another process may have been given.
  siginfo_t info;
  int waited;
  do {
    waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (waited != 0 && errno == EINTR);
  forget_child(pid_);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  if (r != pid_) return std::nullopt;
  return status;
}

Collected Child::run_to_end(const CollectLimits& limits) {
  Collected c;
  if (reaped_) return c;
  Capture out(limits.cap), err(limits.cap);
  std::string_view input = limits.input;
  if (in_ && input.empty()) in_.reset();  // end of file at once
  // Writes what the socket takes now; closes it when everything is written or a write failed.
  auto feed = [&] {
    while (in_ && !input.empty()) {
      ssize_t n = ::send(in_.get(), input.data(), std::min(input.size(), kReadSize), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        input.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      c.input_error = n < 0 ? errno : EPIPE;
      in_.reset();
      return;
    }
    in_.reset();
  };
  auto next_check = Clock::now() + limits.check_every;

  // Waits for pipe data or the child's end until `until`; false when asked to stop.
  auto wait_once = [&](std::optional<Clock::time_point> until, bool watch_child, bool& child_ended) -> bool {
    pollfd fds[4];
    nfds_t n = 0;
    int out_at = -1, err_at = -1, child_at = -1, in_at = -1;
    if (in_) in_at = static_cast<int>(n), fds[n++] = {in_.get(), POLLOUT, 0};
    if (out_) out_at = static_cast<int>(n), fds[n++] = {out_.get(), POLLIN, 0};
    if (err_) err_at = static_cast<int>(n), fds[n++] = {err_.get(), POLLIN, 0};
    if (watch_child && pidfd_) child_at = static_cast<int>(n), fds[n++] = {pidfd_.get(), POLLIN, 0};
    if (watch_child && !pidfd_) until = earliest(until, Clock::now() + kStatusPoll);
    if (limits.interrupted) until = earliest(until, next_check);
    int r = ::poll(fds, n, poll_timeout(until));
    const bool signalled = r < 0 && errno == EINTR;
    if (r > 0) {
      if (out_at >= 0 && fds[out_at].revents != 0) out.drain_available(out_);
      if (err_at >= 0 && fds[err_at].revents != 0) err.drain_available(err_);
      if (child_at >= 0 && fds[child_at].revents != 0) child_ended = true;
      if (in_at >= 0 && fds[in_at].revents != 0) feed();
    }
    if (watch_child && !pidfd_ && has_ended()) child_ended = true;
    if (limits.interrupted && (signalled || Clock::now() >= next_check)) {
      next_check = Clock::now() + limits.check_every;
      if (limits.interrupted()) return false;
    }
    return true;
  };

  // 1. While the child runs.
  bool ended = false;
  while (!ended) {
    if (limits.deadline && Clock::now() >= *limits.deadline) {
      if (has_ended()) break;  // it ended by itself just in time
      kill_all();
      c.timed_out = true;
      break;
    }
    if (!wait_once(limits.deadline, true, ended)) {
      kill_all();
      c.interrupted = true;
      break;
    }
  }
  // Input the child never read: one more write reports that it stopped reading.
  if (in_ && !c.timed_out && !c.interrupted) feed();
  in_.reset();
  // 2. Descendants left in the group go while the leader is unreaped; then the leader is reaped.
  if (group_) kill_child(pid_);
  c.wait_status = reap();

  // 3. What the pipes still hold.
  std::optional<Clock::time_point> grace_end;
  if (limits.grace) grace_end = Clock::now() + *limits.grace;
  bool unused = false;
  while (!c.interrupted && (out_ || err_)) {
    if (grace_end && Clock::now() >= *grace_end) break;
    if (!wait_once(grace_end, false, unused)) c.interrupted = true;
  }
  out_.reset();
  err_.reset();
  pidfd_.reset();
  c.out = out.take();
  c.err = err.take();
  return c;
}

std::expected<Child, int> spawn(const SpawnSpec& spec) {
  if (holds_nul(spec.program) || holds_nul(spec.cwd)) return std::unexpected(EINVAL);
  for (const auto& a : spec.args)
    if (holds_nul(a)) return std::unexpected(EINVAL);
  for (const auto& e : spec.env)
    if (holds_nul(e)) return std::unexpected(EINVAL);

  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  UniqueFd in_parent, in_child;
  if (spec.input_pipe) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return std::unexpected(errno);
    auto p = above_standard(sv[0]);
    auto ch = above_standard(sv[1]);
    if (!p) return std::unexpected(p.error());
    if (!ch) return std::unexpected(ch.error());
    ::shutdown(ch->get(), SHUT_WR);
    ::shutdown(p->get(), SHUT_RD);
    in_parent = std::move(*p);
    in_child = std::move(*ch);
  }

  FileActions actions;
  Attributes attr;
  if (!actions.ok() || !attr.ok()) return std::unexpected(ENOMEM);
  int rc = spec.input_pipe ? ::posix_spawn_file_actions_adddup2(actions.get(), in_child.get(), 0)
                           : ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), 2);
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (rc == 0 && !spec.cwd.empty()) rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), spec.cwd.c_str());

  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.own_process_group) flags |= POSIX_SPAWN_SETPGROUP;
  if (rc == 0) rc = ::posix_spawnattr_setflags(attr.get(), flags);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr.get(), &empty);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr.get(), &defaults);
  if (rc == 0 && spec.own_process_group) rc = ::posix_spawnattr_setpgroup(attr.get(), 0);
  if (rc != 0) return std::unexpected(rc);

  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 2);
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(spec.env.size() + 1);
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  {
    ChildStart start;  // recorded with its start, for the exit handler
    rc = spec.search_path
             ? ::posix_spawnp(&pid, spec.program.c_str(), actions.get(), attr.get(), argv.data(), envp.data())
             : ::posix_spawn(&pid, spec.program.c_str(), actions.get(), attr.get(), argv.data(), envp.data());
    if (rc == 0) start.record(pid, spec.own_process_group);
  }
  if (rc != 0) return std::unexpected(rc);
  return Child(pid, spec.own_process_group, std::move(in_parent), std::move(out->read), std::move(err->read));
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace os
