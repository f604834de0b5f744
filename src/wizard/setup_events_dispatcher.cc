#include "wizard/setup_events_dispatcher.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

namespace parlevox {

// Shared with every wake-up still pending in the loop, so that a wake-up
// arriving after the dispatcher is gone finds an empty, detached queue.
struct SetupEventsDispatcher::Queue {
  std::mutex lock;
  GMainContext* context = nullptr;
  SetupEvents* target = nullptr;
  std::uint64_t attachment = 0;  // changes at every Detach
  std::deque<std::function<void()>> calls;

  // Runs what was queued before this wake-up, without the lock held, and
  // stops when a call it runs detaches the dispatcher.
  void Drain() {
    std::deque<std::function<void()>> pending;
    std::uint64_t drained_attachment;
    {
      std::lock_guard<std::mutex> guard(lock);
      pending.swap(calls);
      drained_attachment = attachment;
    }
    for (std::function<void()>& call : pending) {
      {
        std::lock_guard<std::mutex> guard(lock);
        if (attachment != drained_attachment) return;
      }
      call();
    }
  }
};

SetupEventsDispatcher::SetupEventsDispatcher() : queue_(std::make_shared<Queue>()) {}

SetupEventsDispatcher::~SetupEventsDispatcher() { Detach(); }

void SetupEventsDispatcher::Attach(GMainContext* context, SetupEvents* target) {
  std::lock_guard<std::mutex> guard(queue_->lock);
  queue_->context = context;
  queue_->target = target;
}

void SetupEventsDispatcher::Detach() {
  std::deque<std::function<void()>> discarded;
  {
    std::lock_guard<std::mutex> guard(queue_->lock);
    queue_->context = nullptr;
    queue_->target = nullptr;
    ++queue_->attachment;
    discarded.swap(queue_->calls);
  }
}

void SetupEventsDispatcher::Post(std::function<void(SetupEvents&)> call) {
  std::lock_guard<std::mutex> guard(queue_->lock);
  if (queue_->context == nullptr || queue_->target == nullptr) return;
  queue_->calls.push_back([target = queue_->target, call = std::move(call)] { call(*target); });
  // An idle source, never run inline: the worker's call returns at once even
  // when it is made on the loop's own thread.
  g_autoptr(GSource) wake = g_idle_source_new();
  g_source_set_priority(wake, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      wake,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<Queue>*>(data))->Drain();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Queue>(queue_), [](gpointer data) { delete static_cast<std::shared_ptr<Queue>*>(data); });
  g_source_attach(wake, queue_->context);
}

void SetupEventsDispatcher::OnStateChanged(SetupState state) {
  Post([state](SetupEvents& target) { target.OnStateChanged(state); });
}

void SetupEventsDispatcher::OnProgress(std::int32_t progress) {
  Post([progress](SetupEvents& target) { target.OnProgress(progress); });
}

void SetupEventsDispatcher::OnError(SetupError error) {
  Post([error](SetupEvents& target) { target.OnError(error); });
}

void SetupEventsDispatcher::OnNotify() {
  Post([](SetupEvents& target) { target.OnNotify(); });
}

void SetupEventsDispatcher::OnProxyCredentials(const std::string& proxy, const std::string& user,
                                               const std::string& password, bool save) {
  Post([proxy, user, password, save](SetupEvents& target) { target.OnProxyCredentials(proxy, user, password, save); });
}

}  // namespace parlevox
