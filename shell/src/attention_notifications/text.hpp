#pragma once
// Pure helpers for desktop notifications, shared by every platform: tag
// cleaning, launch arguments, length cuts and markup escaping.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

inline constexpr std::size_t k_notification_text_max_bytes = 256;
inline constexpr std::size_t k_notification_tag_max_chars = 64;

struct ActivationRecord {
  std::string session_id;
  std::string attention_key;

  bool operator==(const ActivationRecord&) const = default;
};

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// Control characters (below U+0020, and U+007F to U+009F) dropped; if 1 to 64
// characters remain they are the tag, otherwise "tavro-" and the FNV-1a hash
// of the uncleaned identifier as 16 lower-case hex digits.
std::string clean_notification_tag(std::string_view identifier);

// 1 to 128 characters of ASCII letters, digits, ":", "_" and "-".
bool is_valid_activation_value(std::string_view value);

// "{sessionId}|{attentionKey}" when both are valid, otherwise empty: the
// notification is still shown, but its click carries no activation.
std::string make_launch_argument(std::string_view session_id, std::string_view attention_key);
// Split at the first "|"; nothing when either part is invalid.
std::optional<ActivationRecord> parse_launch_argument(std::string_view argument);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// Drops U+0000 to U+001F except TAB, and U+007F to U+009F, so a line break
// never reaches the notification.
std::string strip_control_characters(std::string_view text);

// strip_control_characters, then "&", "<", ">", '"' and "'" as entities, so
// markup in the text shows literally.
std::string escape_notification_markup(std::string_view text);

}  // namespace tavro
