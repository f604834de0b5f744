// What the distribution download asks for: the file name, the request path
// (with its test channel), the User-Agent text, and the duration event.
#pragma once

#include <cstdint>
#include <string>

namespace parlevox {

// "ParlevoxSetup_x64" on a 64-bit system, else "ParlevoxSetup_x86"; fixed on first use.
const std::string& DistributionFileName();

// "share/dist/" + DistributionFileName() + ".exe?root"; "share/dist/test_update/"
// instead when the DWORD "UpdateType" under HKCU and the permanent key is 47395158.
std::string DistributionRequestPath();

// `Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999"`, then `,"dstr":"<channel>"`
// when "TempUpdateChannel" (HKLM, product key) can be read, then
// `,"id":"<iid>"` (a fixed id when iid is empty) and "}". Plain
// concatenation; only CR, LF and NUL are taken out of the values, so that
// neither can end the header.
std::string DownloadUserAgent(const std::string& iid);
std::string DownloadUserAgent(const std::string& iid, const std::string* update_channel);

// base + path with one "/" between them when neither side has it.
std::string JoinUrl(const std::string& base, const std::string& path);

// The tracker event for a download that took from start_ms to end_ms
// (monotonic milliseconds).
int DownloadDurationEvent(std::uint64_t start_ms, std::uint64_t end_ms);

}  // namespace parlevox
