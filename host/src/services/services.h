// The platform services the page calls by key ("plugin:<service>|<command>"), run on the main thread.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dispatch.h"
#include "shell/shell.h"

namespace lumatrope {

// What a service command sees: the shell and the window whose page made the call.
struct ServiceCall {
  Shell& shell;
  Window& window;
  const nlohmann::json& args;
};

using ServiceCommand = std::function<Result(const ServiceCall& call)>;
using ServiceTable = std::map<std::string, ServiceCommand, std::less<>>;

// Every service command this program provides, by key.
const ServiceTable& serviceCommands();

// The window service's commands, merged into serviceCommands().
void addWindowService(ServiceTable& table);

}  // namespace lumatrope
