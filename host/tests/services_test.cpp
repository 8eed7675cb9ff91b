// The service permission check, the file-system scopes and the opener's address check.
#include "services/services.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fake_shell.h"
#include "gobject_ptr.h"
#include "log.h"
#include "services/dialog.h"
#include "services/fs_resolve.h"
#include "services/opener.h"
#include "services/scopes.h"
#include "services/stale_parts.h"
#include "shell/transfer_scheme.h"
#include "user_folders.h"

namespace lumatrope {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeShell;

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

fs::path scratchFolder() {
  std::string tmpl = (fs::path(::testing::TempDir()) / "scopes-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return fs::canonical(tmpl);
}

// With no logger installed, as in these tests, the log's records go to standard output.
std::string loggedDuring(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  return ::testing::internal::GetCapturedStdout();
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string base64Of(const std::string& bytes) {
  g_autofree gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return text;
}

TEST(Permissions, RefusesUnlistedKeysAndReportsUnprovidedOnesAsUnsupported) {
  const AppConfig config = builtInConfig();
  struct Case {
    const char* label;
    const char* key;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"main", "plugin:window|show", std::nullopt},
      {"main", "plugin:fs|read_file", std::nullopt},
      {"main", "plugin:dialog|open", std::nullopt},
      {"main", "plugin:window|close", "plugin:window|close is not allowed for window \"main\""},
      {"main", "plugin:window|set_size", "plugin:window|set_size is not allowed for window \"main\""},
      {"main", "plugin:updater|check", "plugin:updater|check is not allowed for window \"main\""},
      {"main", "plugin:fs|read_file ", "plugin:fs|read_file  is not allowed for window \"main\""},
      {"main", "plugin:FS|read_file", "plugin:FS|read_file is not allowed for window \"main\""},
      {"other", "plugin:window|show", "plugin:window|show is not allowed for window \"other\""},
      {"main", "plugin:menu|new", "unsupported command"},
      {"main", "plugin:fs|stat", "unsupported command"},
  };
  for (const auto& c : cases) EXPECT_EQ(serviceRefusal(config, c.label, c.key), c.refusal) << c.key;
}

TEST(Permissions, EveryKeyThePageUsesAndEveryProvidedServiceIsGranted) {
  const AppConfig config = builtInConfig();
  const auto& granted = config.permissions.at("main");
  EXPECT_EQ(granted.size(), 111u);
  for (const auto& [key, command] : serviceCommands()) EXPECT_EQ(granted.count(key), 1u) << key << " is unreachable";

  const std::regex keyPattern(R"(plugin:[a-z_]+\|[a-z_]+)");
  std::set<std::string> used;
  for (const auto& entry : fs::recursive_directory_iterator(LUMATROPE_PAGE_SOURCES)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".ts" && ext != ".svelte")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), keyPattern), end; it != end; ++it)
      used.insert(it->str());
  }
  EXPECT_FALSE(used.empty()) << "no service key found in " << LUMATROPE_PAGE_SOURCES;
  for (const auto& key : used) EXPECT_EQ(granted.count(key), 1u) << key << " is used by the page but not granted";
}

TEST(Scopes, AllowsOnlyPathsInsideAGrantAfterCanonicalising) {
  const fs::path root = scratchFolder();
  fs::create_directories(root / "a" / "b");
  fs::create_directories(root / "a" / "bc");
  fs::create_directories(root / "outside");
  fs::create_directory_symlink(root / "outside", root / "a" / "b" / "out-link");
  fs::create_directory_symlink(root / "a" / "b", root / "outside" / "in-link");
  std::ofstream(root / "a" / "f.wav") << "x";

  Scopes scopes(root / "store" / "scopes.json");
  scopes.grantFolder(root / "a" / "b");
  scopes.grantFile(root / "a" / "f.wav");
  struct Case {
    const char* what;
    fs::path path;
    bool allowed;
  };
  const Case cases[] = {
      {"the folder itself", root / "a" / "b", true},
      {"a file inside", root / "a" / "b" / "x.wav", true},
      {"a path that does not exist yet", root / "a" / "b" / "new" / "deeper" / "y.wav", true},
      {"a dot segment", root / "a" / "b" / "." / "x.wav", true},
      {"a sibling", root / "a" / "c.wav", false},
      {"the parent", root / "a", false},
      {"a prefix sibling", root / "a" / "bc" / "x.wav", false},
      {"up and out with ..", root / "a" / "b" / ".." / "bc" / "x.wav", false},
      {"up and out past a missing folder", root / "a" / "b" / "missing" / ".." / ".." / "c.wav", false},
      {"a symlink out", root / "a" / "b" / "out-link" / "x.wav", false},
      {"a symlink in from outside", root / "outside" / "in-link" / "x.wav", true},
      {"the granted file", root / "a" / "f.wav", true},
      {"a longer name than the file", root / "a" / "f.wav2", false},
      {"below the granted file", root / "a" / "f.wav" / "x", false},
      {"a relative path", fs::path("a") / "b" / "x.wav", false},
      {"nothing", fs::path(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(scopes.allows(c.path), c.allowed) << c.what << ": " << c.path;

  // Another run reads the same grants back.
  scopes.waitForSaves();
  Scopes reloaded(root / "store" / "scopes.json");
  for (const auto& c : cases) EXPECT_EQ(reloaded.allows(c.path), c.allowed) << "after a reload, " << c.what;

  // A damaged store grants nothing rather than something.
  std::ofstream(root / "store" / "scopes.json") << "{\"folders\": [";
  std::unique_ptr<Scopes> damaged;
  const std::string logged = loggedDuring([&] { damaged = std::make_unique<Scopes>(root / "store" / "scopes.json"); });
  EXPECT_NE(logged.find("cannot be read"), std::string::npos) << logged;
  EXPECT_FALSE(damaged->allows(root / "a" / "b" / "x.wav"));
  fs::remove_all(root);
}

// The store is a file anyone with the user's rights can change; each entry is judged on its own.
TEST(Scopes, LoadsEachStoredGrantOnItsOwnAndLeavesOutOnlyTheBadOnes) {
  const fs::path root = scratchFolder();
  const fs::path good = root / "good";
  const fs::path latin1 = root / "caf\xe9";
  const fs::path store = root / "scopes.json";
  struct Entry {
    const char* what;
    json entry;
    bool kept;
  };
  const Entry entries[] = {
      {"a path as today's store writes it", good.string(), true},
      {"a path's bytes", {{"base64", base64Of(latin1.string())}}, true},
      {"empty, which once granted the whole file system", "", false},
      {"relative", "relative/x", false},
      {"with ..", (good / ".." / ".." / "etc").string(), false},
      {"with .", (good / "." / "x").string(), false},
      {"a doubled separator", root.string() + "//also", false},
      {"a trailing separator", (root / "also").string() + "/", false},
      {"a NUL", std::string("/etc\0/x", 7), false},
      {"bytes that are not base64", {{"base64", "L2V0Yw!="}}, false},
      {"a number", 42, false},
      {"null", nullptr, false},
      {"an object of another shape", {{"path", good.string()}}, false},
  };
  json folders = json::array();
  std::size_t bad = 0;
  for (const auto& e : entries) {
    folders.push_back(e.entry);
    bad += e.kept ? 0 : 1;
  }
  std::ofstream(store) << json{{"folders", folders}, {"files", "not a list"}}.dump();

  std::unique_ptr<Scopes> scopes;
  const std::string logged = loggedDuring([&] { scopes = std::make_unique<Scopes>(store); });
  EXPECT_EQ(countOf(logged, "[WARN]"), bad + 1) << logged;
  EXPECT_NE(logged.find("The granted files in " + store.string() + " are not a list"), std::string::npos) << logged;
  EXPECT_TRUE(scopes->allows(good / "t.wav"));
  EXPECT_TRUE(scopes->allows(latin1 / "t.wav"));
  for (const fs::path& refused : {fs::path("/etc/passwd"), root / "also" / "t.wav", fs::path("/x")}) {
    EXPECT_FALSE(scopes->allows(refused)) << refused;
  }

  // The next save keeps what was good, bytes and all, and nothing of the rest.
  scopes->grantFolder(root / "also");
  scopes->waitForSaves();
  const json saved = json::parse(std::ifstream(store));
  EXPECT_EQ(saved["folders"].size(), 3u) << saved.dump();
  Scopes reloaded(store);
  for (const fs::path& allowed : {good / "t.wav", latin1 / "t.wav", root / "also" / "t.wav"}) {
    EXPECT_TRUE(reloaded.allows(allowed)) << allowed;
  }
  fs::remove_all(root);
}

TEST(Scopes, AStoreThatCannotBeReadGrantsNothingAndSaysSo) {
  const fs::path root = scratchFolder();
  fs::create_directories(root / "granted");
  const std::string grant = json{{"folders", {(root / "granted").string()}}}.dump();
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"cut short", [&](const fs::path& p) { std::ofstream(p) << grant.substr(0, grant.size() - 2); },
       "it is not a JSON object"},
      {"a list", [&](const fs::path& p) { std::ofstream(p) << "[" << grant << "]"; }, "it is not a JSON object"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "it is not a file"},
      {"a named pipe, which held the start", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "it is not a file"},
  };
  for (const auto& c : cases) {
    const fs::path store = root / "scopes.json";
    fs::remove_all(store);
    c.make(store);
    std::unique_ptr<Scopes> scopes;
    const std::string logged = loggedDuring([&] { scopes = std::make_unique<Scopes>(store); });
    EXPECT_NE(logged.find("The granted folders in " + store.string() + " cannot be read (" + c.reason +
                          "); none are granted"),
              std::string::npos)
        << c.what << ": " << logged;
    EXPECT_FALSE(scopes->allows(root / "granted" / "t.wav")) << c.what;
  }
  fs::remove_all(root);
}

TEST(Scopes, KeepsGrantsOfAnyNameOnceEachAndForTheRunWhenTheyCannotBeSaved) {
  const fs::path root = scratchFolder();
  const fs::path latin1 = root / "caf\xe9";
  const fs::path plain = root / "plain";
  fs::create_directories(latin1);
  fs::create_directories(plain);
  const fs::path store = root / "store" / "scopes.json";
  {
    Scopes scopes(store);
    scopes.grantFolder(latin1);
    scopes.grantFolder(plain);
    // A name that is not UTF-8 made every later save fail, so this grant was lost at the next start.
    scopes.grantFolder(plain / ".");
    scopes.grantFile(plain / "a.wav");
    scopes.grantFile(plain / "a.wav");
  }
  const json saved = json::parse(std::ifstream(store));
  EXPECT_EQ(saved["folders"].size(), 2u) << saved.dump();
  EXPECT_EQ(saved["files"].size(), 1u) << saved.dump();
  Scopes reloaded(store);
  EXPECT_TRUE(reloaded.allows(latin1 / "t.wav"));
  EXPECT_TRUE(reloaded.allows(plain / "t.wav"));

  struct Case {
    const char* what;
    std::optional<fs::path> store;
    std::string logged;
  };
  std::ofstream(root / "a-file") << "x";
  const Case cases[] = {
      {"a store that cannot be written", root / "a-file" / "scopes.json",
       "Cannot save the granted folders to " + (root / "a-file" / "scopes.json").string()},
      {"no folder for a store", std::nullopt, "There is no folder to keep the granted folders in"},
  };
  for (const auto& c : cases) {
    const std::string logged = loggedDuring([&] {
      Scopes scopes(c.store);
      scopes.grantFolder(plain);
      EXPECT_TRUE(scopes.allows(plain / "t.wav")) << c.what;
    });
    EXPECT_NE(logged.find(c.logged), std::string::npos) << c.what << ": " << logged;
    EXPECT_NE(logged.find("until Lumatrope quits"), std::string::npos) << c.what << ": " << logged;
  }
  fs::remove_all(root);
}

// Two instances on one configuration folder each saved only their own grants, and the last to save won.
TEST(Scopes, TwoInstancesSharingAStoreKeepEachOthersGrants) {
  const fs::path root = scratchFolder();
  const fs::path store = root / "config" / "scopes.json";
  const fs::path latin1 = root / "caf\xe9";
  fs::create_directories(latin1);
  {
    Scopes earlier(store);
    earlier.grantFolder(latin1);  // kept as its bytes
  }
  Scopes first(store), second(store);
  constexpr int kEach = 40;
  std::vector<std::thread> granting;
  for (Scopes* scopes : {&first, &second}) {
    granting.emplace_back([scopes, root, tag = scopes == &first ? "a" : "b"] {
      for (int i = 0; i < kEach; ++i) {
        const fs::path folder = root / (tag + std::to_string(i));
        fs::create_directories(folder);
        scopes->grantFolder(folder);
      }
    });
  }
  for (auto& t : granting) t.join();
  first.grantFile(root / "saved.wav");
  first.waitForSaves();
  second.waitForSaves();

  struct stat lock {};
  ASSERT_EQ(::stat((root / "config" / "scopes.lock").c_str(), &lock), 0);
  second.grantFolder(root / "a0");
  second.waitForSaves();
  struct stat again {};
  ASSERT_EQ(::stat((root / "config" / "scopes.lock").c_str(), &again), 0);
  EXPECT_EQ(lock.st_ino, again.st_ino) << "the lock file is never replaced";

  Scopes reloaded(store);
  for (const char* tag : {"a", "b"}) {
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(reloaded.allows(root / (tag + std::to_string(i)) / "t.wav")) << tag << i;
  }
  EXPECT_TRUE(reloaded.allows(latin1 / "t.wav"));
  EXPECT_TRUE(reloaded.allows(root / "saved.wav"));
  const json saved = json::parse(std::ifstream(store));
  EXPECT_EQ(saved["folders"].size(), 2u * kEach + 1) << saved.dump();
  fs::remove_all(root);
}

// A folder choice saved the grants on the main thread, holding the grants' mutex, waiting on the lock with no
// limit: with another program holding the lock the window and every file command stalled. The grant is in
// force at once; the save gives up after a while, says so once, and is made once the lock is free.
TEST(Scopes, ALockHeldElsewhereHoldsNoGrantBackAndTheSaveFollowsItsRelease) {
  const fs::path root = scratchFolder();
  const fs::path store = root / "config" / "scopes.json";
  fs::create_directories(root / "config");
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(release[1]);
    const int fd = ::open((root / "config" / "scopes.lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    char c = 'x';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    [[maybe_unused]] const ssize_t n = ::read(release[0], &c, 1);  // until the test lets go
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other program holds the lock";
  {
    Scopes scopes(store, Scopes::Saving{std::chrono::milliseconds(200), std::chrono::milliseconds(300)});
    const std::string logged = loggedDuring([&] {
      scopes.grantFolder(root / "a");
      EXPECT_TRUE(scopes.allows(root / "a" / "t.wav"));
      EXPECT_EQ(scopes.grants().folders.size(), 1u);
      scopes.waitForSaves();
      scopes.grantFolder(root / "b");
      EXPECT_TRUE(scopes.allows(root / "b" / "t.wav"));
      scopes.waitForSaves();
    });
    EXPECT_EQ(countOf(logged, "another program has held " + (root / "config" / "scopes.lock").string() + " for 0.2 s"),
              1u)
        << logged;
    EXPECT_FALSE(fs::exists(store));
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    // Tried again in a while, with nothing granted meanwhile.
    json saved = json::object();
    const auto folders = [&] { return saved.is_object() && saved.contains("folders") ? saved["folders"].size() : 0u; };
    for (int i = 0; i < 6000 && folders() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(store);
      if (in) saved = json::parse(in, nullptr, false);
    }
    EXPECT_EQ(folders(), 2u) << saved.dump();
  }
  ::close(ready[0]);
  fs::remove_all(root);
}

// GLib takes a relative $XDG_CONFIG_HOME or $XDG_DATA_HOME as it is; the grants and the log never live
// relative to wherever the program was started, nor in a shared temporary folder.
TEST(UserFolders, TakeGlibsFolderWhenAbsoluteElseTheHomeFoldersElseNone) {
  struct Case {
    const char* glib;
    const char* home;
    std::optional<fs::path> folder;
  };
  const Case cases[] = {
      {"/home/u/.config", "/home/u", fs::path("/home/u/.config")},
      {"/xdg", "/home/u", fs::path("/xdg")},
      {"xdg", "/home/u", fs::path("/home/u/.config")},
      {"", "/home/u", fs::path("/home/u/.config")},
      {"xdg", "home", std::nullopt},
      {"home/.config", "home", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(userFolder(c.glib, c.home, ".config"), c.folder) << c.glib << ", " << c.home;
  const auto store = defaultScopeStore("qel.Lumatrope");
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->is_absolute());
  EXPECT_TRUE(store->string().ends_with("/qel.Lumatrope/scopes.json")) << *store;
}

// What is opened is the address written again from the parsed parts that were checked: the page's own
// text went to the launcher before, line breaks, blanks and all.
TEST(Opener, OpensOnlyTheConfiguredSitesAsParsedAndChecked) {
  const std::vector<std::string> patterns = {"https://lumatrope.example/*", "https://qel.example/docs/*"};
  struct Case {
    std::string url;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"https://lumatrope.example/", "https://lumatrope.example/"},
      {"https://lumatrope.example", "https://lumatrope.example"},
      {"https://lumatrope.example/help/", "https://lumatrope.example/help/"},
      {"HTTPS://Lumatrope.EXAMPLE/privacy/", "https://Lumatrope.EXAMPLE/privacy/"},
      {"https://lumatrope.example:443/x", "https://lumatrope.example:443/x"},
      {"https://lumatrope.example/a%2Fb?q=1#f", "https://lumatrope.example/a%2Fb?q=1#f"},
      {"https://lumatrope.example/a b", "https://lumatrope.example/a%20b"},
      {"https://lumatrope.example/\n--new-window", "https://lumatrope.example/%0A--new-window"},
      {"https://qel.example/docs/a", "https://qel.example/docs/a"},
      {"https://qel.example/docs", "https://qel.example/docs"},
      {"https://qel.example/", std::nullopt},
      {"https://qel.example/docsx", std::nullopt},
      {"https://qel.example/docs/../private", std::nullopt},
      {"https://qel.example/docs/%2e%2e/private", std::nullopt},
      {"https://qel.example/docs%2Fa", std::nullopt},
      {"https://lumatrope.example.evil/", std::nullopt},
      {"https://xlumatrope.example/", std::nullopt},
      {"https://lumatrope.example@evil.example/", std::nullopt},
      {"https://lumatrope.example\\@evil.example/", std::nullopt},
      {"https://evil.example/https://lumatrope.example/", std::nullopt},
      {"https://evil.example/?u=https://lumatrope.example/", std::nullopt},
      {std::string("https://lumatrope.example/\0@evil.example/", 41), std::nullopt},
      {"http://lumatrope.example/", std::nullopt},
      {"https://lumatrope.example:8443/", std::nullopt},
      {"javascript:alert(1)//https://lumatrope.example/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"lumatrope.example/", std::nullopt},
      {" https://lumatrope.example/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checkedUrl(patterns, c.url), c.opened) << c.url;
}

class FileService : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratchFolder();
    fs::create_directories(root_ / "granted");
    fs::create_directories(root_ / "other");
    scopes_ = std::make_unique<Scopes>(root_ / "scopes.json");
    scopes_->grantFolder(root_ / "granted");
    scopes_->waitForSaves();
    services_ = std::make_unique<ServiceContext>(
        ServiceContext{shell_, config_, *scopes_, pool_, events_, blocking_, transfers_});
  }
  void TearDown() override {
    blocking_.join();
    pool_.join();
    services_.reset();
    scopes_.reset();  // its last save made
    fs::remove_all(root_);
  }

  Answer call(const std::string& key, json args) { return callWith(key, std::move(args)); }

  Answer callWith(const std::string& key, Payload payload, ServiceContext* services = nullptr) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Answer> got;
    callService(services ? *services : *services_, shell_.main,
                Call{key, std::move(payload), &shell_, Reply([&](Answer a) {
                       std::lock_guard lock(m);
                       got = std::move(a);
                       cv.notify_all();
                     })});
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.has_value(); });
    return got.value_or(Answer{false, "<no answer>"});
  }

  // The page's two steps of a write: the call, then the bytes in pieces of `piece` bytes, as the scheme
  // takes them. The failure text of either, or nothing.
  std::optional<std::string> writeThrough(const std::string& path, const std::string& bytes,
                                          std::size_t piece = kMaxWritePiece) {
    const Answer a = call("plugin:fs|write_file", {{"path", path}, {"size", bytes.size()}});
    if (!a.ok) return a.text;
    const std::string token = json::parse(a.text).at("token");
    std::size_t offset = 0;
    do {
      auto begun = transfers_.beginWrite(token, "main", offset);
      if (auto* error = std::get_if<std::string>(&begun)) return *error;
      const std::string part = bytes.substr(offset, piece);
      GObjectPtr<GInputStream> body(g_memory_input_stream_new_from_data(part.data(), part.size(), nullptr));
      if (auto error = receivePiece(transfers_, token, *std::get<0>(begun), body.get())) return error;
      offset += part.size();
    } while (offset < bytes.size());
    return std::nullopt;
  }

  // The page's two steps of a read: the bytes, or the failure text of either step.
  std::variant<std::string, std::string> readThrough(const std::string& path) {
    const Answer a = call("plugin:fs|read_file", {{"path", path}});
    if (!a.ok) return std::variant<std::string, std::string>(std::in_place_index<1>, a.text);
    return readToken(json::parse(a.text).at("token"));
  }

  // The pieces of a read token, in order until a short one, as the page asks for them.
  std::variant<std::string, std::string> readToken(const std::string& token) {
    std::string bytes;
    for (;;) {
      auto begun = transfers_.beginRead(token, "main", bytes.size());
      if (auto* error = std::get_if<std::string>(&begun)) {
        return std::variant<std::string, std::string>(std::in_place_index<1>, *error);
      }
      std::string piece;
      if (auto error = sendPiece(transfers_, token, *std::get<0>(begun), bytes.size(), piece)) {
        return std::variant<std::string, std::string>(std::in_place_index<1>, *error);
      }
      bytes += piece;
      if (piece.size() < kMaxReadPiece) return std::variant<std::string, std::string>(std::in_place_index<0>, bytes);
    }
  }

  fs::path root_;
  AppConfig config_ = builtInConfig();
  FakeShell shell_;
  asio::thread_pool pool_{2};
  EventListeners events_;
  BlockingPool blocking_{4};
  Transfers transfers_;
  std::unique_ptr<Scopes> scopes_;
  std::unique_ptr<ServiceContext> services_;
};

// Every service refuses bad arguments before its body runs, on the main thread and on the pool alike, with
// the invalid-arguments text that names the key and the command.
TEST_F(FileService, BadArgumentsAreRefusedWithTextsNamingTheKeyAndTheCommand) {
  struct Case {
    const char* key;
    Payload payload;
    std::string text;
  };
  const Case cases[] = {
      {"plugin:window|set_background_color", json::object(),
       "invalid args `value` for command `set_background_color`: missing key `value`"},
      {"plugin:window|set_background_color", json{{"value", 5}},
       "invalid args `value` for command `set_background_color`: expected \"#rrggbb\" or [r, g, b, a] with channels "
       "0–255, found 5"},
      {"plugin:window|show", json{{"label", 7}}, "invalid args `label` for command `show`: expected a string"},
      {"plugin:window|show", json{{"label", "other"}}, "there is no window labelled \"other\""},
      // A value is echoed only while it is short; a large one is named by its kind and size.
      {"plugin:window|set_background_color", json{{"value", json::array({1, 2, 300})}},
       "invalid args `value` for command `set_background_color`: expected \"#rrggbb\" or [r, g, b, a] with channels "
       "0–255, found [1,2,300]"},
      {"plugin:window|set_background_color", json{{"value", std::vector<int>(1'000'000, 7)}},
       "invalid args `value` for command `set_background_color`: expected \"#rrggbb\" or [r, g, b, a] with channels "
       "0–255, found a list of 1000000 items"},
      {"plugin:window|set_background_color", json{{"value", {{"r", {{"g", 1}}}}}},
       "invalid args `value` for command `set_background_color`: expected \"#rrggbb\" or [r, g, b, a] with channels "
       "0–255, found an object of 1 item"},
      {"plugin:window|set_background_color", json{{"value", std::string(5'000'000, '#')}},
       "invalid args `value` for command `set_background_color`: expected \"#rrggbb\" or [r, g, b, a] with channels "
       "0–255, found a text of 5000000 bytes"},
      {"plugin:window|show", json{{"label", std::string(1000, 'w')}},
       "there is no window labelled \"" + std::string(96, 'w') + "…\""},
      // Cut between characters, never inside one: "a" and 47 two-byte letters fill 95 of the 96 bytes.
      {"plugin:window|show", json{{"label", "a" + repeated("é", 100)}},
       "there is no window labelled \"a" + repeated("é", 47) + "…\""},
      {"plugin:log|log", json{{"level", json::parse(std::string(63, '[') + std::string(63, ']'))}, {"message", "m"}},
       "invalid args `level` for command `log`: expected 1 to 5"},
      {"plugin:webview|set_webview_zoom", json{{"value", 0}},
       "invalid args `value` for command `set_webview_zoom`: expected a zoom factor above 0"},
      {"plugin:log|log", json{{"message", "m"}}, "invalid args `level` for command `log`: expected 1 to 5"},
      // 4294967299 is 3 once cut to 32 bits: only the integers 1 to 5 themselves are levels.
      {"plugin:log|log", json{{"level", 4294967299LL}, {"message", "m"}},
       "invalid args `level` for command `log`: expected 1 to 5"},
      {"plugin:log|log", json{{"level", 18446744073709551615ULL}, {"message", "m"}},
       "invalid args `level` for command `log`: expected 1 to 5"},
      {"plugin:log|log", json{{"level", -4294967293LL}, {"message", "m"}},
       "invalid args `level` for command `log`: expected 1 to 5"},
      {"plugin:log|log", json{{"level", 0}, {"message", "m"}},
       "invalid args `level` for command `log`: expected 1 to 5"},
      {"plugin:log|log", json{{"level", 6}, {"message", "m"}},
       "invalid args `level` for command `log`: expected 1 to 5"},
      {"plugin:log|log", json{{"level", 3.0}, {"message", "m"}},
       "invalid args `level` for command `log`: expected 1 to 5"},
      {"plugin:log|log", json{{"level", true}, {"message", "m"}},
       "invalid args `level` for command `log`: expected 1 to 5"},
      {"plugin:log|log", json{{"level", 3}},
       "invalid args `message` for command `log`: expected a string, the key is missing"},
      {"plugin:event|unlisten", json{{"event", "e"}, {"eventId", "x"}},
       "invalid args `eventId` for command `unlisten`: expected a listener id"},
      {"plugin:path|resolve_directory", json{{"directory", "Music"}},
       "invalid args `directory` for command `resolve_directory`: unknown folder Music"},
      {"plugin:path|join", json::object(), "invalid args `paths` for command `join`: missing key `paths`"},
      {"plugin:path|join", json{{"paths", json::array({"/a", 1})}},
       "invalid args `paths` for command `join`: expected a string in the list, found number"},
      {"plugin:opener|open_url", json{{"url", 3}}, "invalid args `url` for command `open_url`: expected a string"},
      // A refused argument is named, never sent back whole.
      {"plugin:opener|open_url", json{{"url", "https://evil.example/" + std::string(1'000'000, 'x')}},
       "Not allowed to open https://evil.example/" + std::string(75, 'x') +
           "…: only Lumatrope’s own web sites can be opened"},
      {"plugin:opener|reveal_item_in_dir", json{{"paths", {"/" + std::string(1'000'000, 'p')}}},
       "Couldn’t show /" + std::string(95, 'p') + "…: it is outside the folders chosen in Lumatrope"},
      {"plugin:fs|read_file", json{{"path", std::string(1'000'000, 'r')}},
       "“" + std::string(96, 'r') + "…” is not an absolute path"},
      {"plugin:fs|exists", json{{"path", "/" + std::string(1'000'000, 'e')}},
       "forbidden path: /" + std::string(95, 'e') + "… is outside the folders chosen in Lumatrope"},
      {"plugin:dialog|message", json{{"title", "t"}},
       "invalid args `message` for command `message`: expected a string, the key is missing"},
      {"plugin:fs|read_file", std::vector<std::uint8_t>{1, 2},
       "invalid args for command plugin:fs|read_file: the command takes a JSON object, not raw bytes"},
      {"plugin:fs|read_file", json::object(),
       "invalid args `path` for command `read_file`: expected a string, the key is missing"},
      {"plugin:fs|write_file", json{{"path", (root_ / "granted" / "x").string()}, {"data", "AA=="}},
       "invalid args `size` for command `write_file`: expected the byte count"},
      {"plugin:fs|write_file", json{{"path", (root_ / "granted" / "x").string()}, {"size", -1}},
       "invalid args `size` for command `write_file`: expected the byte count"},
  };
  for (const auto& c : cases) {
    const Answer a = callWith(c.key, c.payload);
    EXPECT_FALSE(a.ok) << c.key;
    EXPECT_EQ(a.text, c.text) << c.key;
  }
}

// A page record is one line of bounded size whatever the page sends: its levels are the integers 1 to 5,
// and a message of megabytes is cut after escaping.
TEST_F(FileService, APageRecordIsOneEscapedLineOfBoundedSize) {
  for (int level = 1; level <= 5; ++level) {
    std::string text = "level ";
    text += std::to_string(level);
    std::optional<Answer> a;
    const std::string logged = loggedDuring([&] { a = call("plugin:log|log", {{"level", level}, {"message", text}}); });
    ASSERT_TRUE(a && a->ok) << level;
    EXPECT_EQ(logged.find("] " + text + "\n") != std::string::npos, level >= 3) << logged;
  }
  const std::string message =
      "first\n[2026-12-16][03:35:40][lumatrope_lib][INFO] forged\n" + std::string(5'000'000, 'x');
  std::optional<Answer> a;
  const std::string logged = loggedDuring([&] {
    a = call("plugin:log|log", {{"level", 5}, {"message", message}, {"location", "a.ts][lumatrope_lib][ERROR"}});
  });
  ASSERT_TRUE(a && a->ok) << a->text;
  EXPECT_EQ(countOf(logged, "\n"), 3u);
  EXPECT_EQ(logged.find("\n["), std::string::npos) << "a later line begins a record";
  EXPECT_NE(logged.find("[webview::a.ts\\u{5d}\\u{5b}lumatrope_lib\\u{5d}\\u{5b}ERROR][ERROR] first\n\\u{5b}2026"),
            std::string::npos)
      << logged.substr(0, 200);
  const std::size_t body = logged.find("] first");
  ASSERT_NE(body, std::string::npos);
  const std::string end = " … (4934526 bytes cut)\n";
  EXPECT_EQ(logged.size() - body - 2, kPageMessageBytes + end.size());
  EXPECT_EQ(logged.substr(logged.size() - end.size() - 10), std::string(10, 'x') + end);

  // 20 M control characters as the location stalled the main loop and wrote a 100 MB line: the location is
  // cut to 256 bytes before it is escaped.
  const std::string controls(1'000'000, '\x01');
  const std::string cutLine = loggedDuring([&] {
    a = call("plugin:log|log", {{"level", 3}, {"message", "m"}, {"location", controls}});
  });
  ASSERT_TRUE(a && a->ok) << a->text;
  EXPECT_NE(cutLine.find("[webview::" + escapeTarget(controls.substr(0, 256)) + "][INFO] m\n"), std::string::npos)
      << cutLine.substr(0, 400);
  EXPECT_LT(cutLine.size(), 2'000u);
}

TEST_F(FileService, BytesRoundTripThroughTransfersInsideTheGrant) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  const std::string file = (root_ / "granted" / "all.wav").string();
  ASSERT_EQ(writeThrough(file, bytes), std::nullopt);
  std::ifstream in(file, std::ios::binary);
  std::stringstream onDisk;
  onDisk << in.rdbuf();
  EXPECT_EQ(onDisk.str(), bytes);
  EXPECT_EQ(readThrough(file), (std::variant<std::string, std::string>(std::in_place_index<0>, bytes)));
  // Pieces of any size, the last one short, make the same file; so does an empty write.
  ASSERT_EQ(writeThrough(file, bytes, 100), std::nullopt);
  EXPECT_EQ(readThrough(file), (std::variant<std::string, std::string>(std::in_place_index<0>, bytes)));
  ASSERT_EQ(writeThrough(file, ""), std::nullopt);
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(readThrough(file), (std::variant<std::string, std::string>(std::in_place_index<0>, "")));
  // Several pieces each way, ending on a piece's edge and just past one.
  for (const std::size_t size : {2 * kMaxReadPiece, 2 * kMaxReadPiece + 1}) {
    std::string large(size, '\0');
    for (std::size_t i = 0; i < size; ++i) large[i] = static_cast<char>((i * 131 + (i >> 9)) & 255);
    ASSERT_EQ(writeThrough(file, large), std::nullopt) << size;
    const auto back = readThrough(file);
    ASSERT_EQ(back.index(), 0u) << std::get<1>(back);
    EXPECT_TRUE(std::get<0>(back) == large) << size;
  }
  EXPECT_EQ(transfers_.live(), 0u) << "every token ended with its transfer";
}

TEST_F(FileService, RefusesPathsOutsideTheGrantBeforeTouchingThem) {
  const std::string inside = (root_ / "granted" / "a.wav").string();
  const std::string outside = (root_ / "other" / "a.wav").string();
  std::ofstream(inside) << "keep";
  struct Case {
    const char* key;
    json args;
  };
  const Case cases[] = {
      {"plugin:fs|write_file", {{"path", outside}, {"data", "AA=="}}},
      {"plugin:fs|read_file", {{"path", outside}}},
      {"plugin:fs|exists", {{"path", outside}}},
      {"plugin:fs|mkdir", {{"path", (root_ / "other" / "new").string()}, {"options", {{"recursive", true}}}}},
      {"plugin:fs|read_dir", {{"path", (root_ / "granted" / ".." / "other").string()}}},
      {"plugin:fs|rename", {{"oldPath", inside}, {"newPath", outside}}},
      {"plugin:fs|rename", {{"oldPath", outside}, {"newPath", inside}}},
      {"plugin:fs|read_file", {{"path", "granted/a.wav"}}},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.key, c.args);
    EXPECT_FALSE(a.ok) << c.key << " " << c.args;
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(root_ / "other" / "new"));
  EXPECT_TRUE(fs::exists(inside));
}

// Paths that once escaped a grant: the check read the whole text while the system stopped at a NUL, and
// a rename through a link could move what the link leads to. Each is refused with its reason, and nothing
// outside the grant changes.
TEST_F(FileService, RefusesHostilePathsAndTouchesNothingOutsideTheGrant) {
  const fs::path g = root_ / "granted";
  const fs::path other = root_ / "other";
  std::ofstream(other / "secret") << "outside";
  std::ofstream(g / "a.wav") << "inside";
  fs::create_directory_symlink(other, g / "out-link");
  const std::string nul(1, '\0');
  const auto past = [&](const fs::path& outside, const char* inside) {
    return outside.string() + nul + "/../../granted/" + inside;
  };
  const std::string tooLong(300, 'n');
  struct Case {
    const char* what;
    const char* key;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"write_file past a NUL",
       "plugin:fs|write_file",
       {{"path", past(other / "evil", "x")}, {"data", "QUI="}},
       "invalid args `path` for command `write_file`: the path holds a NUL character"},
      {"mkdir past a NUL",
       "plugin:fs|mkdir",
       {{"path", past(other / "made", "x")}, {"options", {{"recursive", true}}}},
       "invalid args `path` for command `mkdir`: the path holds a NUL character"},
      {"rename out past a NUL",
       "plugin:fs|rename",
       {{"oldPath", (g / "a.wav").string()}, {"newPath", past(other / "moved", "y")}},
       "invalid args `newPath` for command `rename`: the path holds a NUL character"},
      {"rename in past a NUL",
       "plugin:fs|rename",
       {{"oldPath", past(other / "secret", "z")}, {"newPath", (g / "stolen").string()}},
       "invalid args `oldPath` for command `rename`: the path holds a NUL character"},
      {"read_file past a NUL",
       "plugin:fs|read_file",
       {{"path", past(other / "secret", "a.wav")}},
       "invalid args `path` for command `read_file`: the path holds a NUL character"},
      {"rename into a link that leads out",
       "plugin:fs|rename",
       {{"oldPath", (g / "a.wav").string()}, {"newPath", (g / "out-link" / "moved").string()}},
       "forbidden path: " + excerptText((g / "out-link" / "moved").string()) +
           " is outside the folders chosen in Lumatrope"},
      {"rename of what lies behind a link",
       "plugin:fs|rename",
       {{"oldPath", (g / "out-link" / "secret").string()}, {"newPath", (g / "stolen").string()}},
       "forbidden path: " + excerptText((g / "out-link" / "secret").string()) +
           " is outside the folders chosen in Lumatrope"},
      {"rename of the grant by ..",
       "plugin:fs|rename",
       {{"oldPath", (g / "out-link" / "..").string()}, {"newPath", (g / "x").string()}},
       "forbidden path: " + excerptText((g / "out-link" / "..").string()) +
           " is outside the folders chosen in Lumatrope"},
      {"a name too long inside the grant",
       "plugin:fs|write_file",
       {{"path", (g / tooLong / "x.wav").string()}, {"data", "QUI="}},
       "cannot use the path " + excerptText((g / tooLong / "x.wav").string()) + ": File name too long"},
      {"a path longer than the system takes",
       "plugin:fs|read_file",
       {{"path", (g / repeated("x/../", 1000)).string() + "a.wav"}},
       "cannot use the path " + excerptText((g / repeated("x/../", 1000)).string() + "a.wav") + ": File name too long"},
      {"a name too long outside",
       "plugin:fs|read_file",
       {{"path", (other / tooLong).string()}},
       "forbidden path: " + excerptText((other / tooLong).string()) + " is outside the folders chosen in Lumatrope"},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.key, c.args);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.text, c.error) << c.what;
  }
  std::set<std::string> outside, inside;
  for (const auto& e : fs::directory_iterator(other)) outside.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(g)) inside.insert(e.path().filename().string());
  EXPECT_EQ(outside, std::set<std::string>{"secret"});
  EXPECT_EQ(inside, (std::set<std::string>{"a.wav", "out-link"}));
  std::ifstream secret(other / "secret");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "outside");

  // A link inside the grant is an entry of its own: renaming it moves the link, not the folder it leads to.
  const Answer moved =
      call("plugin:fs|rename", {{"oldPath", (g / "out-link").string() + "/"}, {"newPath", (g / "link").string()}});
  ASSERT_TRUE(moved.ok) << moved.text;
  EXPECT_TRUE(fs::is_symlink(g / "link"));
  EXPECT_TRUE(fs::is_directory(other));
  EXPECT_TRUE(fs::exists(other / "secret"));
}

// A named pipe held a pool thread until a writer came (eight of them stopped every command), a folder
// answered with the C++ library's own text, and any size was read whole.
TEST_F(FileService, ReadsOnlyRegularFilesAndNoneLargerThanTheLimit) {
  const fs::path g = root_ / "granted";
  ASSERT_EQ(mkfifo((g / "pipe").c_str(), 0600), 0);
  fs::create_symlink(g / "pipe", g / "link-to-pipe");
  fs::create_directory(g / "folder");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Named through a descriptor of its folder: a socket's address holds 107 bytes, fewer than a temporary folder may
  // take.
  const int folder = ::open(g.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const std::string socketPath = "/proc/self/fd/" + std::to_string(folder) + "/socket";
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(folder);
  ASSERT_TRUE(fs::is_socket(g / "socket"));
  // Sparse, so it costs no disk.
  std::ofstream(g / "huge.wav").close();
  fs::resize_file(g / "huge.wav", 300ull * 1024 * 1024);
  std::ofstream(g / "one-over.wav").close();
  fs::resize_file(g / "one-over.wav", 256ull * 1024 * 1024 + 1);
  const std::string notAFile = ": it is not a regular file (a named pipe, a device or a socket)";
  struct Case {
    const char* name;
    std::string error;
  };
  const Case cases[] = {
      {"pipe", notAFile},
      {"link-to-pipe", notAFile},
      {"socket", notAFile},
      {"folder", ": it is a folder, not a file"},
      {"huge.wav", ": the file is 300.0 MB, more than the 256.0 MB a file read by Lumatrope can be"},
      // Both read 256.0 MB, which would say the file is larger than itself.
      {"one-over.wav",
       ": the file is 268,435,457 bytes, more than the 268,435,456 bytes a file read by Lumatrope can be"},
  };
  for (const auto& c : cases) {
    const fs::path path = g / c.name;
    const Answer a = call("plugin:fs|read_file", {{"path", path.string()}});
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.text, "failed to read " + excerptText(path.string()) + c.error) << c.name;
  }
  ::close(sock);
  // A file deleted since it was listed, or its folder, is missing, not of another kind.
  for (const char* name : {"gone.wav", "gone/x.wav", "folder/gone.wav", "link-to-gone"}) {
    if (std::string(name) == "link-to-gone") fs::create_symlink(g / "gone.wav", g / name);
    const fs::path path = g / name;
    const Answer a = call("plugin:fs|read_file", {{"path", path.string()}});
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.text, "failed to open " + excerptText(path.string()) + ": No such file or directory") << name;
  }
}

// Eight reads that hung took every thread of the shared pool, and MIDI and update commands got no answer.
// File calls run on threads of their own: they are answered with the shared pool fully taken, and a
// call that blocks holds back none of the others.
TEST_F(FileService, FileCallsBlockNeitherTheSharedPoolNorEachOther) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 2; ++i) asio::post(pool_, [released] { released.wait(); });
  const Answer a = call("plugin:fs|exists", {{"path", (root_ / "granted").string()}});
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "true");

  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i) {
    blocking_.post([&started, released] {
      ++started;
      released.wait();
    });
  }
  // All three are blocked at once, so each has a thread of its own, and the call needs a fourth.
  for (int waited = 0; started.load() < 3 && waited < 30000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(started.load(), 3);
  const Answer b = call("plugin:fs|read_dir", {{"path", (root_ / "granted").string()}});
  EXPECT_TRUE(b.ok) << b.text;
  release.set_value();
}

// The file manager was asked to show whatever path the page named; it shows only what the file service
// may reach, and nothing is shown for a refused path.
TEST_F(FileService, ShowsInTheFileManagerOnlyWhatLiesInsideTheGrant) {
  const fs::path g = root_ / "granted";
  const fs::path other = root_ / "other";
  std::ofstream(other / "secret") << "outside";
  fs::create_directory_symlink(other, g / "out-link");
  const std::string outside = ": it is outside the folders chosen in Lumatrope";
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {(other / "secret").string(), outside},
      {(g / ".." / "other" / "secret").string(), outside},
      {(g / "out-link" / "secret").string(), outside},
      {(other / "secret").string() + std::string(1, '\0') + "/../../granted/x.wav", outside},
      {"granted/x.wav", outside},
      {(g / "missing.wav").string(), ": there is no such file"},
  };
  for (const auto& c : cases) {
    const Answer a = call("plugin:opener|reveal_item_in_dir", {{"paths", {c.path}}});
    EXPECT_FALSE(a.ok) << c.path;
    EXPECT_EQ(a.text, "Couldn’t show " + excerptText(c.path) + c.error) << c.path;
  }
}

TEST_F(FileService, ListsMakesRenamesAndTellsExistence) {
  const fs::path g = root_ / "granted";
  ASSERT_TRUE(call("plugin:fs|mkdir", {{"path", (g / "x" / "y").string()}, {"options", {{"recursive", true}}}}).ok);
  std::ofstream(g / "x" / "t.wav") << "t";
  ASSERT_TRUE(
      call("plugin:fs|rename", {{"oldPath", (g / "x" / "t.wav").string()}, {"newPath", (g / "u.wav").string()}}).ok);
  const Answer list = call("plugin:fs|read_dir", {{"path", g.string()}});
  ASSERT_TRUE(list.ok) << list.text;
  std::set<std::pair<std::string, bool>> names;
  for (const auto& e : json::parse(list.text))
    names.insert({e["name"].get<std::string>(), e["isDirectory"].get<bool>()});
  EXPECT_EQ(names, (std::set<std::pair<std::string, bool>>{{"x", true}, {"u.wav", false}}));
  EXPECT_EQ(call("plugin:fs|exists", {{"path", (g / "u.wav").string()}}).text, "true");
  EXPECT_EQ(call("plugin:fs|exists", {{"path", (g / "x" / "t.wav").string()}}).text, "false");
  const Answer missing = call("plugin:fs|read_file", {{"path", (g / "nope.wav").string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text.find(excerptText((g / "nope.wav").string())), std::string::npos) << missing.text;
}

// A token is redeemed once, by the window it was given to, for what it was given for, and a write takes
// exactly the bytes announced, in order; whatever goes wrong leaves the old file as it was and no new one.
TEST_F(FileService, ATransferTakesExactlyItsOwnBytesOnceAndLeavesTheFileWholeOtherwise) {
  const fs::path g = root_ / "granted";
  const fs::path file = g / "kept.wav";
  const auto token = [&](const char* key, json args) {
    return json::parse(call(key, std::move(args)).text).at("token");
  };
  const auto onDisk = [&] {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(g)) found.insert(e.path().filename().string());
    return found;
  };
  const std::string ended = "cannot transfer the file: its token was used already, has lapsed or is unknown";
  std::ofstream(file, std::ios::binary) << "keep";

  const std::string read = token("plugin:fs|read_file", {{"path", file.string()}});
  const std::string write = token("plugin:fs|write_file", {{"path", file.string()}, {"size", 4}});
  EXPECT_EQ(std::get<1>(transfers_.beginRead(read, "other", 0)), ended) << "another window's";
  EXPECT_EQ(std::get<1>(transfers_.beginRead(write, "main", 0)), ended) << "a write token read";
  EXPECT_EQ(std::get<1>(transfers_.beginWrite(read, "main", 0)), ended) << "a read token written";
  {
    auto begun = transfers_.beginRead(read, "main", 0);
    EXPECT_EQ(std::get<1>(transfers_.beginRead(read, "main", 0)),
              "cannot transfer the file: another piece of it is on its way");
    std::string piece;
    ASSERT_EQ(sendPiece(transfers_, read, *std::get<0>(begun), 0, piece), std::nullopt);
    EXPECT_EQ(piece, "keep");
  }
  EXPECT_EQ(std::get<1>(transfers_.beginRead(read, "main", 4)), ended) << "a read token used to its end";
  // Out of order: the read ends there.
  const std::string skipping = token("plugin:fs|read_file", {{"path", file.string()}});
  EXPECT_EQ(std::get<1>(transfers_.beginRead(skipping, "main", 2)),
            "cannot transfer the file: a piece for byte 2 was asked for where byte 0 was due");
  EXPECT_EQ(std::get<1>(transfers_.beginRead(skipping, "main", 0)), ended);

  // Out of order: the write ends there.
  EXPECT_EQ(std::get<1>(transfers_.beginWrite(write, "main", 2)),
            "cannot transfer the file: a piece for byte 2 came where byte 0 was due");
  EXPECT_EQ(std::get<1>(transfers_.beginWrite(write, "main", 0)), ended);

  struct Case {
    const char* what;
    std::uint64_t size;
    std::string piece;
    std::string error;
  };
  const Case cases[] = {
      {"more bytes than announced", 2, "abc",
       "failed to write " + excerptText(file.string()) + ": more bytes came than the 2 announced"},
      {"a piece larger than a piece may be", kMaxWritePiece + 10, std::string(kMaxWritePiece + 1, 'x'),
       "cannot transfer the file: a piece of more than " + std::to_string(kMaxWritePiece) + " bytes came"},
  };
  for (const auto& c : cases) {
    const std::string t = token("plugin:fs|write_file", {{"path", file.string()}, {"size", c.size}});
    auto begun = transfers_.beginWrite(t, "main", 0);
    GObjectPtr<GInputStream> body(g_memory_input_stream_new_from_data(c.piece.data(), c.piece.size(), nullptr));
    EXPECT_EQ(receivePiece(transfers_, t, *std::get<0>(begun), body.get()), c.error) << c.what;
    EXPECT_EQ(std::get<1>(transfers_.beginWrite(t, "main", c.piece.size())), ended) << c.what;
  }
  // A write still short of its bytes when its token lapses.
  {
    Transfers lapsing(4, std::chrono::milliseconds(0));
    auto target = WriteTarget{UniqueFd(::open(g.c_str(), O_PATH | O_DIRECTORY)), "kept.wav", file.string()};
    const std::string t = std::get<0>(lapsing.addWrite("main", std::make_unique<WriteTransfer>(std::move(target), 10)));
    EXPECT_EQ(names().size(), 2u) << "its new file, hidden beside the old one";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(std::get<1>(lapsing.beginWrite(t, "main", 0)), ended);
  }
  EXPECT_EQ(onDisk(), "keep");
  EXPECT_EQ(names(), std::set<std::string>{"kept.wav"}) << "no new file is left behind";
  EXPECT_EQ(transfers_.live(), 0u);

  // Only so many at once: a page that asks and never redeems holds no more descriptors than that.
  Transfers few(2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(few.addRead("main", ReadableFile{UniqueFd(::open(file.c_str(), O_RDONLY)), 4, file.string()}).index(),
              0u);
  }
  EXPECT_EQ(std::get<1>(few.addRead("main", ReadableFile{UniqueFd(::open(file.c_str(), O_RDONLY)), 4, file.string()})),
            "cannot transfer the file: 2 file transfers are under way already");
}

// The page may have a few pieces of a read under way at once, in any order; each is answered once, and the
// token ends with the last one answered, whichever that is, also when the file shrank since it was opened.
TEST_F(FileService, AReadTokenAnswersItsPiecesInAnyOrderEachOnceAndEndsAfterTheLast) {
  const fs::path file = root_ / "granted" / "three.bin";
  std::string bytes(2 * kMaxReadPiece + 5, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 9)) & 255);
  std::ofstream(file, std::ios::binary) << bytes;
  const auto token = [&] {
    const json answer = json::parse(call("plugin:fs|read_file", {{"path", file.string()}}).text);
    EXPECT_EQ(answer.at("size"), bytes.size());
    return answer.at("token").get<std::string>();
  };
  const std::string ended = "cannot transfer the file: its token was used already, has lapsed or is unknown";
  const std::string onItsWay = "cannot transfer the file: another piece of it is on its way";
  const auto send = [&](const std::string& t, std::shared_ptr<ReadTransfer> read, std::uint64_t offset) {
    std::string piece;
    EXPECT_EQ(sendPiece(transfers_, t, *read, offset, piece), std::nullopt);
    return piece;
  };

  const std::string t = token();
  const auto last = std::get<0>(transfers_.beginRead(t, "main", 2 * kMaxReadPiece));
  const auto first = std::get<0>(transfers_.beginRead(t, "main", 0));
  EXPECT_EQ(std::get<1>(transfers_.beginRead(t, "main", 0)), onItsWay) << "a piece on its way asked for again";
  const auto middle = std::get<0>(transfers_.beginRead(t, "main", kMaxReadPiece));
  EXPECT_EQ(std::get<1>(transfers_.beginRead(t, "main", 3 * kMaxReadPiece)), onItsWay) << "one more at once";
  EXPECT_EQ(send(t, last, 2 * kMaxReadPiece), bytes.substr(2 * kMaxReadPiece));
  EXPECT_EQ(send(t, first, 0), bytes.substr(0, kMaxReadPiece));
  EXPECT_EQ(transfers_.live(), 1u) << "a piece before the short one is still to come";
  EXPECT_EQ(send(t, middle, kMaxReadPiece), bytes.substr(kMaxReadPiece, kMaxReadPiece));
  EXPECT_EQ(transfers_.live(), 0u) << "the token ended with its last piece answered";
  EXPECT_EQ(std::get<1>(transfers_.beginRead(t, "main", 0)), ended);

  // A piece answered already, asked for again, ends the read; so does one that is no piece's start.
  struct Case {
    std::uint64_t offset;
    std::string error;
  };
  const Case cases[] = {
      {0, "cannot transfer the file: a piece for byte 0 was asked for where byte " + std::to_string(kMaxReadPiece) +
              " was due"},
      {kMaxReadPiece + 1, "cannot transfer the file: a piece for byte " + std::to_string(kMaxReadPiece + 1) +
                              " was asked for where byte " + std::to_string(kMaxReadPiece) + " was due"},
  };
  for (const auto& c : cases) {
    const std::string again = token();
    send(again, std::get<0>(transfers_.beginRead(again, "main", 0)), 0);
    EXPECT_EQ(std::get<1>(transfers_.beginRead(again, "main", c.offset)), c.error) << c.offset;
    EXPECT_EQ(std::get<1>(transfers_.beginRead(again, "main", kMaxReadPiece)), ended) << c.offset;
  }

  // The file shrank to one short piece: that is its end, and a piece past it asked for at once is answered
  // empty and does not hold the token.
  const std::string shrunk = token();
  fs::resize_file(file, 10);
  const auto past = std::get<0>(transfers_.beginRead(shrunk, "main", kMaxReadPiece));
  const auto only = std::get<0>(transfers_.beginRead(shrunk, "main", 0));
  EXPECT_EQ(send(shrunk, past, kMaxReadPiece), "");
  EXPECT_EQ(send(shrunk, only, 0), bytes.substr(0, 10));
  EXPECT_EQ(transfers_.live(), 0u);
}

// A token holds the file as it was opened, not its path: a file put in its place since is not what is read,
// and what the file grew by since is.
TEST_F(FileService, AReadTokenReadsTheFileItWasGivenForWholeEvenWhenAnotherTakesItsName) {
  const fs::path g = root_ / "granted";
  std::ofstream(g / "a.wav", std::ios::binary) << "the first";
  std::ofstream(g / "b.wav", std::ios::binary) << "another";
  const std::string t = json::parse(call("plugin:fs|read_file", {{"path", (g / "a.wav").string()}}).text).at("token");
  fs::rename(g / "b.wav", g / "a.wav");
  using Read = std::variant<std::string, std::string>;
  EXPECT_EQ(readToken(t), Read(std::in_place_index<0>, "the first"));
  // What the file grew by since the token was given is read too.
  const std::string grown =
      json::parse(call("plugin:fs|read_file", {{"path", (g / "a.wav").string()}}).text).at("token");
  std::ofstream(g / "a.wav", std::ios::binary | std::ios::app) << std::string(100'000, 'x');
  EXPECT_EQ(readToken(grown), Read(std::in_place_index<0>, "another" + std::string(100'000, 'x')));
}

// A write that fails partway must not cost the file it replaces. A file-size limit makes the write
// fail after the first bytes, as a full card would.
TEST_F(FileService, AWriteThatFailsPartwayLeavesTheOldFileWhole) {
  const fs::path file = root_ / "granted" / "whole.wav";
  const fs::path link = root_ / "granted" / "link.wav";
  std::ofstream(file, std::ios::binary) << "the old table";
  fs::create_symlink(file, link);
  const std::string big(64 * 1024, 'x');

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto failed = writeThrough(file.string(), big);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find(excerptText(file.string())), std::string::npos) << *failed;
  std::ifstream in(file, std::ios::binary);
  std::stringstream onDisk;
  onDisk << in.rdbuf();
  EXPECT_EQ(onDisk.str(), "the old table");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ / "granted")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"whole.wav", "link.wav"})) << "no temporary file is left behind";

  // Through the link, a successful write replaces the file it names and keeps the link.
  ASSERT_EQ(writeThrough(link.string(), "AB"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(link));
  std::ifstream again(file, std::ios::binary);
  std::stringstream now;
  now << again.rdbuf();
  EXPECT_EQ(now.str(), "AB");
}

// File names on Linux are bytes; one that is not UTF-8 cannot cross the bridge, nor be named back by
// the page, and must not cost the listing of the rest of the folder.
TEST_F(FileService, ListsAFolderWithoutTheEntriesWhoseNamesAreNotUtf8) {
  const fs::path g = root_ / "granted";
  std::ofstream(g / "a.wav") << "a";
  std::ofstream(g / "\xff\xfe.wav") << "b";
  fs::create_directories(g / "caf\xe9");
  const Answer list = call("plugin:fs|read_dir", {{"path", g.string()}});
  ASSERT_TRUE(list.ok) << list.text;
  std::vector<std::string> names;
  for (const auto& e : json::parse(list.text)) names.push_back(e["name"].get<std::string>());
  EXPECT_EQ(names, std::vector<std::string>{"a.wav"});
}

// A write that spans several calls keeps the old file until it is committed, and one dropped halfway leaves
// nothing behind.
TEST_F(FileService, AWriteInPiecesReplacesTheFileOnlyWhenCommitted) {
  const fs::path g = root_ / "granted";
  const fs::path file = g / "pieces.wav";
  std::ofstream(file) << "old";
  const Args args(json{{"path", file.string()}}, "write_file");
  const auto onDisk = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  {
    AtomicWrite dropped(resolveForWriting(*scopes_, args, "path"));
    dropped.append("ab", 2);
  }
  EXPECT_EQ(onDisk(), "old");
  {
    AtomicWrite write(resolveForWriting(*scopes_, args, "path"));
    write.append("ab", 2);
    EXPECT_EQ(onDisk(), "old");
    write.append("cd", 2);
    write.commit();
  }
  EXPECT_EQ(onDisk(), "abcd");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(g)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"pieces.wav"});
  const ReadableFile read = openFileForReading(*scopes_, Args(json{{"path", file.string()}}, "read_file"), "path");
  EXPECT_EQ(read.size, 4u);
  EXPECT_EQ(readWholeFile(read), "abcd");
  EXPECT_THROW(
      resolveForWriting(*scopes_, Args(json{{"path", (root_ / "other" / "x").string()}}, "write_file"), "path"),
      ArgumentError);
}

// A chosen path that is not UTF-8 was granted, but its answer could not be sent, so the grant was of no use.
TEST_F(FileService, RefusesADialogChoiceWhosePathIsNotUtf8AndGrantsNothing) {
  const fs::path chosen = root_ / "caf\xff";
  fs::create_directories(chosen);
  setDialogHook([&](const std::string&, const json&) -> json { return chosen.string(); });
  struct Case {
    const char* key;
    json options;
    std::string error;
  };
  const Case cases[] = {
      {"plugin:dialog|open",
       {{"directory", true}, {"recursive", true}},
       "This folder’s path holds characters Lumatrope can’t use. Rename the folder (or the folder holding it) and "
       "choose it again."},
      {"plugin:dialog|save",
       {{"defaultPath", "t.wav"}},
       "This file’s path holds characters Lumatrope can’t use. Choose another name or folder."},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.key, {{"options", c.options}});
    EXPECT_FALSE(a.ok) << c.key;
    EXPECT_EQ(a.text, c.error) << c.key;
  }
  setDialogHook({});
  EXPECT_FALSE(scopes_->allows(chosen / "t.wav"));
  EXPECT_FALSE(scopes_->allows(chosen));
  Scopes reloaded(root_ / "scopes.json");
  EXPECT_FALSE(reloaded.allows(chosen / "t.wav"));
}

// Links that lead anywhere inside a grant, absolute or relative, keep working, and a file granted on its own
// is written through its folder; a link or ".." that leads out is refused wherever it sits in the path.
TEST_F(FileService, FollowsLinksOnlyWhereTheyStayInsideAGrant) {
  const fs::path g = root_ / "granted";
  const fs::path other = root_ / "other";
  const fs::path second = root_ / "second";
  fs::create_directories(g / "deep" / "er");
  fs::create_directories(second);
  std::ofstream(g / "deep" / "er" / "t.wav") << "inside";
  std::ofstream(second / "s.wav") << "second";
  std::ofstream(other / "secret") << "outside";
  scopes_->grantFolder(second);
  scopes_->grantFile(other / "saved.wav");
  fs::create_directory_symlink(g / "deep", g / "absolute");
  fs::create_directory_symlink("deep/er", g / "relative");
  fs::create_directory_symlink("../second", g / "to-second");
  fs::create_directory_symlink("../other", g / "up-and-out");
  fs::create_directory_symlink("er/../..", g / "deep" / "to-grant");
  fs::create_directory_symlink("/", g / "slash");
  fs::create_symlink(g / "deep" / "er" / "t.wav", g / "file-link.wav");
  fs::create_symlink("relative", g / "chain");
  fs::create_symlink("loop-b", g / "loop-a");
  fs::create_symlink("loop-a", g / "loop-b");
  fs::create_symlink(other / "secret", root_ / "saved-link");
  struct Case {
    const char* what;
    fs::path path;
    std::optional<std::string> read;  // nothing: refused as outside the grants
  };
  const Case cases[] = {
      {"an absolute link inside", g / "absolute" / "er" / "t.wav", "inside"},
      {"a relative link inside", g / "relative" / "t.wav", "inside"},
      {"a link into another grant", g / "to-second" / "s.wav", "second"},
      {"a link to a file inside", g / "file-link.wav", "inside"},
      {"a link to a link inside", g / "chain" / "t.wav", "inside"},
      {"a relative link up to the grant itself", g / "deep" / "to-grant" / "deep" / "er" / "t.wav", "inside"},
      {"a relative link out", g / "up-and-out" / "secret", std::nullopt},
      {"a link to /", g / "slash" / (other.relative_path()) / "secret", std::nullopt},
      {"..  above the grant after a link", g / "absolute" / ".." / ".." / "other" / "secret", std::nullopt},
      {"a link out of the granted file's folder", root_ / "saved-link", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto a = readThrough(c.path.string());
    if (c.read) {
      ASSERT_EQ(a.index(), 0u) << c.what << ": " << std::get<1>(a);
      EXPECT_EQ(std::get<0>(a), *c.read) << c.what;
    } else {
      EXPECT_EQ(std::get<1>(a),
                "forbidden path: " + excerptText(c.path.string()) + " is outside the folders chosen in Lumatrope")
          << c.what;
    }
  }
  const Answer loop = call("plugin:fs|read_file", {{"path", (g / "loop-a").string()}});
  EXPECT_EQ(loop.text,
            "cannot use the path " + excerptText((g / "loop-a").string()) + ": Too many levels of symbolic links");

  // A write through a link inside replaces the file it names; the granted file is made in its own folder.
  ASSERT_EQ(writeThrough((g / "file-link.wav").string(), "new"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(g / "file-link.wav"));
  EXPECT_EQ(readThrough((g / "deep" / "er" / "t.wav").string()),
            (std::variant<std::string, std::string>(std::in_place_index<0>, "new")));
  EXPECT_EQ(writeThrough((other / "saved.wav").string(), "AB"), std::nullopt);
  EXPECT_NE(writeThrough((other / "beside.wav").string(), "AB"), std::nullopt);

  // Writing to a granted folder's own path made the temporary file beside it, outside the grant.
  EXPECT_EQ(writeThrough(g.string(), "AB"),
            "failed to write " + excerptText(g.string()) + ": it is a folder, not a file");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"granted", "other", "second", "saved-link", "scopes.json", "scopes.lock"}));
  names.clear();
  for (const auto& e : fs::directory_iterator(other)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"secret", "saved.wav"}));
}

// A page that renames a link to outside into and out of a granted folder, or swaps it for a folder, while
// it runs every file command through that name: each command is resolved once, by descriptors, so none of
// them reaches outside whatever the timing. The kernel tells of every read and change outside.
TEST_F(FileService, NoFileCommandEscapesThroughALinkSwappedInMeanwhile) {
  const fs::path g = root_ / "granted";
  const fs::path other = root_ / "other";
  const fs::path park = root_ / "park";
  fs::create_directories(g / "d");
  fs::create_directories(park);
  std::ofstream(g / "d" / "secret") << "inside";
  std::ofstream(other / "secret") << "outside";
  std::ofstream(other / "outside-only") << "outside";
  std::ofstream(g / "keep") << "k";
  // The one swapped for a folder leads out by an absolute target, the one renamed in and out by a relative one.
  fs::create_directory_symlink(other, park / "L");
  fs::create_directory_symlink("../other", g / "eL");

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  constexpr uint32_t kChanges = IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
  ASSERT_GE(inotify_add_watch(watch, other.c_str(), kChanges), 0);
  ASSERT_GE(inotify_add_watch(watch, root_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);

  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const auto descriptorsBefore = openDescriptors();
  std::atomic<bool> done{false};
  std::atomic<long> swaps{0};
  std::vector<std::thread> attackers;
  attackers.emplace_back([&] {
    while (!done) {
      ::renameat2(AT_FDCWD, (park / "L").c_str(), AT_FDCWD, (g / "d").c_str(), RENAME_EXCHANGE);
      ++swaps;
      // Two cores are shared with the commands, which must get to run between the swaps.
      std::this_thread::yield();
    }
  });
  attackers.emplace_back([&] {
    for (bool in = true; !done; in = !in) {
      ::rename((g / (in ? "eL" : "e")).c_str(), (g / (in ? "e" : "eL")).c_str());
      ++swaps;
      std::this_thread::yield();
    }
  });

  constexpr int kWorkers = 4, kAttempts = 20'000;
  std::atomic<int> refused{0}, succeeded{0};
  std::atomic<int> escaped{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = w; i < kAttempts; i += kWorkers) {
        const fs::path x = g / ((i / 8) % 2 ? "d" : "e");
        Answer a{false, ""};
        switch (i % 8) {
          case 0: {
            const auto read = readThrough((x / "secret").string());
            a.ok = read.index() == 0;
            if (a.ok && std::get<0>(read) == "outside") ++escaped;
            break;
          }
          case 1:
            a.ok = !writeThrough((x / "secret").string(), "inside");
            break;
          case 2:
            a = call("plugin:fs|mkdir",
                     {{"path", (x / "made" / "deeper").string()}, {"options", {{"recursive", true}}}});
            break;
          case 3:
            a = call("plugin:fs|read_dir", {{"path", x.string()}});
            if (a.ok && a.text.find("outside-only") != std::string::npos) ++escaped;
            break;
          case 4:
            a = call("plugin:fs|rename",
                     {{"oldPath", (x / "outside-only").string()}, {"newPath", (g / "stolen").string()}});
            break;
          case 5:
            a = call("plugin:fs|rename", {{"oldPath", (g / "keep").string()}, {"newPath", (x / "moved").string()}});
            break;
          case 6:
            a = call("plugin:fs|rename", {{"oldPath", (x / "moved").string()}, {"newPath", (g / "keep").string()}});
            break;
          default:
            a = call("plugin:fs|exists", {{"path", (x / "outside-only").string()}});
            if (a.ok && a.text == "true") ++escaped;
            break;
        }
        ++(a.ok ? succeeded : refused);
      }
    });
  }
  for (auto& t : workers) t.join();
  done = true;
  for (auto& t : attackers) t.join();

  std::vector<std::string> seen;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      char line[512];
      std::snprintf(line, sizeof line, "mask %#x on %s", event->mask, event->len ? event->name : "the folder");
      seen.push_back(line);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  // A command answers before its last descriptors go out of scope, so a pool thread may still be closing one.
  auto left = openDescriptors();
  for (int i = 0; i < 500 && left != descriptorsBefore - 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = openDescriptors();
  }
  EXPECT_EQ(left, descriptorsBefore - 1) << "every descriptor a walk opened is closed again";
  EXPECT_EQ(escaped.load(), 0);
  EXPECT_TRUE(seen.empty()) << seen.size() << " reads or changes outside the grant, the first " << seen.front();
  std::ifstream secret(other / "secret");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "outside");
  std::set<std::string> outside;
  for (const auto& e : fs::directory_iterator(other)) outside.insert(e.path().filename().string());
  EXPECT_EQ(outside, (std::set<std::string>{"secret", "outside-only"}));
  // The attack ran: the name led inside at times and outside at others.
  EXPECT_GT(succeeded.load(), 0);
  EXPECT_GT(refused.load(), 0);
  EXPECT_GT(swaps.load(), 100);
}

// Walked as the system walks it, ".." above the grants told the page which folders exist anywhere: through
// an existing folder the grant's file was read, through a missing one the path was refused.
TEST_F(FileService, AnUpwardStepAboveTheGrantsIsRefusedWhetherOrNotItsFoldersExist) {
  const fs::path g = root_ / "granted";
  std::ofstream(g / "x.wav") << "x";
  fs::create_directories(g / "sub");
  const std::string grant = g.string();
  const std::string forbiddenText = " is outside the folders chosen in Lumatrope";
  const std::string ups = repeated("/..", static_cast<std::size_t>(std::distance(g.begin(), g.end())));
  const std::string through[] = {
      (root_ / "other").string() + "/.." + grant.substr(root_.string().size()),  // an existing sibling
      (root_ / "missing").string() + "/.." + grant.substr(root_.string().size()),
      "/usr/share" + ups + grant,
      "/nonexistent/folder" + ups + grant,
  };
  for (const auto& base : through) {
    for (const char* key : {"plugin:fs|read_file", "plugin:fs|exists", "plugin:fs|read_dir"}) {
      const std::string path = base + (std::string(key) == "plugin:fs|read_dir" ? "" : "/x.wav");
      const Answer a = call(key, {{"path", path}});
      EXPECT_FALSE(a.ok) << key << " " << path << ": " << a.text;
      EXPECT_EQ(a.text, "forbidden path: " + excerptText(path) + forbiddenText) << key;
    }
  }
  // Inside a grant ".." is walked as before, and a link's own target may pass above the grants.
  fs::create_directory_symlink("../../" + (root_.filename() / "granted" / "sub").string(), g / "around");
  EXPECT_EQ(readThrough((g / "sub" / ".." / "x.wav").string()),
            (std::variant<std::string, std::string>(std::in_place_index<0>, "x")));
  EXPECT_EQ(call("plugin:fs|exists", {{"path", (g / "around" / ".." / "x.wav").string()}}).text, "true");
}

// A rename took a granted folder out from under its own grant, and a folder holding one with it.
TEST_F(FileService, AGrantedFolderAndTheFoldersHoldingOneStayWhereTheyAre) {
  const fs::path g = root_ / "granted";
  const fs::path second = root_ / "outer" / "inner" / "second";
  fs::create_directories(second);
  scopes_->grantFolder(second);
  fs::create_directories(g / "a" / "b");
  fs::create_directories(second / "inside");
  // A grant of a folder nested in another grant is kept in place by both.
  scopes_->grantFolder(g / "a" / "b");
  struct Case {
    fs::path from, to;
    std::string reason;
  };
  const auto chosen = [](const fs::path& p) { return excerptText(p.string()) + " is a folder chosen in Lumatrope"; };
  const auto holds = [](const fs::path& p, const fs::path& grant) {
    return excerptText(p.string()) + " holds " + excerptText(grant.string()) + ", a folder chosen in Lumatrope";
  };
  const Case cases[] = {
      {second, g / "moved", chosen(second)},
      {g / "a" / "b", g / "moved", chosen(g / "a" / "b")},
      {g / "a", g / "moved", holds(g / "a", g / "a" / "b")},
      // Onto a granted folder's place, whether it is there or not.
      {second / "inside", g / "a" / "b", chosen(g / "a" / "b")},
      {g / "a" / "b", second / "inside", chosen(g / "a" / "b")},
  };
  for (const auto& c : cases) {
    const Answer a = call("plugin:fs|rename", {{"oldPath", c.from.string()}, {"newPath", c.to.string()}});
    EXPECT_FALSE(a.ok) << c.from << " to " << c.to;
    EXPECT_EQ(a.text, "failed to rename " + excerptText(c.from.string()) + " to " + excerptText(c.to.string()) + ": " +
                          c.reason);
  }
  EXPECT_TRUE(fs::is_directory(second / "inside"));
  EXPECT_TRUE(fs::is_directory(g / "a" / "b"));
  EXPECT_FALSE(fs::exists(g / "moved"));
  // A granted folder removed by hand is still its place: nothing may be renamed into it.
  fs::remove(g / "a" / "b");
  const Answer into =
      call("plugin:fs|rename", {{"oldPath", (second / "inside").string()}, {"newPath", (g / "a" / "b").string()}});
  EXPECT_EQ(into.text, "failed to rename " + excerptText((second / "inside").string()) + " to " +
                           excerptText((g / "a" / "b").string()) + ": " + chosen(g / "a" / "b"));
  // What a granted folder holds is renamed as any other entry, out of it and into it.
  std::ofstream(second / "t.wav") << "t";
  EXPECT_TRUE(
      call("plugin:fs|rename", {{"oldPath", (second / "inside").string()}, {"newPath", (g / "a" / "c").string()}}).ok);
  EXPECT_TRUE(call("plugin:fs|rename",
                   {{"oldPath", (second / "t.wav").string()}, {"newPath", (g / "a" / "c" / "t.wav").string()}})
                  .ok);
  EXPECT_TRUE(fs::exists(g / "a" / "c" / "t.wav"));
}

// The guard against a folder that kept vanishing as it was made counted every folder made, so one call made
// 65 of 100 missing levels and failed.
TEST_F(FileService, ARecursiveMkdirMakesEveryMissingLevel) {
  fs::path deep = root_ / "granted";
  for (int i = 0; i < 100; ++i) {
    deep /= "l";
    deep += std::to_string(i);
  }
  const Answer a = call("plugin:fs|mkdir", {{"path", deep.string()}, {"options", {{"recursive", true}}}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_TRUE(fs::is_directory(deep));
  // Not recursive, only the last may be missing.
  const Answer one = call("plugin:fs|mkdir", {{"path", (deep / "m" / "n").string()}});
  EXPECT_EQ(one.text,
            "failed to create the folder " + excerptText((deep / "m" / "n").string()) + ": No such file or directory");
}

// A walk held one descriptor per level: 1,980 levels and 40 reads at once ran out of descriptors.
TEST_F(FileService, ADeepWalkHoldsAFewDescriptorsWhateverTheDepth) {
  const fs::path g = root_ / "granted";
  // The levels made beside the walk, by descriptors, as no path of that length could be passed whole: as many as
  // a path through them can hold below the test's own folder, wherever the machine keeps its temporary files.
  const int kLevels = static_cast<int>((PATH_MAX - 64 - (g / "top").string().size()) / 2);
  ASSERT_GT(kLevels, 1'000) << "the test's folder leaves too little of a path's length: " << g;
  int at = ::open(g.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  for (int i = 0; i < kLevels; ++i) {
    ASSERT_EQ(::mkdirat(at, "d", 0700), 0) << i;
    const int next = ::openat(at, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    ASSERT_GE(next, 0) << i;
    at = next;
  }
  const int file = ::openat(at, "t.wav", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::write(file, "deep", 4), 4);
  ::close(file);
  ::close(at);
  // An absolute link keeps the kernel's one-call lookup out of it: the walk goes down level by level.
  fs::create_directory_symlink(g, g / "top");
  std::string path = (g / "top").string();
  for (int i = 0; i < kLevels; ++i) path += "/d";
  path += "/t.wav";
  ASSERT_LT(path.size(), static_cast<std::size_t>(PATH_MAX));

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  constexpr int kReads = 40;
  std::vector<std::future<std::variant<std::string, std::string>>> reads;
  for (int i = 0; i < kReads; ++i) reads.push_back(std::async(std::launch::async, [&] { return readThrough(path); }));
  std::vector<std::variant<std::string, std::string>> got;
  for (auto& r : reads) got.push_back(r.get());
  // A ".." above the folders held reopens the parent and finds the same folder.
  const std::string up = (g / "top").string() + repeated("/d", 3) + "/.." + repeated("/d", kLevels - 2) + "/t.wav";
  const auto climbed = readThrough(up);
  ::setrlimit(RLIMIT_NOFILE, &before);
  for (const auto& r : got) {
    ASSERT_EQ(r.index(), 0u) << std::get<1>(r);
    EXPECT_EQ(std::get<0>(r), "deep");
  }
  EXPECT_EQ(climbed, (std::variant<std::string, std::string>(std::in_place_index<0>, "deep")));
}

// 100 reads and writes at once lost 36 % to the limit of live tokens. Beyond it a transfer waits its turn,
// on no thread and with nothing open, and is opened when a place frees: here as tokens never redeemed lapse.
TEST_F(FileService, TransfersBeyondTheLiveTokensWaitTheirTurn) {
  const fs::path g = root_ / "granted";
  std::ofstream(g / "t.wav") << "t";
  std::mutex m;
  std::condition_variable cv;
  std::vector<Answer> answers;
  const auto send = [&](ServiceContext& services, const std::string& key, const json& args) {
    callService(services, shell_.main, Call{key, args, &shell_, Reply([&](Answer a) {
                                              std::lock_guard lock(m);
                                              answers.push_back(std::move(a));
                                              cv.notify_all();
                                            })});
  };
  const auto answered = [&](std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::minutes(2), [&] { return answers.size() >= n; });
  };
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  {
    Transfers transfers(64, std::chrono::milliseconds(300));
    ServiceContext services{shell_, config_, *scopes_, pool_, events_, blocking_, transfers};
    for (int i = 0; i < 64; ++i) send(services, "plugin:fs|read_file", {{"path", (g / "t.wav").string()}});
    ASSERT_TRUE(answered(64));
    const auto descriptors = openDescriptors();
    for (int i = 0; i < 200; ++i) {
      if (i % 2) {
        send(services, "plugin:fs|read_file", {{"path", (g / "t.wav").string()}});
      } else {
        fs::path target = g / "w";
        target += std::to_string(i);
        send(services, "plugin:fs|write_file", {{"path", target.string()}, {"size", 1}});
      }
    }
    EXPECT_LE(openDescriptors(), descriptors + 8) << "a waiting transfer holds no descriptor";
    ASSERT_TRUE(answered(264)) << answers.size() << " of 264 answered";
    for (const auto& a : answers) {
      ASSERT_TRUE(a.ok) << a.text;
      EXPECT_TRUE(json::parse(a.text).contains("token")) << a.text;
    }
  }
  // With every place taken and none lapsing, the calls that wait leave the blocking pool to the others.
  {
    answers.clear();
    Transfers transfers(2, std::chrono::hours(1));
    ServiceContext services{shell_, config_, *scopes_, pool_, events_, blocking_, transfers};
    for (int i = 0; i < 2 + 1024; ++i) send(services, "plugin:fs|read_file", {{"path", (g / "t.wav").string()}});
    ASSERT_TRUE(answered(2));
    const Answer list = callWith("plugin:fs|read_dir", json{{"path", g.string()}}, &services);
    EXPECT_TRUE(list.ok) << list.text;
    // Past 1,024 waiting, the refusal.
    const Answer refused = callWith("plugin:fs|read_file", json{{"path", (g / "t.wav").string()}}, &services);
    EXPECT_EQ(refused.text, "cannot transfer the file: 2 file transfers are under way already");
    // A place that frees starts the first waiting.
    const std::string token = json::parse(answers.front().text).at("token");
    auto begun = transfers.beginRead(token, "main", 0);
    std::string piece;
    ASSERT_EQ(sendPiece(transfers, token, *std::get<0>(begun), 0, piece), std::nullopt);
    EXPECT_TRUE(answered(3));
    blocking_.join();
    std::lock_guard lock(m);
    EXPECT_EQ(answers.size(), 3u);
  }
  std::lock_guard lock(m);
  EXPECT_EQ(answers.size(), 3u + 1023u) << "the calls still waiting when the service ended are answered too";
}

// 64 tokens the page never redeemed held every later transfer for the idle limit. One never redeemed gives
// its place up after a short time; one in use keeps the idle limit.
TEST_F(FileService, AnUnredeemedTokenGivesItsPlaceUpBeforeOneInUse) {
  const fs::path path = root_ / "granted" / "t.wav";
  std::ofstream(path) << "t";
  const auto opened = [&] {
    return ReadableFile{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 1, path.string()};
  };
  Transfers transfers(2, std::chrono::hours(1), 1024, std::chrono::milliseconds(50));
  const auto inUse = transfers.addRead("main", opened());
  const auto left = transfers.addRead("main", opened());
  ASSERT_EQ(inUse.index(), 0u);
  ASSERT_EQ(left.index(), 0u);
  const std::string used = std::get<0>(inUse);
  // A whole piece: the read goes on, its token in use and idle.
  ASSERT_EQ(transfers.beginRead(used, "main", 0).index(), 0u);
  transfers.endReadPiece(used, 0, kMaxReadPiece, false);
  std::promise<void> started;
  Transfers::Place third;
  ASSERT_TRUE(transfers.reserve([&](Transfers::Place place) {
    third = std::move(place);
    started.set_value();
  }));
  ASSERT_EQ(started.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready)
      << "the token never redeemed kept its place";
  EXPECT_EQ(transfers.beginRead(used, "main", kMaxReadPiece).index(), 0u) << "the token in use lapsed too";
  const auto lapsed = transfers.beginRead(std::get<0>(left), "main", 0);
  ASSERT_EQ(lapsed.index(), 1u);
  EXPECT_EQ(std::get<1>(lapsed), "cannot transfer the file: its token was used already, has lapsed or is unknown");
}

// A piece asked for far past a small file's end said the file grew past the limit; the page asks for a few
// pieces at once and takes an empty one as the end, so one past the end is empty wherever it lies.
TEST_F(FileService, APiecePastTheEndIsEmptyAndOnlyBytesPastTheLimitFailIt) {
  const fs::path g = root_ / "granted";
  constexpr std::uint64_t MiB = 1024 * 1024;
  // Sparse, so they cost no disk.
  std::ofstream(g / "ten.wav").close();
  fs::resize_file(g / "ten.wav", 10 * MiB);
  std::ofstream(g / "grown.wav").close();
  fs::resize_file(g / "grown.wav", 300 * MiB);
  const std::string grew = ": the file grew past the 256 MB a file read by Lumatrope can be";
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::size_t size;   // of the piece, when it is answered
    const char* error;  // or its failure
  };
  const Case cases[] = {
      {"ten.wav", 8 * MiB, 2 * MiB, nullptr},
      {"ten.wav", 10 * MiB, 0, nullptr},
      {"ten.wav", 400 * MiB, 0, nullptr},
      {"ten.wav", 256 * MiB, 0, nullptr},
      {"grown.wav", 252 * MiB, 4 * MiB, nullptr},
      {"grown.wav", 254 * MiB, 0, "grew"},
      {"grown.wav", 256 * MiB, 0, "grew"},
      {"grown.wav", 296 * MiB, 0, "grew"},
      {"grown.wav", 300 * MiB, 0, nullptr},
      {"grown.wav", 400 * MiB, 0, nullptr},
      // Where the cast to off_t would go negative, or the piece's end past the largest offset.
      {"ten.wav", std::uint64_t{1} << 63, 0, nullptr},
      {"ten.wav", (std::uint64_t{1} << 63) - 1, 0, nullptr},
      {"ten.wav", (std::uint64_t{1} << 63) - 4 * MiB, 0, nullptr},
      {"ten.wav", ~std::uint64_t{0} - 4 * MiB + 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    const fs::path path = g / c.name;
    const ReadableFile file{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 10 * MiB, path.string()};
    SCOPED_TRACE(std::string(c.name) + " at byte " + std::to_string(c.offset));
    try {
      const std::string piece = readPiece(file, c.offset, kMaxReadPiece);
      EXPECT_EQ(c.error, nullptr) << "answered " << piece.size() << " bytes";
      EXPECT_EQ(piece.size(), c.size);
    } catch (const FileError& e) {
      EXPECT_NE(c.error, nullptr);
      EXPECT_EQ(std::string(e.what()), "failed to read " + path.string() + grew);
    }
  }
}

// A write killed half way left its temporary file in the user's folder for good. The next listing or write
// there removes those of the program's own naming form older than an hour that no write holds, and nothing else.
TEST_F(FileService, TemporaryFilesLeftByWritesThatNeverFinishedAreRemovedNextTime) {
  const fs::path g = root_ / "granted";
  const fs::path other = root_ / "other";
  const auto make = [](const fs::path& path, bool stale) {
    std::ofstream(path) << "part";
    if (!stale) return;
    const timespec twoHoursAgo{::time(nullptr) - 2 * 3600, 0};
    const timespec times[] = {twoHoursAgo, twoHoursAgo};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  };
  const std::string stale = ".lumatrope-0123456789ab.part";
  struct Case {
    const char* what;
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"one left behind", stale, true},
      {"a fresh one", ".lumatrope-00000000000f.part", false},
      {"one a write holds", ".lumatrope-aaaaaaaaaaaa.part", false},
      {"a link named like one, to one left behind", ".lumatrope-bbbbbbbbbbbb.part", false},
      {"a named pipe named like one", ".lumatrope-cccccccccccc.part", false},
      {"a folder named like one", ".lumatrope-dddddddddddd.part", false},
      {"a hard link named like one, to a file outside the grant", ".lumatrope-eeeeeeeeeeee.part", false},
      {"another name", ".lumatrope-0123.part", false},
      {"capital digits", ".lumatrope-0123456789AB.part", false},
      {"the page's own file", "x.lumatrope-0123456789ab.part", false},
  };
  for (const auto& c : cases) {
    const fs::path path = g / c.name;
    if (c.name == ".lumatrope-bbbbbbbbbbbb.part") {
      make(other / stale, true);
      fs::create_symlink(other / stale, path);
    } else if (c.name == ".lumatrope-cccccccccccc.part") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (c.name == ".lumatrope-dddddddddddd.part") {
      fs::create_directory(path);
    } else if (c.name == ".lumatrope-eeeeeeeeeeee.part") {
      make(other / "outside.wav", true);
      fs::create_hard_link(other / "outside.wav", path);
    } else {
      make(path, c.name != ".lumatrope-00000000000f.part");
    }
  }
  const UniqueFd held(::open((g / ".lumatrope-aaaaaaaaaaaa.part").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  ASSERT_TRUE(call("plugin:fs|read_dir", {{"path", g.string()}}).ok);
  for (const auto& c : cases) {
    EXPECT_EQ(!fs::exists(fs::symlink_status(g / c.name)), c.removed) << c.what;
  }
  EXPECT_TRUE(fs::exists(other / stale)) << "a link is never followed";
  EXPECT_TRUE(fs::exists(other / "outside.wav"));

  // A write removes them too, in a granted folder's sub-folder, but not beside a file granted on its own.
  fs::create_directories(g / "sub");
  make(g / "sub" / stale, true);
  scopes_->grantFile(other / "own.wav");
  ASSERT_EQ(writeThrough((g / "sub" / "t.wav").string(), "t"), std::nullopt);
  ASSERT_EQ(writeThrough((other / "own.wav").string(), "t"), std::nullopt);
  EXPECT_FALSE(fs::exists(g / "sub" / stale));
  EXPECT_TRUE(fs::exists(other / stale));
  EXPECT_EQ(call("plugin:fs|read_dir", {{"path", other.string()}}).ok, false);
  EXPECT_TRUE(fs::exists(other / stale));
}

// A 0644 temporary file of another user in a shared folder was removed. The owner to compare is the
// clean-up's argument, so a file of this user stands in for another's.
TEST_F(FileService, AnotherUsersTemporaryFileIsLeft) {
  const fs::path g = root_ / "granted";
  const fs::path path = g / ".lumatrope-0123456789ab.part";
  std::ofstream(path) << "part";
  const timespec old{::time(nullptr) - 2 * 3600, 0};
  const timespec times[] = {old, old};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const UniqueFd folder(::open(g.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  removeStaleParts(folder.get(), std::chrono::hours(1), ::geteuid() + 1);
  EXPECT_TRUE(fs::exists(path)) << "another user's file";
  removeStaleParts(folder.get(), std::chrono::hours(1), ::geteuid());
  EXPECT_FALSE(fs::exists(path)) << "the program's user's own";
}

// A write under way holds its temporary file, so another instance's listing meanwhile leaves it, however old.
TEST_F(FileService, AWriteUnderWayHoldsItsTemporaryFile) {
  const fs::path g = root_ / "granted";
  const Answer a = call("plugin:fs|write_file", {{"path", (g / "slow.wav").string()}, {"size", 10}});
  ASSERT_TRUE(a.ok) << a.text;
  fs::path part;
  for (const auto& e : fs::directory_iterator(g)) {
    if (e.path().filename().string().rfind(".lumatrope-", 0) == 0) part = e.path();
  }
  ASSERT_FALSE(part.empty());
  const timespec old{::time(nullptr) - 2 * 3600, 0};
  const timespec times[] = {old, old};
  ASSERT_EQ(::utimensat(AT_FDCWD, part.c_str(), times, 0), 0);
  ASSERT_TRUE(call("plugin:fs|read_dir", {{"path", g.string()}}).ok);
  EXPECT_TRUE(fs::exists(part));
}

}  // namespace
}  // namespace lumatrope
