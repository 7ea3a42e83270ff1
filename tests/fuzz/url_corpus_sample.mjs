// Writes a sample of the URL guard fuzzer's corpus in the format of the URL corpus (one JSON string
// per line), so that url_guard_conformance.mjs compares our parser and guard with Node's URL on
// the addresses the fuzzer found. Inputs that are not UTF-8 have no JavaScript string and are left
// out; the sample is every n-th file, so that it stays small.
//
// usage: node url_corpus_sample.mjs <corpus directory> <output file> [largest sample]
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [directory, output, largest = '1000'] = process.argv.slice(2);
const decoder = new TextDecoder('utf-8', { fatal: true });
const texts = [];
for (const name of readdirSync(directory).sort()) {
  try {
    texts.push(decoder.decode(readFileSync(join(directory, name))));
  } catch {
    // not UTF-8
  }
}
const step = Math.max(1, Math.ceil(texts.length / Number(largest)));
const sample = texts.filter((_, index) => index % step === 0);
writeFileSync(output, sample.map((text) => JSON.stringify(text)).join('\n') + '\n');
console.log(`${sample.length} of ${texts.length} UTF-8 corpus inputs sampled`);
