#pragma once
// The error value every fallible operation returns: a message and an
// optional cause. Built without added context it displays as its message
// alone; context wraps it, so the chain reads outermost first.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vlm {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<Error>(std::move(cause))) {}

    // The message of this link alone.
    const std::string& message() const { return message_; }
    // The next link of the chain, or null.
    const Error* cause() const { return cause_.get(); }
    // The innermost link of the chain (itself when there is no cause).
    const Error& root_cause() const { return cause_ ? cause_->root_cause() : *this; }

    // Wraps this error under a new message: "context: cause ...".
    Error context(std::string message) const { return Error(std::move(message), *this); }

    // The message alone, as the error displays itself.
    std::string to_string() const { return message_; }
    // Every link, outermost first, joined by ": ".
    std::string chain() const {
        std::string out = message_;
        for (const Error* c = cause(); c; c = c->cause()) {
            out += ": ";
            out += c->message_;
        }
        return out;
    }

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace vlm
