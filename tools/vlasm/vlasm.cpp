/*
 * Translates between a line-based assembly text and the bytes of a script object, in both
 * directions. The assembler goes through its source once: a text layer records and expands macros,
 * follows includes and unfolds call forms, then hands plain lines to an encoder that appends to
 * one code buffer. Jumps, functions and the entry point may name labels that come later, so these
 * are patched after the last line. The disassembler first sweeps the code for instruction starts
 * and jump targets, then prints it with labels, using raw words or bytes where no instruction
 * fits.
 */
#include "vlasm/vlasm.h"

#include <cerrno>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <strings.h>
#include <string>

#include "foundation/hash.h"
#include "foundation/sjis.h"
#include "vm/dispatch.h"
#include "vm/opcodes.h"
#include "vm/variables.h"

namespace vlasm {
namespace {

// The index is the type number written into variable flags and type lists, so the order is part of
// the object format. Numbers 0 to 2 are the scalar types, which the element checks (type > 2, type
// <= 2) rely on.
const char* const kTypeNames[6] = {"int", "float", "string", "int_array", "float_array", "string_array"};
// The index is the scope number packed into a variable's flags.
const char kSigils[4] = {'#', '@', '%', '_'};

// One word or string of a line. The quoted mark keeps a string such as "neg" or "12" from being
// taken for a label or a number where the two must differ.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and strings; commas count as blanks, so "CALL f, 2" and "CALL f 2" give
// the same tokens. False with error set on a bad escape or an unclosed string.
bool Tokenize(const std::string& line, std::vector<Token>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      ++i;
      continue;
    }
    if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) break;
    if (c == '"') {
      // Literal text is UTF-8 converted to CP932; \xHH bytes are taken as they are.
      std::string bytes, run;
      ++i;
      bool closed = false;
      // Plain text is converted in runs. The run has to be flushed before a \xHH byte is added, so
      // that the byte keeps its place and does not pass through the UTF-8 conversion.
      auto flush = [&] {
        bytes += Utf8ToCp932(run);
        run.clear();
      };
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          run += d;
          continue;
        }
        if (i >= line.size()) break;
        char e = line[i++];
        switch (e) {
          case 'n': run += '\n'; break;
          case 't': run += '\t'; break;
          case 'r': run += '\r'; break;
          case '0': run += '\0'; break;
          case '\\': run += '\\'; break;
          case '"': run += '"'; break;
          case 'x': {
            if (i + 2 > line.size()) {
              error = "bad \\x escape";
              return false;
            }
            // Two digits are taken, so "\x414" is the byte 41 followed by the character 4.
            char hex[3] = {line[i], line[i + 1], 0};
            char* end;
            long v = std::strtol(hex, &end, 16);
            if (*end) {
              error = "bad \\x escape";
              return false;
            }
            i += 2;
            flush();
            bytes += static_cast<char>(v);
            break;
          }
          default:
            error = std::string("unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        error = "unterminated string";
        return false;
      }
      flush();
      out.push_back({bytes, true});
      continue;
    }
    // A slash does not end a word, because variables carry their cache word as /N. A // comment is
    // therefore recognised here only where a new word would begin.
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',' && line[j] != '\r' &&
           line[j] != ';')
      ++j;
    out.push_back({line.substr(i, j - i), false});
    i = j;
  }
  return true;
}

// Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so "010" is 8. The whole text must
// be used up: "12ab" and "1.5" are refused, which lets callers try a number first and something
// else after.
bool ParseInt(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  errno = 0;
  char* end;
  long long x = std::strtoll(s.c_str(), &end, 0);
  if (*end || errno) {
    unsigned long long u = std::strtoull(s.c_str(), &end, 0);
    if (*end || errno) return false;
    x = static_cast<long long>(u);
  }
  *v = x;
  return true;
}

// Reads a hash written as {HEX} with one to eight digits, the form Hex8 prints; {2A} gives 42.
// Callers fall back to hashing the text as a name when this returns false.
bool ParseHashBraces(const std::string& s, uint32_t* hash) {
  if (s.size() < 3 || s.front() != '{' || s.back() != '}') return false;
  std::string hex = s.substr(1, s.size() - 2);
  char* end;
  unsigned long v = std::strtoul(hex.c_str(), &end, 16);
  if (*end || hex.empty() || hex.size() > 8) return false;
  *hash = static_cast<uint32_t>(v);
  return true;
}

// Index into kTypeNames regardless of letter case, or -1.
int TypeByName(const std::string& s) {
  for (int t = 0; t < 6; ++t)
    if (strcasecmp(s.c_str(), kTypeNames[t]) == 0) return t;
  return -1;
}

// The whole text of a source file; false when it cannot be opened.
bool ReadSourceFile(const std::string& path, std::string* text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  std::fclose(f);
  return true;
}

// The folder a source file's includes are found from.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Digits cannot come first, since jump operands are tried as numbers before labels. An @ is
// allowed after the first character only; in front it marks a variable.
bool IsLabelName(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_' || s[0] == '.' || s[0] == '$'))
    return false;
  // The casts matter: isalnum and isalpha are undefined for negative char values, which bytes from
  // 0x80 up can be.
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' || c == '@')) return false;
  return true;
}

// A jump operand written as zero until its label is known. Run fills it in after the whole source
// has been read.
struct Fixup {
  size_t at;        // where the i32 goes
  size_t relBase;   // offset the relative jump counts from
  std::string label;
  int line;
};

// State of one assembly. Run moves the finished object and code out, so an instance serves for one
// source.
class Assembler {
 public:
  // Reads the source, then resolves what needed the complete label table: jumps, functions and the
  // entry point. On failure ok stays unset and the object is not filled in.
  AsmResult Run(std::string_view source, const std::string& folder = ".") {
    AsmResult result;
    int lineNo = 0;
    if (!Source(source, folder, 0, &lineNo)) {
      result.error = "line " + std::to_string(lineNo) + ": " + error_;
      return result;
    }
    // An open macro swallows the lines after it, so a forgotten .endm shows up only here, at the
    // end of the text.
    if (!macroName_.empty()) {
      result.error = "line " + std::to_string(lineNo) + ": .macro " + macroName_ + " has no .endm";
      return result;
    }
    for (const Fixup& f : fixups_) {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) {
        result.error = "line " + std::to_string(f.line) + ": unknown label " + f.label;
        return result;
      }
      // Example: a jump at offset 0 has its operand at 2 and counts from 6, so a label at 10 is
      // stored as 4 and a label at 0 as -6.
      int64_t rel = static_cast<int64_t>(it->second) - static_cast<int64_t>(f.relBase);
      Put32At(f.at, static_cast<uint32_t>(rel));
    }
    // Functions are remembered by index, which stays valid while the function list grows; a
    // pointer into it would not.
    for (auto& [index, label] : functionLabels_) {
      auto it = labels_.find(label);
      if (it == labels_.end()) {
        result.error = "unknown label " + label + " in .function";
        return result;
      }
      obj_.functions[index].codeOffset = static_cast<uint32_t>(it->second);
    }
    // A label given to .entry wins over obj_.entryOffset, which is why the numeric form of .entry
    // clears entryLabel_.
    if (!entryLabel_.empty()) {
      auto it = labels_.find(entryLabel_);
      if (it == labels_.end()) {
        result.error = "unknown label " + entryLabel_ + " in .entry";
        return result;
      }
      obj_.entryOffset = static_cast<int32_t>(it->second);
    }
    obj_.lineCount = explicitLines_ >= 0 ? explicitLines_ : (maxLine_ >= 0 ? maxLine_ + 1 : 0);
    // The object has to be moved before the code: moving obj_ second would replace the code just
    // stored.
    result.object = std::move(obj_);
    result.object.code = std::move(code_);
    result.scrambled = scrambled_;
    result.ok = true;
    return result;
  }

 private:
  // Returns false so that a caller can report and leave in one statement. Callers further out may
  // put their own context in front of error_.
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  // The lines of one text; *lineNo counts them (top level only: an error inside an
  // included file or a macro names that file's line or the macro in its text).
  bool Source(std::string_view source, const std::string& folder, int depth, int* lineNo) {
    size_t pos = 0;
    int own = 0;
    while (pos <= source.size()) {
      size_t nl = source.find('\n', pos);
      if (nl == std::string_view::npos) nl = source.size();
      std::string line(source.substr(pos, nl - pos));
      pos = nl + 1;
      ++own;
      // line_ stays on the top-level line while includes and macros run, so an unknown label used
      // inside them is reported at the line that brought them in.
      if (depth == 0) {
        *lineNo = own;
        line_ = own;
      }
      if (!Feed(line, folder, depth)) {
        if (depth > 0) error_ = "line " + std::to_string(own) + ": " + error_;
        return false;
      }
      if (nl == source.size()) break;
    }
    return true;
  }

  static std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
  }
  // Inside a string, copies a backslash and the byte after it to out and steps over both.
  static bool TakeEscape(const std::string& s, size_t& i, bool quoted, std::string& out) {
    // Taking both bytes together keeps an escaped quote from ending the string in the callers'
    // quote tracking. A backslash that ends the text is left to the caller as a plain character.
    if (!quoted || s[i] != '\\' || i + 1 >= s.size()) return false;
    out += s[i];
    out += s[++i];
    return true;
  }
  // The first word and the rest of a line, with comments outside strings removed.
  static void SplitHead(const std::string& raw, std::string* head, std::string* rest) {
    std::string line;
    bool quoted = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (TakeEscape(raw, i, quoted, line)) continue;
      if (c == '"') quoted = !quoted;
      // The test depends on quoted being up to date, so that a ; or // inside a string does not
      // cut the line.
      if (!quoted && (c == ';' || (c == '/' && i + 1 < raw.size() && raw[i + 1] == '/'))) break;
      line += c;
    }
    line = Trim(line);
    size_t sp = line.find_first_of(" \t");
    *head = line.substr(0, sp);
    *rest = sp == std::string::npos ? "" : Trim(line.substr(sp));
  }
  // Splits at commas outside strings and brackets.
  static std::vector<std::string> SplitArgs(const std::string& text) {
    // Pieces are trimmed but keep their quotes and escapes, because CallForm passes them on to be
    // tokenized again.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    int nest = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (TakeEscape(text, i, quoted, cur)) continue;
      if (c == '"') quoted = !quoted;
      if (!quoted && (c == '(' || c == '[')) ++nest;
      if (!quoted && (c == ')' || c == ']')) --nest;
      if (!quoted && nest == 0 && c == ',') {
        out.push_back(Trim(cur));
        cur.clear();
        continue;
      }
      cur += c;
    }
    // Blank text gives no arguments at all, while a trailing comma gives an empty last one: "a,"
    // becomes "a" and "". CallForm refuses empty arguments; a macro accepts them.
    if (!Trim(cur).empty() || !out.empty()) out.push_back(Trim(cur));
    return out;
  }

  // One source line: macro recording and expansion, .include, the call forms, or a plain
  // line for the assembler proper.
  bool Feed(const std::string& raw, const std::string& folder, int depth) {
    // Includes and macros share this depth, so a file that includes itself or a macro that uses
    // itself ends in an error and not in endless recursion.
    if (depth > 16) return Fail("macros or includes nested too deeply");
    std::string head, rest;
    SplitHead(raw, &head, &rest);
    // While a macro is being recorded, lines are kept unread up to the first .endm, even
    // directives. Definitions therefore do not nest, and mistakes in a body appear when it is
    // expanded.
    if (!macroName_.empty()) {
      if (head == ".endm") {
        // A later definition of the same name replaces the earlier one.
        macros_[macroName_] = macroBody_;
        macroName_.clear();
      } else {
        macroBody_.lines.push_back(raw);
      }
      return true;
    }
    if (head == ".macro") {
      std::vector<Token> toks;
      // The tokenizer drops commas, so parameter names may be separated by commas or blanks.
      if (!Tokenize(rest, toks, error_)) return false;
      if (toks.empty() || toks[0].quoted || !IsLabelName(toks[0].text)) return Fail(".macro needs a name");
      macroName_ = toks[0].text;
      macroBody_ = Macro{};
      for (size_t k = 1; k < toks.size(); ++k) macroBody_.params.push_back(toks[k].text);
      return true;
    }
    if (head == ".endm") return Fail(".endm without .macro");
    if (head == ".include") {
      if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return Fail(".include needs \"file\"");
      std::string name = rest.substr(1, rest.size() - 2);
      // Relative names start from the folder of the file being read, not from that of the
      // top-level source. Inside a macro this is the folder of the file that uses it.
      std::string path = !name.empty() && name[0] == '/' ? name : folder + "/" + name;
      std::string text;
      if (!ReadSourceFile(path, &text)) return Fail("cannot read " + path);
      // The nested line number is not needed here, since Source has already put it into error_.
      int ignored = 0;
      if (!Source(text, FolderOf(path), depth + 1, &ignored)) {
        error_ = "in " + name + " " + error_;
        return false;
      }
      return true;
    }
    // Macros are looked up before call forms and instructions, so a macro may take over an
    // instruction's name. They are matched by the first word of the line, hence a label in front
    // has to stand on a line of its own.
    if (auto m = macros_.find(head); m != macros_.end()) {
      std::vector<std::string> args = SplitArgs(rest);
      // A quoted argument goes in without its quotes, so a body can join texts.
      for (std::string& a : args)
        if (a.size() >= 2 && a.front() == '"' && a.back() == '"') a = a.substr(1, a.size() - 2);
      const Macro& macro = m->second;
      if (args.size() != macro.params.size())
        return Fail("macro " + head + " takes " + std::to_string(macro.params.size()) + " arguments");
      // Fetched once before the body runs, because nested expansions advance the counter. With
      // "loop\@:" in a body, the first expansion defines loop1 and the second loop2, which avoids
      // the duplicate label error.
      const std::string unique = std::to_string(++expansions_);
      for (const std::string& body : macro.lines) {
        std::string line;
        for (size_t i = 0; i < body.size(); ++i) {
          if (body[i] != '\\' || i + 1 >= body.size()) {
            line += body[i];
            continue;
          }
          if (body[i + 1] == '@') {
            line += unique;
            ++i;
            continue;
          }
          // The longest parameter name after the backslash.
          size_t best = 0, which = 0;
          // With parameters a and ab, the text \ab stands for ab. Where no name matches, the
          // backslash is copied, so string escapes in the body reach the tokenizer.
          for (size_t k = 0; k < macro.params.size(); ++k) {
            const std::string& p = macro.params[k];
            if (p.size() > best && body.compare(i + 1, p.size(), p) == 0) best = p.size(), which = k;
          }
          if (!best) {
            line += body[i];
            continue;
          }
          line += args[which];
          // Moves to the last character of the name; the loop's own increment then steps past it.
          i += best;
        }
        // Expanded lines go through Feed again, so a body may use other macros, includes and call
        // forms.
        if (!Feed(line, folder, depth + 1)) {
          error_ = "in " + head + ": " + error_;
          return false;
        }
      }
      return true;
    }
    if (head == "BUILTIN" || head == "BUILTIN_VALUE" || head == "FUNC" || head == "FUNC_VALUE") return CallForm(head, rest);
    // The raw line is passed on with its comment, which Tokenize removes itself.
    return Line(raw);
  }

  // BUILTIN name(a, b, ...) and FUNC $name(a, b, ...): the arguments pushed last first,
  // then the call (the _VALUE forms keep the result on the stack). An argument is an int,
  // a float, a "string", a variable as PUSH_VAR writes it, or &$function (its hash).
  bool CallForm(const std::string& head, const std::string& rest) {
    // Finding the bracket also proves that rest is not empty, which rest.back() needs.
    size_t open = rest.find('(');
    if (open == std::string::npos || rest.back() != ')') return Fail(head + " needs name(arguments)");
    std::string name = Trim(rest.substr(0, open));
    // For "f(1, 2)" open is 1 and the size 7, so four characters, "1, 2", are taken.
    std::vector<std::string> args = SplitArgs(rest.substr(open + 1, rest.size() - open - 2));
    // Going backwards leaves the first argument on top of the stack. The decrement inside the
    // condition lets the unsigned index end at 0 and handles a call without arguments.
    for (size_t k = args.size(); k-- > 0;) {
      const std::string& a = args[k];
      if (a.empty()) return Fail("empty argument " + std::to_string(k + 1));
      std::string line;
      int64_t v;
      // The first character decides for strings, function hashes and variables. Numbers are tried
      // as integers first, and a float needs a point: 2 is pushed as an int, 2.0 as a float, and
      // 1e3 is refused.
      if (a[0] == '"') line = "PUSH_STRING " + a;
      else if (a[0] == '&' && a.size() > 1) line = "PUSH_INT " + std::to_string(FunctionNameHash(a.c_str() + 1));
      else if (a[0] == '#' || a[0] == '@' || a[0] == '%' || a[0] == '_') line = "PUSH_VAR " + a;
      else if (ParseInt(a, &v)) line = "PUSH_INT " + a;
      else if (a.find('.') != std::string::npos) line = "PUSH_FLOAT " + a;
      else return Fail("argument " + std::to_string(k + 1) + " is not a value: " + a);
      // Each argument becomes an ordinary PUSH line, so a variable may carry modifiers, as in
      // "@x:int neg".
      if (!Line(line)) return false;
    }
    // Feed sends just the four call words here, so the first letter is enough to tell BUILTIN from
    // FUNC.
    const bool builtin = head[0] == 'B';
    const bool value = head.find("_VALUE") != std::string::npos;
    std::string call = builtin ? (value ? "CALL_BUILTIN " : "CALL_BUILTIN_DISCARD ") : (value ? "CALL " : "CALL_DISCARD ");
    return Line(call + name + " " + std::to_string(args.size()));
  }

  // Body lines are stored as written, comments included; parameters are replaced at expansion.
  struct Macro {
    std::vector<std::string> params;
    std::vector<std::string> lines;
  };
  std::map<std::string, Macro> macros_;
  // Not empty while a macro is being recorded; Feed and Run use it as that state.
  std::string macroName_;
  Macro macroBody_;
  int expansions_ = 0;
  void Put8(uint8_t v) { code_.push_back(v); }
  // Multi-byte values go out low byte first: 0x1234 becomes 34 12. U16 and U32 read them back the
  // same way.
  void Put16(uint16_t v) {
    Put8(static_cast<uint8_t>(v));
    Put8(static_cast<uint8_t>(v >> 8));
  }
  void Put32(uint32_t v) {
    for (int k = 0; k < 4; ++k) Put8(static_cast<uint8_t>(v >> (8 * k)));
  }
  // Overwrites four bytes that are already in the code, so Rel must have reserved them.
  void Put32At(size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) code_[at + k] = static_cast<uint8_t>(v >> (8 * k));
  }

  // Encodes one plain line: any number of labels, then at most one directive or instruction with
  // its operands.
  bool Line(const std::string& text) {
    std::vector<Token> toks;
    if (!Tokenize(text, toks, error_)) return false;
    size_t i = 0;
    while (i < toks.size() && !toks[i].quoted && toks[i].text.size() > 1 && toks[i].text.back() == ':' &&
           IsLabelName(toks[i].text.substr(0, toks[i].text.size() - 1))) {
      std::string name = toks[i].text.substr(0, toks[i].text.size() - 1);
      // The names that .function and .entry define live in the same table, so a label written
      // after a .function of that name is refused as well.
      if (labels_.count(name)) return Fail("label defined twice: " + name);
      // A label is the offset of the next byte to be written, so it also works on a line of its
      // own.
      labels_[name] = code_.size();
      ++i;
    }
    if (i >= toks.size()) return true;
    std::vector<Token> args(toks.begin() + static_cast<long>(i) + 1, toks.end());
    const std::string& head = toks[i].text;
    // Labels have been taken off by now, so a leading dot means a directive even though label
    // names may begin with one.
    if (!head.empty() && head[0] == '.') return Directive(head, args);
    const OpInfo* op = FindOpByName(head.c_str());
    if (!op) return Fail("unknown instruction " + head);
    return Instruction(*op, args);
  }

  // Both bounds are inclusive. *v may hold a value out of range when this fails, so callers must
  // not use it then.
  bool IntArg(const std::vector<Token>& a, size_t k, int64_t lo, int64_t hi, int64_t* v) {
    if (k >= a.size() || a[k].quoted || !ParseInt(a[k].text, v)) return Fail("number expected");
    if (*v < lo || *v > hi) return Fail("number out of range: " + a[k].text);
    return true;
  }

  bool Directive(const std::string& d, const std::vector<Token>& a) {
    if (d == ".lines") {
      int64_t v;
      if (!IntArg(a, 0, 0, 0x10000, &v)) return false;
      explicitLines_ = static_cast<int32_t>(v);
      return true;
    }
    if (d == ".scrambled") {
      scrambled_ = true;
      return true;
    }
    if (d == ".entry") {
      if (a.empty()) {
        // Without an operand the entry is the current offset, kept under a made-up label such as
        // $entry.12. It is assigned directly, so repeating .entry at the same offset does no harm.
        std::string label = "$entry." + std::to_string(code_.size());
        labels_[label] = code_.size();
        entryLabel_ = label;
      } else {
        int64_t v;
        if (ParseInt(a[0].text, &v)) {
          obj_.entryOffset = static_cast<int32_t>(v);
          // Drops an earlier label, which Run would otherwise resolve over this number.
          entryLabel_.clear();
        } else {
          entryLabel_ = a[0].text;
        }
      }
      return true;
    }
    if (d == ".function") {
      if (a.empty()) return Fail(".function needs a name");
      uint32_t hash;
      if (!ParseHashBraces(a[0].text, &hash)) hash = FunctionNameHash(a[0].text.c_str());
      size_t index = obj_.functions.size();
      // The current offset is the provisional start. A second operand names a label, and Run then
      // replaces the offset with that label's.
      obj_.functions.push_back({hash, static_cast<uint32_t>(code_.size())});
      if (a.size() >= 2) {
        functionLabels_.emplace_back(index, a[1].text);
      } else if (IsLabelName(a[0].text) && !labels_.count(a[0].text)) {
        // The function name also becomes a jump label, unless a label of that name exists, which
        // then keeps its own place.
        labels_[a[0].text] = code_.size();
      }
      return true;
    }
    if (d == ".byte" || d == ".word" || d == ".dword") {
      int width = d == ".byte" ? 1 : d == ".word" ? 2 : 4;
      for (size_t k = 0; k < a.size(); ++k) {
        int64_t v;
        // Signed and unsigned spellings both pass, so .byte -1 and .byte 255 each write FF; the
        // casts below keep the low bits for the width.
        if (!IntArg(a, k, -(int64_t{1} << 31), 0xFFFFFFFFll, &v)) return false;
        if (width == 1) Put8(static_cast<uint8_t>(v));
        else if (width == 2) Put16(static_cast<uint16_t>(v));
        else Put32(static_cast<uint32_t>(v));
      }
      return true;
    }
    return Fail("unknown directive " + d);
  }

  // The stored length includes the closing NUL: "ab" is written as 03 00 61 62 00. It must fit a
  // signed 16-bit value, because InstructionSize treats a negative count as invalid.
  bool Text(const std::vector<Token>& a) {
    if (a.size() != 1 || !a[0].quoted) return Fail("one quoted string expected");
    size_t n = a[0].text.size() + 1;
    if (n > 0x7FFF) return Fail("string too long");
    Put16(static_cast<uint16_t>(n));
    for (char c : a[0].text) Put8(static_cast<uint8_t>(c));
    Put8(0);
    return true;
  }

  // operandAt must be the current end of the code, where the four bytes are about to go. A number
  // is taken as the relative distance itself, not as a target offset.
  bool Rel(const Token& t, size_t operandAt) {
    int64_t v;
    if (!t.quoted && ParseInt(t.text, &v)) {
      Put32(static_cast<uint32_t>(v));
      return true;
    }
    if (t.quoted || !IsLabelName(t.text)) return Fail("label expected: " + t.text);
    // Distances count from the end of this operand, hence the + 4.
    fixups_.push_back({operandAt, operandAt + 4, t.text, line_});
    Put32(0);
    return true;
  }

  // Variable operand; defaultType is the opcode's type (element type for element forms).
  bool Var(const std::vector<Token>& a, bool element, int defaultType) {
    if (a.empty() || a[0].quoted) return Fail("variable expected");
    std::string s = a[0].text;
    int scope = -1;
    for (int k = 0; k < 4; ++k)
      if (s[0] == kSigils[k]) scope = k;
    if (scope < 0) return Fail("variable needs a scope sigil (# @ % _): " + s);
    int type = defaultType, indices = 0;
    int64_t cache = 0;
    bool haveCache = false;
    // The word has the form sigil, name, :type, [k], /cache. It is taken apart from the right, and
    // each part is cut off so that the next search sees only what is left.
    size_t slash = s.find('/');
    if (slash != std::string::npos) {
      if (!ParseInt(s.substr(slash + 1), &cache) || cache < -32768 || cache > 32767)
        return Fail("bad cache word in " + s);
      haveCache = true;
      s.resize(slash);
    }
    size_t bracket = s.find('[');
    if (bracket != std::string::npos) {
      if (s.back() != ']') return Fail("bad index count in " + s);
      int64_t k;
      // One to three, since the flags keep the index count in two bits and zero means no indices.
      if (!ParseInt(s.substr(bracket + 1, s.size() - bracket - 2), &k) || k < 1 || k > 3)
        return Fail("index count must be 1 to 3 in " + s);
      indices = static_cast<int>(k);
      s.resize(bracket);
    }
    size_t colon = s.find(':');
    if (colon != std::string::npos) {
      // A written type overrides the one implied by the opcode.
      type = TypeByName(s.substr(colon + 1));
      if (type < 0) return Fail("unknown type in " + a[0].text);
      s.resize(colon);
    }
    uint32_t hash;
    std::string name = s;
    if (!ParseHashBraces(s.substr(1), &hash)) {
      if (name.size() < 2) return Fail("variable name expected: " + a[0].text);
      // The name is hashed together with its sigil, so #x and @x are different strings to the
      // hash. In the {HEX} form the sigil only gives the scope.
      hash = VariableNameHash(name.c_str());
    }
    // The cache word carries a local's slot, so it has to be written even when it is 0; for other
    // scopes it defaults to 0.
    if (scope == SCOPE_LOCAL && !haveCache) return Fail("local variable needs its slot /N: " + a[0].text);
    int inc = 0, mod = 0;
    int64_t rawFlags = -1;
    // Step and sign modifiers are kept apart, so one of each may be combined, as in "post++ neg".
    // Within a group the last one counts.
    for (size_t k = 1; k < a.size(); ++k) {
      const std::string& m = a[k].text;
      if (m == "pre++") inc = 1;
      else if (m == "pre--") inc = 2;
      else if (m == "post++") inc = 3;
      else if (m == "post--") inc = 4;
      else if (m == "neg") mod = 1;
      else if (m == "lnot") mod = 2;
      else if (m == "bnot") mod = 3;
      else if (m.rfind("flags=", 0) == 0) {
        if (!ParseInt(m.substr(6), &rawFlags) || rawFlags < 0 || rawFlags > 0xFFFF) return Fail("bad flags " + m);
      } else {
        return Fail("unknown modifier " + m);
      }
    }
    // With flags= the scope, type and index count in the text no longer reach the object, so their
    // consistency is not checked. VarText depends on this for flags it cannot put into words.
    if (rawFlags < 0) {  // raw flags say everything themselves
      if (element && indices == 0) return Fail("element instruction needs [k] indices: " + a[0].text);
      if (!element && indices) return Fail("indices only for element instructions: " + a[0].text);
      if (element && type > 2) return Fail("element type must be int, float or string: " + a[0].text);
    }
    uint16_t flags = rawFlags >= 0 ? static_cast<uint16_t>(rawFlags) : MakeVarFlags(scope, type, inc, mod, indices);
    // Eight bytes in all: flags, hash, cache word. VarText's caller reads them at offsets 0, 2 and
    // 6.
    Put16(flags);
    Put32(hash);
    Put16(static_cast<uint16_t>(cache));
    return true;
  }

  bool Types(const std::vector<Token>& a) {
    Put16(static_cast<uint16_t>(a.size()));
    for (const Token& t : a) {
      int type = TypeByName(t.text);
      int64_t raw;
      // Numbers up to 255 are accepted so that type bytes without a name, which the disassembler
      // prints as numbers, can be written.
      if (type < 0 && ParseInt(t.text, &raw) && raw >= 0 && raw <= 255) type = static_cast<int>(raw);
      if (type < 0) return Fail("type expected: " + t.text);
      Put8(static_cast<uint8_t>(type));
    }
    return true;
  }

  // Accepts {HEX}, a plain number used as the hash, or a name. A built-in name must be in the
  // registered table, whereas a script function's name is simply hashed and not compared with the
  // .function entries.
  bool CallTarget(const Token& t, uint32_t* hash, bool builtin) {
    if (ParseHashBraces(t.text, hash)) return true;
    int64_t v;
    if (ParseInt(t.text, &v)) {
      *hash = static_cast<uint32_t>(v);
      return true;
    }
    if (builtin) {
      const BuiltinEntry* e = FindBuiltinByName(t.text.c_str());
      if (!e) return Fail("unknown built-in " + t.text + " (write its hash as {HEX})");
      *hash = e->hash;
      return true;
    }
    *hash = FunctionNameHash(t.text.c_str());
    return true;
  }

  bool Instruction(const OpInfo& op, const std::vector<Token>& a) {
    size_t start = code_.size();
    // The opcode goes out before the operands are checked. A bad operand leaves it in code_, which
    // does no harm because Run then returns without the code.
    Put16(op.code);
    // Typed opcodes below 0x800 keep their type in the low three bits: 2 there makes string the
    // default for the variable.
    int opType = op.code < 0x800 ? (op.code & 7) : 0;
    auto want = [&](size_t n) -> bool {
      if (a.size() != n) return Fail(std::string(op.name) + " takes " + std::to_string(n) + " operand(s)");
      return true;
    };
    switch (op.kind) {
      case OperandKind::None:
        return want(0);
      case OperandKind::Int32: {
        int64_t v;
        // The range covers signed and unsigned 32-bit spellings; -1 and 0xFFFFFFFF give the same
        // bytes.
        if (!want(1) || !IntArg(a, 0, INT32_MIN, 0xFFFFFFFFll, &v)) return false;
        Put32(static_cast<uint32_t>(v));
        return true;
      }
      case OperandKind::Float32: {
        if (!want(1)) return false;
        // Must come before strtof, which reads hexadecimal as a value: 0x3F800000 is meant as the
        // bits of 1.0, not as 1065353216.
        if (a[0].text.rfind("0x", 0) == 0 || a[0].text.rfind("0X", 0) == 0) {  // raw bits
          int64_t bits;
          if (!ParseInt(a[0].text, &bits) || bits < 0 || bits > 0xFFFFFFFFll) return Fail("float bits expected");
          Put32(static_cast<uint32_t>(bits));
          return true;
        }
        char* end;
        float f = std::strtof(a[0].text.c_str(), &end);
        if (*end || a[0].quoted || a[0].text.empty()) return Fail("float expected");
        Put32(FloatToBits(f));
        return true;
      }
      case OperandKind::Int16: {
        int64_t v;
        if (!want(1) || !IntArg(a, 0, -32768, 32767, &v)) return false;
        Put16(static_cast<uint16_t>(v));
        // Feeds the line count that Run uses when there is no .lines.
        if (op.code == OP_LINE && v > maxLine_) maxLine_ = static_cast<int32_t>(v);
        return true;
      }
      case OperandKind::Text:
        return Text(a);
      case OperandKind::Var:
        // PUSH_VAR does not take its type from the opcode bits; it comes from :type in the
        // operand, with int when none is written.
        return Var(a, false, op.code == OP_PUSH_VAR ? VT_INT : opType);
      case OperandKind::ElemVar:
        return Var(a, true, op.code == OP_PUSH_ELEM ? VT_INT : opType);
      case OperandKind::Call: {
        if (a.size() != 2 && a.size() != 3) return Fail("CALL takes a function and an argument count");
        uint32_t hash;
        int64_t argc, cache = 0;
        if (!CallTarget(a[0], &hash, false) || !IntArg(a, 1, -32768, 32767, &argc)) return false;
        if (a.size() == 3 && !IntArg(a, 2, 0, 0xFFFFFFFFll, &cache)) return false;
        // The stored order differs from the text: the optional third operand, the cache word, goes
        // between the hash and the argument count.
        Put32(hash);
        Put32(static_cast<uint32_t>(cache));
        Put16(static_cast<uint16_t>(argc));
        return true;
      }
      case OperandKind::Builtin: {
        if (!want(2)) return false;
        uint32_t hash;
        int64_t argc;
        if (!CallTarget(a[0], &hash, true) || !IntArg(a, 1, -32768, 32767, &argc)) return false;
        Put32(hash);
        Put16(static_cast<uint16_t>(argc));
        return true;
      }
      case OperandKind::Types:
        return Types(a);
      case OperandKind::Rel:
        if (!want(1)) return false;
        // The operand begins right after the two opcode bytes.
        return Rel(a[0], start + 2);
      case OperandKind::Table:
        if (a.empty()) return Fail("JUMP_TABLE needs at least one target");
        Put16(static_cast<uint16_t>(a.size()));
        // Each entry counts from its own end. In a two-entry table at offset 0 the entries lie at
        // 4 and 8, so a label at 20 is stored as 12 and then as 8.
        for (const Token& t : a)
          if (!Rel(t, code_.size())) return false;
        return true;
    }
    return true;
  }

  // Collects functions and the entry offset; the code grows separately in code_ until Run joins
  // them.
  ParsedObject obj_;
  std::vector<uint8_t> code_;
  std::map<std::string, size_t> labels_;
  std::vector<Fixup> fixups_;
  // Index into obj_.functions and the label that gives its start, for functions written with a
  // second operand.
  std::vector<std::pair<size_t, std::string>> functionLabels_;
  std::string entryLabel_;
  std::string error_;
  // -1 means that no .lines was given, so that an explicit 0 still counts.
  int32_t explicitLines_ = -1;
  int32_t maxLine_ = -1;
  bool scrambled_ = false;
  int line_ = 0;
};

// ---- disassembler ----

inline uint16_t U16(const std::vector<uint8_t>& c, size_t at) { return static_cast<uint16_t>(c[at] | c[at + 1] << 8); }
// Callers must have checked that four bytes are there. The widening keeps a top byte of 0x80 or
// more from being shifted into the sign of an int.
inline uint32_t U32(const std::vector<uint8_t>& c, size_t at) {
  return uint32_t{c[at]} | uint32_t{c[at + 1]} << 8 | uint32_t{c[at + 2]} << 16 | uint32_t{c[at + 3]} << 24;
}

// Bytes of the instruction at `at`, or 0 when it does not fit in the code.
size_t InstructionSize(const std::vector<uint8_t>& c, size_t at, const OpInfo* op) {
  size_t n = c.size();
  if (!op) return 0;
  // The fixed part is checked first, so that the count word read below lies inside the code.
  size_t fixed = FixedOperandBytes(op->kind);
  if (at + 2 + fixed > n) return 0;
  size_t size = 2 + fixed;
  if (op->kind == OperandKind::Text || op->kind == OperandKind::Types || op->kind == OperandKind::Table) {
    // These kinds start with a count: bytes for text, one byte per type, four per table entry. The
    // text "ab" thus takes 2 + 2 + 3 = 7 bytes with its opcode.
    int16_t count = static_cast<int16_t>(U16(c, at + 2));
    if (count < 0) return 0;
    size_t extra = static_cast<size_t>(count) * (op->kind == OperandKind::Table ? 4 : 1);
    // A text has at least its NUL and a table at least one target, so zero is invalid for both; an
    // empty type list is allowed.
    if (op->kind == OperandKind::Text && count < 1) return 0;
    if (op->kind == OperandKind::Table && count < 1) return 0;
    size += extra;
    if (at + size > n) return 0;
  }
  return size;
}

std::string Hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "{%08X}", v);
  return b;
}

std::string Quote(const uint8_t* p, size_t n) {
  // The CP932 text back as UTF-8 where it converts cleanly, other bytes as \xHH.
  std::string raw(reinterpret_cast<const char*>(p), n);
  std::string utf8 = Cp932ToUtf8(raw);
  // Converting back and comparing finds bytes that the UTF-8 form would lose. One such byte is
  // enough to print the whole text as \xHH.
  bool clean = Utf8ToCp932(utf8) == raw;
  std::string out = "\"";
  if (clean) {
    for (char ch : utf8) {
      // Without the cast, UTF-8 bytes from 0x80 up could be negative and would pass for control
      // characters.
      unsigned char u = static_cast<unsigned char>(ch);
      if (ch == '\n') out += "\\n";
      else if (ch == '\t') out += "\\t";
      else if (ch == '\r') out += "\\r";
      else if (ch == '"') out += "\\\"";
      else if (ch == '\\') out += "\\\\";
      else if (u < 0x20 || u == 0x7F) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02X", u);
        out += b;
      } else out += ch;
    }
  } else {
    for (size_t k = 0; k < n; ++k) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", p[k]);
      out += b;
    }
  }
  return out + "\"";
}

std::string VarText(uint16_t flags, uint32_t hash, int16_t cache, bool element) {
  int inc = flags & kVarIncMask, mod = (flags >> kVarModShift) & 3, scope = (flags >> kVarScopeShift) & 7;
  int type = (flags >> kVarTypeShift) & 7, indices = (flags >> kVarIndexShift) & 3;
  // Canonical means that the written words can rebuild these flags. Otherwise @ is a mere
  // placeholder and the exact value follows as flags=.
  bool canonical = scope <= 3 && inc <= 4 && (flags >> 13) == 0 &&
                   (element ? (type <= 2 && indices >= 1) : (type <= 5 && indices == 0));
  std::string s;
  s += canonical ? kSigils[scope] : '@';
  s += Hex8(hash);
  if (canonical) {
    s += ':';
    s += kTypeNames[type];
    if (element) s += "[" + std::to_string(indices) + "]";
  }
  // The cache word is printed even when it is 0, since a local variable is refused without it.
  s += "/" + std::to_string(cache);
  if (!canonical) {
    char b[24];
    std::snprintf(b, sizeof b, " flags=0x%04X", flags);
    return s + b;
  }
  // The positions match the numbers Var assigns: 3 is post++ and mod 1 is neg.
  static const char* const incs[5] = {"", " pre++", " pre--", " post++", " post--"};
  static const char* const mods[4] = {"", " neg", " lnot", " bnot"};
  return s + incs[inc] + mods[mod];
}

}  // namespace

uint32_t FunctionNameHash(const char* name) { return VariableNameHash(name); }

// Includes are looked up from the current folder here, as no source path is known.
AsmResult Assemble(std::string_view source) { return Assembler().Run(source); }

AsmResult AssembleFile(const std::string& path) {
  AsmResult r;
  std::string text;
  if (!ReadSourceFile(path, &text)) {
    // Keeps the "line N: " beginning of other errors, from which the command-line tool cuts the
    // first four characters.
    r.error = "line 0: cannot read " + path;
    return r;
  }
  return Assembler().Run(text, FolderOf(path));
}

std::string DisassembleObject(const ParsedObject& p, bool scrambled) {
  const std::vector<uint8_t>& c = p.code;
  // Instruction starts by a linear sweep; labels at jump targets that are starts.
  std::set<size_t> starts;
  // Where nothing decodes, the sweep moves on by two bytes, the size of the .word printed there. A
  // single last byte is not a start.
  for (size_t at = 0; at + 2 <= c.size();) {
    starts.insert(at);
    size_t n = InstructionSize(c, at, FindOp(U16(c, at)));
    at += n ? n : 2;
  }
  // A jump gets a label only if it lands on an instruction start; others are printed as plain
  // distances.
  std::set<size_t> targets;
  auto relTarget = [&](size_t operandEnd, int32_t rel) -> int64_t { return static_cast<int64_t>(operandEnd) + rel; };
  for (size_t at : starts) {
    const OpInfo* op = FindOp(U16(c, at));
    size_t n = InstructionSize(c, at, op);
    if (!n) continue;
    if (op->kind == OperandKind::Rel) {
      // The operand ends six bytes in, two of opcode and four of distance, which is the base the
      // assembler counts from.
      int64_t t = relTarget(at + 6, static_cast<int32_t>(U32(c, at + 2)));
      if (t >= 0 && starts.count(static_cast<size_t>(t))) targets.insert(static_cast<size_t>(t));
    } else if (op->kind == OperandKind::Table) {
      size_t count = U16(c, at + 2);
      for (size_t k = 0; k < count; ++k) {
        size_t e = at + 4 + 4 * k;
        int64_t t = relTarget(e + 4, static_cast<int32_t>(U32(c, e)));
        if (t >= 0 && starts.count(static_cast<size_t>(t))) targets.insert(static_cast<size_t>(t));
      }
    }
  }
  // Offset 30 becomes L_00001E, a valid label name.
  auto labelOf = [](size_t at) {
    char b[32];
    std::snprintf(b, sizeof b, "L_%06zX", at);
    return std::string(b);
  };
  for (const FunctionEntry& f : p.functions)
    if (starts.count(f.codeOffset)) targets.insert(f.codeOffset);
  if (p.entryOffset >= 0 && starts.count(static_cast<size_t>(p.entryOffset))) targets.insert(static_cast<size_t>(p.entryOffset));

  std::string out;
  char b[96];
  std::snprintf(b, sizeof b, ".lines %d\n", p.lineCount);
  out += b;
  if (scrambled) out += ".scrambled\n";
  if (p.entryOffset >= 0) {
    out += ".entry " + (targets.count(static_cast<size_t>(p.entryOffset)) ? labelOf(static_cast<size_t>(p.entryOffset))
                                                                        : std::to_string(p.entryOffset)) +
           "\n";
  }
  for (const FunctionEntry& f : p.functions) {
    if (targets.count(f.codeOffset)) {
      out += ".function " + Hex8(f.nameHash) + " " + labelOf(f.codeOffset) + "\n";
    } else {
      // A function offset inside an instruction: keep it by a label on raw bytes.
      out += ".function " + Hex8(f.nameHash) + " " + labelOf(f.codeOffset) + "\n";
      targets.insert(f.codeOffset);
    }
  }
  size_t at = 0;
  while (at < c.size()) {
    if (targets.count(at)) out += labelOf(at) + ":\n";
    const OpInfo* op = at + 2 <= c.size() ? FindOp(U16(c, at)) : nullptr;
    size_t n = op ? InstructionSize(c, at, op) : 0;
    // A label inside this instruction forces raw bytes, so that it keeps its place.
    bool split = false;
    // Looks only inside the instruction; a label on its first byte is fine.
    for (size_t k = at + 1; n && k < at + n; ++k)
      if (targets.count(k)) split = true;
    if (!op || !n || split) {
      // A word would hide a label on its second byte, so a single byte is written in that case and
      // decoding is tried again at the next offset.
      if (at + 2 <= c.size() && !split && !targets.count(at + 1)) {
        std::snprintf(b, sizeof b, "  .word 0x%04X\n", U16(c, at));
        out += b;
        at += 2;
      } else {
        std::snprintf(b, sizeof b, "  .byte 0x%02X\n", c[at]);
        out += b;
        at += 1;
      }
      continue;
    }
    out += "  ";
    out += op->name;
    size_t o = at + 2;
    switch (op->kind) {
      case OperandKind::None:
        break;
      case OperandKind::Int32:
        out += " " + std::to_string(static_cast<int32_t>(U32(c, o)));
        break;
      case OperandKind::Float32: {
        uint32_t bits = U32(c, o);
        float f = BitsToFloat(bits);
        // Nine significant digits are enough to tell any two floats apart; 0.1f prints as
        // 0.100000001. The result is read back and compared, and infinities and NaNs go out as raw
        // 0x bits.
        std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
        if (f == f && FloatToBits(std::strtof(b, nullptr)) == bits && std::strchr(b, 'n') == nullptr &&
            std::strchr(b, 'i') == nullptr)
          out += std::string(" ") + b;
        else {
          std::snprintf(b, sizeof b, " 0x%08X", bits);
          out += b;
        }
        break;
      }
      case OperandKind::Int16:
        out += " " + std::to_string(static_cast<int16_t>(U16(c, o)));
        break;
      case OperandKind::Text: {
        size_t len = U16(c, o);
        // The last byte is the NUL the assembler adds; other texts go as raw bytes.
        if (c[o + 2 + len - 1] == 0) out += " " + Quote(&c[o + 2], len - 1);
        else {
          // Takes back the two spaces and the name already added, since this text has to be
          // written as data.
          out.resize(out.size() - std::strlen(op->name) - 2);
          std::snprintf(b, sizeof b, "  .word 0x%04X 0x%04X\n", op->code, static_cast<unsigned>(len));
          out += b;
          for (size_t k = 0; k < len; ++k) {
            std::snprintf(b, sizeof b, "  .byte 0x%02X\n", c[o + 2 + k]);
            out += b;
          }
          // The raw lines end in their own newline, so the common ending of the loop is skipped
          // and the position moved on here.
          at += n;
          continue;
        }
        break;
      }
      case OperandKind::Var:
      case OperandKind::ElemVar:
        out += " " + VarText(U16(c, o), U32(c, o + 2), static_cast<int16_t>(U16(c, o + 6)),
                             op->kind == OperandKind::ElemVar);
        break;
      case OperandKind::Call: {
        out += " " + Hex8(U32(c, o)) + " " + std::to_string(static_cast<int16_t>(U16(c, o + 8)));
        // A zero cache word is left out, as the assembler fills in 0 by itself.
        if (uint32_t cache = U32(c, o + 4)) {
          std::snprintf(b, sizeof b, " 0x%08X", cache);
          out += b;
        }
        break;
      }
      case OperandKind::Builtin: {
        const BuiltinEntry* e = FindBuiltin(U32(c, o));
        // An unregistered built-in is written as {HEX}, which the assembler accepts without a
        // table lookup.
        out += " " + (e && e->name ? std::string(e->name) : Hex8(U32(c, o))) + " " +
               std::to_string(static_cast<int16_t>(U16(c, o + 4)));
        break;
      }
      case OperandKind::Types: {
        size_t count = U16(c, o);
        for (size_t k = 0; k < count; ++k) {
          uint8_t t = c[o + 2 + k];
          out += " ";
          out += t <= 5 ? kTypeNames[t] : std::to_string(t);
        }
        break;
      }
      case OperandKind::Rel: {
        int32_t rel = static_cast<int32_t>(U32(c, o));
        int64_t t = static_cast<int64_t>(o + 4) + rel;
        // The plain distance is what Rel stores unchanged when it is given a number.
        out += " " + (t >= 0 && targets.count(static_cast<size_t>(t)) ? labelOf(static_cast<size_t>(t))
                                                                      : std::to_string(rel));
        break;
      }
      case OperandKind::Table: {
        size_t count = U16(c, o);
        for (size_t k = 0; k < count; ++k) {
          // Skips the count word, then four bytes per entry; the distance counts from the end of
          // that entry.
          size_t e = o + 2 + 4 * k;
          int32_t rel = static_cast<int32_t>(U32(c, e));
          int64_t t = static_cast<int64_t>(e + 4) + rel;
          out += " " + (t >= 0 && targets.count(static_cast<size_t>(t)) ? labelOf(static_cast<size_t>(t))
                                                                        : std::to_string(rel));
        }
        break;
      }
    }
    out += "\n";
    at += n;
  }
  // Labels at the very end (a function or jump that points at the end is invalid, but
  // a label there keeps the text assembling).
  return out;
}

std::string Disassemble(const uint8_t* data, size_t size) {
  ParsedObject p;
  ObjectParseError e = ParseObjectFile(data, size, &p);
  // The failure text begins with a semicolon, so the assembler would read it as a comment.
  if (e != ObjectParseError::None) return std::string("; not a script object: ") + ObjectParseErrorText(e) + "\n";
  return DisassembleObject(p, p.scrambled);
}

// Assembles, then installs from the serialized bytes. Returns null if either step fails, with the
// reason in *error when error is given.
ScriptObject* AssembleAndInstall(const char* name, std::string_view source, std::string* error, uint64_t fileTime) {
  AsmResult r = Assemble(source);
  if (!r.ok) {
    if (error) *error = r.error;
    return nullptr;
  }
  std::vector<uint8_t> bytes = r.Bytes();
  ObjectParseError e;
  ScriptObject* o = InstallScriptObject(name, bytes.data(), bytes.size(), fileTime, &e);
  // The parse error is read only after a failed install.
  if (!o && error) *error = ObjectParseErrorText(e);
  return o;
}

}  // namespace vlasm
