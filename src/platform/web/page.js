// The page around the program: its screen, text screen and speaker, what it
// is started with, and what it leaves to save.
"use strict";

(function () {
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const canvas = $("screen"), text = $("text"), stage = $("stage");
  const ctx = canvas.getContext("2d");
  const image = ctx.createImageData(640, 350);
  const lut = new Uint32Array(16);
  const pixels32 = new Uint32Array(image.data.buffer);
  const RECORDING = "/out/session.keys", TRACE = "/out/trace.jsonl";
  const STORED = "prismel-figures", REPLAY = "prismel-replay";
  // A recording dropped last time replays now, once, instead of a session.
  const replay = JSON.parse(sessionStorage.getItem(REPLAY) || "null");
  sessionStorage.removeItem(REPLAY);
  let audio = null, osc = null, gain = null;
  let ended = false;

  function message(s) {
    $("message").textContent = s;
    $("message").hidden = !s;
  }

  // Frames presented, and the rate over the last second, for whoever asks;
  // and how often the program waited, for a frame or for a key.
  const rate = { frames: 0, presents: 0, waits: 0, fps: 0, since: performance.now() };
  function frameTick() {
    rate.frames++;
    const now = performance.now();
    if (now - rate.since >= 1000) {
      rate.fps = (rate.frames * 1000) / (now - rate.since);
      rate.frames = 0;
      rate.since = now;
      document.body.dataset.fps = rate.fps.toFixed(1);
    }
  }

  function ensureAudio() {
    if (audio) return;
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return;
    audio = new AC();
    osc = audio.createOscillator();
    osc.type = "square";
    gain = audio.createGain();
    gain.gain.value = 0;
    osc.connect(gain).connect(audio.destination);
    osc.start();
  }
  document.addEventListener("keydown", ensureAudio, true);
  document.addEventListener("pointerdown", ensureAudio, true);

  function fullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  function download(name, data, type) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([data], { type }));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  }

  // Figures dropped or picked are kept for the next start, which takes
  // them as paths on its command line.
  function storedFigures() {
    try {
      return JSON.parse(sessionStorage.getItem(STORED) || "{}");
    } catch (e) {
      return {};
    }
  }
  async function addFiles(files) {
    const figures = storedFigures();
    const refused = [];
    let added = 0;
    for (const f of files) {
      if (/\.keys$/i.test(f.name)) {
        sessionStorage.setItem(REPLAY, JSON.stringify({ name: f.name, text: await f.text() }));
        location.reload();
        return;
      }
      if (/\.dta$/i.test(f.name)) {
        figures[f.name] = await f.text();
        added++;
      } else {
        refused.push(f.name);
      }
    }
    if (refused.length)
      message(refused.join(", ") + ": only .dta figures and .keys recordings are read here; convert a model into a figure with prismel-import.");
    if (added) {
      sessionStorage.setItem(STORED, JSON.stringify(figures));
      location.reload();
    }
  }
  $("pick").addEventListener("change", (e) => addFiles(e.target.files));
  stage.addEventListener("dragover", (e) => {
    e.preventDefault();
    stage.classList.add("drop");
  });
  stage.addEventListener("dragleave", () => stage.classList.remove("drop"));
  stage.addEventListener("drop", (e) => {
    e.preventDefault();
    stage.classList.remove("drop");
    addFiles(e.dataTransfer.files);
  });

  const glasses = params.get("glasses") || "red-green";
  $("glasses").value = glasses;
  $("glasses").addEventListener("change", (e) => {
    params.set("glasses", e.target.value);
    location.search = params.toString();
  });
  $("fullscreen").addEventListener("click", fullscreen);
  $("save-recording").addEventListener("click", () =>
    download("prismel-session.keys", Module.FS.readFile(RECORDING), "text/plain"));

  window.Module = {
    noInitialRun: true,
    print: (s) => console.log(s),
    printErr: (s) => console.error(s),
    prismel: {
      palette(rgb) {
        const bytes = new Uint8Array(lut.buffer);
        for (let i = 0; i < 16; i++) bytes.set([rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255], 4 * i);
      },
      text(s) {
        text.textContent = s;
      },
      graphics(on) {
        canvas.hidden = !on;
        text.hidden = !!on;
      },
      present(page) {
        for (let i = 0; i < page.length; i++) pixels32[i] = lut[page[i]];
        ctx.putImageData(image, 0, 0);
        rate.presents++;
      },
      status(figure, s) {
        $("status").textContent = s || figure;
      },
      tone(hz) {
        if (!audio) return;
        if (hz > 0) osc.frequency.setValueAtTime(hz, audio.currentTime);
        gain.gain.setValueAtTime(hz > 0 ? 0.05 : 0, audio.currentTime);
      },
      fullscreen,
      nextFrame() {
        rate.waits++;
        return new Promise((resolve) => requestAnimationFrame(() => {
          frameTick();
          resolve();
        }));
      },
      ended(status, why) {
        if (ended) return;
        ended = true;
        if (!replay) {
          canvas.hidden = true;
          text.hidden = false;
          $("save-recording").disabled = false;
        }
        if (why) text.textContent = why;
        if (replay || params.get("trace") === "1") {
          const a = $("save-trace");
          a.href = URL.createObjectURL(new Blob([Module.FS.readFile(TRACE)], { type: "application/json" }));
          a.hidden = false;
        }
        document.body.dataset.ended = String(status);
      },
      rate,
    },
    onExit(status) {
      Module.prismel.ended(status, "");
    },
    onRuntimeInitialized() {
      const FS = Module.FS;
      FS.mkdir("/out");
      FS.mkdir("/dropped");
      if (replay) {
        // The recording on the twin, with its own clock, as prismel-replay runs it.
        const file = "/dropped/" + replay.name.replace(/[^\w.-]/g, "_");
        FS.writeFile(file, replay.text);
        const args = ["--dir", "/figures", "--keys", file, "--trace", TRACE, "--glasses", glasses];
        const frames = params.get("frames");
        if (frames && /^[0-9]+$/.test(frames)) args.push("--frames", frames);
        message("Replaying " + replay.name);
        document.body.dataset.replaying = replay.name;
        document.body.dataset.started = "1";
        Module.callMain(args);
        return;
      }
      const args = ["--record", RECORDING, "--glasses", glasses];
      if (params.get("trace") === "1") args.push("--trace", TRACE);
      // ?figure=NAME: one of the supplied figures alone.
      const figure = params.get("figure");
      if (figure && /^[\w.-]+\.dta$/.test(figure)) args.push("/figures/" + figure);
      for (const [name, data] of Object.entries(storedFigures())) {
        FS.writeFile("/dropped/" + name, data);
        args.push("/dropped/" + name);
      }
      FS.chdir("/figures");
      text.focus();
      document.body.dataset.started = "1";
      Module.callMain(args);
    },
  };

  // The program, once the page's side of it is in place.
  const program = document.createElement("script");
  program.src = replay ? "prismel-replay-page.js" : "prismel.js";
  document.body.appendChild(program);
})();
