#include "local_files/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tavro {

namespace fs = std::filesystem;

namespace {

// Code points with the Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `i`; malformed bytes decode as themselves
// (never white space), one byte long.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b < 0x80) return b;
  std::size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (cb & 0x3F);
  }
  len = n;
  return c;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t len = 0;
    if (!is_unicode_space(decode_at(s, start, len))) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the first byte of the last code point.
    std::size_t back = end - 1;
    while (back > start && end - back < 4 && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) --back;
    std::size_t len = 0;
    char32_t c = decode_at(s, back, len);
    if (back + len != end || !is_unicode_space(c)) break;
    end = back;
  }
  return s.substr(start, end - start);
}

std::string errno_text(int err) { return std::system_category().message(err); }

}  // namespace

std::optional<std::string> clean_local_path(std::string_view raw) {
  auto trimmed = trim_unicode(raw);
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(trimmed);
}

Result<Unit> write_saved_file(std::string_view raw_path, const std::vector<std::uint8_t>& contents) {
  auto path = clean_local_path(raw_path);
  if (!path) return Error{"invalid path"};
  // Only a regular file or a new path is written. Opening a FIFO for writing
  // would wait for a reader for good, and a device is no place for a save;
  // the check is made again on what was opened, since the path may change
  // in between. The file is truncated only once it has passed.
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Error{S_ISDIR(st.st_mode) ? errno_text(EISDIR) : "not a regular file"};
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return Error{errno == ENXIO ? "not a regular file" : errno_text(errno)};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"not a regular file"};
  }
  if (::ftruncate(fd, 0) != 0) {
    const std::string text = errno_text(errno);
    ::close(fd);
    return Error{text};
  }
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string text = n < 0 ? errno_text(errno) : "failed to write whole buffer";
      ::close(fd);
      return Error{text};
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return Error{errno_text(errno)};
  return Unit{};
}

Result<Unit> copy_local_file(std::string_view raw_source, std::string_view raw_destination) {
  auto source = clean_local_path(raw_source);
  if (!source) return Error{"invalid path"};
  auto destination = clean_local_path(raw_destination);
  if (!destination) return Error{"invalid path"};
  std::error_code ec;
  if (!fs::is_regular_file(*source, ec)) return Error{"source is not a file"};
  // copy_file refuses a destination that is the source itself rather than
  // truncating the file it is about to read.
  fs::copy_file(*source, *destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return Error{ec.message()};
  return Unit{};
}

bool path_exists_locally(std::string_view raw_path) {
  auto path = clean_local_path(raw_path);
  if (!path) return false;
  std::error_code ec;
  auto st = fs::status(*path, ec);
  return !ec && fs::exists(st);
}

Result<Unit> reveal_in_file_manager(std::string_view raw_path, FileManagerService& files) {
  auto path = clean_local_path(raw_path);
  if (!path) return Error{"invalid path"};
  std::error_code ec;
  fs::path target = fs::absolute(*path, ec);
  if (ec) target = *path;
  // "/a/b/" names the folder b, whose parent is /a.
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  target = text;
  if (path_exists_locally(text)) {
    files.show_item(text);
  } else {
    fs::path parent = target.parent_path();
    files.open_with_default_handler(parent.empty() || parent == target ? text : parent.string());
  }
  return Unit{};
}

namespace local_file_commands {

Result<json> write_saved_file(const CommandCall& call) {
  auto path = Args(call.name, call.args).require_string("path");
  if (!path) return Error{path.error()};
  auto contents = Args(call.name, call.args).require_bytes("contents");
  if (!contents) return Error{contents.error()};
  auto r = tavro::write_saved_file(path.value(), contents.value());
  if (!r) return Error{r.error()};
  return json(nullptr);
}

Result<json> copy_local_file(const CommandCall& call) {
  auto source = Args(call.name, call.args).require_string("source");
  if (!source) return Error{source.error()};
  auto destination = Args(call.name, call.args).require_string("destination");
  if (!destination) return Error{destination.error()};
  auto r = tavro::copy_local_file(source.value(), destination.value());
  if (!r) return Error{r.error()};
  return json(nullptr);
}

Result<json> path_exists_locally(const CommandCall& call) {
  auto path = Args(call.name, call.args).require_string("path");
  if (!path) return Error{path.error()};
  return json(tavro::path_exists_locally(path.value()));
}

Result<json> reveal_in_file_manager(const CommandCall& call, FileManagerService& files) {
  auto path = Args(call.name, call.args).require_string("path");
  if (!path) return Error{path.error()};
  auto r = tavro::reveal_in_file_manager(path.value(), files);
  if (!r) return Error{r.error()};
  return json(nullptr);
}

// The web view manages its own memory here; the page's self-care asks anyway.
Result<json> purge_webview_memory(const CommandCall&) { return json(nullptr); }

// False tells the page that relaunching the renderer is not offered.
Result<json> relaunch_webview_renderer(const CommandCall&) { return json(false); }

}  // namespace local_file_commands

void register_local_file_commands(CommandRegistry& registry, FileManagerService& files) {
  namespace c = local_file_commands;
  // Writing and copying wait on the disk (a slow or network folder, a large
  // file): never on the main loop.
  registry.add("write_saved_file", ExecClass::worker, &c::write_saved_file);
  registry.add("copy_local_file", ExecClass::worker, &c::copy_local_file);
  registry.add("path_exists_locally", ExecClass::inline_run, &c::path_exists_locally);
  registry.add("reveal_in_file_manager", ExecClass::inline_run,
               [&files](const CommandCall& call) { return c::reveal_in_file_manager(call, files); });
  registry.add("purge_webview_memory", ExecClass::inline_run, &c::purge_webview_memory);
  registry.add("relaunch_webview_renderer", ExecClass::inline_run, &c::relaunch_webview_renderer);
}

}  // namespace tavro
