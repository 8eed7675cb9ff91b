// The page's view of an update as JSON text.
#include "updates/update.h"

#include <nlohmann/json.hpp>

namespace lumatrope::updates {

std::string update_info_to_json(const std::optional<UpdateInfo>& info) {
  if (!info) return "null";
  // Written by hand: the members keep this order, which a JSON object type would sort.
  const nlohmann::json notes = info->notes ? nlohmann::json(*info->notes) : nlohmann::json(nullptr);
  return "{\"version\":" + nlohmann::json(info->version).dump() + ",\"notes\":" + notes.dump() + "}";
}

}  // namespace lumatrope::updates
