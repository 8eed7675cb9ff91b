// The answer stream of a read piece, read as the web view reads it: 8 KiB asked for at a time, the next read asked
// for from the answer of the one before, on the main loop.
#include "shell/piece_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace lumatrope {
namespace {

struct Reading {
  GMainLoop* loop = nullptr;
  GInputStream* stream = nullptr;
  GCancellable* cancellable = nullptr;
  char buffer[8192];
  std::string got;
  std::size_t largestStep = 0;
  std::size_t steps = 0;
  // Set while a read is being asked for: an answer inside that call is an answer at once.
  bool asking = false;
  bool firstAnsweredAtOnce = false;
  std::size_t cancelAfter = 0;
  GError* error = nullptr;
};

void ask(Reading& r);

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto& r = *static_cast<Reading*>(data);
  if (r.steps == 0 && r.asking) r.firstAnsweredAtOnce = true;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &r.error);
  if (n <= 0) {
    g_main_loop_quit(r.loop);
    return;
  }
  ++r.steps;
  r.largestStep = std::max(r.largestStep, static_cast<std::size_t>(n));
  r.got.append(r.buffer, static_cast<std::size_t>(n));
  if (r.cancelAfter && r.steps == r.cancelAfter) g_cancellable_cancel(r.cancellable);
  ask(r);
}

void ask(Reading& r) {
  r.asking = true;
  g_input_stream_read_async(r.stream, r.buffer, sizeof r.buffer, G_PRIORITY_DEFAULT, r.cancellable, answered, &r);
  r.asking = false;
}

gboolean countTurn(gpointer turns) {
  ++*static_cast<std::size_t*>(turns);
  return G_SOURCE_CONTINUE;
}

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 9)) & 255);
  return bytes;
}

// Reads the whole stream over `bytes` on a main loop of its own; `turns` counts the loop's turns meanwhile.
Reading readAll(const std::string& bytes, std::size_t& turns, std::size_t cancelAfter = 0) {
  Reading r;
  g_autoptr(GMainContext) context = g_main_context_new();
  g_main_context_push_thread_default(context);
  r.loop = g_main_loop_new(context, FALSE);
  g_autoptr(GBytes) body = g_bytes_new(bytes.data(), bytes.size());
  r.stream = pieceStreamNew(body);
  r.cancellable = g_cancellable_new();
  r.cancelAfter = cancelAfter;
  // At the reads' own priority: a source below it waits for the read as it would for any busy source.
  GSource* turn = g_idle_source_new();
  g_source_set_priority(turn, G_PRIORITY_DEFAULT);
  g_source_set_callback(turn, countTurn, &turns, nullptr);
  g_source_attach(turn, context);
  ask(r);
  g_main_loop_run(r.loop);
  g_source_destroy(turn);
  g_source_unref(turn);
  g_object_unref(r.stream);
  g_object_unref(r.cancellable);
  g_main_loop_unref(r.loop);
  g_main_context_pop_thread_default(context);
  return r;
}

TEST(PieceStream, GivesSixteenMebibytesExactlyInStepsThatFitAnInlineMessageLettingTheLoopTurnBetweenRuns) {
  const std::string bytes = patterned(16 * 1024 * 1024);
  std::size_t turns = 0;
  Reading r = readAll(bytes, turns);
  ASSERT_EQ(r.error, nullptr) << r.error->message;
  EXPECT_TRUE(r.got == bytes) << r.got.size() << " bytes came of " << bytes.size();
  EXPECT_EQ(r.largestStep, kPieceStepBytes);
  EXPECT_FALSE(r.firstAnsweredAtOnce) << "the answer's start runs inside the call that began it";
  // A turn of the loop's other sources between every run, and far fewer turns than steps.
  const std::size_t runs = (r.steps + kPieceStepsAtOnce) / (kPieceStepsAtOnce + 1);
  EXPECT_GE(turns, runs - 1) << r.steps << " steps";
  EXPECT_LT(turns, r.steps / 8) << r.steps << " steps";
}

TEST(PieceStream, GivesAShortBodyAndNothingWhole) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, kPieceStepBytes, kPieceStepBytes + 1}) {
    const std::string bytes = patterned(size);
    std::size_t turns = 0;
    Reading r = readAll(bytes, turns);
    ASSERT_EQ(r.error, nullptr) << r.error->message;
    EXPECT_TRUE(r.got == bytes) << size;
  }
}

TEST(PieceStream, AReadCancelledOnItsWayFailsAsCancelled) {
  const std::string bytes = patterned(1024 * 1024);
  std::size_t turns = 0;
  Reading r = readAll(bytes, turns, 10);
  ASSERT_NE(r.error, nullptr);
  EXPECT_TRUE(g_error_matches(r.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) << r.error->message;
  EXPECT_EQ(r.got.size(), 10 * kPieceStepBytes);
  g_error_free(r.error);
}

}  // namespace
}  // namespace lumatrope
