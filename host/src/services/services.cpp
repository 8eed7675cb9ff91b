// The table of service commands, assembled from each service once.
#include "services/services.h"

namespace lumatrope {

const ServiceTable& serviceCommands() {
  static const ServiceTable table = [] {
    ServiceTable t;
    addWindowService(t);
    return t;
  }();
  return table;
}

}  // namespace lumatrope
