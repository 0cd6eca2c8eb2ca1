// What the verification handler answers, at status 200, to a request of wxapi.php whose
// signature does not verify (UTF-8): "if you see this notice, this link can serve as the
// messaging platform's interface address". It belongs to the interface, so that `wxhost check`
// tells the interface that refused its signature (another token) from something else answering at
// the address (a start page, a wrong path); the handler's own text is held to it (wx/uWxApi.cpp).
#pragma once

#include <string_view>

namespace wxpacket {

inline constexpr std::string_view kVerificationNotice =
    "\u5982\u679c\u770b\u5230\u8fd9\u4e2a\u63d0\u793a\u8bf4\u660e\u6b64\u94fe\u63a5\u5730\u5740"
    "\u53ef\u4f5c\u4e3a\u5fae\u4fe1\u63a5\u53e3\u5730\u5740\u4f7f\u7528\u3002";

}  // namespace wxpacket
