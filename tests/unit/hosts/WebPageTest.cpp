#include "hosts/WebPage.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "hosts/HttpRequest.h"
#include "tests/support/PtyProcess.h"

namespace zarn {

namespace {

namespace fs = std::filesystem;

// The ETag of `bytes` as the build computes it: the start of their SHA-256, in quotes.
std::string TagOf(std::string_view bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&ctx, digest.size(), digest.data());
  std::string tag = "\"";
  for (std::size_t i = 0; i < 16; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    tag += hex;
  }
  return tag + "\"";
}

// A gzip stream decoded; empty when it is not one, whole and alone.
std::string Gunzip(std::string_view gzip) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  z.avail_in = static_cast<uInt>(gzip.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    char buffer[16384];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : std::string();
}

TEST(WebPage, EveryFileOfTheBuiltPageIsEmbeddedAsItIs) {
#ifndef ZARN_WEB_DIST
  EXPECT_TRUE(WebFiles().empty()) << "built without the page, the table is empty";
  GTEST_SKIP() << "built without the page (ZARN_WEB=OFF)";
#else
  std::set<std::string> built;
  for (const auto& entry : fs::directory_iterator(ZARN_WEB_DIST)) {
    const std::string path = "/" + entry.path().filename().string();
    built.insert(path);
    const WebFile* file = FindWebFile(path);
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(file->bytes, ReadWholeFile(entry.path())) << path;
  }
  EXPECT_TRUE(built.contains("/index.html"));
  EXPECT_EQ(WebFiles().size(), built.size()) << "nothing but the page's files";
  EXPECT_EQ(FindWebFile("/"), FindWebFile("/index.html"));
#endif
}

TEST(WebPage, EachFormHasItsTypeAndTheTagOfItsBytesAndTheGzipDecodesToTheFile) {
  if (WebFiles().empty()) GTEST_SKIP() << "built without the page (ZARN_WEB=OFF)";
  for (const WebFile& file : WebFiles()) {
    SCOPED_TRACE(std::string(file.path));
    EXPECT_FALSE(file.type.empty());
    EXPECT_EQ(file.etag, TagOf(file.bytes));
    if (file.gzip.empty()) continue;
    EXPECT_LT(file.gzip.size(), file.bytes.size());
    EXPECT_EQ(Gunzip(file.gzip), file.bytes);
    EXPECT_EQ(file.gzipEtag, TagOf(file.gzip));
  }
  // The script is large and text: it must have its gzip form.
  ASSERT_NE(FindWebFile("/zarnapp.js"), nullptr);
  EXPECT_FALSE(FindWebFile("/zarnapp.js")->gzip.empty());
}

// The answer's header lines, the status line first, and its body.
struct Answer {
  std::string head, body;
  bool has(std::string_view line) const {
    return head.find("\r\n" + std::string(line) + "\r\n") != std::string::npos;
  }
};
Answer Split(const std::string& bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return {bytes, ""};
  return {bytes.substr(0, end + 2), bytes.substr(end + 4)};
}

TEST(WebPage, APlainGetOrHeadIsAnsweredAsItsHeadersAsk) {
  const WebFile* script = FindWebFile("/zarnapp.js");
  if (script == nullptr) GTEST_SKIP() << "built without the page (ZARN_WEB=OFF)";
  const WebFile& page = *FindWebFile("/");
  const std::string plain = std::string(script->etag);
  const std::string gzip = std::string(script->gzipEtag);
  const struct {
    const char* name;
    std::string path;
    bool head, acceptsGzip;
    std::string ifNoneMatch;
    int status;
    std::string_view body;  // what the answer carries
    std::string etag;
  } cases[] = {
      {"the page", "/", false, false, "", 200, page.bytes, std::string(page.etag)},
      {"the script", "/zarnapp.js", false, false, "", 200, script->bytes, plain},
      {"the script in gzip", "/zarnapp.js", false, true, "", 200, script->gzip, gzip},
      {"its header lines alone", "/zarnapp.js", true, true, "", 200, "", gzip},
      {"unchanged", "/zarnapp.js", false, false, plain, 304, "", plain},
      {"unchanged in gzip", "/zarnapp.js", false, true, "W/" + gzip, 304, "", gzip},
      {"unchanged, as HEAD", "/zarnapp.js", true, false, "*", 304, "", plain},
      {"the other form's tag", "/zarnapp.js", false, false, gzip, 200, script->bytes, plain},
      {"a tag of another version", "/zarnapp.js", false, true, "\"0123\"", 200, script->gzip, gzip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.path = c.path;
    request.head = c.head;
    request.gzip = c.acceptsGzip;
    request.ifNoneMatch = c.ifNoneMatch;
    const HttpAnswer answer = AnswerPlainGet(request);
    EXPECT_EQ(answer.status, c.status);
    const Answer a = Split(answer.bytes);
    EXPECT_TRUE(a.head.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << a.head;
    EXPECT_EQ(a.body, c.body);
    EXPECT_TRUE(a.has("ETag: " + c.etag)) << a.head;
    EXPECT_TRUE(a.has("Cache-Control: no-cache")) << a.head;
    EXPECT_TRUE(a.has("Vary: Accept-Encoding")) << a.head;
    EXPECT_TRUE(a.has("X-Content-Type-Options: nosniff")) << a.head;
    EXPECT_TRUE(a.has("Connection: close")) << a.head;
    EXPECT_EQ(a.has("Content-Encoding: gzip"), c.status == 200 && c.acceptsGzip) << a.head;
    if (c.status != 200) continue;
    const WebFile& file = *FindWebFile(c.path);
    EXPECT_TRUE(a.has("Content-Type: " + std::string(file.type))) << a.head;
    const std::size_t length = c.acceptsGzip ? file.gzip.size() : file.bytes.size();
    EXPECT_TRUE(a.has("Content-Length: " + std::to_string(length))) << a.head;
    EXPECT_EQ(a.head.find("Content-Security-Policy: ") != std::string::npos, c.path == "/");
  }
}

TEST(WebPage, ThePageMayReachNothingButItsOwnHost) {
  if (WebFiles().empty()) GTEST_SKIP() << "built without the page (ZARN_WEB=OFF)";
  HttpRequest request;
  request.path = "/index.html";
  const Answer a = Split(AnswerPlainGet(request).bytes);
  const std::size_t at = a.head.find("\r\nContent-Security-Policy: ");
  ASSERT_NE(at, std::string::npos) << a.head;
  const std::string policy = a.head.substr(at + 2, a.head.find("\r\n", at + 2) - at - 2);
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
  // Nothing names another source than the page's own host for scripts or connections.
  for (const char* loose :
       {"script-src", "connect-src", "*", "http:", "https:", "data:", "'unsafe-eval'"})
    EXPECT_EQ(policy.find(loose), std::string::npos) << loose << " in " << policy;
}

TEST(WebPage, AnyOtherPathIsNotFound) {
  for (const char* path : {"/index.htm", "/ws", "/../index.html", "/zarnapp.js/", "//", ""}) {
    HttpRequest request;
    request.path = path;
    const HttpAnswer answer = AnswerPlainGet(request);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 404 Not Found\r\n")) << path;
    EXPECT_TRUE(Split(answer.bytes).body.empty()) << path;
  }
}

}  // namespace

}  // namespace zarn
