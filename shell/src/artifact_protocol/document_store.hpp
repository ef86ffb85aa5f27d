#pragma once
// In-memory store of the HTML documents the page shows in artifact frames.
// Documents never touch the disk; they leave only by LRU eviction or by being
// replaced under the same id.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/result.hpp"

namespace tavro {

inline constexpr std::size_t k_artifact_max_document_bytes = 2'097'152;  // 2 MiB
inline constexpr std::size_t k_artifact_max_documents = 256;
inline constexpr std::size_t k_artifact_max_total_bytes = 33'554'432;  // 32 MiB
inline constexpr std::chrono::milliseconds k_artifact_lookup_wait{3000};

// 16 to 64 characters of ASCII letters, digits, "-" and "_".
bool is_valid_artifact_id(std::string_view id);

// The document bytes are shared and immutable, so a response being built keeps
// its bytes even if the document is evicted or replaced meanwhile.
using ArtifactBytes = std::shared_ptr<const std::string>;

// Thread-safe: publishes come from the command dispatcher, lookups from
// scheme workers, several at once.
class ArtifactDocumentStore {
 public:
  // Errors: "invalid artifact document id" (checked first),
  // "artifact document too large". A failed publish changes nothing.
  Result<Unit> put(std::string_view id, std::string_view html);

  // Finds the document and marks it most recently used. When it is absent,
  // sleeps until a publish brings it or until `wait` has passed since the call.
  std::optional<ArtifactBytes> lookup(std::string_view id,
                                      std::chrono::milliseconds wait = k_artifact_lookup_wait);

  std::size_t size() const;
  std::size_t total_bytes() const;
  bool contains(std::string_view id) const;

 private:
  struct Entry {
    ArtifactBytes bytes;
    std::list<std::string>::iterator order_pos;
  };

  std::optional<ArtifactBytes> find_and_touch_locked(const std::string& id);

  mutable std::mutex m_mutex;
  std::condition_variable m_published;
  std::list<std::string> m_order;  // least recently used first
  std::unordered_map<std::string, Entry> m_documents;
  std::size_t m_total_bytes = 0;
};

}  // namespace tavro
