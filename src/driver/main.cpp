#include "driver/driver.h"
#include "platform/caching_files.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  morvalin::Host& host = morvalin::open_host(argc, argv);
  // Files move between the host and the program in large blocks.
  morvalin::CachingFiles files(host.files());
  morvalin::Driver driver(morvalin::Platform{host.process(), files, host.console()});
  return driver.run();
}
