// The logout inhibition against session managers of the test's own on a bus of its own: what is asked, in which
// order, and what is given back, whatever the manager answers and whenever it does.
#include "shell/logout_inhibitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "session_support.h"
#include "shell/close_question.h"

namespace lumatrope {
namespace {

using testing::FakeSessionManager;
using Flavour = FakeSessionManager::Flavour;
using namespace std::chrono_literals;

// A busy machine may take long over a round trip; nothing here depends on how long.
constexpr auto kLimit = std::chrono::minutes(2);

// Turns the test's main context, where the inhibitor's answers arrive, until `done` or the limit.
bool turnUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

struct Seen {
  std::string method;
  std::uint32_t cookie;
  std::string reason;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.method << ' ' << seen.cookie << " \"" << seen.reason << '"';
}

// What the manager was asked, as the inhibition sees it: a portal's Close is its Uninhibit.
std::vector<Seen> seen(FakeSessionManager& manager) {
  std::vector<Seen> all;
  for (const auto& call : manager.calls()) {
    if (call.method == "IsInhibited") continue;
    all.push_back({call.givesBack() ? "Uninhibit" : call.method, call.cookie, call.reason});
  }
  return all;
}

// Twelve reports of a name typed a letter at a time.
void typeName(LogoutInhibitor& inhibitor, const std::string& name) {
  for (std::size_t i = 1; i <= name.size(); ++i) inhibitor.update(1, name.substr(0, i), nullptr);
}

// The test's bus, a manager on it, and an inhibition on a connection of the test's own.
struct Session {
  explicit Session(FakeSessionManager::Options options) : manager(bus.address(), options) {
    connection = connect(bus.address());
    if (connection) inhibitor.emplace("qel.Lumatrope", connection);
  }
  ~Session() {
    inhibitor.reset();
    drain();
    if (connection) g_object_unref(connection);
  }
  bool ready() { return manager.ready() && inhibitor; }
  // Every answer the connection has had by now, handed to the inhibitor.
  static void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // Once a call of the test's own is answered, the manager has recorded every call the inhibitor sent before it (the
  // manager answers in order, and the connection delivers in order), and the inhibitor has had every answer to them.
  void barrier() {
    g_autoptr(GVariant) answer = g_dbus_connection_call_sync(
        connection, "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "IsInhibited",
        g_variant_new("(u)", 1u), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    EXPECT_NE(answer, nullptr);
    drain();
  }

  testing::SessionBus bus;
  FakeSessionManager manager;
  GDBusConnection* connection = nullptr;
  std::optional<LogoutInhibitor> inhibitor;
};

class LogoutInhibition : public ::testing::TestWithParam<Flavour> {};

// While the first call waits for its answer the name changes twelve times: nothing more is asked meanwhile, the next
// call asks for the last name alone, and the first inhibition goes once the second is held.
TEST_P(LogoutInhibition, TheLatestReasonIsAskedForOnceTheCallBeforeItIsAnsweredAndAllGoesAtZero) {
  Session session({.flavour = GetParam(), .delay = 500ms});
  ASSERT_TRUE(session.ready());
  auto& manager = session.manager;
  auto& inhibitor = *session.inhibitor;
  manager.hold();
  inhibitor.update(1, "", nullptr);
  ASSERT_TRUE(turnUntil([&] { return seen(manager).size() == 1; }));
  typeName(inhibitor, "wavesofglass");
  manager.release();
  const std::string untitled = unsavedReason(1, ""), named = unsavedReason(1, "wavesofglass");
  const std::vector<Seen> held{{"Inhibit", 41, untitled}, {"Inhibit", 42, named}, {"Uninhibit", 41, ""}};
  ASSERT_TRUE(turnUntil([&] { return seen(manager).size() >= held.size(); }));
  EXPECT_EQ(seen(manager), held);
  inhibitor.update(0, "", nullptr);
  auto all = held;
  all.push_back({"Uninhibit", 42, ""});
  ASSERT_TRUE(turnUntil([&] { return seen(manager).size() >= all.size(); }));
  EXPECT_EQ(seen(manager), all);
  EXPECT_EQ(manager.mostUnanswered(), 1);
  const auto calls = manager.calls();
  EXPECT_EQ(calls.front().flags, 1u) << "logout";
  if (GetParam() != Flavour::Portal) {
    EXPECT_EQ(calls.front().appId, "qel.Lumatrope");
  }
}

// Saved while the inhibition is on its way: the cookie that comes after that is given back at once.
TEST_P(LogoutInhibition, ACookieThatComesAfterTheWorkWasSavedIsGivenBack) {
  Session session({.flavour = GetParam()});
  ASSERT_TRUE(session.ready());
  auto& manager = session.manager;
  auto& inhibitor = *session.inhibitor;
  manager.hold();
  inhibitor.update(1, "pad", nullptr);
  ASSERT_TRUE(turnUntil([&] { return seen(manager).size() == 1; }));
  inhibitor.update(0, "", nullptr);
  manager.release();
  const std::vector<Seen> all{{"Inhibit", 41, unsavedReason(1, "pad")}, {"Uninhibit", 41, ""}};
  ASSERT_TRUE(turnUntil([&] { return seen(manager).size() >= all.size(); }));
  EXPECT_EQ(seen(manager), all);
}

// How long until something on the test's main context falls due, as the context itself counts it: GDBus keeps the
// limit of each call made from this thread there. One turn of the context, dispatching what is ready; nothing when no
// source waits on a time.
std::optional<std::chrono::milliseconds> nextDue() {
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) return std::chrono::milliseconds(0);
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  gint timeoutMs = -1;
  GPollFD fds[64];
  const gint count = g_main_context_query(context, priority, &timeoutMs, fds, 64);
  g_main_context_check(context, priority, fds, std::min(count, 64));
  g_main_context_dispatch(context);
  g_main_context_release(context);
  if (timeoutMs < 0) return std::nullopt;
  return std::chrono::milliseconds(timeoutMs);
}

// A manager that answers the first call only after 30 s, which the test counts on the context's own clock instead of
// waiting for them: nothing the inhibitor asked falls due meanwhile, the late cookie is held, and the calls go on from
// there, the latest reason asked for and every cookie given back.
TEST_P(LogoutInhibition, AnAnswerThatComesAfterHalfAMinuteIsStillTakenAndTheCallsGoOn) {
  Session session({.flavour = GetParam()});
  ASSERT_TRUE(session.ready());
  auto& manager = session.manager;
  auto& inhibitor = *session.inhibitor;
  manager.hold();
  inhibitor.update(1, "", nullptr);
  ASSERT_TRUE(turnUntil([&] { return seen(manager).size() == 1; }));
  Session::drain();
  const auto due = nextDue();
  EXPECT_FALSE(due && *due <= 30s) << "the call is given up " << due->count() << " ms from now";
  typeName(inhibitor, "pad");
  manager.release();
  const std::string untitled = unsavedReason(1, ""), named = unsavedReason(1, "pad");
  const std::vector<Seen> held{{"Inhibit", 41, untitled}, {"Inhibit", 42, named}, {"Uninhibit", 41, ""}};
  ASSERT_TRUE(turnUntil([&] { return seen(manager).size() >= held.size(); }));
  EXPECT_EQ(seen(manager), held);
  inhibitor.update(0, "", nullptr);
  auto all = held;
  all.push_back({"Uninhibit", 42, ""});
  ASSERT_TRUE(turnUntil([&] { return seen(manager).size() >= all.size(); }));
  EXPECT_EQ(seen(manager), all);
}

INSTANTIATE_TEST_SUITE_P(Desktops, LogoutInhibition, ::testing::Values(Flavour::Gnome, Flavour::Xfce, Flavour::Portal),
                         [](const auto& info) {
                           switch (info.param) {
                             case Flavour::Xfce:
                               return std::string("Xfce");
                             case Flavour::Portal:
                               return std::string("Portal");
                             case Flavour::Gnome:
                               break;
                           }
                           return std::string("Gnome");
                         });

// A manager that never answers, or refuses, is asked once however the work changes.
TEST(LogoutInhibitor, AManagerThatNeverAnswersOrRefusesIsAskedOnce) {
  for (const auto answers : {FakeSessionManager::Answers::Never, FakeSessionManager::Answers::Refuse}) {
    SCOPED_TRACE(answers == FakeSessionManager::Answers::Never ? "never answers" : "refuses");
    Session session({.answers = answers});
    ASSERT_TRUE(session.ready());
    auto& inhibitor = *session.inhibitor;
    inhibitor.update(1, "", nullptr);
    session.barrier();
    typeName(inhibitor, "wavesofglass");
    inhibitor.update(0, "", nullptr);
    inhibitor.update(1, "pad", nullptr);
    session.barrier();
    EXPECT_EQ(seen(session.manager), (std::vector<Seen>{{"Inhibit", 0, unsavedReason(1, "")}}));
  }
}

}  // namespace
}  // namespace lumatrope
