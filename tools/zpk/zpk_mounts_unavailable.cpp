// mounts and which in a build without the file-system library.
#include <cstdio>

#include "zpk_tool.h"

namespace zpktool {

namespace {
int Unavailable(const char* command) {
  fprintf(stderr, "zpk: %s needs the file-system library, which this build does not have\n", command);
  return 2;
}
}  // namespace

int Mounts(int, char**) { return Unavailable("mounts"); }
int Which(int, char**) { return Unavailable("which"); }

}  // namespace zpktool
