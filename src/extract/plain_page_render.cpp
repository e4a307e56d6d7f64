// Rendering straight from the tags. A chapter page is mostly text, <br> and a few well-closed
// blocks, and building the parser's whole tree for it costs several times what the text itself
// does. This renderer follows the tokenizer and the tree builder's rules for such pages exactly,
// keeps only the stack of open elements, and hands every text and every break request to the
// same writer in the same order as the walk over the tree would. Whatever it does not follow
// exactly (tables, forms, foreign content, misnested formatting, odd comments and references,
// characters the parser would replace) ends the attempt, and the caller builds the tree.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/page_render.h"
#include "extract/render_writer.h"

namespace {

using html_render::BreaksAround;
using html_render::IsSkippedTag;
using html_render::Writer;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiAlnum(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9');
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view lowerWord) {
  if (pos + lowerWord.size() > text.size()) return false;
  for (size_t i = 0; i < lowerWord.size(); ++i) {
    if (Lower(text[pos + i]) != lowerWord[i]) return false;
  }
  return true;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// --- Character references --------------------------------------------------------------------

struct NamedReference {
  std::string_view name;
  char32_t codePoint;
};

// The references pages use, each with its semicolon: HTML 4's set and &apos;. Any other name
// ends the attempt, so a reference the parser reads differently is never guessed at.
constexpr NamedReference kNamedReferences[] = {
    {"quot", 34},     {"amp", 38},       {"apos", 39},      {"lt", 60},       {"gt", 62},
    {"OElig", 338},   {"oelig", 339},    {"Scaron", 352},   {"scaron", 353},  {"Yuml", 376},
    {"fnof", 402},    {"circ", 710},     {"tilde", 732},    {"Alpha", 913},   {"Beta", 914},
    {"Gamma", 915},   {"Delta", 916},    {"Epsilon", 917},  {"Zeta", 918},    {"Eta", 919},
    {"Theta", 920},   {"Iota", 921},     {"Kappa", 922},    {"Lambda", 923},  {"Mu", 924},
    {"Nu", 925},      {"Xi", 926},       {"Omicron", 927},  {"Pi", 928},      {"Rho", 929},
    {"Sigma", 931},   {"Tau", 932},      {"Upsilon", 933},  {"Phi", 934},     {"Chi", 935},
    {"Psi", 936},     {"Omega", 937},    {"alpha", 945},    {"beta", 946},    {"gamma", 947},
    {"delta", 948},   {"epsilon", 949},  {"zeta", 950},     {"eta", 951},     {"theta", 952},
    {"iota", 953},    {"kappa", 954},    {"lambda", 955},   {"mu", 956},      {"nu", 957},
    {"xi", 958},      {"omicron", 959},  {"pi", 960},       {"rho", 961},     {"sigmaf", 962},
    {"sigma", 963},   {"tau", 964},      {"upsilon", 965},  {"phi", 966},     {"chi", 967},
    {"psi", 968},     {"omega", 969},    {"thetasym", 977}, {"upsih", 978},   {"piv", 982},
    {"ensp", 8194},   {"emsp", 8195},    {"thinsp", 8201},  {"zwnj", 8204},   {"zwj", 8205},
    {"lrm", 8206},    {"rlm", 8207},     {"ndash", 8211},   {"mdash", 8212},  {"lsquo", 8216},
    {"rsquo", 8217},  {"sbquo", 8218},   {"ldquo", 8220},   {"rdquo", 8221},  {"bdquo", 8222},
    {"dagger", 8224}, {"Dagger", 8225},  {"bull", 8226},    {"hellip", 8230}, {"permil", 8240},
    {"prime", 8242},  {"Prime", 8243},   {"lsaquo", 8249},  {"rsaquo", 8250}, {"oline", 8254},
    {"frasl", 8260},  {"euro", 8364},    {"image", 8465},   {"weierp", 8472}, {"real", 8476},
    {"trade", 8482},  {"alefsym", 8501}, {"larr", 8592},    {"uarr", 8593},   {"rarr", 8594},
    {"darr", 8595},   {"harr", 8596},    {"crarr", 8629},   {"lArr", 8656},   {"uArr", 8657},
    {"rArr", 8658},   {"dArr", 8659},    {"hArr", 8660},    {"forall", 8704}, {"part", 8706},
    {"exist", 8707},  {"empty", 8709},   {"nabla", 8711},   {"isin", 8712},   {"notin", 8713},
    {"ni", 8715},     {"prod", 8719},    {"sum", 8721},     {"minus", 8722},  {"lowast", 8727},
    {"radic", 8730},  {"prop", 8733},    {"infin", 8734},   {"ang", 8736},    {"and", 8743},
    {"or", 8744},     {"cap", 8745},     {"cup", 8746},     {"int", 8747},    {"there4", 8756},
    {"sim", 8764},    {"cong", 8773},    {"asymp", 8776},   {"ne", 8800},     {"equiv", 8801},
    {"le", 8804},     {"ge", 8805},      {"sub", 8834},     {"sup", 8835},    {"nsub", 8836},
    {"sube", 8838},   {"supe", 8839},    {"oplus", 8853},   {"otimes", 8855}, {"perp", 8869},
    {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},   {"lfloor", 8970}, {"rfloor", 8971},
    {"lang", 10216},  {"rang", 10217},   {"loz", 9674},     {"spades", 9824}, {"clubs", 9827},
    {"hearts", 9829}, {"diams", 9830},
};

// U+00A0 to U+00FF, in order.
constexpr std::string_view kLatin1References[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// 0 when the name is not one this renderer knows.
char32_t NamedReferenceValue(std::string_view name) {
  static const std::vector<NamedReference> sorted = [] {
    std::vector<NamedReference> all(std::begin(kNamedReferences), std::end(kNamedReferences));
    for (size_t i = 0; i < std::size(kLatin1References); ++i)
      all.push_back({kLatin1References[i], static_cast<char32_t>(0xA0 + i)});
    std::sort(all.begin(), all.end(),
              [](const NamedReference& a, const NamedReference& b) { return a.name < b.name; });
    return all;
  }();
  const auto found = std::lower_bound(
      sorted.begin(), sorted.end(), name,
      [](const NamedReference& reference, std::string_view key) { return reference.name < key; });
  return found != sorted.end() && found->name == name ? found->codePoint : 0;
}

// Code points a numeric reference may name for this renderer: those the parser takes as they
// are, without a replacement, and none that it counts as white space.
bool IsPlainCodePoint(char32_t cp) {
  if (cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  return cp <= 0x10FFFF;
}

// --- Element classes ----------------------------------------------------------------------

enum class Special : std::uint8_t { No, Yes, Unsure };

struct TagClass {
  bool formatting = false;  // kept in the list of active formatting elements
  bool block = false;       // one of kBlocks
  bool impliedEnd = false;  // closed by "generate implied end tags"
  Special special = Special::Unsure;
};

constexpr GumboTag kFormatting[] = {
    GUMBO_TAG_A,      GUMBO_TAG_B,  GUMBO_TAG_BIG, GUMBO_TAG_CODE,  GUMBO_TAG_EM,
    GUMBO_TAG_FONT,   GUMBO_TAG_I,  GUMBO_TAG_S,   GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE,
    GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U};

// Blocks whose start tag closes an open paragraph and whose end tag closes up to the block.
constexpr GumboTag kBlocks[] = {
    GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE,
    GUMBO_TAG_CENTER,  GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,        GUMBO_TAG_DIV,
    GUMBO_TAG_DL,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
    GUMBO_TAG_FOOTER,  GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,     GUMBO_TAG_MAIN,
    GUMBO_TAG_MENU,    GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_P,
    GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY,  GUMBO_TAG_UL};

// Elements that may stand on the stack here and that the parser does not count as special.
constexpr GumboTag kOrdinary[] = {
    GUMBO_TAG_SPAN,   GUMBO_TAG_LABEL, GUMBO_TAG_ABBR,  GUMBO_TAG_ACRONYM, GUMBO_TAG_CITE,
    GUMBO_TAG_DFN,    GUMBO_TAG_KBD,   GUMBO_TAG_Q,     GUMBO_TAG_SAMP,    GUMBO_TAG_SUB,
    GUMBO_TAG_SUP,    GUMBO_TAG_VAR,   GUMBO_TAG_TIME,  GUMBO_TAG_MARK,    GUMBO_TAG_BDI,
    GUMBO_TAG_BDO,    GUMBO_TAG_INS,   GUMBO_TAG_DEL,   GUMBO_TAG_RUBY,    GUMBO_TAG_DATA,
    GUMBO_TAG_CANVAS, GUMBO_TAG_VIDEO, GUMBO_TAG_AUDIO, GUMBO_TAG_UNKNOWN};

bool IsHeading(GumboTag tag) {
  return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6;
}

struct TagClasses {
  std::array<TagClass, GUMBO_TAG_LAST + 1> of{};
  TagClasses() {
    for (const GumboTag tag : kFormatting)
      of[tag] = {true, false, false, Special::No};
    for (const GumboTag tag : kOrdinary)
      of[tag].special = Special::No;
    for (const GumboTag tag : kBlocks) {
      of[tag].block = true;
      of[tag].special = Special::Yes;
    }
    for (const GumboTag tag : {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5,
                               GUMBO_TAG_H6, GUMBO_TAG_LI, GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_P})
      of[tag].special = Special::Yes;
    for (const GumboTag tag : {GUMBO_TAG_LI, GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_P})
      of[tag].impliedEnd = true;
    // The parser's list of special elements predates <main>: an end tag of another kind may
    // close it. Walks that meet it are left to the tree.
    of[GUMBO_TAG_MAIN].special = Special::Unsure;
  }
};

const TagClass& ClassOf(GumboTag tag) {
  static const TagClasses classes;
  return classes.of[tag];
}

// Elements the head's rules insert and close at once; they render nothing wherever they stand.
bool IsHeadVoid(GumboTag tag) {
  return tag == GUMBO_TAG_BASE || tag == GUMBO_TAG_BASEFONT || tag == GUMBO_TAG_BGSOUND ||
         tag == GUMBO_TAG_MENUITEM || tag == GUMBO_TAG_LINK || tag == GUMBO_TAG_META;
}

// Elements whose content the head's rules read as text; none of them renders it.
bool IsHeadRawText(GumboTag tag) {
  return tag == GUMBO_TAG_TITLE || tag == GUMBO_TAG_NOFRAMES || tag == GUMBO_TAG_STYLE ||
         tag == GUMBO_TAG_SCRIPT;
}

// --- The renderer ----------------------------------------------------------------------------

enum class Mode { Initial, BeforeHead, InHead, AfterHead, InBody, AfterBody, AfterAfterBody };

class PlainRenderer {
 public:
  explicit PlainRenderer(std::string_view html) : in(html) { writer.Reserve(html.size() / 2); }

  std::optional<std::string> Run() {
    if (std::memchr(in.data(), '\0', in.size()) != nullptr) return std::nullopt;
    while (pos < in.size() && !failed) {
      if (in[pos] == '<') {
        Markup();
      } else if (in[pos] == '&') {
        Reference();
      } else {
        Text();
      }
    }
    if (failed) return std::nullopt;
    return writer.Take();
  }

 private:
  // --- Tokens ---

  // A run of characters up to the next '<' or '&'.
  void Text() {
    const size_t start = pos;
    while (pos < in.size()) {
      const auto c = static_cast<unsigned char>(in[pos]);
      if (c == '<' || c == '&') break;
      if (c < 0x20) {
        if (!IsSpace(static_cast<char>(c))) return Fail();  // the parser replaces controls
      } else if (c == 0x7F) {
        return Fail();
      } else if (c >= 0x80) {
        if (!AcceptMultiByte(c)) return Fail();
        continue;
      }
      ++pos;
    }
    EmitText(in.substr(start, pos - start));
  }

  // Steps over one UTF-8 character, unless the parser would replace it: C1 controls,
  // noncharacters, and anything but valid UTF-8.
  bool AcceptMultiByte(unsigned char lead) {
    const auto at = [&](size_t i) {
      return pos + i < in.size() ? static_cast<unsigned char>(in[pos + i]) : 0;
    };
    const auto isTrail = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };
    if (lead < 0xC2) return false;  // a stray trail byte, or an overlong form
    if (lead < 0xE0) {
      if (!isTrail(at(1)) || (lead == 0xC2 && at(1) <= 0x9F)) return false;
      pos += 2;
      return true;
    }
    if (lead < 0xF0) {
      const unsigned char b1 = at(1), b2 = at(2);
      if (!isTrail(b1) || !isTrail(b2)) return false;
      if (lead == 0xE0 && b1 < 0xA0) return false;   // overlong
      if (lead == 0xED && b1 >= 0xA0) return false;  // surrogate
      if (lead == 0xEF && b1 == 0xB7 && b2 >= 0x90 && b2 <= 0xAF) return false;
      if (lead == 0xEF && b1 == 0xBF && b2 >= 0xBE) return false;
      pos += 3;
      return true;
    }
    return false;  // GBK text never converts to characters beyond the first plane
  }

  void Reference() {
    const size_t next = pos + 1;
    if (next >= in.size() || IsSpace(in[next]) || in[next] == '<' || in[next] == '&') {
      ++pos;
      return EmitText("&");  // not a reference: the ampersand is text
    }
    char32_t cp = 0;
    size_t end = next;
    if (in[next] == '#') {
      end = next + 1;
      const bool hex = end < in.size() && (in[end] == 'x' || in[end] == 'X');
      if (hex) ++end;
      const size_t digits = end;
      while (end < in.size() && end - digits < 8) {
        const char c = in[end];
        int value;
        if (c >= '0' && c <= '9') {
          value = c - '0';
        } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
          value = Lower(c) - 'a' + 10;
        } else {
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(value);
        ++end;
      }
      if (end == digits || !IsPlainCodePoint(cp)) return Fail();
    } else {
      while (end < in.size() && end - next <= 32 && IsAsciiAlnum(in[end]))
        ++end;
      cp = NamedReferenceValue(in.substr(next, end - next));
      if (cp == 0) return Fail();
    }
    if (end >= in.size() || in[end] != ';') return Fail();
    pos = end + 1;
    decoded.clear();
    AppendUtf8(cp, decoded);
    EmitText(decoded);
  }

  void Markup() {
    const size_t next = pos + 1;
    if (next >= in.size()) {
      ++pos;
      return EmitText("<");
    }
    const char c = in[next];
    if (c == '!') {
      if (in.compare(pos, 4, "<!--") == 0) return Comment();
      if (StartsWithNoCase(in, pos + 2, "doctype")) return SkipPast('>');
      return SkipPast('>');  // a bogus comment
    }
    if (c == '?') return SkipPast('>');
    if (c == '/') {
      if (next + 1 < in.size() && IsAsciiAlpha(in[next + 1])) return EndTag();
      if (next + 1 < in.size() && in[next + 1] == '>') {
        pos = next + 2;  // "</>" is dropped
        return;
      }
      if (next + 1 >= in.size()) return Fail();
      return SkipPast('>');
    }
    if (IsAsciiAlpha(c)) return StartTag();
    ++pos;
    EmitText("<");  // a '<' that opens no tag is text
  }

  // A comment ends at the first "-->", except in the forms the tokenizer reads otherwise.
  void Comment() {
    const size_t body = pos + 4;
    if (in.compare(body, 1, ">") == 0 || in.compare(body, 2, "->") == 0) return Fail();
    const size_t end = in.find("-->", body);
    if (end == std::string_view::npos) return Fail();
    if (in.substr(body, end - body).find("--!") != std::string_view::npos) return Fail();
    pos = end + 3;
  }

  void SkipPast(char c) {
    const size_t end = in.find(c, pos);
    if (end == std::string_view::npos) return Fail();
    pos = end + 1;
  }

  // Reads the tag's name from pos on; lower-cased into `name`.
  bool TagName() {
    name.clear();
    while (pos < in.size() && !IsSpace(in[pos]) && in[pos] != '/' && in[pos] != '>') {
      name += Lower(in[pos]);
      ++pos;
    }
    return pos < in.size();
  }

  // Reads the attributes up to and including the '>'. False at the end of the input, where the
  // tokenizer drops the tag.
  bool Attributes(bool* hidden, bool* selfClosing = nullptr) {
    *hidden = false;
    if (selfClosing != nullptr) *selfClosing = false;
    while (true) {
      while (pos < in.size() && IsSpace(in[pos]))
        ++pos;
      if (pos >= in.size()) return false;
      if (in[pos] == '>') {
        ++pos;
        return true;
      }
      if (in[pos] == '/') {
        ++pos;
        if (selfClosing != nullptr && pos < in.size() && in[pos] == '>') *selfClosing = true;
        continue;  // a stray slash is dropped
      }
      if (in[pos] == '=') return false;  // a name that starts with '=': leave it to the parser
      const size_t nameStart = pos;
      while (pos < in.size() && !IsSpace(in[pos]) && in[pos] != '/' && in[pos] != '>' &&
             in[pos] != '=')
        ++pos;
      if (pos - nameStart == 6 && StartsWithNoCase(in, nameStart, "hidden")) *hidden = true;
      while (pos < in.size() && IsSpace(in[pos]))
        ++pos;
      if (pos >= in.size()) return false;
      if (in[pos] != '=') continue;
      ++pos;
      while (pos < in.size() && IsSpace(in[pos]))
        ++pos;
      if (pos >= in.size()) return false;
      const char quote = in[pos];
      if (quote == '"' || quote == '\'') {
        const size_t end = in.find(quote, pos + 1);
        if (end == std::string_view::npos) return false;
        pos = end + 1;
      } else if (quote != '>') {
        while (pos < in.size() && !IsSpace(in[pos]) && in[pos] != '>')
          ++pos;
      }
    }
  }

  void StartTag() {
    ++pos;
    bool hidden = false;
    if (!TagName() || !Attributes(&hidden, &selfClosing)) return Fail();
    if (hidden) return Fail();  // hidden elements are the tree walk's to judge
    const GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    Start(tag);
  }

  void EndTag() {
    pos += 2;
    bool hidden = false;
    if (!TagName() || !Attributes(&hidden)) return Fail();
    End(gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())));
  }

  // After the start tag of an element whose content the tokenizer reads as text: skips to its
  // end tag and past it. None of these elements renders its content.
  void RawText(GumboTag tag) {
    const std::string element = name;
    size_t close = pos;
    while (true) {
      close = in.find("</", close);
      if (close == std::string_view::npos) {
        pos = in.size();  // open to the end of the page
        return;
      }
      const size_t after = close + 2 + element.size();
      if (StartsWithNoCase(in, close + 2, element) && after < in.size() &&
          (IsSpace(in[after]) || in[after] == '/' || in[after] == '>'))
        break;
      close += 2;
    }
    // Inside a script, "<!--" may hide the end tag from the tokenizer.
    if (tag == GUMBO_TAG_SCRIPT &&
        in.substr(pos, close - pos).find("<!--") != std::string_view::npos)
      return Fail();
    pos = close + 2 + element.size();
    bool hidden = false;
    if (!Attributes(&hidden)) return Fail();
  }

  // --- Tree construction ---

  void Start(GumboTag tag) {
    switch (mode) {
      case Mode::Initial:
        mode = Mode::BeforeHead;
        if (tag == GUMBO_TAG_HTML) return;
        return Start(tag);
      case Mode::BeforeHead:
        mode = Mode::InHead;
        if (tag == GUMBO_TAG_HEAD) return;
        return Start(tag);
      case Mode::InHead:
        if (IsHeadVoid(tag) || tag == GUMBO_TAG_HEAD) return;  // a second head is ignored
        if (IsHeadRawText(tag)) return RawText(tag);
        switch (tag) {
          case GUMBO_TAG_HTML:
          case GUMBO_TAG_NOSCRIPT:
          case GUMBO_TAG_TEMPLATE:
            return Fail();
          case GUMBO_TAG_UNKNOWN:
            if (selfClosing) return Fail();  // parsers differ on these in the head
            mode = Mode::AfterHead;
            return Start(tag);
          default:
            mode = Mode::AfterHead;
            return Start(tag);
        }
      case Mode::AfterHead:
        // The head's elements still go into the head; <menuitem> is not among them here.
        if ((IsHeadVoid(tag) && tag != GUMBO_TAG_MENUITEM) || tag == GUMBO_TAG_HEAD) return;
        if (IsHeadRawText(tag)) return RawText(tag);
        switch (tag) {
          case GUMBO_TAG_BODY:
            mode = Mode::InBody;
            return;
          case GUMBO_TAG_HTML:
          case GUMBO_TAG_FRAMESET:
          case GUMBO_TAG_TEMPLATE:
            return Fail();
          default:
            mode = Mode::InBody;
            return Start(tag);
        }
      case Mode::InBody:
        return StartInBody(tag);
      case Mode::AfterBody:
      case Mode::AfterAfterBody:
        return Fail();
    }
  }

  void StartInBody(GumboTag tag) {
    const TagClass& kind = ClassOf(tag);
    if (kind.formatting) {
      // A second open element of the same kind brings in the formatting list's repairs.
      if (open[tag] > 0) return Fail();
      return Push(tag);
    }
    if (kind.block) {
      ClosePInButtonScope();
      return Push(tag);
    }
    if (IsHeading(tag)) {
      ClosePInButtonScope();
      if (!stack.empty() && IsHeading(stack.back())) Pop();
      return Push(tag);
    }
    if (IsHeadVoid(tag)) return;
    if (IsHeadRawText(tag)) return RawText(tag);
    switch (tag) {
      case GUMBO_TAG_LI:
        CloseListItem({GUMBO_TAG_LI, GUMBO_TAG_LI});
        ClosePInButtonScope();
        return Push(tag);
      case GUMBO_TAG_DD:
      case GUMBO_TAG_DT:
        CloseListItem({GUMBO_TAG_DD, GUMBO_TAG_DT});
        ClosePInButtonScope();
        return Push(tag);
      case GUMBO_TAG_BR:
        if (skipped == 0) writer.LineBreak();
        return;
      case GUMBO_TAG_HR:
        ClosePInButtonScope();
        if (skipped == 0) writer.RequestBreaks(BreaksAround(tag));
        return;
      case GUMBO_TAG_AREA:
      case GUMBO_TAG_EMBED:
      case GUMBO_TAG_IMG:
      case GUMBO_TAG_KEYGEN:
      case GUMBO_TAG_WBR:
      case GUMBO_TAG_INPUT:
      case GUMBO_TAG_PARAM:
      case GUMBO_TAG_SOURCE:
      case GUMBO_TAG_TRACK:
        return;  // void elements that render nothing
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_NOEMBED:
        return RawText(tag);
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COL:
      case GUMBO_TAG_COLGROUP:
      case GUMBO_TAG_FRAME:
      case GUMBO_TAG_HEAD:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TR:
        return;  // ignored outside a table
      default:
        break;
    }
    if (kind.special == Special::No || tag == GUMBO_TAG_NOSCRIPT) return Push(tag);
    Fail();  // tables, forms, lists of options, foreign content, preformatted text, ...
  }

  void End(GumboTag tag) {
    switch (mode) {
      case Mode::Initial:
      case Mode::BeforeHead:
      case Mode::AfterHead:
        if (tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HTML ||
            tag == GUMBO_TAG_BR)
          return Fail();
        return;  // ignored
      case Mode::InHead:
        if (tag == GUMBO_TAG_HEAD) {
          mode = Mode::AfterHead;
          return;
        }
        if (tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_BR) return Fail();
        return;
      case Mode::InBody:
        return EndInBody(tag);
      case Mode::AfterBody:
        if (tag == GUMBO_TAG_HTML) {
          mode = Mode::AfterAfterBody;
          return;
        }
        return Fail();
      case Mode::AfterAfterBody:
        return Fail();
    }
  }

  void EndInBody(GumboTag tag) {
    if (tag == GUMBO_TAG_BODY) {
      mode = Mode::AfterBody;
      return;
    }
    if (tag == GUMBO_TAG_HTML) {
      mode = Mode::AfterAfterBody;
      return;
    }
    if (ClassOf(tag).formatting) {
      if (open[tag] == 0) return AnyOtherEnd(tag);
      if (stack.back() != tag) return Fail();  // misnested: the adoption agency's
      return Pop();
    }
    if (tag == GUMBO_TAG_P && open[tag] == 0) {
      // The parser opens an empty paragraph and closes it again.
      if (skipped == 0) writer.RequestBreaks(BreaksAround(tag));
      return;
    }
    if (ClassOf(tag).block || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) {
      if (open[tag] == 0) return;
      return CloseTo(tag);
    }
    if (IsHeading(tag)) {
      if (open[GUMBO_TAG_H1] + open[GUMBO_TAG_H2] + open[GUMBO_TAG_H3] + open[GUMBO_TAG_H4] +
              open[GUMBO_TAG_H5] + open[GUMBO_TAG_H6] ==
          0)
        return;
      PopImpliedEnds(GUMBO_TAG_LAST);
      if (stack.empty() || !IsHeading(stack.back())) return Fail();
      return Pop();
    }
    switch (tag) {
      case GUMBO_TAG_LI:
        for (size_t i = stack.size(); i-- > 0;) {
          if (stack[i] == GUMBO_TAG_LI) return CloseTo(tag);
          if (stack[i] == GUMBO_TAG_UL || stack[i] == GUMBO_TAG_OL) return;  // not in scope
        }
        return;
      case GUMBO_TAG_BR:
        if (skipped == 0) writer.LineBreak();  // read as <br>
        return;
      case GUMBO_TAG_FORM:
      case GUMBO_TAG_APPLET:
      case GUMBO_TAG_MARQUEE:
      case GUMBO_TAG_OBJECT:
      case GUMBO_TAG_BUTTON:
      case GUMBO_TAG_LISTING:
      case GUMBO_TAG_PRE:
        return;  // never opened here, so not in scope
      default:
        return AnyOtherEnd(tag);
    }
  }

  // An end tag closes the nearest element of its kind, unless a special element stands
  // between; then it is ignored.
  void AnyOtherEnd(GumboTag tag) {
    for (size_t i = stack.size(); i-- > 0;) {
      if (stack[i] == tag) {
        for (size_t j = i + 1; j < stack.size(); ++j) {
          if (ClassOf(stack[j]).formatting) return Fail();
        }
        while (stack.size() > i)
          Pop();
        return;
      }
      if (ClassOf(stack[i]).special == Special::Yes) return;
      if (ClassOf(stack[i]).special == Special::Unsure) return Fail();
    }
  }

  // Closes the open element of this kind that the end tag names, and everything opened inside
  // it that is still open. A formatting element among those would live on in the formatting
  // list and come back later; that is the tree's to build.
  void CloseTo(GumboTag tag) {
    PopImpliedEnds(tag);
    size_t i = stack.size();
    while (i-- > 0 && stack[i] != tag) {
      if (ClassOf(stack[i]).formatting) return Fail();
    }
    while (stack.size() > i)
      Pop();
  }

  void PopImpliedEnds(GumboTag except) {
    while (!stack.empty() && stack.back() != except && ClassOf(stack.back()).impliedEnd)
      Pop();
  }

  void ClosePInButtonScope() {
    if (open[GUMBO_TAG_P] == 0) return;
    if (stack.back() != GUMBO_TAG_P) return Fail();
    Pop();
  }

  // A new list item closes the open one of its kinds when nothing special stands between.
  void CloseListItem(std::initializer_list<GumboTag> kinds) {
    for (size_t i = stack.size(); i-- > 0;) {
      const GumboTag node = stack[i];
      for (const GumboTag kind : kinds) {
        if (node != kind) continue;
        if (i + 1 != stack.size()) return Fail();
        return Pop();
      }
      const TagClass& kind = ClassOf(node);
      if (kind.special == Special::Unsure) return Fail();
      if (kind.special == Special::Yes && node != GUMBO_TAG_ADDRESS && node != GUMBO_TAG_DIV &&
          node != GUMBO_TAG_P)
        return;
    }
  }

  void Push(GumboTag tag) {
    if (stack.size() >= kMaxDepth) return Fail();
    stack.push_back(tag);
    ++open[tag];
    if (IsSkippedTag(tag)) {
      ++skipped;
    } else if (skipped == 0) {
      if (const int breaks = BreaksAround(tag); breaks > 0) writer.RequestBreaks(breaks);
    }
  }

  void Pop() {
    const GumboTag tag = stack.back();
    stack.pop_back();
    --open[tag];
    if (IsSkippedTag(tag)) {
      --skipped;
    } else if (skipped == 0) {
      if (const int breaks = BreaksAround(tag); breaks > 0) writer.RequestBreaks(breaks);
    }
  }

  void EmitText(std::string_view text) {
    if (mode == Mode::InBody) {
      if (skipped == 0) writer.Flowing(text);
      return;
    }
    size_t first = 0;
    while (first < text.size() && IsSpace(text[first]))
      ++first;
    if (first == text.size()) return;  // white space outside the body renders nothing
    if (mode == Mode::AfterBody || mode == Mode::AfterAfterBody) return Fail();
    mode = Mode::InBody;  // text implies whatever of html, head and body is missing
    writer.Flowing(text.substr(first));
  }

  void Fail() {
    failed = true;
    pos = in.size();
  }

  // Deeper pages are the tree's: its input is bounded in depth first.
  static constexpr size_t kMaxDepth = 512;

  std::string_view in;
  size_t pos = 0;
  bool failed = false;
  Mode mode = Mode::Initial;
  std::vector<GumboTag> stack;  // open elements inside the body
  std::array<std::uint16_t, GUMBO_TAG_LAST + 1> open{};
  int skipped = 0;  // open elements that render nothing, the content included
  std::string name;
  bool selfClosing = false;  // of the last start tag
  std::string decoded;
  Writer writer;
};

}  // namespace

std::optional<std::string> RenderPlainPage(std::string_view utf8Html) {
  return PlainRenderer(utf8Html).Run();
}
