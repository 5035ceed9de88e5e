/* A GTK 3 window with well over 1,500 accessible elements of the kinds real
 * forms have, for the accessibility benchmarks.
 *
 *   atspi-large-window [ROWS] [--scrolled]
 *
 * Each of ROWS rows (default 320) holds a label, a button, a check box
 * (every other one checked), a text entry and a spin button, in a grid that
 * fills the window (no scrolling: a row scrolled out of view is not showing,
 * and the walk leaves it out). With --scrolled, the grid is in a scrolled
 * list in a 1366x741 window: the app holds every row while a walk sees only
 * the rows in view, as in a long list of a real app. Prints "ready <pid>"
 * once the window is mapped. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void on_map(GtkWidget* widget, gpointer data) {
  (void)widget;
  (void)data;
  printf("ready %d\n", (int)getpid());
  fflush(stdout);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int rows = 320;
  int scrolled = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--scrolled") == 0) {
      scrolled = 1;
    } else {
      rows = atoi(argv[i]);
    }
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Large window");
  if (scrolled) {
    gtk_window_set_default_size(GTK_WINDOW(window), 1366, 741);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* grid = gtk_grid_new();
  char text[64];
  for (int row = 0; row < rows; ++row) {
    snprintf(text, sizeof text, "Row %d", row);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new(text), 0, row, 1, 1);
    snprintf(text, sizeof text, "Open %d", row);
    gtk_grid_attach(GTK_GRID(grid), gtk_button_new_with_label(text), 1, row, 1, 1);
    snprintf(text, sizeof text, "Option %d", row);
    GtkWidget* check = gtk_check_button_new_with_label(text);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), row % 2 == 0);
    gtk_grid_attach(GTK_GRID(grid), check, 2, row, 1, 1);
    GtkWidget* entry = gtk_entry_new();
    snprintf(text, sizeof text, "Value %d", row);
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    gtk_grid_attach(GTK_GRID(grid), entry, 3, row, 1, 1);
    GtkWidget* spin = gtk_spin_button_new_with_range(0, 1000, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), row);
    gtk_grid_attach(GTK_GRID(grid), spin, 4, row, 1, 1);
  }

  if (scrolled) {
    GtkWidget* list = gtk_scrolled_window_new(NULL, NULL);
    gtk_container_add(GTK_CONTAINER(list), grid);
    gtk_container_add(GTK_CONTAINER(window), list);
  } else {
    gtk_container_add(GTK_CONTAINER(window), grid);
  }
  g_signal_connect(window, "map", G_CALLBACK(on_map), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
