/*
 * Asks the user through the window system's message box when a graphical session is open, and on
 * the terminal otherwise. Without a display the message goes to standard error first, then the
 * terminal is asked, and if that gives no answer the default for the buttons is returned. Both of
 * these outcomes are logged with the answer, as nobody may have seen the question.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <optional>

#include "base/logging.h"
#include "platform/graphical_session.h"
#include "platform/terminal_question.h"
#include "platform/window_system.h"

namespace parlevox {
namespace {

const char* AnswerName(MessageBoxAnswer answer) {
  switch (answer) {
    case MessageBoxAnswer::kOk:
      return "OK";
    case MessageBoxAnswer::kYes:
      return "Yes";
    case MessageBoxAnswer::kNo:
      return "No";
  }
  return "?";
}

class SystemMessageBox final : public Prompt {
 public:
  explicit SystemMessageBox(void* owner_window) : owner_(owner_window) {}

  MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxIcon icon,
                        MessageBoxButtons buttons) override {
    return ShowWithDetails(text, {}, caption, icon, buttons);
  }

  MessageBoxAnswer ShowWithDetails(const std::string& text, const std::string& details, const std::string& caption,
                                   MessageBoxIcon icon, MessageBoxButtons buttons) override {
    // GetWindowSystem() is not null here: the session counts as open only after a window system
    // was found and its display opened.
    if (GraphicalSessionAvailable())
      return GetWindowSystem()->run_message_box(owner_, text, details, caption, icon, buttons);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (!details.empty()) std::fprintf(stderr, "%s\n", details.c_str());
    std::fflush(stderr);
    // The log format puts the text in brackets, so text "A" with details "B" is logged as "text
    // [A] details [B]".
    const std::string logged = details.empty() ? text : text + "] details [" + details;
    if (const std::optional<MessageBoxAnswer> answer = AskOnTerminal(buttons)) {
      LogLine("MessageBox: no display, terminal answer [%s] caption [%s] text [%s]", AnswerName(*answer),
              caption.c_str(), logged.c_str());
      return *answer;
    }
    const MessageBoxAnswer answer = DefaultAnswer(buttons);
    LogLine("MessageBox: no display, default answer [%s] caption [%s] text [%s]", AnswerName(answer), caption.c_str(),
            logged.c_str());
    return answer;
  }

 private:
  // Not owned: it must stay valid while a box is shown. Null gives a box without an owner.
  void* const owner_;  // a GtkWindow*
};

}  // namespace

Prompt& SystemPrompt() {
  static SystemMessageBox prompt(nullptr);
  return prompt;
}

std::unique_ptr<Prompt> OwnedPrompt(void* owner_window) { return std::make_unique<SystemMessageBox>(owner_window); }

}  // namespace parlevox
