// The host's managed states. Commands get them from the host, never from the page's arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi/backend.h"
#include "updates/update.h"

namespace lumatrope {

// The open MIDI input connections, in the order they were opened, behind one lock. `poisoned` is set when a
// command failed while it held the lock; the list is then left alone for the rest of the run. The backend is
// fixed at construction, so listing reads it without the lock.
struct MidiState {
  explicit MidiState(std::shared_ptr<midi::Backend> midiBackend = midi::systemBackend())
      : backend(std::move(midiBackend)) {}
  const std::shared_ptr<midi::Backend> backend;
  std::mutex mutex;
  bool poisoned = false;
  std::vector<std::unique_ptr<midi::Connection>> open;
};

// The update found by the last successful check, whole, or nothing.
struct Pending {
  std::mutex mutex;
  std::optional<updates::Update> update;
};

// What closing the window would lose, as the page last told it: how many tables are unsaved and, for one, its
// name. The page's reports are applied on the main thread in the order it made them, and the close question
// is asked from here alone, so a page that is slow to answer can't let unsaved work go unasked.
struct UnsavedWork {
  std::mutex mutex;
  std::size_t count = 0;
  std::string name;
  // Grows with each report and each close question answered Cancel: an install compares it with its value when
  // the install was asked for, so work that became unsaved (or was kept) since then is asked about again.
  std::uint64_t changes = 0;
  // Learns each report as it is applied, under the lock; only the test builds set one.
  std::function<void(std::size_t count, const std::string& name)> observer;
};

}  // namespace lumatrope
