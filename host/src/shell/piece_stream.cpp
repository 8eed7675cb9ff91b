// A GInputStream over bytes in memory whose reads may finish inside the call that asked for them.
#include "shell/piece_stream.h"

#include <algorithm>
#include <cstring>

namespace lumatrope {
namespace {

struct PieceStream {
  GInputStream parent;
  GBytes* bytes;
  std::size_t at;
  // Steps answered in the current run; the run ends with a step answered on a later turn of the main loop.
  unsigned run;
  // Inside a read's own call: a step asked for from its answer is then a step of the same run.
  bool answering;
};

struct PieceStreamClass {
  GInputStreamClass parent;
};

G_DEFINE_TYPE(PieceStream, piece_stream, G_TYPE_INPUT_STREAM)

PieceStream* self(gpointer stream) { return reinterpret_cast<PieceStream*>(stream); }

gssize take(PieceStream* s, void* buffer, gsize count) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(s->bytes, &size));
  const gsize n = std::min<gsize>({count, size - s->at, kPieceStepBytes});
  if (n > 0) std::memcpy(buffer, data + s->at, n);
  s->at += n;
  return static_cast<gssize>(n);
}

gssize readSync(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  return take(self(stream), buffer, count);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
// Answers a step with the stream marked as answering, so that the step asked for from the answer joins the run.
void answer(PieceStream* s, GSimpleAsyncResult* result) {
  const bool outer = !s->answering;
  s->answering = true;
  g_simple_async_result_complete(result);
  if (outer) s->answering = false;
}

gboolean answerLater(gpointer data) {
  auto* result = G_SIMPLE_ASYNC_RESULT(data);
  g_autoptr(GObject) stream = g_async_result_get_source_object(G_ASYNC_RESULT(result));
  answer(self(stream), result);
  return G_SOURCE_REMOVE;
}

// GTask always answers on a later turn when asked on this one; a simple result may answer at once.
void readAsync(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
               GAsyncReadyCallback callback, gpointer data) {
  PieceStream* s = self(stream);
  GSimpleAsyncResult* result = g_simple_async_result_new(G_OBJECT(stream), callback, data, (gpointer)readAsync);
  GError* error = nullptr;
  const bool failed = g_cancellable_set_error_if_cancelled(cancellable, &error);
  if (failed) {
    g_simple_async_result_take_error(result, error);
  } else {
    g_simple_async_result_set_op_res_gssize(result, take(s, buffer, count));
  }
  // The first step of an answer, and one after a full run, come on a turn of their own: the answer's start
  // never runs inside the call that began it, and the window gets its turns between runs.
  if (s->answering && s->run < kPieceStepsAtOnce && !failed) {
    ++s->run;
    answer(s, result);
    g_object_unref(result);
  } else {
    s->run = 0;
    // In the caller's own main context, as every answer of GIO comes.
    g_autoptr(GMainContext) context = g_main_context_ref_thread_default();
    g_autoptr(GSource) later = g_idle_source_new();
    g_source_set_priority(later, priority);
    g_source_set_callback(later, answerLater, result, g_object_unref);
    g_source_attach(later, context);
  }
}

gssize readFinish(GInputStream*, GAsyncResult* result, GError** error) {
  GSimpleAsyncResult* simple = G_SIMPLE_ASYNC_RESULT(result);
  if (g_simple_async_result_propagate_error(simple, error)) return -1;
  return g_simple_async_result_get_op_res_gssize(simple);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void finalize(GObject* object) {
  g_bytes_unref(self(object)->bytes);
  G_OBJECT_CLASS(piece_stream_parent_class)->finalize(object);
}

void piece_stream_class_init(PieceStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = readSync;
  stream->read_async = readAsync;
  stream->read_finish = readFinish;
}

void piece_stream_init(PieceStream* s) {
  s->bytes = nullptr;
  s->at = 0;
  s->run = 0;
  s->answering = false;
}

}  // namespace

GInputStream* pieceStreamNew(GBytes* bytes) {
  auto* s = self(g_object_new(piece_stream_get_type(), nullptr));
  s->bytes = g_bytes_ref(bytes);
  return G_INPUT_STREAM(s);
}

}  // namespace lumatrope
