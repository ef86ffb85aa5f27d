#pragma once
// Application entry and assembly: identity, the main window, managed states,
// the command table behind the page bridge, the setup step and the
// window-event hook that turns the first close request into an orderly
// shutdown.
namespace tavro {

inline constexpr const char* kAppIdentifier = "app.tavrowin.desktop";
inline constexpr const char* kProductName = "tavro";
inline constexpr const char* kAppVersion = TAVRO_VERSION;

// Builds the application and runs the event loop until the last window is
// gone. Answers the process exit status; on a failure to build, prints
// "error while building tavro desktop: {error}" and answers non-zero.
// Options: --automation lets a WebDriver session drive the app; --help and
// --version print and exit before any display is opened.
int run(int argc, char** argv);

}  // namespace tavro
