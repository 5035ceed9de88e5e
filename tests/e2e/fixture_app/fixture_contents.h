/* What the fixture app shows, shared with the tests that look at it. */
#ifndef QUENLOR_FIXTURE_CONTENTS_H
#define QUENLOR_FIXTURE_CONTENTS_H

/* The password entry's text: must never leave the helper. */
#define FIXTURE_SECRET "fixture-secret-8d2f7Qx"

#define FIXTURE_CONTROLS_TITLE "Fixture controls"
#define FIXTURE_PLAIN_TITLE "Fixture plain"
#define FIXTURE_CHECK_LABEL "Remember me"
#define FIXTURE_SLIDER_VALUE 42

/* Characters of the long label, and how many emoji make the crowded window's title. */
#define FIXTURE_LABEL_LENGTH 600
#define FIXTURE_TITLE_EMOJI 301
/* One emoji (U+1F600), a single character of four bytes in UTF-8. */
#define FIXTURE_EMOJI "\xF0\x9F\x98\x80"

/* Nested containers below the controls window's box, so that the innermost
 * label lies more than 40 levels below the window. */
#define FIXTURE_NESTING 45

/* Labels in the crowded window's grid: more than 1,500 elements in all. */
#define FIXTURE_GRID_SIDE 40

/* --terminal: a label that says it is a terminal's screen, with this text. */
#define FIXTURE_TERMINAL_TEXT "root@prod-db: psql secret_customers"
/* --chrome: a dock window and a tiny window parked off screen, titled so. */
#define FIXTURE_CHROME_TITLE "root@prod-db: psql secret_customers (taskbar)"

/* The plain window's size in points. */
#define FIXTURE_PLAIN_WIDTH 400
#define FIXTURE_PLAIN_HEIGHT 300

/* The long label: ASCII letters and digits in a fixed pattern, so that its
 * first 500 characters are easy to rebuild. `text` has room for
 * FIXTURE_LABEL_LENGTH + 1 bytes. */
static inline void fixture_label_text(char* text) {
  for (int i = 0; i < FIXTURE_LABEL_LENGTH; ++i) {
    text[i] = (i % 10 == 0) ? (char)('A' + (i / 10) % 26) : (char)('0' + i % 10);
  }
  text[FIXTURE_LABEL_LENGTH] = '\0';
}

#endif
