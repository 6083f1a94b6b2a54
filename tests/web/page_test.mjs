// The page in a real browser: Debian's chromium, headless, driven by
// puppeteer-core, the page served from 127.0.0.1. It reads the help page,
// answers it, sees the figure drawn, flies it with held keys, switches to
// the red/green view, ends with ESC, and saves the recording and the trace;
// the native prismel-replay replays the recording to the same trace.
//
//   node page_test.mjs WEB_BUILD NATIVE_BUILD
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, after, before } from "node:test";
import assert from "node:assert/strict";

const [webBuild, nativeBuild] = process.argv.slice(2).map((p) => path.resolve(p));
import { CHROMIUM, launch, serve } from "./browser.mjs";

function missing(what) {
  console.error(`page_test: ${what}`);
  process.exit(process.env.CI === "true" ? 1 : 77);
}
if (!fs.existsSync(path.join(webBuild, "index.html"))) missing(`no page in ${webBuild} (make web builds it)`);
if (!fs.existsSync(CHROMIUM)) missing(`no browser at ${CHROMIUM} (scripts/install-deps web installs chromium)`);
let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch (e) {
  missing("puppeteer-core is not installed (scripts/install-deps web installs it)");
}

let server, browser, base, scratch;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "prismel-page-"));
  ({ server, base } = await serve(webBuild));
  browser = await launch(puppeteer, fs.mkdtempSync(path.join(scratch, "profile-")));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// Counts of the canvas's pixels: lit (not black), red, green.
function colours(page) {
  return page.evaluate(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let lit = 0, red = 0, green = 0;
    let hash = 0;
    for (let i = 0; i < d.length; i += 4) {
      const [r, g, b] = [d[i], d[i + 1], d[i + 2]];
      if (r || g || b) lit++;
      if (r > 0x80 && g < 0x80 && b < 0x80) red++;
      if (g > 0x80 && r < 0x80 && b < 0x80) green++;
      hash = (hash * 31 + r + 7 * g + 13 * b) | 0;
    }
    return { lit, red, green, hash };
  });
}

// Holds a key at least `ms`, and until the program has waited a few times
// (for a retrace or for a key) with it held (a loaded machine may draw few frames meanwhile),
// or has ended.
async function hold(page, code, ms) {
  const waits = await page.evaluate(() => Module.prismel.rate.waits);
  await page.keyboard.down(code);
  await new Promise((r) => setTimeout(r, ms));
  await page.waitForFunction((w) => Module.prismel.rate.waits >= w + 3 || document.body.dataset.ended,
    { timeout: 60000 }, waits);
  await page.keyboard.up(code);
}

// Holds a key at least `ms`, and on until the page shows what it should do
// (a loaded machine may draw few frames meanwhile).
async function holdUntil(page, code, ms, shown, arg) {
  await page.keyboard.down(code);
  await new Promise((r) => setTimeout(r, ms));
  await page.waitForFunction(shown, { timeout: 60000 }, arg);
  await page.keyboard.up(code);
}

// Waits until the figure has stopped (the keys' inertia dies away): the
// picture unchanged over half a second.
async function waitStill(page) {
  let last = (await colours(page)).hash;
  for (let i = 0; i < 120; i++) {
    await new Promise((r) => setTimeout(r, 500));
    const now = (await colours(page)).hash;
    if (now === last) return now;
    last = now;
  }
  throw new Error("the figure never stopped moving");
}

function pictureHash() {
  const c = document.getElementById("screen");
  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let hash = 0;
  for (let i = 0; i < d.length; i += 4) hash = (hash * 31 + d[i] + 7 * d[i + 1] + 13 * d[i + 2]) | 0;
  return hash;
}

async function waitDownload(dir, name) {
  const file = path.join(dir, name);
  for (let i = 0; i < 200; i++) {
    if (fs.existsSync(file) && !fs.existsSync(file + ".crdownload")) return fs.readFileSync(file);
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${name} was not saved`);
}

test("a session in the page, and its recording replayed natively", { timeout: 180000 }, async () => {
  const page = await browser.newPage();
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(base + "index.html?trace=1");

  // The help page, as text in the page.
  await page.waitForFunction(() => document.getElementById("text").textContent.includes("Load  Next / Previous  figure"),
    { timeout: 60000 });
  const help = await page.$eval("#text", (e) => e.textContent);
  assert.match(help, /FIGURE MOVEMENT/);
  assert.equal(await page.$eval("#note", (e) => e.textContent.split("\n").length), 1);

  // Answered by a key: the figure is drawn.
  await page.keyboard.press("Space");
  await page.waitForFunction(() => !document.getElementById("screen").hidden, { timeout: 30000 });
  await page.waitForFunction(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] || d[i + 1] || d[i + 2]) return true;
    return false;
  }, { timeout: 30000 });
  const first = await colours(page);
  assert.ok(first.lit > 200, `expected a figure on the screen, ${first.lit} pixels lit`);

  // Turned with held keys: the picture moves.
  assert.equal(first.red + first.green, 0, "the white view has no red or green");
  await page.evaluate(`window.pictureHash = ${pictureHash.toString()}`);
  for (const key of ["KeyQ", "KeyW"])
    await holdUntil(page, key, 300, (h) => window.pictureHash() !== h, await waitStill(page));
  assert.match(await page.$eval("#status", (e) => e.textContent), /lines/);

  // Dragged with the mouse: the figure turns as with the keys.
  const box = await (await page.$("#screen")).boundingBox();
  const [cx, cy] = [box.x + box.width / 2, box.y + box.height / 2];
  const still = await waitStill(page);
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  let turned = false;
  for (let i = 1; i <= 400 && !turned; i++) {
    await page.mouse.move(cx + 4 * (i % 50), cy);
    await new Promise((r) => setTimeout(r, 20));
    if (i % 5 === 0) turned = (await colours(page)).hash !== still;
  }
  await page.mouse.up();
  assert.ok(turned, "expected a drag to turn the figure");

  // The red/green view.
  // (The view changes as the key is let go.)
  await hold(page, "NumpadEnter", 250);
  await page.waitForFunction(() => document.getElementById("status").textContent.includes("red/green"),
    { timeout: 60000 });
  await page.waitForFunction(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let red = 0, green = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] > 0x80 && d[i + 1] < 0x80 && d[i + 2] < 0x80) red++;
      if (d[i + 1] > 0x80 && d[i] < 0x80 && d[i + 2] < 0x80) green++;
    }
    return red > 100 && green > 100;
  }, { timeout: 30000 });

  // ESC ends the session; the recording and the trace are offered.
  await hold(page, "Escape", 250);
  await page.waitForFunction(() => document.body.dataset.ended !== undefined, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.body.dataset.ended), "0");
  await page.click("#save-recording");
  const recording = await waitDownload(downloads, "prismel-session.keys");
  await page.click("#save-trace");
  const trace = await waitDownload(downloads, "prismel-trace.jsonl");
  assert.deepEqual(errors, []);
  await page.close();

  const lines = trace.toString().split("\n").filter((l) => l);
  assert.ok(lines.length > 40, `expected a trace of the whole session, ${lines.length} frames`);
  const rec = path.join(scratch, "session.keys"), replayed = path.join(scratch, "replay.jsonl");
  fs.writeFileSync(rec, recording);
  const r = spawnSync(path.join(nativeBuild, "prismel-replay"),
    ["--dir", path.join(nativeBuild, "figures"), "--keys", rec, "--trace", replayed], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const again = fs.readFileSync(replayed, "utf8").split("\n").filter((l) => l);
  assert.equal(again.length, lines.length, "the replay runs the page's frames");
  for (let i = 0; i < lines.length; i++) assert.equal(again[i], lines[i], `frame ${i + 1} differs`);
});

test("a key script picked in the page replays there to the native trace", { timeout: 180000 }, async () => {
  const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), "../bitexact/fixtures");
  const page = await browser.newPage();
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(base + "index.html?frames=150");
  await page.waitForFunction(() => document.body.dataset.started === "1", { timeout: 60000 });
  const pick = await page.$("#pick");
  await Promise.all([page.waitForNavigation({ timeout: 60000 }), pick.uploadFile(path.join(fixtures, "flight.keys"))]);
  await page.waitForFunction(() => document.body.dataset.replaying === "flight.keys", { timeout: 60000 });
  // It plays on the canvas, at the browser's frame rate.
  await page.waitForFunction(() => {
    const c = document.getElementById("screen");
    if (c.hidden) return false;
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] || d[i + 1] || d[i + 2]) return true;
    return false;
  }, { timeout: 60000 });
  await page.waitForFunction(() => document.body.dataset.ended !== undefined, { timeout: 120000 });
  assert.equal(await page.evaluate(() => document.body.dataset.ended), "0");
  await page.click("#save-trace");
  const trace = await waitDownload(downloads, "prismel-trace.jsonl");
  assert.deepEqual(errors, []);
  await page.close();
  assert.ok(trace.equals(fs.readFileSync(path.join(fixtures, "flight.jsonl"))),
    "expected the page's trace to equal the stored native one");
});

test("the glasses chosen in the address colour the red/green view", { timeout: 180000 }, async () => {
  const page = await browser.newPage();
  await page.goto(base + "index.html?glasses=red-cyan");
  assert.equal(await page.$eval("#glasses", (e) => e.value), "red-cyan");
  await page.waitForFunction(() => document.getElementById("text").textContent.includes("FIGURE MOVEMENT"),
    { timeout: 60000 });
  await page.keyboard.press("Space");
  await page.waitForFunction(() => document.getElementById("status").textContent.includes("lines"),
    { timeout: 60000 });
  await hold(page, "NumpadEnter", 250);
  await page.waitForFunction(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let red = 0, cyan = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] > 0x80 && d[i + 1] < 0x80 && d[i + 2] < 0x80) red++;
      if (d[i] < 0x80 && d[i + 1] > 0x80 && d[i + 2] > 0x80) cyan++;
    }
    return red > 100 && cyan > 100;
  }, { timeout: 60000 });
  const { green } = await colours(page);
  assert.equal(green, 0, "red/cyan glasses show no green");
  await hold(page, "Escape", 250);
  await page.waitForFunction(() => document.body.dataset.ended !== undefined, { timeout: 60000 });
  await page.close();
});
