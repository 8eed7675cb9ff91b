// The test build's dialog answers: a folder "library" and a file in it under $HOME, and the OK button.
#pragma once

namespace lumatrope {
void installTestDialogs();
}
