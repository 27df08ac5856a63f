/*
 * Turns calls into HTTP requests for the service and its JSON answers into values, without sending
 * anything itself. The request builders share `get` and `join`, which settle the key header and
 * the slash after the base. The decoders start from `parsed` and give nothing for a body they
 * cannot use, so callers need no JSON error handling. The last part decides whether the address
 * built into the application may be used at all.
 */
#include "recognition/cloud_recognition.hpp"

#include <cmath>

#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::recognition {

namespace CloudRecognition {

namespace read = platform::json_read;
using nlohmann::json;

namespace {

// The `false` turns off the parser's exceptions; broken text comes back as a discarded value
// instead.
std::optional<json> parsed(std::string_view body) {
  auto value = json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Does not catch a `JsonDecodingError` from the read helpers: it goes up to `decode`, which then
// rejects the whole body.
std::optional<std::int64_t> optionalInteger(const json& object, std::string_view key) {
  const auto* v = read::optional(object, key);
  if (!v) return std::nullopt;
  return read::integer(*v, key);
}

std::optional<std::string> optionalText(const json& object, std::string_view key) {
  const auto* v = read::optional(object, key);
  if (!v) return std::nullopt;
  return read::text(*v, key);
}

std::string encoded(std::string_view text, std::string_view alsoKept) {
  return platform::text::percentEncodedExceptUnreserved(text, alsoKept);
}

platform::HttpRequest get(std::string url, std::string_view key) {
  platform::HttpRequest r;
  r.method = "GET";
  r.url = std::move(url);
  // The health request passes an empty key and so goes out without the header.
  if (!key.empty()) r.headers.emplace_back("Authorization", "Bearer " + std::string(key));
  r.timeout = std::chrono::seconds(60);
  return r;
}

std::string join(std::string_view base) {
  std::string b(base);
  if (b.empty() || b.back() != '/') b += '/';
  return b;
}

// The first `count` Unicode scalars of UTF-8 text.
std::string firstScalars(std::string_view text, std::size_t count) {
  std::size_t i = 0, seen = 0;
  // The first byte of a sequence tells its length. For "é1" (c3 a9 31) and a count of 1, c3 is
  // below e0, so `i` moves by 2 and the result is "é".
  while (i < text.size() && seen < count) {
    auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    ++seen;
  }
  // A sequence cut short at the end can carry `i` past the text, hence the cap.
  return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace

// Only `id` and `status` are required. An optional part that is present but malformed makes the
// whole job undecodable.
std::optional<Job> Job::decode(std::string_view body) {
  auto root = parsed(body);
  if (!root || !root->is_object()) return std::nullopt;
  try {
    Job job;
    job.id = read::text(read::required(*root, "id"), "id");
    job.status = read::text(read::required(*root, "status"), "status");
    if (const auto* files = read::optional(*root, "files")) {
      // Keeps an empty list apart from no list in the decoded job.
      job.files.emplace();
      for (const auto& f : read::array(*files, "files"))
        job.files->push_back({read::text(read::required(f, "name"), "name")});
    }
    if (const auto* error = read::optional(*root, "error")) {
      read::object(*error, "error");
      job.error = Failure{read::text(read::required(*error, "code"), "code"), optionalText(*error, "message")};
    }
    if (const auto* v = read::optional(*root, "pagesRead")) job.pagesRead = read::integers(*v, "pagesRead");
    if (const auto* v = read::optional(*root, "pagesReading")) job.pagesReading = read::integers(*v, "pagesReading");
    return job;
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;
  }
}

std::optional<Usage> Usage::decode(std::string_view body) {
  auto root = parsed(body);
  if (!root || !root->is_object()) return std::nullopt;
  try {
    // Filled by position, so the order must match the fields of `Usage`. An object with none of
    // these names still decodes, to a record with every field empty.
    return Usage{optionalInteger(*root, "pagesUsed"), optionalInteger(*root, "pagesLimit"),
                 optionalInteger(*root, "pagesLeft"), optionalInteger(*root, "maxPages"), optionalText(*root, "email")};
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;
  }
}

// A line break would end the header line and a quote would end the file name within it. Each is
// replaced one for one: `a"b.pdf` becomes `a_b.pdf`.
std::string uploadFileName(std::string_view name) {
  std::string out(name);
  for (auto& c : out)
    if (c == '\n' || c == '\r' || c == '"') c = '_';
  return out;
}

// The boundary must be the one named in the Content-Type header and must not occur in the file,
// which is not checked here.
std::string multipartBody(std::string_view file, std::string_view name, std::string_view boundary) {
  std::string body;
  body.reserve(file.size() + 256);
  body += "--" + std::string(boundary) + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + uploadFileName(name) + "\"\r\n";
  body += "Content-Type: application/pdf\r\n\r\n";
  body += file;
  // The line break before the closing boundary belongs to the delimiter, not to the file's bytes.
  body += "\r\n--" + std::string(boundary) + "--\r\n";
  return body;
}

// Checks each kind by hand instead of using the throwing helpers, so a bad count is merely left
// out while the refusal and its code survive.
std::optional<Refusal> refusal(std::string_view body) {
  auto root = parsed(body);
  if (!root || !root->is_object()) return std::nullopt;
  auto error = root->find("error");
  if (error == root->end() || !error->is_object()) return std::nullopt;
  auto code = error->find("code");
  if (code == error->end() || !code->is_string()) return std::nullopt;
  // A count the cloud sends is taken only when it is a whole number a 64-bit
  // integer holds: 1e19 or -1e300 is no count, and is never converted.
  auto count = [&](const char* key) -> std::optional<std::int64_t> {
    auto it = error->find(key);
    if (it == error->end() || !it->is_number()) return std::nullopt;
    // Must be asked before `is_number_integer`, which is also true for unsigned numbers;
    // 9223372036854775808 would otherwise be converted although it does not fit.
    if (it->is_number_unsigned()) {
      if (it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(it->get<std::uint64_t>());
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    double d = it->get<double>();
    // The upper bound is excluded because 2^63 itself is one too large. The negated form also
    // turns away NaN. 12.0 gives 12, 12.5 gives nothing.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return std::nullopt;
    return static_cast<std::int64_t>(d);
  };
  return Refusal{code->get<std::string>(), count("pagesNeeded"), count("pagesLeft")};
}

// Keeps the service's order; a job without a list gives no names.
std::vector<std::string> resultFiles(const Job& job) {
  std::vector<std::string> out;
  if (!job.files) return out;
  for (const auto& f : *job.files) {
    const auto& n = f.name;
    // A slash could lead out of the run's folder, and the leading dot covers ".." as well as
    // hidden files.
    if (n.find('/') != std::string::npos || n.starts_with(".")) continue;
    // Names become files in the run's folder: no control character either.
    bool control = false;
    // The cast matters where `char` is signed: the bytes of "é" would be negative there and pass
    // for control characters.
    for (char c : n)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) control = true;
    if (control) continue;
    // Other names are dropped silently: "p1.ink.json" is kept, "p1.json" is not.
    if (n == "manifest.json" || n.ends_with(".musicxml") || n.ends_with(".ink.json")) out.push_back(n);
  }
  return out;
}

// Only a JSON integer counts, so 2.0 gives nothing. The range is left to the caller.
std::optional<std::int64_t> engines(std::string_view body) {
  auto root = parsed(body);
  if (!root || !root->is_object()) return std::nullopt;
  auto it = root->find("engines");
  if (it == root->end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// The slash is not among the kept characters, so the text stays one path component: "a/b" becomes
// "a%2Fb".
std::string encodedPathComponent(std::string_view text) { return encoded(text, "!$&'()*+,;=:@"); }
// `&`, `=` and `+` are left out of the kept characters, since they have a meaning in a query:
// "a&b" becomes "a%26b".
std::string encodedQueryValue(std::string_view text) { return encoded(text, "!$'()*,;:@/?"); }

// The path is given without a leading slash, as `join` supplies it.
std::string endpoint(std::string_view base, std::string_view path) { return join(base) + std::string(path); }

platform::HttpRequest healthRequest(std::string_view base) { return get(join(base) + "health", {}); }

platform::HttpRequest usageRequest(std::string_view base, std::string_view key) {
  return get(join(base) + "v1/usage", key);
}

platform::HttpRequest startRequest(std::string_view base, std::string_view key, std::string_view file,
                                   std::string_view sourceName, std::int64_t pageCount, std::string_view boundary) {
  platform::HttpRequest r;
  r.method = "POST";
  // The name is cut before it is encoded, so neither a character nor a percent escape is split.
  // The multipart body gets the name uncut.
  r.url =
      join(base) + "v1/recognitions?mode=collection&wait=0&source=" + encodedQueryValue(firstScalars(sourceName, 200));
  if (pageCount > 0) r.url += "&page_count=" + std::to_string(pageCount);
  r.headers.emplace_back("Authorization", "Bearer " + std::string(key));
  r.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + std::string(boundary));
  r.body = multipartBody(file, sourceName, boundary);
  // Longer than the 60 seconds in `get`, because this request carries the whole file.
  r.timeout = std::chrono::seconds(300);
  return r;
}

platform::HttpRequest statusRequest(std::string_view base, std::string_view key, std::string_view job) {
  return get(join(base) + "v1/recognitions/" + encodedPathComponent(job), key);
}

platform::HttpRequest fileRequest(std::string_view base, std::string_view key, std::string_view job,
                                  std::string_view file) {
  auto r =
      get(join(base) + "v1/recognitions/" + encodedPathComponent(job) + "/files/" + encodedPathComponent(file), key);
  // A result file is a score or its records, not an answer of a few lines.
  r.maxBodyBytes = platform::kMaxResultFileBytes;
  return r;
}

}  // namespace CloudRecognition

namespace CloudReader {

// An https address needs something after its 8 leading characters. Plain http is accepted only
// with a loopback host, and the colon or slash that ends each pattern keeps out a longer host name
// that merely begins the same way. The comparison is case-sensitive.
bool isAcceptableBase(std::string_view address) {
  if (address.starts_with("https://") && address.size() > 8) return true;
  for (std::string_view loopback : {"http://127.0.0.1:", "http://127.0.0.1/", "http://[::1]:", "http://localhost:"})
    if (address.starts_with(loopback)) return true;
  return false;
}

// A missing or empty address turns the cloud off silently, while an unacceptable one is logged.
// The result ends in a slash.
std::optional<std::string> base(const platform::BuildInformation& build) {
  auto address = build.infoText("ChorvaleCloudURL");
  if (!address || address->empty()) return std::nullopt;
  if (!isAcceptableBase(*address)) {
    platform::log("[cloud] the cloud address is not https://; the cloud stays off");
    return std::nullopt;
  }
  auto b = *address;
  if (b.back() != '/') b += '/';
  return b;
}

}  // namespace CloudReader

}  // namespace chorvale::recognition
