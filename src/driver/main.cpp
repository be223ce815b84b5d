#include "driver/driver.h"
#include "platform/caching_platform.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
  morvalin::HostPlatform host(argc, argv);
  // Files move between the host and the program in large blocks.
  morvalin::CachingPlatform platform(host);
  morvalin::Driver driver(platform);
  return driver.run();
}
