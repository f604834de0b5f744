/*
 * Runs the installation rules on a GLib main loop and shows their calls as text on stderr. Run
 * blocks in the loop until Destroy has ended the rules, stored their result and quit it. The
 * output methods share one line: bar_line_open_ says that the cursor stands on an unfinished line,
 * which EndBarLine closes before other text. shown_ holds the last drawn step, and -1 forces the
 * next SetPosition to draw.
 */
#include "wizard/terminal_face.h"

#include <algorithm>
#include <cstdio>

#include "base/logging.h"
#include "base/text.h"
#include "platform/interrupt_watch.h"
#include "platform/process_launcher.h"
#include "platform/terminal.h"
#include "platform/terminal_question.h"
#include "system/localized_text.h"

namespace parlevox {
namespace {

constexpr int kBarCells = 40;
constexpr int kProxyQuestionText = 82;
constexpr int kUserText = 83;
constexpr int kPasswordText = 84;

// The stage lines of the text table.
int StateText(SetupState state) {
  // The result 0 stands for a state without a line; StateShown then leaves the bar untouched.
  switch (state) {
    case SetupState::kDownloading:
      return 16;
    case SetupState::kExtracting:
      return 17;
    case SetupState::kInstalling:
      return 18;
    case SetupState::kFinished:
      return 19;
    case SetupState::kNone:
      break;
  }
  return 0;
}

}  // namespace

SetupServices TerminalFace::TerminalSetupServices() {
  SetupServices services = DefaultSetupServices();
  services.processes = &OwnGroupProcessLauncher();
  return services;
}

TerminalFace::TerminalFace(const SetupParameters& parameters, SetupServices services)
    : rules_(parameters, *this, *this, std::move(services)), in_place_(StandardErrorIsTerminal()) {}

TerminalFace::~TerminalFace() {
  // A close request still waiting in the loop holds a pointer to this object, so it is removed
  // before the object goes.
  if (close_source_ != 0) g_source_remove(close_source_);
  rules_.End();
}

std::uint32_t TerminalFace::Run() {
  // Created before the rules start and kept until Run returns, so Ctrl+C is watched for the whole
  // installation.
  InterruptWatch interrupts([this] { rules_.Close(); });
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  rules_.Start(g_main_context_default());
  g_main_loop_run(loop_.get());
  loop_.reset();
  return result_;
}

void TerminalFace::StateShown(SetupState state) {
  const int text = StateText(state);
  if (text == 0) return;
  EndBarLine();
  Write(LocalizedText(text) + "\n");
  shown_ = -1;
}

void TerminalFace::Destroy() {
  // A second call would end the rules again and overwrite the result.
  if (ended_) return;
  ended_ = true;
  EndBarLine();
  result_ = rules_.End();
  if (loop_) g_main_loop_quit(loop_.get());
}

void TerminalFace::PostClose() {
  // Destroy runs from the loop, after the caller has returned; further requests are ignored while
  // one is pending.
  if (close_source_ != 0) return;
  close_source_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* face = static_cast<TerminalFace*>(data);
        // Cleared first, because the source removes itself on return and the destructor must not
        // remove it again.
        face->close_source_ = 0;
        face->Destroy();
        return G_SOURCE_REMOVE;
      },
      this);
}

MessageBoxAnswer TerminalFace::AskToQuit(const std::string& text, const std::string& caption) {
  EndBarLine();
  // Ctrl+C with nobody at the keyboard to ask: the interrupt is the answer.
  if (!StandardInputIsTerminal()) {
    LogLine("RunWizard: interrupted, no terminal to ask; the installation stops");
    return MessageBoxAnswer::kYes;
  }
  const MessageBoxAnswer answer =
      SystemPrompt().Show(text, caption, MessageBoxIcon::kWarning, MessageBoxButtons::kYesNoDefaultNo);
  shown_ = -1;  // the bar is drawn again on its own line
  return answer;
}

Prompt& TerminalFace::prompt() {
  EndBarLine();
  return SystemPrompt();
}

std::optional<ProxyLogin> TerminalFace::AskProxyCredentials(const std::string& proxy, const std::string& user) {
  EndBarLine();
  std::optional<std::pair<std::string, std::string>> answer =
      AskLoginOnTerminal(FillPlaceholders(LocalizedText(kProxyQuestionText), {proxy}), LocalizedText(kUserText),
                         LocalizedText(kPasswordText), user);
  shown_ = -1;
  if (!answer) return std::nullopt;
  return ProxyLogin{std::move(answer->first), std::move(answer->second)};
}

void TerminalFace::ShowNotice(const std::string& text) {
  if (text.empty()) {
    if (!notice_shown_) return;
    notice_shown_ = false;
    shown_ = -1;
    // The bar is drawn again where the notice was.
    if (in_place_ && bar_line_open_) Write("\r\033[K");
    // The line was just cleared, so no line break is due.
    bar_line_open_ = false;
    return;
  }
  if (in_place_) {
    // Returning to the line's start and clearing its rest lets a shorter text replace a longer one
    // or the bar.
    Write("\r" + text + "\033[K");
    // Without a terminal only the first text of a notice is written; otherwise a countdown would
    // add a line at each change.
    bar_line_open_ = true;
  } else if (!notice_shown_) {
    EndBarLine();
    Write(text + "\n");
  }
  notice_shown_ = true;
  shown_ = -1;
}

void TerminalFace::SetMarquee(bool on) {
  // A marquee is not drawn here; the last bar stays visible and the next output starts on a new
  // line.
  if (on) EndBarLine();
}

void TerminalFace::SetPosition(std::int32_t value) {
  // An empty range would make the divisions below divide by zero.
  if (maximum_ <= minimum_) return;
  const std::int64_t done = std::clamp(value, minimum_, maximum_) - minimum_;
  const std::int64_t range = static_cast<std::int64_t>(maximum_) - minimum_;
  const int percent = static_cast<int>(done * 100 / range);
  if (!in_place_) {
    // Anything from 50 to 59 percent is step 5, written once as 50%.
    if (percent / 10 == shown_) return;
    shown_ = percent / 10;
    Write(StringPrintf("%d%%\n", shown_ * 10));
    return;
  }
  const int cells = static_cast<int>(done * kBarCells / range);
  // Redraw only when the line changes: the download reports every chunk.
  if (cells * 1000 + percent == shown_) return;
  // Percent never exceeds 100, so the two numbers cannot mix: 32768 of 0..65535 gives 20 cells and
  // 50 percent, stored as 20050.
  shown_ = cells * 1000 + percent;
  Write(StringPrintf("\r[%s%s] %3d%%", std::string(cells, '#').c_str(), std::string(kBarCells - cells, '.').c_str(),
                     percent));
  bar_line_open_ = true;
}

void TerminalFace::SetRange(std::int32_t minimum, std::int32_t maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void TerminalFace::HideBar() { EndBarLine(); }

void TerminalFace::Write(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void TerminalFace::EndBarLine() {
  if (!bar_line_open_) return;
  bar_line_open_ = false;
  Write("\n");
}

}  // namespace parlevox
