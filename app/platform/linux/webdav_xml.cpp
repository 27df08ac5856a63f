/*
 * Turns the XML text of a WebDAV answer into plain structs. Both entry points first pass the body
 * through readDocument, which refuses it by size, DTD or entity before any element is looked at,
 * then walk the libxml2 tree by namespace and local name. Results are copied into std::string, so
 * nothing returned points into the tree, which is freed when the call ends.
 */
#include "platform/linux/webdav_xml.hpp"

#include <cstring>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace chorvale::platform::webdav {

namespace {

constexpr const char* kDav = "DAV:";

// Compares the namespace URI, not the prefix, so "D:href" and "href" under a default "DAV:"
// namespace both match.
bool isDav(const xmlNode* node, const char* name) {
  return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
         std::strcmp(reinterpret_cast<const char*>(node->ns->href), kDav) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks at direct children only. A null node gives null, so lookups can be chained: a propstat
// without a status gives empty text, then status 0.
const xmlNode* child(const xmlNode* node, const char* name) {
  for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next)
    if (isDav(c, name)) return c;
  return nullptr;
}

// Joins the text and CDATA pieces directly under the node, then trims the ends; null or blank
// content gives an empty string.
std::string textOf(const xmlNode* node) {
  std::string out;
  for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next)
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
      if (c->content) out += reinterpret_cast<const char*>(c->content);
  auto first = out.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = out.find_last_not_of(" \t\r\n");
  return out.substr(first, last - first + 1);
}

// Any entity anywhere: the answer is refused.
bool holdsEntity(const xmlNode* node) {
  // The loop covers siblings and the recursion covers children, so the call depth grows with the
  // nesting, not with the number of entries.
  for (const xmlNode* c = node; c; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE || c->type == XML_ENTITY_NODE || c->type == XML_ENTITY_DECL ||
        c->type == XML_DTD_NODE)
      return true;
    if (c->children && holdsEntity(c->children)) return true;
  }
  return false;
}

struct Document {
  xmlDoc* doc = nullptr;
  ~Document() {
    if (doc) xmlFreeDoc(doc);
  }
};

// A document without a DTD, parsed without the network; nothing otherwise.
bool readDocument(std::string_view body, Document& out) {
  if (body.size() > kLargestAnswerBytes) return false;
  // A DOCTYPE or an entity declaration has no place in a WebDAV answer; it is
  // refused before the parser sees it, so nothing is loaded or expanded.
  if (body.find("<!DOCTYPE") != std::string_view::npos || body.find("<!ENTITY") != std::string_view::npos) return false;
  // The size cap above keeps this cast to int in range.
  out.doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "answer.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!out.doc || out.doc->intSubset || out.doc->extSubset) return false;
  return !holdsEntity(xmlDocGetRootElement(out.doc));
}

}  // namespace

int statusOfLine(std::string_view line) {
  auto space = line.find(' ');
  // For "HTTP/1.1 404 Not Found" the space is at 8, so at least 12 characters are needed and 9 to
  // 11 are read.
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int code = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

std::optional<Multistatus> parseMultistatus(std::string_view body) {
  Document d;
  if (!readDocument(body, d)) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(d.doc);
  if (!isDav(root, "multistatus")) return std::nullopt;
  Multistatus out;
  for (const xmlNode* r = root->children; r; r = r->next) {
    if (isDav(r, "sync-token")) {
      out.syncToken = textOf(r);
      continue;
    }
    if (!isDav(r, "response")) continue;
    Entry entry;
    const xmlNode* href = child(r, "href");
    // One response without an href discards the whole answer, not just that entry.
    if (!href) return std::nullopt;
    entry.href = textOf(href);
    if (const xmlNode* status = child(r, "status")) entry.status = statusOfLine(textOf(status));
    for (const xmlNode* p = r->children; p; p = p->next) {
      if (!isDav(p, "propstat")) continue;
      int status = statusOfLine(textOf(child(p, "status")));
      // The first nonzero status stays: propstats 404 then 200 leave 404, yet the second still
      // fills the etag.
      if (entry.status == 0) entry.status = status;
      if (status != 200) continue;
      const xmlNode* prop = child(p, "prop");
      if (const xmlNode* tag = child(prop, "getetag"); tag && !textOf(tag).empty()) entry.etag = textOf(tag);
      if (const xmlNode* type = child(prop, "resourcetype"); type && child(type, "collection")) entry.collection = true;
    }
    out.entries.push_back(std::move(entry));
  }
  return out;
}

bool namesInvalidSyncToken(std::string_view body) {
  Document d;
  if (!readDocument(body, d)) return false;
  const xmlNode* root = xmlDocGetRootElement(d.doc);
  return isDav(root, "error") && child(root, "valid-sync-token");
}

}  // namespace chorvale::platform::webdav
