// Main thread only. The guard answers the view's tooltip queries before the web view's own handler does, and
// stops them while a button is held or a hold lasts; GTK then finds no tooltip and takes the one showing down.
#include "shell/tooltips.h"

#include <gtk/gtk.h>

namespace lumatrope {
namespace {

constexpr const char* kHoldsKey = "lumatrope-tooltip-holds";

int holds(GObject* view) { return GPOINTER_TO_INT(g_object_get_data(view, kHoldsKey)); }

constexpr auto kButtons = static_cast<GdkModifierType>(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK |
                                                       GDK_BUTTON4_MASK | GDK_BUTTON5_MASK);

// The buttons held now: those of the event GTK is handling (the motion that asked), else the pointer's own.
bool buttonHeld(GtkWidget* widget) {
  GdkModifierType state{};
  if (gtk_get_current_event_state(&state)) return (state & kButtons) != 0;
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!window || !pointer) return false;
  gdk_window_get_device_position(window, pointer, nullptr, nullptr, &state);
  return (state & kButtons) != 0;
}

gboolean onQueryTooltip(GtkWidget* widget, gint, gint, gboolean keyboard, GtkTooltip*, gpointer) {
  if (holds(G_OBJECT(widget)) == 0 && (keyboard || !buttonHeld(widget))) return FALSE;
  // Not answered, and not passed on to the web view's own handler either: no tooltip.
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

// Asks GTK again at once, as if the pointer had moved: a tooltip the guard now refuses goes.
void requery(GtkWidget* widget) { gtk_tooltip_trigger_tooltip_query(gtk_widget_get_display(widget)); }

}  // namespace

void guardTooltips(WebKitWebView* view) {
  // GTK itself takes a tooltip down on a press; the guard keeps it from coming back on the moves that follow.
  g_signal_connect(view, "query-tooltip", G_CALLBACK(onQueryTooltip), nullptr);
}

std::shared_ptr<void> holdTooltips(void* window) {
  GtkWidget* child = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) return {};
  // The view may go before the hold does (its window closed under the dialog).
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, child);
  g_object_set_data(G_OBJECT(child), kHoldsKey, GINT_TO_POINTER(holds(G_OBJECT(child)) + 1));
  requery(child);
  return std::shared_ptr<void>(ref, [](void* p) {
    auto* weak = static_cast<GWeakRef*>(p);
    if (GObject* view = static_cast<GObject*>(g_weak_ref_get(weak))) {
      g_object_set_data(view, kHoldsKey, GINT_TO_POINTER(holds(view) - 1));
      g_object_unref(view);
    }
    g_weak_ref_clear(weak);
    delete weak;
  });
}

}  // namespace lumatrope
