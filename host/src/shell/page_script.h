// A script of the test builds' own for every window's page: the desktop benches drive the real page with it.
#pragma once

#include <string>

namespace lumatrope {

// Added to each window made after the call, at document start in the page's own script world (it must see the
// page's objects). Empty, the program's case, adds nothing. Main thread, before the windows are made.
void setTestPageScript(std::string source);
const std::string& testPageScript();

}  // namespace lumatrope
