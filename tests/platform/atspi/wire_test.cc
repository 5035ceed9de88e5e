/*
 * Checks how AT-SPI replies are decoded and requests are built, using messages made in memory with
 * libdbus, so no bus and no accessible app has to run. The helpers append arguments to an empty
 * method return, and the tests hand its raw pointer to a reader and inspect the optional that
 * comes back. Requests go the other way: they are built from a reference and then read back field
 * by field with libdbus. Nested containers share one message, so an inner iterator has to be
 * closed before its parent is appended to again.
 */
#include "platform/atspi/wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/atspi/reads.h"
#include "platform/dbus/link.h"

namespace {

// A method return to fill with arguments, as an app would send it.
DbusMessagePtr reply() { return DbusMessagePtr(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN)); }

// libdbus takes the address of the value, which for a string is the address of the char pointer,
// hence &text. The type parameter lets the same code write object paths, which are also passed as
// char pointers. A failed ASSERT leaves only this helper; the calling test runs on, already marked
// as failed.
void appendString(DBusMessageIter* iter, const char* text, int type = DBUS_TYPE_STRING) {
  ASSERT_TRUE(dbus_message_iter_append_basic(iter, type, &text));
}

// Writes one "(so)" pair of bus name and object path, the form in which AT-SPI passes references
// to objects. The struct is opened with a null signature because libdbus takes a struct's
// signature from what is appended to it.
void appendRef(DBusMessageIter* iter, const char* bus, const char* path) {
  DBusMessageIter pair;
  ASSERT_TRUE(dbus_message_iter_open_container(iter, DBUS_TYPE_STRUCT, nullptr, &pair));
  appendString(&pair, bus);
  appendString(&pair, path, DBUS_TYPE_OBJECT_PATH);
  ASSERT_TRUE(dbus_message_iter_close_container(iter, &pair));
}

// The width of T has to match the D-Bus type, since libdbus reads that many bytes from the address
// it is given: dbus_int32_t for INT32, dbus_uint32_t for UINT32. Callers with plain literals
// therefore name T explicitly.
template <typename T>
void appendBasic(DBusMessageIter* iter, int type, T value) {
  ASSERT_TRUE(dbus_message_iter_append_basic(iter, type, &value));
}

// A reply holding one container of the given kind, filled by fill.
DbusMessagePtr containerReply(int type, const char* signature,
                              const std::function<void(DBusMessageIter*)>& fill) {
  DbusMessagePtr message = reply();
  DBusMessageIter iter;
  DBusMessageIter inner;
  dbus_message_iter_init_append(message.get(), &iter);
  // EXPECT and not ASSERT here: a fatal assertion returns without a value, which does not compile
  // in a function that returns a message.
  EXPECT_TRUE(dbus_message_iter_open_container(&iter, type, signature, &inner));
  // The callback may open containers of its own, but has to close them before it returns, as the
  // next step closes this one.
  fill(&inner);
  EXPECT_TRUE(dbus_message_iter_close_container(&iter, &inner));
  return message;
}

// A reply holding one variant, the form in which D-Bus property values arrive. value points at the
// value itself, so for a string it is the address of a char pointer, and signature has to describe
// the same type as type does.
DbusMessagePtr variantReply(int type, const char* signature, const void* value) {
  return containerReply(DBUS_TYPE_VARIANT, signature, [&](DBusMessageIter* inner) {
    ASSERT_TRUE(dbus_message_iter_append_basic(inner, type, value));
  });
}

// Three references go in and two come out. The one with the null path leaves no gap, so the root
// object, sent third, is found at index 1.
TEST(AtspiWireTest, ReferencesLeaveOutNullObjects) {
  auto message = containerReply(DBUS_TYPE_ARRAY, "(so)", [](DBusMessageIter* array) {
    appendRef(array, ":1.2", "/org/a11y/atspi/accessible/1");
    appendRef(array, ":1.2", "/org/a11y/atspi/null");
    appendRef(array, ":1.7", "/org/a11y/atspi/accessible/root");
  });
  auto refs = AtspiWire::references(message.get());
  ASSERT_TRUE(refs);
  ASSERT_EQ(refs->size(), 2u);
  EXPECT_EQ((*refs)[0], (AtspiRef{":1.2", "/org/a11y/atspi/accessible/1"}));
  EXPECT_EQ((*refs)[1], (AtspiRef{":1.7", "/org/a11y/atspi/accessible/root"}));
}

// However many children or however long a text an app sends, only what the
// walk can use is read.
TEST(AtspiWireTest, ListsAndTextsAreReadOnlyAsFarAsTheirLimits) {
  auto many = containerReply(DBUS_TYPE_ARRAY, "(so)", [](DBusMessageIter* array) {
    for (std::size_t i = 0; i < AtspiWire::childLimit + 10; ++i) {
      // The temporary string lives until the call ends, which is long enough because libdbus
      // copies the bytes into the message.
      appendRef(array, ":1.2", ("/c/" + std::to_string(i)).c_str());
    }
  });
  auto all = AtspiWire::references(many.get());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), AtspiWire::childLimit);
  // An explicit limit below the default keeps the first entries in the order sent: indices 0 to 2,
  // so the last path is "/c/2".
  auto three = AtspiWire::references(many.get(), 3);
  ASSERT_TRUE(three);
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[2].path, "/c/2");

  // A long name is cut where a character begins (here "é", two bytes).
  std::string name = "a" + std::string(AtspiWire::nameBytes, 'x');
  // Overwrites the x's in pairs, so the length stays nameBytes + 1 and every "é" starts at an odd
  // offset. With a limit of 8, say, the name would be "a" and four "é", 9 bytes; a plain cut at 8
  // would split the last "é", so 7 bytes must remain.
  for (std::size_t i = 1; i + 1 < name.size(); i += 2) name.replace(i, 2, "\xc3\xa9");
  const char* text = name.c_str();
  auto property = variantReply(DBUS_TYPE_STRING, "s", &text);
  auto cut = AtspiWire::stringProperty(property.get());
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->size(), AtspiWire::nameBytes);
  // One byte for "a" plus whole pairs is an odd length; an even one would mean half a character
  // was kept.
  EXPECT_EQ(cut->size() % 2, 1u);
  EXPECT_EQ(cut->substr(cut->size() - 2), "\xc3\xa9");

  // The same check for a plain string argument instead of a variant, which has its own, separate
  // limit. The text is ASCII, so the cut lands exactly on textBytes.
  std::string longText(AtspiWire::textBytes + 100, 'y');
  const char* body = longText.c_str();
  DbusMessagePtr plain = reply();
  ASSERT_TRUE(dbus_message_append_args(plain.get(), DBUS_TYPE_STRING, &body, DBUS_TYPE_INVALID));
  EXPECT_EQ(AtspiWire::string(plain.get())->size(), AtspiWire::textBytes);
}

// Each message is well-formed D-Bus but of a type its reader does not expect. The readers have to
// look at the types before taking values, because libdbus would otherwise hand back bytes of
// another type.
TEST(AtspiWireTest, RepliesOfAnotherShapeReadAsNothing) {
  dbus_int32_t number = 3;
  double real = 2.5;
  auto int32Variant = variantReply(DBUS_TYPE_INT32, "i", &number);
  auto doubleVariant = variantReply(DBUS_TYPE_DOUBLE, "d", &real);
  auto strings = containerReply(DBUS_TYPE_ARRAY, "s", [](DBusMessageIter* array) {
    appendString(array, "org.a11y.atspi.Text");
  });
  // Serves two checks: it is a struct where the interface reader wants an array, and it has three
  // integers where extents need four.
  auto threeInts = containerReply(DBUS_TYPE_STRUCT, nullptr, [](DBusMessageIter* s) {
    for (int i = 0; i < 3; ++i) appendBasic<dbus_int32_t>(s, DBUS_TYPE_INT32, i);
  });
  auto empty = reply();

  EXPECT_FALSE(AtspiWire::references(strings.get()));
  EXPECT_FALSE(AtspiWire::uint32(int32Variant.get()));
  EXPECT_FALSE(AtspiWire::string(empty.get()));
  EXPECT_FALSE(AtspiWire::states(strings.get()));
  EXPECT_FALSE(AtspiWire::interfaceBits(threeInts.get()));
  EXPECT_FALSE(AtspiWire::stringProperty(int32Variant.get()));
  // The variant is there, but its content is an integer. Numbers are not converted between types,
  // neither from int32 to double here nor the other way round below.
  EXPECT_FALSE(AtspiWire::doubleProperty(int32Variant.get()));
  EXPECT_FALSE(AtspiWire::int32Property(doubleVariant.get()));
  EXPECT_FALSE(AtspiWire::extentsReply(threeInts.get()));
  EXPECT_FALSE(AtspiWire::items(strings.get()));
  // A failed call has no reply at all.
  EXPECT_FALSE(AtspiWire::references(nullptr));
  // The readers take the null pointer themselves, so callers can pass on the result of a failed
  // call without a check of their own.
  EXPECT_FALSE(AtspiWire::extentsReply(nullptr));
  EXPECT_FALSE(AtspiWire::items(nullptr));
}

// The first word holds bits 0 to 31 and the second bits 32 to 63. The 0x1 in the second word
// therefore becomes bit 32, while 0x100 stays where it is.
TEST(AtspiWireTest, StatesAreTwoWordsOfBits) {
  auto both = containerReply(DBUS_TYPE_ARRAY, "u", [](DBusMessageIter* array) {
    appendBasic<dbus_uint32_t>(array, DBUS_TYPE_UINT32, 0x100);
    appendBasic<dbus_uint32_t>(array, DBUS_TYPE_UINT32, 0x1);
  });
  // The one is widened to 64 bits before the shift; shifting a 32-bit value by 32 is undefined.
  EXPECT_EQ(AtspiWire::states(both.get()), (std::uint64_t{1} << 32) | 0x100);
  auto one = containerReply(DBUS_TYPE_ARRAY, "u", [](DBusMessageIter* array) {
    appendBasic<dbus_uint32_t>(array, DBUS_TYPE_UINT32, 5);
  });
  // A single word is accepted, and the upper half is then zero.
  EXPECT_EQ(AtspiWire::states(one.get()), 5u);
}

TEST(AtspiWireTest, ReadsPropertiesOfTheirType) {
  const char* text = "Ünïcode";
  auto textVariant = variantReply(DBUS_TYPE_STRING, "s", &text);
  // The comparison is with an optional, so a reply that could not be read fails here as well as a
  // wrong text.
  EXPECT_EQ(AtspiWire::stringProperty(textVariant.get()), "Ünïcode");
  dbus_int32_t count = 600;
  auto countVariant = variantReply(DBUS_TYPE_INT32, "i", &count);
  EXPECT_EQ(AtspiWire::int32Property(countVariant.get()), 600);
  // Not-a-number passes the wire; the value rule is what drops it.
  double nan = std::nan("");
  auto nanVariant = variantReply(DBUS_TYPE_DOUBLE, "d", &nan);
  auto value = AtspiWire::doubleProperty(nanVariant.get());
  ASSERT_TRUE(value);
  // Not-a-number compares unequal to itself, so EXPECT_EQ could not be used here.
  EXPECT_TRUE(std::isnan(*value));
}

TEST(AtspiWireTest, ReadsExtentsAndInterfaces) {
  auto extents = containerReply(DBUS_TYPE_STRUCT, nullptr, [](DBusMessageIter* s) {
    // The order on the wire is x, y, width, height. The negative x stands for an element partly
    // left of the origin and must come through with its sign. The loop variable's type makes
    // appendBasic write 32-bit values.
    for (dbus_int32_t v : {-20, 40, 300, 25}) appendBasic(s, DBUS_TYPE_INT32, v);
  });
  auto e = AtspiWire::extentsReply(extents.get());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->x, -20);
  EXPECT_EQ(e->y, 40);
  EXPECT_EQ(e->width, 300);
  EXPECT_EQ(e->height, 25);

  // Four names go in and two bits come out: the names for Accessible and Collection add nothing.
  // Because the whole mask is compared, an extra bit would fail the test too.
  auto interfaces = containerReply(DBUS_TYPE_ARRAY, "s", [](DBusMessageIter* array) {
    for (const char* name : {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component",
                             "org.a11y.atspi.Text", "org.a11y.atspi.Collection"}) {
      appendString(array, name);
    }
  });
  EXPECT_EQ(AtspiWire::interfaceBits(interfaces.get()),
            AtspiInterface::component | AtspiInterface::text);
}

TEST(AtspiWireTest, ActionNamesAreAskedOneByOneAndBounded) {
  auto request = AtspiWire::actionName({":1.2", "/org/a11y/atspi/accessible/4"}, 2);
  ASSERT_TRUE(request);
  EXPECT_STREQ(dbus_message_get_member(request.get()), "GetName");
  // Starts at a value other than the expected 2, so an argument that was not read cannot pass for
  // a correct one.
  dbus_int32_t index = -1;
  ASSERT_TRUE(
      dbus_message_get_args(request.get(), nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID));
  EXPECT_EQ(index, 2);

  // The app's own count decides how many requests are made, so it is held between 0 and
  // actionLimit. A negative or missing count means no requests.
  EXPECT_EQ(AtspiRead::actionsToRead(3), 3);
  EXPECT_EQ(AtspiRead::actionsToRead(1000000), AtspiWire::actionLimit);
  EXPECT_EQ(AtspiRead::actionsToRead(-1), 0);
  EXPECT_EQ(AtspiRead::actionsToRead(std::nullopt), 0);

  // A name that could not be read is empty, so the naming rule drops it.
  std::vector<DbusLink::Answer> answers(3);
  const char* click = "click";
  // One answer of each outcome. The result keeps one entry per answer, so a name's position still
  // equals its action index even when earlier ones failed.
  answers[0].outcome = DbusLink::Outcome::Reply;
  answers[0].message = reply();
  ASSERT_TRUE(dbus_message_append_args(answers[0].message.get(), DBUS_TYPE_STRING, &click,
                                       DBUS_TYPE_INVALID));
  answers[1].outcome = DbusLink::Outcome::Error;
  answers[2].outcome = DbusLink::Outcome::Timeout;
  EXPECT_EQ(AtspiRead::actionNamesFrom(answers), (std::vector<std::string>{"click", "", ""}));
}

// A walk keeps an action name and an element's text for every element it
// lists: only as much as the service can show of them is kept, and a little
// more, so that a cut one still shows as cut.
TEST(AtspiWireTest, ActionNamesAndTextsAreKeptOnlyAsFarAsTheyAreShown) {
  const std::string fat(32000, 'n');
  // The message holds its own copy of the bytes, so the answer stays valid after a temporary
  // string passed as text is gone.
  auto answerWith = [](const std::string& text) {
    DbusLink::Answer answer;
    answer.outcome = DbusLink::Outcome::Reply;
    answer.message = reply();
    const char* body = text.c_str();
    EXPECT_TRUE(
        dbus_message_append_args(answer.message.get(), DBUS_TYPE_STRING, &body, DBUS_TYPE_INVALID));
    return answer;
  };
  std::vector<DbusLink::Answer> answers;
  answers.push_back(answerWith(fat));
  answers.push_back(answerWith("press"));
  auto names = AtspiRead::actionNamesFrom(answers);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], fat.substr(0, AtspiWire::actionNameBytes));
  // The check above compares with the constant itself and would still pass if the constant were
  // made too small. The literal number sets a floor under it.
  EXPECT_GT(names[0].size(), 256u);
  EXPECT_EQ(names[1], "press");
  // Reading a single answer has to cut at the same place as reading the list.
  EXPECT_EQ(AtspiRead::actionNameFrom(answers[0]), names[0]);

  auto text = AtspiRead::textFrom(answerWith(fat));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, fat.substr(0, AtspiWire::valueTextBytes));
  // A floor for the text limit, for the same reason as with the names.
  EXPECT_GT(text->size(), 4000u);
}

// One cache item; with `children`, in the form that lists them (Qt's) instead
// of index and count.
void appendItem(DBusMessageIter* array, const char* path, const char* parent, dbus_int32_t index,
                dbus_int32_t count, const char* name, dbus_uint32_t role,
                const std::vector<const char*>* children = nullptr) {
  // The fields have to be appended in the order of the signature the caller opened the array with:
  // three references, then either two integers or a list of references, then interfaces, name,
  // role, description and states. When children is given, index and count are ignored.
  DBusMessageIter item;
  ASSERT_TRUE(dbus_message_iter_open_container(array, DBUS_TYPE_STRUCT, nullptr, &item));
  appendRef(&item, ":1.5", path);
  appendRef(&item, ":1.5", "/org/a11y/atspi/accessible/root");
  appendRef(&item, ":1.5", parent);
  if (children != nullptr) {
    DBusMessageIter list;
    ASSERT_TRUE(dbus_message_iter_open_container(&item, DBUS_TYPE_ARRAY, "(so)", &list));
    // With an empty vector the array is still opened and closed, so the item carries an empty list
    // and not a missing field.
    for (const char* child : *children) appendRef(&list, ":1.5", child);
    ASSERT_TRUE(dbus_message_iter_close_container(&item, &list));
  } else {
    appendBasic(&item, DBUS_TYPE_INT32, index);
    appendBasic(&item, DBUS_TYPE_INT32, count);
  }
  DBusMessageIter interfaces;
  ASSERT_TRUE(dbus_message_iter_open_container(&item, DBUS_TYPE_ARRAY, "s", &interfaces));
  appendString(&interfaces, "org.a11y.atspi.Action");
  ASSERT_TRUE(dbus_message_iter_close_container(&item, &interfaces));
  appendString(&item, name);
  appendBasic(&item, DBUS_TYPE_UINT32, role);
  appendString(&item, "a description");
  DBusMessageIter states;
  ASSERT_TRUE(dbus_message_iter_open_container(&item, DBUS_TYPE_ARRAY, "u", &states));
  // Fixed state words for every item: bits 8 and 9 from the first and bit 1 of the second, which
  // reads back as bit 33.
  appendBasic<dbus_uint32_t>(&states, DBUS_TYPE_UINT32, 0x300);
  appendBasic<dbus_uint32_t>(&states, DBUS_TYPE_UINT32, 0x2);
  ASSERT_TRUE(dbus_message_iter_close_container(&item, &states));
  ASSERT_TRUE(dbus_message_iter_close_container(array, &item));
}

TEST(AtspiWireTest, ReadsTheAppCache) {
  auto message =
      containerReply(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [](DBusMessageIter* array) {
        appendItem(array, "/org/a11y/atspi/accessible/3", "/org/a11y/atspi/accessible/1", 2, 0,
                   "OK", 43);
        // A top-level item: its parent is the null object and its index is -1.
        appendItem(array, "/org/a11y/atspi/accessible/1", "/org/a11y/atspi/null", -1, 3, "", 23);
      });
  auto items = AtspiWire::items(message.get());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  const AtspiCacheItem& button = (*items)[0];
  EXPECT_EQ(button.ref, (AtspiRef{":1.5", "/org/a11y/atspi/accessible/3"}));
  ASSERT_TRUE(button.parent);
  EXPECT_EQ(button.parent->path, "/org/a11y/atspi/accessible/1");
  EXPECT_EQ(button.indexInParent, 2);
  EXPECT_EQ(button.childCount, 0);
  EXPECT_EQ(button.interfaces, AtspiInterface::action);
  EXPECT_EQ(button.name, "OK");
  EXPECT_EQ(button.role, 43u);
  EXPECT_EQ(button.description, "a description");
  EXPECT_EQ(button.states, (std::uint64_t{2} << 32) | 0x300);
  const AtspiCacheItem& frame = (*items)[1];
  // The null parent becomes an empty optional, while the index of -1 and the count of 3 are passed
  // through as sent.
  EXPECT_FALSE(frame.parent);
  EXPECT_EQ(frame.indexInParent, -1);
  EXPECT_EQ(frame.childCount, 3);
}

TEST(AtspiWireTest, ReadsTheAppCacheThatListsChildren) {
  // The null object sits in the middle, so the result shows both that it is dropped and that the
  // order around it is kept.
  std::vector<const char*> children{"/org/a11y/atspi/accessible/7", "/org/a11y/atspi/null",
                                    "/org/a11y/atspi/accessible/4"};
  std::vector<const char*> none;
  auto message =
      containerReply(DBUS_TYPE_ARRAY, "((so)(so)(so)a(so)assusau)", [&](DBusMessageIter* array) {
        appendItem(array, "/org/a11y/atspi/accessible/1", "/org/a11y/atspi/accessible/root", 0, 0,
                   "Window", 23, &children);
        appendItem(array, "/org/a11y/atspi/accessible/4", "/org/a11y/atspi/accessible/1", 0, 0,
                   "OK", 43, &none);
      });
  auto items = AtspiWire::items(message.get());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  const AtspiCacheItem& window = (*items)[0];
  // The app's order is kept; a null object is no child.
  ASSERT_TRUE(window.children);
  EXPECT_EQ(*window.children, (std::vector<AtspiRef>{{":1.5", "/org/a11y/atspi/accessible/7"},
                                                     {":1.5", "/org/a11y/atspi/accessible/4"}}));
  // The count is taken from the list after the null object is dropped: three sent, two kept.
  EXPECT_EQ(window.childCount, 2);
  EXPECT_EQ(window.name, "Window");
  EXPECT_EQ(window.role, 23u);
  EXPECT_EQ(window.interfaces, AtspiInterface::action);
  EXPECT_EQ(window.states, (std::uint64_t{2} << 32) | 0x300);
  // An empty list is still a list: the optional is set and its vector is empty. That differs from
  // the counting form below, where the optional is not set.
  ASSERT_TRUE((*items)[1].children);
  EXPECT_TRUE((*items)[1].children->empty());
  EXPECT_EQ((*items)[1].name, "OK");
  // The other form gives no list.
  auto counted =
      containerReply(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [](DBusMessageIter* array) {
        appendItem(array, "/org/a11y/atspi/accessible/3", "/org/a11y/atspi/accessible/1", 2, 0,
                   "OK", 43);
      });
  auto plain = AtspiWire::items(counted.get());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->front().children);
}

TEST(AtspiWireTest, ReadsTheDisplayedLine) {
  auto message = reply();
  // Three characters of three UTF-8 bytes each. The end offset of 3 counts characters, not the 9
  // bytes.
  const char* shown = "\u25CF\u25CF\u25CF";
  dbus_int32_t start = 0;
  dbus_int32_t end = 3;
  ASSERT_TRUE(dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &shown, DBUS_TYPE_INT32,
                                       &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID));
  EXPECT_EQ(AtspiWire::stringAtOffset(message.get()), std::string(shown));
  // A reply with the string alone, without its two offsets, has the wrong shape and is refused.
  auto other = reply();
  ASSERT_TRUE(dbus_message_append_args(other.get(), DBUS_TYPE_STRING, &shown, DBUS_TYPE_INVALID));
  EXPECT_FALSE(AtspiWire::stringAtOffset(other.get()));

  auto request = AtspiWire::displayedLine({":1.2", "/org/a11y/atspi/accessible/9"});
  ASSERT_TRUE(request);
  EXPECT_STREQ(dbus_message_get_member(request.get()), "GetStringAtOffset");
  // An int32 offset and a uint32 granularity; a different signature would not match the method.
  EXPECT_STREQ(dbus_message_get_signature(request.get()), "iu");
}

TEST(AtspiWireTest, RequestsRefuseNamesTheBusWouldNot) {
  // Names and paths come from other apps; a bad one must not reach libdbus,
  // which aborts the process on it.
  EXPECT_FALSE(AtspiWire::children({"not a bus name", "/org/a11y/atspi/accessible/1"}));
  // Refused for lacking the leading slash; the next path for its trailing slash, and "bad..name"
  // for the empty element between its dots.
  EXPECT_FALSE(AtspiWire::children({":1.2", "relative/path"}));
  EXPECT_FALSE(AtspiWire::role({":1.2", "/trailing/"}));
  EXPECT_FALSE(AtspiWire::processId("bad..name"));
  EXPECT_FALSE(dbusMethodCall(":1.2", "/ok", "not an interface", "GetRole"));

  auto request = AtspiWire::text({":1.2", "/org/a11y/atspi/accessible/9"}, 0, 8192);
  ASSERT_TRUE(request);
  EXPECT_STREQ(dbus_message_get_destination(request.get()), ":1.2");
  EXPECT_STREQ(dbus_message_get_path(request.get()), "/org/a11y/atspi/accessible/9");
  EXPECT_STREQ(dbus_message_get_interface(request.get()), "org.a11y.atspi.Text");
  EXPECT_STREQ(dbus_message_get_member(request.get()), "GetText");
  // Both start at -1 so that the expected start of 0 shows the argument was really read.
  dbus_int32_t start = -1;
  dbus_int32_t end = -1;
  ASSERT_TRUE(dbus_message_get_args(request.get(), nullptr, DBUS_TYPE_INT32, &start,
                                    DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 8192);

  // On a peer connection there is no destination.
  auto peer = dbusMethodCall("", "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems");
  ASSERT_TRUE(peer);
  // An empty bus name is not refused like a malformed one: the call is built and its destination
  // field left unset.
  EXPECT_EQ(dbus_message_get_destination(peer.get()), nullptr);
}

}  // namespace
