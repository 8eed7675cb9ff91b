// The event service: which events a page listens to, so the host sends only those.
#include "services/services.h"

namespace lumatrope {
namespace {

Result listen(const Args& args, CallContext& context) {
  return Result::success(context.services.events.listen(context.label, args.string("event")));
}

Result unlisten(const Args& args, CallContext& context) {
  const std::string event = args.string("event");
  const auto id = static_cast<int>(args.integer("eventId", "expected a listener id"));
  context.services.events.unlisten(context.label, event, id);
  return Result::success(nullptr);
}

}  // namespace

void addEventService(ServiceTable& table) {
  table["plugin:event|listen"] = onMain(listen);
  table["plugin:event|unlisten"] = onMain(unlisten);
}

}  // namespace lumatrope
