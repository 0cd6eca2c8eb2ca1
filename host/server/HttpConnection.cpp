/*
 * Instantiates the connection template once, for the server's StreamSocket, matching the header's
 * extern declaration.
 */
#include "host/server/HttpConnectionImpl.h"

namespace host {

template class BasicHttpConnection<StreamSocket>;

}  // namespace host
