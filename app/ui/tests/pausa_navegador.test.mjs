// Pause and resume of a real analysis in Debian's Chromium against quelmora-banco: the paused card
// and the resumed bar keep the progress the job had reached.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { config, omitir, entorno, banco, clip, abrir, ruvo, esperar } from "./banco.mjs";

test("pausar y retomar un análisis: la barra sigue donde iba", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = path.join(entorno.tmp, "pausa");
  for (const n of ["a", "b", "c", "d"]) clip(path.join(dir, "CamA", `${n}.mp4`), 150, n === "b" ? "smptebars" : "testsrc2");
  const p = path.join(dir, "p");
  execFileSync(ruvo(), ["crear", "--proyecto", p, "--nombre", "Pausa", "--camara", `A=${path.join(dir, "CamA")}`,
    "--sin-transcribir", "--sin-discursos"], { stdio: "ignore" });
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p] });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.reciente[data-dir="${p}"]`);
  await page.click('button[data-accion="retomar"]');
  await page.waitForSelector('[data-corriendo="si"]');
  const avance = () => page.evaluate((d) => window.quelmora.seguimiento.job_table.get(d)?.global || 0, p);
  await esperar(async () => (await avance()) > 0.3, 180000);
  await page.click('button[data-accion="pausar"]');
  await page.waitForSelector('button[data-accion="retomar"]', { timeout: 60000 });
  const pausado = await avance();
  const pct = Math.round(pausado * 100);
  assert.ok(pct >= 30, `${pct} %`);
  // The engine counts no video analysed yet: the card shows how far the job got.
  assert.equal(await page.locator(".ahora .cifras").textContent(), `${pct} %`);
  assert.equal(await page.$eval(".ahora .barra-progreso", (b) => Number(b.getAttribute("aria-valuenow"))), pct);
  await page.screenshot({ path: path.join(config.capturas, "pausado-es.png") });

  // Every value the bar takes from the click on: none goes back below the paused job's.
  await page.evaluate(() => {
    window.valoresBarra = [];
    const anotar = () => document.querySelectorAll(".barra-progreso").forEach((b) => window.valoresBarra.push(Number(b.getAttribute("aria-valuenow"))));
    new MutationObserver(anotar).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-valuenow"] });
  });
  await page.click('button[data-accion="retomar"]');
  await page.waitForSelector('[data-corriendo="si"]');
  await esperar(async () => (await avance()) > pausado + 0.02, 180000);
  const valores = await page.evaluate(() => window.valoresBarra);
  assert.ok(valores.length > 0);
  assert.ok(Math.min(...valores) >= pct, `la barra bajó a ${Math.min(...valores)} % desde ${pct} %`);
  await page.click('button[data-accion="pausar"]').catch(() => {});
  assert.deepEqual(errores, []);
  await contexto.close();
});
