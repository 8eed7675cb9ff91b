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
    return excerptText(key) + " is not allowed for window \"" + std::string(label) + "\"";
  }
  if (table.find(key) == table.end()) return std::string("unsupported command");
  return std::nullopt;
}

ServiceCommand onMain(MainHandler handler) {
  return [handler = std::move(handler)](Args& args, CallContext& context, Reply& reply) {
    answer(reply, handler(args, context));
  };
}

ServiceCommand onPool(PoolHandler handler) {
  return onPoolForWindow([handler = std::move(handler)](const Args& args, ServiceContext& services,
                                                        const std::string&) { return handler(args, services); });
}

ServiceCommand onPoolForWindow(WindowPoolHandler handler) {
  return [handler = std::move(handler)](Args& args, CallContext& context, Reply& reply) {
    // A file call can wait for long on a slow disk; on threads of their own, such calls never hold back
    // the shared pool's commands.
    context.services.blocking.post([handler, &services = context.services, name = context.key, label = context.label,
                                    args = std::move(args), reply = std::move(reply)]() mutable {
      guardPoolThread();
      rejectOnThrow(reply, name, [&] { answer(reply, handler(args, services, label)); });
    });
  };
}

ServiceCommand deferred(DeferredHandler handler) {
  return
      [handler = std::move(handler)](Args& args, CallContext& context, Reply& reply) { handler(args, context, reply); };
}

void callService(ServiceContext& services, Window& window, Call call) {
  if (auto refusal = serviceRefusal(services.config, window.label(), call.name)) {
    call.reply.reject(*refusal);
    return;
  }
  auto* json = std::get_if<nlohmann::json>(&call.payload);
  if (!json) {
    call.reply.reject(argumentError(call.name, "the command takes a JSON object, not raw bytes").what());
    return;
  }
  const ServiceCommand& command = serviceCommands().find(call.name)->second;
  // Error texts name the command without its service: `read_file`, not `plugin:fs|read_file`.
  Args args(std::move(*json), call.name.substr(call.name.find('|') + 1));
  CallContext context{services, window, window.label(), call.name};
  // The reply stays here unless the handler moves it away, so a throw still answers with its text.
  rejectOnThrow(call.reply, call.name, [&] { command(args, context, call.reply); });
}

}  // namespace lumatrope
