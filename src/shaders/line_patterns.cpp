#include "shaders/line_patterns.h"

#include <regex>

namespace {

// Each pattern compiled once, on first use, for the life of the process.
const std::regex &regexOf(LinePattern pattern) {
  using R = std::regex;
  static const R include(R"(^\s*#\s*include\s*[<"]([^">]+)[">].*$)", R::ECMAScript);
  static const R msvc(R"(^(.*?)\((\d+)(?:,(\d+))?\)\s*:\s*(error|warning|note)\b\s*:?\s*(.*)$)",
                      R::ECMAScript | R::icase);
  static const R colon(R"(^(.*?):(\d+)(?::(\d+))?\s*:\s*(error|warning|note)\b\s*:?\s*(.*)$)",
                       R::ECMAScript | R::icase);
  static const R sourceString(R"(^(error|warning|note)\s*:\s*([^:]+):(\d+)(?::(\d+))?\s*:\s*(.*)$)",
                              R::ECMAScript | R::icase);
  static const R generic(R"(^(error|warning|note)\b\s*:?\s*(.*)$)", R::ECMAScript | R::icase);
  switch (pattern) {
    case LinePattern::Include: return include;
    case LinePattern::Msvc: return msvc;
    case LinePattern::Colon: return colon;
    case LinePattern::SourceString: return sourceString;
    case LinePattern::Generic: break;
  }
  return generic;
}

// The character classes as the standard library's matcher sees them in the "C" locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWord(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// One line being matched by hand: positions, and where '.' stops matching.
struct Scan {
  std::string_view s;
  size_t firstBreak;  // first '\r' or '\n', or the length
  size_t lastBreak;   // last one, or npos

  explicit Scan(std::string_view line) : s(line) {
    firstBreak = s.find_first_of("\r\n");
    if (firstBreak == std::string_view::npos) firstBreak = s.size();
    lastBreak = s.find_last_of("\r\n");
  }
  size_t n() const { return s.size(); }
  bool at(size_t q, char c) const { return q < s.size() && s[q] == c; }
  size_t spaces(size_t q) const {
    while (q < s.size() && isSpace(s[q])) q++;
    return q;
  }
  size_t digits(size_t q) const {
    while (q < s.size() && isDigit(s[q])) q++;
    return q;
  }
  // (.*)$ from q: nothing '.' refuses between q and the end.
  bool restIsDotStar(size_t q) const { return lastBreak == std::string_view::npos || lastBreak < q; }
  // (error|warning|note) at q, in any case: the length of the word, or 0.
  size_t severity(size_t q) const {
    for (std::string_view w : {std::string_view("error"), std::string_view("warning"), std::string_view("note")}) {
      if (s.size() - q < w.size()) continue;
      size_t i = 0;
      while (i < w.size() && lower(s[q + i]) == w[i]) i++;
      if (i == w.size()) return w.size();
    }
    return 0;
  }
  std::string_view part(size_t b, size_t e) const { return s.substr(b, e - b); }
};

// \s*:\s*(error|warning|note)\b\s*:?\s*(.*)$ from q, filling groups 4 and 5.
bool severityTail(const Scan &sc, size_t q, LineMatch &m) {
  q = sc.spaces(q);
  if (!sc.at(q, ':')) return false;
  q = sc.spaces(q + 1);
  size_t w = q < sc.n() ? sc.severity(q) : 0;
  if (w == 0) return false;
  m.group[4] = sc.part(q, q + w);
  q += w;
  if (q < sc.n() && isWord(sc.s[q])) return false;  // \b after the word's last letter
  q = sc.spaces(q);
  if (sc.at(q, ':')) q++;
  q = sc.spaces(q);
  if (!sc.restIsDotStar(q)) return false;
  m.group[5] = sc.part(q, sc.n());
  return true;
}

bool handInclude(const Scan &sc, LineMatch &m) {
  size_t q = sc.spaces(0);
  if (!sc.at(q, '#')) return false;
  q = sc.spaces(q + 1);
  if (sc.s.substr(q, 7) != "include") return false;
  q = sc.spaces(q + 7);
  if (!sc.at(q, '<') && !sc.at(q, '"')) return false;
  size_t b = ++q;
  while (q < sc.n() && sc.s[q] != '"' && sc.s[q] != '>') q++;
  if (q == b || q == sc.n()) return false;
  if (!sc.restIsDotStar(q + 1)) return false;
  m.group[1] = sc.part(b, q);
  return true;
}

// ^(.*?)<open>(\d+)(?:<sep>(\d+))?<close>: the lazy file text tried at each
// opening in turn; msvc has '(' ',' ')', colon ':' ':' and no closing.
bool handFileLine(const Scan &sc, char open, char sep, char close, LineMatch &m) {
  for (size_t p = 0; p <= sc.firstBreak && p < sc.n(); p++) {
    if (sc.s[p] != open) continue;
    size_t q = sc.digits(p + 1);
    if (q == p + 1) continue;
    LineMatch t;
    t.group[1] = sc.part(0, p);
    t.group[2] = sc.part(p + 1, q);
    if (sc.at(q, sep) && q + 1 < sc.n() && isDigit(sc.s[q + 1])) {
      size_t c = sc.digits(q + 1);
      t.group[3] = sc.part(q + 1, c);
      q = c;
    } else if (close && sc.at(q, sep)) {
      continue;  // a separator without digits cannot be the closing
    }
    if (close) {
      if (!sc.at(q, close)) continue;
      q++;
    }
    // Without a column the rest starts at the digits' end; with one, giving
    // the column back cannot help: a digit never starts the severity word.
    if (severityTail(sc, q, t)) {
      m = t;
      return true;
    }
  }
  return false;
}

bool handSourceString(const Scan &sc, LineMatch &m) {
  size_t w = sc.severity(0);
  if (w == 0) return false;
  LineMatch t;
  t.group[1] = sc.part(0, w);
  size_t q = sc.spaces(w);
  if (!sc.at(q, ':')) return false;
  size_t afterColon = q + 1;
  size_t b = sc.spaces(afterColon);
  size_t e = sc.s.find(':', b);
  if (e == std::string_view::npos) return false;
  if (e == b) {
    // ([^:]+) needs a character: the blanks before it give back their last one.
    if (b == afterColon) return false;
    b--;
  }
  t.group[2] = sc.part(b, e);
  q = sc.digits(e + 1);
  if (q == e + 1) return false;
  t.group[3] = sc.part(e + 1, q);
  if (sc.at(q, ':') && q + 1 < sc.n() && isDigit(sc.s[q + 1])) {
    size_t c = sc.digits(q + 1);
    size_t r = sc.spaces(c);
    if (sc.at(r, ':')) {
      r = sc.spaces(r + 1);
      if (sc.restIsDotStar(r)) {
        t.group[4] = sc.part(q + 1, c);
        t.group[5] = sc.part(r, sc.n());
        m = t;
        return true;
      }
    }
  }
  size_t r = sc.spaces(q);
  if (!sc.at(r, ':')) return false;
  r = sc.spaces(r + 1);
  if (!sc.restIsDotStar(r)) return false;
  t.group[5] = sc.part(r, sc.n());
  m = t;
  return true;
}

bool handGeneric(const Scan &sc, LineMatch &m) {
  size_t w = sc.severity(0);
  if (w == 0) return false;
  size_t q = w;
  if (q < sc.n() && isWord(sc.s[q])) return false;
  q = sc.spaces(q);
  if (sc.at(q, ':')) q++;
  q = sc.spaces(q);
  if (!sc.restIsDotStar(q)) return false;
  m.group[1] = sc.part(0, w);
  m.group[2] = sc.part(q, sc.n());
  return true;
}

}  // namespace

bool matchLineWithRegex(LinePattern pattern, std::string_view line, LineMatch &match) {
  std::match_results<std::string_view::const_iterator> found;
  if (!std::regex_match(line.begin(), line.end(), found, regexOf(pattern))) return false;
  match = LineMatch();
  for (size_t i = 1; i < found.size() && i < match.group.size(); i++)
    if (found[i].matched)
      match.group[i] = line.substr(size_t(found[i].first - line.begin()), size_t(found[i].length()));
  return true;
}

bool matchLineByHand(LinePattern pattern, std::string_view line, LineMatch &match) {
  Scan sc(line);
  LineMatch m;
  bool ok = false;
  switch (pattern) {
    case LinePattern::Include: ok = handInclude(sc, m); break;
    case LinePattern::Msvc: ok = handFileLine(sc, '(', ',', ')', m); break;
    case LinePattern::Colon: ok = handFileLine(sc, ':', ':', 0, m); break;
    case LinePattern::SourceString: ok = handSourceString(sc, m); break;
    case LinePattern::Generic: ok = handGeneric(sc, m); break;
  }
  if (ok) match = m;
  return ok;
}

bool matchLine(LinePattern pattern, std::string_view line, LineMatch &match) {
  if (line.size() > kRegexLineLimit) return matchLineByHand(pattern, line, match);
  return matchLineWithRegex(pattern, line, match);
}
