// Setting a project up again in Debian's Chromium against quelmora-banco and the real engine:
// from the table of a project the engine analysed, the form opens filled from its state, and a
// camera added there reaches the engine as one `camaras` order before the analysis starts again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { omitir, entorno, banco, proyecto, clip, abrir, ruvo, esperar, anotar_consultas } from "./banco.mjs";

test("volver a analizar un proyecto: el formulario sale de su estado y sólo va lo que cambió", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const p = proyecto("otra-vez", 3);
  execFileSync(ruvo(), ["analizar", "--proyecto", p], { stdio: "ignore" });
  const camA = path.join(path.dirname(p), "CamA"), camB = path.join(path.dirname(p), "CamB");
  clip(path.join(camB, "B0001.mp4"), 3);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p], guiaMesa: true });
  const consultas = await anotar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.reciente[data-dir="${p}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 120000 });
  await page.click('[data-pantalla="mesa"] button:text-is("Volver a analizar")');
  await page.waitForSelector(`[data-pantalla="nuevo"][data-otra="${p}"]`);
  assert.equal(await page.inputValue('input[name="nombre"]'), "otra-vez");
  // What was chosen at creation stays fixed; Escape would go back to the table untouched.
  assert.equal(await page.locator('[data-pantalla="nuevo"] header h2').textContent(), "Volver a analizar");
  assert.deepEqual(await page.$$eval('[data-guia="orientacion"], [data-guia="analisis"], [data-guia="discursos"]', (l) => l.map((f) => f.disabled)), [true, true, true]);
  assert.equal(await page.isDisabled('input[name="nombre"]'), true);
  await page.waitForSelector('.camara[data-videos="1"]');
  await page.evaluate((r) => window.quelmora.soltar(r), [camB]);
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 2);
  consultas.length = 0;
  await page.click('button[data-accion="analizar"]');
  await page.waitForSelector('.cabecera-proyecto h1:text-is("otra-vez")');
  const escritas = () => consultas.filter((a) => ["camaras", "reloj", "crear"].includes(a[0]));
  await esperar(async () => escritas().length > 0, 30000);
  assert.deepEqual(escritas(), [["camaras", "--proyecto", p, "--camara", `A=${camA}`, "--camara", `CamB=${camB}`]]);
  const estado = JSON.parse(execFileSync(ruvo(), ["estado", "--proyecto", p], { encoding: "utf8" }).split("\n").find((l) => l.includes('"resultado"')));
  assert.deepEqual(estado.camaras.map((c) => c.carpeta), [camA, camB]);
  const borrador = await page.evaluate((d) => JSON.parse(localStorage.getItem("ruvo.prefs")).borradores[d], p);
  assert.deepEqual(borrador.camaras.map((c) => c.nombre), ["A", "CamB"]);
  await page.click('button[data-accion="pausar"]').catch(() => {});
  assert.deepEqual(errores, []);
  await contexto.close();
});
