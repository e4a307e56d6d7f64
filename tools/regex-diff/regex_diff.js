#!/usr/bin/env node
// Differential check of RegexObject against this JavaScript engine: random patterns and subjects,
// run here with subject.match(new RegExp(pattern, "gim")) and by regex_diff_runner, whose whole
// matches are compared. Prints the share of cases that differ, a count per feature of the
// differing patterns, and the first differing cases.
//
// Usage: node tools/regex-diff/regex_diff.js <path of regex_diff_runner> [cases] [seed]
// Deterministic for a seed. Subjects hold only characters that GBK can write, as the system's do.
'use strict';
const { spawnSync } = require('child_process');

const runner = process.argv[2];
const total = Number(process.argv[3] || 5000);
let seed = Number(process.argv[4] || 1) >>> 0;
if (!runner) {
  console.error('usage: regex_diff.js <regex_diff_runner> [cases] [seed]');
  process.exit(2);
}

// A small fixed-seed generator (mulberry32), so that a run can be repeated.
function random() {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];

// Subject characters: ASCII that patterns name, line breaks, Chinese, and the Greek and Latin
// letters whose case rules differ between engines (all of them have a GBK form).
const subjectChars = [
  'a', 'A', 'b', 'B', 'k', 'K', 's', 'S', 'x', '1', '2', '-', '.', ' ', '\n', '\r', '_', '"',
  '第', '章', 'Ω', 'ω', 'θ', 'Θ', 'é', 'ü',
];
const atoms = [
  'a', 'b', 'k', 's', 'K', 'S', 'x', '1', '.', '第', 'Ω', 'ω', 'θ', '-', ' ', '\\d', '\\w',
  '\\s', '\\D', '\\W', '\\S', '\\n', '\\r', '\\.', '\\u212a', '\\u017f', '\\u2126', '\\u03f4',
  '\\u212b', '\\u1e9e', '\\u03c9', '\\x41', '\\x6b', '\\1', '\\2', '\\12', '\\8', '\\cJ', '\\k',
  '[a-k]', '[^s]', '[\\w-.]', '[\\u2100-\\u2130]', '[^\\u212a]', '[\\u017f]', '[k\\u212a]',
  '[^a-z]', '[\\s\\S]', '[]', '[^]', '[\\d-]', '[.a.]', '[A-Z]', '[\\u0100-\\u0200]',
  '[^\\u2126]', '[\\u03f4-\\u03f5]',
];
const anchors = ['^', '$', '\\b', '\\B'];
const openers = ['(', '(', '(?:', '(?:', '(?=', '(?!'];
// A lookbehind holds one atom: PCRE2 takes only lookbehinds of a bounded length, a known
// difference that would otherwise swamp the rest.
const lookbehinds = ['(?<=', '(?<!'];
const quantifiers = ['*', '+', '?', '{2}', '{0,2}', '{1,}', '{0}', '*?', '+?', '??', '{1,2}?'];

function term(depth) {
  const r = random();
  let text;
  if (r < 0.55 || depth > 2) {
    text = pick(atoms);
  } else if (r < 0.65) {
    return pick(anchors);
  } else if (r < 0.7) {
    return pick(lookbehinds) + pick(atoms) + ')';
  } else {
    text = pick(openers) + sequence(depth + 1) + ')';
  }
  if (random() < 0.35) text += pick(quantifiers);
  return text;
}

function sequence(depth) {
  const count = 1 + Math.floor(random() * 3);
  let text = '';
  for (let i = 0; i < count; ++i) text += term(depth);
  if (random() < 0.15) text += '|' + sequence(depth + 1);
  return text;
}

function subject() {
  const length = Math.floor(random() * 10);
  let text = '';
  for (let i = 0; i < length; ++i) text += pick(subjectChars);
  return text;
}

const cases = [];
for (let i = 0; i < total; ++i) {
  const pattern = sequence(0);
  const text = subject();
  let expected;
  try {
    expected = text.match(new RegExp(pattern, 'gim')) || [];
  } catch (e) {
    expected = 'ERR';
  }
  cases.push({ pattern, text, expected });
}

const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const input = cases.map((c) => hex(c.pattern) + ' ' + hex(c.text)).join('\n') + '\n';
const run = spawnSync(runner, [], { input, maxBuffer: 1 << 30, encoding: 'utf8' });
if (run.status !== 0) {
  console.error('runner failed: ' + (run.error || run.stderr));
  process.exit(2);
}
const lines = run.stdout.split('\n');

// Features a differing pattern shows, to group the differences.
const features = {
  'quantified group': /\)[*+?{]/,
  'back reference': /\\[1-9]/,
  lookahead: /\(\?[=!]/,
  lookbehind: /\(\?<[=!]/,
  'case-only character': /\\u(212a|017f|2126|03f4|212b|1e9e)/i,
  class: /\[/,
};
// The dot of this system takes a carriage return (only the line feed ends a line for it): the
// pattern with every dot outside a class written as [^\n], run here.
function withSystemDot(pattern) {
  let out = '';
  let inClass = false;
  for (let i = 0; i < pattern.length; ++i) {
    const c = pattern[i];
    if (c === '\\') {
      out += pattern.substr(i, 2);
      ++i;
    } else if (inClass) {
      if (c === ']') inClass = false;
      out += c;
    } else if (c === '[') {
      inClass = true;
      out += c;
      if (pattern[i + 1] === '^') out += pattern[++i];
      if (pattern[i + 1] === ']') {
        out += pattern[++i];
        inClass = false;
      }
    } else {
      out += c === '.' ? '[^\\n]' : c;
    }
  }
  return out;
}

// Why a case differs, as far as a rule can tell.
function reason(c, ours) {
  if (ours === 'ERR' && /\(\?<[=!]/.test(c.pattern)) return 'lookbehind of no bounded length';
  let dotted;
  try {
    dotted = c.text.match(new RegExp(withSystemDot(c.pattern), 'gim')) || [];
  } catch (e) {
    dotted = 'ERR';
  }
  if (JSON.stringify(dotted) === JSON.stringify(ours)) return 'the dot takes a carriage return';
  if (/\)[*+?{]/.test(c.pattern)) return 'repeated group (empty iteration, kept captures)';
  return 'other';
}
const byReason = {};
const byFeature = {};
let oursRejects = 0;
let nodeRejects = 0;
const shown = [];
let differ = 0;
cases.forEach((c, i) => {
  const line = lines[i] || '';
  const ours = line === 'ERR' ? 'ERR' : line.split(' ').slice(1)
    .map((h) => (h === '-' ? '' : Buffer.from(h, 'hex').toString('utf8')));
  const theirs = c.expected;
  if (JSON.stringify(ours) === JSON.stringify(theirs)) return;
  ++differ;
  if (ours === 'ERR') ++oursRejects;
  if (theirs === 'ERR') ++nodeRejects;
  const why = reason(c, ours);
  byReason[why] = (byReason[why] || 0) + 1;
  for (const [name, re] of Object.entries(features)) {
    if (re.test(c.pattern)) byFeature[name] = (byFeature[name] || 0) + 1;
  }
  if (shown.length < 40) shown.push({ why, pattern: c.pattern, subject: c.text, node: theirs, ours });
});

console.log(`${total} cases, ${differ} differ (${(100 * differ / total).toFixed(2)}%)`);
console.log(`of these, ${oursRejects} fail here only and ${nodeRejects} fail in the engine only`);
console.log('differences by reason:');
for (const [name, count] of Object.entries(byReason)) console.log(`  ${name}: ${count}`);
console.log('differing patterns by feature (one pattern may count for several):');
for (const [name, count] of Object.entries(byFeature)) console.log(`  ${name}: ${count}`);
for (const s of shown) console.log(JSON.stringify(s));
