// The table of service commands, the permission check in front of it, and shared argument helpers.
#include "services/services.h"

namespace lumatrope {

int EventListeners::listen(const std::string& label, const std::string& event) {
  std::lock_guard lock(mutex_);
  const int id = nextId_++;
  ids_[{label, event}].insert(id);
  return id;
}

void EventListeners::unlisten(const std::string& label, const std::string& event, int id) {
  std::lock_guard lock(mutex_);
  const auto it = ids_.find({label, event});
  if (it == ids_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) ids_.erase(it);
}

bool EventListeners::wants(const std::string& label, const std::string& event) const {
  std::lock_guard lock(mutex_);
  return ids_.count({label, event}) > 0;
}

const ServiceTable& serviceCommands() {
  static const ServiceTable table = [] {
    ServiceTable t;
    addWindowService(t);
    addWebviewService(t);
    addEventService(t);
    addLogService(t);
    addPathService(t);
    addFsService(t);
    addOpenerService(t);
    addDialogService(t);
    return t;
  }();
  return table;
}

std::optional<std::string> serviceRefusal(const AppConfig& config, std::string_view label, std::string_view key,
                                          const ServiceTable& table) {
  const auto granted = config.permissions.find(label);
  if (granted == config.permissions.end() || granted->second.count(std::string(key)) == 0) {
    return std::string(key) + " is not allowed for window \"" + std::string(label) + "\"";
  }
  if (table.find(key) == table.end()) return std::string("unsupported command");
  return std::nullopt;
}

void answer(Reply& reply, Result result) {
  if (result.ok) {
    reply.resolve(result.value);
  } else {
    reply.reject(std::move(result.error));
  }
}

void callService(ServiceContext& services, Window& window, Call call) {
  if (auto refusal = serviceRefusal(services.config, window.label(), call.name)) {
    call.reply.reject(*refusal);
    return;
  }
  auto* args = std::get_if<nlohmann::json>(&call.payload);
  if (!args) {
    call.reply.reject("invalid args for command " + call.name + ": the command takes a JSON object, not raw bytes");
    return;
  }
  const std::string name = call.name;
  const ServiceCommand& command = serviceCommands().find(name)->second;
  // The reply stays here unless the command moves it away, so a throw still answers with its text.
  ServiceCall serviceCall{services, window, window.label(), std::move(*args), std::move(call.reply)};
  try {
    command(serviceCall);
  } catch (const ArgumentError& e) {
    serviceCall.reply.reject(e.what());
  } catch (const std::exception& e) {
    serviceCall.reply.reject("command " + name + " failed: " + e.what());
  }
}

std::string stringArg(const nlohmann::json& args, std::string_view key, std::string_view command) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_string()) {
    throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                        "`: expected a string" + (it == args.end() ? ", the key is missing" : ""));
  }
  return it->get<std::string>();
}

std::optional<std::string> optionalStringArg(const nlohmann::json& args, std::string_view key,
                                             std::string_view command) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || it->is_null()) return std::nullopt;
  return stringArg(args, key, command);
}

}  // namespace lumatrope
