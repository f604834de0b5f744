// libcurl is loaded when a request is first made, not at start: with the
// libraries it brings along (TLS, Kerberos, LDAP, SSH...) it is most of what
// a run that sends nothing would spend on loading. These are the libcurl
// functions the program calls; each goes to the loaded library. Without it
// they fail as libcurl does when it cannot start (logged once).
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

#include "base/logging.h"
#include "platform/shared_library.h"

namespace parlevox {
namespace {

constexpr char kLibraryName[] = "libcurl.so.4";

struct CurlFunctions {
#define PARLEVOX_CURL_FUNCTION(name) decltype(&::name) name = nullptr;
#include "network/curl_functions.def"
#undef PARLEVOX_CURL_FUNCTION
};

const CurlFunctions* Load() {
  static CurlFunctions functions;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string error;
    void* library = LoadSharedLibrary(kLibraryName, &error);
    if (library == nullptr) {
      LogLine("libcurl: cannot be loaded [%s]", error.c_str());
      return;
    }
    bool complete = true;
#define PARLEVOX_CURL_FUNCTION(name)                                                         \
  functions.name = reinterpret_cast<decltype(&::name)>(SharedLibrarySymbol(library, #name)); \
  if (functions.name == nullptr) {                                                           \
    LogLine("libcurl: [%s] has no function [%s]", kLibraryName, #name);                      \
    complete = false;                                                                        \
  }
#include "network/curl_functions.def"
#undef PARLEVOX_CURL_FUNCTION
    loaded = complete;
  });
  return loaded ? &functions : nullptr;
}

}  // namespace
}  // namespace parlevox

using parlevox::Load;

extern "C" {

CURLcode curl_global_init(long flags) { return Load() ? Load()->curl_global_init(flags) : CURLE_FAILED_INIT; }
curl_version_info_data* curl_version_info(CURLversion version) {
  return Load() ? Load()->curl_version_info(version) : nullptr;
}
void curl_free(void* pointer) {
  if (Load()) Load()->curl_free(pointer);
}
time_t curl_getdate(const char* text, const time_t* unused) { return Load() ? Load()->curl_getdate(text, unused) : -1; }

CURL* curl_easy_init() { return Load() ? Load()->curl_easy_init() : nullptr; }
// A handle exists only once the library is loaded.
void curl_easy_cleanup(CURL* handle) { Load()->curl_easy_cleanup(handle); }
void curl_easy_reset(CURL* handle) { Load()->curl_easy_reset(handle); }
CURLcode curl_easy_perform(CURL* handle) { return Load()->curl_easy_perform(handle); }
CURLcode curl_easy_pause(CURL* handle, int bitmask) { return Load()->curl_easy_pause(handle, bitmask); }
const char* curl_easy_strerror(CURLcode code) {
  return Load() ? Load()->curl_easy_strerror(code) : "libcurl is not available";
}

// The value's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = Load()->curl_easy_setopt(handle, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = Load()->curl_easy_setopt(handle, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = Load()->curl_easy_setopt(handle, option, va_arg(arguments, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = Load()->curl_easy_setopt(handle, option, va_arg(arguments, curl_off_t));
  } else {
    code = Load()->curl_easy_setopt(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return code;
}

// Every kind of information is read through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list arguments;
  va_start(arguments, info);
  void* out = va_arg(arguments, void*);
  va_end(arguments);
  return Load()->curl_easy_getinfo(handle, info, out);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Load() ? Load()->curl_slist_append(list, text) : nullptr;
}
void curl_slist_free_all(curl_slist* list) {
  if (Load()) Load()->curl_slist_free_all(list);
}

CURLU* curl_url() { return Load() ? Load()->curl_url() : nullptr; }
void curl_url_cleanup(CURLU* url) { Load()->curl_url_cleanup(url); }
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  return Load()->curl_url_set(url, part, content, flags);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  return Load()->curl_url_get(url, part, content, flags);
}

CURLM* curl_multi_init() { return Load() ? Load()->curl_multi_init() : nullptr; }
CURLMcode curl_multi_cleanup(CURLM* multi) { return Load()->curl_multi_cleanup(multi); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) { return Load()->curl_multi_add_handle(multi, handle); }
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return Load()->curl_multi_remove_handle(multi, handle);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) { return Load()->curl_multi_perform(multi, running); }
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extra_count, int timeout_ms, int* ready) {
  return Load()->curl_multi_poll(multi, extra, extra_count, timeout_ms, ready);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) { return Load()->curl_multi_info_read(multi, left); }

}  // extern "C"
