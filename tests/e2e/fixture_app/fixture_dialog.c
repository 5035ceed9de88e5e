/* A GTK 3 app with a main window and a dialog, each one flat colour, for the
 * window-frame and capture tests under window managers.
 *
 *   fixture-dialog
 *
 * The dialog has a header bar, so GTK decorates it itself and, where the
 * screen is composited and the window manager supports it, draws shadows
 * around it (_GTK_FRAME_EXTENTS). Prints "ready <pid>" once both windows are
 * mapped and have drawn. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <unistd.h>

/* Each window, its header bar too, in one colour. The decoration node (the
 * shadows of a client-side decorated window) keeps the theme's style. */
static const char kStyle[] =
    ".fixture-main, .fixture-main box, .fixture-main label"
    " { background: #2050a0; color: #2050a0; }"
    ".fixture-dialog, .fixture-dialog box, .fixture-dialog label,"
    " .fixture-dialog headerbar, .fixture-dialog headerbar *"
    " { background: #c03050; background-image: none; color: #c03050; border-color: #c03050;"
    " box-shadow: none; text-shadow: none; -gtk-icon-shadow: none; }";

static int mapped;

static gboolean announce(gpointer data) {
  (void)data;
  printf("ready %d\n", (int)getpid());
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

static gboolean on_mapped(GtkWidget* window, GdkEvent* event, gpointer data) {
  (void)window;
  (void)event;
  (void)data;
  /* Both on screen: give them time to draw. */
  if (++mapped == 2) g_timeout_add(500, announce, NULL);
  return FALSE;
}

static void paint(GtkWidget* widget, const char* style_class) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), style_class);
}

static void on_activate(GtkApplication* app, gpointer data) {
  (void)data;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, NULL);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_USER);
  g_object_unref(css);

  GtkWidget* main = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(main), "Fixture main");
  gtk_window_set_default_size(GTK_WINDOW(main), 480, 360);
  gtk_window_move(GTK_WINDOW(main), 40, 40);
  gtk_container_add(GTK_CONTAINER(main), gtk_label_new("main"));
  paint(main, "fixture-main");
  g_signal_connect(main, "map-event", G_CALLBACK(on_mapped), NULL);
  gtk_widget_show_all(main);

  GtkWidget* dialog = g_object_new(GTK_TYPE_DIALOG, "use-header-bar", TRUE, "title",
                                   "Fixture dialog", "transient-for", main, NULL);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 320, 200);
  gtk_window_move(GTK_WINDOW(dialog), 700, 300);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))),
                    gtk_label_new("dialog"));
  paint(dialog, "fixture-dialog");
  g_signal_connect(dialog, "map-event", G_CALLBACK(on_mapped), NULL);
  gtk_widget_show_all(dialog);
}

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("org.example.FixtureDialog", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
