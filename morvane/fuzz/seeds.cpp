// Writes the fuzzers' seed corpus: small WAV and ".wt" files of every sample form and chunk the
// decoders read. Usage: seeds <folder>; files go to <folder>/wav and <folder>/surge.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "morvane/surge.h"
#include "morvane/wav.h"
#include "riff.h"

namespace fs = std::filesystem;
using namespace morvane::testing;

namespace {

// Binary mode keeps bytes of value 10 from being expanded to line endings on Windows; an existing
// file of the same name is replaced.
void write(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Multiplying by the odd 37 makes the low byte run through 256 values before it repeats: 11, 48,
// 85, and at i = 7, 270 wraps to 14.
Bytes ramp(std::size_t n, int bytesPerSample) {
  Bytes out;
  for (std::size_t i = 0; i < n * static_cast<std::size_t>(bytesPerSample); ++i)
    out.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  // An output stream does not create folders, so both must exist before the first seed is written.
  fs::create_directories(root / "wav");
  fs::create_directories(root / "surge");

  // Four frames of 16 samples, each rising from −1 to 0.875 in exact steps of 1/8.
  std::vector<float> table(4 * 16);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i % 16) / 8.0f - 1.0f;

  int n = 0;
  // Names follow call order, so a seed inserted earlier renumbers those after it.
  auto wav = [&](const Bytes& b) { write(root / "wav" / ("seed-" + std::to_string(n++) + ".wav"), b); };
  for (std::uint32_t depth : {16u, 24u, 32u}) {
    wav(morvane::encodeWav(table, 16, 44100, depth, true, 2, 2));
    wav(morvane::encodeWav(table, 16, 48000, depth, false, 0, 0));
  }
  struct Form {
    std::uint16_t tag, bits;
  };
  for (const Form f : {Form{1, 8}, Form{1, 16}, Form{1, 24}, Form{1, 32}, Form{3, 32}, Form{3, 64}}) {
    for (std::uint16_t channels : {1, 2, 3}) {
      // Nine samples per channel: 24-bit stereo gets 18 samples, 54 bytes.
      wav(riff(
          {chunk("fmt ", fmtBody(f.tag, channels, 44100, f.bits)), chunk("data", ramp(9u * channels, f.bits / 8))}));
    }
    wav(riff({chunk("fmt ", extensibleBody(f.tag, 2, 44100, f.bits)), chunk("data", ramp(8, f.bits / 8))}));
  }
  // The samples come before their format, and the three-byte chunk has an odd length.
  wav(riff({chunk("data", ramp(7, 2)), chunk("odd ", {1, 2, 3}), chunk("fmt ", fmtBody(1, 1, 22050, 16)),
            chunk("clm ", text("<!>0002 10000000 wavetable")), chunk("srge", srgeBody(2)),
            chunk("wt3d", wt3dBody(1, 1, 7, 1, 1))}));
  wav(riff({chunk("fmt ", fmtBody(1, 1, 8000, 16)), chunk("data", ramp(5, 2), false, 1000)}));

  int m = 0;
  auto wt = [&](const Bytes& b) { write(root / "surge" / ("seed-" + std::to_string(m++) + ".wt"), b); };
  wt(morvane::encodeSurge(table, 16, false));
  wt(morvane::encodeSurge(table, 16, true));
  // Two frames of four 16-bit samples fill 16 bytes.
  wt(cat({wtHeader(4, 2, 4), ramp(8, 2)}));
  // Three four-byte samples, then two surplus bytes.
  wt(cat({wtHeader(3, 1, 0), ramp(3, 4), Bytes{9, 9}}));
  wt(wtHeader(256, 0, 12));
  return 0;
}
