#pragma once
// Helpers shared by the files of the GTK platform (windows, bridge, schemes,
// events); not part of the platform interface.
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace tavro::platform::gtk {

// A fresh secret for one view's bridge (48 hex digits).
std::string random_token();
bool equal_constant_time(const std::string& a, const std::string& b);
std::string dump_json(const nlohmann::json& value);
// The page-side half of the bridge for one view, its token and label filled in.
std::string bridge_script(const std::string& token, const std::string& label);
// Answers a scheme request with a text body (text/plain unless headers say otherwise).
void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                 std::map<std::string, std::string> headers = {});

}  // namespace tavro::platform::gtk
