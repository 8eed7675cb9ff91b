// A MIDI backend without a sound card: ports by their system names, ports that refuse to open, and messages
// pushed into the open ports' sinks from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi/backend.h"

namespace lumatrope::midi {

class FakeMidi final : public Backend {
 public:
  explicit FakeMidi(std::vector<std::string> names = {}) : names_(std::move(names)) {}

  std::vector<PortInfo> ports() override {
    std::lock_guard lock(mutex_);
    if (failListing_) {
      failListing_ = false;
      throw std::logic_error("the sequencer went away");
    }
    std::vector<PortInfo> list;
    for (const auto& name : names_) list.push_back({name});
    return list;
  }

  std::unique_ptr<Connection> open(const PortInfo& port, MessageSink sink) override {
    std::lock_guard lock(mutex_);
    if (auto refusal = refusals_.find(port.name); refusal != refusals_.end()) {
      throw std::runtime_error(refusal->second);
    }
    events_.push_back("open " + port.name);
    const int id = nextId_++;
    sinks_[id] = {port.name, std::move(sink)};
    return std::make_unique<FakeConnection>(*this, id);
  }

  // The system's ports from now on.
  void setPorts(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
  }
  void refuse(const std::string& systemName, std::string text) {
    std::lock_guard lock(mutex_);
    refusals_[systemName] = std::move(text);
  }
  // The next listing throws, as a fault inside a command would.
  void failNextListing() {
    std::lock_guard lock(mutex_);
    failListing_ = true;
  }

  // Delivers a message on every open connection of that system name, on the calling thread, as the
  // library's input thread would; answers how many connections got it.
  int send(const std::string& systemName, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& [id, open] : sinks_) {
      if (open.name != systemName) continue;
      open.sink(bytes);
      ++n;
    }
    return n;
  }

  // "open <name>" and "close <name>" in the order they happened.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t openCount() {
    std::lock_guard lock(mutex_);
    return sinks_.size();
  }

 private:
  // Closing waits for a message being delivered, as joining the input thread does.
  class FakeConnection final : public Connection {
   public:
    FakeConnection(FakeMidi& owner, int id) : owner_(owner), id_(id) {}
    ~FakeConnection() override {
      std::lock_guard lock(owner_.mutex_);
      owner_.events_.push_back("close " + owner_.sinks_[id_].name);
      owner_.sinks_.erase(id_);
    }

   private:
    FakeMidi& owner_;
    int id_;
  };

  struct Open {
    std::string name;
    MessageSink sink;
  };

  std::mutex mutex_;
  std::vector<std::string> names_;
  std::map<std::string, std::string> refusals_;
  bool failListing_ = false;
  std::map<int, Open> sinks_;
  int nextId_ = 0;
  std::vector<std::string> events_;
};

}  // namespace lumatrope::midi
