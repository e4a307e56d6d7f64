#!/usr/bin/env node
// Prints the "Translation" rows of regex_object_test.cpp with the matches this JavaScript engine
// finds: subject.match(new RegExp(pattern, flags)), flags "gim" unless a row says otherwise, as
// RegexObject runs by default. Regenerate the rows with
//   node tests/extract/regex_expected.js
// and paste the output over the rows in the test (then clang-format it). A pattern the engine
// rejects is reported on stderr: it belongs in the test's list of rejected patterns instead.
'use strict';

// [name, pattern, subject, options]; options: { multiline: false } or { caseSensitive: true }.
const rows = [
  // ^ and $ are line assertions only outside a class.
  ['LineAnchors', '^a$', 'a\r\na\nba\ra', {}],
  ['SubjectAnchors', '^a$', 'a\na', { multiline: false }],
  ['SubjectAnchorsWholeSubject', '^a$', 'a', { multiline: false }],
  ['DollarInNegatedClass', '[^$]', '$a', {}],
  ['AnchorsInClass', '[a^$]+', 'x^$a', { multiline: false }],
  ['EscapedAnchors', '\\^\\$', 'a^$', {}],
  ['EmptyClassThenCaret', '[]^', 'ab', { multiline: false }],
  ['EmptyClassInLookbehind', '(?<=[])|b', 'ab', {}],
  ['EmptyClassInNegativeLookbehind', '(?<![])a', 'ab', {}],
  ['RepeatedEmptyClassInLookbehind', '(?<=x[]*)a', 'xa a', {}],
  ['EmptyClassTwice', '[]{2}|a', 'ab', {}],
  // Escapes that name characters.
  ['UnicodeEscapeChinese', '\\u4e00', '一二', {}],
  ['UnicodeEscapeRangeUpperHex', '[\\u4e00-\\u9FA5]+', 'a一龥b', {}],
  ['ShortUnicodeEscapeIsLetters', '\\u12', 'u12', {}],
  ['ShortHexEscapeIsLetters', '\\x41\\x4', 'Ax4', {}],
  ['VerticalTab', '\\v', 'a\vb', {}],
  ['ControlLetterAndNotControl', '\\cJ\\c1', 'a\n\\c1', {}],
  ['UnknownEscapesAreLetters', '\\e\\h\\z\\Q', 'ehzQ', {}],
  ['KnownEscapes', '\\d\\s\\w\\b\\n\\r\\t\\f\\.', '1 a\n\r\t\f.', {}],
  ['NamedBackReference', '(?<n>a)\\k<n>', 'aab', {}],
  ['KWithoutNamedGroups', '\\k<n>', 'k<n>', {}],
  ['PosixLookingClass', '[[:alpha:]]', 'a] :] x', {}],
  ['ChineseThenEnd', '第\\d+章$', '第1章\n第12章', { multiline: false }],
  // Back references and octal escapes, which PCRE2 would read the other way round.
  ['ReferenceThenOctal', '(a)\\1\\2', 'aa\x02', {}],
  ['TenIsAReferenceWithTenGroups', '\\10(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)', 'abcdefghij', {}],
  ['HyphenNextToClassEscapes', '[\\w-.][a-\\d]+', 'x.a-5', {}],
  ['PosixLookingMembers', '[.a.][:a:][=a=]', '.:=', {}],
  // Lookaheads and groups that can only match empty: an iteration that matches empty is refused
  // once the lower count is met, so with a lower count of 0 they never apply.
  ['OptionalLookaheadNeverApplies', '(?=(a))?\\1', 'aab', {}],
  ['StarredLookaheadNeverApplies', '(?=(a))*\\1', 'aab', {}],
  ['LookaheadUpToThreeNeverApplies', '(?=(a)){0,3}\\1', 'aab', {}],
  ['LazyOptionalLookahead', '(?=(a))??\\1', 'aab', {}],
  ['LookaheadOneToThreeAppliesOnce', '(?=(a)){1,3}\\1', 'aab', {}],
  ['LookaheadPlusAppliesOnce', '(?=(a))+\\1', 'aab', {}],
  ['LookaheadHugeCount', '(?=a){70000}a', 'ab', {}],
  ['OptionalNegativeLookahead', '(?!(a))?b', 'aab', {}],
  ['OptionalGroupOfLookahead', '(?:(?=(a)))?\\1', 'aab', {}],
  ['GroupOfLookaheadUpToTwo', '(?:(?=(a))){0,2}\\1', 'aab', {}],
  ['CapturingGroupOfLookahead', '((?=a))?a', 'aab', {}],
  ['OptionalGroupOfAnchor', '(?:^)*a', 'ab', {}],
  ['AlternativesOfLookaheadsStarred', '(?:(?=a)|(?=b))*', 'cc', {}],
  ['GroupWithAlternativesNoTimesInLookahead', '(?=(?:a|b){0})', 'ab', {}],
  ['GroupNoTimesThenReference', '(?:(a)|b){0}\\1', 'ab', {}],
  ['GroupNoTimesInLookbehind', '(?<=(?:ab){0}c)d', 'cd', {}],
  ['OptionalLookaheadInLookbehind', '(?<=(?=a)?b)c', 'bc', {}],
  ['GroupThatConsumesStillRepeats', '(?:(a)|b)?\\1', 'aab', {}],
  // Ignoring case, characters that upper-case to nothing else match only themselves.
  ['KelvinSignIsNotK', '\\u212a', 'kK', {}],
  ['LongSIsNotS', '\\u017f', 'sS', {}],
  ['OhmSignIsNotOmega', '\\u2126', 'ωΩ', {}],
  ['ThetaSymbolCapitalIsNotTheta', '\\u03f4', 'θΘ', {}],
  ['CapitalSharpSAndYpogegrammeni', '\\u1e9e|\\u1f80|\\u1fb3', 'aA', {}],
  ['KelvinSignRepeated', '\\u212a{2}|k', 'k', {}],
  ['KelvinSignInClass', '[\\u212a]|[\\u017f\\u2126]', 'kKsSωΩ', {}],
  ['KelvinSignInNegatedClass', '[^\\u212a]+', 'kK', {}],
  ['KelvinSignAmongOthersInNegatedClass', '[^\\u212ax]+', 'kKxa', {}],
  ['RangeOverKelvinSign', '[\\u2100-\\u2130]', 'kKωΩ', {}],
  ['RangeFromLongS', '[\\u017f-\\u0180]+', 'sS', {}],
  ['NegatedRangeFromLongS', '[^\\u017f-\\u0180]+', 'sS', {}],
  ['RangeAroundKelvinSign', '[\\u2120-\\u212a\\w]+', 'kK_', {}],
  ['ThetaSymbolFoldsToTheta', '\\u03d1', 'θΘ', {}],
  ['OmegaFolds', '\\u03c9', 'ωΩ', {}],
  ['AsciiRangeFolds', '[a-z]+', 'kKsS', {}],
  ['NotWordIsNotLetters', '\\W', 'kKsS', {}],
  ['NegatedLetter', '[^k]', 'kK', {}],
  ['CaseSensitiveKelvinSign', '\\u212a|k', 'kK', { caseSensitive: true }],
];

function literal(text) {
  let out = '"';
  let hexBefore = false;
  for (const ch of text) {
    const code = ch.codePointAt(0);
    let piece;
    if (ch === '"') piece = '\\"';
    else if (ch === '\\') piece = '\\\\';
    else if (ch === '\n') piece = '\\n';
    else if (ch === '\r') piece = '\\r';
    else if (ch === '\t') piece = '\\t';
    else if (ch === '\v') piece = '\\v';
    else if (ch === '\f') piece = '\\f';
    else if (code < 0x20) piece = '\\x' + code.toString(16).padStart(2, '0');
    else piece = ch;
    // A hex escape runs on into the next hex digit: close the literal between them.
    if (hexBefore && /^[0-9a-fA-F]/.test(piece)) out += '" "';
    out += piece;
    hexBefore = piece.startsWith('\\x');
  }
  return out + '"';
}

const lines = [];
for (const [name, pattern, subject, options] of rows) {
  const flags = 'g' + (options.caseSensitive ? '' : 'i') + (options.multiline === false ? '' : 'm');
  let matches;
  try {
    matches = subject.match(new RegExp(pattern, flags)) || [];
  } catch (e) {
    process.stderr.write(`${name}: ${e.message}\n`);
    process.exitCode = 1;
    continue;
  }
  const expected = '{' + matches.map(literal).join(', ') + '}';
  let tail = '';
  if (options.caseSensitive) tail = ', true';
  if (options.multiline === false) tail = ', false, false';
  lines.push(`        MatchCase{"${name}", ${literal(pattern)}, ${literal(subject)}, ${expected}${tail}}`);
}
console.log(lines.join(',\n'));
