// The command dispatcher: exact name match, a detached task per call, strict argument decoding and
// exactly one answer per call.
#include "dispatch.h"

#include <utility>

#include "midi/commands.h"
#include "updates/commands.h"

namespace lumatrope {
namespace {

constexpr std::size_t kUnsavedNameBytes = 1024;

}  // namespace

const CommandTable& appCommands() {
  // Host-supplied values come from the context only; nothing of the payload reaches a body except the
  // keys decoded here, so a page member named `state` or `pending` is simply ignored.
  static const CommandTable table = {
      {"midi_inputs", [](const Args&, CommandContext& context) { return midi::midi_inputs(context.host.midi); }},
      {"midi_listen",
       [](const Args& args, CommandContext& context) {
         const auto names = args.stringList("names");
         return midi::midi_listen(context.app, context.host.midi, names);
       }},
      {"midi_stop", [](const Args&, CommandContext& context) { return midi::midi_stop(context.host.midi); }},
      {"update_check",
       [](const Args&, CommandContext& context) {
         return updates::update_check(context.host.updater, context.host.pending);
       },
       Runs::Network},
      {"update_install",
       [](const Args&, CommandContext& context) {
         return updates::update_install(context.host.pending, context.app, context.host.unsaved,
                                        context.unsavedChanges);
       },
       Runs::Network},
      {"unsaved_work",
       [](const Args& args, CommandContext& context) {
         const long long count = args.integer("count", "expected a whole number of tables");
         if (count < 0) return Result::failure("invalid args `count` for command `unsaved_work`: a negative count");
         // A name of any size is kept to its first KiB: refusing the report would leave the last count standing.
         std::string name(leadingBytes(args.string("name"), kUnsavedNameBytes));
         if (!context.host.unsaved) return Result::failure("the host keeps no unsaved work");
         std::lock_guard lock(context.host.unsaved->mutex);
         context.host.unsaved->count = static_cast<std::size_t>(count);
         context.host.unsaved->name = std::move(name);
         ++context.host.unsaved->changes;
         if (context.host.unsaved->observer)
           context.host.unsaved->observer(static_cast<std::size_t>(count), context.host.unsaved->name);
         return Result::success(nullptr);
       },
       Runs::Main},
  };
  return table;
}

bool handle_invoke(Call& call, Host& host, const CommandTable& commands) {
  const Command* found = nullptr;
  for (const Command& command : commands) {
    if (command.name == call.name) {
      found = &command;
      break;
    }
  }
  if (!found) return false;
  std::string name = call.name;
  // Taken here, on the main thread, where the page's reports are applied in the order the page made its calls.
  const std::uint64_t changes = [&host] {
    if (!host.unsaved) return std::uint64_t{0};
    std::lock_guard lock(host.unsaved->mutex);
    return host.unsaved->changes;
  }();
  if (found->runs == Runs::Main) {
    CommandContext context{call.app, host, changes};
    const Args args(std::move(call.payload), std::move(call.name));
    Reply reply = std::move(call.reply);
    rejectOnThrow(reply, name, [&] { answer(reply, found->run(args, context)); });
    return true;
  }
  auto body = [found, &host, changes, app = call.app, args = Args(std::move(call.payload), std::move(call.name))] {
    CommandContext context{app, host, changes};
    return found->run(args, context);
  };
  if (found->runs == Runs::Network) {
    settleOnPool(host.network, std::move(name), std::move(call.reply), std::move(body));
  } else {
    settleOnPool(host.pool, std::move(name), std::move(call.reply), std::move(body));
  }
  return true;
}

}  // namespace lumatrope
