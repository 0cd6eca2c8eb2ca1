/*
 * Reads the forwarding settings from app.cfg and checks them against each other. At the first
 * setting that cannot be used, it throws a SettingsError that names the section and the key. URL
 * is read first and decides whether anything else is read. The keys, AppID, Format and
 * WaitAcrossRetries follow, in that order.
 */
#include "host/message/MessageSettings.h"

#include <algorithm>

#include "host/base/Limits.h"
#include "host/message/Envelope.h"
#include "wxtext/AsciiCase.h"

namespace host::message {
namespace {

constexpr std::size_t kMaxAppIdLength = 64;

std::string Setting(const SettingsFile& file, std::string_view section, std::string_view key) {
  // A missing setting and an empty one read alike, as the empty string.
  return file.Value(section, key).value_or(std::string());
}

bool IsPrintableAscii(std::string_view text) {
  // Rejects spaces, control characters and bytes from 0x7F up, whether char is signed or not. An
  // empty text passes.
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// The key's length is said (it tells nothing of the key), the key never.
std::optional<AesKey> Key(const SettingsFile& file, std::string_view name) {
  const std::string text = Setting(file, "WX", name);
  if (text.empty()) return std::nullopt;
  // The length is checked first, so the error can say how long the text was without quoting it.
  if (text.size() != kEncodingAesKeyLength)
    throw SettingsError("app.cfg: [WX] " + std::string(name) + " must be the console's " +
                        std::to_string(kEncodingAesKeyLength) + " characters, not " +
                        std::to_string(text.size()));
  const std::optional<AesKey> key = AesKeyFromEncodingAesKey(text);
  if (!key)
    throw SettingsError("app.cfg: [WX] " + std::string(name) +
                        " holds a character that is not Base64 (letters, digits, + and /)");
  return key;
}

bool YesNo(const SettingsFile& file, std::string_view section, std::string_view name,
           bool fallback) {
  const std::string text = Setting(file, section, name);
  if (text.empty()) return fallback;
  // Case is ignored, so "Yes" or "OFF" count. Any other non-empty text throws rather than falling
  // back to the default.
  for (const std::string_view yes : {"yes", "true", "1", "on"})
    if (wxtext::EqualsIgnoringAsciiCase(text, yes)) return true;
  for (const std::string_view no : {"no", "false", "0", "off"})
    if (wxtext::EqualsIgnoringAsciiCase(text, no)) return false;
  throw SettingsError("app.cfg: [" + std::string(section) + "] " + std::string(name) +
                      " must be yes or no");
}

}  // namespace

std::optional<MessageSettings> ReadMessageSettings(const SettingsFile& file) {
  MessageSettings settings;
  settings.appUrl = Setting(file, "Forward", "URL");
  if (settings.appUrl.empty()) return std::nullopt;

  settings.token = Setting(file, "WX", "Token");
  if (settings.token.empty())
    throw SettingsError(
        "app.cfg: [Forward] URL is set, but [WX] Token is empty: messages are "
        "verified with the token");
  settings.key = Key(file, "EncodingAESKey");
  settings.previousKey = Key(file, "PreviousEncodingAESKey");
  // Both keys are read before this pairing check, so a format error in either key is reported
  // first.
  if (settings.previousKey && !settings.key)
    throw SettingsError("app.cfg: [WX] PreviousEncodingAESKey is set without EncodingAESKey");
  settings.appId = Setting(file, "WX", "AppID");
  if (settings.key && settings.appId.empty())
    throw SettingsError(
        "app.cfg: [WX] EncodingAESKey is set, but AppID is empty: every decrypted "
        "message is checked against it");
  // An empty AppID passes this check. That matters only when no key is set, since the check above
  // already demands an AppID with a key.
  if (settings.appId.size() > kMaxAppIdLength || !IsPrintableAscii(settings.appId))
    throw SettingsError("app.cfg: [WX] AppID must be up to " + std::to_string(kMaxAppIdLength) +
                        " printable ASCII characters without spaces");

  const std::string format = Setting(file, "Forward", "Format");
  // An empty Format means xml, and the comparison ignores ASCII case.
  if (format.empty() || wxtext::EqualsIgnoringAsciiCase(format, "xml"))
    settings.format = ForwardFormat::Xml;
  else if (wxtext::EqualsIgnoringAsciiCase(format, "json"))
    settings.format = ForwardFormat::Json;
  else
    throw SettingsError("app.cfg: [Forward] Format must be xml or json");
  settings.waitAcrossRetries = YesNo(file, "Forward", "WaitAcrossRetries", true);
  settings.caFile = Setting(file, "Forward", "CAFile");
  return settings;
}

}  // namespace host::message
