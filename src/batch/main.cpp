/*
 * Runs one batch on the opened host and returns its status.
 */
#include "batch/batch_run.h"
#include "platform/batch_host.h"

int main(int argc, char** argv) {
  morvalin::batch::BatchRun run(morvalin::open_batch_host(argc, argv));
  return run.run();
}
