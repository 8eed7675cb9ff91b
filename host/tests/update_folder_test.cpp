// An install where the program can't replace itself: it fails at once, names the folder and fetches nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "update_support.h"

// Starts the separate helper program against a loopback server that offers a newer version, with
// the installed program in a folder that has no write bits, and judges the result from outside by
// exit code, log text, request count and folder contents. The order matters: the program is
// written before its folder loses write permission, the routes and the CA file exist before the
// spawn, and the log is read after waitpid has returned. The server lives in the test process, so
// its counts show what the helper asked for.
extern char** environ;

namespace lumatrope {
namespace {

namespace fs = std::filesystem;
using testing::HttpsServer;
using testing::TestKey;

constexpr const char* kManifestPath = "/updates/lumatrope.json";
constexpr const char* kPackagePath = "/download/lumatrope-2.0.0";
const std::string kPackage = "#!/bin/sh\necho 2.0.0\n";

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Scratch {
  fs::path path;
  Scratch() {
    std::string tmpl = (fs::path(::testing::TempDir()) / "update-folder-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so it gets a writable buffer, and that same
    // string then holds the real path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
    // Entered by the helper when it runs as nobody.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  ~Scratch() {
    std::error_code ec;
    // The test takes the owner's write bit off this folder. Unless it is given back first, an
    // ordinary user can't unlink the program inside, and the tree stays behind. The error_code
    // forms keep the destructor from throwing.
    fs::permissions(path / "system", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

// The helper as nobody where the test runs as root, so that the folder's permission bits hold for it as they do
// for any user; the install check itself really tries to make a file there.
TEST(UpdateInstallFolder, OneThatCantBeWrittenFailsAtOnceNamingItAndNothingIsDownloaded) {
  TestKey key = TestKey::generate();
  HttpsServer server;
  Scratch dir;
  const fs::path folder = dir.path / "system";
  const fs::path program = folder / "lumatrope";
  fs::create_directory(folder);
  std::ofstream(program) << "#!/bin/sh\necho 1.0.1\n";
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  nlohmann::json manifest = {
      {"version", "2.0.0"},
      {"platforms", {{"linux-x86_64", {{"url", server.url(kPackagePath)}, {"signature", key.sign(kPackage)}}}}}};
  server.serve(kManifestPath, {200, "OK", manifest.dump()});
  server.serve(kPackagePath, {200, "OK", kPackage});
  std::ofstream(dir.path / "ca.pem") << server.certificatePem();

  const std::string log = (dir.path / "helper.log").string();
  // "-" selects the real Linux installer instead of the recording one, and "2" asks for two
  // installs after a single check.
  std::vector<std::string> args = {LUMATROPE_UPDATE_HELPER,
                                   server.url(kManifestPath),
                                   (dir.path / "ca.pem").string(),
                                   key.publicKeyConfig(),
                                   program.string(),
                                   "-",
                                   "2",
                                   "nobody"};
  // These pointers lead into the strings of args, which must therefore stay unchanged until the
  // spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to follow the open action: descriptor 2 copies whatever descriptor 1 is at that moment,
  // the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string output = readText(log);

  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 3) << "every install answered\n" << output;
  // Both installs get the same answer, so the log must end with this line twice. The search for
  // the first "update_install" skips the check's own line.
  const std::string refused = "update_install: error Lumatrope can\u2019t update itself in " + folder.string() +
                              ": that folder can\u2019t be written to (Permission denied).\n";
  EXPECT_EQ(output.substr(output.find("update_install")), refused + refused);
  EXPECT_EQ(server.count(kPackagePath), 0u) << "something was downloaded";
  EXPECT_EQ(readText(program), "#!/bin/sh\necho 1.0.1\n");
  // The one entry is the program; a trial file or a partial copy left behind would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace lumatrope
