// The inspector variables cleared before the web engine reads them.
#include "inspection_channels.h"

#include <stdlib.h>

namespace lumatrope {

void closeInspectionChannels() {
  for (const char* name : kInspectionVariables) ::unsetenv(name);
}

}  // namespace lumatrope
