// How an answer to the platform's signed check differs from the echostr it must be, exactly: the
// platform compares the whole body, byte for byte, and says no more than "verification failed".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct AnswerDiagnosis {
  bool exact = false;             // the body is the echostr and nothing else
  bool holdsEchostr = false;      // the echostr is in the body, with something around it
  std::vector<std::string> differences;  // each named: what is around the echostr, or what the body is
};

AnswerDiagnosis DiagnoseAnswer(std::string_view body, std::string_view echostr);

// Whether the body is an HTML document, as a start page or an error page is: after a byte-order
// mark and whitespace it begins with "<!DOCTYPE html" or "<html", in any letter case. The
// interface answers plain text: the echostr, or its notice.
bool LooksLikeWebPage(std::string_view body);

}  // namespace host
