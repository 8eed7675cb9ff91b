// Where the program finds a session bus at the start.
#include "session_bus.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lumatrope {
namespace {

// Runs a table of address and runtime folder pairs through sessionBusNamed, against two temporary
// folders of which just one holds an entry called bus.
TEST(SessionBus, IsNamedByItsAddressOrTheRuntimeFoldersBus) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/lumatrope-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string withBus = std::string(folder) + "/with", without = std::string(folder) + "/without";
  std::filesystem::create_directories(withBus);
  std::filesystem::create_directories(without);
  // A plain empty file is enough for the rows that expect true; nothing listens on it.
  std::ofstream(withBus + "/bus") << "";
  struct Case {
    const char* what;
    const char* address;
    const char* runtime;
    bool named;
  };
  // An empty address counts as unset and falls back to the folder, while "disabled:" gives false
  // even beside withBus.
  const Case cases[] = {
      {"an address", "unix:path=/run/user/1000/bus", nullptr, true},
      {"an address and a runtime folder without a bus", "unix:path=/x", without.c_str(), true},
      {"a runtime folder with a bus", nullptr, withBus.c_str(), true},
      {"an empty address and a runtime folder with a bus", "", withBus.c_str(), true},
      {"nothing", nullptr, nullptr, false},
      {"an empty address", "", nullptr, false},
      {"a runtime folder without a bus", nullptr, without.c_str(), false},
      {"an empty runtime folder name", nullptr, "", false},
      {"the address the program sets where there is none", "disabled:", withBus.c_str(), false},
  };
  // EXPECT_EQ carries on after a mismatch, so later rows and the cleanup still run.
  for (const auto& c : cases) EXPECT_EQ(sessionBusNamed(c.address, c.runtime), c.named) << c.what;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumatrope
