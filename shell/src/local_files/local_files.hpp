#pragma once
// Small file operations the page cannot do itself: save a file the user chose,
// copy a local file, test a path, reveal a path in the file manager; plus the
// two web-view memory commands, which have nothing to do on this platform.
// Every path argument is trimmed of Unicode white space first; an empty path
// or one holding NUL is invalid.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command_registry.hpp"
#include "lib/result.hpp"
#include "platform/file_manager.hpp"

namespace tavro {

// The trimmed path, or nothing when it is invalid.
std::optional<std::string> clean_local_path(std::string_view raw);

// Creates or truncates the file (parent folders are not created) and writes
// every byte. Errors: "invalid path", "not a regular file" (a FIFO, device or
// socket is refused without waiting on it), or the system's text.
Result<Unit> write_saved_file(std::string_view path, const std::vector<std::uint8_t>& contents);
// Errors: "invalid path" (source judged first), "source is not a file", or the
// system's text. An existing destination file is replaced.
Result<Unit> copy_local_file(std::string_view source, std::string_view destination);
// False for invalid paths and dangling links.
bool path_exists_locally(std::string_view path);
// Error: "invalid path". Otherwise asks the file manager and returns at once.
Result<Unit> reveal_in_file_manager(std::string_view path, FileManagerService& files);

// write_saved_file and copy_local_file on workers; path_exists_locally,
// reveal_in_file_manager, purge_webview_memory, relaunch_webview_renderer inline.
void register_local_file_commands(CommandRegistry& registry, FileManagerService& files);

// The command bodies, callable without the registry.
namespace local_file_commands {
Result<json> write_saved_file(const CommandCall& call);
Result<json> copy_local_file(const CommandCall& call);
Result<json> path_exists_locally(const CommandCall& call);
Result<json> reveal_in_file_manager(const CommandCall& call, FileManagerService& files);
Result<json> purge_webview_memory(const CommandCall& call);
Result<json> relaunch_webview_renderer(const CommandCall& call);
}  // namespace local_file_commands

}  // namespace tavro
