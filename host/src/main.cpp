// The process entry: stack-overflow reporting and the exit code of `run`.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app.h"
#include "stack_guard.h"
#ifdef LUMATROPE_TEST_DIALOGS
#include "test_dialogs.h"
#endif

// The embedded page, generated from the page build into the program.
extern "C" void lumatrope_page_register_resource(void);
extern "C" GResource* lumatrope_page_get_resource(void);

int main() {
  lumatrope::installStackOverflowHandler();
  // 20,480 bytes of signal stack so the overflow report itself has room to run. The report calls the thread
  // "main" by a stored name: the system name of the main thread is the process's own, which stays
  // "lumatrope" so the program is found by its name.
  lumatrope::StackGuard guard(20480, "main");

  int code = 101;
#ifdef LUMATROPE_TEST_DIALOGS
  lumatrope::installTestDialogs();
#endif
  try {
    lumatrope_page_register_resource();
    code = lumatrope::run(lumatrope_page_get_resource());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread 'main' panicked: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "thread 'main' panicked\n");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing is saved at exit, and worker threads may still be running; end without unwinding them.
  std::_Exit(code);
}
