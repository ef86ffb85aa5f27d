#pragma once
// Shell → page events. Implementations are thread-safe: the host readers,
// terminal readers and workers emit from their own threads.
#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // To the page of every window.
  virtual void emit_all(const std::string& event, const nlohmann::json& payload) = 0;
  // To the page of the window with this label only; nothing if it does not exist.
  virtual void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;
  // Waits, for a bounded time, while much event text is queued for the pages.
  // Emitting never waits; a producer that can flood (a terminal reader) calls
  // this before emitting so it slows to what the pages can show, and no other
  // producer (the host's reader) is held up behind it.
  virtual void wait_for_room() {}
};

}  // namespace tavro
