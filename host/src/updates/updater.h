// The updater service: what `setup_app` registers, and the updater the commands build from it to check for
// a newer release and to download, verify and install one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "updates/http.h"
#include "updates/update.h"

namespace lumatrope::updates {

// The release manifest's platform key of this build.
inline constexpr const char* kTarget = "linux-x86_64";
// Bounds on what is fetched: a manifest is a few kilobytes, the package is the program itself.
inline constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;

struct UpdaterSettings {
  UpdaterConfig config;
  std::string currentVersion;
  std::string target = kTarget;
  HttpOptions http;
  std::shared_ptr<Installer> installer;
};

// Thread-safe: registered once on the main thread, read by command tasks on the pool.
class UpdaterService {
 public:
  void registerUpdater(UpdaterSettings settings);
  std::optional<UpdaterSettings> settings() const;

 private:
  mutable std::mutex mutex_;
  std::optional<UpdaterSettings> settings_;
};

// The service's settings for this program: the configuration's updater block, its version, and the Linux
// installer for the running program's file. Throws UpdaterError when that file cannot be found.
UpdaterSettings defaultUpdaterSettings(const AppConfig& config);

class Updater {
 public:
  // Fails when the service is not registered, no endpoint is configured, an endpoint is not https, the
  // public key is missing or does not parse, or the running version is not a semantic version.
  static Updater build(const UpdaterService* service);

  // Fetches the release manifest from the endpoints in turn until one answers. Nothing when the release is
  // not newer than the running version. Throws UpdaterError when no endpoint gave a usable manifest.
  std::optional<Update> check() const;

 private:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}
  std::optional<Update> readManifest(const std::string& text) const;
  UpdaterSettings settings_;
};

using ChunkProgress = std::function<void(std::size_t chunkLength, std::optional<std::uint64_t> contentLength)>;
using FinishProgress = std::function<void()>;
// Asked once the package is verified, just before it replaces the program: false keeps the program running.
using MayEnd = std::function<bool()>;

// Downloads `update`'s package into a private folder, verifies it against the update's signature with the
// public key of the update's settings, hands the verified bytes to the update's installer and, once the new
// version has started, ends the process with exit code 0. Nothing is fetched without a valid public key, or when
// the installer can't replace the program. Returns only when `mayEnd` answers false, with nothing installed;
// throws UpdaterError on any failure. The program's file is replaced by nothing but a verified package.
void downloadAndInstall(const Update& update, const ChunkProgress& onChunk, const FinishProgress& onFinish,
                        const MayEnd& mayEnd = {});

// The test builds' own updater settings (their endpoint, key and trust anchor), applied to the program's settings
// by `defaultUpdaterSettings`. Set before the updater is registered.
void setTestUpdaterSettings(std::function<void(UpdaterSettings&)> adjust);

}  // namespace lumatrope::updates
