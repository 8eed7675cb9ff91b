// handle_invoke: the program's own commands, matched by name and run as tasks on the shared pool, the update
// commands on the network's own threads, the unsaved-work report at once.
#pragma once

#include <asio/thread_pool.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "blocking_pool.h"
#include "handler.h"
#include "reply.h"
#include "state.h"

namespace lumatrope {

class Shell;
namespace updates {
class UpdaterService;
}

// One page call as the bridge hands it over. `app` is the shell of the calling web view.
struct Call {
  std::string name;
  Payload payload;
  Shell* app = nullptr;
  Reply reply;
};

// The values the host supplies to commands. All of them outlive every task.
struct Host {
  asio::thread_pool& pool;
  // The update commands' own threads: a server that answers slowly holds these and nothing else, so the
  // MIDI commands and the decoding of large file calls on `pool` go on meanwhile.
  BlockingPool& network;
  MidiState& midi;
  Pending& pending;
  // Registered by the setup hook; the update commands fail while it has no updater.
  const updates::UpdaterService* updater = nullptr;
  // What a close would lose; the unsaved-work reports fail while there is none.
  UnsavedWork* unsaved = nullptr;
};

// What a command's handler gets besides its arguments: the calling web view's shell and the host's states,
// never anything of the page's payload.
struct CommandContext {
  Shell* app;
  Host& host;
  // `UnsavedWork::changes` as it stood when the call came, in order with the page's reports.
  std::uint64_t unsavedChanges = 0;
};

using CommandHandler = std::function<Result(const Args& args, CommandContext& context)>;

// Where a command's task runs. `Main`: at once, on the calling thread (the main thread, where the bridge hands
// calls over in the order the page made them), for a body that only records a small state.
enum class Runs { Shared, Network, Main };

// One command: its exact name, its handler, which decodes the page arguments it declares and runs the body,
// and its threads.
struct Command {
  std::string_view name;
  CommandHandler run;
  Runs runs = Runs::Shared;
};
using CommandTable = std::vector<Command>;

// The commands: midi_inputs, midi_listen, midi_stop, update_check, update_install, unsaved_work.
const CommandTable& appCommands();

// True: the name is a command and its task has been started with the whole call moved into it; the
// arguments are decoded inside that task. False: the name is no command (exact bytes; no folding or
// trimming) and the call is left untouched for the bridge.
bool handle_invoke(Call& call, Host& host, const CommandTable& commands = appCommands());

}  // namespace lumatrope
