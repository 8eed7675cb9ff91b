// The platform services the page calls by key ("plugin:<service>|<command>"): the permission check and
// the table of the commands this program provides.
#pragma once

#include <asio/thread_pool.hpp>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "context.h"
#include "dispatch.h"
#include "services/scopes.h"
#include "shell/shell.h"

namespace lumatrope {

// Which events each window's page listens to; the shell delivers an event only where it is listened to.
class EventListeners {
 public:
  int listen(const std::string& label, const std::string& event);
  void unlisten(const std::string& label, const std::string& event, int id);
  bool wants(const std::string& label, const std::string& event) const;

 private:
  mutable std::mutex mutex_;
  int nextId_ = 1;
  std::map<std::pair<std::string, std::string>, std::set<int>> ids_;
};

// What the services share for the life of the application.
struct ServiceContext {
  Shell& shell;
  const AppConfig& config;
  Scopes& scopes;
  asio::thread_pool& pool;
  EventListeners& events;
};

// One service call, handed to its command on the main thread. `window` is the calling window and may be
// used on the main thread only; a command that blocks moves the rest of the call to the pool.
struct ServiceCall {
  ServiceContext& services;
  Window& window;
  std::string label;
  nlohmann::json args;
  Reply reply;
};

using ServiceCommand = std::function<void(ServiceCall& call)>;
using ServiceTable = std::map<std::string, ServiceCommand, std::less<>>;

// Every service command this program provides, by key.
const ServiceTable& serviceCommands();

// Why a call of `key` from the window `label` may not run, or nothing when it may: keys the window's
// permission table does not list are refused, and listed keys this program does not provide are
// unsupported.
std::optional<std::string> serviceRefusal(const AppConfig& config, std::string_view label, std::string_view key,
                                          const ServiceTable& table = serviceCommands());

// Checks and runs one call; it is answered exactly once.
void callService(ServiceContext& services, Window& window, Call call);

// Answers with a body's result.
void answer(Reply& reply, Result result);

// Argument helpers: the member's value, or ArgumentError naming the key and the command.
std::string stringArg(const nlohmann::json& args, std::string_view key, std::string_view command);
std::optional<std::string> optionalStringArg(const nlohmann::json& args, std::string_view key,
                                             std::string_view command);

void addWindowService(ServiceTable& table);
void addWebviewService(ServiceTable& table);
void addEventService(ServiceTable& table);
void addLogService(ServiceTable& table);
void addPathService(ServiceTable& table);
void addFsService(ServiceTable& table);
void addOpenerService(ServiceTable& table);
void addDialogService(ServiceTable& table);

}  // namespace lumatrope
