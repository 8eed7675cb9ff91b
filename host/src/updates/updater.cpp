// Checking the release manifest, and downloading, verifying and installing the package it names.
#include "updates/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "args.h"
#include "exit_wait.h"
#include "updates/error.h"
#include "updates/installer.h"
#include "updates/minisign.h"
#include "updates/version.h"

namespace lumatrope::updates {
namespace {

// A manifest is a flat object with one level of platform entries; anything nested deeper is no manifest.
constexpr std::size_t kMaxManifestDepth = 8;

// Both requests identify themselves with this text: `check` passes it directly and `readManifest`
// stores it in the update for the download. Version 1.2.3 gives "lumatrope-updater/1.2.3".
std::string userAgentFor(const std::string& version) { return "lumatrope-updater/" + version; }

// The reference points into `object`, so it holds only while the parsed manifest lives. A missing
// member and one of another type fail alike; an empty string is accepted. `where` ends the
// message, as in " for linux-x86_64".
const std::string& stringMember(const nlohmann::json& object, const char* key, const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    throw UpdaterError("The release manifest has no text `" + std::string(key) + "`" + where);
  }
  return found->get_ref<const std::string&>();
}

// Closes the descriptor on whichever way the scope is left, an exception included; -1 means there
// is nothing to close. It must keep a single owner, since a copy would close the same number
// again.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  // When `file_size` fails it returns the largest possible value, so the size is used only if `ec`
  // is clear. A file shorter than that size fails the read below, while an empty file gives an
  // empty vector.
  std::vector<std::uint8_t> bytes(ec ? 0 : size);
  if (ec || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw UpdaterError("Couldn't read the downloaded update back from " + path.string());
  }
  return bytes;
}

// Fetches the package into `folder` and answers its bytes.
std::vector<std::uint8_t> download(const Update& update, const PrivateFolder& folder, const ChunkProgress& onChunk,
                                   const FinishProgress& onFinish) {
  const auto file = folder.path() / "package";
  FileDescriptor out;
  // O_EXCL and O_NOFOLLOW make the open fail if anything, even a symbolic link, already has this
  // name, so the package goes into a newly made file. O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile.
  out.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) {
    throw UpdaterError("Couldn't store the download in " + folder.path().string() + ": " +
                       std::system_category().message(errno));
  }
  HttpRequest request{update.downloadUrl,
                      {"Accept: application/octet-stream"},
                      update.settings.userAgent,
                      kMaxPackageBytes,
                      "Download"};
  for (const auto& [name, value] : update.settings.headers) request.headers.push_back(name + ": " + value);
  httpGet(request, update.settings.http, [&](std::string_view piece, std::optional<std::uint64_t> total) {
    // `write` may take less than it was given, so the rest goes round again: of 16384 bytes with
    // 10000 taken, `onChunk` hears 10000 and 6384 remain. Progress therefore counts stored bytes,
    // and an interrupted call is repeated without being counted.
    while (!piece.empty()) {
      const ssize_t n = ::write(out.fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw UpdaterError("Couldn't store the download: " + std::system_category().message(errno));
      onChunk(static_cast<std::size_t>(n), total);
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  // Closed by hand because the destructor can't report a failed close. The exchange sets `fd` to
  // -1 first, so the destructor doesn't close the number again, even when this throws.
  if (::close(std::exchange(out.fd, -1)) != 0) {
    throw UpdaterError("Couldn't store the download: " + std::system_category().message(errno));
  }
  // This marks the end of the transfer only; the signature is checked after `download` returns.
  onFinish();
  return readFile(file);
}

}  // namespace

void UpdaterService::registerUpdater(UpdaterSettings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

// Answers a copy made under the lock, so a caller can work on it unlocked and a later registration
// doesn't change it. Empty until `registerUpdater` has run.
std::optional<UpdaterSettings> UpdaterService::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

namespace {

// Empty unless `setTestUpdaterSettings` filled it. No lock guards it, so it must be set before
// other threads can read it.
std::function<void(UpdaterSettings&)>& testSettings() {
  static std::function<void(UpdaterSettings&)> adjust;
  return adjust;
}

}  // namespace

void setTestUpdaterSettings(std::function<void(UpdaterSettings&)> adjust) { testSettings() = std::move(adjust); }

UpdaterSettings defaultUpdaterSettings(const AppConfig& config) {
  UpdaterSettings settings;
  settings.config = config.updater;
  settings.currentVersion = config.version;
  settings.installer = std::make_shared<LinuxInstaller>(ProgramImage::current());
  // Runs last, so the adjustment can replace any value set above.
  if (testSettings()) testSettings()(settings);
  return settings;
}

// Refuses bad settings before any request is made. `readManifest` relies on this: it dereferences
// the parsed running version without testing it. A null service counts as an unregistered one.
Updater Updater::build(const UpdaterService* service) {
  auto settings = service ? service->settings() : std::nullopt;
  if (!settings) throw UpdaterError("The updater is not registered");
  if (settings->config.endpoints.empty()) throw UpdaterError("No update endpoint is configured");
  for (const std::string& endpoint : settings->config.endpoints) {
    if (!isHttpsUrl(endpoint)) throw UpdaterError("The update endpoint is not an https address: " + endpoint);
  }
  // Called only for its exception; `downloadAndInstall` parses the key again from the update's own
  // settings.
  parsePublicKey(settings->config.pubkey);
  if (!parseVersion(settings->currentVersion)) {
    throw UpdaterError("The running version is not a semantic version: " + settings->currentVersion);
  }
  return Updater(std::move(*settings));
}

std::optional<Update> Updater::check() const {
  using Clock = std::chrono::steady_clock;
  const auto allowed = settings_.http.checkDeadline;
  // One deadline covers all endpoints together. With 30 seconds allowed and 12 spent on the first,
  // the second gets 18.
  const auto deadline = Clock::now() + allowed;
  const UpdaterError late("Update check request failed: no whole answer within " + secondsText(allowed));
  std::optional<UpdaterError> last;
  for (const std::string& endpoint : settings_.config.endpoints) {
    // Rounded up, so that a last 0.4 ms becomes 1 ms and not 0; zero or less then means that the
    // deadline has really been reached.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw late;
    try {
      std::string body;
      httpGet({endpoint,
               {"Accept: application/json"},
               userAgentFor(settings_.currentVersion),
               kMaxManifestBytes,
               "Update check",
               left},
              settings_.http, [&body](std::string_view piece, std::optional<std::uint64_t>) { body.append(piece); });
      // Reading inside the `try` makes an unusable manifest count as a failed endpoint, and the
      // next one is asked. A readable manifest ends the search, even when its release isn't newer.
      return readManifest(body);
    } catch (const UpdaterError& e) {
      // Past the deadline, the timeout message replaces whatever error the request itself gave.
      if (Clock::now() >= deadline) throw late;
      last = e;
    }
  }
  throw last.value_or(UpdaterError("No update endpoint is configured"));
}

std::optional<Update> Updater::readManifest(const std::string& text) const {
  nlohmann::json manifest;
  try {
    manifest = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Turned into an UpdaterError because that is the only type `check` catches; a JSON exception
    // would end the loop without trying the next endpoint.
    throw UpdaterError(std::string("The release manifest is not valid JSON: ") + e.what());
  }
  if (!manifest.is_object() || nestedDeeperThan(manifest, kMaxManifestDepth)) {
    throw UpdaterError("The release manifest is not a manifest object");
  }
  const std::string& versionText = stringMember(manifest, "version", "");
  const auto version = parseVersion(versionText);
  if (!version) throw UpdaterError("The release manifest's version is not a semantic version: " + versionText);
  // Compared before the other members are read, so an old release without an entry for this
  // platform gives nothing instead of an error. Build metadata doesn't count: 1.2.0+5 is not newer
  // than 1.2.0.
  if (compareVersions(*version, *parseVersion(settings_.currentVersion)) <= 0) return std::nullopt;

  Update update;
  update.currentVersion = settings_.currentVersion;
  update.version = versionText;
  if (const auto notes = manifest.find("notes"); notes != manifest.end() && !notes->is_null()) {
    if (!notes->is_string()) throw UpdaterError("The release manifest's notes are not text");
    update.notes = notes->get<std::string>();
  }
  // Unlike the notes, a date of the wrong type is passed over without an error.
  if (const auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string()) {
    update.pubDate = date->get<std::string>();
  }
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    throw UpdaterError("The release manifest has no platforms");
  }
  const auto entry = platforms->find(settings_.target);
  if (entry == platforms->end() || !entry->is_object()) {
    throw UpdaterError("The release manifest has no download for " + settings_.target);
  }
  const std::string where = " for " + settings_.target;
  update.target = settings_.target;
  update.downloadUrl = stringMember(*entry, "url", where);
  update.signature = stringMember(*entry, "signature", where);
  update.settings.pubkey = settings_.config.pubkey;
  update.settings.installMode = settings_.config.installMode;
  update.settings.userAgent = userAgentFor(settings_.currentVersion);
  update.settings.http = settings_.http;
  update.settings.installer = settings_.installer;
  return update;
}

void downloadAndInstall(const Update& update, const ChunkProgress& onChunk, const FinishProgress& onFinish,
                        const MayEnd& mayEnd) {
  // All checked before the first byte is fetched: without a key nothing is downloaded or run, and a program that
  // can't be replaced downloads nothing only to fail at the end.
  const PublicKey key = parsePublicKey(update.settings.pubkey);
  // Parsed ahead of the download, so a malformed signature costs no transfer.
  const Signature signature = parseSignature(update.signature);
  if (!update.settings.installer) throw UpdaterError("No installer is registered for " + update.target);
  update.settings.installer->checkReplaceable();
  std::vector<std::uint8_t> package;
  {
    // Gone again before anything can end the process.
    PrivateFolder folder;
    package = download(update, folder, onChunk, onFinish);
  }
  // The check covers the bytes in memory, and the same vector goes to the installer; the file they
  // were read from is no longer used.
  verifySignature(key, signature, package);
  if (mayEnd && !mayEnd()) return;
  // Two installs may finish their downloads together; the first to start its new version ends the process.
  static std::mutex installing;
  // Held until the process ends if the install succeeds. If it throws, the lock is released and a
  // waiting install gets its turn.
  std::lock_guard lock(installing);
  update.settings.installer->install(package);
  // The program ends here as a close ends it: after the file writes under way.
  waitBeforeExit();
  // `_Exit` runs no destructors or exit handlers and need not flush C streams, so their buffered
  // output is written out first.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace lumatrope::updates
