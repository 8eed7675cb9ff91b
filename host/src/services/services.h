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

#include "blocking_pool.h"
#include "context.h"
#include "dispatch.h"
#include "services/scopes.h"
#include "services/transfer.h"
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
  BlockingPool& blocking;  // where the pool handlers run
  Transfers& transfers;    // the file bytes on their way to and from the page
};

// What a service handler gets besides its arguments. `window` is the calling window and may be used on the
// main thread only, so only main-thread and deferred handlers get it.
struct CallContext {
  ServiceContext& services;
  Window& window;
  const std::string& label;  // the calling window's
  const std::string& key;    // "plugin:<service>|<command>", for the failure text
};

// The three forms of a service handler. Main: runs on the main thread and answers with its result. Pool:
// runs on the blocking pool (a blocking body), where the window is out of reach. Deferred: answers through
// `reply` now or later (a dialog answers when the person closes it); a throw before it has moved the reply
// away answers with the throw.
using MainHandler = std::function<Result(const Args& args, CallContext& context)>;
using PoolHandler = std::function<Result(const Args& args, ServiceContext& services)>;
using DeferredHandler = std::function<void(const Args& args, CallContext& context, Reply& reply)>;
// A pool handler that needs to know the calling window by its label.
using WindowPoolHandler = std::function<Result(const Args& args, ServiceContext& services, const std::string& label)>;

// A table entry: how its handler is run, given the call's arguments, context and reply on the main thread.
using ServiceCommand = std::function<void(Args& args, CallContext& context, Reply& reply)>;
using ServiceTable = std::map<std::string, ServiceCommand, std::less<>>;

// The main-thread and pool adapters, and the deferred form's.
ServiceCommand onMain(MainHandler handler);
ServiceCommand onPool(PoolHandler handler);
ServiceCommand onPoolForWindow(WindowPoolHandler handler);
ServiceCommand deferred(DeferredHandler handler);

// Every service command this program provides, by key.
const ServiceTable& serviceCommands();

// Why a call of `key` from the window `label` may not run, or nothing when it may: keys the window's
// permission table does not list are refused, and listed keys this program does not provide are
// unsupported.
std::optional<std::string> serviceRefusal(const AppConfig& config, std::string_view label, std::string_view key,
                                          const ServiceTable& table = serviceCommands());

// Checks and runs one call; it is answered exactly once.
void callService(ServiceContext& services, Window& window, Call call);

void addWindowService(ServiceTable& table);
void addWebviewService(ServiceTable& table);
void addEventService(ServiceTable& table);
void addLogService(ServiceTable& table);
void addPathService(ServiceTable& table);
void addFsService(ServiceTable& table);
void addOpenerService(ServiceTable& table);
void addDialogService(ServiceTable& table);

}  // namespace lumatrope
