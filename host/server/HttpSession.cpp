/*
 * Instantiates the HTTP session template here, once, for stream sockets.
 */
#include "host/server/HttpSessionImpl.h"

namespace host {

template class BasicHttpSession<StreamSocket>;

}  // namespace host
