// The updater's failures. Their text reaches the page unchanged.
#pragma once

#include <stdexcept>

namespace lumatrope::updates {

struct UpdaterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace lumatrope::updates
