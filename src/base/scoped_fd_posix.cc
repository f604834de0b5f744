#include <unistd.h>

#include "base/scoped_resource.h"

namespace parlevox {

// close() is not retried on EINTR: on Linux the descriptor is gone either way.
void FdTraits::Free(int fd) noexcept { ::close(fd); }

}  // namespace parlevox
