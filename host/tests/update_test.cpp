// The update commands against a loopback HTTPS server, with a key pair made here: checking, remembering,
// installing, and refusing every download that is not exactly what the key signed.
#include "updates/update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include "dispatch.h"
#include "fake_midi.h"
#include "fake_shell.h"
#include "services/services.h"
#include "services/transfer.h"
#include "update_support.h"
#include "updates/error.h"
#include "updates/installer.h"
#include "updates/leftovers.h"
#include "updates/minisign.h"
#include "updates/updater.h"
#include "updates/version.h"

// Tests updates on three levels: commands dispatched inside this process, whole installs in a
// helper program, and direct calls to the leftover, key, signature and version functions. A
// successful install ends its process, so the in-process fixture has an installer that fails the
// test, and cases that really install go through the helper. A check leaves the found update in
// the shared Pending and a later install takes it from there. The cases therefore publish a
// manifest, check, change the server or the pending update, and then install or check again.
extern char** environ;

namespace lumatrope {
namespace {

namespace fs = std::filesystem;
using testing::FakeShell;
using testing::HttpsServer;
using testing::Route;
using testing::TestKey;

constexpr const char* kManifestPath = "/updates/lumatrope.json";
constexpr const char* kPackagePath = "/download/lumatrope-2.0.0";
// 10 + 18 + 3000 + 1 = 3029 bytes: long enough to be cut at 1000, and to take about 25 minutes at
// 2 bytes a second.
const std::string kPackage = "#!/bin/sh\n# Lumatrope 2.0.0\n" + std::string(3000, 'x') + "\n";

std::string manifest(const std::string& version, const nlohmann::json& notes, const std::string& url,
                     const std::string& signature) {
  // The Windows entry has another address and an unusable signature, so picking the wrong platform
  // can't go unnoticed in an install.
  nlohmann::json m = {{"version", version},
                      {"pub_date", "2026-12-01T10:00:00Z"},
                      {"platforms",
                       {{"linux-x86_64", {{"url", url}, {"signature", signature}}},
                        {"windows-x86_64", {{"url", url + ".msi"}, {"signature", "x"}}}}}};
  // A discarded JSON value stands for "leave the member out", which is a different manifest from
  // one with null notes.
  if (!notes.is_discarded()) m["notes"] = notes;
  return m.dump();
}

// Fails the test when reached: every case that uses it must stop before anything is installed.
class RefusingInstaller : public updates::Installer {
 public:
  void install(std::span<const std::uint8_t>) override {
    ADD_FAILURE() << "the installer ran";
    // ADD_FAILURE only records the failure and goes on. A normal return would count as a finished
    // install, after which the updater ends the process, and with it the whole test run.
    throw updates::UpdaterError("the test's installer refuses");
  }
};

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::path(::testing::TempDir()) / "updates-XXXXXX").string();
    // mkdtemp writes the chosen name into the string, so the path is taken from it afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path, ec);
  }
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UpdateCommands : public ::testing::Test {
 protected:
  TestKey key = TestKey::generate();
  HttpsServer server;
  MidiState midi{std::make_shared<midi::FakeMidi>()};
  Pending pending;
  updates::UpdaterService service;
  // After what their tasks use, so that they are joined before it goes.
  asio::thread_pool pool{4};
  BlockingPool network{4};
  // Holds the members above by reference or address, so it is declared after them and destroyed
  // first.
  Host host{pool, network, midi, pending, &service};

  void SetUp() override { registerUpdater(); }

  // An empty argument selects the working value, so a case can break the key or the endpoint
  // alone. Calling it again replaces the earlier registration.
  void registerUpdater(std::string pubkey = "", std::string endpoint = "") {
    updates::UpdaterSettings settings;
    settings.config.endpoints = {endpoint.empty() ? server.url(kManifestPath) : endpoint};
    settings.config.pubkey = pubkey.empty() ? key.publicKeyConfig() : pubkey;
    settings.config.installMode = "passive";
    settings.currentVersion = "1.0.1";
    // The server's certificate signs itself, so it has to be given as the trusted CA or no request
    // would get through.
    settings.http.caPem = server.certificatePem();
    settings.installer = std::make_shared<RefusingInstaller>();
    service.registerUpdater(std::move(settings));
  }

  void publish(const std::string& version, const nlohmann::json& notes = "Smoother morphs.") {
    // Replaces the route, so the next check sees the new manifest. The signature is made over
    // kPackage whatever version is announced.
    server.serve(kManifestPath, {200, "OK", manifest(version, notes, server.url(kPackagePath), key.sign(kPackage))});
  }

  // Sends a command through the dispatcher as the page would and waits for its answer, so that the
  // cases read as plain sequences.
  Answer call(const char* name) {
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    Call c{name, nlohmann::json::object(), nullptr, Reply([&answered](Answer a) { answered.set_value(a); })};
    EXPECT_TRUE(handle_invoke(c, host));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return answer.get();
  }

  std::optional<std::string> pendingVersion() {
    // Commands run on pool threads and change the pending update there, so even a test's look at
    // it takes the mutex.
    std::lock_guard lock(pending.mutex);
    return pending.update ? std::optional(pending.update->version) : std::nullopt;
  }
};

TEST_F(UpdateCommands, InstallWithoutAFoundUpdateHasNothingToInstall) {
  const Answer before = call("update_install");
  EXPECT_FALSE(before.ok);
  EXPECT_EQ(before.text, "There's no update to install");

  // The offered version equals the running one: the check succeeds with null and must leave
  // nothing to install.
  publish("1.0.1");
  EXPECT_EQ(call("update_check").text, "null");
  EXPECT_EQ(call("update_install").text, "There's no update to install");
  EXPECT_EQ(server.count(kPackagePath), 0u);
}

TEST_F(UpdateCommands, ACheckThatFindsNothingDropsTheUpdateFoundBefore) {
  publish("2.0.0");
  const Answer found = call("update_check");
  ASSERT_TRUE(found.ok) << found.text;
  // Compares the whole text, so the order of the members and the escaping are fixed as well.
  EXPECT_EQ(found.text, R"({"version":"2.0.0","notes":"Smoother morphs."})");
  EXPECT_EQ(pendingVersion(), "2.0.0");

  // A successful check without a newer version clears the pending update, unlike a failed check,
  // which leaves it alone.
  publish("1.0.1");
  EXPECT_EQ(call("update_check").text, "null");
  EXPECT_EQ(pendingVersion(), std::nullopt);
  EXPECT_EQ(call("update_install").text, "There's no update to install");
}

TEST_F(UpdateCommands, AFailedCheckKeepsTheUpdateAndTheInstallStillUsesIt) {
  publish("2.0.0");
  ASSERT_TRUE(call("update_check").ok);
  // The reason and the body are odd on purpose: the message must carry the standard phrase for 503
  // and nothing the server wrote.
  server.serve(kManifestPath, {503, "Busy", "<html>down</html>"});
  const Answer failed = call("update_check");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "Update check request failed with status: 503 Service Unavailable");
  EXPECT_EQ(pendingVersion(), "2.0.0");

  // The kept update's package is asked for; the server has none, which keeps this process alive.
  EXPECT_EQ(call("update_install").text, "Download request failed with status: 404 Not Found");
  // The one package request shows that the install got as far as the download with the update from
  // the first check.
  EXPECT_EQ(server.count(kPackagePath), 1u);
}

TEST_F(UpdateCommands, AFailedDownloadIsTriedAgainWithoutANewCheck) {
  publish("2.0.0");
  ASSERT_TRUE(call("update_check").ok);
  server.serve(kPackagePath, {404, "Gone Fishing", "nothing here"});
  // The second round shows that a failed install doesn't use up the pending update.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Answer a = call("update_install");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Download request failed with status: 404 Not Found");
  }
  // One manifest request but two package requests: the second attempt did not check again.
  EXPECT_EQ(server.count(kManifestPath), 1u);
  EXPECT_EQ(server.count(kPackagePath), 2u);
  EXPECT_EQ(pendingVersion(), "2.0.0");
  for (const auto& request : server.requests()) {
    if (request.path != kPackagePath) continue;
    // at() throws when the header is missing, which fails the test too. The server stores the
    // names in lower case.
    EXPECT_EQ(request.headers.at("accept"), "application/octet-stream");
    EXPECT_EQ(request.headers.at("user-agent"), "lumatrope-updater/1.0.1");
  }
}

// Eight checks against a server that sends 2 bytes a second once held every thread of the shared pool, and
// MIDI and file commands got no answer while they hung. The network has threads of its own, four at most.
TEST_F(UpdateCommands, ChecksThatHangHoldNeitherTheSharedPoolNorMidiOrFileCalls) {
  Route trickling = {200, "OK", manifest("2.0.0", "n", server.url(kPackagePath), key.sign(kPackage))};
  // At 2 bytes a second the manifest takes minutes, so no check can finish by itself while the
  // rest of the test runs.
  trickling.trickleBytes = 2;
  server.serve(kManifestPath, trickling);
  std::vector<std::future<Answer>> checks;
  for (int i = 0; i < 8; ++i) {
    // Shared ownership, because the reply comes long after this round of the loop has ended.
    auto answered = std::make_shared<std::promise<Answer>>();
    checks.push_back(answered->get_future());
    Call c{"update_check", nlohmann::json::object(), nullptr, Reply([answered](Answer a) { answered->set_value(a); })};
    ASSERT_TRUE(handle_invoke(c, host));
  }
  // Waits in steps of 10 ms, up to about 30 seconds, until four checks have reached the server.
  for (int waited = 0; server.count(kManifestPath) < 4 && waited < 30000; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Eight checks were started and the network pool has four threads, so the other four are still
  // queued.
  EXPECT_EQ(server.count(kManifestPath), 4u);

  // Every thread of the shared pool is free: four tasks that wait for each other all run.
  std::atomic<int> arrived{0};
  std::vector<std::future<void>> together;
  // Each task keeps its thread until all four have arrived. If a check held one of the pool's four
  // threads, the count would stand at 3 while the tasks wait.
  for (int i = 0; i < 4; ++i) {
    auto done = std::make_shared<std::promise<void>>();
    together.push_back(done->get_future());
    asio::post(pool, [&arrived, done] {
      ++arrived;
      for (int waited = 0; arrived.load() < 4 && waited < 30000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (arrived.load() == 4) done->set_value();
    });
  }
  for (auto& t : together) EXPECT_EQ(t.wait_for(std::chrono::seconds(60)), std::future_status::ready);

  const Answer inputs = call("midi_inputs");
  EXPECT_TRUE(inputs.ok) << inputs.text;
  EXPECT_EQ(inputs.text, "[]");

  TempDir granted;
  FakeShell shell;
  const AppConfig config = builtInConfig();
  Scopes scopes(std::nullopt);
  // The call below asks about this very folder, so access to it is granted first.
  scopes.grantFolder(granted.path);
  EventListeners events;
  BlockingPool blocking{4};
  Transfers transfers;
  ServiceContext services{shell, config, scopes, pool, events, blocking, transfers};
  std::promise<Answer> exists;
  auto existsAnswer = exists.get_future();
  callService(services, shell.main,
              Call{"plugin:fs|exists", nlohmann::json{{"path", granted.path.string()}}, &shell,
                   Reply([&exists](Answer a) { exists.set_value(a); })});
  ASSERT_EQ(existsAnswer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(existsAnswer.get().text, "true");
  blocking.join();

  // Counted again after the other commands, to show that no queued check slipped in meanwhile.
  EXPECT_EQ(server.count(kManifestPath), 4u) << "more than four checks ran at once";
  for (auto& check : checks) {
    // A wait of zero seconds only looks: a timeout means that the check still has no answer.
    EXPECT_EQ(check.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "a check ended meanwhile";
  }
  // The hang-up stays in force, so the four queued checks are cut off as well once a network
  // thread takes them up.
  server.hangUpTrickles();
  for (auto& check : checks) {
    ASSERT_EQ(check.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The connection closed before the promised Content-Length had arrived, so each check has to
    // report an error.
    EXPECT_FALSE(check.get().ok);
  }
}

// Deadlines set to a second here; the program's own are 30 seconds.
TEST_F(UpdateCommands, ACheckEndsAtItsDeadlineAndASlowDownloadIsAbandoned) {
  // Copies the registered settings, so that the deadline alone differs after registering again.
  updates::UpdaterSettings settings = *service.settings();
  settings.http.checkDeadline = std::chrono::seconds(1);
  service.registerUpdater(settings);
  publish("2.0.0");
  // This quick check runs under the short deadline too and puts 2.0.0 in place, which the late
  // check must then leave untouched.
  ASSERT_TRUE(call("update_check").ok);

  Route trickling = {200, "OK", manifest("3.0.0", "n", server.url(kPackagePath), key.sign(kPackage))};
  trickling.trickleBytes = 2;
  server.serve(kManifestPath, trickling);
  const Answer late = call("update_check");
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.text, "Update check request failed: no whole answer within 1 second");
  // 3.0.0 was on its way when the deadline passed; a partly received manifest must not replace the
  // kept update.
  EXPECT_EQ(pendingVersion(), "2.0.0");

  {
    std::lock_guard lock(pending.mutex);
    // The pending update carries settings of its own, and the install goes by those, so the window
    // is shortened there.
    pending.update->settings.http.slowWindow = std::chrono::seconds(1);
  }
  // 2 bytes a second is far below the limit of 1024, so the first full window of one second ends
  // the download.
  Route slow = {200, "OK", kPackage};
  slow.trickleBytes = 2;
  server.serve(kPackagePath, slow);
  const Answer abandoned = call("update_install");
  EXPECT_FALSE(abandoned.ok);
  EXPECT_EQ(abandoned.text, "Download request failed: less than 1 KiB a second arrived for 1 second");
  // A slow download is given up, not started again.
  EXPECT_EQ(server.count(kPackagePath), 1u);
}

struct CheckCase {
  const char* what;
  std::string version;
  nlohmann::json notes;  // discarded: no notes member at all
  std::string answer;
};

// Makes the test framework print the case's description instead of the bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class UpdateCheckAnswers : public UpdateCommands, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UpdateCheckAnswers, AnswersTheOfferedVersionAndNotesOrNull) {
  const CheckCase& c = GetParam();
  publish(c.version, c.notes);
  const Answer a = call("update_check");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, c.answer);
}

// The running version is 1.0.1. 1.0.2-beta.1 is newer because the patch number decides first,
// while 1.0.1-rc.1 comes before its own release and 1.0.1+linux ranks as equal, so both give null.
// Missing and null notes are answered alike, but empty notes stay an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheckAnswers,
    ::testing::Values(CheckCase{"notes", "2.0.0", "Sharper.\n<b>Bold</b> \"quoted\"",
                                R"({"version":"2.0.0","notes":"Sharper.\n<b>Bold</b> \"quoted\""})"},
                      CheckCase{"no notes", "1.2.0", nlohmann::json(nlohmann::json::value_t::discarded),
                                R"({"version":"1.2.0","notes":null})"},
                      CheckCase{"null notes", "1.0.2", nullptr, R"({"version":"1.0.2","notes":null})"},
                      CheckCase{"empty notes", "1.0.2", "", R"({"version":"1.0.2","notes":""})"},
                      CheckCase{"a pre-release of a later patch", "1.0.2-beta.1", "b",
                                R"({"version":"1.0.2-beta.1","notes":"b"})"},
                      CheckCase{"the running version", "1.0.1", "x", "null"},
                      CheckCase{"an older version", "0.9.7", "x", "null"},
                      CheckCase{"a pre-release of the running version", "1.0.1-rc.1", "x", "null"},
                      CheckCase{"build metadata only", "1.0.1+linux", "x", "null"}),
    [](const auto& info) {
      std::string name = info.param.what;
      // Test names may hold only letters, digits and underscores: "no notes" becomes "no_notes".
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(UpdateCommands, ChecksThatFailReportTheReasonAndKeepThePendingUpdate) {
  HttpsServer stranger;  // its certificate is trusted by no one here
  // The stranger offers a newer version with a valid signature, so the untrusted certificate is
  // the one thing that can stop the check.
  stranger.serve(kManifestPath, {200, "OK", manifest("3.0.0", "x", server.url(kPackagePath), key.sign(kPackage))});
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // The full text goes on with details such as a port or a library's message, so the start is
    // compared.
    std::string error;  // the start of the answer's text
  };
  const Case cases[] = {
      {"a manifest that is not JSON",
       [&] {
         server.serve(kManifestPath, {200, "OK", "<html>Welcome</html>"});
       },
       "The release manifest is not valid JSON: "},
      {"a manifest that is no object",
       [&] {
         server.serve(kManifestPath, {200, "OK", "[1,2]"});
       },
       "The release manifest is not a manifest object"},
      {"a version that is no semantic version",
       [&] {
         // The version has two parts instead of three. The address and signature are dummies, as
         // the check has to stop at the version.
         server.serve(kManifestPath, {200, "OK", manifest("2.0", "x", "https://a/b", "s")});
       },
       "The release manifest's version is not a semantic version: 2.0"},
      {"no download for this platform",
       [&] {
         // The version is fine and newer, but the only entry belongs to another platform.
         server.serve(kManifestPath, {200, "OK", R"({"version":"2.0.0","platforms":{"darwin-aarch64":{}}})"});
       },
       "The release manifest has no download for linux-x86_64"},
      {"an endpoint that answers 404",
       [&] {
         server.serve(kManifestPath, {404, "Nope", ""});
       },
       "Update check request failed with status: 404 Not Found"},
      {"an endpoint whose certificate is not trusted", [&] { registerUpdater("", stranger.url(kManifestPath)); },
       "Update check request failed: SSL certificate problem: "},
      {"a plain http endpoint",
       [&] { registerUpdater("", "http://127.0.0.1:" + std::to_string(server.port()) + kManifestPath); },
       "The update endpoint is not an https address: http://127.0.0.1:"},
      {"a redirect to plain http",
       [&] {
         // The first address is https and trusted, so this shows that the rule also holds for the
         // address a redirect leads to.
         server.serve(kManifestPath,
                      {302, "Found", "", {"Location: http://127.0.0.1:" + std::to_string(server.port()) + "/m"}});
       },
       "Update check request failed: Protocol \"http\" not supported"},
      {"a public key that is not base64", [&] { registerUpdater("not a key!"); },
       "The updates' public key is not base64 text"},
      {"a public key that is no key file", [&] { registerUpdater(testing::base64("just one line\n")); },
       "The updates' public key is not a minisign public-key file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round restores the settings, the manifest and the pending update, so what one case
    // breaks can't carry over to the next.
    registerUpdater();
    publish("2.0.0");
    ASSERT_TRUE(call("update_check").ok);
    c.arrange();
    const Answer a = call("update_check");
    EXPECT_FALSE(a.ok);
    // Searching backwards from position 0 can match only at the start, so 0 means that the text
    // begins with the expected error.
    EXPECT_EQ(a.text.rfind(c.error, 0), 0u) << a.text;
    EXPECT_EQ(pendingVersion(), "2.0.0");
  }
  // The server records a request after a completed handshake, so 0 means that the client left at
  // the certificate.
  EXPECT_EQ(stranger.count(kManifestPath), 0u) << "a request went out over an unchecked connection";
}

TEST_F(UpdateCommands, NoPublicKeyMeansNoCheckAndNothingFetched) {
  updates::UpdaterSettings settings = *service.settings();
  settings.config.pubkey = "";
  service.registerUpdater(settings);
  publish("2.0.0");
  const Answer a = call("update_check");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "No public key is configured for updates, so none can be verified");
  // Not even the manifest was asked for: the missing key is noticed before any request.
  EXPECT_EQ(server.requests().size(), 0u);
}

// What a refusal case may change after a successful check of 2.0.0.
struct Stage {
  HttpsServer& server;
  HttpsServer& stranger;  // a server whose certificate nobody trusts
  const TestKey& key;
  // Refers into Pending, so it may be used only while the fixture holds that mutex.
  updates::Update& update;  // the pending update, changed in place
};

struct InstallCase {
  const char* what;
  std::function<void(Stage&)> arrange;
  std::string error;      // the start of the install's answer
  // False where the fault can be seen before downloading; the test then requires that no server
  // was asked for the package.
  bool downloads = true;  // whether the package may be asked for at all
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.what; }

class UpdateInstallRefuses : public UpdateCommands, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(UpdateInstallRefuses, AnythingButTheSignedPackageAndInstallsNothing) {
  const InstallCase& c = GetParam();
  HttpsServer stranger;
  publish("2.0.0");
  // The good package is served first, so what the case arranges is the only thing wrong.
  server.serve(kPackagePath, {200, "OK", kPackage});
  ASSERT_TRUE(call("update_check").ok);
  {
    // The lock covers just the changes and is released before the install, which works on the same
    // Pending.
    std::lock_guard lock(pending.mutex);
    Stage stage{server, stranger, key, *pending.update};
    c.arrange(stage);
  }
  const Answer a = call("update_install");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text.rfind(c.error, 0), 0u) << a.text;
  if (!c.downloads) {
    // Both servers are counted, since an arranged update may point to either.
    EXPECT_EQ(server.count(kPackagePath) + stranger.count(kPackagePath), 0u);
  }
  // The update is kept after a refusal, so the user can try again.
  EXPECT_EQ(pendingVersion(), "2.0.0");
}

std::string plainUrl(const HttpsServer& server, const std::string& path) {
  // Uses the running server's own port, so the scheme is what is wrong with the address, not an
  // unreachable host.
  return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateInstallRefuses,
    ::testing::Values(
        InstallCase{"tampered bytes",
                    [](Stage& s) {
                      std::string evil = kPackage;
                      // Index 12 is the L of "Lumatrope"; flipping its lowest bit makes it an M,
                      // so the length still fits and one bit differs.
                      evil[12] ^= 1;
                      s.server.serve(kPackagePath, {200, "OK", evil});
                    },
                    "The update's signature does not match the downloaded file"},
        InstallCase{"a download cut short of its length",
                    [](Stage& s) {
                      // The header promises 3029 bytes and 1000 arrive, so the transfer itself
                      // fails with 2029 missing.
                      s.server.serve(kPackagePath, {200, "OK", kPackage.substr(0, 1000), {}, kPackage.size()});
                    },
                    "Download request failed: transfer closed with "},
        InstallCase{"a download cut short with a matching length",
                    [](Stage& s) {
                      // Here the header says 1000 as well, so the transfer succeeds and the
                      // signature has to catch the missing rest.
                      s.server.serve(kPackagePath, {200, "OK", kPackage.substr(0, 1000)});
                    },
                    "The update's signature does not match the downloaded file"},
        InstallCase{"a signature by another key",
                    [](Stage& s) { s.update.signature = TestKey::generate().sign(kPackage); },
                    "The update was signed with another key (key id "},
        InstallCase{"another key posing with the right key id",
                    [](Stage& s) {
                      TestKey other = TestKey::generate();
                      // With the ids equal, the comparison of key ids passes and the signature
                      // check itself must refuse.
                      other.keyId = s.key.keyId;
                      s.update.signature = other.sign(kPackage);
                    },
                    "The update's signature does not match the downloaded file"},
        InstallCase{"a changed trusted comment",
                    [](Stage& s) {
                      s.update.signature =
                          s.key.signWithLine(kPackage, 2, "trusted comment: timestamp:1765000000\tfile:other");
                    },
                    "The update signature's trusted comment does not match its signature"},
        InstallCase{
            "the legacy unhashed form",
            [](Stage& s) { s.update.signature = s.key.sign(kPackage, "timestamp:1765000000\tfile:lumatrope", "Ed"); },
            "The update's signature is not in the prehashed form (ED), so it is refused"},
        InstallCase{"a signature that is no minisign text",
                    [](Stage& s) { s.update.signature = testing::base64("hello\n"); },
                    "The update's signature is not a minisign signature", false},
        InstallCase{"a plain http download", [](Stage& s) { s.update.downloadUrl = plainUrl(s.server, kPackagePath); },
                    "Download request failed: only https addresses are allowed: http://", false},
        InstallCase{"a redirect to plain http",
                    [](Stage& s) {
                      s.server.serve(kPackagePath, {302, "Found", "", {"Location: " + plainUrl(s.server, "/p")}});
                    },
                    "Download request failed: Protocol \"http\" not supported"},
        InstallCase{"a download server whose certificate is not trusted",
                    [](Stage& s) {
                      // The stranger has the genuine package, so a refusal here comes from its
                      // certificate and not from the bytes.
                      s.stranger.serve(kPackagePath, {200, "OK", kPackage});
                      s.update.downloadUrl = s.stranger.url(kPackagePath);
                    },
                    "Download request failed: SSL certificate problem: "},
        InstallCase{"no public key", [](Stage& s) { s.update.settings.pubkey.clear(); },
                    "No public key is configured for updates, so none can be verified", false},
        InstallCase{"a public key that does not parse",
                    [](Stage& s) { s.update.settings.pubkey = testing::base64("untrusted comment: x\nAAAA\n"); },
                    "The updates' public key line is malformed", false}),
    [](const auto& info) {
      std::string name = info.param.what;
      // Same renaming as for the check cases, since test names allow no spaces or punctuation.
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// The subprocess cases: installing ends the process, so it runs in the helper program.
class UpdateInstallEnds : public ::testing::Test {
 protected:
  TestKey key = TestKey::generate();
  HttpsServer server;
  TempDir dir;

  void SetUp() override {
    server.serve(kManifestPath, {200, "OK", manifest("2.0.0", "n", server.url(kPackagePath), key.sign(kPackage))});
    // The helper is a process of its own and gets the certificate as a file path.
    std::ofstream(dir.path / "ca.pem") << server.certificatePem();
    // The helper's temporary folder, kept apart from the system's so that a test can see what a
    // download left there.
    fs::create_directory(dir.path / "tmp");
  }

  // Runs the helper and answers its exit code; its output is printed when the test fails.
  int runHelper(const fs::path& program, const std::string& fakeOut, int installs) {
    const std::string log = (dir.path / "helper.log").string();
    std::vector<std::string> args = {LUMATROPE_UPDATE_HELPER, server.url(kManifestPath), (dir.path / "ca.pem").string(),
                                     key.publicKeyConfig(),   program.string(),          fakeOut,
                                     std::to_string(installs)};
    std::vector<char*> argv;
    // The pointers lead into args, which must not change from here until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"TMPDIR=" + (dir.path / "tmp").string()};
    for (char** e = environ; *e; ++e) {
      // An inherited TMPDIR is left out, so the environment holds just the one set above.
      if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    // Done once env is complete: a growing vector moves its strings, and pointers taken earlier
    // would dangle.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Follows the open action, so error output lands in the same log as normal output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start the helper");
    int status = 0;
    waitpid(pid, &status, 0);
    helperOutput = readText(log);
    // A helper killed by a signal gives 128 plus its number, as shells do: an abort, signal 6,
    // gives 134 and can't pass for one of the helper's own exit codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string helperOutput;
};

TEST_F(UpdateInstallEnds, WithExitCodeZeroOnceTheInstallerHasTheVerifiedBytes) {
  server.serve(kPackagePath, {200, "OK", kPackage});
  const fs::path out = dir.path / "installed";
  // A file name in place of "-" makes the helper use its recording installer, so the program path
  // is never replaced.
  EXPECT_EQ(runHelper(dir.path / "unused", out.string(), 1), 0) << helperOutput;
  EXPECT_EQ(readText(out), kPackage);
  EXPECT_NE(helperOutput.find(R"(update_check: ok {"version":"2.0.0","notes":"n"})"), std::string::npos)
      << helperOutput;
  // The process ends inside the install, before an answer could be printed, so such a line would
  // mean that the updater came back.
  EXPECT_EQ(helperOutput.find("update_install"), std::string::npos) << "the page got an answer: " << helperOutput;
  EXPECT_TRUE(fs::is_empty(dir.path / "tmp")) << "the private download folder was left behind";
}

TEST_F(UpdateInstallEnds, TwoInstallsBothDownloadAndOnlyTheFirstInstalls) {
  // Neither download is answered before both have been asked for.
  server.serve(kPackagePath, {200, "OK", kPackage, {}, std::nullopt, 2});
  const fs::path out = dir.path / "installed";
  EXPECT_EQ(runHelper(dir.path / "unused", out.string(), 2), 0) << helperOutput;
  EXPECT_EQ(server.count(kPackagePath), 2u);
  // The recording installer appends, so a second run would leave 6058 bytes instead of 3029.
  EXPECT_EQ(readText(out), kPackage) << "the installer ran more than once";
}

TEST_F(UpdateInstallEnds, TheNewVersionReplacesTheProgramAndIsStarted) {
  const fs::path program = dir.path / "bin" / "lumatrope";
  const fs::path marker = dir.path / "started";
  fs::create_directory(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\necho old version\n";
  // Mode 0750 is unlike what a newly made file gets, so finding it on the new program shows that
  // the old mode was carried over.
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The new version is a script that writes its own path and arguments to the marker, which proves
  // both that it ran and how it was started.
  const std::string next = "#!/bin/sh\necho \"$0 $*\" > '" + marker.string() + "'\n";
  // Replaces the manifest from SetUp, because this case signs another package.
  server.serve(kManifestPath, {200, "OK", manifest("2.0.0", nullptr, server.url(kPackagePath), key.sign(next))});
  server.serve(kPackagePath, {200, "OK", next});

  EXPECT_EQ(runHelper(program, "-", 1), 0) << helperOutput;
  EXPECT_EQ(readText(program), next);
  EXPECT_EQ(fs::status(program).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1)
      << "something was left beside the program";
  // The new version runs on its own after the helper ended.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop above waits up to 10 seconds, 200 times 50 ms. The text is the script's path and the
  // argument that the installer starts it with.
  EXPECT_EQ(readText(marker), program.string() + " --updated\n");
  EXPECT_TRUE(fs::is_empty(dir.path / "tmp"));
}

TEST_F(UpdateInstallEnds, ATamperedDownloadLeavesTheProgramAsItWas) {
  const fs::path program = dir.path / "lumatrope";
  std::ofstream(program) << "old";
  // One byte more than was signed, with a matching Content-Length, so the download succeeds and
  // the signature refuses it.
  server.serve(kPackagePath, {200, "OK", kPackage + "!"});
  // 3 means that the helper got an answer to its install and went on to its normal end.
  EXPECT_EQ(runHelper(program, "-", 1), 3) << helperOutput;
  EXPECT_NE(helperOutput.find("update_install: error The update's signature does not match the downloaded file"),
            std::string::npos)
      << helperOutput;
  EXPECT_EQ(readText(program), "old");
  // The CA file, the helper's log and temporary folder, and the program: nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 4);
  EXPECT_TRUE(fs::is_empty(dir.path / "tmp"));
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  // A set sorts the names, so the order in which the directory lists them doesn't matter.
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// An update that ended with the program leaves its download folder, and its copy beside the program; a later
// start removes those that no running instance holds, and nothing else.
TEST(UpdateLeftovers, StaleOnesAreRemovedAndHeldOnesAndOthersKept) {
  TempDir dir;
  const fs::path tmp = dir.path / "tmp", bin = dir.path / "bin", elsewhere = dir.path / "elsewhere";
  for (const fs::path& p : {tmp, bin, elsewhere, tmp / "lumatrope-update-aaaaaa", tmp / "lumatrope-update-bbbbbb",
                            tmp / "lumatrope-update-", tmp / "lumatrope-other"}) {
    fs::create_directory(p);
  }
  std::ofstream(bin / "lumatrope") << "program";
  // The target of both symbolic links below; a clean-up that followed a link would reach it.
  std::ofstream(elsewhere / "keep") << "k";
  std::ofstream(tmp / "lumatrope-update-aaaaaa" / "package") << "half";  // from before folders had a lock
  // A lock file exists here but nobody holds a lock on it, so the folder counts as stale.
  std::ofstream(tmp / "lumatrope-update-bbbbbb" / "lock");
  std::ofstream(tmp / "lumatrope-update-bbbbbb" / "package") << "half";
  // Has the right prefix but is a file, so it must stay.
  std::ofstream(tmp / "lumatrope-update-file") << "a file, not a folder";
  fs::create_directory_symlink(elsewhere, tmp / "lumatrope-update-link");
  // Stands for a running instance's download and must outlive the clean-up call, since its
  // destructor gives the folder up.
  const updates::PrivateFolder held(tmp);
  std::ofstream(held.path() / "package") << "downloading";

  std::ofstream(bin / ".lumatrope.update-cccccc") << "half";
  const int copy = ::open((bin / ".lumatrope.update-dddddd").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(copy, 0);
  // The lock belongs to this open file, so the clean-up meets it when it opens the copy itself,
  // even within the same process.
  ASSERT_EQ(::flock(copy, LOCK_EX), 0);
  // Near misses: this one belongs to another program name, and the next lacks the leading dot.
  std::ofstream(bin / ".other.update-eeeeee");
  std::ofstream(bin / "lumatrope.update-ffffff");
  fs::create_symlink(elsewhere / "keep", bin / ".lumatrope.update-link");

  updates::removeStaleLeftovers(tmp, bin / "lumatrope");
  // The folders ending in aaaaaa and bbbbbb are gone; the held one, the bare prefix, the other
  // name, the file and the link remain.
  EXPECT_EQ(namesIn(tmp), (std::set<std::string>{held.path().filename().string(), "lumatrope-update-",
                                                 "lumatrope-other", "lumatrope-update-file", "lumatrope-update-link"}));
  // Just the unlocked copy ending in cccccc is gone.
  EXPECT_EQ(namesIn(bin), (std::set<std::string>{"lumatrope", ".lumatrope.update-dddddd", ".other.update-eeeeee",
                                                 "lumatrope.update-ffffff", ".lumatrope.update-link"}));
  EXPECT_EQ(readText(held.path() / "package"), "downloading");
  // The links were not followed, so the file behind them is still there.
  EXPECT_EQ(namesIn(elsewhere), std::set<std::string>{"keep"});
  ::close(copy);
}

// Another instance's clean-up running all the while never takes a download folder from its owner, not even
// one made a moment before it looked.
TEST(UpdateLeftovers, AFolderMadeDuringAnotherInstancesCleanUpStaysItsOwners) {
  TempDir dir;
  const fs::path tmp = dir.path / "tmp";
  fs::create_directory(tmp);
  std::atomic<bool> done{false};
  std::thread cleanUp([&] {
    while (!done) updates::removeStaleLeftovers(tmp, dir.path / "lumatrope");
  });
  // Each round makes a folder, uses it and lets it go while the other thread keeps cleaning, so
  // the moment between making and locking is met many times.
  for (int i = 0; i < 300; ++i) {
    const updates::PrivateFolder folder(tmp);
    std::ofstream(folder.path() / "package") << i;
    if (readText(folder.path() / "package") != std::to_string(i)) {
      ADD_FAILURE() << "the download folder was taken at attempt " << i;
      // Leaves the loop rather than the test: the thread must still be stopped and joined, as
      // destroying a running std::thread ends the program.
      break;
    }
  }
  done = true;
  cleanUp.join();
  // The last folder went with its round, and whatever the clean-up touched is gone as well.
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(Minisign, ConfiguredKeysParseAndForeignTextIsRefused) {
  const TestKey key = TestKey::generate();
  EXPECT_EQ(key.publicKeyConfig().size(), 152u);
  // A line feed at the end of the configured key is accepted.
  EXPECT_EQ(updates::parsePublicKey(key.publicKeyConfig() + "\n").keyId, key.keyId);
  struct Case {
    const char* what;
    std::string configured;
    const char* error;
  };
  // Skips the comment line, 55 characters and its line feed, and leaves the key line.
  const std::string keyLine = testing::fromBase64(key.publicKeyConfig()).substr(56);
  // The last case has a record of the right length, 2 + 40 = 42 bytes, so the letters "Ez" alone
  // give it away.
  const Case cases[] = {
      {"nothing", "  ", "No public key is configured for updates, so none can be verified"},
      {"not base64", "RWQ*", "The updates' public key is not base64 text"},
      {"the key line alone", testing::base64(keyLine), "The updates' public key is not a minisign public-key file"},
      {"a signature key line",
       testing::base64("untrusted comment: x\n" + testing::base64("Ez" + std::string(40, 'k')) + "\n"),
       "The updates' public key is not an Ed25519 key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      updates::parsePublicKey(c.configured);
      // Reached only when parsing did not throw, which is the failure here.
      ADD_FAILURE() << "accepted";
    } catch (const updates::UpdaterError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(Minisign, AcceptsTheSignatureFileAsTextOrBase64) {
  const TestKey key = TestKey::generate();
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(kPackage.data()), kPackage.size());
  const auto pub = updates::parsePublicKey(key.publicKeyConfig());
  // sign gives base64 of the signature file; the second call below passes the same kind of file as
  // plain text, and both must verify.
  EXPECT_NO_THROW(updates::verifySignature(pub, updates::parseSignature(key.sign(kPackage)), bytes));
  EXPECT_NO_THROW(
      updates::verifySignature(pub, updates::parseSignature(testing::fromBase64(key.sign(kPackage))), bytes));
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // The precedence example of semver.org, lowest first, with build metadata that never counts.
  const char* ordered[] = {"0.9.9",        "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0+build.7",    "1.0.1",
                           "1.2.0",        "1.10.0",        "2.0.0"};
  // Compares every version with every other and with itself, so the result must match the order of
  // the positions both ways round, and be equal on the diagonal.
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      const auto a = updates::parseVersion(ordered[i]), b = updates::parseVersion(ordered[j]);
      ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[j];
      // Numeric parts compare as numbers, so beta.2 comes before beta.11 and 1.2.0 before 1.10.0,
      // and a number ranks below a word, so alpha.1 comes before alpha.beta.
      EXPECT_EQ(updates::compareVersions(*a, *b), i <=> j) << ordered[i] << " vs " << ordered[j];
    }
  }
  EXPECT_EQ(updates::compareVersions(*updates::parseVersion("1.0.0+a"), *updates::parseVersion("1.0.0+b")),
            std::strong_ordering::equal);
}

TEST(SemanticVersion, RefusesWhatIsNoSemanticVersion) {
  // Among these are leading zeros, empty parts, surrounding blanks and a characters outside the
  // allowed set. The last number is 2 to the power of 64, one more than 64 bits can hold, and must
  // be refused rather than wrap round to 0.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "v1.0.0", " 1.0.0", "1.0.0 ", "1.0.0-",
                           "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0+a_b", "1.-1.0", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(updates::parseVersion(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace lumatrope
