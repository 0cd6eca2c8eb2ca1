/*
 * Implements the sign command. It finds the settings file beside the module, reads the token from
 * section [WX], key Token, and prints the given URL with a freshly signed query. Failures are
 * reported on standard error with exit status 1.
 */
#include "host/SignCommand.h"

#include <iostream>

#include "host/IniFile.h"
#include "host/ModuleLoader.h"
#include "host/UrlSigning.h"

namespace host {

std::filesystem::path ModulePathOrDefault(const std::optional<std::filesystem::path>& module) {
  if (module) return *module;
  // Taken relative to the executable's directory, not the working directory.
  return ExecutablePath().parent_path() / kModuleFileName;
}

int RunSignCommand(const SignOptions& options) {
  // absolute() first, so that a bare module file name still has a parent directory in which to
  // look for the settings file.
  const std::filesystem::path settings =
      std::filesystem::absolute(ModulePathOrDefault(options.module)).parent_path() / kSettingsFileName;
  std::string text;
  try {
    text = ReadWholeFile(settings);
  } catch (const rtl::Exception& error) {
    std::cerr << "wxhost sign: " << error.what() << "\n"
              << "The token is read from the module's settings file, section [WX], key Token.\n";
    return 1;
  }
  const std::optional<std::string> token = FindIniValue(text, "WX", "Token");
  // A Token key with an empty value counts as missing.
  if (!token || token->empty()) {
    std::cerr << "wxhost sign: no token configured in " << settings.string() << "\n"
              << "Add it there as:\n  [WX]\n  Token=<the token set in the platform's console>\n";
    return 1;
  }
  // Only a warning: the signature is still printed and the exit status stays 0.
  if (!HasPortableTokenCharacters(*token))
    std::cerr << "wxhost sign: warning: the token holds characters other than ASCII letters and "
                 "digits; the module may order them differently and reject this signature\n";
  std::cout << AddSignedQuery(options.url, MakeSignedQuery(*token)) << "\n";
  return 0;
}

}  // namespace host
