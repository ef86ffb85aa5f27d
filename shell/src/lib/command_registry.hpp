#pragma once
// The table of commands the pages call, and the dispatcher that decodes
// arguments and runs each body by its execution class.
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"

namespace tavro {

using json = nlohmann::json;

enum class ExecClass {
  inline_run,  // on the thread that received the call (the main loop); must be quick
  async_task,  // completes later through the reply callback; must not block the main loop
  worker,      // blocking body on its own worker thread
};

struct CommandCall {
  std::string name;
  json args;                 // the page's argument object
  std::string window_label;  // the calling window
};

// Called exactly once, from any thread.
using Reply = std::function<void(Result<json>)>;

class CommandRegistry {
 public:
  using SyncBody = std::function<Result<json>(const CommandCall&)>;
  using AsyncBody = std::function<void(const CommandCall&, Reply)>;

  void add(const std::string& name, ExecClass exec, SyncBody body);
  void add_async(const std::string& name, AsyncBody body);
  bool contains(const std::string& name) const;

  // Unknown names are refused and nothing runs.
  void dispatch(CommandCall call, Reply reply) const;

 private:
  struct Entry {
    ExecClass exec;
    SyncBody sync_body;
    AsyncBody async_body;
  };
  std::map<std::string, Entry> m_entries;
};

}  // namespace tavro
