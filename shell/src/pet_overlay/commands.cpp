/*
 * Connects the pet overlay and main window commands to the platform's windows. Each command builds
 * a short-lived port over the shared platform object, passes it to a window routine such as
 * pet_overlay_show, and turns the outcome into a JSON answer or an error text. The three overlay
 * commands do this inside a callback given to the platform's dispatch and answer through their
 * reply; show_main_window runs directly and returns its answer. The port keeps no window pointers,
 * so windows are found by label on every call.
 */
#include "pet_overlay/commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/platform.hpp"

namespace tavro {

namespace {

class PlatformWindowPort final : public WindowPort {
 public:
  explicit PlatformWindowPort(platform::Platform& p) : m_platform(p) {}

  bool exists(const std::string& label) override { return m_platform.find_window(label) != nullptr; }

  Result<bool> is_visible(const std::string& label) override {
    auto* w = m_platform.find_window(label);
    if (!w) return Error{"window not found: " + label};
    return w->is_visible();
  }

  // Does not look for an existing overlay first. The label set here is the one later calls must
  // pass to find this window.
  Result<Unit> create_overlay(const OverlayWindowParams& params) override {
    platform::WindowOptions o;
    o.label = kPetOverlayLabel;
    o.page = "pet-overlay.html";
    o.title = "";
    o.size = {static_cast<int>(kPetOverlaySize), static_cast<int>(kPetOverlaySize)};
    o.position = position(params.x, params.y);
    o.resizable = false;
    o.decorated = false;
    o.transparent = true;
    o.always_on_top = true;
    o.visible_on_all_workspaces = true;
    o.skip_taskbar = true;
    o.focus_on_create = false;
    o.visible = false;  // shown by the show step right after
    o.shadow = false;
    auto created = m_platform.create_window(o);
    if (!created) return Error{created.error()};
    return Unit{};
  }

  Result<Unit> move(const std::string& label, double x, double y) override {
    return with_window(label, [&](platform::Window& w) { w.set_position(position(x, y)); });
  }
  Result<Unit> set_visible_on_all_workspaces(const std::string& label, bool on) override {
    return with_window(label, [&](platform::Window& w) { w.set_visible_on_all_workspaces(on); });
  }
  Result<Unit> set_always_on_top(const std::string& label, bool on) override {
    return with_window(label, [&](platform::Window& w) { w.set_always_on_top(on); });
  }
  Result<Unit> show_without_focus(const std::string& label) override {
    // The overlay is created with focus_on_create false, so showing it does not take focus.
    return with_window(label, [&](platform::Window& w) { w.show(); });
  }
  Result<Unit> destroy(const std::string& label) override {
    return with_window(label, [&](platform::Window& w) { w.destroy(); });
  }
  Result<Unit> unminimize(const std::string& label) override {
    return with_window(label, [&](platform::Window& w) { w.unminimize(); });
  }
  Result<Unit> show(const std::string& label) override {
    return with_window(label, [&](platform::Window& w) { w.show(); });
  }
  Result<Unit> focus(const std::string& label) override {
    return with_window(label, [&](platform::Window& w) { w.focus(); });
  }

 private:
  // Looks the window up afresh for each operation, so one that has gone since the previous step
  // gives an error instead of a stale pointer. Success means only that the window was found and
  // the operation called, since op reports nothing back.
  template <class F>
  Result<Unit> with_window(const std::string& label, F&& op) {
    auto* w = m_platform.find_window(label);
    if (!w) return Error{"window not found: " + label};
    op(*w);
    return Unit{};
  }

  // The decoder refused values that are not finite; the defaults stand in
  // should one get here all the same.
  static platform::Point position(double x, double y) {
    // Each axis falls back separately: an unusable x with y = 40 gives the default and 40. The
    // default is dereferenced unchecked, so it must itself be convertible.
    const int fallback = *window_coordinate(kPetOverlayDefaultPosition);
    return {window_coordinate(x).value_or(fallback), window_coordinate(y).value_or(fallback)};
  }

  platform::Platform& m_platform;
};

}  // namespace

Result<PetOverlayShowArgs> decode_pet_overlay_show_args(const Args& args) {
  PetOverlayShowArgs out;
  // x is judged before y, so when both are bad the error names x. An omitted coordinate is no
  // error and stays empty in the result.
  for (auto [key, target] : {std::pair{"x", &out.x}, std::pair{"y", &out.y}}) {
    auto value = args.optional_number(key);
    if (!value) return Error{value.error()};
    if (value.value() && !window_coordinate(*value.value())) return args.invalid(key, "expected a finite number");
    *target = value.value();
  }
  return out;
}

std::unique_ptr<WindowPort> make_platform_window_port(platform::Platform& p) {
  return std::make_unique<PlatformWindowPort>(p);
}

// The handlers keep a reference to the platform, so it must outlive the registry's use of them.
void register_pet_overlay_commands(CommandRegistry& registry, platform::Platform& p) {
  registry.add_async<PetOverlayShowArgs>(
      "pet_overlay_show", &decode_pet_overlay_show_args, [&p](PetOverlayShowArgs a, const CommandCall&, Reply reply) {
        // The arguments are copied and the reply moved in because this callback may outlive the
        // handler's own parameters. The port is built inside for the same reason.
        p.dispatch([&p, a, reply = std::move(reply)] {
          PlatformWindowPort port(p);
          auto r = pet_overlay_show(port, a.x, a.y);
          reply(r ? Result<json>(json(nullptr)) : Result<json>(Error{r.error()}));
        });
      });
  registry.add_async("pet_overlay_hide", [&p](const CommandCall&, Reply reply) {
    p.dispatch([&p, reply = std::move(reply)] {
      PlatformWindowPort port(p);
      auto r = pet_overlay_hide(port);
      reply(r ? Result<json>(json(nullptr)) : Result<json>(Error{r.error()}));
    });
  });
  registry.add_async("pet_overlay_toggle", [&p](const CommandCall&, Reply reply) {
    p.dispatch([&p, reply = std::move(reply)] {
      PlatformWindowPort port(p);
      auto r = pet_overlay_toggle(port);
      // Unlike show and hide, which answer null, toggle passes its resulting value to the caller.
      reply(r ? Result<json>(json(r.value())) : Result<json>(Error{r.error()}));
    });
  });
  registry.add("show_main_window", ExecClass::inline_run, [&p](const CommandCall&) -> Result<json> {
    PlatformWindowPort port(p);
    auto r = show_main_window(port);
    if (!r) return Error{r.error()};
    return json(nullptr);
  });
}

}  // namespace tavro
