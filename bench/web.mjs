// The web build's speed, beside the native one's:
//   the node twin against the native prismel-replay on the heaviest flight
//   (lsphe80 in the red/green view, turned and flown), fastest of three
//   runs each, interleaved; target at most 2.5 times the native time;
//   the page's own frame rate with lsphe80 in the red/green view in
//   headless chromium, as the page counts its animation frames; target at
//   least 55 a second (the browser runs at 60).
// Exit status 1 when a target fails.
//
//   node bench/web.mjs NATIVE_BUILD WEB_BUILD
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const [native, web] = process.argv.slice(2).map((p) => path.resolve(p));
const keys = path.join(here, "web_flight.keys");
const figure = path.join(native, "figures", "lsphe80.dta");
const FRAMES = "10000";
let failed = false;

function seconds(cmd, args) {
  const t = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${cmd} failed: ${r.stderr}`);
  return Number(process.hrtime.bigint() - t) / 1e9;
}

const args = ["--figure", figure, "--keys", keys, "--frames", FRAMES];
let nativeBest = Infinity, twinBest = Infinity;
for (let i = 0; i < 3; i++) {
  nativeBest = Math.min(nativeBest, seconds(path.join(native, "prismel-replay"), args));
  twinBest = Math.min(twinBest, seconds("node", [path.join(web, "prismel-replay.js"), ...args]));
}
const ratio = twinBest / nativeBest;
const twinOk = ratio <= 2.5;
failed ||= !twinOk;
console.log(`web: node twin ${twinBest.toFixed(2)} s, native ${nativeBest.toFixed(2)} s for ${FRAMES} frames ` +
  `of lsphe80 in red/green: ${ratio.toFixed(2)}x (target <= 2.5x) ${twinOk ? "ok" : "FAILED"}`);

const puppeteer = (await import(path.join(here, "../tests/web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js"))).default;
const { serve, launch } = await import(path.join(here, "../tests/web/browser.mjs"));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "prismel-bench-"));
const { server, base } = await serve(web);
const browser = await launch(puppeteer, scratch);
try {
  const page = await browser.newPage();
  await page.goto(base + "index.html?figure=lsphe80.dta&glasses=red-green");
  await page.waitForFunction(() => document.getElementById("text").textContent.includes("FIGURE MOVEMENT"),
    { timeout: 60000 });
  await page.keyboard.press("Space");
  await page.waitForFunction(() => document.getElementById("status").textContent.includes("lsphe80"),
    { timeout: 60000 });
  await page.keyboard.down("NumpadEnter");
  await new Promise((r) => setTimeout(r, 250));
  await page.keyboard.up("NumpadEnter");
  await page.waitForFunction(() => document.getElementById("status").textContent.includes("red/green"),
    { timeout: 60000 });
  // Turning and flying all the while; one reading a second, after two to settle.
  for (const k of ["KeyQ", "KeyW", "NumpadAdd"]) await page.keyboard.down(k);
  await new Promise((r) => setTimeout(r, 2200));
  const samples = [];
  for (let i = 0; i < 5; i++) {
    await new Promise((r) => setTimeout(r, 1000));
    samples.push(Number(await page.evaluate(() => document.body.dataset.fps)));
  }
  samples.sort((a, b) => a - b);
  const fps = samples[2];
  const pageOk = fps >= 55;
  failed ||= !pageOk;
  console.log(`web: the page draws lsphe80 in red/green at ${fps.toFixed(1)} frames a second ` +
    `(median of ${samples.join(", ")}; target >= 55) ${pageOk ? "ok" : "FAILED"}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
