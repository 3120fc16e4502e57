// Parsing texts into TinyXML documents, finding child elements and adding text elements. Texts are UTF-8.
#pragma once

#include <tinyxml.h>

#include <optional>
#include <string>
#include <string_view>

// Parses `text` up to its first NUL, which is where TinyXML ends a text, into `document`. TinyXML
// steps over a UTF-8 sequence by the length its lead byte gives, also when the text ends inside it;
// the copy it is given has NULs behind its end for such a step to land on, so it reads nothing past it.
void ParseXmlText(TiXmlDocument& document, std::string_view text, TiXmlEncoding encoding = TIXML_ENCODING_UTF8);

// The first child element of `parent` whose name begins with `name`; null when there is none or an
// argument is null.
TiXmlElement* FindChildElementByName(TiXmlNode* parent, const char* name);
const TiXmlElement* FindChildElementByName(const TiXmlNode* parent, const char* name);

// True when the child element exists; `out` becomes the value of its first child node when that is
// text, else "" (also when there is no such element).
bool GetChildElementText(const TiXmlNode* parent, const char* name, std::string& out);

// True when the child element exists; `out` becomes its attribute `attribute`, nothing when it has
// none (also when there is no such element).
bool GetChildElementAttribute(const TiXmlNode* parent, const char* name, const char* attribute,
                              std::optional<std::string>& out);

// Appends an element `name` holding an empty text, with the attribute "id" when `id` is not empty.
// False for a null parent or an empty name.
bool AddEmptyChildElement(TiXmlNode* parent, const char* name, const char* id);

// Appends an element `name` holding `text`, with the attribute "id" when `id` is not empty. False
// for a null parent or an empty name or text.
bool AddChildElement(TiXmlNode* parent, const char* name, const char* id, const char* text);

// Appends an element `name` whose text is written as CDATA; a text holding "]]>", which no CDATA
// section can hold, is written as escaped text instead, so every reader gets it whole. `unused` is not
// read. False for a null parent or an empty name or text.
bool AddCDataChildElement(TiXmlNode* parent, const char* name, const char* unused, const char* text);

// True when `text` can stand in an XML document as it is: valid UTF-8 without control characters
// (U+0000 to U+001F, U+007F to U+009F) and without U+FFFE and U+FFFF, which XML does not allow.
bool IsXmlDocumentText(std::string_view text);

// Appends an element `name` holding `text` and returns it; null for a null parent, an empty name or
// a null text.
TiXmlElement* AddTextChildElement(TiXmlNode* parent, const char* name, const char* text);
