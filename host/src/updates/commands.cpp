// The update commands' bodies until updates land: a clear refusal that touches no state.
#include "updates/commands.h"

namespace lumatrope::updates {

Result update_check(Shell*, Pending&) { return Result::failure(kNotAvailable); }

Result update_install(Shell*, Pending&) { return Result::failure(kNotAvailable); }

}  // namespace lumatrope::updates
