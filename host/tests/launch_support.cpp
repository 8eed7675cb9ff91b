// Child processes and X windows for the launch tests and the launch benchmark.
#include "launch_support.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

// Runs a program as a child in a scratch home, captures what it writes, and finds, measures and
// drives windows over an X connection. XServer sends requests on its own display connection and
// reads the replies, while PingWatch opens a second connection that its thread uses until `stop`
// joins it. Program builds the child's environment and pipes before spawning, then two reader
// threads append to strings shared under one mutex. The waiting helpers poll: they test a
// condition, sleep a few milliseconds and give up at a deadline on the steady clock.
extern char** environ;

namespace lumatrope::testing {

namespace {
// Windows come and go while the tree is walked; a vanished one is no error for a watcher.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

// The error handler is one per process, so it covers PingWatch's connection too. Xlib's default
// handler would end the process on the first request that names a vanished window.
XServer::XServer() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignoreXErrors); }

XServer::~XServer() {
  if (display_) XCloseDisplay(display_);
}

// Walks the tree depth first, testing a window before its children. It has to go below the root's
// own children because a reparenting window manager puts a program's window inside a frame. With
// `all` false, a match stops the loops at every level, so `found` holds at most one window.
void XServer::search(::Window under, const std::string& title, std::vector<::Window>& found, bool all) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  // Fails for a window that went away since its parent was listed; its subtree is then skipped.
  if (!XQueryTree(display_, under, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n && (all || found.empty()); ++i) {
    char* name = nullptr;
    if (XFetchName(display_, children[i], &name) && name) {
      if (title == name) found.push_back(children[i]);
      XFree(name);
    }
    if (all || found.empty()) search(children[i], title, found, all);
  }
  if (children) XFree(children);
}

std::optional<::Window> XServer::find(const std::string& title) {
  XSync(display_, False);
  std::vector<::Window> found;
  search(DefaultRootWindow(display_), title, found, false);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<::Window> XServer::findAll(const std::string& title) {
  XSync(display_, False);
  std::vector<::Window> found;
  search(DefaultRootWindow(display_), title, found, true);
  return found;
}

// IsViewable needs the window and all its ancestors mapped, so a mapped window inside an unmapped
// frame doesn't count. A window that is gone answers false.
bool XServer::viewable(::Window w) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, w, &attributes)) return false;
  return attributes.map_state == IsViewable;
}

std::pair<int, int> XServer::size(::Window w) {
  // Zeroed first, so a window that is gone gives 0 × 0.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, w, &attributes);
  return {attributes.width, attributes.height};
}

std::vector<unsigned long> XServer::row(::Window w, int y) {
  const int width = size(w).first;
  std::vector<unsigned long> pixels;
  // Gives null when the server refuses, for instance for an unmapped window or a row outside it;
  // the caller then gets an empty list.
  XImage* image = XGetImage(display_, w, 0, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
  if (!image) return pixels;
  // The mask drops whatever lies above the 24 colour bits, so pixels compare equal whatever the
  // padding or alpha byte holds.
  for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, 0) & 0xffffff);
  XDestroyImage(image);
  return pixels;
}

std::vector<unsigned long> XServer::area(::Window w, int x, int y, int width, int height) {
  std::vector<unsigned long> pixels;
  XImage* image =
      XGetImage(display_, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  // A 24-bit screen's usual image, read straight from its rows: XGetPixel per pixel is most of a snapshot's time.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                      image->green_mask == 0xff00 && image->blue_mask == 0xff;
  // Rows start bytes_per_line apart, which may be more than 4 × width because of padding, so each
  // row's address is worked out afresh.
  for (int r = 0; r < height; ++r) {
    const auto* line =
        reinterpret_cast<const unsigned char*>(image->data) + static_cast<std::size_t>(r) * image->bytes_per_line;
    for (int c = 0; c < width; ++c) {
      if (direct) {
        const unsigned char* p = line + 4 * c;
        // Least significant byte first means blue, green, red, padding in memory: the bytes 33 22
        // 11 00 (hex) become 0x112233, the same value the XGetPixel branch gives.
        pixels.push_back(static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[1]) << 8 | p[0]);
      } else {
        pixels.push_back(XGetPixel(image, c, r) & 0xffffff);
      }
    }
  }
  // Frees the pixel data along with the image, so `line` must not be used after this.
  XDestroyImage(image);
  return pixels;
}

std::pair<int, int> XServer::minimumSize(::Window w) {
  XSizeHints hints{};
  long supplied = 0;
  // The hints may be present without a minimum, so the flag decides whether the two fields mean
  // anything.
  if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMinSize)) return {0, 0};
  return {hints.min_width, hints.min_height};
}

std::vector<std::pair<int, int>> XServer::iconSizes(::Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::pair<int, int>> sizes;
  const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
  if (XGetWindowProperty(display_, w, icon, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      !data) {
    return sizes;
  }
  // Width, height, then width × height pixels, one icon after the other; Xlib hands 32-bit items as longs.
  const auto* items = reinterpret_cast<const long*>(data);
  // `at` stands on an icon's width. A 16 × 16 icon at 0 takes 2 + 256 items, so the next one
  // starts at 258. The condition makes sure both size items exist before they are read.
  for (unsigned long at = 0; at + 2 <= count;) {
    const long width = items[at], height = items[at + 1];
    // Without a positive size there is no telling where the next icon starts, so the walk ends
    // with the sizes found so far.
    if (width <= 0 || height <= 0) break;
    sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
    at += 2 + static_cast<unsigned long>(width * height);
  }
  XFree(data);
  return sizes;
}

// Only a request: the program gets WM_DELETE_WINDOW and decides itself when to go, so callers wait
// for the exit separately.
void XServer::close(::Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, w, False, NoEventMask, &event);
  // Xlib buffers requests; without the flush the message could stay here while the caller waits
  // for its effect.
  XFlush(display_);
}

void XServer::click(::Window w, int x, int y) {
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // XTest moves the pointer in root coordinates, so the point is translated first. The button
  // events then go to whatever window lies under the pointer there, which is `w` only if nothing
  // covers it.
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XFlush(display_);
}

void XServer::pointTo(::Window w, int x, int y) {
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
  XFlush(display_);
}

// The server keeps the button down until `release`, also for other clients, so each press needs
// one. Between the two, `pointTo` makes a drag.
void XServer::press(::Window w, int x, int y) {
  pointTo(w, x, y);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XFlush(display_);
}

void XServer::release() {
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XFlush(display_);
}

std::vector<::Window> XServer::viewableOfType(const std::string& type) {
  std::vector<::Window> found;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  // Looks at the root's direct children only, unlike `search`; a window held in a window manager's
  // frame isn't seen here.
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
  const Atom property = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
  const Atom wanted = XInternAtom(display_, type.c_str(), False);
  for (unsigned int i = 0; i < count; ++i) {
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A window without the property gives Success but no data, so both are checked before the list
    // is read.
    if (XGetWindowProperty(display_, children[i], property, 0, 16, False, XA_ATOM, &actual, &format, &items, &after,
                           &data) != Success ||
        !data) {
      continue;
    }
    const auto* types = reinterpret_cast<const Atom*>(data);
    // The property is a list of types in order of preference; a match anywhere in it counts.
    if (std::find(types, types + items, wanted) != types + items && viewable(children[i])) found.push_back(children[i]);
    XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// Each name becomes the key that carries it, with no modifier added: "A" and "a" press the same
// key, so a capital needs "Shift_L" listed before it. The keys go to the window that has the
// focus.
void XServer::keys(const std::vector<std::string>& names) {
  std::vector<unsigned int> codes;
  for (const auto& name : names) codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(name.c_str())));
  for (unsigned int code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  XFlush(display_);
}

PingWatch::PingWatch(::Window w) : display_(XOpenDisplay(nullptr)) {
  // Without a display no thread starts, and `stop` answers nothing.
  if (display_) thread_ = std::thread([this, w] { run(w); });
}

PingWatch::~PingWatch() { stop(); }

// The thread is joined before the display is closed, since it uses that connection until it ends.
// A second call, such as the destructor's after an explicit one, finds nothing left to join or
// close and gives the same answer.
std::optional<double> PingWatch::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (display_) XCloseDisplay(display_);
  display_ = nullptr;
  if (answered_ == 0) return std::nullopt;
  return longestMs_.load();
}

// Counts answered pings only: one cut off by `stop` can set the longest time but isn't in this
// list. The comparison is strict, so trips of 4, 20 and 60 ms give 1 for `ms` = 20.
std::size_t PingWatch::over(double ms) const {
  return static_cast<std::size_t>(
      std::count_if(roundTripsMs_.begin(), roundTripsMs_.end(), [ms](double trip) { return trip > ms; }));
}

void PingWatch::run(::Window w) {
  using Clock = std::chrono::steady_clock;
  const ::Window root = DefaultRootWindow(display_);
  const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
  // GDK sends its answer to the root window for the window manager; a client that watches the root's substructure
  // gets it too.
  XSelectInput(display_, root, SubstructureNotifyMask);
  // Reading and then storing the maximum needs no lock, because only this thread writes it.
  const auto record = [this](Clock::time_point sent) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    if (ms > longestMs_) longestMs_ = ms;
  };
  for (long stamp = 1; !stopping_; ++stamp) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    // The stamp grows by one with each ping and comes back in the answer, which ties a reply to
    // its ping.
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(display_, w, False, NoEventMask, &event);
    XFlush(display_);
    const auto sent = Clock::now();
    bool answered = false;
    while (!answered && !stopping_) {
      // Empties Xlib's queue before polling: events already read from the socket wouldn't wake
      // `poll`. Substructure events and answers with another stamp are dropped here.
      while (!answered && XPending(display_)) {
        XEvent reply{};
        XNextEvent(display_, &reply);
        answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                   static_cast<Atom>(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == stamp;
      }
      if (answered) break;
      // The 5 ms limit lets the loop notice `stopping_` and update the running maximum even when
      // no event arrives.
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, 5);
      // Recording while still waiting is what makes a stall count when `stop` cuts it short.
      // Before the first answer there is nothing to report, so it is left out.
      if (answered_ > 0) record(sent);
    }
    if (!answered) break;
    record(sent);
    roundTripsMs_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    ++answered_;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Program::Program(const std::string& path, const std::function<void(const std::filesystem::path& home)>& prepare,
                 const std::vector<std::string>& unset, const std::vector<std::string>& set,
                 const std::vector<std::string>& args) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/lumatrope-launch-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  home_ = tmpl;
  if (prepare) prepare(home_);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // rfind from position 0 is a prefix test. The inherited entries are dropped so that the
    // scratch ones added below are the only ones of their name.
    if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
        entry.rfind("HOME=", 0) == 0) {
      continue;
    }
    bool dropped = false;
    for (const auto& name : unset) dropped = dropped || entry.rfind(name + "=", 0) == 0;
    if (dropped) continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + home_.string());
  env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
  for (const auto& entry : set) env.push_back(entry);
  std::vector<char*> envp;
  // These pointers lead into the strings of `env`, which must not change until the spawn is done.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2], errorFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  if (pipe(errorFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorFds[1], STDERR_FILENO);
  // The child keeps only its standard output and error; the closes come after the dup2 actions,
  // which still need the pipe ends.
  for (int fd : {pipeFds[0], pipeFds[1], errorFds[0], errorFds[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  // A test run under nohup or as a shell's background job would otherwise hand the program its ignored signals.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, ending;
  sigemptyset(&none);
  sigemptyset(&ending);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ending, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &ending);
  // The mask and default set above take effect only with these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string program = path;
  std::vector<std::string> words = args;
  std::vector<char*> argv{program.data()};
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ::close(errorFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    ::close(errorFds[0]);
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  }
  out_ = pipeFds[0];
  err_ = errorFds[0];
  // Each reader runs until end of file, which comes when no write end is open any more. That is
  // why this process closes its own copies right after the spawn.
  const auto collect = [this](int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      // Held for the append only, not for the blocking read, so `output` and `errors` never wait
      // for the child to write.
      std::lock_guard lock(mutex_);
      into.append(buffer, static_cast<std::size_t>(n));
    }
  };
  reader_ = std::thread(collect, out_, std::ref(output_));
  errorReader_ = std::thread(collect, err_, std::ref(errors_));
}

Program::~Program() {
  // `wait` sets pid_ to -1 once it has reaped the child, so a number the system may have reused is
  // never signalled. Killing comes before the joins, because the readers end only when the pipes
  // close.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (errorReader_.joinable()) errorReader_.join();
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
  std::error_code ec;
  // With the error code, a failed removal doesn't throw out of the destructor.
  std::filesystem::remove_all(home_, ec);
}

std::string Program::output() {
  std::lock_guard lock(mutex_);
  return output_;
}

std::string Program::errors() {
  std::lock_guard lock(mutex_);
  return errors_;
}

// Occurrences don't overlap: "aa" in "aaaa" counts 2, found at 0 and 2. `text` must not be empty,
// since the search moves on by its length.
int Program::count(const std::string& text) {
  const std::string out = output();
  int n = 0;
  for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
  return n;
}

bool Program::waitFor(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (count(text) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, for text that came during the final sleep.
  return count(text) > 0;
}

// Polls without blocking. When the limit passes, the child is left running and pid_ stays set, so
// it can be waited for again or is killed by the destructor. Once the exit has been reported,
// later calls answer nothing.
std::optional<int> Program::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // With the readers joined, `output` and `errors` are complete when the exit code is
      // returned.
      if (reader_.joinable()) reader_.join();
      if (errorReader_.joinable()) errorReader_.join();
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // The shell's convention for death by a signal: SIGTERM, 15, gives 143.
      return 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Follows from the XDG_DATA_HOME the constructor gives the child; the path is only built, not
// checked.
std::filesystem::path Program::logFile() const { return home_ / "data" / "qel.Lumatrope" / "logs" / "Lumatrope.log"; }

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it is tried at least once even with a limit of
  // zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::optional<::Window> waitViewable(XServer& x, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (auto w = x.find("Lumatrope"); w && x.viewable(*w)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

XServer& sharedX() {
  // Opened at the first call and kept until the process exits.
  static XServer x;
  return x;
}

}  // namespace lumatrope::testing
