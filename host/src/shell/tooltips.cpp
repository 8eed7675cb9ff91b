// Main thread only. The guard answers the view's tooltip queries before the web view's own handler does: it stops
// them while a button is held, after a click until the pointer moves, or while a hold lasts (GTK then finds no
// tooltip and takes the one showing down), and otherwise runs that handler itself and cuts the text it gave GTK
// before GTK lays it out.
//
// After a click, WebKit keeps the tooltip of the element the click landed on: it looks for what is under the pointer
// again only when the pointer moves. A click that takes the element away (a menu entry that opens a dialog) would
// leave its tooltip over whatever came in its place for as long as the pointer rests, so none shows from a release
// until the pointer moves; Chromium's tooltips behave the same.
//
// WebKit keeps the tooltip's text to itself and hands it to GTK only inside its handler, with
// gtk_tooltip_set_text, and GTK has no getter for it: the text is in the label of GTK's tooltip window. A widget of
// the guard's, put into the tooltip as its custom widget for a moment, once, shows where that window is. Nothing is
// laid out until the handler returns and GTK sizes the window, by which time the label holds the cut text; so whatever
// the tooltip came from (a `title` in a closed shadow root, an SVG <title>, `xlink:title`), a megabyte of it no
// longer holds the main loop for seconds.
#include "shell/tooltips.h"

#include <gtk/gtk.h>

#include <string_view>
#include <utility>

#include "log.h"
#include "shell/shown_text.h"

namespace lumatrope {
namespace {

constexpr const char* kHoldsKey = "lumatrope-tooltip-holds";

int holds(GObject* view) { return GPOINTER_TO_INT(g_object_get_data(view, kHoldsKey)); }

constexpr const char* kQuietKey = "lumatrope-tooltip-quiet";

// Where the last release was, while the pointer has not moved from it since.
struct Quiet {
  double x = 0;
  double y = 0;
};

Quiet* quiet(GObject* view) { return static_cast<Quiet*>(g_object_get_data(view, kQuietKey)); }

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

constexpr const char* kLabelKey = "lumatrope-tooltip-label";

// The label of GTK's tooltip window that shows the text set on `tooltip`, or null. GTK keeps one tooltip, and one
// window with one label, for each display, so the label is looked for once and kept with the tooltip.
GtkLabel* textLabel(GtkTooltip* tooltip) {
  if (auto* known = g_object_get_data(G_OBJECT(tooltip), kLabelKey)) return GTK_LABEL(known);
  GtkWidget* probe = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)));
  gtk_tooltip_set_custom(tooltip, probe);
  GtkWidget* box = gtk_widget_get_parent(probe);
  GtkLabel* label = nullptr;
  if (GTK_IS_CONTAINER(box)) {
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* child = children; child && !label; child = child->next) {
      if (GTK_IS_LABEL(child->data)) label = GTK_LABEL(child->data);
    }
  }
  gtk_tooltip_set_custom(tooltip, nullptr);
  g_object_unref(probe);
  if (label) g_object_set_data_full(G_OBJECT(tooltip), kLabelKey, g_object_ref(label), g_object_unref);
  return label;
}

gboolean onQueryTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip, gpointer) {
  // Not passed on to the web view's own handler: the guard runs it here, or not at all (no tooltip).
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  if (holds(G_OBJECT(widget)) != 0 || (!keyboard && (quiet(G_OBJECT(widget)) || buttonHeld(widget)))) return FALSE;
  GtkWidgetClass* own = GTK_WIDGET_GET_CLASS(widget);
  if (!own->query_tooltip || !own->query_tooltip(widget, x, y, keyboard, tooltip)) return FALSE;
  GtkLabel* label = textLabel(tooltip);
  if (!label) {
    // A GTK whose tooltip window holds no label of its text: better no tooltip than one that can hold the window.
    static bool told = false;
    if (!std::exchange(told, true)) {
      log(Level::Warn, kLibTarget, "The page's tooltips are not shown: GTK's tooltip window holds no label");
    }
    return FALSE;
  }
  const char* text = gtk_label_get_text(label);
  const std::string_view given = text ? text : "";
  const std::string shown = tooltipText(given);
  if (shown != given) gtk_tooltip_set_text(tooltip, shown.c_str());
  return TRUE;
}

// Asks GTK again at once, as if the pointer had moved: a tooltip the guard now refuses goes.
void requery(GtkWidget* widget) { gtk_tooltip_trigger_tooltip_query(gtk_widget_get_display(widget)); }

// Both handlers run before the web view's own and pass every event on to it.
gboolean onRelease(GtkWidget* widget, GdkEventButton* event, gpointer) {
  g_object_set_data_full(G_OBJECT(widget), kQuietKey, new Quiet{event->x_root, event->y_root},
                         [](gpointer p) { delete static_cast<Quiet*>(p); });
  requery(widget);
  return FALSE;
}

gboolean onMotion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
  // GTK may send a motion where the pointer already was (after a grab ends, or a window maps under it): only a move
  // of the pointer itself lets tooltips back.
  const Quiet* at = quiet(G_OBJECT(widget));
  if (at && (event->x_root != at->x || event->y_root != at->y)) g_object_set_data(G_OBJECT(widget), kQuietKey, nullptr);
  return FALSE;
}

}  // namespace

void guardTooltips(WebKitWebView* view) {
  // GTK itself takes a tooltip down on a press; the guard keeps it from coming back on the moves that follow, and
  // after the release until the pointer moves.
  g_signal_connect(view, "query-tooltip", G_CALLBACK(onQueryTooltip), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(onRelease), nullptr);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(onMotion), nullptr);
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
