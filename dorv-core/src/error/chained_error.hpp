// dorv_core::error::ChainedError — an error together with the chain of its causes.
//
// Every error in a chain says its own text (without its causes), has a concrete type that can be
// compared for identity, and a diagnostic form. A chain is immutable once built and can be
// shared between threads; wrapping keeps the wrapped chain as the cause of the new outermost
// error, so an error can always be found again by its type, however deep it sits.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace dorv_core::error {

class ChainedError;

// One error of a chain. Concrete types derive from it and are final.
class Error {
 public:
  virtual ~Error() = default;
  // What this error says by itself.
  virtual std::string text() const = 0;
  // Its type name and fields, for diagnostics only.
  virtual std::string debug() const = 0;
  const Error* cause() const { return cause_.get(); }

 private:
  friend class ChainedError;
  std::shared_ptr<const Error> cause_;
};

// A plain message: says exactly its text.
class MessageError final : public Error {
 public:
  explicit MessageError(std::string message) : message_(std::move(message)) {}
  std::string text() const override { return message_; }
  std::string debug() const override;

 private:
  std::string message_;
};

class ChainedError {
 public:
  // A chain of one new error of type E.
  template <class E, class... Args>
  static ChainedError make(Args&&... args) {
    return ChainedError(std::make_shared<E>(std::forward<Args>(args)...));
  }
  static ChainedError message(std::string text) { return make<MessageError>(std::move(text)); }

  // A new chain whose outermost error is a new E and whose first cause is this chain.
  template <class E, class... Args>
  ChainedError wrap(Args&&... args) const {
    auto outer = std::make_shared<E>(std::forward<Args>(args)...);
    outer->cause_ = outer_;
    return ChainedError(std::move(outer));
  }

  // The outermost error's own text.
  std::string text() const { return outer_->text(); }
  const Error& outermost() const { return *outer_; }

  // Calls f(const Error&) for the outermost error, then each cause in turn.
  template <class F>
  void walk(F&& f) const {
    for (const Error* e = outer_.get(); e != nullptr; e = e->cause()) f(*e);
  }
  // The first error of exactly type E in the chain, outermost first.
  template <class E>
  const E* find() const {
    for (const Error* e = outer_.get(); e != nullptr; e = e->cause())
      if (typeid(*e) == typeid(E)) return static_cast<const E*>(e);
    return nullptr;
  }
  template <class E>
  bool is() const {
    return typeid(*outer_) == typeid(E);
  }

 private:
  explicit ChainedError(std::shared_ptr<const Error> outer) : outer_(std::move(outer)) {}
  std::shared_ptr<const Error> outer_;
};

// A text quoted as in a diagnostic form: "\"...\"" with quotes and backslashes escaped.
std::string debug_quote(std::string_view text);

}  // namespace dorv_core::error
