/* A GTK 3 app with known contents, for the end-to-end tests and the demo.
 *
 *   fixture-app [--app-id ID] [--plain [--see-through]] [--terminal] [--chrome | --chrome-only]
 *
 * Default: two windows. "Fixture controls" holds a password entry, a checked
 * check box, a slider, a 600-character label and containers nested deeper
 * than 40 levels; the second window, titled with 301 emoji, holds a grid of
 * 1,600 labels and takes the input focus (there is no window manager to give
 * it). --plain: one small window that does not take the focus. The app id is
 * the GApplication id, so one instance can run under an id the deny list
 * refuses. --see-through: the plain window draws no background, so that what
 * lies beneath shows through it. --terminal: the plain window also holds a label whose accessible
 * role is terminal. --chrome: besides the plain window, a dock window and a
 * 3x3 window at -9999,-9999; --chrome-only: those two and no other. Prints
 * "ready <pid>" once its windows are up (and, by default, the second one is
 * active). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "fixture_contents.h"

typedef struct {
  gboolean plain;
  gboolean see_through;
  gboolean terminal;
  gboolean chrome;
  gboolean chrome_only;
  gboolean announced;
} Options;

static void announce(Options* options) {
  if (options->announced) return;
  options->announced = TRUE;
  printf("ready %d\n", (int)getpid());
  fflush(stdout);
}

static GtkWidget* nested_boxes(int levels) {
  GtkWidget* innermost = gtk_label_new("Deepest");
  for (int i = 0; i < levels; ++i) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(box), innermost);
    innermost = box;
  }
  return innermost;
}

static GtkWidget* controls_window(GtkApplication* app) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window), app);
  gtk_window_set_title(GTK_WINDOW(window), FIXTURE_CONTROLS_TITLE);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_window_move(GTK_WINDOW(window), 20, 20);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkWidget* password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_text(GTK_ENTRY(password), FIXTURE_SECRET);
  gtk_container_add(GTK_CONTAINER(box), password);

  GtkWidget* check = gtk_check_button_new_with_label(FIXTURE_CHECK_LABEL);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  gtk_container_add(GTK_CONTAINER(box), check);

  GtkWidget* slider = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
  gtk_range_set_value(GTK_RANGE(slider), FIXTURE_SLIDER_VALUE);
  gtk_container_add(GTK_CONTAINER(box), slider);

  char text[FIXTURE_LABEL_LENGTH + 1];
  fixture_label_text(text);
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_container_add(GTK_CONTAINER(box), label);

  gtk_container_add(GTK_CONTAINER(box), nested_boxes(FIXTURE_NESTING));
  gtk_container_add(GTK_CONTAINER(box), gtk_button_new_with_label("Press me"));
  return window;
}

static void on_active(GtkWindow* window, GParamSpec* pspec, Options* options) {
  (void)pspec;
  if (gtk_window_is_active(window)) announce(options);
}

/* Without a window manager nobody hands out the focus: take it once the
 * window is on screen (XSetInputFocus needs a viewable window). */
static gboolean on_mapped(GtkWidget* window, GdkEvent* event, gpointer data) {
  (void)event;
  (void)data;
  gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
  return FALSE;
}

static GtkWidget* crowded_window(GtkApplication* app, Options* options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window), app);
  GString* title = g_string_new(NULL);
  for (int i = 0; i < FIXTURE_TITLE_EMOJI; ++i) g_string_append(title, FIXTURE_EMOJI);
  gtk_window_set_title(GTK_WINDOW(window), title->str);
  g_string_free(title, TRUE);
  gtk_window_move(GTK_WINDOW(window), 200, 100);

  GtkWidget* grid = gtk_grid_new();
  for (int row = 0; row < FIXTURE_GRID_SIDE; ++row) {
    for (int column = 0; column < FIXTURE_GRID_SIDE; ++column) {
      char name[16];
      snprintf(name, sizeof name, "%d", row * FIXTURE_GRID_SIDE + column);
      gtk_grid_attach(GTK_GRID(grid), gtk_label_new(name), column, row, 1, 1);
    }
  }
  gtk_container_add(GTK_CONTAINER(window), grid);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), options);
  return window;
}

static gboolean announce_later(gpointer data) {
  announce(data);
  return G_SOURCE_REMOVE;
}

static void on_plain_mapped(GtkWidget* window, GdkEvent* event, Options* options) {
  (void)window;
  (void)event;
  g_idle_add(announce_later, options);
}

/* Clears the window to fully transparent; its children draw after. */
static gboolean draw_clear(GtkWidget* window, cairo_t* cr, gpointer data) {
  (void)window;
  (void)data;
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

static GtkWidget* plain_window(GtkApplication* app, Options* options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window), app);
  gtk_window_set_title(GTK_WINDOW(window), FIXTURE_PLAIN_TITLE);
  gtk_window_set_default_size(GTK_WINDOW(window), FIXTURE_PLAIN_WIDTH, FIXTURE_PLAIN_HEIGHT);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 60, 60);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("A plain window"));
  gtk_container_add(GTK_CONTAINER(box), gtk_button_new_with_label("OK"));
  if (options->terminal) {
    GtkWidget* screen = gtk_label_new(FIXTURE_TERMINAL_TEXT);
    atk_object_set_role(gtk_widget_get_accessible(screen), ATK_ROLE_TERMINAL);
    gtk_container_add(GTK_CONTAINER(box), screen);
  }
  gtk_container_add(GTK_CONTAINER(window), box);
  if (options->see_through) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
    if (visual) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(draw_clear), NULL);
  }
  g_signal_connect(window, "map-event", G_CALLBACK(on_plain_mapped), options);
  return window;
}

/* Desktop chrome: a dock along the top and a tiny window parked off screen,
 * as panels keep them. */
static GtkWidget* chrome_window(GtkApplication* app, GdkWindowTypeHint hint, int x, int y,
                                int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window), app);
  gtk_window_set_title(GTK_WINDOW(window), FIXTURE_CHROME_TITLE);
  gtk_window_set_type_hint(GTK_WINDOW(window), hint);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_widget_set_size_request(window, width, height);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new(FIXTURE_CHROME_TITLE));
  return window;
}

static void on_activate(GtkApplication* app, Options* options) {
  if (options->chrome || options->chrome_only) {
    GtkWidget* dock = chrome_window(app, GDK_WINDOW_TYPE_HINT_DOCK, 0, 0, 800, 30);
    if (options->chrome_only) {
      g_signal_connect(dock, "map-event", G_CALLBACK(on_plain_mapped), options);
    }
    gtk_widget_show_all(dock);
    gtk_widget_show_all(chrome_window(app, GDK_WINDOW_TYPE_HINT_NORMAL, -9999, -9999, 3, 3));
    if (options->chrome_only) return;
  }
  if (options->plain) {
    gtk_widget_show_all(plain_window(app, options));
    return;
  }
  gtk_widget_show_all(controls_window(app));
  gtk_widget_show_all(crowded_window(app, options));
}

int main(int argc, char** argv) {
  const char* app_id = "org.example.Fixture";
  Options options = {FALSE, FALSE, FALSE, FALSE, FALSE, FALSE};
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--app-id") == 0 && i + 1 < argc) {
      app_id = argv[++i];
    } else if (strcmp(argv[i], "--plain") == 0) {
      options.plain = TRUE;
    } else if (strcmp(argv[i], "--see-through") == 0) {
      options.see_through = TRUE;
    } else if (strcmp(argv[i], "--terminal") == 0) {
      options.terminal = TRUE;
    } else if (strcmp(argv[i], "--chrome") == 0) {
      options.chrome = TRUE;
    } else if (strcmp(argv[i], "--chrome-only") == 0) {
      options.chrome_only = TRUE;
    } else {
      fprintf(stderr,
              "usage: fixture-app [--app-id ID] [--plain [--see-through]] [--terminal] [--chrome | "
              "--chrome-only]\n");
      return 64;
    }
  }
  GtkApplication* app = gtk_application_new(app_id, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &options);
  /* Our own options are read above; GApplication sees only the program name. */
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  return status;
}
