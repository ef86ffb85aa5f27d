#pragma once
// Owning wrappers for GLib handles. Ownership is in the verb: take_ref adopts
// a reference the caller already owns, make_ref adds one, make_ref_sink sinks
// a floating one.
#include <glib-object.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tavro::platform::gtk {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref& o) : m_p(o.m_p) {
    if (m_p) g_object_ref(m_p);
  }
  Ref(Ref&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~Ref() {
    if (m_p) g_object_unref(m_p);
  }
  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  T* release() { return std::exchange(m_p, nullptr); }

  template <class U>
  friend Ref<U> take_ref(U* p);

 private:
  T* m_p = nullptr;
};

template <class T>
Ref<T> take_ref(T* p) {
  Ref<T> r;
  r.m_p = p;
  return r;
}
template <class T>
Ref<T> make_ref(T* p) {
  if (p) g_object_ref(p);
  return take_ref(p);
}
template <class T>
Ref<T> make_ref_sink(T* p) {
  if (p) g_object_ref_sink(p);
  return take_ref(p);
}

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
// Collects a GError out-parameter: `GErrorPtr err; f(..., err.out())`.
class GErrorPtr {
 public:
  GError** out() { return &m_raw; }
  explicit operator bool() const { return m_raw != nullptr; }
  std::string message() const { return m_raw ? m_raw->message : ""; }
  ~GErrorPtr() {
    if (m_raw) g_error_free(m_raw);
  }

 private:
  GError* m_raw = nullptr;
};

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
// Owns a non-floating GVariant reference, such as a D-Bus call's reply.
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// One signal handler on one instance, disconnected when this goes away.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {}
  SignalConnection(SignalConnection&& o) noexcept
      : m_instance(std::exchange(o.m_instance, nullptr)), m_id(std::exchange(o.m_id, 0)) {}
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    reset();
    m_instance = std::exchange(o.m_instance, nullptr);
    m_id = std::exchange(o.m_id, 0);
    return *this;
  }
  ~SignalConnection() { reset(); }
  void reset() {
    if (m_instance && m_id && g_signal_handler_is_connected(m_instance, m_id)) {
      g_signal_handler_disconnect(m_instance, m_id);
    }
    m_instance = nullptr;
    m_id = 0;
  }

 private:
  gpointer m_instance = nullptr;
  gulong m_id = 0;
};

template <class Fn>
SignalConnection connect(gpointer instance, const char* signal, Fn* callback, gpointer data) {
  return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

// A GSource id removed on destruction (unless it already ran to completion
// and reported so through done()).
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : m_id(id) {}
  SourceId(SourceId&& o) noexcept : m_id(std::exchange(o.m_id, 0)) {}
  SourceId& operator=(SourceId&& o) noexcept {
    reset();
    m_id = std::exchange(o.m_id, 0);
    return *this;
  }
  ~SourceId() { reset(); }
  void reset() {
    if (m_id) g_source_remove(m_id);
    m_id = 0;
  }
  // The source removed itself (its callback returned G_SOURCE_REMOVE).
  void done() { m_id = 0; }
  explicit operator bool() const { return m_id != 0; }

 private:
  guint m_id = 0;
};

// Queues fn on the default main context; the closure is freed by the
// GDestroyNotify whether or not it ran. Exceptions never reach GLib.
inline void idle_invoke(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& e) {
          g_warning("[tavro] main-loop task failed: %s", e.what());
        } catch (...) {
          g_warning("[tavro] main-loop task failed");
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tavro::platform::gtk
