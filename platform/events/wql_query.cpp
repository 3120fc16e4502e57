#include "platform/events/wql_query.h"

#include <cctype>
#include <vector>

namespace platform {
namespace {

enum class TokenKind { kWord, kText, kStar, kEquals };

struct Token {
  TokenKind kind;
  std::string text;
};

bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits the query into tokens; nothing for an unknown character or an unterminated literal.
std::optional<std::vector<Token>> tokenize(std::string_view query) {
  std::vector<Token> tokens;
  size_t position = 0;
  while (position < query.size()) {
    char c = query[position];
    if (isBlank(c)) {
      ++position;
    } else if (c == '*' || c == '=') {
      tokens.push_back({c == '*' ? TokenKind::kStar : TokenKind::kEquals, std::string(1, c)});
      ++position;
    } else if (c == '"' || c == '\'') {
      size_t close = query.find(c, position + 1);
      if (close == std::string_view::npos) return std::nullopt;
      tokens.push_back({TokenKind::kText, std::string(query.substr(position + 1, close - position - 1))});
      position = close + 1;
    } else if (isWordCharacter(c)) {
      size_t end = position;
      while (end < query.size() && isWordCharacter(query[end])) ++end;
      tokens.push_back({TokenKind::kWord, std::string(query.substr(position, end - position))});
      position = end;
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

class TokenReader {
 public:
  explicit TokenReader(const std::vector<Token>& tokens) : tokens_(tokens) {}

  bool atEnd() const { return next_ == tokens_.size(); }

  bool takeWord(std::string_view word) {
    if (atEnd() || tokens_[next_].kind != TokenKind::kWord || foldCase(tokens_[next_].text) != foldCase(word))
      return false;
    ++next_;
    return true;
  }

  bool takeKind(TokenKind kind) {
    if (atEnd() || tokens_[next_].kind != kind) return false;
    ++next_;
    return true;
  }

  std::optional<std::string> takeText() {
    if (atEnd() || tokens_[next_].kind != TokenKind::kText) return std::nullopt;
    return tokens_[next_++].text;
  }

 private:
  const std::vector<Token>& tokens_;
  size_t next_ = 0;
};

// processName = "literal"
std::optional<std::string> readNameComparison(TokenReader& reader) {
  if (!reader.takeWord("processName") || !reader.takeKind(TokenKind::kEquals)) return std::nullopt;
  return reader.takeText();
}

}  // namespace

std::string foldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

bool ProcessNameFilter::matches(std::string_view processName) const {
  return foldedNames_.count(foldCase(processName)) != 0;
}

std::optional<ProcessNameFilter> parseProcessStartQuery(std::string_view query) {
  std::optional<std::vector<Token>> tokens = tokenize(query);
  if (!tokens) return std::nullopt;
  TokenReader reader(*tokens);
  if (!reader.takeWord("select") || !reader.takeKind(TokenKind::kStar) || !reader.takeWord("from") ||
      !reader.takeWord("Win32_ProcessStartTrace") || !reader.takeWord("where"))
    return std::nullopt;
  std::set<std::string> names;
  do {
    std::optional<std::string> name = readNameComparison(reader);
    if (!name) return std::nullopt;
    names.insert(foldCase(*name));
  } while (reader.takeWord("or"));
  if (!reader.atEnd()) return std::nullopt;
  return ProcessNameFilter(std::move(names));
}

}  // namespace platform
