// Runs a program in xterm.js inside a headless Chromium and walks it through the steps of
// a job: keys pressed as real key events on the terminal, the mouse wheel turned over it,
// text pasted through xterm.js's own paste, and after each step the screen compared cell
// for cell (glyph, foreground, background, through xterm.js's buffer) with one expected.
//
// node run.mjs JOB.json RESULT.json: the job names the program (a command that relays a
// pseudo-terminal over its standard streams, ptybridge.py), its directory and environment
// (a null value removes a variable), the browser, the folder for what is kept, the bytes
// the program must never send, the expected screens and the steps. What happened goes to
// RESULT.json: the failures, the bridge's last report, the versions of the browser and of
// xterm.js, and the bytes both ways with their times. The failures go to standard output
// too, and the status is 1 where there are any. A screen that does not come is kept as a
// screenshot in the folder.

import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

const require = createRequire(import.meta.url);
const job = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const failures = [];
const traffic = []; // [milliseconds since the start, "out" | "in", bytes as latin-1]
const begun = Date.now();
const note = (way, bytes) => traffic.push([Date.now() - begun, way, bytes]);

// Chromium as Debian ships it, downloading nothing: no updates, no sync, no QUIC.
function launch(profile) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--window-size=1200,800'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: job.chromium, headless: true, args,
    defaultViewport: { width: 1200, height: 800 } });
}

// The page's terminal: xterm.js of 80x25, focused, its input handed to `toPty`.
async function openterminal(page) {
  await page.setContent('<!doctype html><html><body style="margin:0"><div id="t"></div></body></html>');
  await page.addStyleTag({ path: require.resolve('@xterm/xterm/css/xterm.css') });
  await page.addScriptTag({ path: require.resolve('@xterm/xterm/lib/xterm.js') });
  await page.evaluate(() => {
    const term = new window.Terminal({ cols: 80, rows: 25, scrollback: 1000 });
    term.open(document.getElementById('t'));
    term.onData((d) => window.toPty(d));
    term.onBinary((d) => window.toPty(d));
    window.term = term;
    term.focus();
  });
}

// The screen as xterm.js holds it: each cell's glyph (a blank for an empty one), and its
// colours as "d" (the default), "p<n>" (palette colour n) or "#rrggbb".
function screen() {
  const colour = (cell, fg) => {
    if (fg ? cell.isFgDefault() : cell.isBgDefault()) return 'd';
    const v = fg ? cell.getFgColor() : cell.getBgColor();
    if (fg ? cell.isFgPalette() : cell.isBgPalette()) return `p${v}`;
    return `#${v.toString(16).padStart(6, '0')}`;
  };
  const b = window.term.buffer.active;
  const rows = [];
  for (let y = 0; y < window.term.rows; ++y) {
    const line = b.getLine(b.viewportY + y);
    const row = [];
    for (let x = 0; x < window.term.cols; ++x) {
      const c = line.getCell(x);
      row.push([c.getChars() || ' ', colour(c, true), colour(c, false)]);
    }
    rows.push(row);
  }
  return rows;
}

// The cells of `got` that are not as `want` has them: a blank shows no foreground.
function differences(got, want) {
  const blank = (g) => g === ' ' || g === '\u00a0';
  const out = [];
  for (let y = 0; y < want.length; ++y) {
    for (let x = 0; x < want[y].length; ++x) {
      const [g, fg, bg] = got[y][x];
      const [wg, wfg, wbg] = want[y][x];
      const same = (g === wg || (blank(g) && blank(wg))) && bg === wbg && (blank(wg) || fg === wfg);
      if (!same) out.push(`row ${y + 1} column ${x + 1}: ${JSON.stringify([g, fg, bg])} instead of ${JSON.stringify([wg, wfg, wbg])}`);
    }
  }
  return out;
}

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until the terminal shows screen `n`, within the deadline; else keeps a screenshot
// and names the cells.
async function expect(page, n, what, step) {
  const deadline = Date.now() + (job.deadline_ms ?? 10000);
  let diff = [];
  for (;;) {
    diff = differences(await page.evaluate(screen), job.screens[n]);
    if (diff.length === 0) return true;
    if (Date.now() > deadline) break;
    await delay(50);
  }
  const shot = join(job.out, `step-${step}.png`);
  await page.screenshot({ path: shot });
  failures.push(`${what} (step ${step}): ${diff.length} cells differ: ${diff.slice(0, 20).join('; ')}` +
    `${diff.length > 20 ? ' ...' : ''}; screenshot ${shot}`);
  return false;
}

// The first write of the terminal to the program since `from` (an index into `traffic`)
// that is not the answer to a status question (one may come at any time), or "".
const keyssince = (from) =>
  traffic.slice(from).find((t) => t[1] === 'in' && t[2] !== '\x1b[0n')?.[2] ?? '';

async function main() {
  const profile = mkdtempSync(join(tmpdir(), 'reader-chromium-'));
  const browser = await launch(profile);
  let bridge;
  try {
    const page = await browser.newPage();
    const version = await browser.version();
    const env = { ...process.env };
    for (const [name, value] of Object.entries(job.env)) {
      if (value === null) delete env[name];
      else env[name] = value;
    }
    bridge = spawn(job.command[0], job.command.slice(1), { cwd: job.cwd, env,
      stdio: ['pipe', 'pipe', 'pipe'] });
    let report = null, bridgeerr = '';
    const ended = new Promise((resolve) => bridge.on('exit', resolve));
    bridge.stderr.on('data', (d) => { bridgeerr += d.toString('latin1'); });
    await page.exposeFunction('toPty', (d) => {
      const bytes = Buffer.from(d, 'utf8');
      note('in', bytes.toString('latin1'));
      if (bridge.stdin.writable) bridge.stdin.write(bytes);
    });
    await openterminal(page);
    // What the program writes goes to the terminal in order, one write after the other.
    let writing = Promise.resolve();
    bridge.stdout.on('data', (d) => {
      note('out', d.toString('latin1'));
      const data = Array.from(d);
      writing = writing.then(() => page.evaluate((bytes) => new Promise((resolve) =>
        window.term.write(new Uint8Array(bytes), resolve)), data)).catch(() => {});
    });
    await page.focus('.xterm-helper-textarea');

    for (let i = 0; i < job.steps.length; ++i) {
      const s = job.steps[i];
      if (s.expect !== undefined) {
        await expect(page, s.expect, s.what ?? `screen ${s.expect}`, i);
      } else if (s.key !== undefined) {
        await page.keyboard.press(s.key);
      } else if (s.paste !== undefined) {
        await page.evaluate((t) => window.term.paste(t), s.paste);
      } else if (s.wheel !== undefined) {
        // Over the middle of the terminal, by `wheel` rows of its cells (up where negative).
        const box = await (await page.$('.xterm-screen')).boundingBox();
        const cell = box.height / 25;
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        const from = traffic.length;
        await page.mouse.wheel({ deltaY: s.wheel * cell });
        if (s.sends !== undefined) {
          const deadline = Date.now() + 5000;
          while (keyssince(from) === '' && Date.now() < deadline) await delay(20);
          const got = keyssince(from);
          if (got !== s.sends) failures.push(`the wheel (step ${i}) sent ${JSON.stringify(got)}, not ${JSON.stringify(s.sends)}`);
        }
      } else if (s.end !== undefined) {
        // A timer that does not keep node waiting once the program has ended.
        const timeout = new Promise((r) => setTimeout(r, 20000).unref()).then(() => 'timeout');
        if ((await Promise.race([ended, timeout])) === 'timeout') {
          failures.push(`the program did not end (step ${i})`);
        } else {
          const last = bridgeerr.trim().split('\n').pop();
          try { report = JSON.parse(last); } catch { failures.push(`the bridge said: ${bridgeerr}`); }
          if (report && !report.answered) failures.push('the terminal did not answer the next program');
          if (report && report.left !== '') failures.push(`left for the next program: ${JSON.stringify(report.left)}`);
          if (report && report.status !== 0) failures.push(`the program ended with status ${report.status}`);
        }
      }
    }
    await writing;
    const sent = traffic.filter((t) => t[1] === 'out').map((t) => t[2]).join('');
    for (const bytes of job.never ?? [])
      if (sent.includes(bytes)) failures.push(`the program sent ${JSON.stringify(bytes)}`);
    const xterm = JSON.parse(readFileSync(require.resolve('@xterm/xterm/package.json'), 'utf8')).version;
    writeFileSync(process.argv[3], JSON.stringify({ failures, report, browser: version, xterm, traffic }));
    process.stdout.write(`${version}, xterm.js ${xterm}\n`);
  } finally {
    if (bridge && bridge.exitCode === null) bridge.kill();
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => failures.push(`the run failed: ${e.stack ?? e}`)).finally(() => {
  for (const f of failures) process.stdout.write(`${f}\n`);
  if (failures.length > 0) process.exitCode = 1;
});
