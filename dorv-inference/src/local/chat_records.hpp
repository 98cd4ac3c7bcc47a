// The chat records exchanged with Python: messages, requests, replies with their usage counts,
// and the model rows of a listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv_inference::local {

struct Message {
  std::string role;
  std::string content;
};

struct ChatRequest {
  std::vector<Message> messages;
  std::optional<std::uint32_t> max_tokens;
};

struct Usage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
};

struct ChatReply {
  std::string content;
  std::string model_id;
  std::optional<Usage> usage;
};

struct ModelInfo {
  std::string id;
};

// The representation escaping of contents: \t \r \n, backslash before quotes and backslashes,
// printable ASCII unchanged, everything else as \u{hex}.
std::string escape_content(std::string_view text);

}  // namespace dorv_inference::local
