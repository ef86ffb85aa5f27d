#include "lib/utf8_text.hpp"

namespace tavro::utf8 {

namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the
// length of its maximal invalid subpart (at least 1).
std::size_t valid_length_at(const unsigned char* p, std::size_t n, std::size_t i, std::size_t& bad) {
  const unsigned char b0 = p[i];
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k < len && i + k < n; ++k) {
    const unsigned char b = p[i + k];
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
    if (!ok) break;
  }
  if (k == len) return len;
  bad = k;
  return 0;
}

}  // namespace

std::string make_valid(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  std::size_t copied = 0;  // bytes.substr(copied, i - copied) is valid and not yet copied
  std::size_t i = 0;
  while (i < n) {
    std::size_t bad = 0;
    if (const std::size_t len = valid_length_at(p, n, i, bad)) {
      i += len;
      continue;
    }
    if (out.empty()) out.reserve(n + 8);
    out.append(bytes.substr(copied, i - copied));
    out.append(k_replacement);
    i += bad;
    copied = i;
  }
  if (copied == 0) return std::string(bytes);
  out.append(bytes.substr(copied));
  return out;
}

std::string_view prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over the continuation bytes (at most three) to the start of
  // the cut character.
  for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++k) --end;
  return text.substr(0, end);
}

std::string bounded(std::string_view bytes, std::size_t max_bytes) {
  if (bytes.size() <= max_bytes) return make_valid(bytes);
  std::string head = make_valid(prefix(bytes, max_bytes));
  head.resize(prefix(head, max_bytes).size());
  return head + "\xE2\x80\xA6 (" + std::to_string(bytes.size()) + " bytes in all)";
}

}  // namespace tavro::utf8
