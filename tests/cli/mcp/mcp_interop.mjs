// The reference MCP client against the built `zarvo mcp`: its Client with the stdio transport starts
// the program on a fixture capture index with a standing grant, completes the handshake, lists the
// tools, checks each input schema as JSON Schema 2020-12, calls each of the five tools and reads
// their results. The stdio transport hands the child only a few variables of its own, so the
// fixture's ZARVO_* variables are passed explicitly.
//
// Usage: node mcp_interop.mjs <zarvo executable> <mcp_interop_fixture executable>
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import Ajv2020Module from 'ajv/dist/2020.js';

const Ajv2020 = Ajv2020Module.default ?? Ajv2020Module;
const [zarvo, fixtureProgram] = process.argv.slice(2);

let failures = 0;
const check = (ok, what, detail = '') => {
  if (!ok) {
    failures += 1;
    console.error(`FAIL ${what}${detail ? `\n${detail}` : ''}`);
  }
};
const same = (actual, expected, what) =>
  check(JSON.stringify(actual) === JSON.stringify(expected), what,
        `  expected ${JSON.stringify(expected)}\n  actual   ${JSON.stringify(actual)}`);

// The fixture lives as long as its helper runs; the helper prints where everything is, then waits
// for its standard input to end before it removes the files.
const fixture = spawn(fixtureProgram, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const [line] = await once(createInterface({ input: fixture.stdout }), 'line');
const { environment, client: clientName, from, to } = JSON.parse(line);

const stderrChunks = [];
const transport = new StdioClientTransport({
  command: zarvo,
  args: ['--client', clientName, 'mcp'],
  env: environment,
  stderr: 'pipe',
});
transport.stderr.on('data', (chunk) => stderrChunks.push(chunk));
const client = new Client({ name: 'zarvo-interop', version: '1.0.0' });

try {
  await client.connect(transport);
  same(client.getServerVersion(), { name: 'zarvo', version: '0.1.0' }, 'server info');
  same(client.getServerCapabilities(), { tools: {} }, 'capabilities');
  check(client.getInstructions()?.startsWith('Brokered read access'), 'instructions');

  const { tools, nextCursor } = await client.listTools();
  same(tools.map((tool) => tool.name), ['open', 'search', 'show_text', 'speakers', 'timeline'],
       'tool order');
  check(nextCursor === undefined, 'no next cursor');

  const ajv = new Ajv2020({ strict: true, allErrors: true });
  ajv.addFormat('uint32', {
    type: 'number',
    validate: (n) => Number.isInteger(n) && n >= 0 && n <= 4294967295,
  });
  const validators = {};
  for (const tool of tools) {
    same(Object.keys(tool), ['name', 'description', 'inputSchema'], `${tool.name} members`);
    check(ajv.validateSchema(tool.inputSchema), `${tool.name} schema against the 2020-12 meta-schema`,
          JSON.stringify(ajv.errors));
    validators[tool.name] = ajv.compile(tool.inputSchema);
  }
  const calls = {
    search: { query: 'marzipan', limit: 10 },
    timeline: { from, to, limit: 50 },
    speakers: {},
  };
  for (const [name, args] of Object.entries(calls)) {
    check(validators[name](args), `${name} arguments valid`, JSON.stringify(validators[name].errors));
  }
  check(!validators.search({ limit: 1 }), 'search without query invalid');
  check(!validators.speakers({ limit: -1 }), 'negative limit invalid');
  check(!validators.timeline({ from }), 'timeline without to invalid');
  check(validators.search({ query: 'q', Query: 1 }), 'unknown keys allowed');

  const text = (result, name) => {
    same(result.content.length, 1, `${name} content length`);
    same(result.content[0].type, 'text', `${name} content type`);
    check(result.structuredContent === undefined, `${name} has no structured content`);
    return result.content[0].text;
  };
  const data = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    const body = text(result, name);
    check(result.isError === false, `${name} succeeded`, body);
    const value = JSON.parse(body);
    same(body, JSON.stringify(value), `${name} text is compact JSON`);
    return value;
  };

  const search = await data('search', calls.search);
  same(Object.keys(search), ['results', 'limit', 'scopeClamped'], 'search keys');
  check(search.results.length >= 2, 'search finds the frame and the recording');
  // The frame whose recognised text the sample stores, so that show_text has a text to return.
  const frame = search.results.find(
      (result) => result.kind === 'frame' && result.snippet.includes('budget'));
  check(frame !== undefined, 'the recent frame among the results', JSON.stringify(search));

  const timeline = await data('timeline', calls.timeline);
  check(Array.isArray(timeline.intervals) && timeline.intervals.length > 0, 'timeline intervals');

  const speakers = await data('speakers', calls.speakers);
  check(JSON.stringify(speakers).includes('Ada Park'), 'speakers names the person',
        JSON.stringify(speakers));

  const shown = await data('show_text', { opaque_result_id: frame.id });
  same(Object.keys(shown).slice(0, 3), ['id', 'kind', 'text'], 'show_text keys');
  same(shown.id, frame.id, 'show_text id');

  const opened = await data('open', { opaque_result_id: frame.id });
  same(opened, { id: frame.id, opened: true }, 'open');

  const failed = await client.callTool({ name: 'show_text', arguments: { opaque_result_id: 'x' } });
  same(failed.isError, true, 'a failed call is a tool result');
  same(text(failed, 'failed show_text'), 'invalid opaque result id (broker_operation_failed)',
       'failure text');

  let refusal;
  try {
    await client.callTool({ name: 'search', arguments: { query: 5 } });
  } catch (error) {
    refusal = error;
  }
  same(refusal?.code, -32602, 'undecodable arguments are refused');
  check(refusal?.message?.includes(
            'failed to deserialize parameters: invalid type: integer `5`, expected a string'),
        'refusal message', refusal?.message);
} catch (error) {
  check(false, 'interop run', error.stack ?? String(error));
} finally {
  await client.close();
  fixture.stdin.end();
  await once(fixture, 'exit');
}

const stderr = Buffer.concat(stderrChunks).toString();
same(stderr, '', 'nothing on standard error');
if (failures > 0) {
  console.error(`${failures} check(s) failed`);
  process.exit(1);
}
console.log('the reference MCP client and zarvo mcp agree');
