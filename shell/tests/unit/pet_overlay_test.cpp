/*
 * Runs the overlay and main window functions against a window system kept in memory, then checks
 * both the state of the windows and the order of the operations. FakeWindows sends its fallible
 * operations through one function that logs them and can refuse one by name, so a test can make a
 * chosen step fail and see what the caller does with the error. Separate checks cover the numbers
 * that come from the page: how a coordinate becomes a window position, and which arguments are
 * refused before any window is touched.
 */
#include "pet_overlay/pet_overlay.hpp"

#include <cmath>
#include <limits>

#include "pet_overlay/commands.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tavro {
namespace {

// A window system in memory that records every operation and can be told to fail one.
struct FakeWindows : WindowPort {
  struct Window {
    double x = 0, y = 0;
    bool visible = false, minimized = false, focused = false, on_top = false, all_workspaces = false;
  };
  std::map<std::string, Window> windows;
  std::vector<std::string> log;
  // Name of the one operation to refuse, as passed to op(); while it is empty, all operations
  // succeed.
  std::string fail_op;

  // Logs before it decides, so a refused operation still shows up in the log. Callers change a
  // window only after success, which leaves the state as it was when an operation is refused.
  Result<Unit> op(const std::string& name, const std::string& label) {
    log.push_back(name + ":" + label);
    if (name == fail_op) return Error{name + " refused"};
    return Unit{};
  }
  // Neither logged nor refusable, so the expected logs below hold no entry for it.
  bool exists(const std::string& label) override { return windows.count(label) > 0; }
  Result<bool> is_visible(const std::string& label) override {
    if (auto r = op("is_visible", label); !r) return Error{r.error()};
    // at() throws for an unknown label, so code that acts on a window without checking that it
    // exists fails the test loudly.
    return windows.at(label).visible;
  }
  Result<Unit> create_overlay(const OverlayWindowParams& p) override {
    auto r = op("create", kPetOverlayLabel);
    // Only the position is taken over; the flags start out false, so a test sees true only for
    // what was switched on afterwards.
    if (r) windows[kPetOverlayLabel] = Window{p.x, p.y};
    return r;
  }
  Result<Unit> move(const std::string& label, double x, double y) override {
    auto r = op("move", label);
    // The comma joins both assignments into one statement, so both depend on the if.
    if (r) windows.at(label).x = x, windows.at(label).y = y;
    return r;
  }
  Result<Unit> set_visible_on_all_workspaces(const std::string& label, bool on) override {
    auto r = op("all_workspaces", label);
    if (r) windows.at(label).all_workspaces = on;
    return r;
  }
  Result<Unit> set_always_on_top(const std::string& label, bool on) override {
    auto r = op("on_top", label);
    if (r) windows.at(label).on_top = on;
    return r;
  }
  Result<Unit> show_without_focus(const std::string& label) override {
    auto r = op("show_no_focus", label);
    if (r) windows.at(label).visible = true;
    return r;
  }
  Result<Unit> destroy(const std::string& label) override {
    auto r = op("destroy", label);
    if (r) windows.erase(label);
    return r;
  }
  Result<Unit> unminimize(const std::string& label) override {
    auto r = op("unminimize", label);
    if (r) windows.at(label).minimized = false;
    return r;
  }
  Result<Unit> show(const std::string& label) override {
    auto r = op("show", label);
    if (r) windows.at(label).visible = true;
    return r;
  }
  Result<Unit> focus(const std::string& label) override {
    auto r = op("focus", label);
    if (r) windows.at(label).focused = true;
    return r;
  }
};

// Each missing coordinate gets its default on its own: x stays 40 and y becomes 100. The log fixes
// the order too: the workspace and on-top settings are made while the window is still hidden, and
// showing it comes last.
TEST(PetOverlay, ShowCreatesAtDefaultsThenShowsInOrderWithoutFocus) {
  FakeWindows w;
  ASSERT_TRUE(pet_overlay_show(w, 40.0, std::nullopt).ok());
  auto& pet = w.windows.at(kPetOverlayLabel);
  EXPECT_EQ(pet.x, 40.0);
  EXPECT_EQ(pet.y, 100.0);
  EXPECT_TRUE(pet.visible && pet.on_top && pet.all_workspaces);
  EXPECT_FALSE(pet.focused);
  EXPECT_EQ(w.log, (std::vector<std::string>{"create:pet-overlay", "all_workspaces:pet-overlay", "on_top:pet-overlay",
                                             "show_no_focus:pet-overlay"}));
}

TEST(PetOverlay, ShowOnExistingMovesOnlyWithBothCoordinates) {
  FakeWindows w;
  ASSERT_TRUE(pet_overlay_show(w, std::nullopt, std::nullopt).ok());
  // With x alone an existing window stays where it is; the 5.0 is not combined with the current y.
  ASSERT_TRUE(pet_overlay_show(w, 5.0, std::nullopt).ok());
  EXPECT_EQ(w.windows.at(kPetOverlayLabel).x, 100.0);
  ASSERT_TRUE(pet_overlay_show(w, 5.0, 6.5).ok());
  EXPECT_EQ(w.windows.at(kPetOverlayLabel).x, 5.0);
  EXPECT_EQ(w.windows.at(kPetOverlayLabel).y, 6.5);
}

// Walks through the three states a toggle can meet. No window: it is created and the result is
// true. A visible window: it is destroyed and the result is false. A window that exists but is
// hidden: it is shown again and the result is true. The result tells whether the overlay is
// visible afterwards.
TEST(PetOverlay, ToggleAndHideSequences) {
  FakeWindows w;
  EXPECT_TRUE(pet_overlay_hide(w).ok());  // nothing to hide is fine
  auto first = pet_overlay_toggle(w);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first.value());
  EXPECT_EQ(w.windows.at(kPetOverlayLabel).x, 100.0);
  auto second = pet_overlay_toggle(w);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second.value());
  EXPECT_FALSE(w.exists(kPetOverlayLabel));  // destroyed, not hidden
  ASSERT_TRUE(pet_overlay_show(w, std::nullopt, std::nullopt).ok());
  w.windows.at(kPetOverlayLabel).visible = false;  // hidden by the window system
  auto third = pet_overlay_toggle(w);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third.value());
  EXPECT_TRUE(w.windows.at(kPetOverlayLabel).visible);
  EXPECT_TRUE(pet_overlay_hide(w).ok());
  // The window is already gone here, and hiding it again still succeeds.
  EXPECT_TRUE(pet_overlay_hide(w).ok());
}

TEST(PetOverlay, WindowSystemFailuresPassTheirText) {
  struct Case {
    std::string fail_op;
    bool existing;
    const char* expected;
  };
  // The on_top row starts without a window, so the toggle fails halfway through creating one. The
  // other two start from a visible window, which leads the toggle to the visibility query and then
  // to destroy.
  for (const Case& c : {Case{"on_top", false, "on_top refused"}, Case{"is_visible", true, "is_visible refused"},
                        Case{"destroy", true, "destroy refused"}}) {
    FakeWindows w;
    if (c.existing) {
      ASSERT_TRUE(pet_overlay_show(w, std::nullopt, std::nullopt).ok());
    }
    // Set only after the window has been prepared, otherwise the setup itself could be refused.
    w.fail_op = c.fail_op;
    auto r = pet_overlay_toggle(w);
    ASSERT_FALSE(r.ok()) << c.fail_op;
    EXPECT_EQ(r.error(), c.expected);
  }
}

// Positions from the page were cast straight to int: huge values were
// undefined behaviour and fractions were cut toward zero.
TEST(PetOverlay, CoordinatesAreRoundedClampedAndMustBeFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  // Halves round away from zero, so 12.5 gives 13 and -12.5 gives -13. Results are held to -32768
  // through 32767, the range of a signed 16-bit number. Infinities and NaN have no sensible
  // nearest position and give no value.
  const std::pair<double, std::optional<int>> cases[] = {
      {100.0, 100},   {12.5, 13},         {12.49, 12},          {-0.6, -1},
      {-12.5, -13},   {1e300, 32767},     {-1e300, -32768},     {40000.7, 32767},
      {inf, std::nullopt}, {-inf, std::nullopt}, {std::nan(""), std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(window_coordinate(in), out) << in;

  const auto decode = [](json args) { return decode_pet_overlay_show_args(Args("pet_overlay_show", args)); };
  // An integer is accepted where a number is expected: -3 decodes to -3.0.
  auto both = decode({{"x", 10.5}, {"y", -3}});
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both.value().x, 10.5);
  EXPECT_EQ(both.value().y, -3.0);
  EXPECT_FALSE(decode(json::object()).value().x.has_value());
  // JSON text has no way to write infinity or NaN, so these values are built directly in memory to
  // reach the check.
  EXPECT_EQ(decode({{"x", inf}}).error(), "invalid args `x` for command `pet_overlay_show`: expected a finite number");
  // x is valid here, so the error has to name y.
  EXPECT_EQ(decode({{"x", 1}, {"y", std::nan("")}}).error(),
            "invalid args `y` for command `pet_overlay_show`: expected a finite number");
  EXPECT_FALSE(decode({{"x", "12"}}).ok());
}

TEST(ShowMainWindow, RestoresShowsAndFocuses) {
  FakeWindows w;
  auto missing = show_main_window(w);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "main window not found");

  // Only minimized is named; the other members keep their defaults, so visible and focused start
  // out false.
  w.windows[kMainWindowLabel] = {.minimized = true};
  // A window that can't be restored may still be shown and focused, so this refusal must not end
  // the sequence. A refused focus, tested below, does come back as an error.
  w.fail_op = "unminimize";  // ignored
  ASSERT_TRUE(show_main_window(w).ok());
  EXPECT_TRUE(w.windows.at(kMainWindowLabel).visible);
  EXPECT_TRUE(w.windows.at(kMainWindowLabel).focused);

  w.fail_op = "focus";
  auto refused = show_main_window(w);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "focus refused");
}

}  // namespace
}  // namespace tavro
