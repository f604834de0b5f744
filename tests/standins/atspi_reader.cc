// Reads what an application shows to assistive technology, through the
// AT-SPI registry of the session bus that DBUS_SESSION_BUS_ADDRESS names, as a
// screen reader would: from a process of its own.
//
//   atspi_reader tree APPLICATION
//     one line per accessible object of the applications of that name:
//     depth, role, name, states (comma separated), the value with its minimum
//     and maximum ("-" when the object has no value) and the description,
//     separated by tabs. Exits 1 when no such application is registered.
//   atspi_reader events APPLICATION
//     prints "ready" once listening, then one line per event of that
//     application until it is killed: the event type, the source's role and
//     name, detail1, and the source's value as read when the event arrives
//     ("-" when it has none, or no range by then), separated by tabs. On
//     standard error, unbuffered, where a test follows a running program.
//     Events: value changes, the busy and focused states, window activation.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kEvents[] = {"object:property-change:accessible-value", "object:state-changed:busy",
                                   "object:state-changed:focused", "window:activate"};

// g_free'd text, empty for none.
std::string Take(gchar* text) {
  std::string taken = text != nullptr ? text : "";
  g_free(text);
  return taken;
}

std::string StateNames(AtspiAccessible* object) {
  AtspiStateSet* set = atspi_accessible_get_state_set(object);
  GArray* states = atspi_state_set_get_states(set);
  GEnumClass* names = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
  std::string text;
  for (guint i = 0; i < states->len; ++i) {
    const GEnumValue* state = g_enum_get_value(names, g_array_index(states, gint, i));
    if (state == nullptr) continue;
    if (!text.empty()) text += ",";
    text += state->value_nick;
  }
  g_type_class_unref(names);
  g_array_free(states, TRUE);
  g_object_unref(set);
  return text;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

struct ValueReading {
  bool read = false;
  double current = 0, minimum = 0, maximum = 0;
};

// The value, read before its range.
ValueReading ReadValue(AtspiAccessible* object) {
  ValueReading reading;
  AtspiValue* value = atspi_accessible_get_value_iface(object);
  if (value == nullptr) return reading;
  GError* error = nullptr;
  reading.current = atspi_value_get_current_value(value, &error);
  reading.minimum = atspi_value_get_minimum_value(value, nullptr);
  reading.maximum = atspi_value_get_maximum_value(value, nullptr);
  g_object_unref(value);
  reading.read = error == nullptr;
  if (error != nullptr) g_error_free(error);
  return reading;
}

// "value\tminimum\tmaximum", or "-\t-\t-".
std::string ValueOf(AtspiAccessible* object) {
  const ValueReading reading = ReadValue(object);
  if (!reading.read) return "-\t-\t-";
  return Number(reading.current) + "\t" + Number(reading.minimum) + "\t" + Number(reading.maximum);
}

// The value alone: "-" without one or when the range is empty (an
// indeterminate bar), so that a value read just before the range emptied
// is not given as one.
std::string CurrentValue(AtspiAccessible* object) {
  const ValueReading reading = ReadValue(object);
  return reading.read && reading.maximum > reading.minimum ? Number(reading.current) : "-";
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return text;
}

void PrintTree(AtspiAccessible* object, int depth) {
  const std::string role = Take(atspi_accessible_get_role_name(object, nullptr));
  const std::string name = Take(atspi_accessible_get_name(object, nullptr));
  const std::string description = Take(atspi_accessible_get_description(object, nullptr));
  std::printf("%d\t%s\t%s\t%s\t%s\t%s\n", depth, role.c_str(), OneLine(name).c_str(), StateNames(object).c_str(),
              ValueOf(object).c_str(), OneLine(description).c_str());
  const gint children = atspi_accessible_get_child_count(object, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (child == nullptr) continue;
    PrintTree(child, depth + 1);
    g_object_unref(child);
  }
}

int Tree(const std::string& application) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  bool found = false;
  const gint count = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) continue;
    if (Take(atspi_accessible_get_name(app, nullptr)) == application) {
      found = true;
      PrintTree(app, 0);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found ? 0 : 1;
}

void OnEvent(AtspiEvent* event, void* data) {
  const std::string& application = *static_cast<const std::string*>(data);
  AtspiAccessible* app = atspi_accessible_get_application(event->source, nullptr);
  const std::string app_name = app != nullptr ? Take(atspi_accessible_get_name(app, nullptr)) : "";
  if (app != nullptr) g_object_unref(app);
  if (app_name != application) return;
  const std::string role = Take(atspi_accessible_get_role_name(event->source, nullptr));
  const std::string name = Take(atspi_accessible_get_name(event->source, nullptr));
  const std::string value = CurrentValue(event->source);
  std::fprintf(stderr, "%s\t%s\t%s\t%d\t%s\n", event->type, role.c_str(), OneLine(name).c_str(), event->detail1,
               value.c_str());
}

int Events(std::string application) {
  AtspiEventListener* listener = atspi_event_listener_new(OnEvent, &application, nullptr);
  for (const char* type : kEvents) {
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener, type, &error)) {
      std::fprintf(stderr, "atspi_reader: cannot listen to %s: %s\n", type, error != nullptr ? error->message : "");
      return 1;
    }
  }
  std::fprintf(stderr, "ready\n");
  atspi_event_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: atspi_reader tree|events APPLICATION\n");
    return 2;
  }
  if (atspi_init() < 0) {
    std::fprintf(stderr, "atspi_reader: no accessibility bus\n");
    return 3;
  }
  const std::string mode = argv[1];
  if (mode == "tree") return Tree(argv[2]);
  if (mode == "events") return Events(argv[2]);
  return 2;
}
