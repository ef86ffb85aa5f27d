/*
 * Answers three page commands by passing decoded arguments to one shared keeper, which tries the
 * desktop service first and then a JSON file. Each file operation loads the whole object, works on
 * that copy and, if it changed something, writes the whole object back through a temporary file
 * and a rename. One mutex spans the load and the write. Errors travel back as result values, and
 * the command handlers put their command's name in front.
 */
#include "secrets/secrets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace tavro {

namespace fs = std::filesystem;

Result<Unit> check_secret_name(std::string_view name) {
  // The limit counts bytes: 128 two-byte characters fit, 129 do not.
  if (name.empty() || name.size() > 256) return Error{"secret name must be 1 to 256 characters"};
  // Unsigned, because bytes of non-ASCII UTF-8 could be negative as plain char and would then fail
  // the test against 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return Error{"secret name must not hold control characters"};
  }
  return Unit{};
}

// Takes no lock itself: callers hold m_mutex, which is not recursive. With no file yet the answer
// is an empty object, so the first store needs no special case.
Result<json> SecretFile::read_all() {
  std::ifstream in(m_file, std::ios::binary);
  if (!in) return json::object();
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad JSON gives a discarded value, which is no object and so fails the
  // next test, as does an empty file. Answering an empty object here instead would let the next
  // store overwrite the damaged file.
  json all = json::parse(text.str(), nullptr, false);
  if (!all.is_object()) return Error{"secret file is unreadable: " + m_file.string()};
  return all;
}

// Expects m_mutex to be held, since every write uses the same temporary name.
Result<Unit> SecretFile::write_all(const json& all) {
  std::error_code ec;
  fs::create_directories(m_file.parent_path(), ec);
  if (ec) return Error{"cannot create the secret folder: " + ec.message()};
  ::chmod(m_file.parent_path().c_str(), 0700);
  // Kept beside the target so the rename stays within one folder; a reader then finds either the
  // old content or the new.
  const fs::path temp = m_file.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"cannot write the secret file: " + std::error_code(errno, std::generic_category()).message()};
  // A file left by an older run may carry wider rights; the new one never does.
  ::fchmod(fd, 0600);
  const std::string text = all.dump();
  std::size_t written = 0;
  // One write may take only part of the text: if 60 of 100 bytes go out, the next call starts at
  // byte 60 with 40 left.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return Error{"cannot write the secret file: " + std::error_code(errno, std::generic_category()).message()};
    }
    written += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  fs::rename(temp, m_file, ec);
  if (ec) return Error{"cannot write the secret file: " + ec.message()};
  return Unit{};
}

Result<std::optional<std::string>> SecretFile::lookup(const std::string& name) {
  std::lock_guard lock(m_mutex);
  auto all = read_all();
  if (!all) return Error{all.error()};
  auto it = all.value().find(name);
  // A name whose value is not a string reads as absent, not as an error.
  if (it == all.value().end() || !it->is_string()) return std::optional<std::string>{};
  return std::optional<std::string>{it->get<std::string>()};
}

// The lock covers both load and write; otherwise two concurrent stores could start from the same
// copy and the later write would drop the other's entry.
Result<Unit> SecretFile::store(const std::string& name, const std::string& value) {
  std::lock_guard lock(m_mutex);
  auto all = read_all();
  if (!all) return Error{all.error()};
  all.value()[name] = value;
  return write_all(all.value());
}

Result<Unit> SecretFile::clear(const std::string& name) {
  std::lock_guard lock(m_mutex);
  auto all = read_all();
  if (!all) return Error{all.error()};
  // An unknown name is success and writes nothing, so clearing never creates the file.
  if (all.value().erase(name) == 0) return Unit{};
  return write_all(all.value());
}

Result<std::optional<std::string>> SecretKeeper::get(const std::string& name) {
  if (m_service) {
    auto found = m_service->lookup(name);
    // Tests that a value is present, not its content, so a stored empty string counts as found. An
    // error or a missing entry goes on to the file.
    if (found && found.value()) return found;
  }
  return m_file.lookup(name);
}

Result<std::string> SecretKeeper::set(const std::string& name, const std::string& value) {
  if (m_service && m_service->store(name, value)) {
    (void)m_file.clear(name);
    return std::string("secret-service");
  }
  auto kept = m_file.store(name, value);
  if (!kept) return Error{kept.error()};
  return std::string("file");
}

Result<Unit> SecretKeeper::remove(const std::string& name) {
  if (m_service) (void)m_service->clear(name);
  return m_file.clear(name);
}

namespace {

// Each handler calls this before it touches the keeper.
Result<Unit> main_only(const CommandCall& call) {
  if (call.window_label != "main") return Error{call.name + " is only available to the main window"};
  return Unit{};
}

Result<std::string> decode_name(const Args& args) {
  auto name = args.require_string("name");
  if (!name) return Error{name.error()};
  auto valid = check_secret_name(name.value());
  if (!valid) return args.invalid("name", valid.error());
  return name;
}

struct SetArgs {
  std::string name;
  std::string value;
};

}  // namespace

void register_secret_commands(CommandRegistry& registry, std::shared_ptr<SecretKeeper> keeper) {
  registry.add<std::string>(
      "secret_get", ExecClass::worker, decode_name, [keeper](std::string name, const CommandCall& call) -> Result<json> {
        if (auto allowed = main_only(call); !allowed) return Error{allowed.error()};
        auto found = keeper->get(name);
        if (!found) return Error{"secret_get failed: " + found.error()};
        // Null means no such secret; an empty secret stays an empty string.
        return found.value() ? json(*found.value()) : json(nullptr);
      });
  registry.add<SetArgs>(
      "secret_set", ExecClass::worker,
      [](const Args& args) -> Result<SetArgs> {
        auto name = decode_name(args);
        if (!name) return Error{name.error()};
        auto value = args.require_string("value");
        if (!value) return Error{value.error()};
        // Exactly 65536 bytes still pass.
        if (value.value().size() > 65536) return args.invalid("value", "a secret is at most 65536 bytes");
        return SetArgs{std::move(name.value()), std::move(value.value())};
      },
      [keeper](SetArgs set, const CommandCall& call) -> Result<json> {
        if (auto allowed = main_only(call); !allowed) return Error{allowed.error()};
        auto where = keeper->set(set.name, set.value);
        if (!where) return Error{"secret_set failed: " + where.error()};
        return json{{"storage", where.value()}};
      });
  registry.add<std::string>(
      "secret_delete", ExecClass::worker, decode_name, [keeper](std::string name, const CommandCall& call) -> Result<json> {
        if (auto allowed = main_only(call); !allowed) return Error{allowed.error()};
        auto removed = keeper->remove(name);
        if (!removed) return Error{"secret_delete failed: " + removed.error()};
        return json(nullptr);
      });
}

}  // namespace tavro
