#include "driver/driver.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
  morvalin::HostPlatform platform(argc, argv);
  morvalin::Driver driver(platform);
  return driver.run();
}
