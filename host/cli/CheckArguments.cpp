/*
 * Reads the words after "check" into CheckOptions through an ArgumentReader. Known options are
 * matched by name, and any other word that starts with '-' is refused. The single word without a
 * dash becomes the URL. A second URL, a missing URL, or both --module and --token-file raise
 * UsageError.
 */
#include "host/cli/CheckArguments.h"

namespace host {

bool ParseCheckArguments(ArgumentReader& reader, CheckOptions& options) {
  bool haveUrl = false;
  while (!reader.Done()) {
    const std::string argument = reader.Next();
    if (argument == "--module") {
      options.module = PathFromArgument(reader.Value(argument));
    } else if (argument == "--token-file") {
      options.tokenFile = PathFromArgument(reader.Value(argument));
    } else if (argument == "--ca-file") {
      options.caFile = PathFromArgument(reader.Value(argument));
    } else if (argument == "--any-port") {
      reader.NoValue(argument);
      options.anyPort = true;
    } else if (argument == "--help" || argument == "-h") {
      reader.NoValue(argument);
      return false;
    } else if (argument.starts_with("-")) {
      throw UsageError("unknown option for check: " + argument);
    } else if (haveUrl) {
      throw UsageError("check takes one URL, got a second one: " + argument);
    } else {
      // ParseCheckUrl's InvalidCheckUrl is rethrown as a UsageError that quotes the argument, so
      // the caller sees one kind of error for every bad command line.
      try {
        options.url = ParseCheckUrl(argument);
      } catch (const InvalidCheckUrl& error) {
        throw UsageError("check: '" + argument + "': " + error.what());
      }
      haveUrl = true;
    }
  }
  if (!haveUrl) throw UsageError("check needs the interface address, e.g. https://your.host/wxapi.php");
  if (options.module && options.tokenFile)
    throw UsageError("check takes the token from --token-file or from the module's app.cfg "
                     "(--module), not both");
  return true;
}

}  // namespace host
