// Kept apart from the command bodies so they can be exercised without the
// dispatcher.
#include "lib/local_files.hpp"

namespace tavro {

void register_local_file_commands(CommandRegistry& registry, FileManagerService& files) {
  namespace c = local_file_commands;
  registry.add("write_saved_file", ExecClass::inline_run, &c::write_saved_file);
  registry.add("copy_local_file", ExecClass::inline_run, &c::copy_local_file);
  registry.add("path_exists_locally", ExecClass::inline_run, &c::path_exists_locally);
  registry.add("reveal_in_file_manager", ExecClass::inline_run,
               [&files](const CommandCall& call) { return c::reveal_in_file_manager(call, files); });
  registry.add("purge_webview_memory", ExecClass::inline_run, &c::purge_webview_memory);
  registry.add("relaunch_webview_renderer", ExecClass::inline_run, &c::relaunch_webview_renderer);
}

}  // namespace tavro
