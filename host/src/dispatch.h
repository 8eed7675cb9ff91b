// handle_invoke: the program's own commands, matched by name and run as tasks on the thread pool.
#pragma once

#include <asio/thread_pool.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "state.h"

namespace lumatrope {

class Shell;

// The answer to one page call: a compact JSON value, or an error text.
struct Answer {
  bool ok;
  std::string text;
};

// The reply channel of one call. It answers exactly once: the first resolve or reject wins, later ones
// are ignored, and a reply dropped without an answer rejects the call so the page is never left waiting.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Reply(Sink sink);
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(const nlohmann::json& value);
  void reject(std::string text);

 private:
  Sink sink_;
};

// A page's argument payload: a JSON value, or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// One page call as the bridge hands it over. `app` is the shell of the calling web view.
struct Call {
  std::string name;
  Payload payload;
  Shell* app = nullptr;
  Reply reply;
};

// What a body ends with.
struct Result {
  bool ok;
  nlohmann::json value;
  std::string error;
  static Result success(nlohmann::json v) { return {true, std::move(v), {}}; }
  static Result failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// The values the host supplies to commands. All of them outlive every task.
struct Host {
  asio::thread_pool& pool;
  MidiState& midi;
  Pending& pending;
};

// Thrown while decoding a page argument; its text names the key and the command.
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One command: its exact name and its task, which decodes the page arguments it declares and runs the body.
struct Command {
  std::string_view name;
  std::function<Result(const Call& call, Host& host)> run;
};
using CommandTable = std::vector<Command>;

// The five commands: midi_inputs, midi_listen, midi_stop, update_check, update_install.
const CommandTable& appCommands();

// Decodes the page argument `key` of `command` as a list of strings. A raw payload, a missing key or a
// value of another type throws ArgumentError.
std::vector<std::string> stringListArgument(const Payload& payload, std::string_view key, std::string_view command);

// True: the name is a command and its task has been started with the whole call moved into it. False: the
// name is no command (exact bytes; no folding or trimming) and the call is left untouched for the bridge.
bool handle_invoke(Call& call, Host& host, const CommandTable& commands = appCommands());

}  // namespace lumatrope
