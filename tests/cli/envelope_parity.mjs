// Decodes every envelope of the parity table with real readers and checks it against the JSON
// form: TOON with the reference decoder in strict mode, YAML with js-yaml's default schema (which
// also resolves timestamps). It also checks the endings: JSON and TOON end in one line break, YAML
// in an empty line.
//
// Usage: node envelope_parity.mjs <envelope_parity_table executable>
import { execFileSync } from 'node:child_process';
import { decode } from '@toon-format/toon';
import yaml from 'js-yaml';

// Deep equality of decoded values. Objects compare their key order too, except where TOON's
// tabular forms reorder keys to the header's order (`ordered` false).
function same(a, b, ordered) {
  if (a === b) return true;
  if (typeof a !== typeof b || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    return a.length === b.length && a.every((item, i) => same(item, b[i], ordered));
  }
  if (typeof a !== 'object' || Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  if (ordered && keysA.some((key, i) => key !== keysB[i])) return false;
  return keysA.every((key) => Object.hasOwn(b, key) && same(a[key], b[key], ordered));
}

const table = JSON.parse(execFileSync(process.argv[2], { encoding: 'utf8', maxBuffer: 1 << 26 }));
let failures = 0;
const fail = (name, what, detail) => {
  failures += 1;
  console.error(`FAIL ${name}: ${what}\n${detail}\n`);
};

for (const { name, json, yaml: yamlText, toon } of table) {
  if (!json.endsWith('}\n') || json.endsWith('\n\n')) fail(name, 'JSON ending', JSON.stringify(json));
  if (!yamlText.endsWith('\n\n') || yamlText.endsWith('\n\n\n')) {
    fail(name, 'YAML ending', JSON.stringify(yamlText));
  }
  if (!toon.endsWith('\n') || toon.endsWith('\n\n')) fail(name, 'TOON ending', JSON.stringify(toon));

  const expected = JSON.parse(json);
  try {
    const fromYaml = yaml.load(yamlText);
    if (!same(fromYaml, expected, true)) {
      fail(name, 'YAML decodes to another value', `${yamlText}\n${JSON.stringify(fromYaml)}`);
    }
  } catch (error) {
    fail(name, 'YAML does not decode', `${yamlText}\n${error.message}`);
  }
  try {
    // The printed line break is not part of the TOON document.
    const fromToon = decode(toon.slice(0, -1), { strict: true, indent: 2 });
    if (!same(fromToon, expected, false)) {
      fail(name, 'TOON decodes to another value', `${toon}\n${JSON.stringify(fromToon)}`);
    }
  } catch (error) {
    fail(name, 'TOON does not decode', `${toon}\n${error.message}`);
  }
}

if (table.length < 30) fail('table', 'too few envelopes', String(table.length));
console.log(`${table.length} envelopes checked, ${failures} failures`);
process.exit(failures === 0 ? 0 : 1);
