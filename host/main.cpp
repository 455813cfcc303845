// orvpains: the command-line host of the social-insurance import component.
#include <iostream>
#include <string>
#include <vector>

#include "host/host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int rc = orvhost::Run(args, std::cout, std::cerr);
  std::cout.flush();
  return rc;
}
