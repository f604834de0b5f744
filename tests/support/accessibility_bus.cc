/*
 * Runs a private D-Bus session daemon for a test and reads an application's accessibility tree
 * over it. The constructor starts the daemon and keeps its address; Tree passes that address to
 * the atspi_reader helper and turns its tab-separated output into nodes, which Find and Text then
 * work on.
 */
#include "support/accessibility_bus.h"

#include <signal.h>

#include <sstream>
#include <stdexcept>

#include "support/process_runner.h"

namespace parlevox::testing {
namespace {

// getline yields no empty part after a final separator, so it is added here. Without it, a node
// line with an empty description would have 7 fields and be dropped by Tree.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::optional<double> Number(const std::string& text) {
  if (text.empty() || text == "-") return std::nullopt;
  return std::stod(text);
}

}  // namespace

// An empty name matches any node of the role. The pointer refers into nodes, so it is valid only
// while the tree lives unchanged.
const AccessibleNode* AccessibleTree::Find(const std::string& role, const std::string& name) const {
  for (const AccessibleNode& node : nodes) {
    if (node.role == role && (name.empty() || node.name == name)) return &node;
  }
  return nullptr;
}

std::string AccessibleTree::Text() const {
  std::string text;
  for (const AccessibleNode& node : nodes) {
    text += std::string(2 * node.depth, ' ') + node.role + " '" + node.name + "' [";
    for (const std::string& state : node.states) text += state + " ";
    text += "]";
    if (node.value) {
      text += " " + std::to_string(*node.value) + " of " + std::to_string(node.minimum.value_or(0)) + ".." +
              std::to_string(node.maximum.value_or(0));
    }
    text += "\n";
  }
  return text;
}

// The daemon prints its address to standard output, and --nofork keeps it the direct child, so the
// destructor's signal reaches it.
AccessibilityBus::AccessibilityBus()
    : daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--syslog-only", "--print-address=1"}) {
  if (!daemon_.started()) throw std::runtime_error("dbus-daemon cannot be started");
  address_ = daemon_.ReadLine();
  if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
}

AccessibilityBus::~AccessibilityBus() { daemon_.Stop(SIGTERM); }

// A failed reader gives an empty tree, not an error.
AccessibleTree AccessibilityBus::Tree(const std::string& application) const {
  ProcessOptions options;
  options.environment["DBUS_SESSION_BUS_ADDRESS"] = address_;
  // A leak report at exit would make the exit code non-zero and discard a good tree.
  options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
  options.timeout_seconds = 30;
  const ProcessResult result = RunProcess({BuiltProgram("standins/atspi_reader"), "tree", application}, options);
  AccessibleTree tree;
  if (result.exit_code != 0) return tree;
  for (const std::string& line : Split(result.out, '\n')) {
    const std::vector<std::string> fields = Split(line, '\t');
    // Also skips the empty line that Split adds after the last line feed.
    if (fields.size() != 8) continue;
    AccessibleNode node;
    node.depth = std::stoi(fields[0]);
    node.role = fields[1];
    node.name = fields[2];
    for (const std::string& state : Split(fields[3], ',')) {
      if (!state.empty()) node.states.insert(state);
    }
    node.value = Number(fields[4]);
    node.minimum = Number(fields[5]);
    node.maximum = Number(fields[6]);
    node.description = fields[7];
    tree.nodes.push_back(std::move(node));
  }
  return tree;
}

// Only builds the command; whoever starts it must set the bus address.
std::vector<std::string> AccessibilityBus::EventsReader(const std::string& application) {
  return {BuiltProgram("standins/atspi_reader"), "events", application};
}

}  // namespace parlevox::testing
