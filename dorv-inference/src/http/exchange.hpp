// dorv_inference::http::Exchange — one request in flight, as its consumer sees it.
//
// The transfer runs on the client's driver; what it produces (the response head, body bytes, the
// end or a failure) is kept here under a mutex, and the consumer's notify callback is called after
// every change. Polls never block. Dropping the Exchange abandons the transfer: it is removed from
// the driver and its connection closed if the response was not complete.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "dorv-inference/src/http/request.hpp"

namespace dorv_inference::http {

class MultiDriver;
struct Transfer;

// The state shared by the transfer (producer) and the exchange (consumer).
struct ExchangeState {
  std::mutex mutex;
  std::optional<Head> head;
  std::string pending;             // body bytes not yet taken
  std::uint64_t received = 0;      // body bytes received in all
  bool finished = false;           // the body ended normally
  std::optional<std::string> failure;  // the transfer failed: the HTTP client's text
  std::function<void()> notify;    // set before the transfer starts; called after every change
};

struct HeadPending {};
struct BodyPending {};
struct BodyEnd {};
struct Failure {
  std::string text;
};

class Exchange {
 public:
  Exchange(std::shared_ptr<ExchangeState> state, std::shared_ptr<MultiDriver> driver, std::shared_ptr<Transfer> transfer)
      : state_(std::move(state)), driver_(std::move(driver)), transfer_(std::move(transfer)) {}
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // The head once it has arrived, a failure before it, or pending.
  std::variant<HeadPending, Head, Failure> poll_head();
  // The body bytes received since the last poll (non-empty), the end, a failure, or pending.
  std::variant<BodyPending, std::string, BodyEnd, Failure> poll_body();

 private:
  std::shared_ptr<ExchangeState> state_;
  std::shared_ptr<MultiDriver> driver_;
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace dorv_inference::http
