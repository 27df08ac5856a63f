#pragma once
// The cloud recognition service as the application speaks it: its base
// address, the requests, the multipart body of an upload, and the records
// that come back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/build_information.hpp"
#include "platform/http_client.hpp"

namespace chorvale::recognition {

namespace CloudRecognition {

struct Job {
  struct File {
    std::string name;
    bool operator==(const File&) const = default;
  };
  struct Failure {
    std::string code;
    std::optional<std::string> message;
    bool operator==(const Failure&) const = default;
  };
  std::string id;
  std::string status;  // "completed", "failed", or still working
  std::optional<std::vector<File>> files;
  std::optional<Failure> error;
  std::optional<std::vector<std::int64_t>> pagesRead;
  std::optional<std::vector<std::int64_t>> pagesReading;
  bool operator==(const Job&) const = default;

  // Nothing when the body is no job.
  static std::optional<Job> decode(std::string_view body);
};

struct Usage {
  std::optional<std::int64_t> pagesUsed, pagesLimit, pagesLeft, maxPages;
  std::optional<std::string> email;
  bool operator==(const Usage&) const = default;
  static std::optional<Usage> decode(std::string_view body);
};

struct Refusal {
  std::string code;
  std::optional<std::int64_t> pagesNeeded, pagesLeft;
  bool operator==(const Refusal&) const = default;
};

std::string multipartBody(std::string_view file, std::string_view name, std::string_view boundary);
std::string uploadFileName(std::string_view name);
std::optional<Refusal> refusal(std::string_view body);
// The names worth downloading: "manifest.json", "*.musicxml" and
// "*.ink.json", plain names only.
std::vector<std::string> resultFiles(const Job& job);
std::optional<std::int64_t> engines(std::string_view body);

// The requests. `base` is the service's base address; the key is sent as a
// bearer token exactly as held.
// The service's address of `path`: the base, with a "/" before the path
// when it has none.
std::string endpoint(std::string_view base, std::string_view path);
platform::HttpRequest healthRequest(std::string_view base);
platform::HttpRequest usageRequest(std::string_view base, std::string_view key);
platform::HttpRequest startRequest(std::string_view base, std::string_view key, std::string_view file,
                                   std::string_view sourceName, std::int64_t pageCount, std::string_view boundary);
platform::HttpRequest statusRequest(std::string_view base, std::string_view key, std::string_view job);
platform::HttpRequest fileRequest(std::string_view base, std::string_view key, std::string_view job,
                                  std::string_view file);

// Percent-encoding of one path component and of one query value.
std::string encodedPathComponent(std::string_view text);
std::string encodedQueryValue(std::string_view text);

}  // namespace CloudRecognition

namespace CloudReader {
// The service's base address from the build information ("ChorvaleCloudURL"),
// ending in "/". Only "https://" is taken, so that keys never travel in
// clear text; "http://" only to the loopback address, which the tests use.
// Nothing when the build has none or an unsafe one (logged).
std::optional<std::string> base(const platform::BuildInformation& build);
bool isAcceptableBase(std::string_view address);
}  // namespace CloudReader

}  // namespace chorvale::recognition
