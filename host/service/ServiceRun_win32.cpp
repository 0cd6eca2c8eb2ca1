// `wxhost service run`: the server as a Windows service. The service manager starts the process
// with this command line; StartServiceCtrlDispatcherW hands the main thread to the service
// manager, which runs ServiceMain on a thread of its own and calls OnControl on another.
//
// The service serves as wxhost does on a console, with two differences: it is asked to stop by
// the service manager (StopSignals::RequestStop) and tells it how the start and the stop go
// (ServiceStatus), and its standard error (its own lines and the module's) is carried to the
// Event Log and --log-file, as a service has no console.
#include <windows.h>

#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "host/base/DiagnosticLog.h"
#include "host/base/EventLogOutput.h"
#include "host/base/FileLogOutput.h"
#include "host/base/Limits.h"
#include "host/base/PathText.h"
#include "host/base/RotatingLogFile.h"
#include "host/base/StandardErrorRoute.h"
#include "host/base/WideText.h"
#include "host/bridge/ModuleLoader.h"
#include "host/bridge/WebModule.h"
#include "host/server/MessageForwarding.h"
#include "host/server/Server.h"
#include "host/server/StopSignals.h"
#include "host/service/ServiceCommands.h"
#include "host/service/ServiceStatus.h"

namespace host {
namespace {

// The one service of this process: set before the dispatcher starts, read by its threads.
struct ServiceRun {
  const ServiceOptions& service;
  const ServeOptions& serve;
  std::optional<ServiceStatus> status;  // made on the service's thread before any control comes
  ServiceExitCode exitCode = ServiceExitCode::Failed;
};
ServiceRun* running = nullptr;

// Tells the service manager how the server's start and drain go.
class ServiceSupervision : public ServerSupervisor {
 public:
  explicit ServiceSupervision(ServiceRun& run) : run_(run) {}

  void Listening(const std::vector<std::string>& addresses) override {
    std::string where;
    for (const std::string& address : addresses) where += (where.empty() ? "" : ", ") + address;
    LogDiagnostic(Level::Info, "service " + run_.service.name + " running, listening on " + where);
    run_.status->Running();
  }

  void Draining(std::size_t, std::chrono::milliseconds graceLeft) override {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ < kServiceCheckpointInterval) return;
    lastReport_ = now;
    run_.status->StopPending(graceLeft + kServiceStopMargin);
  }

 private:
  ServiceRun& run_;
  std::chrono::steady_clock::time_point lastReport_{};
};

const char* ControlName(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return "stop";
    case SERVICE_CONTROL_SHUTDOWN:
      return "shutdown";
    case SERVICE_CONTROL_PRESHUTDOWN:
      return "preshutdown";
  }
  return "control";
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void* context) {
  auto& run = *static_cast<ServiceRun*>(context);
  switch (control) {
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PRESHUTDOWN:
      run.status->StopPending(run.serve.limits.shutdownGrace + kServiceStopMargin);
      LogDiagnostic(Level::Info, "service " + run.service.name + " stopping (" +
                                     ControlName(control) +
                                     "): requests in flight are given up to " +
                                     std::to_string(run.serve.limits.shutdownGrace.count()) +
                                     " ms");
      StopSignals::RequestStop();
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// The lines of standard error to the Event Log under the service's source, and to --log-file.
// A log file that cannot be opened is said in the Event Log; the service does not start then.
// (An Event Log that cannot be opened cannot be told of anything.)
std::unique_ptr<StandardErrorRoute> RouteLog(const ServiceRun& run, std::string& failure) {
  std::vector<std::unique_ptr<LogOutput>> outputs;
  try {
    outputs.push_back(MakeEventLogOutput(run.service.name));
  } catch (const Error&) {
  }
  if (run.serve.logFile) {
    try {
      outputs.push_back(MakeFileLogOutput(*run.serve.logFile, run.serve.logFileMaxBytes,
                                          kLogFileKeptGenerations));
    } catch (const LogFileError& error) {
      failure = error.what();
    }
  }
  return std::make_unique<StandardErrorRoute>(std::move(outputs));
}

// Loads the module and serves until stopped; the reason of a failed start is logged.
ServiceExitCode Serve(ServiceRun& run) {
  const std::string& name = run.service.name;
  const std::string cannotStart = "service " + name + " cannot start: ";
  std::unique_ptr<WebModule> module;
  try {
    module = WebModule::Load(ModulePathOrDefault(run.serve.module));
    module->Initialize();
  } catch (const std::exception& error) {
    LogDiagnostic(cannotStart + error.what());
    return ServiceExitCode::ModuleUnusable;
  }
  // A module without a token answers every check with the notice: as a service, that is a
  // failed start, not a server that looks healthy.
  if (module->SignVerification(wxpacket::kSignAsTheModuleVerifies, "0", "0").outcome ==
      WebModule::Signing::Outcome::NoToken) {
    LogDiagnostic(cannotStart +
                  "the module has no verification token (app.cfg beside it, section [WX], key "
                  "Token)");
    return ServiceExitCode::NoToken;
  }
  std::unique_ptr<forward::MessageGate> messages;
  try {
    messages = OpenMessageGate(run.serve, *module);
  } catch (const std::exception& error) {
    LogDiagnostic(cannotStart + error.what());
    return ServiceExitCode::SettingsUnusable;
  }
  ServiceSupervision supervision(run);
  if (RunServer(run.serve, *module, &supervision, messages.get()) != 0) {
    LogDiagnostic(cannotStart + "its address cannot be used (the line before says why)");
    return ServiceExitCode::CannotListen;
  }
  // Unloading runs the module's finalization, after the last request has been answered.
  module.reset();
  LogDiagnostic(Level::Info, "service " + name + " stopped");
  return ServiceExitCode::Stopped;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  ServiceRun& run = *running;
  const SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(WideFromUtf8(run.service.name).c_str(), OnControl, &run);
  if (!handle) {
    ReportToEventLog(run.service.name, Level::Error,
                     "service " + run.service.name + " cannot take the service manager's controls: " +
                         SystemMessage(GetLastError()));
    return;
  }
  run.status.emplace(handle);
  run.status->StartPending(kServiceStartWaitHint);
  ServiceExitCode exitCode = ServiceExitCode::Failed;
  try {
    std::string logFailure;
    std::unique_ptr<StandardErrorRoute> route = RouteLog(run, logFailure);
    if (!logFailure.empty()) {
      LogDiagnostic("service " + run.service.name + " cannot start: " + logFailure);
      exitCode = ServiceExitCode::LogFileUnusable;
    } else {
      LogDiagnostic(Level::Info, "service " + run.service.name + " starting: wxhost " WXHOST_VERSION
                                 ", module " + PathText(ModulePathOrDefault(run.serve.module)));
      exitCode = Serve(run);
    }
    FlushDiagnostics();
  } catch (const std::exception& error) {
    ReportToEventLog(run.service.name, Level::Error,
                     "service " + run.service.name + " failed: " + error.what());
    exitCode = ServiceExitCode::Failed;
  }
  run.exitCode = exitCode;
  // The last step: once the service manager has it, RunService may return and `run` go.
  run.status->Stopped(exitCode);
}

}  // namespace

int RunService(const ServiceOptions& service, const ServeOptions& serve) {
  ServiceRun run{service, serve, std::nullopt};
  running = &run;
  std::wstring name = WideFromUtf8(service.name);
  SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    const DWORD error = GetLastError();
    running = nullptr;
    std::cerr << "wxhost service run: " << SystemMessage(error)
              << (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                      ? "; this is what the service manager starts (net start " + service.name +
                            "); to serve from this console run wxhost without 'service run'"
                      : std::string())
              << "\n";
    return 1;
  }
  running = nullptr;
  return static_cast<int>(run.exitCode);
}

}  // namespace host
