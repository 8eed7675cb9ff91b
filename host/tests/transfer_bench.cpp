// `make bench`: file transfers through the real web view. Starts the transfer test build in its bench mode
// on the current X server and prints the page's figures as JSON: the page's times for a 16 MiB read and
// write, the same read with two more cores kept busy (in turn with the plain one), the main loop's longest
// stall while the page writes 100 MB and reads 75 MiB and while it chooses a folder with the grants' lock held
// by this process, and the host's peak memory above its size before that read.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "launch_support.h"

using namespace std::chrono_literals;
using lumatrope::testing::Program;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
    return 2;
  }
  int lock = -1;  // held for the whole run, as another instance of the program might hold it
  Program program(argv[1],
                  [&lock](const std::filesystem::path& home) {
                    const auto config = home / "config" / "qel.Lumatrope";
                    std::filesystem::create_directories(config);
                    lock = ::open((config / "scopes.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) std::perror("scopes.lock");
                    std::filesystem::create_directories(home / "library");
                    std::ofstream(home / "library" / "75.bin").close();
                    std::filesystem::resize_file(home / "library" / "75.bin", 75ull * 1024 * 1024);
                  },
                  {}, {"LUMATROPE_TEST_MODE=bench"});
  const std::string marker = "transfer bench ";
  if (!program.waitFor(marker, 300s)) {
    std::fprintf(stderr, "no figures from the page:\n%s\n", program.output().c_str());
    return 1;
  }
  const std::string out = program.output();
  const std::size_t at = out.find(marker) + marker.size();
  std::printf("%s\n", out.substr(at, out.find('\n', at) - at).c_str());
  if (lock >= 0) ::close(lock);
  return 0;
}
