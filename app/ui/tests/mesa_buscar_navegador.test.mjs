// The transcript search of the table in Debian's Chromium against quelmora-banco and the real
// engine: a project of two cameras built from generated clips, with transcripts that the engine's
// own `dicho` reads (files the transcriber and the recorder analysis cannot be made to write on
// demand, written in their form): accents and case, one result per phrase, a camera and a
// microphone merged, the first 200 of 250, and a jump from "Rechazados" to "Hora real"; there,
// the clocks panel's steps and its time-since-the-start switch.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco, abrir, ruvo, modelo, entrarMesa, esperar, grabar_consultas, pid_del_trabajo } from "./banco.mjs";

const texto = (page, sel) => page.locator(sel).first().textContent();

function clip(ruta, fuente) {
  fs.mkdirSync(path.dirname(ruta), { recursive: true });
  execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", `${fuente}=size=320x180:rate=25:duration=20`,
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-metadata", "creation_time=2026-06-06T18:00:00Z", ruta]);
}

test("buscar lo que se dijo: transcripciones leídas por el motor, fusión y salto a Hora real", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = path.join(entorno.tmp, "Buscar");
  const [a, c] = [path.join(dir, "CamA", "a.mp4"), path.join(dir, "CamB", "c.mp4")];
  clip(a, "testsrc2");
  clip(c, "testsrc");
  const p = path.join(dir, "p");
  execFileSync(ruvo(), ["crear", "--proyecto", p, "--nombre", "Buscar", "--camara", `A=${path.dirname(a)}`, "--camara", `B=${path.dirname(c)}`,
    "--sin-transcribir", "--sin-discursos"], { stdio: "ignore" });
  execFileSync(ruvo(), ["analizar", "--proyecto", p], { stdio: "ignore" });
  execFileSync(ruvo(), ["armar", "--proyecto", p], { stdio: "ignore" });

  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  await entrarMesa(page, p);

  // A moment of clip a that no fragment shown in "Rechazados" contains.
  const [ia, off] = await modelo(page, p, `
    const a = m.datos.archivos.findIndex((x) => x.ruta === ${JSON.stringify(a)});
    for (let t = 1; t < 19; t += 0.5)
      if (!m.datos.planos.some((q) => q.a === a && !m.dec.el[q.id] && q.i <= t && t < q.f)) return [a, t];
    return [a, null];`);
  assert.notEqual(off, null);
  fs.writeFileSync(path.join(p, "transcripts.json"), JSON.stringify({
    [a]: { language: "es", segments: [{ start: off, end: off + 2, text: " Por el Corazón de María, ¡CORAZÓN!", avg_logprob: -0.2, no_speech_prob: 0.01 }] },
    [c]: { language: "es", segments: Array.from({ length: 250 }, (_, k) => ({ start: k * 0.07, end: k * 0.07 + 0.05, text: `brindis ${k}` })) },
  }));
  fs.writeFileSync(path.join(p, "velandra.json"), JSON.stringify({ version: 5, archivos: {
    [path.join(dir, "Mics", "solapa.wav")]: { clase: "voz", idioma: "es", segmentos: [[off + 0.8, "por el corazon de maria"]],
      claridad: [[off + 0.8, off + 2.5, -0.1]], sincronia: {}, anclaje: { estado: "sin_anclar" } },
  } }));

  await page.click('#tabs [data-vista="rechazados"]');
  await page.click("#buscarBtn");
  await page.waitForSelector("#buscarCampo:focus");
  const resultados = () => page.$$eval(".m-resultado", (l) => l.map((r) => [r.querySelector("mark").textContent,
    [...r.querySelectorAll(".m-fuente")].map((f) => f.textContent)]));

  // No accents and lower case find the words written with both; the camera and the microphone
  // that heard them within 2 s are one result, the microphone first.
  await page.fill("#buscarCampo", "corazon de maria");
  await page.waitForSelector(".m-resultado");
  assert.deepEqual(await resultados(), [["corazon de maria", ["Micrófono solapa.wav", "Cámara A"]]]);
  assert.equal(await texto(page, ".m-cuenta"), "1 resultado en 1 clip");
  // Twice in one phrase is still one result.
  await page.fill("#buscarCampo", "CORAZON");
  await page.waitForFunction(() => document.querySelector(".m-resultado mark")?.textContent.toLowerCase() === "corazon");
  assert.equal((await resultados()).length, 1);
  assert.equal(await texto(page, ".m-cuenta"), "1 resultado en 1 clip");
  // 250 hits: the first 200 and the note.
  await page.fill("#buscarCampo", "brindis");
  await page.waitForSelector(".m-primeros");
  assert.equal(await texto(page, ".m-primeros"), "Se muestran los primeros 200 de 250. Escribe más para afinar.");
  assert.equal(await texto(page, ".m-cuenta"), "250 resultados en 1 clip");
  assert.equal(await page.locator(".m-resultado").count(), 200);
  await page.screenshot({ path: path.join(config.capturas, "mesa-buscar-es.png") });

  // Enter jumps to the active result of the words typed, even pressed before their list is drawn
  // (the list on screen is still the 200 of "brindis"): no fragment shown in "Rechazados" holds
  // them, so with two cameras the sequence becomes "Hora real", just before the words.
  const antesDelSalto = Date.now();
  await page.evaluate(() => {
    const campo = document.querySelector("#buscarCampo");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(campo, "maria");
    campo.dispatchEvent(new Event("input", { bubbles: true }));
    campo.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });
  await page.waitForSelector('#tabs [data-vista="hora"][aria-selected="true"]');
  assert.equal(await texto(page, "#toast"), "Pasaste a Hora real para ver ese instante");
  // The jump plays: the viewer starts from a second before the words and the playhead runs on.
  const [enClip, desde, vel] = await modelo(page, p, "const l = m.lugarDelCabezal(); return [l?.a, l?.off ?? NaN, m.ui.vel];");
  assert.equal(enClip, ia);
  assert.equal(vel, 1);
  // Played at normal speed, the playhead is at most the time since the key past its start.
  const corrido = (Date.now() - antesDelSalto) / 1000;
  const inicio = Math.max(0, off - 1);
  assert.ok(desde >= inicio - 0.001 && desde <= inicio + corrido + 0.05, `${desde} from ${inicio} after ${corrido} s`);
  await page.click("#vPlay");
  assert.equal(await modelo(page, p, "return m.ui.vel;"), 0);

  // The clocks panel of "Hora real": "+1 s" on the camera that does not give the time sends its
  // shift; the clock camera's steps are disabled and its field read-only.
  await page.click("#relojBtn");
  await page.waitForSelector("#relojes");
  const [hora, otra, antes] = await modelo(page, p, "const h = m.refCam ?? m.datos.camara_hora; const o = h === 0 ? 1 : 0; return [h, o, m.ajusteCam[o] ?? 0];");
  assert.deepEqual(await page.$$eval(`#relojes [data-camara="${hora}"] [data-paso]`, (l) => l.map((b) => b.disabled)), [true, true, true, true, true, true]);
  assert.equal(await page.$eval(`#relojes [data-camara="${hora}"] input`, (e) => e.readOnly), true);
  consultas.length = 0;
  await page.click(`#relojes [data-camara="${otra}"] [data-paso="1"]`);
  const reloj = await esperar(async () => consultas.find((c) => c.args[0] === "reloj"), 30000);
  assert.deepEqual(reloj.args, ["reloj", "--proyecto", p, "--camara", String(otra), "--corr", String(Math.round((antes + 1) * 1000) / 1000)]);
  assert.equal(await page.getAttribute("#reglaTrans", "aria-checked"), "false");
  await page.click("#reglaTrans");
  await page.waitForSelector('#reglaTrans[aria-checked="true"]');
  assert.equal(await modelo(page, p, "return m.reglaTrans;"), true);
  await page.screenshot({ path: path.join(config.capturas, "mesa-relojes-es.png") });
  await page.evaluate((d) => window.quelmora.tablas.de(d).cola.esperar(), p);
  assert.deepEqual(errores, []);
  await contexto.close();
  // The media work the table started ends before the folder is removed.
  await esperar(() => !pid_del_trabajo(p), 300000);
});
