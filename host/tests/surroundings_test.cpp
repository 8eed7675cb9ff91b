// The built program against what surrounds it: standard output that nobody reads, and an environment that asks the
// web engine for an inspector. Each case starts the program on the test's X server and waits minutes at most: only a
// hang reaches a limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launch_support.h"

namespace lumatrope::testing {
namespace {

using namespace std::chrono_literals;

// A loopback port nobody listens on (the system's pick of a free one).
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// Whether something accepts connections on the loopback port.
bool listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

// The environments of the run's page processes (the web engine's, found by the run's own home in theirs), each as
// its entries.
std::vector<std::vector<std::string>> pageEnvironments(const std::filesystem::path& home) {
  std::vector<std::vector<std::string>> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    if (readAll(e.path() / "comm").rfind("WebKitWebProces", 0) != 0) continue;
    std::vector<std::string> entries;
    std::istringstream environment(readAll(e.path() / "environ"));
    for (std::string entry; std::getline(environment, entry, '\0');) entries.push_back(entry);
    if (std::find(entries.begin(), entries.end(), "HOME=" + home.string()) != entries.end()) found.push_back(entries);
  }
  return found;
}

// One connection for the whole run: an X server resets when its last client leaves.
class Surroundings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.connected()) << "no X server; run under xvfb-run -a"; }
  XServer& x_ = sharedX();
};

// Standard output a pipe whose reader has stopped (an unscrolled `| less`) or has gone (a `| head` that ended): the
// page logs 200 KiB, far more than the pipe holds, so the log's output is left waiting in a write, or its writes fail;
// the program goes on, and a SIGTERM ends it with 0 all the same, within the seconds the log is given at the end (the
// limit is for a hang only). The log file has every record.
TEST_F(Surroundings, AReaderOfStandardOutputThatStoppedOrWentHoldsUpNoEnd) {
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "a reader that went" : "a reader that stopped");
    char folder[] = "/tmp/lumatrope-stdout-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path fifo = std::filesystem::path(folder) / "out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Never read.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    ASSERT_LT(capacity, 200 * 1024) << "the pipe holds every record";
    {
      Program program("/bin/sh", {}, {}, {kPatientWatchdog, "LUMATROPE_TEST_MODE=log kib 200"},
                      {"-c", "exec \"$0\" > \"$1\"", LUMATROPE_TEST_SHOWS, fifo.string()});
      const auto logged = [&](const std::string& text) {
        return eventually([&] { return readAll(program.logFile()).find(text) != std::string::npos; });
      };
      if (gone) {
        // Once the program writes to it: every later write, the one left waiting included, finds no reader.
        ASSERT_TRUE(logged("][lumatrope_lib][INFO] Lumatrope 1.0.1 starting (")) << program.errors();
        ::close(reader);
        reader = -1;
      }
      ASSERT_TRUE(logged("][INFO] logged 200 KiB\n")) << program.errors();
      if (!gone) {
        int unread = 0;
        ASSERT_EQ(::ioctl(reader, FIONREAD, &unread), 0);
        EXPECT_GT(unread, 0) << "the records reach standard output";
      }
      ::kill(program.pid(), SIGTERM);
      EXPECT_EQ(program.wait(30s), std::optional<int>(0)) << program.errors();
      const std::string file = readAll(program.logFile());
      EXPECT_NE(file.find("][webview][INFO] filler 199 "), std::string::npos);
    }
    if (reader >= 0) ::close(reader);
    std::filesystem::remove_all(folder);
  }
}

// The inspector variables set to free loopback ports, both (the engine then serves the one over HTTP) or the plain one
// alone: the release program opens none, so no local user can reach its page; a test build keeps them, which shows
// that the check sees a listener where there is one.
TEST_F(Surroundings, TheReleaseProgramOpensNoInspectorTheEnvironmentAsksFor) {
  struct Case {
    const char* what;
    const char* path;
    bool http;        // WEBKIT_INSPECTOR_HTTP_SERVER set
    bool opensHttp;   // a listener on its port once the window shows
    bool opensPlain;  // and on WEBKIT_INSPECTOR_SERVER's
  };
  const Case cases[] = {
      {"the release program, both set", LUMATROPE_PROGRAM, true, false, false},
      {"the release program, the plain one set", LUMATROPE_PROGRAM, false, false, false},
      {"a test build, both set", LUMATROPE_TEST_SHOWS, true, true, false},
      {"a test build, the plain one set", LUMATROPE_TEST_SHOWS, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int http = freeLoopbackPort(), plain = freeLoopbackPort();
    ASSERT_GT(http, 0);
    ASSERT_GT(plain, 0);
    std::vector<std::string> set{kPatientWatchdog, "LUMATROPE_TEST_MODE=log kib 0",
                                 "WEBKIT_INSPECTOR_SERVER=127.0.0.1:" + std::to_string(plain)};
    if (c.http) set.push_back("WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(http));
    Program program(c.path, {}, {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"}, set);
    const auto w = waitViewable(x_);
    ASSERT_TRUE(w) << program.output();
    // A listener opens with the web context, before the window exists; one expected is waited for all the same.
    if (c.opensHttp || c.opensPlain) {
      EXPECT_TRUE(eventually([&] { return listening(c.opensHttp ? http : plain); })) << program.output();
    }
    EXPECT_EQ(listening(http), c.opensHttp) << "an inspector over HTTP on port " << http;
    EXPECT_EQ(listening(plain), c.opensPlain) << "an inspector on port " << plain;
    if (!c.opensHttp && !c.opensPlain) {
      // Nor does the page's process inherit them.
      std::vector<std::vector<std::string>> pages;
      ASSERT_TRUE(eventually([&] { return !(pages = pageEnvironments(program.home())).empty(); }));
      for (const auto& entry : pages.front())
        EXPECT_EQ(entry.rfind("WEBKIT_INSPECTOR_", 0), std::string::npos) << entry;
    }
    x_.close(*w);
    EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output();
  }
}

}  // namespace
}  // namespace lumatrope::testing
