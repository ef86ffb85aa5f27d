/*
 * Keeps published HTML documents in memory within a count and a byte limit, and lets readers wait
 * for one not yet published. A map finds the entry, and a list of ids keeps the order of use; each
 * entry holds its own list position, and both change together under one mutex with the byte total.
 * put wakes the waiting lookups.
 */
#include "artifact_protocol/document_store.hpp"

namespace tavro {

namespace {

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

bool is_valid_artifact_id(std::string_view id) {
  if (id.size() < 16 || id.size() > 64) return false;
  for (char c : id) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

Result<Unit> ArtifactDocumentStore::put(std::string_view id, std::string_view html) {
  if (!is_valid_artifact_id(id)) return Error{"invalid artifact document id"};
  if (html.size() > k_artifact_max_document_bytes) return Error{"artifact document too large"};

  // Copy outside the lock: a 2 MiB copy must not hold up concurrent lookups.
  auto bytes = std::make_shared<const std::string>(html);
  std::string key(id);
  {
    std::lock_guard lock(m_mutex);
    // Replacing removes the old entry entirely first, so swapping a 10-byte document for a 4-byte
    // one lowers the total by 6 and makes the id the newest.
    if (auto it = m_documents.find(key); it != m_documents.end()) {
      m_total_bytes -= it->second.bytes->size();
      m_order.erase(it->second.order_pos);
      m_documents.erase(it);
    }
    m_total_bytes += bytes->size();
    auto pos = m_order.insert(m_order.end(), key);
    m_documents.emplace(std::move(key), Entry{std::move(bytes), pos});

    // The newest document sits at the back and is at most 2 MiB, so the loop
    // always stops before reaching it.
    while ((m_documents.size() > k_artifact_max_documents || m_total_bytes > k_artifact_max_total_bytes) &&
           !m_order.empty()) {
      // With 256 documents held, a new id makes 257 and the front one, least recently used, goes.
      auto victim = m_documents.find(m_order.front());
      m_order.pop_front();
      if (victim == m_documents.end()) continue;
      m_total_bytes -= victim->second.bytes->size();
      m_documents.erase(victim);
    }
  }
  // Waiters may want different ids, so all are woken and each checks for its own.
  m_published.notify_all();
  return Unit{};
}

std::optional<ArtifactBytes> ArtifactDocumentStore::find_and_touch_locked(const std::string& id) {
  auto it = m_documents.find(id);
  if (it == m_documents.end()) return std::nullopt;
  // Splicing relinks the node without invalidating iterators, so the stored order_pos stays
  // correct.
  m_order.splice(m_order.end(), m_order, it->second.order_pos);
  return it->second.bytes;
}

std::optional<ArtifactBytes> ArtifactDocumentStore::lookup(std::string_view id, std::chrono::milliseconds wait) {
  // A fixed deadline keeps publishes of other ids from prolonging the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const std::string key(id);
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (auto found = find_and_touch_locked(key)) return found;
    if (m_published.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look, since a publish may land between the timeout and regaining the lock.
      return find_and_touch_locked(key);
    }
  }
}

std::size_t ArtifactDocumentStore::size() const {
  std::lock_guard lock(m_mutex);
  return m_documents.size();
}

std::size_t ArtifactDocumentStore::total_bytes() const {
  std::lock_guard lock(m_mutex);
  return m_total_bytes;
}

bool ArtifactDocumentStore::contains(std::string_view id) const {
  std::lock_guard lock(m_mutex);
  return m_documents.count(std::string(id)) != 0;
}

}  // namespace tavro
