// The setup manager's events, raised on its worker thread, carried over to
// the thread that runs the window's main loop. Every call is copied into a
// queue and the loop is woken; one wake-up runs everything queued so far, in
// order, against the target. The only place where the worker and the UI meet.
//
//   SetupEventsDispatcher dispatcher;
//   dispatcher.Attach(g_main_context_default(), &window_events);
//   SetupManager manager(&dispatcher, ...);       // the worker calls dispatcher
//   ... dispatcher.Detach(); manager.Wait();      // before the window goes
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "installation/setup_types.h"

typedef struct _GMainContext GMainContext;

namespace parlevox {

class SetupEventsDispatcher final : public SetupEvents {
 public:
  SetupEventsDispatcher();
  SetupEventsDispatcher(const SetupEventsDispatcher&) = delete;
  SetupEventsDispatcher& operator=(const SetupEventsDispatcher&) = delete;
  // Detaches: wake-ups still pending in the loop find nothing to run.
  ~SetupEventsDispatcher() override;

  // From now on calls are queued for target (not owned) and context's loop is
  // woken for them. Call on the loop's thread.
  void Attach(GMainContext* context, SetupEvents* target);
  // Pending calls are discarded unrun and later calls are dropped. Call on the
  // loop's thread, before waiting for the worker.
  void Detach();

  // From any thread; copies the arguments and never blocks beyond the queue's lock.
  void OnStateChanged(SetupState state) override;
  void OnProgress(std::int32_t progress) override;
  void OnError(SetupError error) override;
  void OnNotify() override;
  void OnProxyCredentials(const std::string& proxy, const std::string& user, const std::string& password,
                          bool save) override;

 private:
  struct Queue;
  void Post(std::function<void(SetupEvents&)> call);

  const std::shared_ptr<Queue> queue_;
};

}  // namespace parlevox
