// Writes numbered lines into a run log: log_writer BASE_PATH TAG COUNT
#include <cstdlib>
#include <string>

#include "log/log_file.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  parlevox::Logger logger(argv[1]);
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) logger.Write("writer %s line %d [payload]", argv[2], i);
  return 0;
}
