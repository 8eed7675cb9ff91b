// The command dispatcher: exact name match, a detached task per call, strict argument decoding and
// exactly one answer per call.
#include "dispatch.h"

#include <asio/post.hpp>
#include <exception>
#include <utility>

#include "midi/commands.h"
#include "stack_guard.h"
#include "updates/commands.h"

namespace lumatrope {

Reply::Reply(Sink sink) : sink_(std::move(sink)) {}

Reply::Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) reject("the command ended without an answer");
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) reject("the command ended without an answer");
}

void Reply::resolve(const nlohmann::json& value) {
  if (!sink_) return;
  std::string text;
  try {
    text = value.dump();
  } catch (const std::exception& e) {
    reject(std::string("the command's answer cannot be sent: ") + e.what());
    return;
  }
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(Answer{true, std::move(text)});
}

void Reply::reject(std::string text) {
  if (!sink_) return;
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(Answer{false, std::move(text)});
}

std::vector<std::string> stringListArgument(const Payload& payload, std::string_view key, std::string_view command) {
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if (!json) throw ArgumentError(prefix + "the command takes a JSON object, not raw bytes");
  if (!json->is_object()) throw ArgumentError(prefix + "the arguments are not an object");
  const auto member = json->find(key);
  if (member == json->end()) throw ArgumentError(prefix + "missing key `" + std::string(key) + "`");
  if (!member->is_array()) throw ArgumentError(prefix + "expected a list of strings, found " + member->type_name());
  std::vector<std::string> out;
  out.reserve(member->size());
  for (const auto& item : *member) {
    if (!item.is_string()) throw ArgumentError(prefix + "expected a string in the list, found " + item.type_name());
    out.push_back(item.get<std::string>());
  }
  return out;
}

const CommandTable& appCommands() {
  // Host-supplied values come from `host` and `call.app` only; nothing of the payload reaches a body
  // except the keys decoded here, so a page member named `state` or `pending` is simply ignored.
  static const CommandTable table = {
      {"midi_inputs", [](const Call&, Host&) { return midi::midi_inputs(); }},
      {"midi_listen",
       [](const Call& call, Host& host) {
         auto names = stringListArgument(call.payload, "names", "midi_listen");
         return midi::midi_listen(call.app, host.midi, names);
       }},
      {"midi_stop", [](const Call&, Host& host) { return midi::midi_stop(host.midi); }},
      {"update_check", [](const Call& call, Host& host) { return updates::update_check(call.app, host.pending); }},
      {"update_install", [](const Call& call, Host& host) { return updates::update_install(call.app, host.pending); }},
  };
  return table;
}

namespace {

void runTask(Call& call, const Command& command, Host& host) {
  guardPoolThread();
  try {
    Result result = command.run(call, host);
    if (result.ok) {
      call.reply.resolve(result.value);
    } else {
      call.reply.reject(std::move(result.error));
    }
  } catch (const ArgumentError& e) {
    call.reply.reject(e.what());
  } catch (const std::exception& e) {
    call.reply.reject("command " + call.name + " failed: " + e.what());
  } catch (...) {
    call.reply.reject("command " + call.name + " failed");
  }
}

}  // namespace

bool handle_invoke(Call& call, Host& host, const CommandTable& commands) {
  const Command* found = nullptr;
  for (const Command& command : commands) {
    if (command.name == call.name) {
      found = &command;
      break;
    }
  }
  if (!found) return false;
  asio::post(host.pool, [c = std::move(call), found, &host]() mutable { runTask(c, *found, host); });
  return true;
}

}  // namespace lumatrope
