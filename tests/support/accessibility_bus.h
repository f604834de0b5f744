// A session bus of the test's own, as a desktop session has one: programs
// started with its address reach the AT-SPI registry through it (the bus
// starts at-spi-bus-launcher, and with it the registry, on first use), and the
// test reads their accessible tree from a separate process, as a screen
// reader does (standins/atspi_reader).
//
//   AccessibilityBus bus;                     // after the test's TempHome
//   environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
//   ... start the program ...
//   const AccessibleTree tree = bus.Tree("ParlevoxSetup");
//   const AccessibleNode* bar = tree.Find("progress bar");
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace parlevox::testing {

// One accessible object, as AT-SPI describes it.
struct AccessibleNode {
  int depth = 0;
  std::string role;  // "frame", "progress bar", "alert", "push button", ...
  std::string name;
  std::set<std::string> states;                   // "active", "busy", "focused", "is-default", ...
  std::optional<double> value, minimum, maximum;  // objects with a value only
  std::string description;

  bool Has(const std::string& state) const { return states.count(state) != 0; }
};

// An application's objects, depth first.
struct AccessibleTree {
  std::vector<AccessibleNode> nodes;

  // The first object of the role (and the name, when given); null when none.
  const AccessibleNode* Find(const std::string& role, const std::string& name = "") const;
  // Every object, one line each, for failure messages.
  std::string Text() const;
};

class AccessibilityBus {
 public:
  // Starts dbus-daemon with the session bus's configuration; throws
  // std::runtime_error when it cannot. The bus and the services it starts
  // inherit this process's environment (HOME and the XDG folders).
  AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;
  // Stops the bus; the accessibility bus and the registry end with it.
  ~AccessibilityBus();

  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

  // The objects of the applications registered under that name; empty when
  // none is registered (yet).
  AccessibleTree Tree(const std::string& application) const;
  // The reader's command line for events: standins/atspi_reader events APPLICATION.
  static std::vector<std::string> EventsReader(const std::string& application);

 private:
  ChildProcess daemon_;
  std::string address_;
};

}  // namespace parlevox::testing
