// The event service: which events a page listens to, so the host sends only those.
#include "services/services.h"

namespace lumatrope {

void addEventService(ServiceTable& table) {
  table["plugin:event|listen"] = [](ServiceCall& call) {
    const std::string event = stringArg(call.args, "event", "listen");
    call.reply.resolve(call.services.events.listen(call.label, event));
  };
  table["plugin:event|unlisten"] = [](ServiceCall& call) {
    const std::string event = stringArg(call.args, "event", "unlisten");
    const auto id = call.args.find("eventId");
    if (id == call.args.end() || !id->is_number_integer()) {
      throw ArgumentError("invalid args `eventId` for command `unlisten`: expected a listener id");
    }
    call.services.events.unlisten(call.label, event, id->get<int>());
    call.reply.resolve(nullptr);
  };
}

}  // namespace lumatrope
