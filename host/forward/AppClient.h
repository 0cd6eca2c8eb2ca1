// The client that posts a message to the operator's app and reads its answer, on the loop of the
// attempt that started the call, bounded as `wxhost check` bounds a hostile server: the answer's
// parts by AppAnswerLimits, the whole call by its deadline (resolving the name included).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "host/forward/AppAnswer.h"
#include "host/forward/AppRequest.h"
#include "host/forward/AppTls.h"
#include "host/forward/AppUrl.h"
#include "host/net/LoopTypes.h"

namespace host::forward {

class AppClient {
 public:
  // Throws message::SettingsError for an https:// app where TLS is not available, or a CA file
  // that cannot be used.
  AppClient(AppUrl url, const std::string& caFile);

  const AppUrl& Url() const { return url_; }

  using Done = std::function<void(AppOutcome)>;
  // One connection: connect, send, read, close. `done` is called once, on `executor`, with the
  // outcome; the call fails with a time-out once `deadline` passes.
  void Call(const LoopExecutor& executor, AppRequest request,
            std::chrono::steady_clock::time_point deadline, Done done) const;

 private:
  AppUrl url_;
  std::shared_ptr<TlsContext> tls_;  // https only
};

}  // namespace host::forward
