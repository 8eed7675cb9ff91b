// The update commands. `Pending` is locked only to copy or replace the record, never across the network,
// so a check and an install can run at the same time.
#include "updates/commands.h"

#include <atomic>
#include <future>
#include <memory>

#include "services/dialog.h"
#include "shell/close_question.h"
#include "shell/shell.h"
#include "updates/error.h"

namespace lumatrope::updates {
namespace {

// Main thread. Answers true at once when nothing has become unsaved since `agreed`; otherwise asks, by name, and
// answers the person's choice. What changes while the question is open is asked about in turn. Once the end is
// agreed the window goes off the screen, as at a close, so that nothing more is done in it that the end would lose.
void askBeforeTheEnd(Shell& app, UnsavedWork& unsaved, std::uint64_t agreed, std::function<void(bool)> done) {
  std::size_t count = 0;
  std::string name;
  std::uint64_t changes = 0;
  {
    std::lock_guard lock(unsaved.mutex);
    count = unsaved.count;
    name = unsaved.name;
    changes = unsaved.changes;
  }
  Window* main = app.window("main");
  if (!main) {
    done(true);
    return;
  }
  if (count == 0 || changes == agreed) {
    main->hide();
    done(true);
    return;
  }
  confirmOnWindow(main->nativeHandle(), discardQuestion("Update", count, name), "Update", "Cancel",
                  [&app, &unsaved, changes, done = std::move(done)](bool update) {
                    if (!update) {
                      done(false);
                      return;
                    }
                    askBeforeTheEnd(app, unsaved, changes, done);
                  });
}

}  // namespace

Result update_check(const UpdaterService* updater, Pending& pending) {
  std::optional<Update> found;
  try {
    found = Updater::build(updater).check();
  } catch (const UpdaterError& e) {
    return Result::failure(e.what());
  }
  std::optional<UpdateInfo> info;
  if (found) info = UpdateInfo{found->version, found->notes};
  {
    std::lock_guard lock(pending.mutex);
    pending.update = std::move(found);
  }
  return Result::successText(update_info_to_json(info));
}

Result update_install(Pending& pending, Shell* app, UnsavedWork* unsaved, std::uint64_t agreed) {
  std::optional<Update> update;
  {
    std::lock_guard lock(pending.mutex);
    if (!pending.update) return Result::failure(kNoUpdate);
    update = *pending.update;
  }
  // Asked on the main thread, where the page's reports and the close questions are: this thread waits for the
  // answer, which a person may take long over.
  auto ending = std::make_shared<std::atomic<bool>>(false);
  const MayEnd mayEnd = [app, unsaved, agreed, ending] {
    if (!app || !unsaved) return true;
    auto answered = std::make_shared<std::promise<bool>>();
    auto answer = answered->get_future();
    app->runOnMain([app, unsaved, agreed, answered] {
      askBeforeTheEnd(*app, *unsaved, agreed, [answered](bool end) { answered->set_value(end); });
    });
    *ending = answer.get();
    return ending->load();
  };
  try {
    downloadAndInstall(
        *update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}, mayEnd);
  } catch (const UpdaterError& e) {
    // The install failed after the window went: it comes back, with the banner's failure line.
    if (*ending) {
      app->runOnMain([app] {
        if (Window* main = app->window("main")) main->show();
      });
    }
    return Result::failure(e.what());
  }
  return Result::successText(kKept);
}

}  // namespace lumatrope::updates
