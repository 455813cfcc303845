// The entry point of the network library (liborvnet.so.1): the table the host looks up.
#include "host/server/console_api.h"
#include "host/server/network.h"
#include "host/server/server.h"

extern "C" __attribute__((visibility("default"))) const orvhost::server::NetworkFunctions*
OrvNetworkFunctions() {
  using namespace orvhost::server;
  static const NetworkFunctions table = {
      kNetworkAbi,    &ServeWithConsole, &RemoteCall, &AddToken,
      &ReadTokenFile, &RemoveToken,      &RunConsole,
  };
  return &table;
}
