// Files by handle and the environment (to be completed).
#include "runtime/files.hpp"

#include <unistd.h>

namespace rt {

FileTable::~FileTable() {
  for (int fd : open_) ::close(fd);
}

}  // namespace rt
