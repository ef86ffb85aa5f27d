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
};

}  // namespace tavro
