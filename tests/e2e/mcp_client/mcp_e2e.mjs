// quenlor-mcp end to end with the official MCP TypeScript SDK client, on the
// headless desktop that with-desktop --a11y provides:
//
//   node mcp_e2e.mjs QUENLOR_MCP FIXTURE_APP WAIT_A11Y_SCRIPT
//
// Starts the GTK fixture app (and a deny-listed instance of it), connects to
// quenlor-mcp over stdio, lists the tools, calls each, decodes the
// screenshot, checks the refusals, replaces a helper that has gone, and
// checks that the server ends its helper and exits 0 when its input closes.
// Exit status 0 when every check passes, 1 when one fails, 77 (skipped) when
// the client's packages are not installed (scripts/setup installs them).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { once } from 'node:events';
import zlib from 'node:zlib';

const [mcpPath, fixturePath, waitScript] = process.argv.slice(2);
const sdkFile = new URL('./node_modules/@modelcontextprotocol/sdk/package.json', import.meta.url);
if (!existsSync(sdkFile)) {
  console.log('SKIP: the MCP SDK is not installed here; scripts/setup installs it');
  process.exit(77);
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');

const SECRET = 'fixture-secret-8d2f7Qx';
const NEVER = 'This app can never be used by an agent.';
const NOT_RUNNING = 'No app is running with that pid.';

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok   ${name}`);
  } else {
    failed++;
    console.log(`FAIL ${name}${detail ? `: ${String(detail).slice(0, 1500)}` : ''}`);
  }
}

// Everything started here, stopped at the end by its own pid.
const started = [];
function stopAll() {
  for (const child of started) {
    if (child.pid > 0 && child.exitCode === null && child.signalCode === null) {
      child.kill('SIGCONT');
      child.kill('SIGTERM');
    }
  }
}
process.on('exit', stopAll);

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function firstLine(stream) {
  let text = '';
  for await (const chunk of stream) {
    text += chunk;
    if (text.includes('\n')) break;
  }
  return text.split('\n')[0];
}

async function startFixture(appId, plain) {
  const args = ['--app-id', appId];
  if (plain) args.push('--plain');
  const child = spawn(fixturePath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  started.push(child);
  child.stdout.setEncoding('utf8');
  const said = await withTimeout(firstLine(child.stdout), 30000, `fixture ${appId}`);
  if (!said.startsWith('ready ')) throw new Error(`fixture ${appId} said "${said}"`);
  child.stdout.resume();
  const wait = spawn('/usr/bin/python3', [waitScript, String(child.pid), plain ? '1' : '2', '30'], {
    stdio: 'inherit',
  });
  started.push(wait);
  const [code] = await once(wait, 'exit');
  if (code !== 0) throw new Error(`fixture ${appId} did not appear on the accessibility bus`);
  return child;
}

async function endedPid() {
  const child = spawn('/bin/true');
  const pid = child.pid;
  await once(child, 'exit');
  return pid;
}

// Decodes a PNG far enough to prove it whole: signature, chunk checksums,
// IHDR, and IDAT inflating to exactly the rows IHDR promises.
function decodePng(bytes) {
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  if (!bytes.subarray(0, 8).equals(signature)) throw new Error('no PNG signature');
  let offset = 8;
  let header;
  const data = [];
  let ended = false;
  while (offset + 12 <= bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    const crc = bytes.readUInt32BE(offset + 8 + length);
    if (zlib.crc32 && zlib.crc32(bytes.subarray(offset + 4, offset + 8 + length)) !== crc) {
      throw new Error(`bad checksum on ${type}`);
    }
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colorType: body[9],
        interlace: body[12],
      };
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      ended = true;
      break;
    }
    offset += 12 + length;
  }
  if (!header || !ended) throw new Error('no IHDR or no IEND');
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[header.colorType];
  if (!channels || header.interlace !== 0) throw new Error(`unexpected IHDR ${JSON.stringify(header)}`);
  const rows = zlib.inflateSync(Buffer.concat(data));
  const stride = 1 + Math.ceil((header.width * channels * header.depth) / 8);
  if (rows.length !== header.height * stride) {
    throw new Error(`${rows.length} bytes of rows, expected ${header.height * stride}`);
  }
  return header;
}

// The capture size rule: at most 2 pixels per point, the longer side at most
// 1568 pixels.
function captureSize(w, h) {
  const longest = Math.max(w, h);
  const scale = longest <= 1 ? 2 : Math.min(2, 1568 / longest);
  return [Math.max(1, Math.floor(w * scale)), Math.max(1, Math.floor(h * scale))];
}

const textOf = (result) =>
  result.content.filter((item) => item.type === 'text').map((item) => item.text).join('\n');

function helperPids(log) {
  return [...log.matchAll(/started \(pid (\d+)\)/g)].map((m) => Number(m[1]));
}

async function waitFor(condition, ms) {
  const deadline = Date.now() + ms;
  while (!condition() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  return condition();
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function sdkSession(fixture, denied) {
  const transport = new StdioClientTransport({
    command: mcpPath,
    args: [],
    env: process.env, // the desktop's DISPLAY and buses
    stderr: 'pipe',
  });
  let log = '';
  transport.stderr.setEncoding('utf8');
  transport.stderr.on('data', (chunk) => {
    log += chunk;
  });
  let negotiated = '';
  transport.setProtocolVersion = (version) => {
    negotiated = version;
  };
  const client = new Client({ name: 'quenlor-e2e', version: '1.0.0' });
  await withTimeout(client.connect(transport), 30000, 'connect');
  check('server names itself', client.getServerVersion()?.name === 'quenlor-mcp');
  check('the SDK negotiates its newest version', negotiated === '2025-11-25', negotiated);
  check('tools capability', client.getServerCapabilities()?.tools !== undefined);

  const { tools } = await client.listTools();
  const names = tools.map((tool) => tool.name).sort();
  check(
    'four tools',
    JSON.stringify(names) ===
      JSON.stringify(['check_permissions', 'get_window_state', 'list_apps', 'list_windows']),
    names,
  );

  const call = (name, args = {}) =>
    withTimeout(client.callTool({ name, arguments: args }), 120000, name);

  const apps = await call('list_apps');
  const appsText = textOf(apps);
  check('list_apps lists the fixture', !apps.isError && appsText.includes(`pid ${fixture.pid} "Fixture-app" (org.example.Fixture)`), appsText);
  check('list_apps leaves the deny-listed instance out', !appsText.includes(`pid ${denied.pid} `), appsText);

  const windows = await call('list_windows', { pid: fixture.pid });
  const windowLines = textOf(windows).split('\n');
  check('list_windows gives two windows', !windows.isError && windowLines.length === 2 && windowLines[0].startsWith('window 0 "Fixture controls" @'), windowLines);

  const state = await call('get_window_state', { pid: fixture.pid, window: 0, max_nodes: 1500 });
  const stateText = textOf(state);
  check('get_window_state reads the controls', !state.isError && stateText.includes('CheckBox "Remember me" value=1'), stateText);
  check('the secure field is redacted', stateText.includes('TextField/SecureTextField value="[redacted]"'), stateText);
  check('the secret never leaves', !JSON.stringify(state).includes(SECRET));
  check('elements are indented by depth', /\n {80}\[\d+\] /.test(stateText) && !/\n {82}\[/.test(stateText));
  check('no image unless asked', state.content.every((item) => item.type !== 'image'));

  const shot = await call('get_window_state', { pid: fixture.pid, window: 0, max_nodes: 1, screenshot: true });
  const images = shot.content.filter((item) => item.type === 'image');
  check('a screenshot comes as one PNG image item', !shot.isError && images.length === 1 && images[0].mimeType === 'image/png', textOf(shot));
  if (images.length === 1) {
    try {
      const header = decodePng(Buffer.from(images[0].data, 'base64'));
      const frame = textOf(shot).match(/^window 0 "Fixture controls" @-?\d+,-?\d+ (\d+)x(\d+)$/m);
      const [w, h] = frame ? captureSize(Number(frame[1]), Number(frame[2])) : [0, 0];
      check('the PNG decodes at the capture size', header.width === w && header.height === h, `${JSON.stringify(header)} vs ${w}x${h}`);
    } catch (error) {
      check('the PNG decodes', false, error.message);
    }
  }

  const permissions = await call('check_permissions');
  check('check_permissions reports', !permissions.isError && /^accessibility: (true|false)$/m.test(textOf(permissions)), textOf(permissions));

  for (const [tool, args, message] of [
    ['list_windows', { pid: denied.pid }, NEVER],
    ['get_window_state', { pid: denied.pid, screenshot: true }, NEVER],
    ['list_windows', { pid: await endedPid() }, NOT_RUNNING],
  ]) {
    const refused = await call(tool, args);
    check(`${tool} ${JSON.stringify(args)} is an error result`, refused.isError === true && textOf(refused) === message, JSON.stringify(refused));
    check(`${tool} refusal carries no image`, refused.content.every((item) => item.type === 'text'));
  }
  const wrong = await call('list_windows', { pid: 'one' });
  check('bad arguments are an error result', wrong.isError === true, JSON.stringify(wrong));

  // A cancelled call: the SDK sends notifications/cancelled; whether or not
  // its answer was already on the way, the next call gets its own answer.
  const controller = new AbortController();
  const cancelled = client.callTool(
    { name: 'get_window_state', arguments: { pid: fixture.pid, window: 1, max_nodes: 1500, screenshot: true } },
    undefined,
    { signal: controller.signal },
  );
  controller.abort('no longer needed');
  const outcome = await cancelled.then(() => 'answered', () => 'rejected');
  check('the SDK gives up a cancelled call', outcome === 'rejected', outcome);
  const afterCancel = await call('list_windows', { pid: fixture.pid });
  check('the call after a cancelled one gets its own answer', textOf(afterCancel) === textOf(windows), textOf(afterCancel));

  // A helper that has gone is replaced at the next call.
  const first = helperPids(log);
  check('one helper started', first.length === 1 && first[0] > 0, log);
  if (first.length === 1 && first[0] > 0) {
    process.kill(first[0], 'SIGKILL');
    await waitFor(() => !alive(first[0]), 5000);
    const again = await call('list_apps');
    await waitFor(() => helperPids(log).length === 2, 5000);
    const pids = helperPids(log);
    check('the next call starts a new helper', !again.isError && pids.length === 2 && pids[1] !== first[0], log);
  }
  await client.close();
  console.log(`server log:\n${log.trimEnd().replace(/^/gm, '  | ')}`);
}

// The raw channel: an older version with batches, and the end of input.
async function rawSession() {
  const server = spawn(mcpPath, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  started.push(server);
  let out = '';
  let log = '';
  server.stdout.setEncoding('utf8');
  server.stderr.setEncoding('utf8');
  server.stdout.on('data', (chunk) => (out += chunk));
  server.stderr.on('data', (chunk) => (log += chunk));
  const send = (message) => server.stdin.write(JSON.stringify(message) + '\n');
  send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
  send({ jsonrpc: '2.0', method: 'notifications/initialized' });
  send([
    { jsonrpc: '2.0', id: 2, method: 'ping' },
    { jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'check_permissions', arguments: {} } },
  ]);
  await waitFor(() => out.split('\n').length >= 3, 30000);
  const lines = out.split('\n').filter((line) => line !== '');
  let parsed = [];
  try {
    parsed = lines.map((line) => JSON.parse(line));
  } catch (error) {
    check('standard output holds only JSON lines', false, out);
  }
  check('2025-03-26 is accepted', parsed[0]?.result?.protocolVersion === '2025-03-26', lines[0]);
  check('a batch is answered with an array', Array.isArray(parsed[1]) && parsed[1].length === 2 && parsed[1][1]?.result?.isError === false, lines[1]);
  const helper = helperPids(log)[0];
  server.stdin.end();
  const exit = once(server, 'exit');
  const [code] = await withTimeout(exit, 15000, 'exit after end of input');
  check('end of input: exit status 0', code === 0, `status ${code}; ${log}`);
  check('end of input: the helper has ended', helper > 0 && !alive(helper), `helper ${helper}`);
}

try {
  const fixture = await startFixture('org.example.Fixture', false);
  const denied = await startFixture('com.quenlor.fixture', true);
  await sdkSession(fixture, denied);
  await rawSession();
} catch (error) {
  check('the session ran to the end', false, error.stack);
}
stopAll();
console.log(`mcp e2e: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
