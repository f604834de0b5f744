// libcurl's process-wide initialisation, done once whatever thread asks first.
#pragma once

namespace parlevox {

// Calls curl_global_init once per process; later calls return the first result.
// Returns false (logging one line the first time) when initialisation failed.
bool EnsureCurlGlobalInit();

}  // namespace parlevox
