/*
 * Pulls the six verification fields out of a request target's query. Everything after the first
 * '?' is decoded by ParseUrlEncodedFieldsInto into name/value pairs. Each known name then fills
 * its own slot of a MessageQuery, and other names are ignored.
 */
#include "host/forward/MessageQueryFields.h"

#include <optional>
#include <string>
#include <vector>

#include "host/bridge/UrlEncoding.h"

namespace host::forward {

message::MessageQuery MessageQueryOf(std::string_view target) {
  message::MessageQuery query;
  const std::size_t mark = target.find('?');
  // Without a '?', every field of the query stays empty.
  if (mark == std::string_view::npos) return query;
  std::vector<wxpacket::Pair> fields;
  ParseUrlEncodedFieldsInto(target.substr(mark + 1), fields);
  // Keeps only the first value of a repeated name: with ?nonce=a&nonce=b, nonce is a.
  const auto take = [](std::optional<std::string>& slot, const std::string& value) {
    if (!slot) slot = value;
  };
  for (const wxpacket::Pair& field : fields) {
    if (field.name == "signature")
      take(query.signature, field.value);
    else if (field.name == "timestamp")
      take(query.timestamp, field.value);
    else if (field.name == "nonce")
      take(query.nonce, field.value);
    else if (field.name == "openid")
      take(query.openId, field.value);
    else if (field.name == "encrypt_type")
      take(query.encryptType, field.value);
    else if (field.name == "msg_signature")
      take(query.msgSignature, field.value);
  }
  return query;
}

}  // namespace host::forward
