#include "platform/Dispatcher.h"

#include <filesystem>
#include <optional>

#include "platform/AppForm.h"
#include "platform/ClientAddress.h"
#include "platform/Handlers.h"
#include "platform/Log.h"
#include "platform/PerThread.h"
#include "rtl/Classes.h"
#include "rtlbase/TextConversion.h"
#include "wxtext/HexDigit.h"

namespace platform {
namespace {

using Clock = TIWApplication::Clock;

// The URL path with its escapes decoded into `path`; false when it is malformed or could leave the
// document folder (a "..", a backslash or a NUL, written plainly or escaped). A path's rule of its
// own: "+" is a plus sign in a path, not a space as in a form field (rtl::HTTPDecode,
// host/bridge/UrlEncoding.h), and a malformed escape is refused rather than kept.
bool DecodePath(std::string_view raw, std::string& path) {
  path.clear();
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return false;
    const int hi = wxtext::HexDigitValue(raw[i + 1]), lo = wxtext::HexDigitValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return false;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (path.empty() || path.front() != '/') return false;
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

void SimpleReply(THttpReply& reply, int status, std::string_view contentType, std::string_view text) {
  reply.Reset();
  reply.SetCode(status);
  reply.SetContentType(contentType);
  reply.WriteBytes("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>");
  reply.WriteBytes(text);
  reply.WriteBytes("</title></head><body><h1>");
  reply.WriteBytes(text);
  reply.WriteBytes("</h1></body></html>\n");
}

std::string_view SessionCookieAttributes(bool secure) {
  return secure ? "Path=/; HttpOnly; SameSite=Lax; Secure" : "Path=/; HttpOnly; SameSite=Lax";
}

std::string_view RemovedSessionCookieAttributes(bool secure) {
  return secure ? "Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/; HttpOnly; SameSite=Lax; Secure"
                : "Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/; HttpOnly; SameSite=Lax";
}

// Each pair as a line "name=value", written into the list's own line.
void AddLines(rtl::TStringList& list, const std::vector<wxpacket::PairView>& pairs) {
  for (const auto& p : pairs) {
    rtl::String& line = list.AddEmpty();
    line.reserve(p.name.size() + 1 + p.value.size());
    rtl::Utf8DecodeReplacingAppend(p.name, line);
    line += u'=';
    rtl::Utf8DecodeReplacingAppend(p.value, line);
  }
}

// Opens a session for a client: classification, browser check, refusal of unsupported
// clients, then the new-session event.
std::shared_ptr<TIWApplication> OpenSession(TServer& server, TRequestWorkspace& workspace) {
  const THttpRequest& request = workspace.request;
  // The id is drawn only if the session is stored: a session that ends with this request needs
  // none, and draws none from the shared random pool.
  auto session = std::make_shared<TIWApplication>(
      MakeBrowser(workspace.userAgents.ClassOf(request.UserAgent())));
  TIWServerControllerBase& controller = server.Controller();
  if (controller.OnBrowserCheck) controller.OnBrowserCheck(*session, session->BrowserSlot());
  if (!session->BrowserSlot() || !session->Browser().IsSupported())
    // The header's bytes need not be UTF-8; the message is text.
    throw rtl::Exception("Unknown browser type. User Agent string: " +
                         rtl::Utf8Encode(rtl::Utf8DecodeReplacing(request.UserAgent())));
  if (controller.OnNewSession) controller.OnNewSession(*session);
  return session;
}

bool FileExists(const std::u16string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

void RunHandler(TContentBase& handler, TServer& server, TRequestWorkspace& workspace,
                TIWApplication& session) {
  THttpRequest& request = workspace.request;
  rtl::String& pathname = workspace.pathname;
  pathname.assign(server.DocumentFolder());
  rtl::Utf8DecodeReplacingAppend(std::string_view(workspace.path).substr(1), pathname);
  if (handler.FileMustExist && !FileExists(pathname)) {
    SimpleReply(workspace.reply, 404, "text/html", "Not Found");
    return;
  }
  rtl::TStringList& params = workspace.params;
  params.ClearKeepingMemory();
  params.SetCapacity(static_cast<int>(request.Packet().queryFields.size() +
                                      (request.IsPost() ? request.Packet().formFields.size() : 0)));
  if (request.IsPost()) AddLines(params, request.Packet().formFields);
  AddLines(params, request.Packet().queryFields);
  handler.DoExecute(request, workspace.reply, pathname, session, params);
}

void RenderMainForm(TServer& server, THttpReply& reply, TIWApplication& session) {
  const auto* formClass = TIWAppForm::MainFormClass();
  if (!formClass) throw rtl::Exception("no main form is registered");
  // The form is made for each rendering: it holds nothing between requests.
  const std::unique_ptr<TIWAppForm> form = formClass->create(session);
  form->ReadStoredDescription(formClass->storedDescription);
  reply.WriteBytes(form->Render(server.Controller().DisplayName));
}

}  // namespace

void Dispatch(TServer& server, TRequestWorkspace& workspace, Clock::time_point now) {
  THttpRequest& request = workspace.request;
  THttpReply& reply = workspace.reply;
  reply.Reset();

  if (!DecodePath(request.PathInfo(), workspace.path)) {
    SimpleReply(reply, 400, "text/html", "Bad Request");
    return;
  }
  const std::string& path = workspace.path;
  TContentBase* handler = THandlers::Find(path);
  // A file of the document folder never shadows a handler's document, and needs no session.
  if (!handler) {
    switch (server.Files().Serve(request, path, reply)) {
      case StaticFiles::Answer::Written:
        return;
      case StaticFiles::Answer::NotAllowed:
        SimpleReply(reply, 405, "text/html", "Method Not Allowed");
        reply.SetHeader("Allow", "GET, HEAD");
        return;
      case StaticFiles::Answer::TooLarge:
        SimpleReply(reply, 500, "text/html", "File Too Large To Serve");
        return;
      case StaticFiles::Answer::Changing:
        SimpleReply(reply, 503, "text/html", "File Being Changed");
        reply.SetHeader("Retry-After", std::to_string(kStaticFileChangingRetryAfter));
        return;
      case StaticFiles::Answer::NoFile:
        break;
    }
  }
  if (!handler && path != "/") {
    SimpleReply(reply, 404, "text/html", "Not Found");
    return;
  }

  std::shared_ptr<TIWApplication> session;
  if (const std::string_view* id = request.Cookie(kSessionCookie)) {
    workspace.sessionId.assign(*id);
    session = server.Sessions().Find(workspace.sessionId, now);
  }
  const bool isNew = !session;
  if (isNew) {
    if (handler && !handler->CanStartSession) {
      SimpleReply(reply, 403, "text/html", "Forbidden");
      return;
    }
    session = OpenSession(server, workspace);
  }

  {
    std::lock_guard sessionLock(session->RequestLock());
    if (handler && isNew && handler->RequiresSessionStart) {
      // The session-start step: the client comes back with its new session.
      reply.SetCode(302);
      std::string location(request.PathInfo());
      if (!request.Query().empty()) (location += '?') += request.Query();
      reply.SetHeader("Location", location);
    } else if (handler) {
      RunHandler(*handler, server, workspace, *session);
    } else {
      RenderMainForm(server, reply, *session);
    }
  }

  const bool secure = request.IsSecure();
  if (session->Terminated()) {
    if (!isNew) server.Sessions().Remove(session->AppID());
    session.reset();  // destroys the session and its data object now, before the reply goes out
    reply.AddCookie(kSessionCookie, "", RemovedSessionCookieAttributes(secure));
  } else if (isNew) {
    const std::string id = session->AppID();
    if (!server.Sessions().Insert(std::move(session), ClientQuotaKey(request.RemoteAddr()), now)) {
      // Only a request that would store a session gets here; the verification never does.
      LogWarning("the session store is full and every session in it is in use: a new session was "
                 "refused (503)");
      SimpleReply(reply, 503, "text/html", "Service Unavailable");
      reply.SetHeader("Retry-After", "60");
      return;
    }
    reply.AddCookie(kSessionCookie, id, SessionCookieAttributes(secure));
  }
}

}  // namespace platform
