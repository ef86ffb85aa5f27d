// Throughput of terminal output into `pty_data` events, measured shell-side:
// a shell prints a 200 MB file and the sink counts what is emitted until the
// session's `pty_exit`. Two sinks: one that only counts, and one that also
// turns each payload into the page's event script, the work the GTK bridge
// does on the emitting (reader) thread.
//
// Usage: tavro_bench_pty [megabytes=200] [runs=3]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/web_text.hpp"
#include "pty_host/pseudo_terminal.hpp"
#include "pty_host/pty_host.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Compares raw pseudo-terminal reads with the full terminal session path, using one generated text
// file as the load. run_floor reads the master directly, while run_once opens a session whose
// output reaches the sink as events, ending with the exit event that wakes the waiting main
// thread. main runs the floor first, then the session with a counting sink and with one that also
// builds page scripts. Each group is reduced to its median run, so the gaps between the printed
// rates show what each layer costs.
class CountingSink : public tavro::EventSink {
 public:
  explicit CountingSink(bool serialise) : m_serialise(serialise) {}

  void emit_all(const std::string& event, const json& payload) override {
    if (event == "pty_data") {
      // Only the reader thread of the one session emits data: no lock needed.
      m_bytes += payload["data"].get_ref<const std::string&>().size();
      ++m_chunks;
      if (m_serialise) {
        // The replace handler turns invalid UTF-8 into replacement characters; the default handler
        // would throw on the emitting thread.
        const std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
        m_serialised += tavro::platform::event_script("pty_data", text).size();
      }
      return;
    }
    if (event == "pty_exit") {
      std::lock_guard lock(m_mutex);
      // The flag is set under the mutex and stays set, so an exit that arrives before wait_exit is
      // called is still seen.
      m_exited = true;
      m_exit_cv.notify_all();
    }
  }
  void emit_to(const std::string&, const std::string&, const json&) override {}

  bool wait_exit(std::chrono::seconds limit) {
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wake-ups, and the result is false only if the limit
    // passes without an exit.
    return m_exit_cv.wait_for(lock, limit, [&] { return m_exited; });
  }
  std::size_t bytes() const { return m_bytes; }
  std::size_t chunks() const { return m_chunks; }

 private:
  bool m_serialise;
  std::size_t m_bytes = 0, m_chunks = 0, m_serialised = 0;
  std::mutex m_mutex;
  std::condition_variable m_exit_cv;
  bool m_exited = false;
};

// Text lines of mixed length with some non-ASCII, like build or log output.
void write_file(const fs::path& path, std::size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  const std::vector<std::string> lines = {
      "   Compiling tavro-core v0.3.1 (/home/user/project/crates/core)",
      "warning: unused variable: `x` --> src/main.rs:12:9",
      "test result: ok. 128 passed; 0 failed; 0 ignored; 0 measured",
      "2026-12-14T13:40:00Z INFO  server: listening on 127.0.0.1:8080 — ready ✓",
      "drwxr-xr-x  5 user user  4096 Dec 14 13:40 node_modules",
  };
  // Megabytes are decimal here, matching the division by 1e6 in print: 200 means 200,000,000
  // bytes. Only whole lines are written, so the file may pass the target by less than one line.
  const std::size_t target = megabytes * 1000 * 1000;
  std::size_t written = 0;
  for (std::size_t i = 0; written < target; ++i) {
    const std::string& line = lines[i % lines.size()];
    out << line << '\n';
    written += line.size() + 1;
  }
}

struct Run {
  double seconds = 0;
  std::size_t bytes = 0, chunks = 0;
};

Run run_once(const fs::path& file, const fs::path& dir, bool serialise) {
  tavro::PtyHostState state;
  CountingSink sink(serialise);
  // No host runs in this benchmark, so any request the session makes to it gets an error at once.
  tavro::HostRequester no_host = [](const json&, std::chrono::milliseconds) -> tavro::Result<json> {
    return tavro::Error{"host process is not running"};
  };
  auto opened = tavro::pty_open(state, sink, no_host, {.cwd = dir.string()});
  if (!opened) {
    std::fprintf(stderr, "pty_open failed: %s\n", opened.error().c_str());
    std::exit(1);
  }
  std::this_thread::sleep_for(200ms);  // let the prompt settle
  // Output from the shell's start-up and prompt is already counted by now; these values are
  // subtracted at the end so that only output after the command remains.
  const std::size_t before = sink.bytes(), chunks_before = sink.chunks();
  const auto start = std::chrono::steady_clock::now();
  // exec replaces the shell with cat, so the session ends when the file has been printed. Without
  // it the shell would return to its prompt and the wait below would run into its limit. The
  // quotes keep a path with spaces in one piece.
  if (auto w = tavro::pty_write(state, opened.value(), "exec cat '" + file.string() + "'\n"); !w) {
    std::fprintf(stderr, "pty_write failed: %s\n", w.error().c_str());
    std::exit(1);
  }
  if (!sink.wait_exit(600s)) {
    std::fprintf(stderr, "no pty_exit within 600 s\n");
    std::exit(1);
  }
  // Taken before the terminals are closed, so teardown is not part of the measured time.
  const auto end = std::chrono::steady_clock::now();
  (void)tavro::pty_close_all(state);
  return {std::chrono::duration<double>(end - start).count(), sink.bytes() - before, sink.chunks() - chunks_before};
}

// The floor: the same file through the same kind of pseudo-terminal, read in
// 4096-byte pieces and thrown away, with no decoding, events or locks.
Run run_floor(const fs::path& file, const fs::path& dir) {
  auto hangup = tavro::pty_detail::HangupSignal::make();
  auto master = tavro::pty_detail::PtyMaster::open(80, 24, hangup.value());
  if (!master) std::exit(1);
  auto child = master.value()->spawn({"/bin/sh", dir.string(), {}});
  auto reader = master.value()->clone_reader();
  auto writer = master.value()->take_writer();
  if (!child || !reader || !writer) std::exit(1);
  // There is no settling pause or subtraction here, unlike in run_once, so any prompt output is
  // counted along with the file.
  const auto start = std::chrono::steady_clock::now();
  if (!writer.value()->write_all("exec cat '" + file.string() + "'\n")) std::exit(1);
  Run run;
  std::vector<char> buffer(4096);
  for (;;) {
    auto n = reader.value()->read(buffer);
    // A failed read ends the loop just as zero bytes do. On Linux, reading a pseudo-terminal
    // master fails with EIO once the last slave end has closed, so an error here can be the normal
    // end of output.
    if (!n || n.value() == 0) break;
    run.bytes += n.value();
    ++run.chunks;
  }
  // The clock stops at the end of output, before the child is reaped.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (void)child.value()->wait();
  return run;
}

void print(const char* label, std::vector<Run> results) {
  std::sort(results.begin(), results.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  // Picks one whole run by its time, so every printed figure belongs to the same run. Three runs
  // give index 1; four give index 2, the slower of the middle pair. At least one run is required.
  const Run& median = results[results.size() / 2];
  std::printf("  %-34s %8.1f MB/s  (%zu bytes in %.2f s, %zu reads, %.0f bytes/read)\n", label,
              median.bytes / median.seconds / 1e6, median.bytes, median.seconds, median.chunks,
              median.chunks ? static_cast<double>(median.bytes) / median.chunks : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  ::setenv("SHELL", "/bin/sh", 1);

  std::string tmpl = (fs::temp_directory_path() / "tavro-pty-bench-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so tmpl holds the real folder name afterwards.
  if (!::mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  const fs::path file = dir / "output.txt";
  // Written once and reused, so every run prints identical content.
  write_file(file, megabytes);
  std::printf("pty output into pty_data: %zu MB file printed by /bin/sh via cat, %d runs each (median)\n", megabytes,
              runs);

  std::vector<Run> floor;
  for (int i = 0; i < runs; ++i) floor.push_back(run_floor(file, dir));
  print("floor (raw pty reads, no events):", floor);
  for (const bool serialise : {false, true}) {
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) results.push_back(run_once(file, dir, serialise));
    print(serialise ? "pty_data, sink making page scripts:" : "pty_data, sink counting only:", results);
  }
  fs::remove_all(dir);
  return 0;
}
