// The desktop program's stand-in for the update tests that must end a process: it registers the updater
// against a test server, then checks and installs through the command dispatcher as the page does.
// Arguments: endpoint, CA file, public key, program file, fake installer's output file or "-", installs, and
// optionally "nobody": started as root, the helper then runs as the user nobody, for whom a folder root owns is
// what it is for any user (root writes anywhere, whatever the permission bits say).
// Exit codes: 0 as the updater ends it, 2 when the check fails, 3 when every install answered instead.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.h"
#include "fake_midi.h"
#include "updates/installer.h"
#include "updates/updater.h"

namespace {

using namespace lumatrope;

// Keeps the package it is given and reports the new version as started.
class RecordingInstaller : public updates::Installer {
 public:
  explicit RecordingInstaller(std::string out) : out_(std::move(out)) {}
  void install(std::span<const std::uint8_t> package) override {
    std::ofstream(out_, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    // Room for a second install to get in the way, were installs not one at a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

 private:
  std::string out_;
};

std::future<Answer> call(Host& host, const char* name) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  Call c{name, nlohmann::json::object(), nullptr, Reply([promise](Answer a) { promise->set_value(std::move(a)); })};
  if (!handle_invoke(c, host)) std::abort();
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && !(argc == 8 && std::string(argv[7]) == "nobody")) {
    std::fprintf(stderr, "usage: update_helper endpoint ca pubkey program fake-out|- installs [nobody]\n");
    return 64;
  }
  const std::string program = argv[4], fake = argv[5];
  std::ifstream caFile(argv[2], std::ios::binary);
  updates::UpdaterSettings settings;
  settings.config.endpoints = {argv[1]};
  settings.config.pubkey = argv[3];
  settings.config.installMode = "passive";
  settings.currentVersion = "1.0.1";
  settings.http.caPem.assign(std::istreambuf_iterator<char>(caFile), std::istreambuf_iterator<char>());
  if (fake == "-") {
    settings.installer =
        std::make_shared<updates::LinuxInstaller>(updates::ProgramImage{program, {program, "--updated"}});
  } else {
    settings.installer = std::make_shared<RecordingInstaller>(fake);
  }
  if (argc == 8 && ::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      std::perror("update_helper: cannot become nobody");
      return 65;
    }
  }
  asio::thread_pool pool{4};
  BlockingPool network{4};
  MidiState midi{std::make_shared<midi::FakeMidi>()};
  Pending pending;
  updates::UpdaterService service;
  service.registerUpdater(std::move(settings));
  Host host{pool, network, midi, pending, &service};

  const Answer checked = call(host, "update_check").get();
  std::printf("update_check: %s %s\n", checked.ok ? "ok" : "error", checked.text.c_str());
  std::fflush(stdout);
  if (!checked.ok) return 2;
  std::vector<std::future<Answer>> installs;
  for (int i = 0; i < std::stoi(argv[6]); ++i) installs.push_back(call(host, "update_install"));
  for (auto& install : installs) {
    const Answer a = install.get();
    std::printf("update_install: %s %s\n", a.ok ? "ok" : "error", a.text.c_str());
  }
  std::fflush(stdout);
  return 3;
}
