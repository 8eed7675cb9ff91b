// The update commands. `Pending` is locked only to copy or replace the record, never across the network,
// so a check and an install can run at the same time.
#include "updates/commands.h"

#include "updates/error.h"

namespace lumatrope::updates {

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

Result update_install(Pending& pending) {
  std::optional<Update> update;
  {
    std::lock_guard lock(pending.mutex);
    if (!pending.update) return Result::failure(kNoUpdate);
    update = *pending.update;
  }
  try {
    downloadAndInstall(
        *update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  } catch (const UpdaterError& e) {
    return Result::failure(e.what());
  }
}

}  // namespace lumatrope::updates
