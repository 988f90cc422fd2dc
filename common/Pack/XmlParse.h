// Parsing XML text, without the pack store (the updater links it alone).
#pragma once

#include <cstddef>

#include "tinyxml.h"

// Deepest element nesting parsed. TinyXML recurses once per level; no list
// or layout of ours comes near this.
const int kMaxXmlDepth = 256;
// Most attributes on one element. TinyXML checks each new attribute against
// every earlier one of its element, so an element costs the square of its
// count; our widest element carries nine.
const int kMaxXmlAttributes = 32;
// Most nodes in one document: elements, attributes, texts, comments, each an
// object of TinyXML's tree (an element some 160 bytes in the 32-bit program,
// 230 in the 64-bit one). A full client's checksum list or patch list of
// 100,000 files takes three to eight nodes a file; at the bound the tree
// stays under 330 MB in the 32-bit program.
const int kMaxXmlNodes = 2 * 1024 * 1024;

// Every XML text is parsed through here: true when the document was parsed
// without error. A deeper nesting, a wider element or more nodes are refused
// as malformed (reported, and the document's error set) before TinyXML sees
// them, and so is a parse that runs out of memory. TinyXML reads a copy of
// the text, which ends at the first zero byte or after length bytes.
[[nodiscard]] bool ParseXmlText(TiXmlDocument& doc, const char* text, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
[[nodiscard]] bool ParseXmlText(TiXmlDocument& doc, const char* text, size_t length,
                  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
// length bytes: CRLF and lone CR become LF in place, then ParseXmlText.
[[nodiscard]] bool ParseXmlBuffer(TiXmlDocument& doc, char* text, size_t length);
// A plain file, read whole and parsed as ParseXmlBuffer does.
[[nodiscard]] bool LoadXmlFile(TiXmlDocument& doc, const char* path);
