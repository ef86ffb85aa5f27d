#pragma once
// Text helpers of the web boundary: JS string literals for shell → page
// events, percent-decoding of scheme paths, MIME types and the pages'
// content-security policy.
#include <optional>
#include <string>
#include <string_view>

namespace tavro::platform {

// A double-quoted JS string literal holding `text`. Safe inside an inline
// script: quotes, backslashes, control characters, "<" (so "</script>" cannot
// end the script), U+2028 and U+2029 are escaped; invalid UTF-8 becomes U+FFFD.
std::string js_string_literal(std::string_view text);

// The script that hands one event to the page's dispatcher. The payload is
// JSON text; the page parses it, so the payload never runs as code.
std::string event_script(std::string_view event, std::string_view payload_json);

// Decodes %XX escapes. Fails on a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);
// Encodes everything but unreserved characters and "/".
std::string percent_encode_path(std::string_view path);

// MIME type by file extension; "application/octet-stream" when unknown.
std::string mime_type_for(std::string_view path);

// The policy sent as a response header with every page of the app origin.
const std::string& content_security_policy();

}  // namespace tavro::platform
