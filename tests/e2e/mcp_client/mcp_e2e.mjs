// quenlor-mcp end to end with the official MCP TypeScript SDK client, on the
// headless desktop that with-desktop --a11y provides:
//
//   node mcp_e2e.mjs QUENLOR_MCP FIXTURE_APP WAIT_A11Y_SCRIPT
//
// Starts the GTK fixture app (and a deny-listed instance of it), connects to
// quenlor-mcp over stdio, lists the tools, calls each (the SDK checks each
// structured result against the tool's output schema), maps an element's
// frame to screenshot pixels and checks the pixels there, tries the compact
// rendering and each filter, checks the refusals, answers a ping while a call
// is stuck, replaces a helper whose call was cancelled, that was stopped
// (SIGSTOP) or that has gone, diagnoses a stripped environment, and checks
// that the server ends its helper and exits 0 when its input closes.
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

// The PNG's pixels as RGB(A) rows, filters undone.
function pngPixels(bytes) {
  const header = decodePng(bytes);
  const channels = { 2: 3, 6: 4 }[header.colorType];
  if (!channels || header.depth !== 8) throw new Error(`unexpected pixel format ${JSON.stringify(header)}`);
  let offset = 8;
  const data = [];
  while (offset + 12 <= bytes.length) {
    const length = bytes.readUInt32BE(offset);
    if (bytes.toString('latin1', offset + 4, offset + 8) === 'IDAT') {
      data.push(bytes.subarray(offset + 8, offset + 8 + length));
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = header.width * channels;
  const out = Buffer.alloc(header.height * stride);
  for (let y = 0; y < header.height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  return { ...header, channels, pixels: out };
}

// The share of pure white pixels in a rectangle of the image.
function whiteShare(image, [x0, y0, x1, y1]) {
  let white = 0;
  let all = 0;
  for (let y = Math.max(0, Math.floor(y0)); y < Math.min(image.height, Math.ceil(y1)); y++) {
    for (let x = Math.max(0, Math.floor(x0)); x < Math.min(image.width, Math.ceil(x1)); x++) {
      const at = (y * image.width + x) * image.channels;
      all++;
      if (image.pixels[at] === 255 && image.pixels[at + 1] === 255 && image.pixels[at + 2] === 255) white++;
    }
  }
  return all === 0 ? -1 : white / all;
}

// An element's frame as a rectangle of screenshot pixels, by what the result
// says of the coordinates: pixel = (frame point - window origin) * scale.
function pixelRect(structured, frame) {
  const { x: ox, y: oy } = structured.coordinates.windowOrigin;
  const s = structured.screenshot.pixelsPerPoint;
  return [(frame.x - ox) * s, (frame.y - oy) * s, (frame.x + frame.w - ox) * s, (frame.y + frame.h - oy) * s];
}

// The capture size as quenlor-mcp asks for it: the display's own density (one
// pixel per point on this X server), the longer side at most 1568 pixels.
function captureSize(w, h, perPoint = 1, side = 1568) {
  const longest = Math.max(w, h);
  const scale = longest <= 1 ? perPoint : Math.min(perPoint, side / longest);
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

// A promise's state without waiting for it.
function settledFlag(promise) {
  const flag = { settled: false };
  promise.then(
    () => (flag.settled = true),
    () => (flag.settled = true),
  );
  return flag;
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
  check('no image unless asked', state.content.every((item) => item.type !== 'image'));
  const structured = state.structuredContent ?? {};
  check('the state says its coordinate space and the window origin',
    /element frames are screen points/.test(stateText) && structured.coordinates?.space === 'screen' &&
      structured.coordinates.windowOrigin.x === structured.window?.frame?.x &&
      structured.coordinates.windowOrigin.y === structured.window?.frame?.y,
    JSON.stringify(structured.coordinates));
  check('structured elements carry index and parent',
    Array.isArray(structured.elements) && structured.elements.length > 3 &&
      structured.elements.slice(1).every((e) => Number.isInteger(e.index) && Number.isInteger(e.parent)),
    JSON.stringify(structured.elements?.slice(0, 3)));
  check('the state has a snapshot id', /^s\d+$/.test(structured.snapshot ?? '') && stateText.includes(`snapshot ${structured.snapshot}: shown `), stateText.split('\n')[3]);

  // Compact by default; compact=false lists every element read, two spaces a level.
  const full = await call('get_window_state', { pid: fixture.pid, window: 0, max_nodes: 1500, compact: false });
  const fullText = textOf(full);
  check('elements are indented by depth', /\n {80}\[\d+\] /.test(fullText) && !/\n {82}\[/.test(fullText));
  check('compact rendering is shorter and says what it left out',
    stateText.length < fullText.length / 2 && / left out: \d+ empty \(no text, no action\)/.test(stateText) &&
      !/\n {2}\[/.test(stateText) && fullText.includes(`shown ${full.structuredContent.read} of ${full.structuredContent.read} elements`),
    `${stateText.length} vs ${fullText.length}`);

  // Each filter.
  const elementLines = (text) => text.split('\n').filter((line) => /^ *\[\d+\] /.test(line));
  const interactive = await call('get_window_state', { pid: fixture.pid, window: 0, interactive_only: true });
  const interactiveLines = elementLines(textOf(interactive));
  check('interactive_only keeps what offers something to do',
    interactiveLines.some((l) => l.includes('Button "Press me"')) && interactiveLines.some((l) => l.includes('CheckBox')) &&
      !interactiveLines.some((l) => l.includes('StaticText')) && / \d+ not interactive/.test(textOf(interactive)),
    textOf(interactive));
  const shallow = await call('get_window_state', { pid: fixture.pid, window: 0, compact: false, max_depth: 1 });
  check('max_depth leaves out what lies deeper',
    shallow.structuredContent.elements.every((e) => e.depth <= 1) && elementLines(textOf(shallow)).length === 2 &&
      / \d+ deeper than max_depth 1/.test(textOf(shallow)),
    textOf(shallow));
  const checkBox = structured.elements?.find((e) => e.role === 'CheckBox');
  const rooted = await call('get_window_state', { pid: fixture.pid, window: 0, root: checkBox?.index ?? 0 });
  check('root shows one element\'s subtree',
    rooted.structuredContent.elements[0]?.index === checkBox?.index &&
      rooted.structuredContent.elements.every((e) => e.index >= checkBox.index) && / \d+ outside root /.test(textOf(rooted)),
    textOf(rooted));
  const found = await call('get_window_state', { pid: fixture.pid, window: 0, query: 'REMEMBER' });
  const foundLines = elementLines(textOf(found));
  check('query finds by text',
    foundLines.length === 2 && foundLines[1].includes('CheckBox "Remember me"') && / \d+ not matching query "REMEMBER"/.test(textOf(found)),
    textOf(found));
  // Only what changed since the first look: the fixture stands still.
  const later = await call('get_window_state', { pid: fixture.pid, window: 0, max_nodes: 1500, since: structured.snapshot });
  const changes = later.structuredContent.since;
  const counts = textOf(later).match(/changes since (s\d+), among \d+ elements read: (\d+) added, (\d+) removed, (\d+) changed/);
  check('since lists only what changed since a snapshot',
    changes?.snapshot === structured.snapshot && counts?.[1] === structured.snapshot &&
      Number(counts[2]) === changes.added.length && Number(counts[3]) === changes.removed.length &&
      Number(counts[4]) === changes.changed.length && changes.added.length + changes.removed.length + changes.changed.length === 0,
    textOf(later).slice(0, 800));

  const cut = await call('get_window_state', { pid: fixture.pid, window: 1, max_nodes: 1500, max_chars: 1000 });
  const cutLines = elementLines(textOf(cut)).join('\n');
  check('max_chars cuts whole lines and says how many',
    cutLines.length <= 1000 && / \d+ past max_chars 1000 /.test(textOf(cut)) &&
      cut.structuredContent.elements.length === elementLines(textOf(cut)).length,
    textOf(cut).slice(0, 600));
  // 1,600 labels: the budget cuts the walk, unless a loaded machine makes the
  // app slower than the helper's time limit; either way the text says which.
  const cutBy = cut.structuredContent.truncatedBy;
  check('a walk cut short says which limit cut it',
    (cutBy === 'nodeBudget' &&
      /shown \d+ of at least 1501 elements; the walk stopped at the node budget \(max_nodes 1500, the most there is\)/.test(textOf(cut))) ||
      (cutBy === 'timeLimit' && /the walk stopped at the helper's time limit of 10 s/.test(textOf(cut))),
    textOf(cut).split('\n').slice(0, 4).join('\n'));

  const shot = await call('get_window_state', { pid: fixture.pid, window: 0, max_nodes: 50, screenshot: true });
  const images = shot.content.filter((item) => item.type === 'image');
  check('a screenshot comes as one PNG image item', !shot.isError && images.length === 1 && images[0].mimeType === 'image/png', textOf(shot));
  if (images.length === 1) {
    try {
      const image = pngPixels(Buffer.from(images[0].data, 'base64'));
      const said = shot.structuredContent.screenshot;
      const frame = shot.structuredContent.window.frame;
      const [w, h] = captureSize(frame.w, frame.h);
      check('the PNG decodes at the size the result says', image.width === said.width && image.height === said.height &&
        image.width === w && image.height === h && Math.abs(said.pixelsPerPoint - w / frame.w) < 1e-9,
        `${image.width}x${image.height} vs ${JSON.stringify(said)} and ${w}x${h}`);
      check('the text gives the same mapping', textOf(shot).includes(
        `screenshot ${said.width}x${said.height} pixels, ${Number(said.pixelsPerPoint.toPrecision(4))} pixels per point: the pixel of frame point x,y is ((x - ${frame.x}) * `),
        textOf(shot).split('\n')[2]);
      // The password entry is white inside (right of its bullets); the long
      // label is text on the window's grey.
      const entry = shot.structuredContent.elements.find((e) => e.subrole === 'SecureTextField');
      const label = shot.structuredContent.elements.find((e) => e.role === 'StaticText' && (e.title ?? '').startsWith('A123'));
      const [ex0, ey0, ex1, ey1] = pixelRect(shot.structuredContent, entry.frame);
      const entryShare = whiteShare(image, [ex0 + (ex1 - ex0) * 0.6, ey0 + (ey1 - ey0) * 0.3, ex1 - (ex1 - ex0) * 0.05, ey1 - (ey1 - ey0) * 0.3]);
      const labelShare = whiteShare(image, pixelRect(shot.structuredContent, label.frame));
      check('an element maps to its pixels in the screenshot', entryShare > 0.9 && labelShare >= 0 && labelShare < 0.1,
        `entry ${entryShare}, label ${labelShare}, entry ${JSON.stringify(entry.frame)}, label ${JSON.stringify(label.frame)}`);
    } catch (error) {
      check('the PNG decodes', false, error.stack);
    }
  }
  const small = await call('get_window_state', { pid: fixture.pid, window: 0, max_nodes: 1, screenshot: true, max_image_dimension: 200 });
  const smallImages = small.content.filter((item) => item.type === 'image');
  if (smallImages.length === 1) {
    const header = decodePng(Buffer.from(smallImages[0].data, 'base64'));
    const frame = small.structuredContent.window.frame;
    const [w, h] = captureSize(frame.w, frame.h, 1, 200);
    check('max_image_dimension bounds the longer side', header.width === w && header.height === h && Math.max(w, h) <= 200,
      `${header.width}x${header.height} vs ${w}x${h}`);
  } else {
    check('max_image_dimension gives an image', false, textOf(small));
  }

  const permissions = await call('check_permissions');
  check('check_permissions reports', !permissions.isError && /^accessibility: (true|false)/m.test(textOf(permissions)) &&
    !textOf(permissions).includes('macos') && permissions.structuredContent.session.found === true, textOf(permissions));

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

  // Liveness. A stopped helper: a ping is answered while a call waits on
  // it, and cancelling that call ends the helper; the next call gets a new one.
  const first = helperPids(log);
  check('one helper started', first.length === 1 && first[0] > 0, log);
  if (first.length === 1 && first[0] > 0) {
    process.kill(first[0], 'SIGSTOP');
    const controller = new AbortController();
    const stuck = client.callTool({ name: 'list_windows', arguments: { pid: fixture.pid } }, undefined, { signal: controller.signal });
    const stuckState = settledFlag(stuck);
    await new Promise((r) => setTimeout(r, 300));
    const ping = await withTimeout(client.ping(), 2000, 'ping while a call is stuck').then(() => 'answered', (e) => e.message);
    check('a ping is answered while a call runs', ping === 'answered' && !stuckState.settled, ping);
    controller.abort('no longer needed');
    const outcome = await stuck.then(() => 'answered', () => 'rejected');
    check('the SDK gives up a cancelled call', outcome === 'rejected', outcome);
    check('a cancelled call ends its helper', await waitFor(() => !alive(first[0]), 5000), log);
    const afterCancel = await call('list_windows', { pid: fixture.pid });
    const pids = helperPids(log);
    check('the call after a cancelled one gets its own answer from a new helper',
      textOf(afterCancel) === textOf(windows) && pids.length === 2 && pids[1] !== first[0], textOf(afterCancel));

    // A stopped helper and no cancel: the call is answered with an error
    // well within the SDK's own 60 s, and the helper is replaced.
    const second = pids[1];
    process.kill(second, 'SIGSTOP');
    const started = Date.now();
    const late = await client.callTool({ name: 'list_apps', arguments: {} }).catch((e) => ({ isError: 'threw', content: [{ type: 'text', text: e.message }] }));
    const took = Date.now() - started;
    check('a stopped helper is given up within the client\'s timeout',
      late.isError === true && /did not answer within 10 s/.test(textOf(late)) && took < 60000 && !alive(second),
      `${took} ms: ${textOf(late)}`);
    const recovered = await call('list_apps');
    check('the next call starts a new helper', !recovered.isError && helperPids(log).length === 3, log);
  }

  // A helper that has gone is replaced at the next call.
  const current = helperPids(log).at(-1);
  process.kill(current, 'SIGKILL');
  await waitFor(() => !alive(current), 5000);
  const again = await call('list_apps');
  await waitFor(() => helperPids(log).at(-1) !== current, 5000);
  check('a helper that has gone is replaced at the next call', !again.isError && helperPids(log).at(-1) !== current, log);
  await client.close();
  console.log(`server log:\n${log.trimEnd().replace(/^/gm, '  | ')}`);
}

// A client that starts the server with only the few variables common
// clients pass: the session is either found (this user's own) or every tool
// says how to give it; never an empty answer that looks like no apps.
async function strippedSession(fixture) {
  const env = {};
  for (const name of ['HOME', 'LOGNAME', 'PATH', 'SHELL', 'TERM', 'USER']) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
  const transport = new StdioClientTransport({ command: mcpPath, args: [], env, stderr: 'pipe' });
  let log = '';
  transport.stderr.setEncoding('utf8');
  transport.stderr.on('data', (chunk) => (log += chunk));
  const client = new Client({ name: 'quenlor-e2e-stripped', version: '1.0.0' });
  await withTimeout(client.connect(transport), 30000, 'connect without the environment');
  const call = (name, args = {}) => withTimeout(client.callTool({ name, arguments: args }), 60000, name);
  const permissions = await call('check_permissions');
  const found = permissions.structuredContent?.session?.found === true;
  const falseLines = textOf(permissions).split('\n').filter((line) => /^\w+: false/.test(line));
  check('stripped environment: check_permissions gives a cause for each false and no macos',
    !textOf(permissions).includes('macos') && falseLines.every((line) => /: false \(.+\)$/.test(line)), textOf(permissions));
  const apps = await call('list_apps');
  const windows = await call('list_windows', { pid: fixture.pid });
  const state = await call('get_window_state', { pid: fixture.pid });
  if (found) {
    check('stripped environment: the session was found', !apps.isError, `${textOf(apps)}\n${log}`);
  } else {
    const remedy = (result) => result.isError === true && textOf(result).includes('"env"') &&
      textOf(result).includes('DBUS_SESSION_BUS_ADDRESS') && textOf(result).includes('not found');
    check('stripped environment: every tool says how to give the session',
      permissions.isError === true && remedy(apps) && remedy(windows) && remedy(state), `${textOf(apps)}\n${log}`);
  }
  await client.close();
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
  // A call and its cancellation in one write: no answer for the call; the
  // ping after them is answered.
  server.stdin.write(
    JSON.stringify({ jsonrpc: '2.0', id: 'gone', method: 'tools/call', params: { name: 'list_apps', arguments: {} } }) + '\n' +
      JSON.stringify({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'gone' } }) + '\n' +
      JSON.stringify({ jsonrpc: '2.0', id: 'after', method: 'ping' }) + '\n',
  );
  await waitFor(() => out.includes('"after"'), 30000);
  const lines = out.split('\n').filter((line) => line !== '');
  let parsed = [];
  try {
    parsed = lines.map((line) => JSON.parse(line));
  } catch (error) {
    check('standard output holds only JSON lines', false, out);
  }
  check('2025-03-26 is accepted', parsed[0]?.result?.protocolVersion === '2025-03-26', lines[0]);
  check('a batch is answered with an array', Array.isArray(parsed[1]) && parsed[1].length === 2 && parsed[1][1]?.result?.isError === false, lines[1]);
  check('a call cancelled in the same read gets no answer', parsed.length === 3 && parsed[2]?.id === 'after' && !out.includes('"gone"'), lines.slice(2).join('\n'));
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
  await strippedSession(fixture);
  await rawSession();
} catch (error) {
  check('the session ran to the end', false, error.stack);
}
stopAll();
console.log(`mcp e2e: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
