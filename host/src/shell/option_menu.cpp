// Main thread only. WebKit's own popup keeps the desktop's text size whatever the page's zoom, so beside a page
// at 150 % its items are tiny; this one is built from the same options and scaled with the page.
#include "shell/option_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "gobject_ptr.h"
#include "shell/option_menu_rows.h"

namespace lumatrope {
namespace {

constexpr const char* kMenuClass = "lumatrope-option-menu";
// The desktop's text size when GTK names none (GTK's own default font is 10 pt).
constexpr double kDefaultFontPt = 10;

std::function<void(GtkMenu*)>& watcher() {
  static std::function<void(GtkMenu*)> w;
  return w;
}

// The size GTK's interface font is set to, in points.
double desktopFontPt() {
  g_autofree char* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-font-name", &name, nullptr);
  if (!name) return kDefaultFontPt;
  PangoFontDescription* font = pango_font_description_from_string(name);
  const int size = pango_font_description_get_size(font);
  const bool absolute = pango_font_description_get_size_is_absolute(font);
  pango_font_description_free(font);
  if (size <= 0 || absolute) return kDefaultFontPt;
  return static_cast<double>(size) / PANGO_SCALE;
}

// One style for every page menu, rewritten for each one's zoom: only menus with the class take it. The spacing is
// Adwaita's for menu items, times the zoom.
void styleFor(double zoom) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return p;
  }();
  char css[512];
  std::snprintf(css, sizeof css,
                "menu.%s menuitem { font-size: %.2fpt; min-height: %.1fpx; padding: %.1fpx %.1fpx; }"
                " menu.%s menuitem label.group { font-weight: bold; }",
                kMenuClass, desktopFontPt() * zoom, 16 * zoom, 4 * zoom, 6 * zoom, kMenuClass);
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
}

// One open menu, from its popup until GTK destroys it; the page's options go with it.
struct Popup {
  GObjectPtr<WebKitOptionMenu> options;
  GtkWidget* menu = nullptr;
  gulong closedByPage = 0;
  bool done = false;

  ~Popup() {
    if (!done && closedByPage) g_signal_handler_disconnect(options.get(), closedByPage);
  }
};

// The page is told the menu closed once the item's activation (which GTK sends after taking the menu down)
// has reached it. The idle holds the menu, which GTK may have destroyed meanwhile (its web view went).
gboolean closeLater(gpointer data) {
  GtkWidget* menu = GTK_WIDGET(data);
  if (auto* popup = static_cast<Popup*>(g_object_get_data(G_OBJECT(menu), "lumatrope-popup")); popup && !popup->done) {
    popup->done = true;
    g_signal_handler_disconnect(popup->options.get(), popup->closedByPage);
    webkit_option_menu_close(popup->options.get());
  }
  gtk_widget_destroy(menu);
  return G_SOURCE_REMOVE;
}

void onDeactivate(GtkMenuShell* menu, gpointer) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, closeLater, g_object_ref(menu), g_object_unref);
}

// The page closed the select itself (it went away, or lost the focus).
void onClosedByPage(WebKitOptionMenu*, gpointer data) {
  auto* popup = static_cast<Popup*>(data);
  if (popup->done) return;
  popup->done = true;
  g_signal_handler_disconnect(popup->options.get(), popup->closedByPage);
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup->menu));
}

void onActivate(GtkMenuItem* item, gpointer data) {
  auto* popup = static_cast<Popup*>(data);
  if (popup->done) return;
  const auto index = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "lumatrope-option"));
  webkit_option_menu_activate_item(popup->options.get(), index);
}

}  // namespace

gboolean showOptionMenu(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event, GdkRectangle* rectangle,
                        gpointer) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  if (!window || !rectangle) return FALSE;
  const double zoom = std::clamp(webkit_web_view_get_zoom_level(view), 0.5, 2.0);
  styleFor(zoom);

  auto* popup = new Popup;
  popup->options.reset(WEBKIT_OPTION_MENU(g_object_ref(options)));
  popup->menu = gtk_menu_new();
  GtkMenu* menu = GTK_MENU(popup->menu);
  gtk_style_context_add_class(gtk_widget_get_style_context(popup->menu), kMenuClass);
  // No room kept for check marks: the labels line up with the select's text, as in the engine's own popup.
  gtk_menu_set_reserve_toggle_size(menu, FALSE);
  gtk_menu_attach_to_widget(menu, GTK_WIDGET(view), nullptr);
  g_object_set_data_full(G_OBJECT(popup->menu), "lumatrope-popup", popup,
                         [](gpointer p) { delete static_cast<Popup*>(p); });

  // The selected option is found among all of them; only the ones shown are read.
  const guint count = webkit_option_menu_get_n_items(options);
  std::optional<std::size_t> chosen;
  for (guint i = 0; i < count && !chosen; ++i) {
    if (webkit_option_menu_item_is_selected(webkit_option_menu_get_item(options, i))) chosen = i;
  }
  const auto rows = optionMenuRows(count, chosen, [options](std::size_t i) {
    WebKitOptionMenuItem* option = webkit_option_menu_get_item(options, static_cast<guint>(i));
    const char* label = webkit_option_menu_item_get_label(option);
    const char* tip = webkit_option_menu_item_get_tooltip(option);
    return OptionItem{label ? label : "", tip ? tip : "", webkit_option_menu_item_is_group_label(option) != FALSE,
                      webkit_option_menu_item_is_group_child(option) != FALSE,
                      webkit_option_menu_item_is_enabled(option) != FALSE};
  });
  GtkWidget* selected = nullptr;
  for (const OptionMenuRow& row : rows) {
    GtkWidget* item = gtk_menu_item_new_with_label(row.label.c_str());
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (row.groupLabel) gtk_style_context_add_class(gtk_widget_get_style_context(label), "group");
    if (row.groupChild) gtk_widget_set_margin_start(label, static_cast<int>(std::lround(12 * zoom)));
    gtk_widget_set_sensitive(item, row.enabled);
    if (row.option && !row.groupLabel) {
      g_object_set_data(G_OBJECT(item), "lumatrope-option", GUINT_TO_POINTER(static_cast<guint>(*row.option)));
      g_signal_connect(item, "activate", G_CALLBACK(onActivate), popup);
    }
    if (!row.tooltip.empty()) gtk_widget_set_tooltip_text(item, row.tooltip.c_str());
    if (row.selected) selected = item;
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // As wide as the select at least, as the engine's own popup is.
  gtk_widget_set_size_request(popup->menu, rectangle->width, -1);
  popup->closedByPage = g_signal_connect(options, "close", G_CALLBACK(onClosedByPage), popup);
  g_signal_connect(menu, "deactivate", G_CALLBACK(onDeactivate), nullptr);
  gtk_menu_popup_at_rect(menu, window, rectangle, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
  if (selected) gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), selected);
  if (watcher()) watcher()(menu);
  return TRUE;
}

void setOptionMenuWatcher(std::function<void(GtkMenu* menu)> w) { watcher() = std::move(w); }

}  // namespace lumatrope
