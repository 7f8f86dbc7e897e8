/*
 * Reads and rewrites an INI-layout file without losing any byte it does not change. SplitLines
 * cuts the text into Line records, each keeping its raw text and terminator and marked as a
 * section header, a key or another line. FindSection then gives the lines of the first section
 * with a name. Reads parse the file afresh on every call and look only in that first section.
 * Writes run each change through EditText on the text in memory, each change starting from the
 * previous result. The file is replaced once, and only when some change altered the text.
 */
#include "production/preferences_file.h"

#include "files/file_access.h"
#include "files/safe_file.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks; any other whitespace stays part of a name or value.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case is folded for ASCII letters only; every other byte must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Backslashes written for the Windows layout name the same directories here.
std::string NativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

// One line of the file as read, with its terminator, so that lines we do not
// touch are written back exactly.
struct Line {
  // kOther covers blank lines, comments and lines with neither a bracket nor '='. They are carried
  // along but never matched.
  enum class Kind { kOther, kSection, kKey };
  std::string raw;
  Kind kind = Kind::kOther;
  std::string name;       // section or key name
  std::string value;      // key value after trimming and unquoting
  size_t valueStart = 0;  // offset in raw where the value text begins
};

// Removes one '\n' and then one '\r', so LF and CRLF lines give the same content; a final '\r'
// with no '\n' is dropped too.
std::string_view ContentOf(const std::string& raw) {
  std::string_view s(raw);
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// A UTF-8 byte-order mark, which editors put before the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `skip`: bytes at the start of the line that are not part of its text.
void Classify(Line& line, size_t skip = 0) {
  std::string_view content = ContentOf(line.raw).substr(skip);
  std::string_view trimmed = TrimBlanks(content);
  // Blank and comment lines stay kOther. A header needs only its opening bracket: without ']', the
  // rest of the line is the name, so "[Net" names section "Net".
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return;
  if (trimmed.front() == '[') {
    std::string_view inner = trimmed.substr(1);
    size_t close = inner.find(']');
    if (close != std::string_view::npos) inner = inner.substr(0, close);
    line.kind = Line::Kind::kSection;
    line.name = TrimBlanks(inner);
    return;
  }
  // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c". A line without '='
  // stays kOther.
  size_t eq = content.find('=');
  if (eq == std::string_view::npos) return;
  line.kind = Line::Kind::kKey;
  line.name = TrimBlanks(content.substr(0, eq));
  size_t start = eq + 1;
  while (start < content.size() && IsBlank(content[start])) ++start;
  // valueStart counts the skipped mark, so it indexes raw directly.
  line.valueStart = skip + start;
  std::string_view value = TrimBlanks(content.substr(start));
  // Only one pair of matching quotes is removed: "a b" in double quotes gives a b, while a value
  // opening with '"' and closing with '\'' is kept as written.
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  line.value = value;
}

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  // A last line without '\n' still becomes a Line, so nothing is lost; empty text gives no lines.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = (nl == std::string::npos) ? text.size() : nl + 1;
    Line line;
    line.raw = text.substr(pos, end - pos);
    // The mark stays in the raw line, so that a rewrite keeps it.
    const bool marked = pos == 0 && std::string_view(line.raw).substr(0, kByteOrderMark.size()) == kByteOrderMark;
    Classify(line, marked ? kByteOrderMark.size() : 0);
    lines.push_back(std::move(line));
    pos = end;
  }
  return lines;
}

// The lines [begin, end) after the header of the first section with that name.
struct SectionRange {
  size_t header = 0;
  size_t begin = 0;
  size_t end = 0;
};

// Only the first header with the name counts, so reads and writes ignore a later duplicate
// section. Example: a matching header at index 2 and the next header at index 6 give {2, 3, 6};
// with no later header, the range runs to the end.
std::optional<SectionRange> FindSection(const std::vector<Line>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::Kind::kSection || !SameName(lines[i].name, name)) continue;
    size_t end = i + 1;
    while (end < lines.size() && lines[end].kind != Line::Kind::kSection) ++end;
    return SectionRange{i, i + 1, end};
  }
  return std::nullopt;
}

using file_access::ReadStatus;

// The value of the key, or nothing when the file, the section or the key is missing.
std::optional<std::string> LookUp(const std::string& path, const std::string& section,
                                  const char* key) {
  if (!key) return std::nullopt;
  std::string text;
  // Any failure to read the file, including a missing file, counts as not found.
  if (file_access::ReadRegularFile(NativePath(path), text, nullptr) != ReadStatus::kOk) return std::nullopt;
  std::vector<Line> lines = SplitLines(text);
  std::optional<SectionRange> range = FindSection(lines, section);
  if (!range) return std::nullopt;
  // When a key repeats, the first one wins.
  for (size_t i = range->begin; i < range->end; ++i) {
    if (lines[i].kind == Line::Kind::kKey && SameName(lines[i].name, key)) {
      return lines[i].value;
    }
  }
  return std::nullopt;
}

// What the profile read hands back: the value or the default, cut to `limit`
// characters; empty means nothing was found.
std::string ProfileRead(const std::string& path, const std::string& section, const char* key,
                        const char* defaultText, size_t limit) {
  if (!key) return std::string();  // no key to ask for, so no default either
  std::optional<std::string> found = LookUp(path, section, key);
  std::string text = found ? *found : std::string(defaultText ? defaultText : "");
  // Longer text is cut, so a 300-character value gives its first 255 characters to ReadString.
  if (text.size() > limit) text.resize(limit);
  return text;
}

// atoi's reading (blanks, sign, digits, 0 when there are none), clamped to the int
// range because atoi itself is undefined for out-of-range text.
int DecimalValue(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Adding up in 64 bits and stopping at INT_MAX + 1 means no number of digits can overflow.
  // "-2147483648" reaches INT_MIN exactly, while "2147483648" is clamped to INT_MAX.
  const int64_t limit = static_cast<int64_t>(INT_MAX) + 1;
  int64_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + (*p - '0');
    if (number > limit) number = limit;
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  return static_cast<int>(number);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool StorableKey(std::string_view key) {
  // Each refusal keeps the written line from reading back as something else: a leading '[' would
  // make a header, ';' or '#' a comment, and an '=' would move the split.
  if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos) return false;
  if (TrimBlanks(key).size() != key.size()) return false;
  return key.front() != '[' && key.front() != ';' && key.front() != '#';
}

bool StorableSection(std::string_view section) {
  // An empty section is accepted and writes the header "[]", which reads back as the section "".
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos) return false;
  return TrimBlanks(section).size() == section.size();
}

// Quotes the value when reading it back would otherwise lose blanks or quotes.
std::string EncodeValue(std::string_view value) {
  // Called only with a non-empty value, since an empty one erases the key instead.
  bool blanksAround = IsBlank(value.front()) || IsBlank(value.back());
  bool looksQuoted = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
  // Example: " x" is stored as " x" inside double quotes, and 'a' in single quotes gets wrapped in
  // double quotes, so a read strips only the outer pair.
  if (blanksAround || looksQuoted) return "\"" + std::string(value) + "\"";
  return std::string(value);
}

std::string LineEndingOf(const std::vector<Line>& lines) {
  // The first line that ends in a break sets the ending for added lines; a file with no line break
  // gets '\n'.
  for (const Line& line : lines) {
    if (!line.raw.empty() && line.raw.back() == '\n') {
      return (line.raw.size() >= 2 && line.raw[line.raw.size() - 2] == '\r') ? "\r\n" : "\n";
    }
  }
  return "\n";
}

bool EndsWithNewline(const std::string& raw) { return !raw.empty() && raw.back() == '\n'; }

// Builds the new file text. Returns false when nothing needs to change.
bool EditText(const std::string& oldText, const std::string& section, const std::string& key,
              const char* value, std::string& newText) {
  std::vector<Line> lines = SplitLines(oldText);
  const std::string eol = LineEndingOf(lines);
  // A null or empty value means the key is erased.
  const bool erase = (value == nullptr || *value == '\0');
  std::optional<SectionRange> range = FindSection(lines, section);
  std::vector<std::string> raws;
  raws.reserve(lines.size() + 4);
  for (const Line& line : lines) raws.push_back(line.raw);

  if (erase) {
    if (!range) return false;
    bool removed = false;
    // Walks backward, so erasing from raws keeps the earlier indices valid. Every copy of the key
    // in the section goes, not just the first; with none found, the text is unchanged and false is
    // returned.
    for (size_t i = range->end; i-- > range->begin;) {
      if (lines[i].kind == Line::Kind::kKey && SameName(lines[i].name, key)) {
        raws.erase(raws.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
      }
    }
    if (!removed) return false;
  } else {
    const std::string encoded = EncodeValue(value);
    bool done = false;
    if (range) {
      // lastKey starts at the header, so a section without keys gets the new key right after its
      // header. Otherwise the key goes after the section's last key, ahead of any trailing blank
      // or comment lines.
      size_t lastKey = range->header;
      for (size_t i = range->begin; i < range->end && !done; ++i) {
        if (lines[i].kind != Line::Kind::kKey) continue;
        lastKey = i;
        if (!SameName(lines[i].name, key)) continue;
        // Keep the key's own spelling and spacing; replace only the value text.
        const std::string& raw = lines[i].raw;
        // The terminator is whatever follows the content: "\r\n", "\n", or nothing on a last line.
        std::string terminator(raw.substr(ContentOf(raw).size()));
        // Only the first matching key is rewritten. Example: "  Port = 80\r\n" with value 81
        // becomes "  Port = 81\r\n", and anything after the old value on that line is replaced
        // too.
        raws[i] = raw.substr(0, lines[i].valueStart) + encoded + terminator;
        done = true;
      }
      if (!done) {
        // A line with no terminator gets one first, so the inserted line does not join it.
        if (!EndsWithNewline(raws[lastKey])) raws[lastKey] += eol;
        raws.insert(raws.begin() + static_cast<std::ptrdiff_t>(lastKey) + 1,
                    key + "=" + encoded + eol);
        done = true;
      }
    }
    if (!done) {
      if (!raws.empty()) {
        if (!EndsWithNewline(raws.back())) raws.back() += eol;
        // A blank line is put between non-blank text and the new section.
        if (!TrimBlanks(ContentOf(raws.back())).empty()) raws.push_back(eol);
      }
      raws.push_back("[" + section + "]" + eol);
      raws.push_back(key + "=" + encoded + eol);
    }
  }
  newText.clear();
  for (const std::string& raw : raws) newText += raw;
  // A result equal to the old text, such as a value rewritten unchanged, counts as no change.
  return newText != oldText;
}

}  // namespace

PreferencesFile::PreferencesFile() = default;

PreferencesFile::PreferencesFile(const char* fileName, const char* sectionName) {
  // The section is set before the file; a null argument leaves that field empty.
  SetSection(sectionName);
  SetFile(fileName);
}

PreferencesFile::~PreferencesFile() = default;

void PreferencesFile::SetFile(const char* fileName) {
  if (!fileName) return;
  std::string name(fileName);
  // Example: "global" becomes ".\global" and then ".\global.ini"; "dir.d/app" also gets ".ini",
  // because its only dot comes before the last separator.
  std::string built = (name.find_first_of("\\/") != std::string::npos) ? name : ".\\" + name;
  // The path is cut to kMaxPath first, and the extension to whatever still fits, so the result is
  // never longer than 255 characters.
  if (built.size() > kMaxPath) built.resize(kMaxPath);
  size_t dot = built.rfind('.');
  size_t sep = built.find_last_of("\\/");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) {
    built += std::string(".ini").substr(0, kMaxPath - built.size());
  }
  path = built;
}

void PreferencesFile::SetSection(const char* sectionName) {
  if (!sectionName) return;
  section = sectionName;
  if (section.size() > kMaxSection) section.resize(kMaxSection);
}

std::string PreferencesFile::HostPath() const { return std::filesystem::path(NativePath(path)).make_preferred().string(); }

bool PreferencesFile::FileExists() const { return file_access::IsRegularFile(NativePath(path)); }

bool PreferencesFile::ReadString(const char* key, std::string& out,
                                 const char* defaultText) const {
  // ProfileRead gives empty text both for a missing key with no default and for an empty value, so
  // both report false.
  std::string text = ProfileRead(path, section, key, defaultText, kMaxString);
  if (text.empty()) return false;
  out = text;
  return true;
}

// A repeated key appears once for each line, with its value unquoted as reads see it.
std::vector<std::pair<std::string, std::string>> PreferencesFile::ReadSection() const {
  std::vector<std::pair<std::string, std::string>> keys;
  std::string text;
  if (file_access::ReadRegularFile(NativePath(path), text, nullptr) != ReadStatus::kOk) return keys;
  const std::vector<Line> lines = SplitLines(text);
  const std::optional<SectionRange> range = FindSection(lines, section);
  if (!range) return keys;
  for (size_t i = range->begin; i < range->end; ++i)
    if (lines[i].kind == Line::Kind::kKey) keys.emplace_back(lines[i].name, lines[i].value);
  return keys;
}

bool PreferencesFile::ReadInt(const char* key, int& out, int defaultValue) const {
  char defaultText[16];
  // The default goes through as text, so a missing key yields defaultValue after the same decimal
  // reading.
  std::snprintf(defaultText, sizeof defaultText, "%d", defaultValue);
  std::string text = ProfileRead(path, section, key, defaultText, kMaxIntText);
  if (text.empty()) return false;
  out = DecimalValue(text);
  return true;
}

bool PreferencesFile::ReadInt(const char* key, int& out) const {
  // An empty default makes a missing key report false.
  std::string text = ProfileRead(path, section, key, "", kMaxIntText);
  if (text.empty()) return false;
  out = DecimalValue(text);
  return true;
}

bool PreferencesFile::WriteString(const char* key, const char* value) {
  if (!key) return false;
  // A null value becomes empty text, which erases the key.
  return WriteStrings({{section, key, value ? value : ""}});
}

bool PreferencesFile::WriteStrings(const std::vector<Change>& changes) {
  // Every change is checked before the file is read, so one bad name fails the whole batch and
  // leaves the file untouched.
  for (const Change& change : changes)
    if (!StorableKey(change.key) || !StorableSection(change.section) || HasLineBreak(change.value)) return false;

  const std::optional<std::string> followed = file_access::FollowLink(NativePath(path));
  // A path whose link cannot be followed fails the write.
  if (!followed) return false;
  const std::string& target = *followed;

  std::string oldText;
  unsigned mode = 0;
  ReadStatus status = file_access::ReadRegularFile(target, oldText, &mode);
  // Any status other than kOk or kError means there is no file: editing starts from empty text,
  // and no mode is passed on.
  if (status == ReadStatus::kError) return false;
  // Renaming would get past a file we may not write; refuse as an in-place write would.
  if (status == ReadStatus::kOk && !file_access::MayWrite(target)) return false;

  std::string newText = oldText;
  bool changed = false;
  // Each change edits the result of the ones before, so two changes to one key leave the later
  // value.
  for (const Change& change : changes) {
    std::string edited;
    if (!EditText(newText, change.section, change.key, change.value.c_str(), edited)) continue;
    newText = std::move(edited);
    changed = true;
  }
  // Nothing changed means nothing is written, and the call succeeds.
  if (!changed) return true;
  try {
    // The old file's mode goes to the replacement when the file existed; a thrown error becomes
    // false.
    safe_file::Replace(target, newText, status == ReadStatus::kOk ? std::optional<unsigned>(mode) : std::nullopt);
  } catch (const safe_file::Error&) {
    return false;
  }
  return true;
}

bool PreferencesFile::WriteInt(const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return WriteString(key, text);
}
