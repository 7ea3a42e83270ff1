// Checks our URL parser against Node's built-in URL, a WHATWG implementation, over the corpus:
// an address parses for us exactly when Node parses it with an http or https scheme, and then our
// host, port and path equal Node's hostname, port and pathname. Where the guard left the address
// unchanged (no redaction marker in it), the guarded text must equal Node's host and pathname;
// addresses in which the guard redacted or cut something are left out of that last comparison.
//
// usage: node url_guard_conformance.mjs <url_guard_corpus_dump> <corpus>
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

// Hosts that the URL standard refuses (UTS #46 as ICU applies it) and Node's URL accepts: Node
// skips the bidi rule (mixed directions in a label, a label opening with Arabic-Indic digits), the
// joiner context rule past the first joiner, and the refusal of an "xn--" label that decodes to
// ASCII only. Each is checked to stay refused by us and accepted by Node.
const STRICTER_THAN_NODE = new Set([
  'http://a\u05d0.com/',
  'http://\u0661\u0662\u0663.com/',
  'http://a\u094d\u200c\u200c.com/',
  'http://xn--ss-/',
]);

// Node's URL (ada) sometimes leaves "." and ".." path segments in place, as in
// "http://12//.:9219/a/./b", which the URL standard's path parser never keeps. Where Node's path
// holds one, it is compared after the standard's removal of dot segments, and counted.
const DOT_SEGMENT = /(^|\/)\.\.?(\/|$)/;
function removeDotSegments(pathname) {
  const out = [];
  const segments = pathname.split('/').slice(1);
  segments.forEach((segment, index) => {
    const last = index === segments.length - 1;
    if (segment === '..') {
      out.pop();
      if (last) out.push('');
    } else if (segment === '.') {
      if (last) out.push('');
    } else {
      out.push(segment);
    }
  });
  return '/' + out.join('/');
}

const [dumpPath, corpusPath] = process.argv.slice(2);
const inputs = readFileSync(corpusPath, 'utf8')
  .split('\n')
  .filter((line) => line !== '' && !line.startsWith('#'))
  .map((line) => (line.startsWith('"') ? JSON.parse(line) : line));
const rows = execFileSync(dumpPath, [corpusPath], { maxBuffer: 1 << 28 })
  .toString('utf8')
  .split('\n')
  .filter((line) => line !== '')
  .map((line) => JSON.parse(line));

const failures = [];
let parsed = 0;
let refused = 0;
let guardCompared = 0;
let guardChanged = 0;
let stricter = 0;
let nodeDotSegments = 0;
if (rows.length !== inputs.length) {
  failures.push(`the dump printed ${rows.length} rows for ${inputs.length} inputs`);
}
rows.forEach((row, index) => {
  const input = inputs[index];
  const label = JSON.stringify(input);
  if (row.input !== input) failures.push(`row ${index} is for ${JSON.stringify(row.input)}, not ${label}`);
  let url = null;
  try {
    url = new URL(input);
  } catch {
    url = null;
  }
  if (url !== null && url.protocol !== 'http:' && url.protocol !== 'https:') url = null;
  if (STRICTER_THAN_NODE.has(input)) {
    ++stricter;
    if (url === null || row.host !== null || row.guarded !== null) {
      failures.push(`${label}: expected Node to accept it and us to refuse it`);
    }
    return;
  }
  if (url === null) {
    ++refused;
    if (row.host !== null || row.guarded !== null) {
      failures.push(`${label}: Node refuses it or it is not http(s), we give ${JSON.stringify(row)}`);
    }
    return;
  }
  ++parsed;
  const ours = { host: row.host, port: row.port === null ? '' : String(row.port), path: row.path };
  let nodePath = url.pathname;
  if (DOT_SEGMENT.test(nodePath)) {
    ++nodeDotSegments;
    nodePath = removeDotSegments(nodePath);
  }
  const node = { host: url.hostname, port: url.port, path: nodePath };
  if (JSON.stringify(ours) !== JSON.stringify(node)) {
    failures.push(`${label}: ours ${JSON.stringify(ours)}, Node ${JSON.stringify(node)}`);
    return;
  }
  if (row.guarded.includes('[REDACTED_SECRET: ')) {
    ++guardChanged;
  } else if (row.guarded === url.host + nodePath) {
    ++guardCompared;
  } else {
    failures.push(`${label}: guarded ${JSON.stringify(row.guarded)}, Node ${url.host + nodePath}`);
  }
});

console.log(
  `${inputs.length} addresses: ${parsed} parsed, ${refused} refused; guarded text equal to ` +
    `Node's host and path for ${guardCompared}, changed by redaction for ${guardChanged}; ` +
    `${stricter} refused by us only, as expected; ${nodeDotSegments} with dot segments Node left`,
);
if (failures.length > 0) {
  console.error(failures.join('\n'));
  process.exit(1);
}
