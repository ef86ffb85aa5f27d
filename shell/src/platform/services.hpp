#pragma once
// Framework services the pages call as commands through the same bridge as
// the shell's own commands. Each window label has its own set; a name not
// allowed for the calling window is refused before anything runs, and
// windows other than "main" and "pet-overlay" get none.
//
// Window queries (both windows):
//   window_state            → {label,title,visible,focused,minimized,maximized,fullscreen,
//                              decorated,resizable,alwaysOnTop,scaleFactor,
//                              innerPosition{x,y},outerPosition{x,y},innerSize{width,height},
//                              outerSize{width,height}}   (physical pixels)
//   window_is_maximized     → boolean
//   window_outer_position   → {x,y} physical pixels
//   window_scale_factor     → number
//   window_list             → [label, …]
// Window actions (both windows):
//   window_set_size {width,height}       logical pixels → null
//   window_start_dragging                → null (native move with the pointer)
//   window_toggle_maximize_internal      → null (double-click on a drag region)
// Window actions ("main" only):
//   window_minimize, window_toggle_maximize, window_close → null
//   window_request_user_attention {critical?: boolean}    → null
//   window_set_badge_count {count: integer|null}          → null
//   window_set_badge_label {label: string|null}           → null
// Window actions ("pet-overlay" only):
//   window_set_position {x,y}            logical pixels → null
// Dialogs ("main" only):
//   dialog_open {title?, defaultPath?, filters?: [{name, extensions:[…]}], multiple?, directory?}
//                                        → path | [path…] | null when cancelled
//   dialog_save {title?, defaultPath?, filters?}  → path | null
//   dialog_message {message, title?, kind?: "info"|"warning"|"error",
//                   buttons?: "ok"|"okCancel"|"yesNo"} → boolean (true for OK/Yes)
// Shell ("main" only):
//   shell_open {path}   a http(s)/mailto/tel URL or an absolute local path,
//                       opened with the system's default handler → null
// WebSocket client ("main" only):
//   websocket_connect {url, timeoutMs?, headers?: {name: value}} → {id}
//   websocket_send {id, type: "text"|"binary"|"ping"|"pong"|"close", data?, code?, reason?} → null
//     (binary data as base64 text, or an array of byte values)
//   websocket_disconnect {id} → null
//   Incoming traffic reaches the connecting window as the event "websocket-message":
//   {id, type:"text", data:string} | {id, type:"binary", encoding:"base64", data:string} |
//   {id, type:"close", code, reason} | {id, type:"error", error}
// Window notifications to the window's own page: "window-resized" {width,height}
// and "window-moved" {x,y}, physical pixels.
#include <string_view>

namespace tavro::platform {

// True when `command` is one of the framework services above.
bool is_service_command(std::string_view command);
// True when the window with this label may call the service.
bool service_allowed(std::string_view label, std::string_view command);

}  // namespace tavro::platform
