/*
 * Starts HTTP exchanges on libcurl easy handles and delivers each response through state shared
 * with the caller. start checks the URL and header values, builds a Transfer and its
 * ExchangeState, sets the handle's options and callbacks, and hands the transfer to the client's
 * MultiDriver. That driver is made on first use and replaced when the runtime's generation
 * changes. The callbacks fill the head, pending body and failure under the state's mutex and call
 * notify after each change. Exchange's poll methods read the same state under that mutex.
 */
#include "dorv-inference/src/http/client.hpp"

#include <cstring>

#include "dorv-inference/src/http/multi_driver.hpp"
#include "dorv-inference/src/http/curl_api.hpp"
#include "platform/url/url.hpp"

namespace dorv_inference::http {
namespace {

// Every text of a failed start names the URL as given.
std::unexpected<std::string> builder_error(const std::string& url, std::string_view reason) {
  return std::unexpected("builder error for url (" + url + "): " + std::string(reason));
}

// A header value may hold visible ASCII, tab and any byte from 0x80; no other control.
bool valid_header_value(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

void notify_locked(ExchangeState& st) {
  if (st.notify) st.notify();
}

// Marks the head of the final response: the end of a header block that is neither interim (1xx)
// nor a redirect that curl follows.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  std::size_t n = size * count;
  std::string_view line(data, n);
  // A status line starts a new header block, so the per-block location flag and status are reset
  // here.
  if (line.starts_with("HTTP/")) {
    t->block_has_location = false;
    t->block_status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos && line.size() >= sp + 4) {
      long code = 0;
      // The three characters after the first space are read as digits: "HTTP/1.1 201 Created" has
      // its space at 8, which gives 201.
      for (std::size_t i = sp + 1; i < sp + 4; ++i) code = code * 10 + (line[i] - '0');
      t->block_status = code;
    }
    return n;
  }
  if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    t->block_has_location = true;
    return n;
  }
  // Only the empty line that ends a header block goes on to decide whether this block is the final
  // head.
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_api().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return n;
  // A 3xx other than 304 that carries a Location is skipped while fewer than 10 have been seen,
  // matching CURLOPT_MAXREDIRS. For example, a 302 with Location after 3 redirects makes the count
  // 4.
  if (status >= 300 && status < 400 && status != 304 && t->block_has_location && t->redirects < 10) {
    ++t->redirects;
    return n;
  }
  char* content_type = nullptr;
  curl_api().easy_getinfo(t->easy, CURLINFO_CONTENT_TYPE, &content_type);
  std::lock_guard lock(t->state->mutex);
  // Only the first final head is kept, so a later header block cannot replace what poll_head has
  // already returned.
  if (!t->state->head) {
    t->state->head = Head{status, content_type != nullptr ? content_type : ""};
    notify_locked(*t->state);
  }
  return n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  std::size_t n = size * count;
  std::lock_guard lock(t->state->mutex);
  ExchangeState& st = *t->state;
  // When body bytes arrive before any head was recorded, a head is made from curl's status with an
  // empty content type.
  if (!st.head) {
    long status = 0;
    curl_api().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    st.head = Head{status, {}};
  }
  st.received += n;
  // The count is checked before appending, so a chunk that crosses the cap is dropped. Returning 0
  // instead of n makes curl abort the transfer with a write error.
  if (st.received > kMaxBodyBytes) {
    st.failure = "response body exceeds " + std::to_string(kMaxBodyBytes) + " bytes";
    notify_locked(st);
    return 0;
  }
  st.pending.append(data, n);
  notify_locked(st);
  return n;
}

}  // namespace

HttpClient::~HttpClient() {
  // The driver is shut down only when it belongs to the current runtime generation.
  if (driver_ && runtime::Runtime::exists() && driver_->generation() == runtime::Runtime::get().generation())
    driver_->shutdown();
}

std::shared_ptr<MultiDriver> HttpClient::driver() {
  // The runtime is fetched before the client's mutex is taken, so that lock is held only while the
  // driver is checked and made.
  runtime::Runtime& rt = runtime::Runtime::get();
  std::lock_guard lock(mutex_);
  if (!driver_ || driver_->generation() != rt.generation()) {
    // A driver of a runtime left behind by fork is kept alive but never used again.
    if (driver_) new std::shared_ptr<MultiDriver>(std::move(driver_));
    driver_ = std::make_shared<MultiDriver>(rt, settings_);
  }
  return driver_;
}

std::expected<std::unique_ptr<Exchange>, std::string> HttpClient::start(Request req, std::function<void()> notify) {
  auto parsed = url::parse(req.url);
  // Each check fails before any curl handle or driver exists, with the URL quoted as given.
  if (!parsed) return builder_error(req.url, parsed.error().message);
  if (parsed->scheme != "http" && parsed->scheme != "https") return builder_error(req.url, "URL scheme is not allowed");
  if (!parsed->host || parsed->host->empty()) return builder_error(req.url, "URL has no host");
  for (const auto& [name, value] : req.headers)
    if (!valid_header_value(value)) return builder_error(req.url, "invalid header value");

  auto state = std::make_shared<ExchangeState>();
  state->notify = std::move(notify);
  auto t = std::make_shared<Transfer>();
  t->state = state;
  t->url = req.url;
  t->easy = curl_api().easy_init();
  // Returning here comes before driver(), so a failed easy_init never creates a driver.
  if (t->easy == nullptr) return builder_error(req.url, "could not create a transfer");
  std::shared_ptr<MultiDriver> drv = driver();

  CURL* e = t->easy;
  std::string href = parsed->href();
  curl_api().easy_setopt(e, CURLOPT_URL, href.c_str());
  // CURLOPT_PRIVATE stores the Transfer's address on the handle, so code holding only the easy
  // handle can get its Transfer back.
  curl_api().easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_api().easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_api().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_api().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_api().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_api().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_api().easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_api().easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_api().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_api().easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_api().easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 15L);
  curl_api().easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 15L);
  curl_api().easy_setopt(e, CURLOPT_MAXAGE_CONN, 90L);
  curl_api().easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_api().easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &MultiDriver::on_open);
  // The socket callbacks get the driver's raw address, and the Exchange keeps a shared_ptr to that
  // driver for the transfer's life.
  curl_api().easy_setopt(e, CURLOPT_OPENSOCKETDATA, drv.get());
  curl_api().easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &MultiDriver::on_close);
  curl_api().easy_setopt(e, CURLOPT_CLOSESOCKETDATA, drv.get());
  curl_api().easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_api().easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_api().easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_write);
  curl_api().easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  const std::string& proxy = parsed->scheme == "https" ? req.proxy.https : req.proxy.http;
  curl_api().easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  curl_api().easy_setopt(e, CURLOPT_NOPROXY, req.proxy.no_proxy.c_str());
  if (drv->settings().total_timeout)
    curl_api().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(drv->settings().total_timeout->count()));

  // An empty "Expect:" header stops curl from sending Expect: 100-continue and waiting for an
  // interim reply before the body.
  t->headers = curl_api().slist_append(t->headers, "Expect:");
  for (const auto& [name, value] : req.headers) t->headers = curl_api().slist_append(t->headers, (name + ": " + value).c_str());
  curl_api().easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  if (req.method == "POST") {
    const std::string& body = req.body ? *req.body : std::string();
    // The size is set before COPYPOSTFIELDS so curl copies exactly that many bytes instead of
    // measuring a C string, which keeps bodies holding zero bytes intact.
    curl_api().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_api().easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    // Every method other than POST is sent as a GET.
    curl_api().easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }

  drv->add(t);
  return std::make_unique<Exchange>(std::move(state), std::move(drv), std::move(t));
}

Exchange::~Exchange() {
  {
    std::lock_guard lock(state_->mutex);
    // notify is cleared under the mutex first, so a callback still running on the driver's side
    // cannot call into a caller that is going away.
    state_->notify = nullptr;
  }
  driver_->abandon(std::move(transfer_));
}

std::variant<HeadPending, Head, Failure> Exchange::poll_head() {
  std::lock_guard lock(state_->mutex);
  // A recorded head is returned even if a failure came after it, so the status is still seen, and
  // the failure then shows up through poll_body.
  if (state_->head) return *state_->head;
  if (state_->failure) return Failure{*state_->failure};
  return HeadPending{};
}

std::variant<BodyPending, std::string, BodyEnd, Failure> Exchange::poll_body() {
  std::lock_guard lock(state_->mutex);
  // Buffered bytes are handed out before any failure or end is reported, so a body cut short still
  // delivers what arrived. std::exchange leaves the buffer empty for the next chunk.
  if (!state_->pending.empty()) return std::exchange(state_->pending, std::string());
  if (state_->failure) return Failure{*state_->failure};
  if (state_->finished) return BodyEnd{};
  return BodyPending{};
}

}  // namespace dorv_inference::http
