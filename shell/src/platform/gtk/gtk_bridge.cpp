// The page↔shell bridge of the GTK platform: the script each view runs, and
// how a page's messages become command calls and their answers.
#include <sys/random.h>

#include <string>

#include "lib/command_registry.hpp"
#include "lib/json_line.hpp"
#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/services.hpp"
#include "platform/web_text.hpp"

namespace tavro::platform::gtk {
namespace {

using json = nlohmann::json;

// Shared by every view: the page-side half of the bridge. Injected at document
// start into the top frame only, and it stays inert outside the app origin.
// The token never leaves this closure, so frames of other origins (which can
// reach window.webkit.messageHandlers too) cannot produce a call the shell
// accepts.
constexpr const char* k_bridge_script = R"JS((function () {
  'use strict';
  if (location.protocol !== 'tavro:' || location.host !== 'localhost' || window.__TAVRO__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavro;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var parse = JSON.parse, stringify = JSON.stringify;
  var token = @TOKEN@;
  var send = function (message) {
    message.token = token;
    var text;
    try { text = stringify(message); } catch (e) { return Promise.reject(String(e && e.message || e)); }
    return post(text).then(
      function (reply) { return typeof reply === 'string' ? parse(reply) : null; },
      function (error) { throw (error && typeof error.message === 'string') ? error.message : String(error); });
  };
  // Commands called within one task travel together in one message. Their
  // answers come back in batches of [id, ok, value] records: as the answer
  // to a batch message the shell still holds, else through __TAVRO_REPLY__.
  // Ids start at a random point so a late answer meant for a previous
  // document matches nothing.
  var pending = new Map();
  var nextId = Math.floor(Math.random() * 0x10000000000);
  var outbox = null;
  var settleAll = function (text) {
    var records;
    try { records = parse(text); } catch (e) { console.error('[tavro] unreadable replies', e); return; }
    if (!Array.isArray(records)) return;
    for (var i = 0; i < records.length; i++) {
      var record = records[i];
      var call = pending.get(record[0]);
      if (!call) continue;
      pending.delete(record[0]);
      if (record[1]) call.resolve(record[2]); else call.reject(record[2]);
    }
  };
  var flushCalls = function () {
    var batch = outbox;
    outbox = null;
    var text = '{"kind":"calls","token":' + stringify(token) + ',"calls":[' + batch.parts.join(',') + ']}';
    post(text).then(function (reply) { if (typeof reply === 'string') settleAll(reply); }, function (error) {
      var reason = (error && typeof error.message === 'string') ? error.message : String(error);
      batch.ids.forEach(function (id) {
        var call = pending.get(id);
        if (call) { pending.delete(id); call.reject(reason); }
      });
    });
  };
  var listeners = new Map();
  var api = {
    label: @LABEL@,
    platform: 'linux',
    invoke: function (command, args) {
      var id = ++nextId;
      var part;
      // Encoded now, so arguments that cannot be sent fail this call alone.
      try { part = stringify([id, String(command), args === undefined ? {} : args]); }
      catch (e) { return Promise.reject(String(e && e.message || e)); }
      return new Promise(function (resolve, reject) {
        pending.set(id, { resolve: resolve, reject: reject });
        if (!outbox) { outbox = { parts: [], ids: [] }; queueMicrotask(flushCalls); }
        outbox.parts.push(part);
        outbox.ids.push(id);
      });
    },
    listen: function (event, callback) {
      var key = String(event);
      var set = listeners.get(key);
      if (!set) { set = new Set(); listeners.set(key, set); }
      var entry = function (e) { callback(e); };
      set.add(entry);
      return function () { set.delete(entry); if (set.size === 0 && listeners.get(key) === set) listeners.delete(key); };
    },
    emit: function (event, payload) {
      return send({ kind: 'emit', event: String(event), payload: payload === undefined ? null : payload });
    },
    emitTo: function (label, event, payload) {
      return send({ kind: 'emitTo', target: String(label), event: String(event), payload: payload === undefined ? null : payload });
    }
  };
  Object.defineProperty(window, '__TAVRO_EVENT__', {
    value: function (event, text) {
      var set = listeners.get(event);
      if (!set) return;
      var payload = parse(text);
      Array.from(set).forEach(function (h) {
        try { h({ event: event, payload: payload }); } catch (e) { console.error('[tavro] event listener failed', e); }
      });
    }
  });
  Object.defineProperty(window, '__TAVRO_REPLY__', { value: function (text) { settleAll(text); } });
  Object.defineProperty(window, '__TAVRO__', { value: Object.freeze(api) });
})();)JS";

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// One answer of a batched call as the page reads it: [id, ok, value or error text].
std::string reply_record(std::uint64_t id, const Result<json>& result) {
  std::string s = "[" + std::to_string(id);
  s += result.ok() ? ",true," : ",false,";
  s += result.ok() ? dump_json(result.value()) : dump_json(json(result.error()));
  s += ']';
  return s;
}

}  // namespace

std::string random_token() {
  unsigned char bytes[24];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool equal_constant_time(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string bridge_script(const std::string& token, const std::string& label) {
  return replace_all(replace_all(k_bridge_script, "@TOKEN@", js_string_literal(token)), "@LABEL@",
                     js_string_literal(label));
}

void GtkPlatform::handle_bridge_call(GtkAppWindow& window, const std::string& message, Reply reply, RawReply raw) {
  json msg = json::parse(message, nullptr, false);
  if (!msg.is_object()) return reply(Error{"bridge call refused"});
  const auto token = msg.find("token");
  if (token == msg.end() || !token->is_string() || !window.bridge_call_trusted(token->get_ref<const std::string&>())) {
    return reply(Error{"bridge call refused"});
  }
  const std::string kind = msg.value("kind", "");
  if (kind == "calls") {
    // [id, command, args] each; answers go back in batches by id.
    const auto calls = msg.find("calls");
    if (calls == msg.end() || !calls->is_array()) return reply(Error{"bridge call refused"});
    const std::string label = window.label();
    bool answerable = false;
    for (json& entry : *calls) {
      if (!entry.is_array() || entry.size() != 3 || !entry[0].is_number_unsigned()) continue;  // no id to answer
      answerable = true;
      Reply answer = batched_reply(label, entry[0].get<std::uint64_t>());
      if (!entry[1].is_string()) {
        answer(Error{"command name missing"});
        continue;
      }
      dispatch_call(window, std::move(entry[1].get_ref<std::string&>()), std::move(entry[2]), std::move(answer));
    }
    // The message's own answer is kept to carry the next batch of replies to
    // this page: it costs one message where an evaluation costs more. Every
    // answerable call replies, so a flush always comes to release it.
    if (!answerable) return raw("[]");
    m_carriers[label].push_back(std::move(raw));
    return;
  }
  if (kind == "invoke") {
    if (!msg.contains("command") || !msg["command"].is_string()) return reply(Error{"command name missing"});
    json args = msg.contains("args") ? std::move(msg["args"]) : json(nullptr);
    return dispatch_call(window, msg["command"].get<std::string>(), std::move(args), std::move(reply));
  }
  if (kind == "emit" || kind == "emitTo") {
    if (!msg.contains("event") || !msg["event"].is_string()) return reply(Error{"event name missing"});
    const std::string event = msg["event"].get<std::string>();
    // Checked before the payload is copied: copying (and later writing) a
    // value recurses once per level, and a page could nest thousands.
    if (msg.contains("payload") && json_line::nested_deeper_than(msg["payload"], json_line::k_max_depth)) {
      return reply(Error{"invalid payload for event `" + event + "`: " + json_line::too_deep_text()});
    }
    const json payload = msg.contains("payload") ? std::move(msg["payload"]) : json(nullptr);
    if (kind == "emit") {
      emit_all(event, payload);
    } else {
      if (!msg.contains("target") || !msg["target"].is_string()) return reply(Error{"event target missing"});
      emit_to(msg["target"].get<std::string>(), event, payload);
    }
    return reply(json(nullptr));
  }
  reply(Error{"bridge call refused"});
}

void GtkPlatform::dispatch_call(GtkAppWindow& window, std::string name, json args, Reply reply) {
  CommandCall call;
  call.name = std::move(name);
  call.args = args.is_null() ? json::object() : std::move(args);
  call.window_label = window.label();
  if (!call.args.is_object()) return reply(Error{"command " + call.name + " arguments must be an object"});
  // Framework services decode their arguments here, outside the registry, so
  // they get the registry's nesting check too.
  if (auto nesting = check_argument_nesting(call.name, call.args); !nesting) return reply(Error{nesting.error()});
  if (is_service_command(call.name)) {
    if (!service_allowed(call.window_label, call.name)) {
      return reply(Error{call.name + " is not allowed for window " + call.window_label});
    }
    return run_service(*this, call, std::move(reply));
  }
  if (!m_dispatcher) return reply(Error{"unknown command: " + call.name});
  try {
    m_dispatcher(std::move(call), std::move(reply));
  } catch (const std::exception& e) {
    // The registry answers its own failures; this only guards the C boundary.
    g_warning("[tavro] command dispatch failed: %s", e.what());
  }
}

Reply GtkPlatform::batched_reply(const std::string& label, std::uint64_t id) {
  // Answered once, from any thread; the answer is encoded there and joins the
  // window's queue behind the events emitted before it.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Lease> lease = m_lease;
  return [lease, label, id, answered](Result<json> result) {
    if (answered->exchange(true)) return;
    std::string record = reply_record(id, result);
    if (auto l = lease.lock(); l && l->platform) l->platform->queue_item(label, QueuedItem::reply, std::move(record));
  };
}

}  // namespace tavro::platform::gtk
