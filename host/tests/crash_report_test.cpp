// The crash file: its name, what a report holds, and which files a start keeps. Each run of the reporter is
// a child process of its own, as each run of the program is.
#include "crash_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <utility>

#include "stack_guard.h"

namespace lumatrope {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-12-16 03:35:39 UTC.
const auto kStart = std::chrono::system_clock::time_point(std::chrono::seconds(1797392139));

class CrashReport : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/crash-report-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs `body` in a child process that starts the reporter in `folder` (the test's by default), and gives the
  // child's exit code (1 when the start failed, 2 when it failed with the text `failure` asks for) and its id.
  std::pair<int, pid_t> runReporter(const std::function<void()>& body, fs::path folder = {},
                                    const std::string& failure = "") {
    if (folder.empty()) folder = folder_;
    const pid_t pid = fork();
    if (pid == 0) {
      // A start that waits on a file for good ends the child instead of the test.
      alarm(120);
      if (const auto error = prepareCrashReport(folder, "1.0.1", kStart)) {
        _exit(!failure.empty() && error->find(failure) != std::string::npos ? 2 : 1);
      }
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, pid};
  }

  void make(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(folder_)) found.insert(e.path().filename().string());
    return found;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(folder_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path folder_;
};

TEST_F(CrashReport, NamesCarryTheStartInUtcAndTheProcessAndNoOtherFileIsTakenForOne) {
  EXPECT_EQ(crashFileName(kStart, 4321), "crash_2026-12-16_03-35-39_4321.txt");
  struct Case {
    const char* name;
    bool crashFile;
  };
  const Case cases[] = {
      {"crash_2026-12-16_03-35-39_4321.txt", true},
      {"crash_2026-12-16_03-35-39_1.txt", true},
      {".crash_2026-12-16_03-35-39_4321.txt", false},  // still being made
      {"crash_2026-12-16_03-35-39_.txt", false},
      {"crash_2026-12-16_03-35-39_43a1.txt", false},
      {"crash_2026-12-16_03-35-39.txt", false},
      {"crash_2026-12-16-03-35-39_4321.txt", false},
      {"crash_2026-12-16_03-35-39_4321.log", false},
      {"Lumatrope_2026-12-16_03-35-39.log", false},
      {"Lumatrope.log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isCrashFileName(c.name), c.crashFile) << c.name;
}

TEST_F(CrashReport, AReportHoldsTheRunTheFaultTheNoteAndTheBacktraceOnce) {
  ASSERT_EQ(runReporter([] {
              writeCrashReport(SIGBUS, reinterpret_cast<const void*>(0x6d00000015), nullptr, "thread 'main' (1) note");
              // A second fault of the run (another thread's, or one in the report) adds nothing.
              writeCrashReport(SIGSEGV, nullptr, nullptr, "second");
            }).first,
            0);
  const auto files = names();
  ASSERT_EQ(files.size(), 1u);
  const std::string report = read(*files.begin());
  const std::string head = "Lumatrope 1.0.1, started 2026-12-16 03:35:39 UTC as process ";
  ASSERT_EQ(report.substr(0, head.size()), head) << report;
  const std::string fault =
      ", ended by a fault.\nSignal 7 (SIGBUS) at address 0x6d00000015\nthread 'main' (1) note\nBacktrace:\n";
  const auto at = report.find(fault);
  ASSERT_NE(at, std::string::npos) << report;
  // The process named in the text is the one in the file's name.
  EXPECT_EQ("crash_2026-12-16_03-35-39_" + report.substr(head.size(), at - head.size()) + ".txt", *files.begin());
  // The frames, one a line, reach up through this test's own code.
  EXPECT_NE(report.find("host_tests(", at), std::string::npos) << report;
  EXPECT_EQ(report.find("second"), std::string::npos) << report;
}

TEST_F(CrashReport, ANormalEndTakesTheEmptyFileAwayAndAReportStays) {
  ASSERT_EQ(runReporter([] { endCrashReport(); }).first, 0);
  EXPECT_TRUE(names().empty());
  const auto [code, pid] = runReporter([] {
    writeCrashReport(SIGSEGV, nullptr, nullptr, nullptr);
    endCrashReport();
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(names(), std::set<std::string>{crashFileName(kStart, pid)});
}

TEST_F(CrashReport, AStartDeletesWhatEndedRunsLeftEmptyAndKeepsTheNewestReports) {
  make("Lumatrope.log", "log\n");
  make("Lumatrope_2020-01-01_00-00-00.log", "dated\n");
  make("notes.txt", "");
  // Left empty by runs that ended without a fault (killed, or ended by a signal).
  make("crash_2020-01-01_00-00-00_11.txt", "");
  make("crash_2026-12-16_03-00-00_12.txt", "");
  make(".crash_2026-12-16_03-10-00_13.txt", "");
  // Reports, oldest first.
  for (const char* name : {"crash_2021-01-01_00-00-00_21.txt", "crash_2022-01-01_00-00-00_22.txt",
                           "crash_2023-01-01_00-00-00_23.txt", "crash_2024-01-01_00-00-00_24.txt"})
    make(name, "report\n");
  // Under reports' names but no regular files: none is counted, opened to wait on, followed or deleted.
  ASSERT_EQ(mkfifo((folder_ / "crash_2025-01-01_00-00-00_41.txt").c_str(), 0600), 0);
  fs::create_directory(folder_ / "crash_2025-01-01_00-00-00_42.txt");
  make("empty target", "");
  fs::create_symlink(folder_ / "empty target", folder_ / "crash_2025-01-01_00-00-00_43.txt");
  // The empty file of an instance still running, which holds its lock.
  make("crash_2019-01-01_00-00-00_31.txt", "");
  const int running = ::open((folder_ / "crash_2019-01-01_00-00-00_31.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  ASSERT_EQ(flock(running, LOCK_EX | LOCK_NB), 0);

  const auto [code, pid] = runReporter([] {});
  ::close(running);
  ASSERT_EQ(code, 0);
  // As many reports as are kept, besides the run's own (left empty: the child ended without its normal end).
  EXPECT_EQ(names(),
            (std::set<std::string>{"Lumatrope.log", "Lumatrope_2020-01-01_00-00-00.log", "notes.txt",
                                   "crash_2019-01-01_00-00-00_31.txt", "crash_2022-01-01_00-00-00_22.txt",
                                   "crash_2023-01-01_00-00-00_23.txt", "crash_2024-01-01_00-00-00_24.txt",
                                   "crash_2025-01-01_00-00-00_41.txt", "crash_2025-01-01_00-00-00_42.txt",
                                   "empty target", "crash_2025-01-01_00-00-00_43.txt", crashFileName(kStart, pid)}));
  EXPECT_EQ(kKeptCrashFiles, 3u);
}

// Volatile, so the compiler neither sees the bad addresses nor drops the call or the write.
using Function = void (*)();
Function volatile badFunction = reinterpret_cast<Function>(0x10);
Function volatile nullFunction = nullptr;
int* volatile badData = reinterpret_cast<int*>(0x10);

// The fault handler in place as the program has it, then `fault`. A script engine an earlier test started in this
// process left its own handler, which hands a fault it does not take to the default action instead of to ours.
void inTheProgramsHandler(void (*fault)()) {
  for (const int signal : {SIGSEGV, SIGBUS}) std::signal(signal, SIG_DFL);
  installStackOverflowHandler();
  StackGuard guard;
  fault();
}

TEST_F(CrashReport, AFaultIsReportedWithItsProgramCounterAndASentSignalIsNone) {
  struct Case {
    const char* what;
    void (*fault)();
    std::string report;
    bool calledFrom;
  };
  const Case cases[] = {
      // A bad function pointer: no frame can be unwound at 0x10, and the caller is found from the stack.
      {"a jump to an unmapped address", [] { badFunction(); },
       "Signal 11 (SIGSEGV) at address 0x10\nProgram counter 0x10\n", true},
      // A call through a null pointer: the program counter is 0, which the report names as it names any other.
      {"a call through a null pointer", [] { nullFunction(); },
       "Signal 11 (SIGSEGV) at address 0x0\nProgram counter 0x0\n", true},
      // kill, raise and sigqueue: the program goes on, and the report is the fault's that ends it.
      {"a write through a bad pointer after SIGSEGVs sent",
       [] {
         ::kill(::getpid(), SIGSEGV);
         raise(SIGSEGV);
         sigqueue(::getpid(), SIGSEGV, sigval{});
         *badData = 1;
       },
       "Signal 11 (SIGSEGV) at address 0x10\nProgram counter 0x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    const auto fault = c.fault;
    ASSERT_EQ(runReporter([fault] { inTheProgramsHandler(fault); }).first, -1) << "ended by the fault";
    const auto files = names();
    ASSERT_EQ(files.size(), 1u);
    const std::string report = read(*files.begin());
    const auto at = report.find(c.report);
    ASSERT_NE(at, std::string::npos) << report;
    const auto trace = report.find("Backtrace:\n", at);
    ASSERT_NE(trace, std::string::npos) << report;
    const auto caller = report.find("\nCalled from ", at);
    EXPECT_EQ(caller != std::string::npos, c.calledFrom) << report;
    if (c.calledFrom && caller != std::string::npos) {
      EXPECT_NE(report.substr(caller, report.find('\n', caller + 1) - caller).find("host_tests("), std::string::npos)
          << report;
    }
    // The frames reach up through the test's own code, past the bad address.
    EXPECT_NE(report.find("_ZN7testing4Test3RunEv", trace), std::string::npos) << report;
  }
}

TEST_F(CrashReport, AFolderThatCannotTakeTheFileIsReported) {
  make("a file", "where the folder goes");
  EXPECT_EQ(runReporter([] {}, folder_ / "a file", "cannot make the crash file " + (folder_ / "a file").string()).first,
            2);
}

}  // namespace
}  // namespace lumatrope
