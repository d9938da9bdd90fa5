// Tests of the generator's text cleaning and URL row ordering: node --test tools/assets/
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {cleanText, orderRows} = require('./generate.js');

// Every URL text comes before the texts that it is a strict prefix of.
function assertNoEarlierPrefix(rows) {
  rows.forEach((r, i) => {
    rows.slice(i + 1).forEach((later) => {
      assert.ok(!(later.text.startsWith(r.text) && later.text !== r.text),
                `${r.id} ${r.text} listed before ${later.id} ${later.text}`);
    });
  });
}

const lic = (id, ...urls) => ({id, urls});
const rowsOf = (rows) => rows.map((r) => `${r.id} ${r.scheme}${r.text}`);

test('a URL that extends another identifier\'s URL moves its identifier first', () => {
  const {rows, order} = orderRows([
    lic('MIT', 'https://opensource.org/licenses/MIT', 'https://mit.edu/'),
    lic('MIT-0', 'https://opensource.org/licenses/MIT-0'),
    lic('Zed', 'https://zed.org/'),
  ]);
  assert.deepStrictEqual(order, ['MIT-0', 'MIT', 'Zed']);
  assert.deepStrictEqual(rowsOf(rows), [
    'MIT-0 https://opensource.org/licenses/MIT-0',
    'MIT https://opensource.org/licenses/MIT',
    'MIT https://mit.edu/',
    'Zed https://zed.org/',
  ]);
});

test('prefixes within one identifier reorder only its rows', () => {
  const {rows} = orderRows([lic('A', 'https://a.org/', 'https://a.org/x', 'https://b.org/')]);
  assert.deepStrictEqual(rowsOf(rows), ['A https://a.org/x', 'A https://a.org/', 'A https://b.org/']);
});

test('crossing prefixes split an identifier\'s rows but keep the order sound', () => {
  const input = [
    lic('A', 'https://x.org/a', 'https://y.org/ab'),
    lic('B', 'https://x.org/ab', 'https://y.org/a'),
  ];
  const {rows, order} = orderRows(input);
  assertNoEarlierPrefix(rows);
  assert.strictEqual(rows.length, 4);
  assert.deepStrictEqual(order, ['A', 'B']);
  assert.deepStrictEqual(rowsOf(rows), [
    'A https://y.org/ab',
    'B https://x.org/ab',
    'B https://y.org/a',
    'A https://x.org/a',
  ]);
});

test('only http and https are kept (scheme lower-cased), each URL text once per identifier', () => {
  const {rows, order} = orderRows([
    lic('A', 'http://a.org/x', 'https://a.org/x', 'ftp://a.org/x', 'HTTPS://a.org/y'),
    lic('B', 'https://a.org/x'),
    lic('C'),
  ]);
  assert.deepStrictEqual(rowsOf(rows),
                         ['A http://a.org/x', 'A https://a.org/y', 'B https://a.org/x']);
  assert.deepStrictEqual(order, ['A', 'B', 'C']);
});

test('texts get LF line ends and a final LF', () => {
  assert.strictEqual(cleanText('a\r\nb\rc\n\r\n'), 'a\nb\nc\n\n');
  assert.strictEqual(cleanText('no end'), 'no end\n');
  assert.strictEqual(cleanText('x\n'), 'x\n');
});

test('a URL text shared with a deprecated identifier ends with the current one', () => {
  const {rows} = orderRows([
    lic('SMLNJ', 'https://www.smlnj.org/license.html'),
    {id: 'StandardML-NJ', urls: ['https://www.smlnj.org/license.html'], deprecated: true},
    lic('Zed', 'https://zed.org/'),
  ]);
  assert.deepStrictEqual(rows.map((r) => r.id), ['StandardML-NJ', 'SMLNJ', 'Zed']);
});
