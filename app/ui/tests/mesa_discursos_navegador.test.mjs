// The speeches panel of the table in Debian's Chromium against quelmora-banco and the real engine:
// speeches the engine publishes from its own candidates file, answered with the arrow keys and
// the mouse; the decisions reach the engine and come back in its next table revision.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco, esperar, abrir, ruvo, clip, grabar_consultas, modelo } from "./banco.mjs";

const texto = (page, sel) => page.locator(sel).first().textContent();

function proyecto(nombre) {
  const dir = path.join(entorno.tmp, nombre);
  const videos = ["a", "b", "c"].map((n) => path.join(dir, "CamA", `${n}.mp4`));
  for (const v of videos) clip(v, 4);
  const p = path.join(dir, "p");
  execFileSync(ruvo(), ["crear", "--proyecto", p, "--nombre", nombre, "--camara", `A=${path.join(dir, "CamA")}`, "--sin-transcribir"], { stdio: "ignore" });
  execFileSync(ruvo(), ["analizar", "--proyecto", p], { stdio: "ignore" });
  // Candidates the engine cannot be made to find on demand: its own file, as its probe writes it.
  const candidatos = videos.map((v, i) => ({ video_file: v, file_name: path.basename(v), speech_duration: 4, strong: i !== 1, transcript_excerpt: `parte ${i}` }));
  fs.writeFileSync(path.join(p, "speech_candidates.json"), JSON.stringify({ candidates: candidatos }));
  // Answered beforehand, so the project opens on its table.
  const dec = { [videos[0]]: true, [videos[1]]: false, [videos[2]]: true };
  execFileSync(ruvo(), ["decidir-discursos", "--proyecto", p, "--decisiones", JSON.stringify(dec)], { stdio: "ignore" });
  execFileSync(ruvo(), ["armar", "--proyecto", p], { stdio: "ignore" });
  return { p, videos };
}

test("el panel de discursos: teclas, ratón y decisiones que vuelven del motor", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const { p: dir, videos } = proyecto("Discursos");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 60000 });
  if (await page.locator(".m-guia").count()) await page.keyboard.press("Escape");

  await page.keyboard.press("d");
  await page.waitForSelector("#discursosPanel");
  assert.equal(await texto(page, "#discursosTitulo"), "Discursos");
  assert.equal(await page.locator("#confirmarSugeridos").count(), 0);
  const filas = () => page.$$eval(".dc-fila", (l) => l.map((f) => [f.dataset.discurso, f.dataset.estado, f.classList.contains("dc-act")]));
  assert.deepEqual(await filas(), [[videos[0], "si", true], [videos[1], "no", false], [videos[2], "si", false]]);
  assert.equal(await texto(page, ".dc-fila .dc-mic"), "Audio de cámara, sin micrófono aparte");
  const estados = async () => (await filas()).map((f) => f[1]);
  const activos = async () => (await filas()).map((f) => f[2]);

  const decisiones = () => consultas.filter((c) => c.args[0] === "decidir-discursos").map((c) => JSON.parse(c.args[c.args.indexOf("--decisiones") + 1]));
  const clipActual = () => modelo(page, dir, "return m.cabezal?.a ?? null;");
  const rutaDe = async (a) => (a === null ? null : modelo(page, dir, `return m.datos.archivos[${a}].ruta;`));

  // A click on a row makes it active and plays it; then left says no to the active speech, down
  // moves to the next and plays it, right says yes.
  await page.click(`.dc-fila[data-discurso="${videos[0]}"] .dc-cabeza`);
  assert.equal(await rutaDe(await clipActual()), videos[0]);
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowDown");
  assert.equal(await rutaDe(await clipActual()), videos[1]);
  await page.keyboard.press("ArrowRight");
  assert.deepEqual(await estados(), ["no", "si", "si"]);
  // Up on the first speech keeps it active and plays it again.
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowUp");
  assert.deepEqual(await activos(), [true, false, false]);
  assert.equal(await rutaDe(await clipActual()), videos[0]);
  // Undo takes back the last answer.
  await page.keyboard.press("Control+z");
  assert.deepEqual(await estados(), ["no", "no", "si"]);

  // A decision button makes its speech active without playing it.
  await page.click(`.dc-fila[data-discurso="${videos[2]}"] .dc-no`);
  assert.deepEqual(await estados(), ["no", "no", "no"]);
  assert.deepEqual(await activos(), [false, false, true]);
  assert.equal(await rutaDe(await clipActual()), videos[0]);
  await page.screenshot({ path: path.join(config.capturas, "mesa-discursos-es.png") });

  // Every answer reached the engine by video path, in order, and comes back in its next revision,
  // after which the table holds no answer of its own.
  await esperar(async () => decisiones().length >= 4, 60000);
  assert.deepEqual(decisiones(), [{ [videos[0]]: false }, { [videos[1]]: true }, { [videos[1]]: false }, { [videos[2]]: false }]);
  await esperar(async () => modelo(page, dir, `return m.discTocados.size === 0 && m.datos.discursos.map((d) => d.estado).join() === "no,no,no";`), 60000);

  // A keyboard answer while a text field has the focus does not reach the speeches.
  await page.evaluate(() => { const c = document.createElement("input"); c.id = "campoPrueba"; document.body.append(c); });
  await page.click("#discursosTitulo");
  await page.focus("#campoPrueba");
  await page.keyboard.press("ArrowLeft");
  assert.deepEqual(await estados(), ["no", "no", "no"]);
  assert.deepEqual(errores, []);
  await contexto.close();
});
